// Line-side static logic and sequence, DC-link checks and chopper discharge.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "SequenceTestSupport.h"
#include "control/ControlEvent.h"
#include "control/ControlSequenceGrid.h"

namespace {

using seqtest::active;
using seqtest::lastEvent;

using seqtest::callsToPass;

// Some callers ignore the count and only check the state afterwards; the bound then just keeps a
// stuck sequence from looping forever.
int lscCallsUntilLeaving(int32_t from, int bound) {
    return seqtest::callsUntilLeaving(lsc_SeqStatus, from, bound, LSC_Sequence);
}

class LineSequence : public seqtest::Controller {
protected:
    // The values have to fit each other: the halves of 850 add up to the link voltage of 1700,
    // which lies above the peak line-to-line voltage of 1.732 * 930, about 1611. A test that
    // changes one of them leaves the healthy state on purpose. They are written after the base
    // start-up so that it cannot replace them.
    void SetUp() override {
        seqtest::Controller::SetUp();
        lsc_SeqStatus = LSC_SEQ_IDLE;
        // A healthy grid and a charged DC link with balanced halves; the harness's
        // preparation command and the simulation's readiness.
        g_RunCommandGridPrepare = 1;
        lsc_OffsetReady = 1;
        status_HeatingCompleted = 1;
        lsc_AcVoltPeak = 930.0f;
        lsc_AcVoltPeakT3 = 930.0f;
        lsc_VdcFbkT2 = 1700.0f;
        lsc_VdcFbkT3 = 1700.0f;
        lsc_VdcUpFbkFil = 850.0f;
        lsc_VdcDownFbkFil = 850.0f;
    }
};

// The fixture has already set the preparation command and the test adds the run command, so the
// call has two commands to clear. It stays in the state with a fault until the tasks are marked
// initialised.
TEST_F(LineSequence, NotInitialisedClearsTheRunCommandsAndMovesOnWithTheTasks) {
    lsc_SeqStatus = LSC_SEQ_NOT_INIT;
    g_TasksInited = 0;
    g_RunCommandGrid = 1;
    LSC_Sequence();
    EXPECT_EQ(lsc_SeqStatus, -1);
    EXPECT_EQ(g_RunCommandGrid, 0u);
    EXPECT_EQ(g_RunCommandGridPrepare, 0u);
    EXPECT_TRUE(active(Fault_GridSeqNotInited));
    g_TasksInited = 1;
    LSC_Sequence();
    EXPECT_EQ(lsc_SeqStatus, LSC_SEQ_IDLE);
    EXPECT_EQ(lsc_SeqStatusPre, -1);
}

TEST_F(LineSequence, BreakerCommandingStartPrechargesClosesLocksStandsByBoostsAndRuns) {
    LSC_Sequence();
    ASSERT_EQ(lsc_SeqStatus, LSC_SEQ_PRECHARGE);
    EXPECT_EQ(lastEvent(), Event_LSC_SeqStatusChange);
    EXPECT_EQ(io_MainContactor_OnCmd, 0u);

    // Precharged with balanced halves: state 2 once the delay reaches 1.5 x P[19].
    int expected = 0;
    // callsToPass() takes a float limit, but this one is 1.5 times the parameter in double.
    // Rounding the product to float could shift the count by one, so the sum is compared in double
    // here.
    for (float d = 0; static_cast<double>(d) < 1.5 * static_cast<double>(gParam.seq_PrechargeSettleTime);) {
        d += dt2;
        ++expected;
    }
    EXPECT_EQ(lscCallsUntilLeaving(LSC_SEQ_PRECHARGE, 1000), expected);
    EXPECT_EQ(g_PrechargeContactorOnCmd, 1u);
    EXPECT_EQ(lsc_VdcUp_ChopperCheckVolt, 850.0f);
    EXPECT_EQ(FRT_ChopperSelfCheckRequest, 0u);  // self-check not enabled
    ASSERT_EQ(lsc_SeqStatus, LSC_SEQ_MAIN_CONTACTOR);

    LSC_Sequence();
    EXPECT_EQ(gCB_RunCmd, 1u);
    EXPECT_EQ(io_MainContactor_OnCmd, 1u);  // P[12] + P[790] - P[838] is below zero
    // The feedbacks are given only after the commands have been seen, as real contactors would
    // answer. The sequence then moves on when both are closed and the settle time is over.
    gCB_OnFbk = 1;
    io_MainContactor_Fbk = 1;
    lscCallsUntilLeaving(LSC_SEQ_MAIN_CONTACTOR, 1000);
    ASSERT_EQ(lsc_SeqStatus, LSC_SEQ_PLL_LOCK);
    EXPECT_EQ(lsc_AcLinePres, 1u);
    EXPECT_EQ(g_PrechargeContactorOnCmd, 0u);

    // The result of the phase lock is set by hand, since these tests call only the line sequence.
    lsc_PllProven = 1;
    lscCallsUntilLeaving(LSC_SEQ_PLL_LOCK, 1000);
    EXPECT_EQ(grid1_FaultEnb, 1u);
    ASSERT_EQ(lsc_SeqStatus, LSC_SEQ_STANDBY);  // breaker-commanding variant without hold

    g_RunCommandGrid = 1;
    lscCallsUntilLeaving(LSC_SEQ_STANDBY, 1000);
    ASSERT_EQ(lsc_SeqStatus, LSC_SEQ_DC_BOOST);
    // A regulator error of 5 counts as inside the band, so the settle time runs at once. The
    // timeout test further down uses -100 to stay outside.
    lsc_VRegErrT3 = 5.0f;
    EXPECT_EQ(lscCallsUntilLeaving(LSC_SEQ_DC_BOOST, 1000), callsToPass(gParam.seq_VdcBoostSettleTime, false));
    EXPECT_EQ(lsc_IRegEnb, 1u);
    EXPECT_EQ(lsc_PwmEnb, 1u);
    ASSERT_EQ(lsc_SeqStatus, LSC_SEQ_RUNNING);

    // Stop with the breaker kept: back to standby, PWM off.
    g_RunCommandGrid = 0;
    LSC_Sequence();
    ASSERT_EQ(lsc_SeqStatus, LSC_SEQ_STOPPING);
    LSC_Sequence();
    EXPECT_EQ(lsc_SeqStatus, LSC_SEQ_STANDBY);
    EXPECT_EQ(lsc_PwmEnb, 0u);
    EXPECT_EQ(gCB_RunCmd, 1u);
}

TEST_F(LineSequence, StoppingWithoutTheBreakerCommandReturnsToIdleAndInvalidatesTheOffsets) {
    lsc_SeqStatus = LSC_SEQ_STOPPING;
    gCB_RunCmd = 0;
    g_PrechargeContactorOnCmd = 1;
    // Two separate bits are set so that the check can tell a cleared word from a single cleared
    // bit.
    Bits_SetWord(lsc_OffsetRequest, 0b0101);
    LSC_Sequence();
    EXPECT_EQ(lsc_SeqStatus, LSC_SEQ_IDLE);
    EXPECT_EQ(g_PrechargeContactorOnCmd, 0u);
    EXPECT_EQ(Bits_Word(lsc_OffsetRequest), 0u);
}

TEST_F(LineSequence, PrechargeChecksTheHalvesOnlyInTheSettleWindowAndTimesOutOnlyWhileLow) {
    struct Case {
        const char* what;
        std::function<void()> setup;
        uint32_t fault;  // 0: none
        int32_t next;
        float delayAfter;  // settle delay after the call; negative: not checked
    };
    // Each row changes the healthy precharge state in one respect. The unbalanced halves of 900
    // and 800 still add up to 1700, so only the balance check can object. The 1000 s row passes
    // because the timeout counts only while the link is low; its settle delay then shows one
    // period. A link that is low loses the 0.04 s already settled.
    const Case cases[] = {
        {"halves unbalanced in the settle window",
         [] { lsc_VdcUpFbkFil = 900.0f; lsc_VdcDownFbkFil = 800.0f; }, Fault_GridPrechargeError,
         LSC_SEQ_STOP_REQUEST, 0.0f},
        {"precharged long after the timeout", [] { lsc_SeqTimer = 1000.0f; }, 0, LSC_SEQ_PRECHARGE, dt2},
        {"not precharged at the timeout",
         [] { lsc_VdcFbkT2 = 1000.0f; lsc_SeqTimer = gParam.seq_PrechargeTimeout; }, Fault_GridPrechargeError,
         LSC_SEQ_STOP_REQUEST, 0.0f},
        {"not precharged before the timeout: the settle window restarts",
         [] { lsc_VdcFbkT2 = 1000.0f; lsc_SeqDelayTimer = 0.04f; }, 0, LSC_SEQ_PRECHARGE, 0.0f},
        {"run command gone", [] { g_RunCommandGridPrepare = 0; FRT_ChopperSelfCheckRequest = 1; }, 0,
         LSC_SEQ_STOP_REQUEST, 0.0f},
    };
    for (const Case& c : cases) {
        Fault_Reset();
        lsc_SeqStatus = LSC_SEQ_PRECHARGE;
        lsc_SeqTimer = lsc_SeqDelayTimer = 0;
        lsc_VdcFbkT2 = 1700.0f;
        lsc_VdcUpFbkFil = lsc_VdcDownFbkFil = 850.0f;
        g_RunCommandGridPrepare = 1;
        // Runs after the common values are restored, because it overrides some of them; the other
        // way round the row would test the healthy state.
        c.setup();
        LSC_Sequence();
        EXPECT_EQ(lsc_SeqStatus, c.next) << c.what;
        if (c.fault != 0) {
            EXPECT_TRUE(active(c.fault)) << c.what;
        } else {
            EXPECT_FALSE(active(Fault_GridPrechargeError)) << c.what;
        }
        if (c.delayAfter >= 0) {
            EXPECT_EQ(lsc_SeqDelayTimer, c.delayAfter) << c.what;
        }
    }
    // Relies on the run-command row being the last one, since that row plants the request which
    // must be gone here.
    EXPECT_EQ(FRT_ChopperSelfCheckRequest, 0u);  // withdrawn with the run command
}

TEST_F(LineSequence, ChopperSelfCheckIsRequestedInTheSecondHalfOfThePrechargeWindow) {
    gParam.chopper_SelfCheckEnb = 1;
    lsc_SeqStatus = LSC_SEQ_PRECHARGE;
    bool requested = false;
    while (lsc_SeqStatus == LSC_SEQ_PRECHARGE) {
        LSC_Sequence();
        if (FRT_ChopperSelfCheckRequest == 1) {
            requested = true;
            // The whole window lasts 1.5 times the settle time and the request may appear only
            // after the first 1.0 times. With a settle time of 1 s that would be from 1 s to 1.5
            // s.
            EXPECT_GE(lsc_SeqDelayTimer, gParam.seq_PrechargeSettleTime);
        }
    }
    EXPECT_TRUE(requested);
    // Leaving the precharge state withdraws the request, so a self-check cannot carry over into
    // the closing of the main contactor.
    EXPECT_EQ(FRT_ChopperSelfCheckRequest, 0u);
    EXPECT_EQ(lsc_SeqStatus, LSC_SEQ_MAIN_CONTACTOR);
}

TEST_F(LineSequence, MainContactorClosingWithoutGridVoltageRaisesTheFaultAndStillAdvances) {
    lsc_SeqStatus = LSC_SEQ_MAIN_CONTACTOR;
    gCB_OnFbk = 1;
    io_MainContactor_Fbk = 1;
    lsc_AcLineLoss = 1;
    // The missing grid voltage does not delay the step: the count is the plain settle time. Only
    // the fault and lsc_AcLinePres, which stays 0, tell this from a normal closing.
    EXPECT_EQ(lscCallsUntilLeaving(LSC_SEQ_MAIN_CONTACTOR, 1000), callsToPass(gParam.seq_MainContactorSettleTime, false));
    EXPECT_EQ(lsc_SeqStatus, LSC_SEQ_PLL_LOCK);
    EXPECT_TRUE(active(Fault_NoGridVoltage));
    EXPECT_EQ(lsc_AcLinePres, 0u);
}

TEST_F(LineSequence, WithTheUndervoltageHoldTheBreakerHoldStateCountsAsClosed) {
    gParam.seq_CbRunCmdHoldEnb = 1;
    gParam.lsc_StartLeadTime = 0;  // main contactor P[12] + P[790] after the state starts
    lsc_SeqStatus = LSC_SEQ_MAIN_CONTACTOR;
    // The same two times that the breaker sequence spends before closing, in CB_SEQ_PRE_CLOSE and
    // CB_SEQ_TIGHTEN. The main contactor therefore gets its command at about the time the breaker
    // reaches its undervoltage hold.
    const float lead = gParam.seq_CbStepTime + gParam.seq_CbTightenTime;
    int calls = 0;
    while (io_MainContactor_OnCmd == 0 && calls < 1000) {
        LSC_Sequence();
        ++calls;
        if (io_MainContactor_OnCmd == 0) {
            // The state timer is held at 0 while the contactor waits for its command, so the lead
            // time does not use up the close timeout.
            EXPECT_EQ(lsc_SeqTimer, 0.0f);
        }
    }
    EXPECT_EQ(calls, callsToPass(lead, true));
    EXPECT_EQ(gCB_RunCmdHold, 1u);
    gCB_SeqStatus = 3;  // breaker sequence holding its undervoltage release
    // The breaker feedback stays open on purpose; the hold state of the breaker sequence is
    // accepted in its place.
    gCB_OnFbk = 0;
    io_MainContactor_Fbk = 1;
    lscCallsUntilLeaving(LSC_SEQ_MAIN_CONTACTOR, 1000);
    EXPECT_EQ(lsc_SeqStatus, LSC_SEQ_PLL_LOCK);
}

TEST_F(LineSequence, MainContactorThatNeverClosesTimesOutWithTheFaultOfTheVariant) {
    for (int32_t fitted : {0, 1}) {
        Fault_Reset();
        gParam.seq_MainContactorFitted = fitted;
        lsc_SeqStatus = LSC_SEQ_MAIN_CONTACTOR;
        // The state is entered by hand and not by a transition, so the timers of the previous pass
        // have to be cleared here or the second count would come out too small.
        lsc_SeqTimer = lsc_SeqDelayTimer = 0;
        io_MainContactor_Fbk = 0;
        EXPECT_EQ(lscCallsUntilLeaving(LSC_SEQ_MAIN_CONTACTOR, 10000),
                  callsToPass(gParam.seq_MainContactorCloseTimeout, true));
        EXPECT_EQ(lsc_SeqStatus, LSC_SEQ_STOP_REQUEST);
        EXPECT_EQ(io_MainContactor_OnCmd, 0u);
        EXPECT_TRUE(active(fitted == 1 ? Fault_MainContactorOvertime : Fault_MainFilterCloseOvertime));
    }
}

TEST_F(LineSequence, ProvenPllLeadsToTheStateOfTheBreakerVariant) {
    struct Case {
        int32_t byConverter, hold;
        int32_t next;
    };
    // A breaker not commanded by the converter leads straight to the DC boost. With a commanded
    // breaker the hold parameter decides between the breaker hold and standby.
    const Case cases[] = {{0, 0, LSC_SEQ_DC_BOOST}, {1, 1, LSC_SEQ_BREAKER_HOLD}, {1, 0, LSC_SEQ_STANDBY}};
    for (const Case& c : cases) {
        gParam.seq_CbCtrlByConverter = c.byConverter;
        gParam.seq_CbRunCmdHoldEnb = c.hold;
        lsc_SeqStatus = LSC_SEQ_PLL_LOCK;
        lsc_PllProvenTimer = 0;
        lsc_PllProven = 1;
        lscCallsUntilLeaving(LSC_SEQ_PLL_LOCK, 100);
        EXPECT_EQ(lsc_SeqStatus, c.next);
    }
    lsc_SeqStatus = LSC_SEQ_PLL_LOCK;
    lsc_PllProven = 0;
    // Expects the full timeout from the first call, so nothing left over from the rows above may
    // count towards it.
    EXPECT_EQ(lscCallsUntilLeaving(LSC_SEQ_PLL_LOCK, 10000), callsToPass(gParam.seq_PllLockTimeout, true));
    EXPECT_TRUE(active(Fault_PLLSyncOvertime));
}

TEST_F(LineSequence, DcBoostOutOfBandTimesOut) {
    lsc_SeqStatus = LSC_SEQ_DC_BOOST;
    g_RunCommandGrid = 1;
    // Far outside the band, so the settle time never starts and the strict timeout ends the state.
    lsc_VRegErrT3 = -100.0f;
    EXPECT_EQ(lscCallsUntilLeaving(LSC_SEQ_DC_BOOST, 10000), callsToPass(gParam.seq_VdcBoostTimeout, true));
    EXPECT_EQ(lsc_SeqStatus, LSC_SEQ_STOP_REQUEST);
    EXPECT_TRUE(active(Fault_VdcBoostOvertime));
}

TEST_F(LineSequence, StandbyRestartAndLossOfPreparationInOneCallGiveTwoTransitions) {
    lsc_SeqStatus = LSC_SEQ_STANDBY;
    g_RunCommandGrid = 1;
    gCB_RunCmd = 1;
    io_MainContactor_Fbk = 1;
    lsc_SeqTimer = 1.0f;
    g_RunCommandGridPrepare = 0;
    // Standby first goes to the DC boost because of the grid command, then the lost preparation
    // leads on to the stop request in the same call. Code that watches the status between calls
    // never sees the boost; it shows only in lsc_SeqStatusPre.
    LSC_Sequence();
    EXPECT_EQ(lsc_SeqStatus, LSC_SEQ_STOP_REQUEST);
    EXPECT_EQ(lsc_SeqStatusPre, LSC_SEQ_DC_BOOST);
}

TEST_F(LineSequence, StandbyWithoutGridCommandOpensTheMainContactorAfterTheSettleTime) {
    lsc_SeqStatus = LSC_SEQ_STANDBY;
    gCB_RunCmd = 1;
    io_MainContactor_OnCmd = 1;
    int calls = 0;
    while (io_MainContactor_OnCmd == 1 && calls < 10000) {
        LSC_Sequence();
        ++calls;
    }
    // The contactor opens when the timer passes the settle time strictly. The timer is back at 0
    // afterwards and the sequence stays in standby, so only the contactor changes.
    EXPECT_EQ(calls, callsToPass(gParam.seq_MainContactorSettleTime, true));
    EXPECT_EQ(lsc_SeqTimer, 0.0f);
    EXPECT_EQ(lsc_SeqStatus, LSC_SEQ_STANDBY);
}

TEST_F(LineSequence, BreakerHoldModulatesOnlyWithEnoughDcLinkAndEarlyEnough) {
    // Worked out in double, as 90 % of the precharge level that belongs to a peak of 930. The rows
    // lie one volt above and below it, far more than any rounding to float.
    const double level = 0.9 * 1.73205080757 * static_cast<double>(gParam.seq_PrechargeAcPeakRatio) * 930.0;
    struct Case {
        float vdcT3, timer;
        uint32_t pwm;
    };
    // Modulation is allowed up to three times the hold release time. A row that starts at this
    // limit gets no PWM, while one that starts two periods earlier still does, even after the
    // period that the call itself may add.
    const float late = 3.0f * gParam.seq_CbHoldReleaseTime;
    const Case cases[] = {
        {static_cast<float>(level) + 1.0f, 0.0f, 1},
        {static_cast<float>(level) - 1.0f, 0.0f, 0},
        {static_cast<float>(level) + 1.0f, late, 0},
        {static_cast<float>(level) + 1.0f, late - 2 * dt2, 1},
    };
    for (const Case& c : cases) {
        lsc_SeqStatus = LSC_SEQ_BREAKER_HOLD;
        lsc_VdcFbkT3 = c.vdcT3;
        lsc_SeqTimer = c.timer;
        gCB_OnFbk = 0;
        // The late rows preset a large state timer. A long energise timeout keeps that value from
        // ending the state before the PWM can be judged.
        gParam.seq_CbEnergiseTimeout = 100.0f;
        LSC_Sequence();
        EXPECT_EQ(lsc_PwmEnb, c.pwm) << c.vdcT3 << " " << c.timer;
    }
    EXPECT_EQ(gCB_RunCmdHold, 0u);  // released after P[836]
}

TEST_F(LineSequence, StaticLogicSupervisesTheMainContactorFeedback) {
    gParam.seq_MainContactorFitted = 1;
    io_MainContactor_OnCmd = 1;
    io_MainContactor_Fbk = 0;
    lsc_SeqStatus = LSC_SEQ_MAIN_CONTACTOR;  // closing: no fault, but the time runs
    const int n = callsToPass(gParam.seq_MainContactorFbkTime, true);
    // The disagreement is timed even while the contactor is closing, where it raises no fault.
    // After the change of state a single call is therefore enough, with no second waiting time.
    seqtest::repeat(n, LSC_Sequence_StaticLogic);
    EXPECT_FALSE(active(Fault_MainContactorFbkError));
    lsc_SeqStatus = LSC_SEQ_PLL_LOCK;
    LSC_Sequence_StaticLogic();
    EXPECT_TRUE(active(Fault_MainContactorFbkError));
    EXPECT_FALSE(active(Fault_MainContactorFuseError));

    // The feedback now agrees with the command, so the open fuse contact is the remaining reason
    // for a fault, and it is timed with the same limit.
    io_MainContactor_Fbk = 1;
    io_MainFilter_FuseOpenFbk = 1;
    seqtest::repeat(n, LSC_Sequence_StaticLogic);
    EXPECT_TRUE(active(Fault_MainContactorFuseError));
}

TEST_F(LineSequence, MediumVoltageVariantWithUnfedFilterFeedbackFaultsAfterTheCommand) {
    gParam.grid_MediumVoltageCfg = 1;
    io_MainContactor_OnCmd = 1;
    // Command and contactor feedback agree, which rules out the ordinary feedback check; the fault
    // comes from the filter feedback, which this test leaves unfed.
    io_MainContactor_Fbk = 1;
    const int n = callsToPass(gParam.seq_MainContactorFbkTime, true);
    seqtest::repeat(n - 1, LSC_Sequence_StaticLogic);
    EXPECT_FALSE(active(Fault_MainFilterFbkError));
    LSC_Sequence_StaticLogic();
    EXPECT_TRUE(active(Fault_MainFilterFbkError));
}

TEST_F(LineSequence, ReadinessNeedsTheOffsetsOutsideTheSimulation) {
    struct Case {
        uint32_t simMode, offsetDone, ready;
    };
    // In simulation the offsets are not asked for. Outside it the DoneBit alone decides between
    // the two remaining rows.
    const Case cases[] = {{1, 0, 1}, {0, 0, 0}, {0, 1, 1}};
    for (const Case& c : cases) {
        saberSim_SimMode = c.simMode;
        lsc_OffsetRequest.DoneBit = c.offsetDone;
        LSC_Sequence_StaticLogic();
        EXPECT_EQ(g_RunReadyGrid, c.ready) << c.simMode << c.offsetDone;
    }
    // A line side that was not ready loses its run command in the next period.
    g_RunCommandGrid = 1;
    LSC_Sequence_StaticLogic();
    EXPECT_EQ(g_RunCommandGrid, 1u);
    // The call looks at the readiness left by the previous one before it works out the new value.
    // Clearing the flag by hand therefore costs the run command, although the conditions for being
    // ready are still met.
    g_RunReadyGrid = 0;
    LSC_Sequence_StaticLogic();
    EXPECT_EQ(g_RunCommandGrid, 0u);
}

TEST_F(LineSequence, SlowPrechargeIsSupervisedAlsoInIdle) {
    g_PrechargeContactorOnCmd = 1;
    lsc_VdcFbkT2 = 500.0f;
    // The limit counts as reached on equality here, unlike most strict limits in this sequence, so
    // the non-strict form gives the count.
    const int n = callsToPass(gParam.seq_PrechargeTimeout, false);
    seqtest::repeat(n - 1, LSC_Sequence_StaticLogic);
    EXPECT_FALSE(active(Fault_GridPrechargeError));
    LSC_Sequence_StaticLogic();
    EXPECT_TRUE(active(Fault_GridPrechargeError));
    // The timer starts again from 0 after the report, so it has to run its full time before it can
    // report once more.
    EXPECT_EQ(lsc_PrechargeCheckTimer, 0.0f);
}

TEST_F(LineSequence, DcLinkUndervoltageWhileRunningTripsUnlessRidingThrough) {
    lsc_SeqStatus = LSC_SEQ_RUNNING;
    lsc_Running = 1;
    grid_VMagPosPuT2 = 1.0f;
    lsc_VdcFbkT2 = 600.0f;
    lvrt_Action = 1;
    seqtest::repeat(500, LSC_Sequence_StaticLogic);
    // Riding through holds the timer at 0 and does not merely pause it, so the full trip time
    // starts once the ride-through ends.
    EXPECT_EQ(lsc_VdcUnderVoltageCheckTimer, 0.0f);
    lvrt_Action = 0;
    seqtest::repeat(callsToPass(gParam.lsc_VdcUnderVoltTrpTime, false), LSC_Sequence_StaticLogic);
    EXPECT_TRUE(active(Fault_VdcUnderVoltageTrip));
    // The voltage is still low, but the timer stops at its limit instead of growing on.
    LSC_Sequence_StaticLogic();
    EXPECT_EQ(lsc_VdcUnderVoltageCheckTimer, gParam.lsc_VdcUnderVoltTrpTime);  // clamped
    lsc_SeqStatus = LSC_SEQ_STOPPING;  // not running any more
    LSC_Sequence_StaticLogic();
    EXPECT_EQ(lsc_Running, 0u);
    EXPECT_EQ(lsc_VdcUnderVoltageCheckTimer, 0.0f);
}

TEST_F(LineSequence, IdleContactorsFollowTheOverTemperatureFanFeature) {
    gParam.seq_MainContactorFitted = 1;
    gCB_OnFbk = 1;
    g_RunCommandGridPrepare = 0;  // stay idle
    struct Case {
        const char* what;
        float ambient, filter;
        uint32_t mainBefore, mainAfter, prechargeAfter;
    };
    // The ambient at 61 and the filter at 71 each close the main contactor on their own. At 57 an
    // already closed contactor stays closed, and at 50 it opens and the precharge contactor takes
    // over.
    const Case cases[] = {
        {"hot ambient", 61.0f, 30.0f, 0, 1, 0},
        {"hot filter", 30.0f, 71.0f, 0, 1, 0},
        {"between the bands", 57.0f, 30.0f, 1, 1, 0},
        {"cool", 50.0f, 30.0f, 1, 0, 1},
    };
    for (const Case& c : cases) {
        g_AmbientTemperatureFill = c.ambient;
        lsc_MainFilterTemperature = c.filter;
        io_MainContactor_OnCmd = c.mainBefore;
        // Exactly one of the two contactors is on before each call, so a row also shows the
        // handover from one to the other.
        g_PrechargeContactorOnCmd = 1 - c.mainBefore;
        LSC_Sequence();
        EXPECT_EQ(io_MainContactor_OnCmd, c.mainAfter) << c.what;
        EXPECT_EQ(g_PrechargeContactorOnCmd, c.prechargeAfter) << c.what;
    }
    // DC link low: precharge on; an overheated chopper opens both.
    lsc_VdcFbkT2 = 100.0f;
    LSC_Sequence();
    EXPECT_EQ(io_MainContactor_OnCmd, 0u);
    EXPECT_EQ(g_PrechargeContactorOnCmd, 1u);
    // The link is still low and would keep the precharge contactor closed, so the chopper fault
    // has priority over the recharging.
    Fault_PushTask2Fault(Fault_ChopperIgbtOverTemperatureFastTrip);
    LSC_Sequence();
    EXPECT_EQ(g_PrechargeContactorOnCmd, 0u);
    // Without an own main contactor the feature is blocked.
    Fault_Reset();
    gParam.seq_MainContactorFitted = 0;
    lsc_VdcFbkT2 = 1700.0f;
    g_AmbientTemperatureFill = 61.0f;
    LSC_Sequence();
    EXPECT_EQ(io_MainContactor_OnCmd, 0u);
    EXPECT_EQ(g_PrechargeContactorOnCmd, 0u);  // the breaker-commanding variant leaves it off
}

TEST_F(LineSequence, CellTestModeGivesTheContactorsTheTestAsks) {
    gTest_UnitTestEnb = 1;
    g_RunCommandGridPrepare = 0;
    LSC_Sequence();
    EXPECT_EQ(g_PrechargeContactorOnCmd, 1u);
    EXPECT_EQ(io_MainContactor_OnCmd, 0u);

    gUnitTest_MainContactorOnCmd = 1;
    gCB_OnFbk = 1;  // breaker closed: refused
    LSC_Sequence();
    EXPECT_EQ(gUnitTest_MainContactorOnCmd, 0u);

    // The refused request was cleared by the sequence itself and has to be made again after the
    // breaker is open.
    gUnitTest_MainContactorOnCmd = 1;
    gCB_OnFbk = 0;
    LSC_Sequence();  // no own main contactor: the pulse-test contactor
    EXPECT_EQ(io_LscPulseTestOnCmd, 1u);
    // Without an own main contactor the request goes to the pulse-test output, and the precharge
    // contactor that test mode had closed is opened.
    EXPECT_EQ(io_MainContactor_OnCmd, 0u);
    EXPECT_EQ(g_PrechargeContactorOnCmd, 0u);
}

// --- DC-link checks and chopper discharge ---

class DcLinkChecks : public seqtest::Controller {
protected:
    // A breaker that is open and not commanded, an idle line side and no precharge are the
    // conditions under which the discharge is permitted. Tests change one of them to have it
    // refused.
    void SetUp() override {
        seqtest::Controller::SetUp();
        lsc_SeqStatus = LSC_SEQ_IDLE;
        gCB_OnFbk = 0;
        gCB_RunCmd = 0;
        g_PrechargeContactorOnCmd = 0;
    }
    // Starts a capacitance measurement from a discharged DC link.
    void startMeasurement() {
        // A measurement starts in the call that finds the precharge commanded and the link still
        // discharged. The ASSERT below ends only this helper and not the test that called it, so
        // the test goes on to its own checks.
        g_PrechargeContactorOnCmd = 1;
        lsc_VdcFbkT2 = 10.0f;
        Capacitor_AutoCheckTask2();
        ASSERT_EQ(status_CapacitorAutoCheck.RequestBit, 1u);
        EXPECT_EQ(gCapacitorAutoCheckInitVoltage, 10.0f);
    }
    // Measures for `calls` periods and then lets the DC link rise.
    void riseAfter(int calls) {
        seqtest::repeat(calls - 1, Capacitor_AutoCheckTask2);
        // One volt more than the required rise above the starting 10, so the call that follows is
        // certain to see it.
        lsc_VdcFbkT2 = 10.0f + gParam.cap_CheckVdcRise + 1.0f;
        Capacitor_AutoCheckTask2();
    }
};

TEST_F(DcLinkChecks, CapacitanceFollowsTheChargeLawThroughThePrechargeResistor) {
    lsc_AcVoltPeak = 930.0f;
    startMeasurement();
    riseAfter(2000);
    ASSERT_EQ(status_CapacitorAutoCheck.DoneBit, 1u);
    EXPECT_EQ(status_CapacitorAutoCheck.RequestBit, 0u);
    EXPECT_EQ(lastEvent(), Event_VdcCapCheckValid);
    const float t = gCapacitorAutoCheckTimer;
    const float q = -t / gParam.cap_PrechargeRes;
    // The voltage still to be gained, measured from the start voltage of 10 and not from 0. The
    // charge law applies to this distance.
    const double finalRise = static_cast<double>(gParam.cap_ChargeEndRatio) * 1.73205080757 * 930.0 - 10.0;
    // From rise = finalRise * (1 - exp(-t / (R * C))) follows C = -t / (R * ln(1 - rise /
    // finalRise)), and the factor 1000 gives thousandths. The quotient q is rounded to float
    // before the double logarithm, which the exact comparison below depends on.
    const double expected =
        static_cast<double>(q) / std::log(1.0 - static_cast<double>(gParam.cap_CheckVdcRise) / finalRise) * 1000.0;
    EXPECT_EQ(gCapacitorCalc, static_cast<float>(expected));
}

TEST_F(DcLinkChecks, RiseIsValidOnlyBetweenTheShorterOfTauAndOneSecondAndSevenTau) {
    lsc_AcVoltPeak = 930.0f;
    gParam.cap_CapacitanceNom = 2.0f / gParam.cap_PrechargeRes;  // tau = 2 s: lower bound 1 s
    struct Case {
        int calls;
        bool valid;
    };
    // At about 1 ms per call the rows stand for 0.9, 1.1, 13.9 and 14.1 s. The allowed range is 1
    // s, the smaller of tau and 1 s, up to 7 * 2 = 14 s.
    const Case cases[] = {{900, false}, {1100, true}, {13900, true}, {14100, false}};
    for (const Case& c : cases) {
        // The result bits of the previous row would otherwise still be there, and a failed check
        // blocks a new measurement until it is re-armed.
        Bits_SetWord(status_CapacitorAutoCheck, 0);
        startMeasurement();
        riseAfter(c.calls);
        EXPECT_EQ(status_CapacitorAutoCheck.DoneBit, c.valid ? 1u : 0u) << c.calls;
        EXPECT_EQ(status_CapacitorAutoCheck.FailBit, c.valid ? 0u : 1u) << c.calls;
    }
}

TEST_F(DcLinkChecks, NoRiseWithinTheCheckTimeFailsAndBlocksUntilRearmed) {
    startMeasurement();
    const int n = callsToPass(gParam.cap_CheckTimeout, true);
    // The link stays at 10 throughout, so only the strict check timeout can end the measurement.
    seqtest::repeat(n - 1, Capacitor_AutoCheckTask2);
    EXPECT_EQ(status_CapacitorAutoCheck.FailBit, 0u);
    Capacitor_AutoCheckTask2();
    EXPECT_EQ(status_CapacitorAutoCheck.FailBit, 1u);
    EXPECT_EQ(lastEvent(), Event_VdcCapCheckInValid);

    Capacitor_AutoCheckTask2();  // still precharging a discharged link: blocked
    EXPECT_EQ(status_CapacitorAutoCheck.RequestBit, 0u);
    // The block is lifted by a link that is no longer discharged. The same voltage is too high to
    // start a measurement, so both bits are 0 after the call.
    lsc_VdcFbkT2 = 100.0f;  // charged: re-armed, no measurement
    Capacitor_AutoCheckTask2();
    EXPECT_EQ(status_CapacitorAutoCheck.FailBit, 0u);
    EXPECT_EQ(status_CapacitorAutoCheck.RequestBit, 0u);
}

TEST_F(DcLinkChecks, RiseBeyondTheReachableChargeVoltageIsNoValidCapacitance) {
    // The charge law has a result only while the final voltage lies more than the
    // rise above the start; otherwise the logarithm gives a negative or
    // non-finite capacitance, and the check reports an invalid result instead.
    const double k = static_cast<double>(gParam.cap_ChargeEndRatio) * 1.73205080757;
    // With a peak of 0 the final rise is -10, the logarithm is positive and the capacitance would
    // be negative. With the second peak the final rise is half the required one, so the argument
    // is 1 - 2 = -1 and the logarithm is not a number.
    const float peaks[] = {
        0.0f,                                                                    // final voltage below the start
        static_cast<float>((10.0 + 0.5 * gParam.cap_CheckVdcRise) / k),  // below start + rise
    };
    for (float peak : peaks) {
        Bits_SetWord(status_CapacitorAutoCheck, 0);
        lsc_AcVoltPeak = peak;
        // A marker value: an invalid result must leave the last capacitance as it was.
        gCapacitorCalc = 7.0f;
        startMeasurement();
        riseAfter(2000);
        EXPECT_EQ(status_CapacitorAutoCheck.DoneBit, 0u) << peak;
        EXPECT_EQ(status_CapacitorAutoCheck.FailBit, 1u) << peak;
        EXPECT_EQ(gCapacitorCalc, 7.0f) << peak;
        EXPECT_EQ(lastEvent(), Event_VdcCapCheckInValid) << peak;
    }
}

TEST_F(DcLinkChecks, IdleDcLinkGetsAtMostTheConfiguredNumberOfDischargeCommands) {
    lsc_VdcFbkT3 = gParam.chopper_AutoCheckOnLvl;
    const int period = callsToPass(gParam.chopper_AutoCheckPeriod, true);
    int commands = 0;
    // Ten full periods leave room for up to ten commands, so the total shows where the configured
    // maximum stops them.
    for (int n = 0; n < period * 10; ++n) {
        Chopper_AutoCheckTask2();
        if (gChopper_DischargeCommand == 1) {
            ++commands;
            // Plays the part of the discharge sequence, which clears the command when it is done;
            // the next one can then be told apart and counted.
            gChopper_DischargeCommand = 0;
        }
    }
    EXPECT_EQ(commands, static_cast<int>(gParam.chopper_AutoCheckCntMax));
    EXPECT_EQ(gChopper_AutoDischargeCommand, 1u);

    lsc_VdcFbkT3 = gParam.chopper_DischargeMinLvl - 1.0f;  // discharged: count reset
    Chopper_AutoCheckTask2();
    EXPECT_EQ(ChopperAutoCheckCnt, 0.0f);
    EXPECT_EQ(gChopper_AutoDischargeCommand, 0u);

    lsc_VdcFbkT3 = 100.0f;
    gCB_OnFbk = 1;  // breaker closed: not allowed
    Chopper_AutoCheckTask2();
    EXPECT_EQ(gChopper_AutoDischargeCommand, 0u);
}

TEST_F(DcLinkChecks, DischargeHandshakeRequestsActivatesAndClearsWhenDone) {
    lsc_VdcReg = 800.0f;
    gChopper_DischargeCommand = 1;
    Chopper_DischargeSequence();
    EXPECT_EQ(Bits_Word(gChopper_DischargeRequest), 3u);  // requested and at once active
    // The target is half of the 800 found at the start.
    EXPECT_EQ(gChopper_DischargeVdcCmd, 400.0f);
    EXPECT_EQ(lastEvent(), Event_ChopperDischarge);

    Chopper_DischargeSequence();  // running
    EXPECT_EQ(Bits_Word(gChopper_DischargeRequest), 3u);
    // The test answers for the chopper protection. Until DoneBit appears the sequence leaves
    // request and command alone, and then it clears both.
    gChopper_DischargeRequest.DoneBit = 1;  // the chopper protection finished
    gChopper_DischargeRequest.ActiveBit = 0;
    Chopper_DischargeSequence();
    EXPECT_EQ(Bits_Word(gChopper_DischargeRequest), 0u);
    EXPECT_EQ(gChopper_DischargeCommand, 0u);
}

TEST_F(DcLinkChecks, DischargeTargetIsNeverBelowTheMinimumLessFiveVolts) {
    lsc_VdcReg = 40.0f;
    gChopper_DischargeCommand = 1;
    Chopper_DischargeSequence();
    // Half of 40 would be 20, which lies below the floor, so the floor becomes the target. It is
    // worked out in double and rounded once, as the exact comparison needs.
    EXPECT_EQ(gChopper_DischargeVdcCmd, static_cast<float>(static_cast<double>(gParam.chopper_DischargeMinLvl) - 5.0));
}

TEST_F(DcLinkChecks, DischargeOfALowDcLinkIsRefusedAndOneThatIsNotPermittedIsCleared) {
    lsc_VdcReg = 20.0f;
    gChopper_DischargeCommand = 1;
    frt_ChopperOnTimer = 3.0f;
    Chopper_DischargeSequence();
    EXPECT_EQ(lastEvent(), Event_Z1_ChopperDischargeNotPermit);
    EXPECT_EQ(frt_ChopperOnTimer, 0.0f);
    EXPECT_EQ(gChopper_DischargeCommand, 0u);

    // A discharge that is already requested and active meets a state in which it is not permitted.
    // It ends with a fault, while the request refused above for low voltage gave just an event.
    Bits_SetWord(gChopper_DischargeRequest, 3);
    lsc_SeqStatus = LSC_SEQ_PRECHARGE;
    Chopper_DischargeSequence();
    EXPECT_TRUE(active(Fault_ChopperDischargeNotPermit));
    EXPECT_EQ(Bits_Word(gChopper_DischargeRequest), 0u);
}

}  // namespace
