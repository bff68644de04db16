// Ride-through detection machines, torque-error suppression and the
// ride-through reactive current reference.
#include <gtest/gtest.h>

#include <cmath>

#include "CommandTestSupport.h"
#include "gsc/FRT_StatusUpdate.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

namespace {

// Checks ride-through handling in two halves. The first fixture feeds voltages into the LVRT and
// HVRT status updates and counts the 1 ms passes until flags such as lvrt_Action, frt_AsymLvrtAct
// and hvrt_Action change. The second half sets the request flags by hand and runs
// FRT_LVRTReactiveCurrentReference alone, checking the current it builds from voltage depth, rate
// limit and decay. Both work on global state that persists between passes, so earlier passes in a
// test decide what later ones do.
class RideThrough : public ::testing::Test {
protected:
    void SetUp() override {
        cmdtest::setTaskPeriods();
        gsc_Running = 1;
        lsc_Running = 1;
        grid_VMagPosPuT2 = 1.0f;
        // Detection thresholds and delays (simulation values).
        gParam.frt_LvrtOnLvl = 0.17f;
        gParam.frt_LvrtOnTime = 0.001f;
        gParam.frt_LvrtOffTime = 0.05f;
        // LVRT levels are depths below 1 pu. The dip starts deeper than 0.17, below 0.83 pu, and
        // ends shallower than 0.17 - 0.03 = 0.14, above 0.86 pu.
        gParam.frt_LvrtHyst = 0.03f;
        gParam.frt_LvrtIqRefOnLvl = 0.13f;
        gParam.frt_LvrtIqRefOnTime = 0.01f;
        // The reactive request has two ways in: deeper than 0.13 for 10 ms, or deeper than 0.2 for
        // only 3 ms.
        gParam.frt_LvrtIqRefFastLvl = 0.2f;
        gParam.frt_LvrtIqRefFastTime = 0.003f;
        gParam.frt_LvrtIqRefOffTime = 0.4f;
        gParam.frt_AsymLvrtNegSeqLvl = 30.0f;
        // The asymmetric detection needs both conditions at once: negative sequence above 30 V and
        // positive sequence under 0.9 pu.
        gParam.frt_AsymLvrtPosSeqLvl = 0.9f;
        gParam.frt_AsymLvrtOnTime = 0.005f;
        gParam.frt_AsymLvrtHoldTime = 0.0f;
        gParam.frt_HvrtEnb = 1;
        gParam.frt_HvrtOnLvl = 1.13f;
        gParam.frt_HvrtOffLvl = 1.07f;
        gParam.frt_HvrtOnTime = 0.003f;
        gParam.frt_HvrtOffTime = 0.003f;
        gParam.frt_AsymHvrtOnLvl = 30.0f;
        gParam.frt_AsymHvrtOffLvl = 20.0f;
        gParam.frt_AsymHvrtOnTime = 0.001f;
        gParam.frt_AsymHvrtOffTime = 0.003f;
        gParam.frt_HvrtIqRefOnLvl = 1.14f;
        gParam.frt_HvrtIqRefHyst = 0.08f;
        gParam.frt_HvrtIqRefOnTime = 0.001f;
        gParam.frt_HvrtIqRefOffTime = 0.003f;
        gParam.gsc_TorqueLvrtRampDelay = 0.3f;
        gParam.gsc_TorqueErrFrtHoldTime = 1.0f;
    }

    // One Task2 pass of the grid monitor's ride-through calls.
    static void pass() {
        // The order matters: FRT_Action is formed in the LVRT update, so an HVRT found by the
        // second call reaches it one pass later. The HVRT test below depends on that delay.
        FRT_LVRTStatusUpdate();
        FRT_HVRTStatusUpdate();
    }

    // Passes until flag is set (or cleared when `value` is 0); 0 if not within limit.
    static int passesUntil(const uint32_t& flag, uint32_t value, int limit) {
        for (int n = 1; n <= limit; ++n) {
            pass();
            // Checked after the pass, so the count includes the pass in which the flag changes,
            // and a flag that already has the value gives 1. A result of 0 is also used below to
            // assert that a flag held for the whole limit.
            if (flag == value) return n;
        }
        return 0;
    }
};

TEST_F(RideThrough, DipDepthSetsTheLvrtAndItsReactiveRequestAfterTheirDelays) {
    struct Case {
        float v;
        int actionPass;  // 0: never within 20 passes
        int iqRefPass;
    };
    // nextafter gives the largest float below 0.8, so the depth just passes the 0.2 level. At 0.85
    // pu the depth of 0.15 lies between the request level of 0.13 and the LVRT level of 0.17, so
    // the request comes without an LVRT.
    const Case cases[] = {
        {std::nextafter(0.8f, 0.0f), 2, 4},  // d just above 0.2: the fast request path
        {0.85f, 0, 10},                      // d = 0.15: only the slow request path
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        // The rows share the global state, so flags and on timers are cleared here; otherwise the
        // second row would inherit a finished delay.
        lvrt_Action = lvrt_ActionZ = lvrt_IqRefAct = 0;
        lvrt_ActionOnTimer = lvrt_IqCmdOnTimer = lvrt_IqCmdOnTimer2 = 0;
        // A marker value: the start of an LVRT must reset this timer to 0, while a reactive
        // request alone must leave it at 5.
        frt_ChopperOnTimer = 5.0f;
        g_EventNumber = 0;
        grid_VMagPosPuT2 = c.v;
        int actionPass = 0, iqRefPass = 0;
        for (int n = 1; n <= 20; ++n) {
            pass();
            // Looks at the event, chopper timer and FRT_Action in the very pass that sets the
            // flag, which shows that they change together and not a pass later.
            if (actionPass == 0 && lvrt_Action != 0) {
                actionPass = n;
                EXPECT_EQ(g_EventNumber, static_cast<int64_t>(Event_LvrtActionOn));
                EXPECT_EQ(frt_ChopperOnTimer, 0.0f);
                EXPECT_EQ(FRT_Action, 1u);
            }
            if (iqRefPass == 0 && lvrt_IqRefAct != 0) iqRefPass = n;
        }
        EXPECT_EQ(actionPass, c.actionPass);
        EXPECT_EQ(iqRefPass, c.iqRefPass);
        if (c.actionPass == 0) {
            EXPECT_EQ(frt_ChopperOnTimer, 5.0f);
        }
    }
}

TEST_F(RideThrough, LvrtHoldsWithinItsHysteresisAndEndsAfterTheOffDelay) {
    grid_VMagPosPuT2 = 0.7f;
    ASSERT_EQ(passesUntil(lvrt_Action, 1, 5), 2);

    grid_VMagPosPuT2 = 0.845f;  // d = 0.155 >= 0.17 - 0.03
    // 300 passes are six times the 50 ms off delay, so the LVRT would have ended if the delay were
    // running inside the hysteresis band.
    EXPECT_EQ(passesUntil(lvrt_Action, 0, 300), 0);

    grid_VMagPosPuT2 = 0.95f;
    // A range instead of an exact count, because the 50 ms are summed from 0.001f steps and
    // rounding can shift the end by a pass.
    const int off = passesUntil(lvrt_Action, 0, 100);
    EXPECT_GE(off, 50);
    EXPECT_LE(off, 52);
    EXPECT_EQ(lvrt_IqRefAct, 1u);  // the request has its own, longer off delay
}

TEST_F(RideThrough, EndOfTheReactiveRequestAlsoEndsTheLvrt) {
    // The LVRT's own off delay is set to 1 s, so its end after 4 passes can only come from the
    // request, whose delay is 3 ms.
    gParam.frt_LvrtIqRefOffTime = 0.003f;
    gParam.frt_LvrtOffTime = 1.0f;
    grid_VMagPosPuT2 = 0.7f;
    for (int n = 0; n < 10; ++n) pass();
    ASSERT_EQ(lvrt_Action, 1u);
    ASSERT_EQ(lvrt_IqRefAct, 1u);
    grid_VMagPosPuT2 = 0.95f;
    EXPECT_EQ(passesUntil(lvrt_Action, 0, 10), 4);
    EXPECT_EQ(lvrt_IqRefAct, 0u);
}

TEST_F(RideThrough, StoppedRotorSideForcesTheLvrtIdle) {
    grid_VMagPosPuT2 = 0.7f;
    for (int n = 0; n < 5; ++n) pass();
    ASSERT_EQ(lvrt_Action, 1u);
    gsc_Running = 0;
    // The voltage is still at 0.7 pu, so the stop overrides an ongoing dip. It acts in one pass
    // without the off delays, and the cleared on timers make a new detection start from the
    // beginning.
    pass();
    EXPECT_EQ(lvrt_Action, 0u);
    EXPECT_EQ(lvrt_IqRefAct, 0u);
    EXPECT_EQ(lvrt_ActionOnTimer, 0.0f);
    EXPECT_EQ(lvrt_IqCmdOnTimer, 0.0f);
    EXPECT_EQ(lvrt_IqCmdOnTimer2, 0.0f);
    EXPECT_EQ(FRT_Action, 0u);
}

TEST_F(RideThrough, AsymmetricDipCountsUpAndDownAndHoldsAfterItEnds) {
    grid_VMagPosPuT2 = 0.85f;  // below the positive-sequence level, above the LVRT level
    lsc_VMagNeg = 40.0f;       // V
    for (int n = 0; n < 4; ++n) pass();
    ASSERT_EQ(frt_AsymLvrtAct, 0u);
    // One pass without negative sequence takes one count off instead of clearing the timer. Four
    // passes less one leave about three, so up to three more are enough.
    lsc_VMagNeg = 0.0f;  // a short interruption
    pass();
    lsc_VMagNeg = 40.0f;
    frt_ChopperOnTimer = 5.0f;
    const int resumed = passesUntil(frt_AsymLvrtAct, 1, 10);
    EXPECT_GE(resumed, 1);
    EXPECT_LE(resumed, 3);  // a fresh start needs 6 passes
    EXPECT_EQ(g_EventNumber, static_cast<int64_t>(Event_LvrtActionOn));
    EXPECT_EQ(frt_ChopperOnTimer, 0.0f);
    EXPECT_EQ(FRT_Action, 1u);

    struct Hold {
        float holdTime;
        int minPasses, maxPasses;
    };
    // The two times overlap rather than add. With no hold the count down from 5 ms decides, 5 to 6
    // passes; with a 20 ms hold the flag ends after 20 to 21 passes, not 25.
    for (const Hold& h : {Hold{0.0f, 5, 6}, Hold{0.02f, 20, 21}}) {
        gParam.frt_AsymLvrtHoldTime = h.holdTime;
        lsc_VMagNeg = 40.0f;
        // Ten passes are more than the six a fresh start needs, so the second row, which begins
        // with the flag cleared, reaches the active state too.
        for (int n = 0; n < 10; ++n) pass();
        ASSERT_EQ(frt_AsymLvrtAct, 1u);
        lsc_VMagNeg = 0.0f;
        const int off = passesUntil(frt_AsymLvrtAct, 0, 50);
        EXPECT_GE(off, h.minPasses) << h.holdTime;
        EXPECT_LE(off, h.maxPasses) << h.holdTime;
    }
}

TEST_F(RideThrough, TorqueErrorSupervisionIsSuspendedDuringAndAfterARideThrough) {
    gParam.gsc_TorqueErrFrtHoldTime = 0.01f;
    gParam.gsc_TorqueLvrtRampDelay = 0.005f;
    gParam.frt_LvrtOffTime = 0.002f;
    // Supervision is on within two normal passes although the hold time is 10 ms, so the hold
    // applies after a ride-through and not at the start.
    pass();
    pass();
    ASSERT_EQ(TorqueError_Enb, 1u);
    ASSERT_EQ(TorqueLVRTRampLimit_Enb, 0u);

    grid_VMagPosPuT2 = 0.7f;
    // Detection takes two passes at this depth; the third leaves a margin. The ten passes after it
    // exceed the 5 ms of gsc_TorqueLvrtRampDelay.
    for (int n = 0; n < 3; ++n) pass();
    EXPECT_EQ(TorqueError_Enb, 0u);
    for (int n = 0; n < 10; ++n) pass();
    EXPECT_EQ(TorqueLVRTRampLimit_Enb, 1u);  // slow torque ramp once suspended for > P[1304]

    grid_VMagPosPuT2 = 1.0f;
    const int frtEnd = passesUntil(FRT_Action, 0, 20);
    ASSERT_GT(frtEnd, 0);
    // Counted from the pass in which FRT_Action cleared, so the hold time is measured from the end
    // of the ride-through and not from the voltage recovery.
    const int back = passesUntil(TorqueError_Enb, 1, 30);
    EXPECT_GE(back, 11);  // P[1235] plus one pass
    EXPECT_LE(back, 13);
    // The slow torque ramp outlives the suspension by one pass: it is still on when supervision
    // returns and goes off, with its timer cleared, in the next pass.
    EXPECT_EQ(TorqueLVRTRampLimit_Enb, 1u);
    pass();
    EXPECT_EQ(TorqueLVRTRampLimit_Enb, 0u);
    EXPECT_EQ(LvrtTorqueRecovery_OffTimer, 0.0f);
}

TEST_F(RideThrough, HvrtOnDelayRestartsWheneverTheVoltageDropsBelowItsLevel) {
    lsc_VMagMaxPu = 1.2f;
    for (int n = 0; n < 3; ++n) pass();
    lsc_VMagMaxPu = 1.1f;
    pass();
    lsc_VMagMaxPu = 1.2f;
    // Detection needs four passes in a row above 1.13 pu. If the one low pass merely took a count
    // off, as in the asymmetric LVRT, these three would already have triggered it.
    for (int n = 0; n < 3; ++n) pass();
    EXPECT_EQ(hvrt_Action, 0u);
    g_EventNumber = 0;
    pass();
    EXPECT_EQ(hvrt_Action, 1u);
    EXPECT_EQ(g_EventNumber, static_cast<int64_t>(Event_HvrtActionOn));
    // The request has its own level of 1.14 pu and a delay of 1 ms, so at 1.2 pu it is already
    // active by the time the HVRT is detected.
    EXPECT_EQ(g_HvrtIqRefAct, 1u);
    EXPECT_EQ(FRT_Action, 0u);  // the LVRT pass sees the HVRT flags of the previous pass
    pass();
    EXPECT_EQ(FRT_Action, 1u);

    lsc_VMagMaxPu = 1.0f;
    EXPECT_EQ(passesUntil(hvrt_Action, 0, 10), 4);
    EXPECT_EQ(g_HvrtIqRefAct, 0u);  // its own 3 ms off delay at below 1.14 - 0.08
}

TEST_F(RideThrough, HvrtReactiveRequestRunsWithoutHvrtDetection) {
    // Switches off the HVRT detection alone; the reactive request has its own level and timer and
    // does not consult hvrt_Action.
    gParam.frt_HvrtEnb = 0;
    lsc_VMagMaxPu = 1.2f;
    for (int n = 0; n < 10; ++n) pass();
    EXPECT_EQ(hvrt_Action, 0u);
    EXPECT_EQ(g_HvrtIqRefAct, 1u);

    lsc_Running = 0;
    // A stopped line side clears the request and its on timer in one pass, although the voltage is
    // still at 1.2 pu and the off delay has not run.
    pass();
    EXPECT_EQ(g_HvrtIqRefAct, 0u);
    EXPECT_EQ(g_HvrtIqCmdOnTimer, 0.0f);
}

TEST_F(RideThrough, AsymmetricHvrtNestsInsideTheHvrt) {
    lsc_VMagNeg = 40.0f;
    pass();
    EXPECT_EQ(asymHvrt_Action, 0u);  // not without HVRT
    lsc_VMagMaxPu = 1.2f;
    ASSERT_EQ(passesUntil(hvrt_Action, 1, 10), 4);  // the asymmetric delay starts in that pass
    EXPECT_EQ(passesUntil(asymHvrt_Action, 1, 10), 1);

    // 10 V is below the asymmetric off level of 20 V, but the off delay waits for hvrt_Action to
    // clear, so ten passes change nothing.
    lsc_VMagNeg = 10.0f;
    for (int n = 0; n < 10; ++n) pass();
    EXPECT_EQ(asymHvrt_Action, 1u);  // ends only after the HVRT
    lsc_VMagMaxPu = 1.0f;
    ASSERT_EQ(passesUntil(hvrt_Action, 0, 10), 4);  // the asymmetric off delay starts in that pass
    EXPECT_EQ(passesUntil(asymHvrt_Action, 0, 10), 3);
}

// ---------------------------------------------------------------------------
// Reactive current reference.

class RideThroughReference : public ::testing::Test {
protected:
    // Sets the request by hand, so no detection delay enters these tests. The line side must be
    // running, because the reference routine holds all its outputs when it is not.
    void SetUp() override {
        cmdtest::setTaskPeriods();
        lsc_Running = 1;
        gParam.frt_QuietBand = 0.05f;
        gParam.frt_LvrtDipStepEnb = 1;
        gParam.frt_LvrtDipStep1Pu = 0.2f;
        gParam.frt_LvrtDipStep2Pu = 0.35f;
        gParam.frt_LvrtDipStep3Pu = 0.5f;
        gParam.frt_LvrtDipStep4Pu = 0.75f;
        gParam.frt_LvrtDipStep5Pu = 0.9f;
        gParam.frt_LvrtDipStepResetPu = 0.95f;
        gParam.frt_LvrtDipStepHystPu = 0.08f;
        gParam.frt_LvrtCurrentMode = 1;
        gParam.frt_LvrtIqBase = 6713.0f;
        gParam.frt_LvrtIqMargin = 0.2f;
        gParam.frt_LvrtCurveOffset = -0.01f;
        gParam.gsc_IRat = 580.0f;
        // 1000 /s x 1 ms = 1, so by default the decay takes the whole way to the target in one
        // pass and the rate limit alone shapes the fall.
        gParam.frt_LvrtIqRefDecayRate = 1000.0f;
        lvrt_DeltIqRefDt2 = 100.0f;  // A per pass
        // Far above the currents in these tests, so the peak limit stays out of the result until a
        // test lowers it.
        lvrt_IqPeak = 20000.0f;
        frt_AsymLvrtIqPeak = 900.0f;
        lvrt_IqRefAct = 1;
    }
};

TEST_F(RideThroughReference, DipStaircaseMovesOneStepPerPass) {
    grid_VMagPosPuT2 = 0.1f;
    // The stored depth is 1 minus the step voltage, so 0.1 pu walks through 0.1, 0.25, 0.5, 0.65
    // and 0.8. The repeated last entry shows that it stops at the deepest step.
    const float deeper[] = {1 - 0.9f, 1 - 0.75f, 1 - 0.5f, 1 - 0.35f, 1 - 0.2f, 1 - 0.2f};
    for (float expected : deeper) {
        FRT_LVRTReactiveCurrentReference();
        EXPECT_EQ(VMagLowPu, expected);
    }
    grid_VMagPosPuT2 = 0.5f;
    for (int n = 0; n < 3; ++n) {
        FRT_LVRTReactiveCurrentReference();
        EXPECT_EQ(VMagLowPu, 1 - 0.35f);  // settles one step up
    }
    grid_VMagPosPuT2 = 0.97f;
    // Above the reset level of 0.95 pu the depth returns to 0 in a single pass instead of climbing
    // back through the steps.
    FRT_LVRTReactiveCurrentReference();
    EXPECT_EQ(VMagLowPu, 0.0f);

    gParam.frt_LvrtDipStepEnb = 0;  // continuous depth
    grid_VMagPosPuT2 = 0.63f;
    FRT_LVRTReactiveCurrentReference();
    EXPECT_EQ(VMagLowPu, 1 - 0.63f);
}

TEST_F(RideThroughReference, ReferenceRisesAtTheRateLimitAndFallsWithTheDecay) {
    grid_VMagPosPuT2 = 0.1f;
    FRT_LVRTReactiveCurrentReference();
    EXPECT_EQ(lvrt_IqPreLim, 100.0f);
    EXPECT_EQ(lvrt_IqRef, 100.0f);
    // The target is 0.79 x 8055.6, about 6364 A. At 100 A per pass that takes about 64 passes, so
    // 200 also show that it settles there.
    for (int n = 0; n < 200; ++n) FRT_LVRTReactiveCurrentReference();
    const float target = (1 - 0.2f + gParam.frt_LvrtCurveOffset) * (6713.0f * (1 + 0.2f));
    EXPECT_EQ(lvrt_IqPreLim, target);
    EXPECT_EQ(lvrt_IqRef, target);

    // Back to normal voltage: the target is 0; with the default decay the
    // reference drops to the rate-limited value at once.
    grid_VMagPosPuT2 = 1.0f;
    lvrt_IqRefAct = 0;
    FRT_LVRTReactiveCurrentReference();
    EXPECT_EQ(lvrt_IqPreLim, target - 100.0f);
    EXPECT_EQ(lvrt_IqRef, target - 100.0f);

    // A slower decay: 10 % per pass toward 0 ...
    gParam.frt_LvrtIqRefDecayRate = 100.0f;
    // The rate limit is opened so that the pre-limit value reaches 0 in one pass and the 10 %
    // decay alone sets the reference.
    lvrt_DeltIqRefDt2 = 100000.0f;
    const float before = lvrt_IqRef;
    FRT_LVRTReactiveCurrentReference();
    EXPECT_EQ(lvrt_IqPreLim, 0.0f);
    EXPECT_EQ(lvrt_IqRef, before + (0 - before) * (100.0f * dt2));

    // ... but never below the rate-limited value.
    lvrt_IqRef = 1000.0f;
    lvrt_IqPreLim = 1000.0f;
    lvrt_DeltIqRefDt2 = 50.0f;
    // The decay aims at the target of 0 and alone would give 1000 - 100 = 900 A, while the rate
    // limit allows 950 A. The higher value wins.
    FRT_LVRTReactiveCurrentReference();
    EXPECT_EQ(lvrt_IqPreLim, 950.0f);
    EXPECT_EQ(lvrt_IqRef, 950.0f);
}

TEST_F(RideThroughReference, ReferenceNeverGoesBelowZeroWhileThePreLimitMayGoNegative) {
    gParam.frt_LvrtDipStepEnb = 0;
    // Depth 0.1 - 0.5 = -0.4, which times 8055.6 gives about -3222 A. The pre-limit value stops at
    // its negative bound and the reference at 0.
    gParam.frt_LvrtCurveOffset = -0.5f;  // a shallow dip gives a negative target
    grid_VMagPosPuT2 = 0.9f;
    lvrt_DeltIqRefDt2 = 1000.0f;
    for (int n = 0; n < 5; ++n) FRT_LVRTReactiveCurrentReference();
    EXPECT_EQ(lvrt_IqPreLim, -742.94f);  // the fixed negative bound
    EXPECT_EQ(lvrt_IqRef, 0.0f);

    lvrt_IqPeak = 500.0f;
    // Now 0.6 x 8055.6, about 4833 A, is wanted, and lvrt_IqPeak cuts it to 500 A. From the
    // negative bound, two passes of 1000 A are enough to arrive there.
    gParam.frt_LvrtCurveOffset = 0.5f;
    for (int n = 0; n < 5; ++n) FRT_LVRTReactiveCurrentReference();
    EXPECT_EQ(lvrt_IqPreLim, 500.0f);
    EXPECT_EQ(lvrt_IqRef, 500.0f);
}

TEST_F(RideThroughReference, AsymmetricLvrtStepsToItsPeakAndModeFourUsesTwiceTheRotorRating) {
    frt_AsymLvrtAct = 1;
    grid_VMagPosPuT2 = 1.0f;  // not quiet while the asymmetric flag is set
    // The full 900 A appear in one pass although the rate limit allows 100 A, so the asymmetric
    // case bypasses the ramp.
    FRT_LVRTReactiveCurrentReference();
    EXPECT_EQ(lvrt_IqPreLim, 900.0f);
    EXPECT_EQ(lvrt_IqRef, 900.0f);

    frt_AsymLvrtAct = 0;
    gParam.frt_LvrtDipStepEnb = 0;
    gParam.frt_LvrtCurrentMode = 4;
    lvrt_DeltIqRefDt2 = 100000.0f;
    grid_VMagPosPuT2 = 0.6f;
    FRT_LVRTReactiveCurrentReference();
    // 0.39 x 1160 gives about 452 A. This mode takes its base from gsc_IRat and leaves out the
    // margin that mode 1 applies.
    EXPECT_EQ(lvrt_IqPreLim, (1 - 0.6f + gParam.frt_LvrtCurveOffset) * (2 * 580.0f));
}

TEST_F(RideThroughReference, QuietBandClearsTheCurveStateAndAStoppedLineSideHoldsEverything) {
    lvrt_IqRefAct = 0;
    VMagLowPu = 0.3f;
    VMagHighPu = 0.1f;
    Hvrt_IqRegInt = 5.0f;
    Lsc_Hvrt_IqCmd = 6.0f;
    lvrt_IqPreLim = 40.0f;
    lvrt_IqRef = 40.0f;
    // Inside the quiet band of 1 +/- 0.05 pu, and with no request active both conditions for
    // clearing are met. The non-zero presets above make the clearing visible.
    grid_VMagPosPuT2 = 1.04f;

    lsc_Running = 0;
    FRT_LVRTReactiveCurrentReference();
    EXPECT_EQ(VMagLowPu, 0.3f);
    EXPECT_EQ(lvrt_IqRef, 40.0f);

    lsc_Running = 1;
    // The reference goes from 40 A to 0 by being cleared, together with the depths and the HVRT
    // integrator, and not by ramping down.
    FRT_LVRTReactiveCurrentReference();
    EXPECT_EQ(VMagLowPu, 0.0f);
    EXPECT_EQ(VMagHighPu, 0.0f);
    EXPECT_EQ(Hvrt_IqRegInt, 0.0f);
    EXPECT_EQ(Lsc_Hvrt_IqCmd, 0.0f);
    EXPECT_EQ(lvrt_IqPreLim, 0.0f);
    EXPECT_EQ(lvrt_IqRef, 0.0f);
}

class HvrtReference : public RideThroughReference {
protected:
    // Builds on the base setup and then swaps the LVRT request for the HVRT one. The rate and peak
    // limits are opened so that a single pass shows the unlimited result.
    void SetUp() override {
        RideThroughReference::SetUp();
        lvrt_IqRefAct = 0;
        g_HvrtIqRefAct = 1;
        lvrt_DeltIqRefDt2 = 100000.0f;
        lvrt_IqPeak = 100000.0f;
        gParam.frt_HvrtDeadbandPu = 0.1f;
        gParam.frt_LvrtAvcDeadbandPu = 0.1f;
        gParam.frt_AvcIntGain = 3000.0f;
        gParam.frt_AvcPrpGain = 300.0f;
        gParam.frt_AvcIqMax = 100.0f;
        gParam.frt_AvcIdDiffGain = 0.33f;
        gParam.frt_HvrtVMagSel = 1;
        gParam.frt_HvrtLscIqEnb = 1;
        gParam.frt_HvrtLscDeadbandPu = 0.15f;
        gParam.grid_VllRat = 690.0f;
        gParam.lsc_LTot = 0.0003f;       // H
        gParam.grid_OmegaRat = 314.159f;  // rad/s
        gParam.frt_HvrtLscIqGain = 1.0f;
        gParam.frt_HvrtIqBase = 6714.61f;
        gParam.frt_HvrtIqMargin = 1.0f;
        lsc_VPhaseMag = 563.4f;
        // The curve uses this voltage over lsc_VPhaseMag and the regulator uses grid_VMagPosPuT2.
        // Both describe 1.2 pu and have to be changed together.
        lsc_VMagPos = 1.2f * 563.4f;
        lsc_IqLim = 100000.0f;
        grid_VMagPosPuT2 = 1.2f;
    }
};

TEST_F(HvrtReference, CurveGivesTheLineSideShareAndTheRestToTheRotor) {
    FRT_LVRTReactiveCurrentReference();
    const float high = lsc_VMagPos / lsc_VPhaseMag - 1;
    EXPECT_EQ(VMagHighPu, high);
    // The line side's share starts above its own dead band: 0.05 x 690 x 0.8165 is about 28.2 V,
    // and over 0.0942 ohm that gives about 299 A.
    const double lineShare = static_cast<double>((high - 0.15f) * 690.0f) * 1.41421356237 * 0.577350269 /
                             (static_cast<double>(0.0003f) * static_cast<double>(314.159f));
    EXPECT_FLOAT_EQ(Lsc_Hvrt_IqCmd, static_cast<float>(lineShare));
    // The curve asks for 6714.61 x 2 x 0.1, about 1343 A. Less the line side's 299 A, about 1044 A
    // remain for the rotor side.
    const float target = 6714.61f * (1 + 1.0f) * (high - 0.1f) - Lsc_Hvrt_IqCmd;
    EXPECT_EQ(lvrt_IqRef, target);
    EXPECT_EQ(VMagLowPu, std::fabs(1 - 1.2f));

    // The line side's share is capped at its q limit.
    lsc_IqLim = 100.0f;
    FRT_LVRTReactiveCurrentReference();
    EXPECT_EQ(Lsc_Hvrt_IqCmd, 100.0f);

    // At least 1.1 times the magnetising current when that minimum is on.
    gParam.frt_HvrtIqMagMinEnb = 1;
    gParam.frt_HvrtIqMagMargin = 0.5f;
    gParam.frt_HvrtDeadbandPu = 0.5f;  // no curve current
    stator_XmRcp = 1.0f;               // 1/ohm
    FRT_LVRTReactiveCurrentReference();
    // About 620 A including the factor 1.1. With the margin of 0.5 the minimum is about 930 A,
    // which takes over because the wide dead band leaves no curve current.
    const float magnetising = static_cast<float>(690.0 * 1.41421356237 * 0.577350269 * 1.1);
    EXPECT_FLOAT_EQ(lvrt_IqRef, (1 + 0.5f) * magnetising);
}

TEST_F(HvrtReference, VoltageRegulatorModeIntegratesTheErrorWithinItsLimit) {
    gParam.frt_HvrtAvcEnb = 1;
    stator_IdFbkT2 = 500.0f;
    lsc_IdFbkT2 = -100.0f;
    FRT_LVRTReactiveCurrentReference();
    // Subtracted in double and narrowed at the end to match the exact comparison; in float alone
    // 1.2 - 1 - 0.1 could round differently.
    const float delta = static_cast<float>((static_cast<double>(1.2f) - 1.0) - static_cast<double>(0.1f));
    EXPECT_EQ(AVC_DeltaVMag, delta);  // about 0.1 pu above the dead band
    EXPECT_FLOAT_EQ(Hvrt_IqRegInt, dt2 * 3000.0f * delta);
    EXPECT_FLOAT_EQ(AVC_IqRef, 300.0f * delta + Hvrt_IqRegInt);
    EXPECT_EQ(Lsc_Hvrt_IqCmd, 0.0f);
    // The first term is 0.33 times the difference of the stator and line-side d currents, 500 -
    // (-100) = 600 A, so 198 A. The regulator adds 30 + 0.3 A, for a total of about 228 A.
    EXPECT_FLOAT_EQ(lvrt_IqRef, 600.0f * 0.33f + AVC_IqRef);

    // At 0.3 A per pass the integrator reaches 100 A after about 334 passes. The regulator output
    // has the same cap, since 30 A of proportional part would otherwise bring it to 130 A.
    for (int n = 0; n < 400; ++n) FRT_LVRTReactiveCurrentReference();
    EXPECT_EQ(Hvrt_IqRegInt, 100.0f);
    EXPECT_EQ(AVC_IqRef, 100.0f);

    // Neither regulator nor curve applies: no current.
    gParam.frt_HvrtAvcEnb = 2;
    FRT_LVRTReactiveCurrentReference();
    EXPECT_EQ(lvrt_IqPreLim, 0.0f);
    EXPECT_EQ(Lsc_Hvrt_IqCmd, 0.0f);
}

}  // namespace
