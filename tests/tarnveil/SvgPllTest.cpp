// Grid PLL on the voltage of measuring point 1 and the debounced low- and
// high-voltage event detection.
#include <cmath>
#include <limits>

#include "SvgTestSupport.h"

using svgtest::Controller;

namespace {

// The tests build d with this float factor so that a voltage can sit exactly on a level, where it
// matters whether the comparison includes equality.
constexpr float kLevel = 0.000816f;  // level x1000 -> compared amplitude

TEST(SvgPll, LocksToABalancedFiftyHertzGridInPhaseWithPhaseA) {
    Controller c;
    c.run(10000);  // 0.5 s
    const SvgControlState& s = *c.s;
    EXPECT_NEAR(s.PllPosFrame.Qs, 0.0, 1e-3);
    EXPECT_NEAR(s.PllPosFrame.DsFil, 0.995 * 0.8165, 0.005);
    EXPECT_NEAR(s.PllNegFrame.DsFil, 0.0, 0.006);
    EXPECT_NEAR(s.PllNegFrame.QsFil, 0.0, 0.006);
    EXPECT_NEAR(c.out[8], 50.0, 0.01);
    // A tolerance of 0 demands that the output be the state's float widened to double, without
    // further scaling.
    EXPECT_NEAR(c.out[14], s.PllPosFrame.DsFil, 0.0);
    // The angle runs one control period ahead of the last sample's phase.
    const double phaseA = std::fmod(2.0 * svgtest::kPi * 50.0 * c.time, 2.0 * svgtest::kPi);
    // The remainder brings the difference into plus or minus half a turn, so angles just before
    // and just after the wrap still count as close. One control period is two host steps of 50 us,
    // hence 2 * pi * 50 * 0.0001 = 0.0314.
    const double diff = std::remainder(s.PllAngle - phaseA, 2.0 * svgtest::kPi);
    EXPECT_NEAR(diff, 0.0314, 0.01);
    EXPECT_NEAR(s.PllAngleOut - s.PllAngle, 0.0638127, 1e-6);
}

TEST(SvgPll, AngleStepIsClampedToFortySevenAndFiftyThreeHertz) {
    struct Case {
        float integral;  // regulator output with no voltage (Err 0)
        float step;
        double hz;
    };
    // The values of 0.0019 lie just past the limits: 0.0314159 + 0.0019 = 0.0333159 exceeds
    // 0.03330088, and 0.0314159 - 0.0019 = 0.0295159 falls below 0.02953097.
    const Case cases[] = {
        {0.01f, 0.03330088f, 53.0},    {0.0019f, 0.03330088f, 53.0}, {-0.01f, 0.02953097f, 47.0},
        {-0.0019f, 0.02953097f, 47.0}, {0.0f, 0.0314159f, 50.0},
    };
    for (const Case& k : cases) {
        Controller c;
        c.s->PllPi.Integ = k.integral;
        for (int i = 0; i < 4; ++i) c.step();  // periods in steps 2 and 4
        EXPECT_EQ(c.s->PllAngleStep, k.step) << k.integral;
        EXPECT_NEAR(c.out[8], k.hz, 1e-3) << k.integral;
    }
}

TEST(SvgPll, AngleWrapsOnceBelowTwoPi) {
    Controller c;
    // The start is just under a full turn, so the one control period in these two steps must carry
    // the angle past it and leave about 0.0314.
    c.s->PllAngle = 6.2831850f;
    c.step();
    c.step();
    EXPECT_GE(c.s->PllAngle, 0.0f);
    EXPECT_LT(c.s->PllAngle, 0.0334f);
    EXPECT_EQ(c.s->PllAngleOut, static_cast<float>(static_cast<double>(c.s->PllAngle) + 0.063812734375));
}

// Runs the detection `n` times on d; returns the call (1-based) at which the
// low-voltage flag (or the high-voltage flag) first changed, or 0.
int detect(SvgControlState& s, float d, int n, bool high = false) {
    s.PllPosFrame.DsFil = d;
    // The change is measured against the flag at the start of this call. Flag and counter carry
    // over from one call to the next, so the order of detect() calls within a test decides the
    // expected counts.
    const int32_t before = high ? s.HvActive : s.LvActive;
    int changedAt = 0;
    for (int i = 1; i <= n; ++i) {
        SvgDetectVoltageEvents(&s);
        const int32_t now = high ? s.HvActive : s.LvActive;
        if (now != before && changedAt == 0) changedAt = i;
    }
    return changedAt;
}

struct EventFixture : ::testing::Test {
    void SetUp() override {
        s.DebounceLimit = 40;
        s.LvEnterLevel = 900.0f;  // 0.9 pu: d below 0.7344
        s.LvExitLevel = 950.0f;   // 0.95 pu: d at or above 0.7752
        s.HvEnterLevel = 1100.0f;
        s.HvExitLevel = 1050.0f;
    }
    SvgControlState s{};
};

TEST_F(EventFixture, LowVoltageFlagIsDebouncedWithHysteresis) {
    // A fresh counter starts at 0 and needs 40 periods to reach the limit. Later changes run from
    // one end of the counter to the other, 40 to -40 or back, and so take 80.
    EXPECT_EQ(detect(s, 0.5f, 60), 40) << "from creation: 40 periods";
    EXPECT_EQ(detect(s, 0.76f, 200), 0) << "between the levels the flag holds";
    EXPECT_EQ(detect(s, 900.0f * kLevel, 200), 0);
    EXPECT_EQ(detect(s, 950.0f * kLevel, 100), 80) << "exit at the exit level itself";
    EXPECT_EQ(s.LvCount, -40);
    // Starting at -40, 79 periods bring the counter to 39, one short of the limit. The normal
    // voltage in the next call brings it back to -40, so the full 80 are needed again.
    EXPECT_EQ(detect(s, 0.5f, 79), 0) << "a dip of 79 periods after normal voltage";
    EXPECT_EQ(detect(s, 0.8f, 100), 0);
    EXPECT_EQ(detect(s, 0.5f, 100), 80) << "from steady normal voltage: 80 periods";
}

TEST_F(EventFixture, HighVoltageFlagIsDebouncedWithHysteresis) {
    // The 100 periods without an entry also drive the counter down to -40, which is why the next
    // line expects 80 periods and not 40.
    EXPECT_EQ(detect(s, 1100.0f * kLevel, 100, true), 0) << "the entry level itself is not above";
    EXPECT_EQ(detect(s, 0.95f, 120, true), 80);
    EXPECT_EQ(detect(s, 0.87f, 200, true), 0) << "between exit and entry the flag holds";
    EXPECT_EQ(detect(s, 1050.0f * kLevel, 100, true), 80) << "exit at the exit level itself";
}

TEST_F(EventFixture, NanAndZeroLevelsNeverChangeTheFlags) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(detect(s, nan, 200), 0);
    EXPECT_EQ(detect(s, nan, 200, true), 0);
    // Needing 80 periods shows that the NaN calls counted as periods without a low voltage while
    // the flag was clear.
    EXPECT_EQ(detect(s, 0.5f, 80), 80);
    EXPECT_EQ(detect(s, nan, 200), 0) << "a set flag stays set";
    SvgControlState z{};
    z.DebounceLimit = 40;
    z.LvEnterLevel = 0.0f;
    EXPECT_EQ(detect(z, 0.0f, 200), 0);
    z.HvEnterLevel = 1e9f;
    EXPECT_EQ(detect(z, 5.0f, 200, true), 0);
}

TEST(SvgPll, FlagsReadZeroUntilTheControllerRunsWhileCountersCount) {
    Controller c;
    c.in[21] = 0.9;
    c.in[22] = 0.95;
    c.in[23] = 1.1;
    c.in[24] = 1.05;
    // 200 host steps hold 100 control periods, well past the debounce limit of 40, so the zero
    // output below comes from the controller not running.
    for (int i = 0; i < 200; ++i) c.step();  // no voltage: d = 0
    EXPECT_EQ(c.out[4], 0.0);
    EXPECT_EQ(c.s->LvCount, 40);
    c.in[0] = 1.0;
    // Two host steps are needed because a control period runs only in every second one.
    c.step();
    c.step();
    EXPECT_EQ(c.s->LvActive, 1);
    EXPECT_EQ(c.out[4], 1.0);
    EXPECT_EQ(c.out[3], 0.0);
}

}  // namespace
