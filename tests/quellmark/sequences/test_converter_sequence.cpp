// Converter static logic with its auxiliaries and diagnostic triggers, main
// sequence and circuit-breaker sequence.
#include <gtest/gtest.h>

#include <functional>

#include "SequenceTestSupport.h"
#include "control/ControlEvent.h"
#include "control/ControlSequence.h"

namespace {

using seqtest::active;
using seqtest::lastEvent;

using seqtest::callsToPass;
using seqtest::callsUntilLeaving;

using StaticLogic = seqtest::Controller;

// Sources 2 and 0 are tried with the same serial command present, so the first call shows that the
// command is ignored and the second that it is taken over within one call.
TEST_F(StaticLogic, RunRequestFollowsItsCommandSource) {
    g_uartCmdRunRequest = 1;
    g_RunRequest = 0;
    gParam.cmd_Source = 2;  // simulation: left to the harness
    Sequence_StaticLogic();
    EXPECT_EQ(g_RunRequest, 0u);
    gParam.cmd_Source = 0;  // serial
    Sequence_StaticLogic();
    EXPECT_EQ(g_RunRequest, 1u);

    gParam.cmd_Source = 7;  // unknown: reported every call
    Sequence_StaticLogic();
    EXPECT_TRUE(active(Fault_FeatureNotFinished));
    EXPECT_EQ(g_eventArg1, 298u);
    // The fault is removed by hand so that the last check proves a new report from the next call
    // and not a leftover from the previous one.
    Fault_PopTask2Fault(Fault_FeatureNotFinished);
    Sequence_StaticLogic();
    EXPECT_TRUE(active(Fault_FeatureNotFinished));
}

// The change passes through two stages: the first call brings the CAN command into g_RunRequest
// while g_RunRequestPre is still 0, and the second moves it on to g_RunRequestPre. The event is
// present only after that second call.
TEST_F(StaticLogic, CanRunRequestChangeIsReportedOnePeriodAfterItIsTakenOver) {
    gParam.cmd_Source = 1;
    g_canCmdRunRequest = 1;
    Sequence_StaticLogic();
    EXPECT_EQ(g_RunRequest, 1u);
    EXPECT_EQ(g_RunRequestPre, 0u);
    EXPECT_NE(lastEvent(), Event_PLC_LscCommandChange);
    EXPECT_EQ(g_eventArg1, 280u);
    Sequence_StaticLogic();
    EXPECT_EQ(g_RunRequestPre, 1u);
    EXPECT_EQ(lastEvent(), Event_PLC_LscCommandChange);
}

TEST_F(StaticLogic, GridOvervoltageOneFiresAPeriodLaterThanTheChecksWithGreaterOrEqual) {
    // A delay that the timer reaches exactly after ten periods.
    float delay = 0;
    // Summed by the same float additions as the timer. A plain 10 * dt2 could round to a
    // neighbouring value, and the tenth call would then no longer hit equality, which is the one
    // point where > and >= differ.
    seqtest::repeat(10, [&] { delay += dt2; });
    gParam.grid_OverVoltErrEnb = 1;
    gParam.grid_OverVoltErr1Time = delay;
    gParam.grid_OverVoltErr2Time = delay;
    grid_VMagPosPuT2 = 1.17f;  // above levels 1 and 2, below 3
    // After ten calls both timers equal the delay. Level 2 compares with >= and fires; level 1
    // needs strictly more and fires in the eleventh call. Level 3 stays silent because the voltage
    // is below it.
    seqtest::repeat(10, Sequence_StaticLogic);
    EXPECT_TRUE(active(Fault_GridOVError2WithNotRunning));
    EXPECT_FALSE(active(Fault_GridOVError1WithNotRunning));
    EXPECT_FALSE(active(Fault_GridOVError3WithNotRunning));
    Sequence_StaticLogic();
    EXPECT_TRUE(active(Fault_GridOVError1WithNotRunning));
    EXPECT_EQ(GridOVCheckTimer2, gParam.grid_OverVoltErr2Time);  // held at the delay
}

TEST_F(StaticLogic, UnderFrequencyFiresAfterItsTimeAndThenEveryPeriod) {
    gParam.grid_UnderFreqErrEnb = 1;
    lsc_PllOmegaT3 = gParam.grid_UnderFreqErrLvl - 1.0f;
    // n is the first call in which the timer reaches the time (>=), so n - 1 calls must leave the
    // fault inactive and the next one must raise it.
    const int n = callsToPass(gParam.grid_UnderFreqErrTime, false);
    seqtest::repeat(n - 1, Sequence_StaticLogic);
    EXPECT_FALSE(active(Fault_GridUFErrorWithNotRunning));
    Sequence_StaticLogic();
    EXPECT_TRUE(active(Fault_GridUFErrorWithNotRunning));
    // Once its time is over the timer is not restarted by the report, so the fault is back one
    // call after being removed, without another full delay.
    Fault_PopTask2Fault(Fault_GridUFErrorWithNotRunning);
    Sequence_StaticLogic();
    EXPECT_TRUE(active(Fault_GridUFErrorWithNotRunning));
    lsc_PllOmegaT3 = gParam.grid_UnderFreqErrLvl;  // not strictly below: timer back to 0
    Sequence_StaticLogic();
    EXPECT_EQ(GridUFCheckTimer, 0.0f);
}

TEST_F(StaticLogic, InSimulationTheFaultTableIsResetWhenTheExternalFaultClears) {
    gCB_RunPermit = 1;
    g_FaultSafetyChainOpen = 1;
    g_RunRequest = 1;
    Sequence_StaticLogic();
    EXPECT_TRUE(active(Fault_SafetyChainOpen));
    EXPECT_EQ(io_FaultExternal, 1u);
    EXPECT_EQ(g_RunRequest, 0u);

    g_FaultSafetyChainOpen = 0;
    // An unrelated fault is added before the clearing call to show that the whole table is reset
    // and not just the safety-chain entry.
    Fault_PushTask2Fault(Fault_GridSeqNotInited);
    Sequence_StaticLogic();
    EXPECT_FALSE(active(Fault_SafetyChainOpen));
    EXPECT_FALSE(active(Fault_GridSeqNotInited));
    EXPECT_EQ(g_FaultNumber, 2u);

    Fault_PushTask2Fault(Fault_GridSeqNotInited);  // only the first clear period resets
    Sequence_StaticLogic();
    EXPECT_TRUE(active(Fault_GridSeqNotInited));
}

// Line-side readiness and the breaker feedback are both needed: with the feedback at 0 the
// converter is not ready. Unit-test mode then takes the readiness away although both conditions
// still hold.
TEST_F(StaticLogic, ConverterIsReadyInSimulationWithTheLineSideReadyAndTheBreakerClosed) {
    g_RunReadyGrid = 1;
    gCB_OnFbk = 0;
    Sequence_StaticLogic();
    EXPECT_EQ(g_RunReady, 0u);
    gCB_OnFbk = 1;
    Sequence_StaticLogic();
    EXPECT_EQ(g_RunReady, 1u);
    gTest_UnitTestEnb = 1;
    Sequence_StaticLogic();
    EXPECT_EQ(g_RunReady, 0u);
}

TEST_F(StaticLogic, RunCommandTakesTheRunRequestOnlyOnceTheTasksRun) {
    g_RunRequest = 1;
    // Undoes the fixture, which marks the tasks initialised. The request stays at 1 throughout, so
    // the command can follow in the first call after the flag returns.
    g_TasksInited = 0;
    Sequence_StaticLogic();
    EXPECT_EQ(g_RunCommand, 0u);
    g_TasksInited = 1;
    Sequence_StaticLogic();
    EXPECT_EQ(g_RunCommand, 1u);
    EXPECT_EQ(g_RunCommandZ, 1u);
}

TEST_F(StaticLogic, BreakerMustOpenOnAGridTripWithoutOwnMainContactor) {
    gParam.seq_MainContactorFitted = 0;
    gCB_OnCmd = gCB_Command = gCB_RunCmd = 1;
    gCB_RunCmdPre = 1;
    // 0.5 is a marker. The supervision would either add a period to this timer or set it back to
    // 0, so finding exactly 0.5 afterwards shows that the call left it out.
    gCB_CheckTimer = 0.5f;
    Fault_PushTask2Fault(Fault_GridOverVoltageTrip);
    Sequence_StaticLogic();
    EXPECT_EQ(gCB_OnCmd, 0u);
    EXPECT_EQ(gCB_Command, 0u);
    EXPECT_EQ(gCB_RunCmd, 0u);
    EXPECT_EQ(gCB_CheckTimer, 0.5f);  // supervision skipped
    EXPECT_EQ(lastEvent(), Event_CBCommandChange);
}

TEST_F(StaticLogic, BreakerPositionThatDisagreesWithTheExpectedOneFaults) {
    gParam.seq_CbFbkMismatchTime = 0.01f;
    gCB_RunCmdExpect = 0;
    gCB_OnFbk = 1;
    // The comparison is strict: the timer has to pass 0.01 s, not just reach it. One call fewer
    // than that must stay silent, and the next call raises the fault.
    seqtest::repeat(callsToPass(0.01f, true) - 1, Sequence_StaticLogic);
    EXPECT_FALSE(active(Fault_CircuitBreakerOnFbkError));
    Sequence_StaticLogic();
    EXPECT_TRUE(active(Fault_CircuitBreakerOnFbkError));
    gCB_RunCmdExpect = 1;  // agreement: timer back to 0, start permitted
    gCB_RunPermitStart = 0;
    Sequence_StaticLogic();
    EXPECT_EQ(gCB_CheckTimer, 0.0f);
    EXPECT_EQ(gCB_RunPermitStart, 1u);
}

// With neither device available the converter has no way to connect itself to the grid. The fault
// is removed once in between to show that the check runs in every call and not only at the change.
TEST_F(StaticLogic, NeitherMainContactorNorBreakerCommandIsAConfigurationError) {
    gParam.seq_MainContactorFitted = 0;
    gParam.seq_CbCtrlByConverter = 0;
    Sequence_StaticLogic();
    EXPECT_TRUE(active(Fault_ParametersConfigError));
    Fault_PopTask2Fault(Fault_ParametersConfigError);
    Sequence_StaticLogic();
    EXPECT_TRUE(active(Fault_ParametersConfigError));
}

TEST_F(StaticLogic, FaultLedKeepsItsCodeWithoutAnyOfItsFlags) {
    // With g_NoFault at 0 and no fault flag raised, the value 1 written by hand survives the call;
    // after g_NoFault becomes 1 the same call path replaces it with 2.
    g_NoFault = 0;
    user_LedFault = 1;
    Sequence_StaticLogic();
    EXPECT_EQ(user_LedFault, 1);
    g_NoFault = 1;
    Sequence_StaticLogic();
    EXPECT_EQ(user_LedFault, 2);
    g_RunReadyGrid = 1;
    lsc_Running = 0;
    Sequence_StaticLogic();
    EXPECT_EQ(user_LedGrid, 2);
}

// --- auxiliaries ---

TEST_F(StaticLogic, MainFilterHeatsWhenLoadedAndCoolsTenTimesSlowerAboveItsHighLevel) {
    g_AmbientTemperatureFill = 20.0f;
    io_MainContactor_Fbk = 1;
    io_CabinetFanOnCmd = 0;
    lsc_MainFilterTemperature = 20.0f;
    gParam.temp_CabinetFanOnLvl = 1000.0f;  // keep the cabinet fan off
    gParam.temp_CabinetFanOnPower = 1e9f;
    Sequence_StaticLogic();
    // One integration step towards ambient plus the full rise. The seemingly redundant + 20 - 20
    // keeps the order of float operations, because EXPECT_EQ accepts no rounding difference.
    const float heated = 20.0f + (20.0f + gParam.temp_FilterTempRise - 20.0f) * dt2 * gParam.temp_FilterHeatCoef;
    EXPECT_EQ(lsc_MainFilterTemperature, heated);

    io_MainContactor_Fbk = 0;
    for (float start : {80.0f, 60.0f}) {  // above and below the high level P[920]
        lsc_MainFilterTemperature = start;
        Sequence_StaticLogic();
        // From 80 the distance to ambient is -60 and a tenth of the step is taken; from 60 it is
        // -40 and the whole step is taken. So the hotter filter moves less per call.
        const double k = start > gParam.temp_FilterHighLvl ? 0.1 : 1.0;
        const float step = (20.0f - start) * dt2 * gParam.temp_FilterCoolCoef;
        // The step is a float, but the factor and the sum are double and are rounded once at the
        // end. Doing it all in float could differ in the last bit and fail the exact comparison.
        EXPECT_EQ(lsc_MainFilterTemperature, static_cast<float>(static_cast<double>(start) + step * k)) << start;
    }
}

TEST_F(StaticLogic, PwmOnlyFansStopWithTheirConverterPwm) {
    // The test builds on these two start-up values without setting them. ASSERT ends it here if
    // they change, since the checks below would then say nothing about the PWM condition.
    ASSERT_EQ(gParam.temp_SeparateFanEnb, 1);
    ASSERT_EQ(gParam.temp_FanPwmOnlyEnb, 1);
    // Both temperatures are 10 above the switch-on level, so temperature asks for both fans and
    // the PWM enables alone decide: the line-side fan runs and the rotor fan does not.
    gFeedback_NTCGridMaxFill = gParam.temp_FanPwmOnLvl + 10.0f;
    gFeedback_NTCRotorMaxFill = gParam.temp_FanPwmOnLvl + 10.0f;
    lsc_PwmEnb = 1;
    gsc_PwmEnb = 0;
    Sequence_StaticLogic();
    EXPECT_EQ(io_FanOnCmd, 1u);
    EXPECT_EQ(io_RotorFanOnCmd, 0u);
    lsc_PwmEnb = 0;
    Sequence_StaticLogic();
    EXPECT_EQ(io_FanOnCmd, 0u);
}

TEST_F(StaticLogic, HeatingIsNeverNeededInSimulationAndTimesOutOtherwise) {
    Sequence_StaticLogic();
    EXPECT_EQ(status_HeatingCompleted, 1u);
    EXPECT_EQ(io_HeatingOnCmd, 0u);

    // Heating is skipped in simulation mode, so the mode has to be left before the heating path
    // can be reached.
    saberSim_SimMode = 0;  // cold modules: heating
    gParam.temp_HeatingTimeMax = 0.01f;
    Sequence_StaticLogic();
    EXPECT_EQ(status_HeatingCompleted, 0u);
    EXPECT_EQ(io_HeatingOnCmd, 1u);
    EXPECT_EQ(lastEvent(), Event_PowerModuleHeatingActive);
    // The call above already counted one period, so one call fewer than the full number brings the
    // timer to its limit.
    seqtest::repeat(callsToPass(0.01f, false) - 1, Sequence_StaticLogic);
    EXPECT_TRUE(active(Fault_PowerModuleHeatingOverTime));
    // A timeout also reports the heating as completed; FailBit is what tells it from a heating
    // that succeeded.
    EXPECT_EQ(status_HeatingCompleted, 1u);
    EXPECT_EQ(status_PowerModuleHeating.FailBit, 1u);
    Sequence_StaticLogic();  // the active fault ends the heating
    EXPECT_EQ(io_HeatingOnCmd, 0u);
    EXPECT_EQ(g_HeatingTimer, 0.0f);
}

TEST_F(StaticLogic, WithHumidityControlTheFansRunForTheDryShareOfTheDehumidifyCycle) {
    gParam.seq_DehumidifyHumidityEnb = 1;
    g_CabinetHumidityFil = 0.8f;  // fan share min(1 - 0.8, 0.5) = 0.2
    status_Dehumidify.ActiveBit = 1;
    struct Case {
        float position;
        uint32_t inductorFan;
    };
    const float period = gParam.seq_DehumidifyCyclePeriod;
    // The positions lie a hundredth of the period on either side of the 0.2 share: at 0.19 the fan
    // runs and at 0.21 it rests.
    const Case cases[] = {{0.19f * period, 1}, {0.21f * period, 0}};
    for (const Case& c : cases) {
        seq_DehumidifyTimer = c.position;
        Sequence_StaticLogic();
        EXPECT_EQ(io_InductorFanOnCmd, c.inductorFan) << c.position;
    }
}

TEST_F(StaticLogic, LowLossPwmAndCabinetHeaterHaveHysteresis) {
    gParam.pwm_LowLossEnb = 1;
    gsc_IRmsFil = gParam.pwm_LowLossOnIRms;
    Sequence_StaticLogic();
    EXPECT_EQ(g_LowLossPWM_Enable, 1u);
    // A current exactly at the switch-off level still keeps the mode on, so switching off takes a
    // value below it.
    gsc_IRmsFil = gParam.pwm_LowLossOffIRms;  // between the bands
    Sequence_StaticLogic();
    EXPECT_EQ(g_LowLossPWM_Enable, 1u);
    gsc_IRmsFil = 0;
    Sequence_StaticLogic();
    EXPECT_EQ(g_LowLossPWM_Enable, 0u);

    seq_Status = 1;
    // The heater starts at -5, is still on at 5 and goes off at 11. The middle value keeps
    // whatever was set before, so the order of the three steps matters.
    TempObse_COV_Min = -5.0f;
    Sequence_StaticLogic();
    EXPECT_EQ(io_CabinetHeatingOnCmd, 1u);
    TempObse_COV_Min = 5.0f;
    Sequence_StaticLogic();
    EXPECT_EQ(io_CabinetHeatingOnCmd, 1u);
    TempObse_COV_Min = 11.0f;
    Sequence_StaticLogic();
    EXPECT_EQ(io_CabinetHeatingOnCmd, 0u);
}

// --- diagnostic triggers ---

using DiagnosticTriggers = seqtest::Controller;

TEST_F(DiagnosticTriggers, RideThroughFiresOnceUntilTheRearm) {
    ASSERT_EQ(gParam.diag_TrigMask, 1);
    lvrt_Action = 1;
    Diag_CaptureBuffTrig();
    EXPECT_EQ(Diag_Trig1Flag, 1u);
    EXPECT_EQ(Diag_TrigTotalBit, 1u);
    // The ride-through flag is still 1, but the trigger disarmed itself when it fired, so
    // Diag_TrigTotalBit lasts for a single call.
    Diag_CaptureBuffTrig();
    EXPECT_EQ(Diag_TrigTotalBit, 0u);
    lvrt_Action = 0;
    // A second ride-through source is raised while the trigger is disarmed. It must not fire now,
    // and it stays raised so that it can fire after the rearm below.
    frt_AsymLvrtAct = 1;
    Diag_CaptureBuffTrig();
    EXPECT_EQ(Diag_TrigTotalBit, 0u);

    // Re-armed once the period count times dt2 exceeds P[1034].
    gParam.diag_TrigRearmTime = 0.005f;
    gDiag_TrigTimer_Uint32 = 0;
    // The rearm compares an integer count times dt2, which is one multiplication and not a running
    // sum. callsToPass() adds up its steps and could come out one call off, so the smallest
    // matching count is searched with the same product.
    uint64_t rearm = 1;
    while (!(static_cast<float>(rearm) * dt2 > gParam.diag_TrigRearmTime)) ++rearm;
    seqtest::repeat(static_cast<int>(rearm) - 1, Diag_CaptureBuffTrig);
    EXPECT_EQ(Diag_Trig1Enb, 0u);
    // The rearming call only enables the trigger and clears the counter. Although the ride-through
    // source is still raised, the trigger fires one call later.
    Diag_CaptureBuffTrig();
    EXPECT_EQ(Diag_Trig1Enb, 1u);
    EXPECT_EQ(gDiag_TrigTimer_Uint32, 0u);
    EXPECT_EQ(Diag_TrigTotalBit, 0u);
    Diag_CaptureBuffTrig();
    EXPECT_EQ(Diag_Trig1Flag, 1u);
}

TEST_F(DiagnosticTriggers, LevelWindowsFireOnlyAtPowerAndStrictlyInsideTheBand) {
    // Bit n - 1 enables trigger n, so 0b1110 selects triggers 2, 3 and 4. All three watch the same
    // speed, which lets one value be tried against all their windows.
    gParam.diag_TrigMask = 0b1110;
    gParam.diag_Trig2SignalPtr = &gsc_SpeedRpmT2;
    gParam.diag_Trig3SignalPtr = &gsc_SpeedRpmT2;
    gParam.diag_Trig4SignalPtr = &gsc_SpeedRpmT2;
    gsc_Running = 1;
    grid_PowerFil = gParam.diag_TrigPowerMin + 1.0f;
    // Exactly level plus band, which a strict comparison leaves outside the window.
    gsc_SpeedRpmT2 = gParam.diag_Trig2Lvl + gParam.diag_TrigBand;  // on the edge
    Diag_CaptureBuffTrig();
    EXPECT_EQ(Diag_TrigTotalBit, 0u);
    // The speed now sits in the middle of window 3 and stays there. Each following call lifts or
    // sets one gate, first the running flag and then the power, so a missing trigger is due to the
    // gate and not to the signal.
    gsc_SpeedRpmT2 = gParam.diag_Trig3Lvl;
    gsc_Running = 0;
    Diag_CaptureBuffTrig();
    EXPECT_EQ(Diag_TrigTotalBit, 0u);
    gsc_Running = 1;
    grid_PowerFil = gParam.diag_TrigPowerMin;  // at the power threshold: gated
    Diag_CaptureBuffTrig();
    EXPECT_EQ(Diag_TrigTotalBit, 0u);
    // With both gates met only trigger 3 fires; trigger 2 sees the same speed but has its window
    // elsewhere.
    grid_PowerFil = gParam.diag_TrigPowerMin + 1.0f;
    Diag_CaptureBuffTrig();
    EXPECT_EQ(Diag_Trig3Flag, 1u);
    EXPECT_EQ(Diag_Trig2Flag, 0u);
    EXPECT_EQ(Diag_Trig3Enb, 0u);
}

TEST_F(DiagnosticTriggers, SignalPointerWithoutAddressNeverFires) {
    // Bits 4 and 5. Both triggers are enabled, so the null pointer is what keeps them from firing.
    gParam.diag_TrigMask = 0b0110000;  // triggers 5 and 6
    gParam.diag_Trig5SignalPtr = nullptr;
    gParam.diag_Trig6SignalPtr = nullptr;
    Diag_CaptureBuffTrig();
    EXPECT_EQ(Diag_TrigTotalBit, 0u);
    float speed = -1000.0f;  // below the level of trigger 6
    gParam.diag_Trig6SignalPtr = &speed;
    Diag_CaptureBuffTrig();
    EXPECT_EQ(Diag_Trig6Flag, 1u);
    EXPECT_EQ(Diag_Trig5Flag, 0u);
    // gParam outlives this test body, so the pointer to the local variable is taken back before
    // the variable ends.
    gParam.diag_Trig6SignalPtr = nullptr;
}

// --- main sequence ---

class MainSequence : public seqtest::Controller {
protected:
    void SetUp() override {
        seqtest::Controller::SetUp();
        // These tests call Sequence() without the breaker sequence that gives the permit, so it is
        // set by hand, after the base start-up so that nothing there can overwrite it.
        gCB_RunPermit = 1;
    }
};

// Walks through a whole start and a generator-side stop. The test plays the other sequences by
// writing their status and command variables between the calls, so each step shows which answer
// the main sequence is waiting for.
TEST_F(MainSequence, SimulationStartRunsTheLineSideThenRequestsTheGeneratorSide) {
    ASSERT_EQ(seq_Status, SEQ_NOT_INIT);
    // A run command given this early is dropped on the way to conditioning, which is why it has to
    // be given again once the ready state is reached.
    g_RunCommand = 1;
    Sequence();
    EXPECT_EQ(seq_Status, SEQ_CONDITIONING);
    EXPECT_EQ(g_RunCommand, 0u);
    EXPECT_EQ(gDehumidifyTime, gParam.seq_DehumidifyTimeMax);
    Sequence();  // simulation mode: ready at once
    ASSERT_EQ(seq_Status, SEQ_READY);

    g_RunCommand = 1;
    g_RunReady = 1;
    Sequence();
    ASSERT_EQ(seq_Status, SEQ_GRID_STARTING);
    Sequence();
    EXPECT_EQ(g_RunCommandGrid, 1u);
    lsc_SeqStatus = 5;
    Sequence();
    ASSERT_EQ(seq_Status, SEQ_GRID_RUNNING);

    g_LoadRequirement = 1;
    // The state is left when its timer passes the delay strictly, so the count must equal the
    // strict form of callsToPass().
    EXPECT_EQ(callsUntilLeaving(seq_Status, SEQ_GRID_RUNNING, 1000, Sequence),
              callsToPass(gParam.seq_GenRequestDelay, true));
    EXPECT_EQ(g_RunRequestGen, 1u);
    EXPECT_EQ(lsc_Running, 1u);
    ASSERT_EQ(seq_Status, SEQ_GEN_STARTING);

    // The run command alone does not finish the generator start; the state changes only when the
    // generator-side sequence also reports 4.
    g_RunCommandGen = 1;  // the rotor-side static logic's answer
    Sequence();
    EXPECT_EQ(seq_Status, SEQ_GEN_STARTING);
    gsc_SeqStatus = 4;
    Sequence();
    ASSERT_EQ(seq_Status, SEQ_RUNNING);

    // The generator side stops with the run command still present: restart.
    g_RunCommandGen = 0;
    g_RunReadySpeed = 0;
    Sequence();
    ASSERT_EQ(seq_Status, SEQ_GEN_STOPPING);
    EXPECT_EQ(lastEvent(), Event_SequenceStatusChange);
    // With g_RunCommand still 1, the end of the generator stop leads back to the running line
    // side. The next test has the command at 0 and goes on to stop the line side instead.
    gsc_SeqStatus = 0;
    Sequence();
    EXPECT_EQ(seq_Status, SEQ_GRID_RUNNING);
    EXPECT_EQ(seq_StatusPre, SEQ_GEN_STOPPING);
}

TEST_F(MainSequence, StopEndsWhenTheLineSideIsInStandbyWithTheBreakerClosed) {
    seq_Status = SEQ_GEN_STOPPING;
    gsc_SeqStatus = 0;
    g_RunCommand = 0;
    EXPECT_EQ(callsUntilLeaving(seq_Status, SEQ_GEN_STOPPING, 1000, Sequence),
              callsToPass(gParam.seq_GridStopDelay, true));
    ASSERT_EQ(seq_Status, SEQ_GRID_STOPPING);
    // A leftover request is planted here to show that the end of the stop clears it; otherwise it
    // could start the converter again straight from the ready state.
    g_RunRequest = 1;
    lsc_SeqStatus = 5;
    Sequence();
    EXPECT_EQ(seq_Status, SEQ_GRID_STOPPING);
    EXPECT_EQ(g_RunCommandGrid, 0u);
    lsc_SeqStatus = 8;
    Sequence();
    EXPECT_EQ(seq_Status, SEQ_READY);
    EXPECT_EQ(g_RunRequest, 0u);
}

TEST_F(MainSequence, RunCommandThatCannotBeServedIsWithdrawn) {
    seq_Status = SEQ_READY;
    g_RunCommand = 1;
    g_RunRequest = 1;
    g_RunReady = 0;
    const int n = callsToPass(gParam.seq_RunNotReadyTime, true);
    seqtest::repeat(n - 1, Sequence);
    EXPECT_EQ(g_RunCommand, 1u);
    Sequence();
    EXPECT_EQ(g_RunCommand, 0u);
    // The request has to go together with the command, because Sequence_StaticLogic() copies a
    // remaining request into g_RunCommand.
    EXPECT_EQ(g_RunRequest, 0u);
    EXPECT_TRUE(active(Fault_RunWhileNotReady));
    EXPECT_EQ(seq_Status, SEQ_READY);
}

TEST_F(MainSequence, ReadyStateZeroesTheLocalCommandsThatHaveAnAddress) {
    float torque = 5.0f, power = 6.0f, qpower = 7.0f;
    gParam.cmd_TorquePtr = &torque;
    gParam.cmd_PowerPtr = &power;
    gParam.cmd_QPowerPtr = &qpower;
    gParam.cmd_QPhiPtr = nullptr;  // no address: nothing is written
    seq_Status = SEQ_READY;
    Sequence();
    EXPECT_EQ(torque, 0.0f);
    EXPECT_EQ(power, 0.0f);
    EXPECT_EQ(qpower, 0.0f);
    // The three variables end with this test while gParam lives on, so no pointer to them may stay
    // behind.
    gParam.cmd_TorquePtr = gParam.cmd_PowerPtr = gParam.cmd_QPowerPtr = nullptr;
}

TEST_F(MainSequence, LowSpeedRequirementWithoutLowSpeedModeHoldsTheLineSideRunning) {
    seq_Status = SEQ_GRID_RUNNING;
    g_RunCommand = g_RunCommandGrid = 1;
    g_LoadRequirementLowSpeed = 1;
    g_LoadRequirement = 1;
    gsc_LowSpeedModeEnb = 0;
    seqtest::repeat(1000, Sequence);
    EXPECT_EQ(seq_Status, SEQ_GRID_RUNNING);
    EXPECT_EQ(g_RunRequestLowSpeed, 0u);
    // The timer is held at the delay instead of running past it. The change of state needs a
    // strictly larger value, so it cannot happen however many calls follow.
    EXPECT_EQ(seq_Timer, gParam.seq_GenRequestDelay);
}

TEST_F(MainSequence, DehumidificationHeatsTheCabinetAfterALongTimeOffLine) {
    // In simulation mode conditioning ends at once, so the mode is switched off to reach the
    // dehumidification.
    saberSim_SimMode = 0;
    gParam.seq_DehumidifyEnb = 1;
    gInverterOffLineTime = 50000;  // s, above P[842]
    gDehumidifyTime = 0.005f;
    seq_Status = SEQ_CONDITIONING;
    Sequence();
    EXPECT_EQ(status_Dehumidify.RequestBit, 1u);
    EXPECT_EQ(status_Dehumidify.ActiveBit, 1u);
    EXPECT_EQ(io_CabinetHeatingOnCmd, 1u);
    EXPECT_EQ(lastEvent(), Event_DehumidifyActive);
    // Five calls have now been made and the state still holds. It is left in the sixth, after the
    // heating is reported complete.
    seqtest::repeat(4, Sequence);
    EXPECT_EQ(seq_Status, SEQ_CONDITIONING);
    status_HeatingCompleted = 1;
    Sequence();  // dehumidification time over and heating completed: ready
    EXPECT_EQ(status_Dehumidify.ActiveBit, 0u);
    EXPECT_EQ(io_CabinetHeatingOnCmd, 0u);
    EXPECT_EQ(seq_Status, SEQ_READY);
    // The time that was counted down is loaded again, so the next conditioning starts from its
    // full length.
    EXPECT_EQ(gDehumidifyTime, gParam.seq_DehumidifyTimeMax);
}

// --- circuit-breaker sequence ---

class BreakerSequence : public seqtest::Controller {
protected:
    void SetUp() override {
        seqtest::Controller::SetUp();
        gCB_SeqStatus = CB_SEQ_OPEN;
    }
    // Returns the number of calls spent in the state, including the one that leaves it, or -1 if
    // the large bound is used up.
    int run(int32_t from) { return callsUntilLeaving(gCB_SeqStatus, from, 100000, SequenceTask_CircuitBreaker); }
};

TEST_F(BreakerSequence, RunPermitWithoutChargeTimeIsGivenInTheFirstCall) {
    gCB_RunPermit = 0;
    gCB_SeqStatus = CB_SEQ_NOT_INIT;
    SequenceTask_CircuitBreaker();
    EXPECT_EQ(gCB_RunPermit, 1u);
    EXPECT_EQ(gCB_SeqStatus, CB_SEQ_OPEN);
    EXPECT_EQ(lastEvent(), Event_CBSequenceStatusChange);
}

TEST_F(BreakerSequence, CloseChargesTheSpringHoldsTheReleasePulsesAndConfirms) {
    gCB_RunCmd = 1;
    // This call only changes the state. The timing starts afresh in each new state, so every count
    // below is compared with the full time of that one step.
    SequenceTask_CircuitBreaker();
    ASSERT_EQ(gCB_SeqStatus, CB_SEQ_PRE_CLOSE);
    EXPECT_EQ(run(CB_SEQ_PRE_CLOSE), callsToPass(gParam.seq_CbStepTime, false));
    ASSERT_EQ(gCB_SeqStatus, CB_SEQ_TIGHTEN);
    EXPECT_EQ(run(CB_SEQ_TIGHTEN), callsToPass(gParam.seq_CbTightenTime, false));
    EXPECT_EQ(gCB_Tighten, 1u);
    ASSERT_EQ(gCB_SeqStatus, CB_SEQ_UV_HOLD);
    EXPECT_EQ(run(CB_SEQ_UV_HOLD), callsToPass(gParam.seq_CbStepTime, false));
    EXPECT_EQ(gCB_UVHold, 1u);
    ASSERT_EQ(gCB_SeqStatus, CB_SEQ_CLOSING);

    SequenceTask_CircuitBreaker();
    EXPECT_EQ(gCB_OnCmd, 1u);
    EXPECT_EQ(gCB_RunCmdExpect, 1u);
    gCB_OnFbk = 1;
    Fault_PushTask2Fault(Fault_GridSeqNotInited);
    // The earlier closing call had no feedback yet and does not shorten this count: the step time
    // runs from the moment the breaker reports closed.
    EXPECT_EQ(run(CB_SEQ_CLOSING), callsToPass(gParam.seq_CbStepTime, false));
    ASSERT_EQ(gCB_SeqStatus, CB_SEQ_CLOSED);
    EXPECT_FALSE(active(Fault_GridSeqNotInited));  // a confirmed close resets the faults
    SequenceTask_CircuitBreaker();
    // The close command is a pulse and ends in the first call after the confirmation;
    // gCB_RunCmdExpect is what keeps the expected position.
    EXPECT_EQ(gCB_OnCmd, 0u);

    // Open: shunt trip pulse; the breaker-commanding variant returns to open.
    gCB_RunCmd = 0;
    SequenceTask_CircuitBreaker();
    ASSERT_EQ(gCB_SeqStatus, CB_SEQ_OPENING);
    EXPECT_EQ(gCB_OffCmd, 1u);
    EXPECT_EQ(gCB_RunCmdExpect, 0u);
    gCB_OnFbk = 0;
    EXPECT_EQ(run(CB_SEQ_OPENING), callsToPass(gParam.seq_CbOffPulseTime, false));
    EXPECT_EQ(gCB_OffCmd, 0u);
    EXPECT_EQ(gCB_SeqStatus, CB_SEQ_OPEN);
}

TEST_F(BreakerSequence, CloseThatIsNotConfirmedInTimeWithdrawsTheCommands) {
    gCB_SeqStatus = CB_SEQ_CLOSING;
    gCB_RunCmd = 1;
    gCB_Command = 1;
    gCB_OnFbk = 0;
    EXPECT_EQ(run(CB_SEQ_CLOSING), callsToPass(gParam.seq_CbCloseTimeout, false));
    EXPECT_EQ(gCB_SeqStatus, CB_SEQ_OPENING);
    EXPECT_TRUE(active(Fault_CircuitBreakerOnOvertime));
    // The run command must be withdrawn as well, because the open state starts a new close
    // whenever it finds gCB_RunCmd at 1.
    EXPECT_EQ(gCB_RunCmd, 0u);
    EXPECT_EQ(gCB_Command, 0u);
    EXPECT_EQ(gCB_OnCmd, 0u);
    EXPECT_EQ(gCB_OffCmd, 1u);
}

TEST_F(BreakerSequence, OpenVerificationReportsABreakerThatDidNotOpen) {
    struct Case {
        int32_t byConverter;
        uint32_t fbkAtPulseEnd, fbkAtVerify;
        uint32_t fault;  // 0: none
    };
    // A breaker-commanding variant whose feedback is already open at the end of the pulse goes
    // straight to the open state, as in the close test above. It never reaches the verification,
    // so that combination has no row here.
    const Case cases[] = {
        {0, 0, 0, 0},                            // verified open
        {0, 1, 1, Fault_CircuitBreakerUVTrip},   // still closed
        {1, 1, 1, Fault_CircuitBreakerUVTrip},
        {1, 1, 0, Fault_CircuitBreakerOffTrip},  // opened late, no own main contactor
    };
    for (const Case& c : cases) {
        // Faults from the row before would stay active and make the checks for an absent fault
        // fail.
        Fault_Reset();
        gParam.seq_CbCtrlByConverter = c.byConverter;
        gCB_SeqStatus = CB_SEQ_OPENING;
        gCB_SeqTimer = 0;
        gCB_OnFbk = c.fbkAtPulseEnd;
        run(CB_SEQ_OPENING);
        ASSERT_EQ(gCB_SeqStatus, CB_SEQ_VERIFY_OPEN);
        gCB_OnFbk = c.fbkAtVerify;
        run(CB_SEQ_VERIFY_OPEN);
        EXPECT_EQ(gCB_SeqStatus, CB_SEQ_OPEN);
        EXPECT_EQ(active(Fault_CircuitBreakerUVTrip), c.fault == Fault_CircuitBreakerUVTrip);
        EXPECT_EQ(active(Fault_CircuitBreakerOffTrip), c.fault == Fault_CircuitBreakerOffTrip);
    }
}

TEST_F(BreakerSequence, UndervoltageHoldLastsWhileTheLineSideAsksForIt) {
    gCB_SeqStatus = CB_SEQ_UV_HOLD;
    gCB_RunCmd = 1;
    gCB_RunCmdHold = 1;
    // The step time is long over after these calls, so the hold request alone keeps the state.
    // That is why a single call is enough once the request is gone.
    seqtest::repeat(1000, SequenceTask_CircuitBreaker);
    EXPECT_EQ(gCB_SeqStatus, CB_SEQ_UV_HOLD);
    gCB_RunCmdHold = 0;
    SequenceTask_CircuitBreaker();
    EXPECT_EQ(gCB_SeqStatus, CB_SEQ_CLOSING);
}

TEST_F(BreakerSequence, WithdrawnCloseGoesThroughTheOpenPulse) {
    gParam.seq_CbCtrlByConverter = 0;
    gCB_SeqStatus = CB_SEQ_TIGHTEN;
    // Taking back the command during spring charging does not lead directly to open; the sequence
    // gives the trip pulse first and, with seq_CbCtrlByConverter at 0, also verifies the result.
    gCB_RunCmd = 0;
    SequenceTask_CircuitBreaker();
    EXPECT_EQ(gCB_SeqStatus, CB_SEQ_OPENING);
    run(CB_SEQ_OPENING);
    EXPECT_EQ(gCB_SeqStatus, CB_SEQ_VERIFY_OPEN);
}

TEST_F(BreakerSequence, DcOffsetCalibrationIsAskedForWhileOpenAndReportedAtTheNextClose) {
    gParam.lsc_VdcOffsetCalDelay = 0.01f;
    gsc_SpeedRpmT3 = 50.0f;
    const int n = callsToPass(0.01f, true);
    // The offset request needs the open time to pass the delay strictly, so it must still be
    // missing one call earlier.
    seqtest::repeat(n - 1, SequenceTask_CircuitBreaker);
    EXPECT_EQ(lscVdc_OffsetRequest.RequestBit, 0u);
    SequenceTask_CircuitBreaker();
    EXPECT_EQ(lscVdc_OffsetRequest.RequestBit, 1u);
    EXPECT_EQ(gCB_Tighten, 1u);  // spring charged while open

    // The calibration's answer is given by hand. The next close withdraws the request in the same
    // call in which it leaves the open state.
    lscVdc_OffsetRequest.DoneBit = 1;
    gCB_RunCmd = 1;
    SequenceTask_CircuitBreaker();
    EXPECT_EQ(lscVdc_OffsetRequest.RequestBit, 0u);
    EXPECT_EQ(gCB_SeqStatus, CB_SEQ_PRE_CLOSE);
    EXPECT_EQ(lastEvent(), Event_CBSequenceStatusChange);

    // No spring charging with a breaker fault.
    gCB_SeqStatus = CB_SEQ_OPEN;
    gCB_RunCmd = 0;
    Fault_PushTask2Fault(Fault_CircuitBreakerTripOpen);
    SequenceTask_CircuitBreaker();
    EXPECT_EQ(gCB_Tighten, 0u);
}

}  // namespace
