// Frequency and voltage protection: immediate trip levels, time summed in a
// band, the timer reset input, NaN inputs, the fault word and run permission.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ModelFixture.h"
#include "rt_nonfinite.h"

namespace {

using morrowfentest::ModelTest;

constexpr double kStep = 5e-5;  // P[4]
constexpr double kRated = 35000.0;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Holds the inputs, flags and timers of one protection instance and calls the stage directly, so a
// test can run millions of steps without the rest of the model. Flags and timers persist between
// calls of run(), which is what lets a test change f or v halfway and see the accumulated time go
// on.
struct Protection {
    double U[MfIn::kCount] = {};
    B_Protection_Morrowfen_T flags{};
    DW_Protection_Morrowfen_T timers{};
    double f = 50.0;
    double v[3] = {kRated, kRated, kRated};

    Protection() {
        // Sets up the runtime's own infinity and NaN values, since no model is created here to
        // prepare them.
        rt_InitInfAndNaN(sizeof(double));
        U[MfIn::RatedLineVoltage] = kRated;
        // At 1 the timers may accumulate; at 0 they are cleared at the end of each step.
        U[MfIn::ProtectionTimerEnable] = 1.0;
        U[MfIn::OverFrequencyTripLevel] = 52.0;
        U[MfIn::UnderFrequencyTripLevel] = 47.0;
        U[MfIn::OverVoltageTripLevel] = 1.3 * kRated;
        U[MfIn::UnderVoltageTripLevel] = 0.1 * kRated;
    }
    void run() { Morrowfen_Protection(U, f, v[0], v[1], v[2], kStep, &flags, &timers); }
    void setVoltages(double pu) { v[0] = v[1] = v[2] = pu * kRated; }
};

// Runs until the flag rises or `limit` calls; returns the number of calls.
template <typename Flag>
long callsUntilFlag(Protection& p, Flag flag, long limit) {
    // The count starts at 1 on each use, but the timers in p carry over, so a second use measures
    // only the remaining time. A result of -1 means that all `limit` calls were made without the
    // flag.
    for (long n = 1; n <= limit; ++n) {
        p.run();
        if (flag(p)) return n;
    }
    return -1;
}

bool overFrequency(const Protection& p) { return p.flags.OverFrequencyFlag == 1; }
bool overVoltage(const Protection& p) { return p.flags.OverVoltageFlag == 1.0; }

TEST(Protection, OverFrequencyAfter300SecondsSummedInItsBand) {
    Protection p;
    p.f = 50.6;
    // 50.6 Hz lies between the band edge of 50.5 Hz and the immediate level of 52 Hz, so only the
    // timer can raise the flag. 300 s / 5e-5 s = 6,000,000 steps, and the flag is expected on the
    // call after.
    EXPECT_EQ(callsUntilFlag(p, overFrequency, 7000000), 6000001);
    for (int i = 0; i < 10; ++i) {
        p.run();
        ASSERT_EQ(p.flags.OverFrequencyFlag, 1);
    }
}

TEST(Protection, TimeInTheBandAddsUpOverSeparateEvents) {
    Protection p;
    p.f = 50.6;
    EXPECT_EQ(callsUntilFlag(p, overFrequency, 4000000), -1);  // 200 s
    const double held = p.timers.OverFrequencyTimer;
    // 49.5 Hz is inside neither frequency band: these 2.5 s must neither add to the timer nor
    // clear it.
    p.f = 49.5;
    for (int i = 0; i < 50000; ++i) p.run();
    EXPECT_EQ(p.timers.OverFrequencyTimer, held);
    EXPECT_EQ(p.flags.OverFrequencyFlag, 0);
    p.f = 50.6;
    // 6,000,001 calls in all, less the 4,000,000 already spent in the band.
    EXPECT_EQ(callsUntilFlag(p, overFrequency, 3000000), 2000001);  // about 100 s more
}

TEST(Protection, SharedOverVoltageTimerOfBothBands) {
    Protection p;
    p.setVoltages(1.25);
    EXPECT_EQ(callsUntilFlag(p, overVoltage, 38000), -1);  // 1.9 s above 1.23 pu
    p.setVoltages(1.2);
    // The timer goes on from 1.9 s and trips above 10 s: about 8.1 s more.
    double timer = p.timers.OverVoltageTimer;
    // Repeats the additions one by one, because the accumulated rounding decides on which step the
    // sum first exceeds 10. The count can then be compared exactly, while the hand value (10 -
    // 1.9) / 5e-5 = 162,000 needs a tolerance.
    long expected = 0;
    while (!(timer > 10.0)) {
        timer += kStep;
        ++expected;
    }
    EXPECT_NEAR(expected, 162000, 2);
    EXPECT_EQ(callsUntilFlag(p, overVoltage, 200000), expected);
}

TEST(Protection, ImmediateLevelsSetTheirFlagAtOnceWithoutTiming) {
    struct Case {
        const char* name;
        double f, pu;
        int of, uf;
        double ov, uv;
    };
    const Case cases[] = {
        {"above the over-frequency level", 52.1, 1.0, 1, 0, 0.0, 0.0},
        {"below the under-frequency level", 46.9, 1.0, 0, 1, 0.0, 0.0},
        {"above the over-voltage level", 50.0, 1.31, 0, 0, 1.0, 0.0},
        {"below the under-voltage level", 50.0, 0.09, 0, 0, 0.0, 1.0},
        {"healthy", 50.0, 1.0, 0, 0, 0.0, 0.0},
        {"at the band edges", 50.5, 1.13, 0, 0, 0.0, 0.0},
        {"at the lower band edges", 48.5, 0.9, 0, 0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        // A fresh instance for each case, so no flag or timer is left over from the one before.
        Protection p;
        p.f = c.f;
        p.setVoltages(c.pu);
        p.run();
        EXPECT_EQ(p.flags.OverFrequencyFlag, c.of) << c.name;
        EXPECT_EQ(p.flags.UnderFrequencyFlag, c.uf) << c.name;
        EXPECT_EQ(p.flags.OverVoltageFlag, c.ov) << c.name;
        EXPECT_EQ(p.flags.UnderVoltageFlag, c.uv) << c.name;
        // A value beyond its immediate level adds no time, and neither does one exactly on a band
        // edge: the bands exclude 50.5 and 48.5 Hz, and 1.13 and 0.9 pu.
        EXPECT_EQ(p.timers.OverFrequencyTimer, 0.0) << c.name;
        EXPECT_EQ(p.timers.UnderFrequencyTimer, 0.0) << c.name;
        EXPECT_EQ(p.timers.OverVoltageTimer, 0.0) << c.name;
        EXPECT_EQ(p.timers.UnderVoltageTimer, 0.0) << c.name;
    }
}

TEST(Protection, TimerResetInputClearsAfterTheFlagsOfTheStep) {
    Protection p;
    p.f = 50.6;
    p.timers.OverFrequencyTimer = 300.0;  // this step passes the limit
    // The voltages are healthy here, so the 0 expected below can come only from the reset input.
    p.timers.UnderVoltageTimer = 1.5;
    p.U[MfIn::ProtectionTimerEnable] = 0.0;
    p.run();
    EXPECT_EQ(p.flags.OverFrequencyFlag, 1);
    EXPECT_EQ(p.timers.OverFrequencyTimer, 0.0);
    EXPECT_EQ(p.timers.UnderVoltageTimer, 0.0);
    p.run();  // held at 0: the timer never exceeds one step
    EXPECT_EQ(p.flags.OverFrequencyFlag, 0);
}

TEST(Protection, NaNInputs) {
    Protection p;
    // Non-zero start values tell a held timer from a cleared one.
    p.timers.OverFrequencyTimer = 10.0;
    p.timers.UnderFrequencyTimer = 20.0;
    p.f = kNaN;
    p.v[0] = p.v[1] = p.v[2] = kNaN;
    p.run();
    EXPECT_EQ(p.flags.OverFrequencyFlag, 0);
    EXPECT_EQ(p.flags.UnderFrequencyFlag, 0);
    EXPECT_EQ(p.flags.OverVoltageFlag, 0.0);
    EXPECT_EQ(p.flags.UnderVoltageFlag, 0.0);
    EXPECT_EQ(p.timers.OverFrequencyTimer, 10.0);
    EXPECT_EQ(p.timers.UnderFrequencyTimer, 20.0);

    // A NaN phase is skipped: the other two decide.
    Protection q;
    q.v[0] = kNaN;
    q.v[1] = 0.05 * kRated;
    q.v[2] = 1.35 * kRated;
    // 0.05 pu is below the 0.1 pu level and 1.35 pu above the 1.3 pu level, so one call must raise
    // both voltage flags.
    q.run();
    EXPECT_EQ(q.flags.OverVoltageFlag, 1.0);
    EXPECT_EQ(q.flags.UnderVoltageFlag, 1.0);
}

// At start the RMS values and the frequency rise from near 0: the
// under-voltage and under-frequency flags are up, the converter may not run
// unless the protection is bypassed; the fault word reports the flags either way.
TEST_F(ModelTest, FaultWordAndRunPermissionAtStart) {
    struct Case {
        double bypass, run;
        double permission;
    };
    // A bypass of 0.5 shows that the input need not be exactly 1. A run command of 0 still blocks
    // the converter under bypass, while NaN counts as a command to run.
    for (const Case& c : {Case{0.0, 1.0, 0.0}, Case{0.5, 1.0, 1.0}, Case{0.5, 0.0, 0.0},
                          Case{0.5, kNaN, 1.0}}) {
        // A new model for each case, so that the step below is its first.
        auto model = morrowfentest::newModel();
        model->U[MfIn::RunCommand] = c.run;
        model->U[MfIn::ProtectionBypass] = c.bypass;
        model->U[MfIn::RatedLineVoltage] = kRated;
        model->U[MfIn::ProtectionTimerEnable] = 1.0;
        model->U[MfIn::OverFrequencyTripLevel] = 52.0;
        model->U[MfIn::UnderFrequencyTripLevel] = 47.0;
        model->U[MfIn::OverVoltageTripLevel] = 1.3 * kRated;
        model->U[MfIn::UnderVoltageTripLevel] = 0.1 * kRated;
        model->step();
        // DC under-voltage (2), under-frequency (8), under-voltage (32).
        EXPECT_EQ(model->Y[MfOut::FaultWord], 42.0) << "bypass " << c.bypass;
        EXPECT_EQ(model->Y[MfOut::DcUnderVoltageFlag], 1.0);
        EXPECT_EQ(model->Y[MfOut::UnderFrequencyFlag], 1.0);
        EXPECT_EQ(model->Y[MfOut::OverFrequencyFlag], 0.0);
        EXPECT_EQ(model->Y[MfOut::RunPermission], c.permission) << "bypass " << c.bypass << " run " << c.run;
    }
}

}  // namespace
