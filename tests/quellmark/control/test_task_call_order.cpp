// The task bodies against their call lists: every callee is a recording
// stand-in (TaskStandIns.cpp), so the trace is exactly the order and the
// conditions of the calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "TaskTrace.h"
#include "control/ControlTask1.h"
#include "control/ControlTask2.h"
#include "control/ControlTask3.h"
#include "control/ControlTaskBackground.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

namespace {

using Calls = std::vector<std::string>;

// Runs each task body with callees that only record their names, then compares the trace with an
// expected list. Global flags and parameters choose the path through a body, so runCases resets
// them, applies one case's setup and runs the body once. cat joins shared pieces in the order
// given, which lets a case read as start, middle and end. Other tests use tasktrace::onCall to
// look at globals in the middle of a run, or call a body repeatedly to follow its counters and
// flags.
Calls cat(std::initializer_list<Calls> parts) {
    Calls out;
    for (const Calls& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Puts the state, process values and parameters back to their defaults, then sets the few values
// the bodies need. A test must make its own settings after this call, or they are lost.
void resetController() {
    g_state = ControllerState{};
    g_local = InstanceLocals{};
    g_process = ProcessVars{};
    gParam = ParamBlock{};
    // The frame counts are where the step counters wrap: six steps on the line side, four on the
    // rotor side.
    gParam.lsc_Task1Frames = 6;
    gParam.gsc_Task1Frames = 4;
    gParam.os_Task2Frames = 10;
    lsc_Task1St = gsc_Task1St = 1;  // as after Control_Init
    tasktrace::reset();
}

struct Case {
    const char* what;
    std::function<void()> setup;
    Calls expected;
};

// The setup has to come after the reset. The whole vector is compared, so a missing, extra or
// swapped call fails the case.
void runCases(void (*body)(), const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetController();
        c.setup();
        body();
        EXPECT_EQ(tasktrace::calls, c.expected);
    }
}

// Both values are needed: a command without the unit test enable leaves the body on its control
// path.
void commandCellTest() {
    gCellTest_OpenloopCommand = 1;
    gTest_UnitTestEnb = 1;
}

// ---- line-side Task1 ----

const Calls kLscStart = {"LSC_Feedback", "LSC_OverCurrentRetry"};
// Runs only off the test path and once the tasks are initialised, as does the chopper group below.
const Calls kLscChain = {"LSC_RMS_Task1", "LSC_Abc2Dq", "LSC_Calculation", "LSC_PosNegSeq_CalGridVoltage_Task1",
                         "LSC_PhaseLockLoop", "GridMonitor_Task1"};
const Calls kLscChopper = {"FRT_Chopper_ThermalModel", "FRT_Chopper_Protection", "FRT_Chopper_SelfCheck"};
// Needed on each path except the test path, even before the tasks are initialised.
const Calls kLscModulation = {"LSC_Dq2Abc", "LSC_PWM_CaculateReference"};
const Calls kLscEnd = {"LSC_PWM_PulseCal"};

TEST(TaskCallOrder, LineSideTask1) {
    // Off the test path, the current loop flag picks between GridControl_PreControl and the two
    // regulators. Open-loop voltage drops both choices although the loop is enabled, and before
    // initialisation the loop flag has no effect. The test path gives the same calls whether or
    // not the tasks are initialised.
    runCases(LSC_Control_Task1, {
        {"test path", [] { commandCellTest(); g_TasksInited = 1; },
         cat({kLscStart, {"GridControl_PreControl"}, kLscEnd})},
        {"test path with the open-loop drive",
         [] { gCellTest_PulseTestCommand = 1; gTest_UnitTestEnb = 1; LSC_OpenLoopEnb = 1; },
         cat({kLscStart, {"GridControl_PreControl", "LSC_OpenLoopTest"}, kLscEnd})},
        {"test commands without the test enable run the control path",
         [] { gCellTest_OpenloopCommand = 1; g_TasksInited = 1; },
         cat({kLscStart, kLscChain, {"GridControl_PreControl"}, kLscChopper, kLscModulation, kLscEnd})},
        {"current loop off", [] { g_TasksInited = 1; },
         cat({kLscStart, kLscChain, {"GridControl_PreControl"}, kLscChopper, kLscModulation, kLscEnd})},
        {"current loop on", [] { g_TasksInited = 1; lsc_IRegEnb = 1; },
         cat({kLscStart, kLscChain, {"LSC_DCLinkVReg", "LSC_CurrentRegulator"}, kLscChopper, kLscModulation,
              kLscEnd})},
        {"open-loop voltage", [] { g_TasksInited = 1; lsc_IRegEnb = 1; gParam.lsc_OpenLoopVoltageEnb = 1; },
         cat({kLscStart, kLscChain, kLscChopper, kLscModulation, kLscEnd})},
        {"before the tasks are initialised", [] { lsc_IRegEnb = 1; },
         cat({kLscStart, {"GridControl_PreControl"}, kLscModulation, kLscEnd})},
    });
}

TEST(TaskCallOrder, LineSideOpenLoopVoltageCommand) {
    resetController();
    g_TasksInited = 1;
    // Set to show that the open-loop voltage setting wins over an enabled current loop.
    lsc_IRegEnb = 1;
    gParam.lsc_OpenLoopVoltageEnb = 1;
    lsc_IRegVnomFf = 930.0f;
    lsc_VdcFbkRcp = 1.0f / 1700.0f;
    // This and the next preset are nonzero so that the zeros checked below prove the body clears
    // them.
    lsc_UqCmd = 0.3f;
    lsc_VRegErr = 12.0f;
    LSC_Control_Task1();
    // About -0.9475, from -930/1700 times the root of three. The first product is rounded in
    // float, the second is done in double and then rounded again; the exact comparison depends on
    // that order.
    EXPECT_EQ(lsc_UdCmd, static_cast<float>(static_cast<double>(-930.0f * (1.0f / 1700.0f)) * 1.73205080757));
    EXPECT_EQ(lsc_UqCmd, 0.0f);
    EXPECT_EQ(lsc_VRegErr, 0.0f);
}

// ---- rotor-side Task1 ----

const Calls kGscStart = {"GSC_Feedback", "GSC_OverCurrentRetry"};
const Calls kGscEnd = {"Rotor_PWM_CaculatePulse"};

TEST(TaskCallOrder, RotorSideTask1) {
    // Low-speed mode leaves out the stator calls. With the current loop off, GSC_PreControl_Task1
    // takes the place of the model and regulator calls, and the idle bit removes only GSC_Abc2Dq.
    // The overcurrent check of the synchronisation runs only in doubly fed mode with the loop on,
    // the bridge thermal test only in that mode with the loop off.
    runCases(GSC_Control_Task1, {
        {"test path", [] { commandCellTest(); GSC_OpenLoopEnb = 0; },
         cat({kGscStart, {"GSC_PreControl_Task1"}, kGscEnd})},
        {"test path with the open-loop drive", [] { commandCellTest(); GSC_OpenLoopEnb = 1; },
         cat({kGscStart, {"GSC_PreControl_Task1", "GSC_OpenLoopTest"}, kGscEnd})},
        {"low speed, current loop on", [] { gsc_LowSpeedModeAct = 1; gsc_IRegEnb = 1; },
         cat({kGscStart,
              {"GSC_GetTorqueCommand", "GSC_Abc2Dq", "GSC_MotorElectricalModel", "GSC_Torque2IdCmd",
               "GSC_CurrentRegulator", "GSC_LowSpeed_SpeedAnglCalc", "GSC_LowSpeed_ComposeModulationIndexCommand",
               "GSC_Dq2Abc", "GSC_PWM_CaculateReference"},
              kGscEnd})},
        {"low speed, current loop off, sequence not idle", [] { gsc_LowSpeedModeAct = 1; },
         cat({kGscStart, {"GSC_GetTorqueCommand", "GSC_Abc2Dq", "GSC_PreControl_Task1", "GSC_PWM_CaculateReference"},
              kGscEnd})},
        {"low speed, current loop off, sequence idle",
         [] { gsc_LowSpeedModeAct = 1; gsc_Seq_StateBits.IdleBit = 1; },
         cat({kGscStart, {"GSC_GetTorqueCommand", "GSC_PreControl_Task1", "GSC_PWM_CaculateReference"}, kGscEnd})},
        {"doubly fed, current loop on", [] { gsc_IRegEnb = 1; },
         cat({kGscStart,
              {"GSC_GetTorqueCommand", "Stator_Abc2Dq", "Stator_PosNegVoltage_Task1", "StatorSync_DetectOverCurrent",
               "Stator_PhaseLockLoop", "Stator_Monitor_Task1", "GSC_Abc2Dq", "GSC_MotorElectricalModel",
               "GSC_Torque2IdCmd", "FRT_GSC_TransientDamping", "GSC_CurrentRegulator", "SSO_CurrentRegulator",
               "GSC_ComposeModulationIndexCommand", "GSC_SpeedAnglCalc", "GSC_Dq2Abc", "GSC_PWM_CaculateReference"},
              kGscEnd})},
        {"doubly fed, current loop off, sequence not idle", [] {},
         cat({kGscStart,
              {"GSC_GetTorqueCommand", "Stator_Abc2Dq", "Stator_PosNegVoltage_Task1", "Stator_PhaseLockLoop",
               "Stator_Monitor_Task1", "GSC_Abc2Dq", "GSC_PreControl_Task1", "GSC_BridgeThermalTest_Task1",
               "GSC_PWM_CaculateReference"},
              kGscEnd})},
        {"doubly fed, current loop off, sequence idle", [] { gsc_Seq_StateBits.IdleBit = 1; },
         cat({kGscStart,
              {"GSC_GetTorqueCommand", "Stator_Abc2Dq", "Stator_PosNegVoltage_Task1", "Stator_PhaseLockLoop",
               "Stator_Monitor_Task1", "GSC_PreControl_Task1", "GSC_BridgeThermalTest_Task1",
               "GSC_PWM_CaculateReference"},
              kGscEnd})},
    });
}

TEST(TaskCallOrder, FirmwareTask1Entry) {
    // After the reset the tasks count as not initialised, which gives this short line-side list.
    const Calls lsc = cat({kLscStart, {"GridControl_PreControl"}, kLscModulation, kLscEnd});
    const Calls gsc = cat({kGscStart,
                           {"GSC_GetTorqueCommand", "Stator_Abc2Dq", "Stator_PosNegVoltage_Task1",
                            "Stator_PhaseLockLoop", "Stator_Monitor_Task1", "GSC_Abc2Dq", "GSC_PreControl_Task1",
                            "GSC_BridgeThermalTest_Task1", "GSC_PWM_CaculateReference"},
                           kGscEnd});
    // The encoder update comes first and the line side runs each time. The rotor side runs only
    // when triggered, and then ahead of the line side.
    runCases(Control_Task1, {
        {"rotor side not triggered", [] { g_Tsk1FaultCount = 3; }, cat({{"Encoder_UpdateTask1"}, lsc})},
        {"rotor side triggered", [] { os_Task1GenTrigger = 1; }, cat({{"Encoder_UpdateTask1"}, gsc, lsc})},
    });
    EXPECT_EQ(g_Tsk1FaultCount, 0u);
}

// ---- Task2 ----

const Calls kTask2Start = {"Encoder_UpdateTask2", "Stator_ProcessFeedback_Task2", "Protection_Temperature_Task2",
                           "LSC_Sequence_StaticLogic", "GSC_Sequence_StaticLogic", "Sequence_StaticLogic",
                           "Sequence", "SequenceTask_CircuitBreaker"};
// Datapass_PushTask2 is last, so it comes after the calculations of the same run.
const Calls kTask2End = {"UnitTest_Task2", "Datapass_PushTask2"};

// Builds the list piece by piece because the conditional calls sit between fixed ones.
// Initialisation adds the two monitoring calls and later GSC_DynamicLimit; an enabled current loop
// removes GSC_PreControl_Task2.
Calls rotorSideTask2(bool inited, bool currentLoopOn) {
    Calls c = {"Stator_CheckVoltsFault_Task2", "GSC_VerifyDCLink_Task2", "GSC_SpeedCalc_Task2",
               "StatorCurrentFbkCalcT2", "GSC_Sequence", "SequenceTask_Synchronization", "FilterCircuit_RMS"};
    if (inited) c = cat({c, {"Stator_Monitor_Task2", "Grid_PosNegSeq_Cal_Task2"}});
    c = cat({c, {"GSC_AlignEncoderMarker_Task2", "GSC_FluxCurrentCommand", "FRT_GSC_DampingLimit"}});
    if (inited) c.push_back("GSC_DynamicLimit");
    c = cat({c, {"Stator_CheckCT", "GSC_DiagVarCalc_Task2", "Stator_PosNegVoltage_Task2"}});
    if (!currentLoopOn) c.push_back("GSC_PreControl_Task2");
    c.push_back("GSC_Calculation_Task2");
    return c;
}

// The two sequences run from the start; the seven checks and calculations after them wait until
// the tasks are initialised.
Calls lineSideTask2(bool inited) {
    Calls c = {"LSC_Sequence", "Chopper_DischargeSequence"};
    if (inited)
        c = cat({c, {"Chopper_AutoCheckTask2", "Capacitor_AutoCheckTask2", "Feedback_OffsetsVdcT2",
                     "GridMonitor_Task2", "Grid_DiagVarCalc_Task2", "Grid_CalculateGridVariables_Task2",
                     "LSC_PosNegSeq_CalGridVoltage_Task2"}});
    return c;
}

TEST(TaskCallOrder, Task2) {
    // The current loop changes only one call, so the first two cases differ just by
    // GSC_PreControl_Task2.
    runCases(Control_Task2, {
        {"tasks initialised, current loop off", [] { g_TasksInited = 1; },
         cat({kTask2Start, rotorSideTask2(true, false), lineSideTask2(true), kTask2End})},
        {"tasks initialised, current loop on", [] { g_TasksInited = 1; gsc_IRegEnb = 1; },
         cat({kTask2Start, rotorSideTask2(true, true), lineSideTask2(true), kTask2End})},
        {"before the tasks are initialised", [] {},
         cat({kTask2Start, rotorSideTask2(false, false), lineSideTask2(false), kTask2End})},
    });
}

TEST(TaskCallOrder, Task2ClearsItsFaultCounterFirstAndMarksItselfDone) {
    resetController();
    g_Tsk2FaultCount = 12;
    // Neither 0 nor the preset 12, so a hook that never ran would be noticed.
    uint32_t seenAtFirstCall = 99;
    // The hook looks at the globals from inside a recorded call, which shows the order of
    // assignments that the trace alone cannot. It holds references to locals of this test and must
    // not be called after the test has ended.
    tasktrace::onCall = [&](const std::string& fn) {
        if (fn == "Encoder_UpdateTask2") seenAtFirstCall = g_Tsk2FaultCount;
        if (fn == "Datapass_PushTask2") {
            // At the last call the done flag must still be 0; it is set only after the data pass.
            EXPECT_EQ(g_Task2Done, 0u);
        }
    };
    Control_Task2();
    EXPECT_EQ(seenAtFirstCall, 0u);
    EXPECT_EQ(g_Task2Done, 1u);
}

// ---- Task3 and the background task ----

const Calls kTask3Start = {"Datapass_PopTask2", "Protection_Temperature_Task3", "GridMonitor_Task3"};

// Pumpback mode drops the generator speed check. Low-speed mode drops the stator monitor and swaps
// the current limit calculation at the end for its own version.
Calls rotorSideTask3(bool pumpback, bool lowSpeed) {
    Calls c;
    if (!pumpback) c.push_back("GSC_CheckGeneratorSpeed");
    if (!lowSpeed) c.push_back("Stator_Monitor_Task3");
    c = cat({c, {"GSC_Calculation_Task3", "GSC_ScaleCalc_Task3", "GSC_ControllerAlarm", "LowSpeed_TsCompesation_Task3",
                 "Grid_TorqueCompensation_Task3", "OverLoadCalc_Task3"}});
    c.push_back(lowSpeed ? "GSC_LowSpeedCurrentLimit_Task3" : "GSC_CaculateCurrentLimit_Task3");
    return c;
}

TEST(TaskCallOrder, Task3) {
    // A requested rule rerun comes last, after the current limit has been calculated with the
    // parameters as they were.
    runCases(Control_Task3, {
        {"doubly fed", [] {}, cat({kTask3Start, rotorSideTask3(false, false)})},
        {"pumpback mode", [] { gParam.pump_PumpbackModeEnb = 1; }, cat({kTask3Start, rotorSideTask3(true, false)})},
        {"low-speed mode", [] { gsc_LowSpeedModeAct = 1; }, cat({kTask3Start, rotorSideTask3(false, true)})},
        {"rule rerun requested", [] { gParam_RuleTrigger = 1; },
         cat({kTask3Start, rotorSideTask3(false, false), {"Parameter_Rules"}})},
    });
}

TEST(TaskCallOrder, Task3ReadsTheDataPassBeforeClearingItsFaultCounter) {
    resetController();
    // The first call must still see 7 and the second must see 0, which places the clearing between
    // them.
    g_Tsk3FaultCount = 7;
    uint32_t atPop = 0, atTemperature = 99;
    tasktrace::onCall = [&](const std::string& fn) {
        if (fn == "Datapass_PopTask2") atPop = g_Tsk3FaultCount;
        if (fn == "Protection_Temperature_Task3") atTemperature = g_Tsk3FaultCount;
    };
    Control_Task3();
    EXPECT_EQ(atPop, 7u);
    EXPECT_EQ(atTemperature, 0u);
}

TEST(TaskCallOrder, RuleRerunIsCountedAndItsRequestCleared) {
    resetController();
    gParam_RuleTrigger = 1;
    Control_Task3();
    EXPECT_EQ(g_paramRuleTriggerCount, 1u);
    EXPECT_EQ(gParam_RuleTrigger, 0u);
    // Empties the trace so that the count below covers only the second run, which has no request
    // pending.
    tasktrace::reset();
    Control_Task3();
    EXPECT_EQ(g_paramRuleTriggerCount, 1u);
    EXPECT_EQ(std::count(tasktrace::calls.begin(), tasktrace::calls.end(), "Parameter_Rules"), 0);
}

TEST(TaskCallOrder, TasksInitedOnceTask3AndTheBackgroundTaskHaveRun) {
    struct Case {
        uint32_t task3Done, backgroundDone;
        void (*body)();
        uint32_t inited;
    };
    // Each body marks its own task as done, so only the other task's flag decides: Control_Task3
    // with the background flag at 1 gives 1, with both flags at 0 it gives 0.
    const Case cases[] = {
        {0, 1, Control_Task3, 1},
        {0, 0, Control_Task3, 0},
        {1, 0, Control_BackgroundTask, 1},
        {0, 0, Control_BackgroundTask, 0},
    };
    for (const Case& c : cases) {
        resetController();
        g_Task3Done = c.task3Done;
        g_TaskBackgroundDone = c.backgroundDone;
        // Starts at the opposite of the expected value, so the body has to write the flag in both
        // directions.
        g_TasksInited = 1 - c.inited;
        c.body();
        EXPECT_EQ(g_TasksInited, c.inited);
    }
    // Load-time value: the background task counts as done until the first Task3.
    EXPECT_EQ(ControllerState{}.g_TaskBackgroundDone, 1u);
}

// ---- counters, frame steps and the test state ----

TEST(TaskBodies, FrameStepsCycleAndCarrierHalvesAlternate) {
    resetController();
    std::vector<uint32_t> lscSteps, gscSteps;
    std::vector<int32_t> lscHalves, gscHalves;
    std::vector<float> deltas;
    // Seven runs with six frames show the step going from 1 up to 6, back to 1 and on to 2.
    for (int run = 0; run < 7; ++run) {
        LSC_Control_Task1();
        lscSteps.push_back(lsc_Task1St);
        lscHalves.push_back(lsc_PwmInitState);
    }
    for (int run = 0; run < 5; ++run) {
        GSC_Control_Task1();
        gscSteps.push_back(gsc_Task1St);
        gscHalves.push_back(gsc_PwmInitState);
        deltas.push_back(gsc1_GridT1TmDelta);
    }
    EXPECT_EQ(lscSteps, (std::vector<uint32_t>{2, 3, 4, 5, 6, 1, 2}));
    EXPECT_EQ(gscSteps, (std::vector<uint32_t>{2, 3, 4, 1, 2}));
    // The half is 1 after an odd number of passes and 0 after an even number.
    EXPECT_EQ(lscHalves, (std::vector<int32_t>{1, 0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(gscHalves, (std::vector<int32_t>{1, 0, 1, 0, 1}));
    const float half = -0.5f * dt1Lsc;
    // The time offset follows the carrier half: zero when the half is 1, minus half of dt1Lsc when
    // it is 0.
    EXPECT_EQ(deltas, (std::vector<float>{0.0f, half, 0.0f, half, 0.0f}));
    EXPECT_EQ(lsc1_Task1Pass, 7);
    EXPECT_EQ(GenTask1Pass, 5);
}

TEST(TaskBodies, PassCountersWrapLikeUnsignedCounters) {
    resetController();
    // One more pass from here would overflow a signed addition, which C++ leaves undefined, so the
    // count has to wrap as unsigned does. The result INT32_MIN is even, which gives half 0.
    lsc1_Task1Pass = INT32_MAX;
    GenTask1Pass = -1;
    LSC_Control_Task1();
    GSC_Control_Task1();
    EXPECT_EQ(lsc1_Task1Pass, INT32_MIN);
    EXPECT_EQ(lsc_PwmInitState, 0);
    EXPECT_EQ(GenTask1Pass, 0);
    EXPECT_EQ(gsc_PwmInitState, 0);
}

// The test bit follows the commands every run; PWM is switched off once after
// a test run, by the previous-run copy of the test state.
TEST(TaskBodies, LeavingTheTestPathSwitchesPwmOffOnce) {
    // The references let one loop check both sides. They stay valid across resetController, which
    // assigns new values into the existing objects.
    struct Side {
        const char* name;
        void (*body)();
        uint32_t& pwm;
        SeqStateBits& bits;
        uint32_t& testState;
    };
    Side sides[] = {
        {"line side", LSC_Control_Task1, lsc_PwmEnb, lsc_SeqStateBits, LSC_TestState},
        {"rotor side", GSC_Control_Task1, gsc_PwmEnb, gsc_Seq_StateBits, GSC_TestState},
    };
    for (Side& s : sides) {
        SCOPED_TRACE(s.name);
        resetController();
        g_TasksInited = 1;
        commandCellTest();
        std::vector<uint32_t> testBit, pwm;
        for (int run = 0; run < 6; ++run) {
            if (run == 2) gCellTest_OpenloopCommand = 0;  // test finished
            s.pwm = 1;                                      // the test or a sequence keeps PWM on
            tasktrace::reset();
            s.body();
            testBit.push_back(s.bits.TestStateBit);
            pwm.push_back(s.pwm);
        }
        EXPECT_EQ(testBit, (std::vector<uint32_t>{1, 1, 0, 0, 0, 0}));
        // The command drops before run 2, so the test bit is 0 from that run on, but PWM goes off
        // only in run 3, one run later. In runs 4 and 5 the value 1 written before the body is
        // left alone.
        EXPECT_EQ(pwm, (std::vector<uint32_t>{1, 1, 1, 0, 1, 1}));
        EXPECT_EQ(s.testState, 0u);
    }
}

TEST(TaskBodies, EndOfAnOpenLoopRunSwitchesPwmOff) {
    resetController();
    // An old value of 1 with a present value of 0 sets up the first run after the open-loop drive
    // was switched off.
    LSC_OpenLoopEnb_old = 1;
    LSC_OpenLoopEnb = 0;
    GSC_OpenLoopEnb_old = 1;
    GSC_OpenLoopEnb = 0;
    lsc_PwmEnb = gsc_PwmEnb = 1;
    LSC_Control_Task1();
    GSC_Control_Task1();
    EXPECT_EQ(lsc_PwmEnb, 0u);
    EXPECT_EQ(gsc_PwmEnb, 0u);
}

TEST(TaskBodies, TestBitLeavesTheOtherStateBitsAlone) {
    resetController();
    // 0x39 is bits 0, 3, 4 and 5. The test bit is bit 6, so the word must become 0x79 during the
    // test and return to 0x39 after it.
    Bits_SetWord(lsc_SeqStateBits, 0x39u);  // idle and the three test selections
    commandCellTest();
    LSC_Control_Task1();
    EXPECT_EQ(Bits_Word(lsc_SeqStateBits), 0x79u);
    // Taking away the enable is enough to leave the test, even though the command is still set.
    gTest_UnitTestEnb = 0;
    LSC_Control_Task1();
    EXPECT_EQ(Bits_Word(lsc_SeqStateBits), 0x39u);
}

}  // namespace
