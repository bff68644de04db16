// Reactive reference by mode and the ride-through laws, run as one stage on
// prepared measurements; the rate limiter over whole model steps.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ModelFixture.h"

namespace {

constexpr double kRated = 35000.0;  // V, rated line voltage
constexpr double kS = 30e6;         // var, rated power
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A model after start-up time (t = 0.05 s) with measurements set by hand.
class ReactiveStage : public ::testing::Test {
protected:
    std::unique_ptr<MorrowfenModelClass> m = morrowfentest::newModel();
    double in = 0.0, ipk = 0.0;  // rated currents, A

    void SetUp() override {
        m->U[MfIn::RatedReactivePower] = kS;
        m->U[MfIn::RatedLineVoltage] = kRated;
        m->U[MfIn::ReactiveCurrentMax] = 10.0;   // wide reference limits
        m->U[MfIn::ReactiveCurrentMin] = -10.0;
        m->U[MfIn::LvrtEntryLevel] = 0.9;    // low-voltage entry and exit, pu
        m->U[MfIn::LvrtExitLevel] = 0.92;
        m->U[MfIn::HvrtEntryLevel] = 1.1;    // high-voltage entry and exit, pu
        m->U[MfIn::HvrtExitLevel] = 1.08;
        for (int max : {MfIn::LvrtBalancedMax, MfIn::LvrtUnbalancedMax, MfIn::HvrtBalancedMax,
                        MfIn::HvrtUnbalancedMax})
            m->U[max] = 5.0;
        for (int min : {MfIn::LvrtBalancedMin, MfIn::LvrtUnbalancedMin, MfIn::HvrtBalancedMin,
                        MfIn::HvrtUnbalancedMin})
            m->U[min] = -5.0;
        setTime(1000);
        lineRms(1.0, 1.0, 1.0);
        m->B.GridVoltageRmsMean = kRated;
        m->B.PositiveSequenceMagnitude = 28577.89;
        in = kS / (1732.0508075688772 * (kRated * 0.001));
        ipk = 1.4142135623730951 * in;
    }
    void setTime(uint32_t step) {
        m->getRTM()->clockTickLow = step;
        m->getRTM()->t = 5e-5 * step;
    }
    void lineRms(double a, double b, double c) {
        m->B.LineVoltageRmsAB = a * kRated;
        m->B.LineVoltageRmsBC = b * kRated;
        m->B.LineVoltageRmsCA = c * kRated;
    }
    void run() { m->outputReactiveReference(); }
    double lvrt() const { return m->Y[MfOut::LvrtActive]; }
    double hvrt() const { return m->Y[MfOut::HvrtActive]; }
};

TEST_F(ReactiveStage, RideThroughModeIsInput26TruncatedTowardZero) {
    struct Case {
        double mode;
        double lvrt;
    };
    // All phases at 0.5 pu, low-voltage law enabled: modes 1 to 4 start it.
    const Case cases[] = {{1.9, 1.0}, {1.0, 1.0}, {2.7, 1.0}, {3.5, 1.0}, {4.99, 1.0}, {0.5, 0.0},
                          {5.0, 0.0}, {-1.0, 0.0}, {kNaN, 0.0},  {4294967297.0, 0.0},
                          {-std::numeric_limits<double>::infinity(), 0.0}};
    for (const Case& c : cases) {
        m = morrowfentest::newModel();
        SetUp();
        m->U[MfIn::LvrtEnable] = 1.0;
        m->U[MfIn::RideThroughMode] = c.mode;
        lineRms(0.5, 0.5, 0.5);
        m->B.GridVoltageRmsMean = 0.5 * kRated;
        m->DW.HvrtLatch = 1.0;  // untouched by every law except 1
        run();
        EXPECT_EQ(lvrt(), c.lvrt) << "RideThroughMode = " << c.mode;
        EXPECT_EQ(hvrt(), 0.0);
        if (c.lvrt == 0.0) {
            EXPECT_EQ(m->B.RideThroughRef, 0.0);
            EXPECT_EQ(m->DW.HvrtLatch, 1.0) << "no law keeps the latches, RideThroughMode = " << c.mode;
        }
    }
}

// Law 1: starts below the entry level, holds while a phase is still below the
// exit level, releases once every phase is above it.
TEST_F(ReactiveStage, LowVoltageLawStartsHoldsAndReleasesAcrossPhases) {
    m->U[MfIn::RideThroughMode] = 1.0;
    m->U[MfIn::LvrtEnable] = 1.0;
    m->U[MfIn::LvrtReactivePower] = 0.4;
    struct Step {
        double a, b, c;
        double lvrt, latch;
    };
    const Step steps[] = {
        {1.0, 1.0, 1.0, 0.0, 0.0},     // healthy
        {0.95, 0.5, 0.95, 1.0, 1.0},   // phase b below 0.9: start
        {0.95, 0.91, 0.95, 1.0, 1.0},  // b above the entry level, below the exit level: hold
        {0.93, 0.93, 0.915, 1.0, 1.0}, // c still below the exit level: hold
        {0.93, 0.93, 0.93, 0.0, 0.0},  // all above 0.92: release
        {0.95, 0.91, 0.95, 0.0, 0.0},  // between the levels without the latch: nothing
    };
    for (const Step& s : steps) {
        lineRms(s.a, s.b, s.c);
        run();
        EXPECT_EQ(lvrt(), s.lvrt) << s.a << " " << s.b << " " << s.c;
        EXPECT_EQ(m->DW.LvrtLatch, s.latch);
        EXPECT_EQ(hvrt(), 0.0);
        if (s.lvrt == 1.0) {
            // 0.4 pu of rated power over 1.5 |V+| from 25 ms on.
            EXPECT_EQ(m->B.RideThroughRef, 0.4 * kS / (1.5 * 28577.89 + 1e-6));
        }
    }
}

TEST_F(ReactiveStage, Mode2UsesTheMeanVoltageMode4EachPhase) {
    m->U[MfIn::LvrtEnable] = 1.0;
    lineRms(0.5, 1.0, 1.0);  // single-phase dip ...
    m->B.GridVoltageRmsMean = 0.95 * kRated;  // ... that leaves the mean above 0.9 pu
    m->U[MfIn::RideThroughMode] = 2.0;
    run();
    EXPECT_EQ(lvrt(), 0.0);
    m->U[MfIn::RideThroughMode] = 4.0;
    run();
    EXPECT_EQ(lvrt(), 1.0);
    m->U[MfIn::RideThroughMode] = 2.0;
    m->B.GridVoltageRmsMean = 0.85 * kRated;
    run();
    EXPECT_EQ(lvrt(), 1.0);
}

// Vavg = 1.3 pu, level 1.0 pu, hold 50 A, hold factor and offset 0: the
// deviation term (L - Vpu)*K*sqrt(2)*In beyond +-1.2 pu of rated peak current
// is replaced by Ih -+ 1.15*sqrt(2)*In.
TEST_F(ReactiveStage, Mode2HighVoltageTermBeyond1Point2PuIsReplaced) {
    m->U[MfIn::RideThroughMode] = 2.0;
    m->U[MfIn::HvrtEnable] = 1.0;
    m->U[MfIn::HvrtBalancedLevel] = 1.0;
    m->B.GridVoltageRmsMean = 1.3 * kRated;
    m->DW.PreEventHold = 50.0;
    const double root2 = std::sqrt(2.0);
    struct Case {
        double gain, expected;
    };
    const Case cases[] = {
        {-10.0, 50.0 - 1.15 * root2 * in},   // deviation +3 pu
        {10.0, 50.0 + 1.15 * root2 * in},    // deviation -3 pu
        {-2.0, -0.6 * root2 * in},           // deviation 0.6 pu: the law itself
        {-3.9, -1.17 * root2 * in},          // deviation 1.17 pu, inside the bound
    };
    for (const Case& c : cases) {
        m->U[MfIn::HvrtBalancedGain] = c.gain;
        run();
        EXPECT_EQ(hvrt(), 1.0);
        EXPECT_NEAR(m->B.RideThroughRef, c.expected, 1e-9 * in) << "gain " << c.gain;
    }
    // Mode 4 has no such bound.
    m->U[MfIn::RideThroughMode] = 4.0;
    m->U[MfIn::HvrtBalancedGain] = -10.0;
    lineRms(1.3, 1.3, 1.3);
    run();
    EXPECT_NEAR(m->B.RideThroughRef, -3.0 * root2 * in, 1e-9 * in);
}

// Law 3: a fixed current whose factor comes from the set of the event and
// whose offset comes from the other set of the same voltage side; no clamp.
TEST_F(ReactiveStage, Mode3TakesItsOffsetFromTheOtherSet) {
    m->U[MfIn::RideThroughMode] = 3.0;
    m->U[MfIn::LvrtEnable] = 1.0;
    m->U[MfIn::HvrtEnable] = 1.0;
    // A distinct value in every input of the four ride-through sets.
    for (int i = MfIn::LvrtBalancedGain; i <= MfIn::HvrtUnbalancedMin; ++i) m->U[i] = 0.001 * i * i;
    struct Case {
        const char* name;
        double a, b, c;  // line RMS, pu; a spread of 0.2 pu sets the unbalance flag
        int factor, offset;
        double lvrt, hvrt;
    };
    const Case cases[] = {
        {"low, balanced", 0.5, 0.5, 0.5, MfIn::LvrtBalancedHoldFactor, MfIn::LvrtUnbalancedOffset, 1.0, 0.0},
        {"low, unbalanced", 0.5, 0.5, 0.7, MfIn::LvrtUnbalancedHoldFactor, MfIn::LvrtBalancedOffset, 1.0, 0.0},
        {"high, balanced", 1.2, 1.2, 1.2, MfIn::HvrtBalancedHoldFactor, MfIn::HvrtUnbalancedOffset, 0.0, 1.0},
        {"high, unbalanced", 1.2, 1.2, 1.0, MfIn::HvrtUnbalancedHoldFactor, MfIn::HvrtBalancedOffset, 0.0, 1.0},
    };
    for (const Case& c : cases) {
        lineRms(c.a, c.b, c.c);
        run();
        EXPECT_EQ(lvrt(), c.lvrt) << c.name;
        EXPECT_EQ(hvrt(), c.hvrt) << c.name;
        EXPECT_EQ(m->B.RideThroughRef, -1.4142135623730951 * in * m->U[c.factor] + m->U[c.offset] * ipk)
            << c.name;
    }
}

// The law's current enters its three-stage shift on every third step and
// reaches the override two shifts later; the pre-event sampler takes the
// limited reference every 200th step and stops while a law is active.
TEST_F(ReactiveStage, RideThroughDelayAndPreEventSamplerTiming) {
    m->U[MfIn::RideThroughMode] = 1.0;
    m->U[MfIn::LvrtEnable] = 1.0;
    m->U[MfIn::LvrtReactivePower] = 0.4;
    lineRms(0.5, 0.5, 0.5);
    const double r = 0.4 * kS / (1.5 * 28577.89 + 1e-6);
    for (int call = 1; call <= 9; ++call) {
        run();
        ASSERT_EQ(m->B.RideThroughRef, r);
        EXPECT_EQ(m->B.RideThroughRefDelayed, call < 9 ? 0.0 : r) << "step " << call;
    }

    m->B.RideThroughActive = false;
    for (int call = 1; call <= 600; ++call) {
        m->B.ReactiveCurrentRef = call;
        m->outputPreEventSampler();
    }
    EXPECT_EQ(m->DW.PreEventDelay1, 600.0);
    EXPECT_EQ(m->DW.PreEventDelay2, 400.0);
    EXPECT_EQ(m->DW.PreEventDelay3, 200.0);
    m->B.RideThroughActive = true;
    for (int call = 1; call <= 400; ++call) m->outputPreEventSampler();
    EXPECT_EQ(m->DW.PreEventDelay1, 600.0);  // frozen; the counter kept running
    EXPECT_EQ(m->DW.PreEventCounter, 0.0);
}

TEST_F(ReactiveStage, UnbalanceFlagKeepsItsValueAtTheThreshold) {
    const double threshold = 81.0 * (kRated * 0.001);
    struct Case {
        double spread;
        double before, after;
    };
    const Case cases[] = {
        {threshold, 1.0, 1.0}, {threshold, 0.0, 0.0},
        {threshold + 1e-6, 0.0, 1.0}, {threshold - 1e-6, 1.0, 0.0},
    };
    for (const Case& c : cases) {
        m->DW.RideThroughUnbalanced = c.before;
        m->B.LineVoltageRmsAB = kRated;
        m->B.LineVoltageRmsBC = kRated - c.spread;
        m->B.LineVoltageRmsCA = kRated - 0.5 * c.spread;
        ASSERT_EQ(m->B.LineVoltageRmsAB - m->B.LineVoltageRmsBC == threshold, c.spread == threshold);
        run();
        EXPECT_EQ(m->DW.RideThroughUnbalanced, c.after) << "spread " << c.spread;
    }
}

// Droop mode inside its dead band passes the droop output on as Qref.
TEST_F(ReactiveStage, ReactivePowerCorrectionThresholds) {
    m->U[MfIn::ReactiveControlMode] = 1.0;
    m->U[MfIn::VoltageSetpoint] = 1.0;
    m->U[MfIn::NegativeQCorrection] = 0.01;
    m->U[MfIn::PositiveQCorrection] = 0.02;
    m->U[MfIn::VoltageDroopGain] = 10.0;
    struct Case {
        double droop, qref;
    };
    const Case cases[] = {
        {-0.0000005, -0.0000005},
        {-0.000001, kS * 0.01 + -0.000001},
        {999999.0, 999999.0},
        {1000000.0, 1000000.0},
        {1000001.0, 1000001.0 - kS * 0.02},
    };
    for (const Case& c : cases) {
        m->DW.DroopReactivePower = c.droop;
        run();
        EXPECT_EQ(m->B.ReactivePowerRef, c.qref) << c.droop;
    }
}

TEST_F(ReactiveStage, ReactiveCurrentBeforeAndAfter25Milliseconds) {
    m->U[MfIn::ReactivePowerSetpoint] = 0.5;  // setpoint, pu
    m->U[MfIn::ReactivePowerBias] = 0.1;  // bias, pu
    const double qref = -1000000.0 * (kS * 1e-6 * 0.5);
    setTime(499);
    run();
    EXPECT_EQ(m->B.ReactiveCurrentRefRaw, qref / ((28577.89 * 1.5 + 1e-6) * 1e12) * -1.0);
    EXPECT_LT(std::fabs(m->B.ReactiveCurrentRefRaw), 1e-6);
    setTime(500);
    run();
    EXPECT_EQ(m->B.ReactiveCurrentRefRaw, (qref - 0.1 * 1.0 * kS) / ((28577.89 * 1.5 + 1e-6) * 1.0) * -1.0);
    EXPECT_EQ(m->Y[MfOut::ReactiveCurrentRefPu], m->B.ReactiveCurrentRefRaw / ipk);
    EXPECT_EQ(m->Y[MfOut::ReservedOutput], 0.0);
}

// Inside the dead band the droop returns to its target after 200 periods of
// 2,000 steps (399,801 steps), counting across excursions out of the band.
TEST_F(ReactiveStage, DroopCountersAccumulateTimeInsideTheBand) {
    m->U[MfIn::ReactiveControlMode] = 1.0;
    m->U[MfIn::VoltageSetpoint] = 1.0;
    m->U[MfIn::VoltageDroopGain] = 10.0;
    const double target = 300000000.0;
    m->DW.DroopReactivePower = target - 1000.0;  // 0.1 V from the return target
    long inBand = 0;
    auto runInBand = [&](long n) {
        for (long i = 0; i < n; ++i) {
            run();
            ++inBand;
            if (m->DW.DroopReactivePower == target) return true;
        }
        return false;
    };
    ASSERT_FALSE(runInBand(100000));
    EXPECT_EQ(m->DW.DroopPeriodCount, 50.0);
    // Out of the band for a while: the droop output follows the voltage,
    // the counters keep their counts.
    m->B.GridVoltageRmsMean = 1.01 * kRated;
    const double steps = m->DW.DroopStepCount, periods = m->DW.DroopPeriodCount;
    for (int i = 0; i < 500; ++i) run();
    EXPECT_EQ(m->DW.DroopStepCount, steps);
    EXPECT_EQ(m->DW.DroopPeriodCount, periods);
    m->B.GridVoltageRmsMean = kRated;
    m->DW.DroopReactivePower = target - 1000.0;
    ASSERT_TRUE(runInBand(400000));
    EXPECT_EQ(inBand, 399801);
    EXPECT_EQ(m->DW.DroopStepCount, 0.0);
    EXPECT_EQ(m->DW.DroopPeriodCount, 0.0);
}

TEST_F(ReactiveStage, RideThroughOverridesWithTheDelayedReference) {
    m->U[MfIn::ReactivePowerSetpoint] = 0.5;
    run();
    EXPECT_NE(m->Y[MfOut::ReactiveCurrentRef], 0.0);
    // A law becomes active: the limited reference switches at once to the
    // delayed ride-through reference, still 0 from before the event.
    m->U[MfIn::RideThroughMode] = 1.0;
    m->U[MfIn::LvrtEnable] = 1.0;
    lineRms(0.5, 0.5, 0.5);
    run();
    EXPECT_EQ(lvrt(), 1.0);
    EXPECT_EQ(m->B.RideThroughRefDelayed, 0.0);
    EXPECT_EQ(m->Y[MfOut::ReactiveCurrentRef], 0.0);
}

// Whole model steps with the sequence filters held (|V+| = 3700*sqrt(2) V)
// and the setpoint law: the first step passes the reference unchanged, later
// the limiter moves it by at most 80,000 A/s (4 A per step).
TEST(RateLimiter, FirstStepUnchangedThenFourAmperesPerStep) {
    auto m = morrowfentest::newModel();
    m->U[MfIn::RatedReactivePower] = kS;
    m->U[MfIn::RatedLineVoltage] = kRated;
    m->U[MfIn::ReactiveCurrentMax] = 10.0;
    m->U[MfIn::ReactiveCurrentMin] = 0.5;  // lower limit 0.5 pu: the first reference is already 0.5*In*1.414
    m->step();
    const double in = kS / (1732.0508075688772 * (kRated * 0.001));
    EXPECT_EQ(m->Y[MfOut::ReactiveCurrentRef], 0.5 * in * 1.414);

    m->U[MfIn::ReactiveCurrentMin] = -10.0;
    const double vplus = std::sqrt(2.0) * 3700.0;
    auto iqOf = [&](double setpoint) { return 1000000.0 * kS * 1e-6 * setpoint / (1.5 * vplus); };
    m->U[MfIn::ReactivePowerSetpoint] = 0.1;
    for (int k = 1; k < 1000; ++k) m->step();
    const double start = m->Y[MfOut::ReactiveCurrentRef];
    EXPECT_NEAR(start, iqOf(0.1), 1e-6);

    m->U[MfIn::ReactivePowerSetpoint] = 0.1 + 100.0 * (1.5 * vplus) / kS;  // +100 A
    for (int k = 1; k <= 26; ++k) {
        m->step();
        if (k <= 25) {
            ASSERT_NEAR(m->Y[MfOut::ReactiveCurrentRef], start + 4.0 * k, 1e-6) << "step " << k;
        }
    }
    EXPECT_EQ(m->Y[MfOut::ReactiveCurrentRef], m->B.ReactiveCurrentRefRaw);  // reached: the reference itself
}

}  // namespace
