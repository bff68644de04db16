// Grid and stator phase-locked loops: lock on a balanced grid, the frequency
// window, the ride-through gain lock, the angle wrap and the stator loop's
// follow mode and limit bits.
#include <gtest/gtest.h>

#include <cmath>

#include "LscControlSupport.h"
#include "control/DqTransformation.h"
#include "lsc/LSC_PhaseLockLoop.h"
#include "lsc/LSC_Transformation.h"

namespace {

constexpr double kPi = 3.141592653589793;
// This is 2*pi/3, the angle between neighbouring phases.
constexpr double kThird = 2.0943951023931953;

class GridPll : public ::testing::Test {
protected:
    void SetUp() override { lsctest::startController(); }
};

TEST_F(GridPll, LocksOnABalancedFiftyHertzGrid) {
    gParam.grid_PllPosSeqEnb = 0;  // the plain q voltage
    const double v = 930.8, omega = 2 * kPi * 50.0;
    // The grid starts at 0.2 rad and the locked frame lies pi away from it, near 3.34, so the loop
    // has more than 2 rad to pull in.
    lsc_AngElecFbk = 1.0f;  // start well off the grid angle
    for (int k = 0; k < 6666; ++k) {
        // Time is computed from k in double instead of being summed, so the reference angle
        // gathers no rounding drift over the run.
        const double t = k * static_cast<double>(dt1Lsc), theta = omega * t + 0.2;
        const double va = v * std::cos(theta), vb = v * std::cos(theta - kThird), vc = v * std::cos(theta + kThird);
        lsc_Vab = static_cast<float>(va - vb);
        lsc_Vbc = static_cast<float>(vb - vc);
        // The order matters: the first two calls turn the line voltages into the q voltage, and
        // the loop then uses it to correct the angle for the next pass.
        LSC_Abc2Dq();
        LSC_Calculation();
        LSC_PhaseLockLoop();
        // The frame counter runs from 1 to lsc_Task1Frames and back, for example 1, 2, 3, 1 with
        // three frames. The loop wraps its angles only at 1, so a fixed counter would either wrap
        // on every run or not at all.
        lsc_Task1St = lsc_Task1St >= gParam.lsc_Task1Frames ? 1 : lsc_Task1St + 1;
    }
    EXPECT_NEAR(lsc_PllOmega, 314.159, 0.5);
    EXPECT_NEAR(grid_Vq, 0.0, 0.01 * v);
    EXPECT_NEAR(grid_Vd, -lsc_AcVoltMag, 0.01 * v);
    // The bound leaves a little room above 2*pi (6.283).
    EXPECT_LT(lsc_AngElecFbk, 6.3f);
}

TEST_F(GridPll, ErrorFromThePositiveSequenceOrThePlainQVoltage) {
    // The two sources differ in size and sign, so the error shows which one was used. It is zero
    // minus the q voltage: 12 gives -12 and -30 gives 30.
    lsc_VqPos = 12.0f, grid_Vq = -30.0f;
    gParam.grid_PllPosSeqEnb = 1;
    LSC_PhaseLockLoop();
    EXPECT_EQ(lsc_PllVqErr, -12.0f);
    gParam.grid_PllPosSeqEnb = 0;
    LSC_PhaseLockLoop();
    EXPECT_EQ(lsc_PllVqErr, 30.0f);
}

TEST_F(GridPll, IntegralAndOutputClampedOnTheirOwn) {
    gParam.grid_PllPosSeqEnb = 1;
    lsc_PllOmegaMax = 400.0f, lsc_PllOmegaMin = -400.0f;
    // The integral starts on its limit with an error of +50 pushing further. It must stay at 400
    // by its own clamp, and the sum with the proportional part must be clamped again.
    lsc_PllOmegaInt = 400.0f;
    lsc_VqPos = -50.0f;  // positive error: integral and proportional push upward
    LSC_PhaseLockLoop();
    EXPECT_EQ(lsc_PllOmegaInt, 400.0f);
    EXPECT_EQ(lsc_PllOmega, 400.0f);
    lsc_PllOmegaInt = -400.0f;
    lsc_VqPos = 50.0f;
    LSC_PhaseLockLoop();
    EXPECT_EQ(lsc_PllOmegaInt, -400.0f);
    EXPECT_EQ(lsc_PllOmega, -400.0f);
}

TEST_F(GridPll, AnglesAdvanceAndWrapOnTheFirstRunOfTheCycle) {
    lsc_PllOmegaMax = 400.0f, lsc_PllOmegaMin = -400.0f;
    lsc_PllOmegaInt = 314.0f;
    lsc_VqPos = 0.0f;
    // Just below 2*pi, so the coming steps carry the angle past a full turn.
    lsc_AngElecFbk = 6.28f;
    lsc_Task1St = 2;
    LSC_PhaseLockLoop();
    const float step = 314.0f * dt1Lsc;
    EXPECT_EQ(lsc1_PllDelAng, step);
    EXPECT_EQ(lsc_AngElecFbk, 6.28f + step) << "not wrapped between cycle starts";
    // The command angle runs one step ahead of the feedback angle.
    EXPECT_EQ(lsc_AngElecCmd, lsc_AngElecFbk + step);
    lsc_Task1St = 1;
    // Both expectations are worked out before the call overwrites the angles. The command is
    // formed from the feedback angle before its wrap, and each is then reduced on its own.
    const float fbk = lsc_AngElecFbk + step, cmd = fbk + step;
    LSC_PhaseLockLoop();
    EXPECT_EQ(lsc_AngElecFbk, static_cast<float>(math_Modulo2Pi(fbk)));
    EXPECT_EQ(lsc_AngElecCmd, static_cast<float>(math_Modulo2Pi(cmd)));
    EXPECT_LT(lsc_AngElecFbk, 0.2f);
}

// Gain lock with exact dip levels: on above 0.25 pu, release timer below 0.125 pu.
class GridPllGainLock : public GridPll {
protected:
    void SetUp() override {
        GridPll::SetUp();
        gParam.lsc_PllFrtLockEnb = 1;
        // Both levels are exact binary fractions, so 1 - 0.75 equals 0.25 without rounding and the
        // tests can sit exactly on a level.
        gParam.lsc_PllFrtLockOnDipPu = 0.25f;
        gParam.lsc_PllFrtLockOffDipPu = 0.125f;
        gParam.lsc_PllFrtLockTime = 0.6f;
        // A ratio of 0 freezes the integral while locked, and the 0.01 below leaves one percent of
        // the proportional gain.
        gParam.lsc_PllFrtLockKiRatio = 0.0f;
        gParam.lsc_PllFrtLockKpRatio = 0.01f;
        gsc_Running = 1;
        lsc_PllOmegaMax = 400.0f, lsc_PllOmegaMin = -400.0f;
        lsc_PllOmegaInt = 314.0f;
        lsc_VqPos = -20.0f;
    }
    static void runAt(float posSeqPu, int runs = 1) {
        grid_VMagPosPuT2 = posSeqPu;
        for (int i = 0; i < runs; ++i) LSC_PhaseLockLoop();
    }
};

TEST_F(GridPllGainLock, TimerStartsAtOneAndTheDisabledLockHoldsItAtTheReleaseTime) {
    // The timer starts beyond the release time of 0.6, so the lock begins released with full
    // gains.
    EXPECT_EQ(FRT_PLL_Lock_timer, 1.0f);
    EXPECT_EQ(FRT_PLL_LockKiRatio, 1.0f);
    for (int variant = 0; variant < 2; ++variant) {
        SetUp();
        if (variant == 0) gParam.lsc_PllFrtLockEnb = 0;
        if (variant == 1) gsc_Running = 0;
        // The lock is set as if engaged, and the dip of 0.5 below would engage it, so only the
        // disabling condition can release it.
        FRT_PLL_Lock_Enb = 1, FRT_PLL_LockKiRatio = 0.0f;
        runAt(0.5f);
        EXPECT_EQ(FRT_PLL_Lock_timer, 0.6f);
        EXPECT_EQ(FRT_PLL_Lock_Enb, 0);
        EXPECT_EQ(FRT_PLL_LockKiRatio, 1.0f);
        EXPECT_EQ(FRT_PLL_LockKpRatio, 1.0f);
    }
}

TEST_F(GridPllGainLock, DipLevelsAreStrict) {
    // Exactly at the engage level: nothing changes.
    runAt(0.75f);
    EXPECT_EQ(FRT_PLL_Lock_Enb, 0);
    EXPECT_EQ(FRT_PLL_Lock_timer, 1.0f);
    // Engaged above it.
    runAt(0.7f);
    EXPECT_EQ(FRT_PLL_Lock_Enb, 1);
    EXPECT_EQ(FRT_PLL_Lock_timer, 0.0f);
    EXPECT_EQ(FRT_PLL_LockKpRatio, 0.01f);
    // Exactly at the release level: the timer does not run.
    runAt(0.875f, 10);
    // The dip is 1 - 0.875 = 0.125, which is not below the release level, so ten runs add nothing.
    EXPECT_EQ(FRT_PLL_Lock_timer, 0.0f);
    EXPECT_EQ(FRT_PLL_Lock_Enb, 1);
}

TEST_F(GridPllGainLock, LockedIntegralFreezesUntilTheDipHasStayedShallow) {
    gParam.grid_PllPosSeqEnb = 1;  // error -lsc_VqPos = 20 V
    lsc_PllPrpGain = 3.0f;
    runAt(0.7f);  // a 0.3 pu dip
    // The value is read after the engaging run, so the test does not depend on whether that run
    // still integrates.
    const float frozen = lsc_PllOmegaInt;
    runAt(0.7f, 50);
    EXPECT_EQ(lsc_PllOmegaInt, frozen);
    EXPECT_EQ(lsc_PllVqErr, 20.0f);
    // The locked proportional part is 3 * 20 * 0.01 = 0.6 rad/s on top of the frozen integral.
    EXPECT_EQ(lsc_PllOmega, 3.0f * 20.0f * 0.01f + frozen);  // the proportional gain at its locked ratio

    // Below the release level for part of the time, between the levels for a
    // while (neither counts nor resets), then below again until released.
    float timer = 0;
    const int firstPart = 1000;
    // The expected time is built by the same repeated float addition, because a product could
    // round differently and break the exact comparison.
    for (int i = 0; i < firstPart; ++i) timer = timer + dt1Lsc;
    runAt(0.95f, firstPart);
    EXPECT_EQ(FRT_PLL_Lock_timer, timer);
    // A dip of 0.2 lies between 0.125 and 0.25, so the timer keeps what it has gathered.
    runAt(0.8f, 500);
    EXPECT_EQ(FRT_PLL_Lock_timer, timer);
    EXPECT_EQ(lsc_PllOmegaInt, frozen);
    // The count starts from the time already gathered, not from zero. One run fewer must still be
    // locked.
    const int rest = lsctest::runsToReach(dt1Lsc, 0.6f, timer);
    runAt(0.95f, rest - 1);
    EXPECT_EQ(FRT_PLL_Lock_Enb, 1);
    runAt(0.95f);
    EXPECT_EQ(FRT_PLL_Lock_Enb, 0);
    // The timer is held at the release time itself, without the overshoot of its last step.
    EXPECT_EQ(FRT_PLL_Lock_timer, 0.6f);
    EXPECT_EQ(FRT_PLL_LockKiRatio, 1.0f);
    runAt(0.95f);
    EXPECT_NE(lsc_PllOmegaInt, frozen) << "the integral runs again";
    EXPECT_EQ(FRT_PLL_Lock_timer, 0.6f);
}

class StatorPll : public ::testing::Test {
protected:
    void SetUp() override {
        lsctest::startController();
        stator_PllOmegaMax = 400.0f, stator_PllOmegaMin = 50.0f;
    }
};

TEST_F(StatorPll, FollowsTheGridPllWithTheRotorLoopOff) {
    gsc_IRegEnb = 0;
    // The three values differ, so a mixed-up copy would show. The integral is copied as well,
    // which leaves the stator loop's own state in step with the grid loop.
    lsc_PllOmegaInt = 313.0f, lsc_PllOmega = 314.0f, lsc_AngElecFbk = 2.5f;
    // Limit bits left over from an earlier run must not survive in follow mode.
    gsc_IRegLim.StatorPllMaxLimBit = 1, gsc_IRegLim.StatorPllMinLimBit = 1;
    gsc_IRegLim.TorqueCmdPosLimBit = 1;
    stator_VdFbk = -600.0f, stator_VqFbk = 80.0f;
    gsc_Task1St = 2;
    Stator_PhaseLockLoop();
    EXPECT_EQ(stator1_PllOmegaInt, 313.0f);
    EXPECT_EQ(stator_PllOmega, 314.0f);
    EXPECT_EQ(stator_AngElecFbk, 2.5f);
    EXPECT_EQ(gsc_IRegLim.StatorPllMaxLimBit, 0u);
    EXPECT_EQ(gsc_IRegLim.StatorPllMinLimBit, 0u);
    EXPECT_EQ(gsc_IRegLim.TorqueCmdPosLimBit, 1u) << "other bits are the rotor side's";
    EXPECT_EQ(stator_VMag, static_cast<float>(std::sqrt(static_cast<double>(600.0f * 600.0f + 80.0f * 80.0f))));
    const double a = static_cast<double>(dt1Gsc * gParam.stator_VMagFilBw);
    EXPECT_EQ(stator_VMagFil, static_cast<float>(a * static_cast<double>(stator_VMag)));
}

TEST_F(StatorPll, FrequencyAtItsWindowEdgesSetsTheLimitBits) {
    struct Case {
        float integral, vq;  // error 0 - vq
        float omega;
        unsigned maxBit, minBit;
    };
    // The window is 50 to 400 and both edges count as limited. In the last case the error is
    // +10000, so the proportional part lifts 399 past the maximum and the output is cut to 400.
    const Case cases[] = {
        {400.0f, 0.0f, 400.0f, 1, 0},   // exactly at the maximum
        {50.0f, 0.0f, 50.0f, 0, 1},     // exactly at the minimum
        {300.0f, 0.0f, 300.0f, 0, 0},
        {399.0f, -1.0e4f, 400.0f, 1, 0},  // proportional part beyond the maximum
    };
    for (const Case& c : cases) {
        SetUp();
        gsc_IRegEnb = 1;
        gParam.grid_PllPosSeqEnb = 0;
        // Without integral gain the integral keeps the value of the case, so the expected
        // frequency is exact.
        stator_PllIntGain = 0.0f;
        stator1_PllOmegaInt = c.integral;
        stator_VqFbk = c.vq;
        stator_AngElecFbk = 1.0f;
        gsc_Task1St = 2;
        Stator_PhaseLockLoop();
        EXPECT_EQ(stator_PllOmega, c.omega) << c.integral;
        EXPECT_EQ(gsc_IRegLim.StatorPllMaxLimBit, c.maxBit) << c.integral;
        EXPECT_EQ(gsc_IRegLim.StatorPllMinLimBit, c.minBit) << c.integral;
        EXPECT_EQ(stator_AngElecFbk, 1.0f + c.omega * dt1Gsc);
    }
}

TEST_F(StatorPll, OwnLoopIntegratesTheNegativeQErrorAndWrapsAtTheCycleStart) {
    gsc_IRegEnb = 1;
    gParam.grid_PllPosSeqEnb = 1;
    stator_VqPos = 25.0f;
    stator1_PllOmegaInt = 314.0f;
    stator_AngElecFbk = 6.283f;
    gsc_Task1St = 1;
    Stator_PhaseLockLoop();
    EXPECT_EQ(stator_PllVqErr, -25.0f);
    // The integral is updated first, and the output then uses the new value, not the one from the
    // run before.
    const float integral = 314.0f + dt1Gsc * stator_PllIntGain * -25.0f;
    EXPECT_EQ(stator1_PllOmegaInt, integral);
    const float omega = stator_PllPrpGain * -25.0f + integral;
    EXPECT_EQ(stator_PllOmega, omega);
    EXPECT_EQ(stator_AngElecFbk, static_cast<float>(math_Modulo2Pi(6.283f + omega * dt1Gsc)));
}

}  // namespace
