// Powers, the indicator table, and the two-stage over- and under-voltage
// protection with its held indications and trip summary.
#include <cmath>
#include <limits>

#include "SvgBlocks.h"
#include "SvgTestSupport.h"

using svgtest::Controller;
using svgtest::defaultParams;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The state is built by hand, without the creation step, and the protection function is called
// directly. The levels leave the normal voltage 1.0 between 0.8 and 1.1, where no stage counts.
struct Protection : ::testing::Test {
    void SetUp() override {
        s.OvLevel1 = 1.3f;
        s.OvLevel2 = 1.1f;
        s.UvLevel1 = 0.2f;
        s.UvLevel2 = 0.8f;
        in[46] = in[47] = 1.0;
        setRms(1.0f);
    }
    void setRms(float ab, float bc = 1.0f, float ca = 1.0f) {
        s.V1RmsValue[0] = ab;
        s.V1RmsValue[1] = bc;
        s.V1RmsValue[2] = ca;
    }
    // The same output vector goes into each call. The protection reads its indication slots back
    // from there, so a fresh vector per step would lose a held trip.
    void protect(long n) {
        for (long i = 0; i < n; ++i) SvgVoltageProtection(&s, in.data(), out.data());
    }
    SvgControlState s{};
    std::vector<double> in = std::vector<double>(kSvgInputCount, 0.0);
    std::vector<double> out = std::vector<double>(kSvgOutputCount, 0.0);
};

TEST_F(Protection, EachStageTripsAtItsCountOfConsecutiveHostSteps) {
    struct Case {
        const char* name;
        float rms;
        long steps;
        int indication;  // output 5 (over) or 6 (under)
    };
    // Each voltage equals its level exactly, so the levels themselves count as violations. At 50
    // us per host step the counts are 1.5 s and 12 s for over-voltage, 1.5 s and 2.5 s for
    // under-voltage.
    const Case cases[] = {
        {"over-voltage stage 1", 1.3f, 30000, 5},   {"over-voltage stage 2", 1.1f, 240000, 5},
        {"under-voltage stage 1", 0.2f, 30000, 6},  {"under-voltage stage 2", 0.8f, 50000, 6},
    };
    for (const Case& k : cases) {
        // Assigning a new state also wipes the levels, so SetUp() has to follow it. The outputs
        // must be cleared as well, or the indication held from the previous case would trip this
        // one at once.
        s = SvgControlState{};
        SetUp();
        std::fill(out.begin(), out.end(), 0.0);
        // Only the second voltage leaves the normal range, which shows that one of the three is
        // enough for a trip.
        setRms(1.0f, k.rms);
        protect(k.steps - 1);
        EXPECT_EQ(out[k.indication], 0.0) << k.name;
        EXPECT_EQ(s.TripLatch, 0) << k.name;
        protect(1);
        EXPECT_EQ(out[k.indication], 1.0) << k.name;
        EXPECT_EQ(s.TripLatch, 1) << k.name;
        protect(10);
        EXPECT_EQ(out[k.indication], 1.0) << k.name;
        // The indication stays while the host keeps it, also with normal voltage.
        setRms(1.0f);
        protect(5);
        EXPECT_EQ(out[k.indication], 1.0) << k.name;
        EXPECT_EQ(s.OvCount1 + s.OvCount2 + s.UvCount1 + s.UvCount2, 0u) << k.name;
    }
}

TEST_F(Protection, StageTwoResumesWhileStageOneCounts) {
    // 1.2 lies between the two levels, so only stage two counts, up to one step before its limit
    // of 240000.
    setRms(1.2f);
    protect(239999);
    EXPECT_EQ(s.OvCount2, 239999u);
    // 1.4 exceeds both levels: stage one counts while stage two keeps its value and is neither
    // advanced nor cleared.
    setRms(1.4f);
    protect(100);
    EXPECT_EQ(s.OvCount1, 100u);
    EXPECT_EQ(s.OvCount2, 239999u);
    EXPECT_EQ(out[5], 0.0);
    setRms(1.2f);
    // Back between the levels, stage one restarts from 0 and the single step completes stage two's
    // count, so it trips now.
    protect(1);
    EXPECT_EQ(s.OvCount1, 0u);
    EXPECT_EQ(s.OvCount2, 240000u);
    EXPECT_EQ(out[5], 1.0);
}

TEST_F(Protection, ClearingTheEnableForOneStepRestartsTheCounters) {
    // The enable is truncated to 16 bits and must equal 1. 65537.5 becomes 65537, which wraps to 1
    // and counts as enabled; the other three values disable.
    for (double disabled : {0.0, 2.0, kNaN, 65537.5}) {
        s.OvCount1 = s.OvCount2 = s.UvCount1 = s.UvCount2 = 0;
        // One voltage is high and another low, so both kinds of counter run side by side. 20000
        // steps stay below the limit of 30000, and no trip gets in the way.
        setRms(1.3f, 0.2f);
        protect(20000);
        EXPECT_EQ(s.OvCount1, 20000u);
        EXPECT_EQ(s.UvCount1, 20000u);
        const bool enabled = TruncToUint16(disabled) == 1;
        in[46] = in[47] = disabled;
        protect(1);
        EXPECT_EQ(s.OvCount1, enabled ? 20001u : 0u) << disabled;
        EXPECT_EQ(s.UvCount1, enabled ? 20001u : 0u) << disabled;
        in[46] = in[47] = 1.0;
    }
}

TEST_F(Protection, HostValuesOfTheIndicationSlotsAreKept) {
    struct Case {
        double found;
        double kept;
        uint16_t latch;
    };
    // The value found in the slot is truncated and written back, so 1.7 becomes 1.0, while NaN and
    // -1e20 become 0. The trip latch follows the value kept, even though no stage has tripped
    // here.
    const Case cases[] = {{0.0, 0.0, 0}, {1.0, 1.0, 1}, {1.7, 1.0, 1}, {kNaN, 0.0, 0}, {-1e20, 0.0, 0}};
    for (const Case& k : cases) {
        out[5] = k.found;
        out[6] = 0.0;
        protect(1);
        EXPECT_EQ(out[5], k.kept) << k.found;
        EXPECT_EQ(s.TripLatch, k.latch) << k.found;
    }
}

TEST_F(Protection, TripResetClearsHeldIndicationsButNotAStandingTrip) {
    out[5] = 1.0;  // an earlier over-voltage trip, voltage normal again
    protect(1);
    EXPECT_EQ(s.TripLatch, 1);
    in[45] = 1.0;
    protect(1);
    EXPECT_EQ(out[5], 0.0);
    EXPECT_EQ(s.TripLatch, 0);
    in[45] = 0.0;
    setRms(1.0f, 0.1f);  // under-voltage stage 1 standing at its limit
    // Presetting the counter one below its limit saves 29999 steps; the next step trips.
    s.UvCount1 = 29999;
    protect(1);
    EXPECT_EQ(out[6], 1.0);
    // The reset drops the held indication, but the low voltage is still present and the count
    // still at its limit, so the same step sets it again.
    in[45] = 1.0;
    protect(1);
    EXPECT_EQ(out[6], 1.0);
    EXPECT_EQ(s.TripLatch, 1);
}

TEST(SvgIndicators, FirstMatchingRowAssignsOneIndicator) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float x, q, u;
        float a, b;  // expected; -100 = unchanged
    };
    // The number -100 appears in no row's result, so it shows that an indicator was not written. A
    // row sets A or B, not both. NaN in the first two inputs matches no row, and both indicators
    // keep their values.
    const Case cases[] = {
        {0.2f, 0.0f, 0.0f, 3.0f, -100},      {0.3f, -3500.0f, 0.05f, 0.6f, -100},
        {0.5f, -3500.0f, 0.1f, -3.0f, -100}, {0.5f, -3000.0f, 0.5f, 3.0f, -100},
        {0.5f, 0.0f, 0.05f, 3.0f, -100},     {0.5f, 0.0f, 0.2f, 3.5f, -100},
        {0.9f, -5000.0f, 0.5f, 3.0f, -100},  {1.15f, 0.0f, 0.5f, -100, 11.8f},
        {1.15f, -1.0f, 0.05f, -100, 11.0f},  {1.15f, -1.0f, 0.2f, -100, 35.0f},
        {1.15f, -1.0f, 0.275f, -100, 15.8f}, {1.22f, 0.0f, 0.0f, -100, 11.2f},
        {1.24f, -3001.0f, 0.0f, -100, 9.5f}, {1.24f, -3000.0f, 0.0f, -100, 15.8f},
        {nan, 0.0f, 0.0f, -100, -100},       {0.5f, nan, 0.0f, -100, -100},
    };
    for (const Case& k : cases) {
        SvgControlState s{};
        s.IndicatorA = s.IndicatorB = -100.0f;
        s.GridP1Fil = k.x;
        s.QCmd = k.q;
        s.VoltImbalance = k.u;
        SvgIndicators(&s);
        EXPECT_EQ(s.IndicatorA, k.a) << k.x << " " << k.q << " " << k.u;
        EXPECT_EQ(s.IndicatorB, k.b) << k.x << " " << k.q << " " << k.u;
    }
}

TEST(SvgPower, MeasuringPointOneGivesTheSmoothedGridPowerAndPointTwoFreezesIt) {
    for (double point : {0.0, 1.0}) {
        auto par = defaultParams();
        par[6] = point;
        Controller c(par);
        for (int i = 0; i < 6000; ++i) {  // 0.3 s with a 0.5 pu resistive load at point 1
            c.time += 5e-5;
            c.setGrid(c.time);
            const double w = 2.0 * svgtest::kPi * 50.0 * c.time;
            // 0.70710678 is the peak of a sine with an rms value of 0.5. These currents are in
            // phase with the grid voltage, so the power comes out near 0.5 and the reactive power
            // near 0.
            c.in[6] = 0.70710678 * std::sin(w);
            c.in[8] = 0.70710678 * std::sin(w + 2.0 * svgtest::kPi / 3.0);
            c.step();
        }
        if (point == 0.0) {
            EXPECT_NEAR(c.out[19], 0.5, 0.01);
            EXPECT_NEAR(c.s->GridQ1Fil, 0.0, 0.01);
            EXPECT_EQ(c.out[13], 3.0) << "0.3 <= P < 0.81, q >= 0, imbalance below 0.1";
        } else {
            // With point 2 selected the filtered power stays at its initial 0 despite the load
            // current. The indicator still reads 3.0, because a power of 0 also selects a row with
            // that value.
            EXPECT_EQ(c.out[19], 0.0);
            EXPECT_EQ(c.out[13], 3.0);
        }
    }
}

}  // namespace
