// Rotor-side static logic and sequence, stator synchronisation sequence.
#include <gtest/gtest.h>

#include <functional>

#include "SequenceTestSupport.h"
#include "control/ControlEvent.h"
#include "control/ControlSequenceGenerator.h"

namespace {

using seqtest::active;
using seqtest::callsToPass;
using seqtest::callsUntilLeaving;
using seqtest::lastEvent;

// Drives the rotor-side static logic, the rotor sequence and the stator synchronisation sequence
// one call at a time. The test plays the surroundings by writing feedback and done bits into
// global variables, then checks the state, request bits, faults and events the call leaves behind.
// Time passes only through calls, so a delay is checked as a number of calls. The state is global
// and carries over between steps, so the order of writes and calls inside a test matters. This
// fixture starts stopped with the offsets ready, from where a run command can start at once.
class RotorSequence : public seqtest::Controller {
protected:
    void SetUp() override {
        // The base set-up has to come first, so that the two values below have the last word.
        seqtest::Controller::SetUp();
        gsc_SeqStatus = GSC_SEQ_STOPPED;
        gsc_OffsetReady = 1;
    }
};

// The ready flag is both input and output: above the level it is set, below it is cleared, and at
// exactly the level it keeps what it was.
TEST_F(RotorSequence, DcLinkReadyHasHysteresisOfExactlyTheLevel) {
    const float lvl = gParam.gsc_VdcReadyLvl;
    struct Case {
        float vdc;
        uint32_t before, after;
    };
    // In the first two rows the flag starts opposite to its result, so the call has to change it.
    // The two rows at exactly the level start from 0 and from 1 and must keep both, which fails if
    // either comparison includes equality.
    const Case cases[] = {{lvl - 1.0f, 1, 0}, {lvl + 1.0f, 0, 1}, {lvl, 0, 0}, {lvl, 1, 1}};
    for (const Case& c : cases) {
        lsc_VdcFbkT2 = c.vdc;
        gsc_VdcReady = c.before;
        GSC_VerifyDCLink_Task2();
        EXPECT_EQ(gsc_VdcReady, c.after) << c.vdc;
    }
}

// Everything in place for a DFIG start of the rotor side.
void readyForDfigStart() {
    // State and run request are written again for each case because an earlier case may have
    // changed them: one sets the state to -1, and several end with the request cleared. The
    // initialised flag, low-speed configuration, speed and command source are not covered here, so
    // the caller has to set them.
    gsc_SeqStatus = GSC_SEQ_STOPPED;
    g_RunCommand = 1;
    g_LoadRequirement = 1;
    g_RunRequestGen = 1;
    gCB_RunCmd = 1;
    gCB_OnFbk = 1;
    gsc_VdcReady = 1;
    gsc_SpeedLow = 0;
    io_FaultExternal = 0;
    g_StopCommandGen = 0;
    gsc_Fault = 0;
}

// Each row starts from a complete set of permissives and spoils it in one respect, so a missing
// run command can be traced to that row alone. Only the first row may give the command.
TEST_F(RotorSequence, RunCommandOfTheDfigPathNeedsEveryPermissive) {
    struct Case {
        const char* what;
        std::function<void()> spoil;
        // True demands that the run request is cleared as well. False means the request is not
        // checked, not that it has to survive.
        bool requestCleared;
    };
    const Case cases[] = {
        {"nothing missing", [] {}, false},
        {"tasks not initialised", [] { g_TasksInited = 0; }, true},
        {"external fault", [] { io_FaultExternal = 1; }, true},
        {"breaker not commanded", [] { gCB_RunCmd = 0; }, true},
        {"breaker open", [] { gCB_OnFbk = 0; }, true},
        {"DC link low", [] { gsc_VdcReady = 0; }, true},
        {"sequence not initialised", [] { gsc_SeqStatus = -1; }, true},
        {"speed too low", [] { gsc_SpeedLow = 1; }, true},
        {"no load requirement", [] { g_LoadRequirement = 0; }, true},
        {"rotor side already in low-speed mode", [] {
             // This row needs several values together: the configuration and 800 rpm make
             // low-speed mode possible, and the state says it is already in use. With command
             // source 2 the load requirement would be cleared too, and the command would then be
             // refused for the wrong reason.
             gParam.gsc_LowSpeedModeCfg = 1;
             gsc_SpeedRpmT2 = 800;
             gsc_SeqStatus = GSC_SEQ_LS_EXCITATION;
             gParam.cmd_Source = 0;  // keep the load requirement
         }, false},
    };
    for (const Case& c : cases) {
        // The order matters: the helper and the four values after it restore the good case, and
        // the spoiling has to come last or it would be overwritten.
        readyForDfigStart();
        g_TasksInited = 1;
        gParam.gsc_LowSpeedModeCfg = 0;
        gsc_SpeedRpmT2 = 1500;
        gParam.cmd_Source = 2;
        c.spoil();
        GSC_Sequence_StaticLogic();
        // The label also selects the good row, so renaming that row means changing the text here.
        // The conversion to a string makes this compare characters; two plain character pointers
        // would compare addresses.
        const bool expectRun = std::string(c.what) == "nothing missing";
        EXPECT_EQ(g_RunCommandGen, expectRun ? 1u : 0u) << c.what;
        EXPECT_EQ(g_RunCommandGenAndLowSpeed, g_RunCommandGen) << c.what;
        if (c.requestCleared) {
            EXPECT_EQ(g_RunRequestGen, 0u) << c.what;
        }
    }
}

// Both requirements are present before each call, and the speed decides which one is dropped: at
// 800 rpm the DFIG requirement goes, at 1500 rpm the low-speed one.
TEST_F(RotorSequence, SimulationSourceLetsOnlyTheLowSpeedRequirementStartWhileLowSpeedIsPossible) {
    gParam.cmd_Source = 2;
    gParam.gsc_LowSpeedModeCfg = 1;
    gsc_SpeedRpmT2 = 800;  // inside the low-speed window
    g_LoadRequirement = 1;
    g_LoadRequirementLowSpeed = 1;
    GSC_Sequence_StaticLogic();
    EXPECT_EQ(gsc_LowSpeedModeEnb, 1u);
    EXPECT_EQ(g_LoadRequirement, 0u);
    EXPECT_EQ(g_LoadRequirementLowSpeed, 1u);

    gsc_SpeedRpmT2 = 1500;  // outside: the DFIG requirement stays, the low-speed one is cleared
    // Set again because the first call cleared it. The low-speed requirement is still 1 from
    // above, so its later 0 is a real change.
    g_LoadRequirement = 1;
    GSC_Sequence_StaticLogic();
    EXPECT_EQ(gsc_LowSpeedModeEnb, 0u);
    EXPECT_EQ(g_LoadRequirement, 1u);
    EXPECT_EQ(g_LoadRequirementLowSpeed, 0u);
}

// Command and feedback naturally disagree while the contactor is moving, so the closing state must
// hold the timer at zero however long it lasts. In the next state the same disagreement counts as
// a fault.
TEST_F(RotorSequence, StatorContactorMismatchFaultsAfterItsTimeExceptWhileClosing) {
    gStatorContactor_OnCmd = 1;
    gStatorContactor_OnFbk = 0;
    gsc_SeqStatus = GSC_SEQ_STATOR_CLOSING;
    seqtest::repeat(1000, GSC_Sequence_StaticLogic);
    EXPECT_EQ(gStatorContactor_Timer, 0.0f);
    EXPECT_FALSE(active(Fault_StatorContactorFbkError));

    gsc_SeqStatus = GSC_SEQ_TORQUE_ENABLING;
    // n is the call on which the fault is due. Checking that n - 1 calls stay quiet and that one
    // more raises it pins the limit to a single call; other tests here use the same pattern.
    const int n = callsToPass(gParam.seq_StatorContactorFbkTime, true);
    seqtest::repeat(n - 1, GSC_Sequence_StaticLogic);
    EXPECT_FALSE(active(Fault_StatorContactorFbkError));
    GSC_Sequence_StaticLogic();
    EXPECT_TRUE(active(Fault_StatorContactorFbkError));

    gStatorContactor_OnFbk = 1;  // agreement restarts the timer
    GSC_Sequence_StaticLogic();
    EXPECT_EQ(gStatorContactor_Timer, 0.0f);
    EXPECT_EQ(gStatorContactor_Closed, 1u);
}

// The fault follows the parameter in both directions: it goes away on the next call after the
// parameter is cleared, without a fault reset.
TEST_F(RotorSequence, BridgeThermalTestParameterKeepsItsFaultActive) {
    gParam.test_BridgeThermalEnb = 1;
    GSC_Sequence_StaticLogic();
    EXPECT_TRUE(active(Fault_GSC_BridgeThermalTestActive));
    gParam.test_BridgeThermalEnb = 0;
    GSC_Sequence_StaticLogic();
    EXPECT_FALSE(active(Fault_GSC_BridgeThermalTestActive));
}

TEST_F(RotorSequence, NotInitialisedRefusesRunCommandsUntilTheTasksRun) {
    gsc_SeqStatus = GSC_SEQ_NOT_INIT;
    g_TasksInited = 0;
    // Set beforehand so that the refusal is visible as a change from 1 to 0.
    g_RunCommandGen = 1;
    GSC_Sequence();
    // The plain numbers -1 and 0 are compared, so a renumbering of the states shows up here.
    EXPECT_EQ(gsc_SeqStatus, -1);
    EXPECT_EQ(g_RunCommandGen, 0u);
    EXPECT_TRUE(active(Fault_GenSeqNotInited));
    g_TasksInited = 1;
    GSC_Sequence();
    EXPECT_EQ(gsc_SeqStatus, 0);
    EXPECT_EQ(gsc_SeqStatusPre, -1);
    EXPECT_EQ(lastEvent(), Event_GSC_SeqStatusChange);
}

TEST_F(RotorSequence, StoppedStateRequestsTheOffsetsAndTakesTheResult) {
    Bits_SetWord(gsc_OffsetRequest, 0b0110);  // active and done left from before
    // The word was 6; without the done bit (4) it is 2, a stale active bit alone. The next call
    // must turn 2 into 1, so it has to drop the old active bit as well as set the request.
    gsc_OffsetRequest.DoneBit = 0;
    GSC_Sequence();
    EXPECT_EQ(Bits_Word(gsc_OffsetRequest), 1u);  // request alone
    EXPECT_EQ(lastEvent(), Event_GSCOffsetActive);
    // The test answers in place of the offset measurement. The sequence then withdraws its request
    // but leaves the done bit standing as the sign that the offsets are valid.
    gsc_OffsetRequest.DoneBit = 1;
    GSC_Sequence();
    EXPECT_EQ(gsc_OffsetRequest.RequestBit, 0u);
    EXPECT_EQ(gsc_OffsetRequest.DoneBit, 1u);
    EXPECT_EQ(lastEvent(), Event_GSCOffsetFinish);
}

TEST_F(RotorSequence, StatorVoltageAsHighAsTheGridWithTheContactorOpenIsReversedFeedback) {
    lsc_AcLinePres = 1;
    lsc_AcVoltPeakT3 = 900;
    // The negative sign shows that the magnitude is compared; a signed comparison would never
    // reach the level.
    stator_VMag = -900 * gParam.seq_StatorVoltCheckRatio;  // magnitude at the check level
    const int n = callsToPass(gParam.seq_StatorContactorActTime, false);
    seqtest::repeat(n - 1, GSC_Sequence);
    EXPECT_FALSE(active(Fault_StatorVoltageFbkReversedError));
    GSC_Sequence();
    EXPECT_TRUE(active(Fault_StatorVoltageFbkReversedError));
    // With the timer back at zero, a condition that persists has to last the full time again
    // before the next push.
    EXPECT_EQ(gsc_Seq_DelayTimer, 0.0f);  // restarts after the push
}

// Walks the whole DFIG path: synchronising, stator closing, torque enabling, running, torque
// disabling, stator opening, stop, stopped. The state checks are assertions because everything
// after them depends on being in that state.
TEST_F(RotorSequence, DfigRunStartsThroughSynchronisationAndStopsThroughTheStatorOpening) {
    g_RunCommandGen = 1;
    GSC_Sequence();
    ASSERT_EQ(gsc_SeqStatus, GSC_SEQ_SYNCHRONISING);

    // Synchronisation requested; done reported; P[17] later the stator closes.
    GSC_Sequence();
    EXPECT_EQ(stator_SyncRequest.RequestBit, 1u);
    // The synchronisation sequence is not run in this test; its answer is written by hand, so only
    // the handshake and the delay after it are measured.
    stator_SyncRequest.DoneBit = 1;
    EXPECT_EQ(callsUntilLeaving(gsc_SeqStatus, GSC_SEQ_SYNCHRONISING, 100000, GSC_Sequence),
              callsToPass(gParam.seq_SyncDoneDelay, true));
    ASSERT_EQ(gsc_SeqStatus, GSC_SEQ_STATOR_CLOSING);

    GSC_Sequence();
    EXPECT_EQ(gStatorContactor_OnCmd, 1u);
    EXPECT_EQ(statorSync_OverCurrentEnb, 1u);
    gStatorContactor_OnFbk = 1;
    // Starts at 1 for the call made above. The count only bounds the loop: if the state is never
    // left, the loop ends and the state check below fails.
    int calls = 1;
    bool ctWindowSeen = false;
    while (gsc_SeqStatus == GSC_SEQ_STATOR_CLOSING && calls < 100000) {
        GSC_Sequence();
        ++calls;
        // The current transformer check is enabled for only part of this state, so it has to be
        // sampled after each call. The state is tested again because the call may just have left
        // it.
        if (gsc_SeqStatus == GSC_SEQ_STATOR_CLOSING && gStatorCT_CheckEnb == 1) ctWindowSeen = true;
    }
    EXPECT_TRUE(ctWindowSeen);
    ASSERT_EQ(gsc_SeqStatus, GSC_SEQ_TORQUE_ENABLING);
    EXPECT_EQ(gStatorCT_CheckEnb, 0u);

    // Torque requested; acknowledged; P[29] later running.
    GSC_Sequence();
    EXPECT_EQ(gsc_Seq_TorqueRequest.RequestBit, 1u);
    // The over-current check enabled while closing ends with the first call of torque enabling.
    EXPECT_EQ(statorSync_OverCurrentEnb, 0u);
    gsc_Seq_TorqueRequest.DoneBit = 1;
    EXPECT_EQ(callsUntilLeaving(gsc_SeqStatus, GSC_SEQ_TORQUE_ENABLING, 100000, GSC_Sequence),
              callsToPass(gParam.seq_TorqueAckDelay, false));
    ASSERT_EQ(gsc_SeqStatus, GSC_SEQ_RUNNING_DFIG);
    GSC_Sequence();
    EXPECT_EQ(gsc_Running_DFIG, 1u);

    // Stop: torque off, stator contactor open, offsets invalidated.
    g_RunCommandGen = 0;
    GSC_Sequence();
    ASSERT_EQ(gsc_SeqStatus, GSC_SEQ_TORQUE_DISABLING);
    GSC_Sequence();
    EXPECT_EQ(gsc_SeqStatus, GSC_SEQ_TORQUE_DISABLING);  // torque loop still acknowledging
    EXPECT_EQ(gsc_Seq_TorqueRequest.RequestBit, 0u);
    // The handshake also runs backwards: withdrawing the request is not enough, and the state
    // moves on only once the done bit has dropped.
    gsc_Seq_TorqueRequest.DoneBit = 0;
    GSC_Sequence();
    ASSERT_EQ(gsc_SeqStatus, GSC_SEQ_STATOR_OPENING);
    GSC_Sequence();
    EXPECT_EQ(gStatorContactor_OnCmd, 0u);
    gStatorContactor_OnFbk = 0;
    EXPECT_EQ(callsUntilLeaving(gsc_SeqStatus, GSC_SEQ_STATOR_OPENING, 100000, GSC_Sequence),
              callsToPass(gParam.seq_GscStopDelay, true));
    ASSERT_EQ(gsc_SeqStatus, GSC_SEQ_STOP);
    // Both values are set so that the stop state has something to clear. Dropping the done bit
    // invalidates the offsets, so the next stopped period has to request them again.
    gsc_OffsetRequest.DoneBit = 1;
    gsc_PwmEnb = 1;
    GSC_Sequence();
    EXPECT_EQ(gsc_SeqStatus, GSC_SEQ_STOPPED);
    EXPECT_EQ(gsc_SeqStatusPre, GSC_SEQ_STOP);
    EXPECT_EQ(gsc_OffsetRequest.DoneBit, 0u);
    EXPECT_EQ(stator_SyncRequest.RequestBit, 0u);
    EXPECT_EQ(gsc_PwmEnb, 0u);
    EXPECT_EQ(gsc_Running_DFIG, 1u);  // cleared by the stopped state only
    GSC_Sequence();
    EXPECT_EQ(gsc_Running_DFIG, 0u);
}

// Each row forces a state, withholds the answer it waits for, and expects the exact call of the
// timeout, the fault and the next state. States of the DFIG path end in the stop state, those of
// the low-speed path in the low-speed stop.
TEST_F(RotorSequence, StateTimeoutsPushTheirFaultAndStop) {
    struct Case {
        int32_t state;
        // Supplies what keeps the state waiting: a run command where its absence would start a
        // stop, or a contactor feedback stuck at 1 in the opening states.
        std::function<void()> setup;
        float limit;
        // Passed on to the call count; tells whether the timer has to exceed the limit or only
        // reach it.
        bool strict;
        uint32_t fault;
        int32_t next;
    };
    const Case cases[] = {
        {GSC_SEQ_SYNCHRONISING, [] { g_RunCommandGen = 1; }, gParam.seq_SyncTimeout, true,
         Fault_SynchronzationOvertime, GSC_SEQ_STOP},
        {GSC_SEQ_STATOR_CLOSING, [] { g_RunCommandGen = 1; }, gParam.seq_StatorContactorCloseTimeout, true,
         Fault_StatorContactorOvertime, GSC_SEQ_STOP},
        {GSC_SEQ_TORQUE_ENABLING, [] { g_RunCommandGen = 1; }, gParam.seq_TorqueEnableTimeout, true,
         Fault_EnableTorqueOvertime, GSC_SEQ_STOP},
        {GSC_SEQ_STATOR_OPENING, [] { gStatorContactor_OnFbk = 1; }, gParam.seq_StatorContactorActTime, true,
         Fault_StatorContactorOpenTimeout, GSC_SEQ_STOP},
        {GSC_SEQ_SHORT_CLOSING, [] { g_RunCommandLowSpeed = 1; }, gParam.seq_StatorContactorCloseTimeout, true,
         Fault_StatorShortContactorOvertime, GSC_SEQ_LS_STOP},
        {GSC_SEQ_LS_EXCITATION, [] { g_RunCommandLowSpeed = 1; }, gParam.seq_SyncTimeout, true,
         Fault_LowSpeedExcitationOvertime, GSC_SEQ_LS_STOP},
        {GSC_SEQ_LS_TORQUE_ENABLING, [] { g_RunCommandLowSpeed = 1; }, gParam.seq_TorqueEnableTimeout, true,
         Fault_EnableTorqueOvertime, GSC_SEQ_LS_STOP},
        {GSC_SEQ_SHORT_OPENING, [] { gStatorShortContactor_OnFbk = 1; }, gParam.seq_StatorContactorActTime, true,
         Fault_StatorShortContactorOpenTimeout, GSC_SEQ_LS_STOP},
    };
    for (const Case& c : cases) {
        // Two rows expect the same torque fault, so one left over from an earlier row could hide
        // that a later row raised none.
        Fault_Reset();
        gsc_SeqStatus = c.state;
        // The state is written directly instead of being entered by a transition, so both timers
        // have to be cleared by hand.
        gsc_Seq_Timer = gsc_Seq_DelayTimer = 0;
        g_RunCommandGen = g_RunCommandLowSpeed = 0;
        gStatorContactor_OnFbk = gStatorShortContactor_OnFbk = 0;
        Bits_SetWord(gsc_Seq_TorqueRequest, 0);
        Bits_SetWord(stator_SyncRequest, 0);
        // Comes after the clearing above, which would otherwise wipe out the command or feedback
        // it sets.
        c.setup();
        // The bound has to lie above the longest limit counted in calls, or the count would end
        // early and the comparison fail.
        const int n = callsUntilLeaving(gsc_SeqStatus, c.state, 40000, GSC_Sequence);
        EXPECT_EQ(n, callsToPass(c.limit, c.strict)) << "state " << c.state;
        EXPECT_EQ(gsc_SeqStatus, c.next) << "state " << c.state;
        EXPECT_TRUE(active(c.fault)) << "state " << c.state;
    }
}

// Losing the run command here does not lead straight to the stop state. The contactor may already
// have been commanded on in this state, so the path goes through the opening state, where it is
// commanded off.
TEST_F(RotorSequence, StatorClosingWithoutRunCommandOpensThroughStateSixAfterTheStopDelay) {
    gsc_SeqStatus = GSC_SEQ_STATOR_CLOSING;
    g_RunCommandGen = 0;
    EXPECT_EQ(callsUntilLeaving(gsc_SeqStatus, GSC_SEQ_STATOR_CLOSING, 10000, GSC_Sequence),
              callsToPass(gParam.seq_GscStopDelay, true));
    EXPECT_EQ(gsc_SeqStatus, GSC_SEQ_STATOR_OPENING);
}

// The low-speed path has no synchronisation: it closes the short-circuit contactor, waits for
// flux, then enables torque. Stopping takes the steps in reverse and ends in a stop state of its
// own.
TEST_F(RotorSequence, LowSpeedRunClosesTheShortCircuitContactorExcitesAndStops) {
    gsc_LowSpeedModeEnb = 1;
    g_RunCommandLowSpeed = 1;
    GSC_Sequence();
    ASSERT_EQ(gsc_SeqStatus, GSC_SEQ_SHORT_CLOSING);
    GSC_Sequence();
    EXPECT_EQ(gStatorShortContactor_OnCmd, 1u);
    // No delay follows this feedback: the very next call has to move on to excitation.
    gStatorShortContactor_OnFbk = 1;
    GSC_Sequence();
    ASSERT_EQ(gsc_SeqStatus, GSC_SEQ_LS_EXCITATION);

    gsc_LowSpeed_FluxReady = 1;
    EXPECT_EQ(callsUntilLeaving(gsc_SeqStatus, GSC_SEQ_LS_EXCITATION, 10000, GSC_Sequence),
              callsToPass(gParam.seq_TorqueAckDelay, true));
    EXPECT_EQ(gsc_PwmEnb, 1u);
    EXPECT_EQ(gsc_IRegEnb, 1u);
    ASSERT_EQ(gsc_SeqStatus, GSC_SEQ_LS_TORQUE_ENABLING);
    gsc_Seq_TorqueRequest.DoneBit = 1;
    // The number of calls is left unchecked here; only the state reached matters.
    callsUntilLeaving(gsc_SeqStatus, GSC_SEQ_LS_TORQUE_ENABLING, 10000, GSC_Sequence);
    ASSERT_EQ(gsc_SeqStatus, GSC_SEQ_RUNNING_LOWSPEED);
    GSC_Sequence();
    EXPECT_EQ(gsc_Running_LowSpeed, 1u);

    g_RunCommandLowSpeed = 0;
    GSC_Sequence();
    ASSERT_EQ(gsc_SeqStatus, GSC_SEQ_LS_TORQUE_DISABLING);
    gsc_Seq_TorqueRequest.DoneBit = 0;
    // The stop delay is counted while the done bit is already gone, and the PWM has to be off
    // before the short-circuit contactor is opened.
    EXPECT_EQ(callsUntilLeaving(gsc_SeqStatus, GSC_SEQ_LS_TORQUE_DISABLING, 10000, GSC_Sequence),
              callsToPass(gParam.seq_GscLowSpeedStopDelay, true));
    EXPECT_EQ(gsc_PwmEnb, 0u);
    ASSERT_EQ(gsc_SeqStatus, GSC_SEQ_SHORT_OPENING);
    gStatorShortContactor_OnFbk = 0;
    GSC_Sequence();
    ASSERT_EQ(gsc_SeqStatus, GSC_SEQ_LS_STOP);
    EXPECT_EQ(gStatorShortContactor_OnCmd, 0u);
    GSC_Sequence();
    EXPECT_EQ(gsc_SeqStatus, GSC_SEQ_STOPPED);
}

// In induction machine mode the excitation state skips torque enabling and goes directly to
// low-speed running.
TEST_F(RotorSequence, InductionMachineExcitationGoesStraightToRunningOnceTheSpeedWasReady) {
    gsc_SeqStatus = GSC_SEQ_LS_EXCITATION;
    g_RunCommandLowSpeed = 1;
    gsc_LowSpeed_FluxReady = 1;
    gsc_IMModeEnb = 1;
    IMMode_SpeedReady = 0;
    seqtest::repeat(500, GSC_Sequence);
    EXPECT_EQ(gsc_Seq_DelayTimer, 0.0f);  // no speed, no delay
    IMMode_SpeedReady = 1;
    // One call short of the delay, so the state must still hold.
    seqtest::repeat(callsToPass(gParam.seq_TorqueAckDelay, true) - 1, GSC_Sequence);
    EXPECT_EQ(gsc_SeqStatus, GSC_SEQ_LS_EXCITATION);
    // A delay that has passed P[29] moves on even without the speed.
    gsc_Seq_DelayTimer += dt2;
    // The timer was just raised by one step by hand, which puts it past the limit. The speed flag
    // is withdrawn only now, to show that it gates the counting of the delay and not the
    // comparison that ends the state.
    IMMode_SpeedReady = 0;
    GSC_Sequence();
    EXPECT_EQ(gsc_SeqStatus, GSC_SEQ_RUNNING_LOWSPEED);
    EXPECT_EQ(gsc_SeqStatusPre, GSC_SEQ_LS_EXCITATION);
}

TEST_F(RotorSequence, BridgeThermalTestReplacesTheSynchronisationAndEndsAfterSixSteps) {
    gParam.test_BridgeThermalEnb = 1;
    g_RunCommandGen = 1;
    // A stray bit is left in the word; reading exactly 1 after the start shows that the whole word
    // is rewritten and not just the request bit.
    Bits_SetWord(gsc_Seq_ThermalTestRequest, 0b1000);
    GSC_Sequence();
    ASSERT_EQ(gsc_SeqStatus, GSC_SEQ_BRIDGE_TEST);
    EXPECT_EQ(Bits_Word(gsc_Seq_ThermalTestRequest), 1u);

    // The timer is written directly instead of being run up. At exactly 6 steps the test goes on
    // and at 6.01 it ends, so the comparison is strict.
    gsc_BridgeThermalTestTimer = gParam.test_ThermalDcStepTime * 6.0f;
    GSC_Sequence();
    EXPECT_EQ(gsc_SeqStatus, GSC_SEQ_BRIDGE_TEST);  // not yet beyond six steps
    gsc_BridgeThermalTestTimer = gParam.test_ThermalDcStepTime * 6.01f;
    GSC_Sequence();
    EXPECT_EQ(gsc_SeqStatus, GSC_SEQ_STOP);
    EXPECT_EQ(gsc_SeqStatusPre, GSC_SEQ_BRIDGE_TEST);
    // The finished test also withdraws the run command, which would otherwise start the sequence
    // again from the stopped state.
    EXPECT_EQ(g_RunCommandGen, 0u);
    EXPECT_EQ(gsc_Seq_ThermalTestRequest.RequestBit, 0u);

    // Run command gone and test time over in one call: two transitions.
    gsc_SeqStatus = GSC_SEQ_BRIDGE_TEST;
    GSC_Sequence();
    EXPECT_EQ(gsc_SeqStatus, GSC_SEQ_STOP);
    // The first transition sets the state to stop, and the second then saves that as the previous
    // state. That is why the previous state reads stop and not bridge test.
    EXPECT_EQ(gsc_SeqStatusPre, GSC_SEQ_STOP);
}

TEST_F(RotorSequence, ValuesThatAreNoStateStayAndReportTheFeature) {
    // None of these is a state of the sequence: 7 and 17 have no handling and -2 lies just below
    // the valid -1. The sequence must report such a value and leave it alone, not fall back to
    // another state.
    for (int32_t value : {7, 17, -2}) {
        Fault_Reset();
        PopEvent(Event_FeatureNotFinished);
        gsc_SeqStatus = value;
        GSC_Sequence();
        EXPECT_EQ(gsc_SeqStatus, value);
        EXPECT_TRUE(active(Fault_FeatureNotFinished)) << value;
        EXPECT_EQ(g_eventArg1, 652u);
        EXPECT_EQ(lastEvent(), Event_FeatureNotFinished);
    }
}

// --- stator synchronisation ---

class Synchronisation : public seqtest::Controller {
protected:
    void SetUp() override {
        seqtest::Controller::SetUp();
        // Idle with empty request and control words, so any bit seen later was set by the test or
        // by the machine itself.
        stator_SyncStatus = SYNC_IDLE;
        Bits_SetWord(stator_SyncRequest, 0);
        Bits_SetWord(g_SeqGenContrlBits, 0);
    }
    // Calls until the machine leaves `from`; the count.
    int runState(uint32_t from, int bound = 100000) {
        // The bound ends the run if the state is never left, so a stuck machine gives a failed
        // check instead of an endless test.
        return callsUntilLeaving(stator_SyncStatus, from, bound, SequenceTask_Synchronization);
    }
};

// Follows one request through every phase and checks which control bits are on in which phase.
// Phases that wait a fixed time are checked to the exact call.
TEST_F(Synchronisation, SuccessfulSynchronisationRunsEveryPhaseAndReportsDoneOnTheThirdCallOfStateEight) {
    stator_PllProven = 1;
    gsc_AngRotStat = 1;
    stator_SyncRequest.RequestBit = 1;

    // Request: start and excitation in the same call.
    SequenceTask_Synchronization();
    ASSERT_EQ(stator_SyncStatus, SYNC_EXCITATION);
    // Start is never seen between calls; finding it as the previous state proves that it was
    // passed within this one call.
    EXPECT_EQ(stator_SyncStatusPre, SYNC_START);
    // 3 is request (1) plus active (2); done adds 4.
    EXPECT_EQ(Bits_Word(stator_SyncRequest), 3u);
    EXPECT_EQ(gsc_PwmEnb, 1u);
    EXPECT_EQ(gsc_IRegEnb, 1u);
    EXPECT_EQ(g_SeqGenContrlBits.FixedAngleBit, 1u);

    EXPECT_EQ(runState(SYNC_EXCITATION), callsToPass(gParam.sync_ExcitationTime, false));
    EXPECT_EQ(g_SeqGenContrlBits.ExcitationBit, 1u);
    ASSERT_EQ(stator_SyncStatus, SYNC_CHECK);
    EXPECT_EQ(runState(SYNC_CHECK), callsToPass(gParam.sync_StartAvgTime, false));
    ASSERT_EQ(stator_SyncStatus, SYNC_PLL_LOCK);
    EXPECT_EQ(runState(SYNC_PLL_LOCK), callsToPass(gParam.seq_SyncConfirmTime, false));
    EXPECT_EQ(stator_PllEnb, 1u);
    EXPECT_EQ(grid_StatorFaultEnb, 1u);
    ASSERT_EQ(stator_SyncStatus, SYNC_FREQ_VOLT_MATCH);
    // The number of calls is not compared here; the state only has to be left within the bound.
    runState(SYNC_FREQ_VOLT_MATCH);
    EXPECT_EQ(g_SeqGenContrlBits.StatorVoltRegBit, 1u);
    ASSERT_EQ(stator_SyncStatus, SYNC_GRID_FREQ_MATCH);
    EXPECT_EQ(runState(SYNC_GRID_FREQ_MATCH), callsToPass(gParam.seq_SyncConfirmTime, false));
    // The stator fault check is enabled from the PLL lock up to this point and must be off before
    // the angle is matched.
    EXPECT_EQ(grid_StatorFaultEnb, 0u);
    // The fixed angle used since the start is given up here, and the two bits checked next take
    // over for the angle match.
    EXPECT_EQ(g_SeqGenContrlBits.FixedAngleBit, 0u);
    ASSERT_EQ(stator_SyncStatus, SYNC_ANGLE_MATCH);
    EXPECT_EQ(g_SeqGenContrlBits.EncoderZeroSearchBit, 1u);
    EXPECT_EQ(g_SeqGenContrlBits.AngleAlignBit, 1u);
    runState(SYNC_ANGLE_MATCH);
    EXPECT_EQ(g_SeqGenContrlBits.AngleAlignBit, 0u);
    ASSERT_EQ(stator_SyncStatus, SYNC_DONE);

    // The done state needs three calls: two that leave the done bit at 0 and a third that sets it
    // and returns to idle.
    SequenceTask_Synchronization();
    SequenceTask_Synchronization();
    EXPECT_EQ(stator_SyncRequest.DoneBit, 0u);
    SequenceTask_Synchronization();
    EXPECT_EQ(stator_SyncRequest.DoneBit, 1u);
    EXPECT_EQ(stator_SyncStatus, SYNC_IDLE);
    EXPECT_EQ(g_SeqGenContrlBits.StatorVoltRegBit, 0u);
    EXPECT_EQ(g_SeqGenContrlBits.EncoderZeroSearchBit, 0u);
    EXPECT_EQ(g_SeqGenContrlBits.ExcitationBit, 1u);  // stays after a synchronisation

    // Done with the request present (5): nothing happens; the request withdrawn
    // (4): abort and back to idle in one call.
    SequenceTask_Synchronization();
    EXPECT_EQ(stator_SyncStatus, SYNC_IDLE);
    EXPECT_EQ(stator_SyncRequest.DoneBit, 1u);
    stator_SyncRequest.RequestBit = 0;
    SequenceTask_Synchronization();
    EXPECT_EQ(stator_SyncStatus, SYNC_IDLE);
    EXPECT_EQ(stator_SyncStatusPre, SYNC_ABORT);
    // The abort clears the whole word, the done bit included, so a new request starts from an
    // empty handshake.
    EXPECT_EQ(Bits_Word(stator_SyncRequest), 0u);
    EXPECT_EQ(Bits_Word(g_SeqGenContrlBits), 0u);
    EXPECT_EQ(gsc_PwmEnb, 0u);
    EXPECT_EQ(gsc_IRegEnb, 0u);
    EXPECT_EQ(lastEvent(), Event_StatorSyncStatusChange);
}

// The same abort as after a finished synchronisation, but entered from a running phase: the word
// is 2 instead of 4.
TEST_F(Synchronisation, RequestWithdrawnWhileRunningAborts) {
    stator_SyncRequest.RequestBit = 1;
    SequenceTask_Synchronization();
    ASSERT_EQ(stator_SyncStatus, SYNC_EXCITATION);
    stator_SyncRequest.RequestBit = 0;  // word 2: active without request
    SequenceTask_Synchronization();
    EXPECT_EQ(stator_SyncStatus, SYNC_IDLE);
    EXPECT_EQ(stator_SyncStatusPre, SYNC_ABORT);
    EXPECT_EQ(g_SeqGenContrlBits.FixedAngleBit, 0u);
    EXPECT_EQ(g_SeqGenContrlBits.ExcitationBit, 0u);
}

TEST_F(Synchronisation, FrequencyFiltersAreZeroWithoutProvenPllAndFollowAtFullGain) {
    stator_PllProven = 0;
    // Values other than zero, so that the reset of both filters shows.
    gSyncErr_StatorTachFreqFil = 3;
    gSyncErr_StatorGridFreqFil = 4;
    stator_PllOmegaT2 = 320;
    SequenceTask_Synchronization();
    EXPECT_EQ(gSyncErr_StatorTachFreqFil, 0.0f);
    EXPECT_EQ(gSyncErr_StatorGridFreqFil, 0.0f);

    // dt2 x B above 1: the filter takes its input in one step.
    gParam.sync_VoltErrFilBw = 5000;
    // Both values and their difference, 30.25, are exact in binary floating point, so an exact
    // comparison is possible. The error is grid minus stator.
    lsc_VMagT2 = 930.5f;
    stator_VMagT2 = 900.25f;
    SequenceTask_Synchronization();
    EXPECT_EQ(gSyncErr_VMagFil, 930.5f - 900.25f);

    // With the angle fixed the stator frequency is compared with the rotor speed.
    stator_PllProven = 1;
    g_SeqGenContrlBits.FixedAngleBit = 1;
    gsc_OmegaRotorT2 = 310;
    gParam.sync_FreqErrFilBw = 10;
    SequenceTask_Synchronization();
    // The input is 320 - 310 = 10 and the filter starts from zero, so one step gives k times 10.
    // The product is formed in double and then rounded to float, because the comparison is exact
    // to the last bit.
    const float k = dt2 * 10.0f;
    EXPECT_EQ(gSyncErr_StatorTachFreqFil, static_cast<float>(static_cast<double>(k) * 10.0));
    EXPECT_EQ(gSyncErr_StatorGridFreqFil, 0.0f);
}

TEST_F(Synchronisation, StartCheckWithoutRotorCurrentHoldsTheMachineWithItsFault) {
    stator_SyncStatus = SYNC_CHECK;
    Bits_SetWord(stator_SyncRequest, 3);
    gsc_IqCmd = 100;  // 20 A expected in some phase
    // Just 1 A short of the expected 20 A, which tests the threshold itself and not merely a
    // current of zero.
    gsc_IaT2 = 19.0f;
    seqtest::repeat(200, SequenceTask_Synchronization);
    // The missing current holds the state: 200 calls neither advance nor abort it. Only the
    // current fault may appear, so the two start checks stay distinguishable.
    EXPECT_EQ(stator_SyncStatus, SYNC_CHECK);
    EXPECT_TRUE(active(Fault_RotorCurrentMissing));
    EXPECT_FALSE(active(Fault_StatorVoltageMissing));
}

// An error outside the window freezes the delay: it neither grows nor restarts, and the time
// already gathered is kept.
TEST_F(Synchronisation, AngleMatchKeepsItsDelayWhileTheVoltageErrorIsOutsideTheWindow) {
    stator_SyncStatus = SYNC_ANGLE_MATCH;
    Bits_SetWord(stator_SyncRequest, 3);
    stator_SyncTimer = 1.0f;  // past P[28]
    seqtest::repeat(20, SequenceTask_Synchronization);
    const float delay = stator_SyncDelayTimer;
    EXPECT_GT(delay, 0.0f);
    // At this bandwidth the filter takes its input in one step, so the error is outside the window
    // from the first of the next 20 calls. A slower filter would let the delay grow for a few more
    // calls and break the exact comparison.
    gParam.sync_VoltErrFilBw = 5000;
    lsc_VMagT2 = gParam.sync_VoltErrMax + 1.0f;
    seqtest::repeat(20, SequenceTask_Synchronization);
    EXPECT_EQ(stator_SyncDelayTimer, delay);
    EXPECT_EQ(stator_SyncStatus, SYNC_ANGLE_MATCH);
}

TEST_F(Synchronisation, PllThatIsNeverProvenTimesOutWithTheRotorPllFault) {
    stator_SyncStatus = SYNC_PLL_LOCK;
    Bits_SetWord(stator_SyncRequest, 3);
    stator_PllProven = 0;
    EXPECT_EQ(runState(SYNC_PLL_LOCK, 40000), callsToPass(gParam.seq_SyncTimeout, true));
    // After a timeout the abort state is still visible between calls and needs another call to
    // reach idle, whereas a withdrawn request passes through it in one.
    EXPECT_EQ(stator_SyncStatus, SYNC_ABORT);
    EXPECT_TRUE(active(Fault_StatorPLLRotorError));
    SequenceTask_Synchronization();
    EXPECT_EQ(stator_SyncStatus, SYNC_IDLE);
    // The abort drops only the active bit here, as the request belongs to the requester. While it
    // stands, the machine keeps trying again after each timeout.
    EXPECT_EQ(Bits_Word(stator_SyncRequest), 1u);  // still requested: the next call restarts
    SequenceTask_Synchronization();
    EXPECT_EQ(stator_SyncStatus, SYNC_EXCITATION);
}

}  // namespace
