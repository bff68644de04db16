#include "control/ControlTask1.h"

#include <cstdint>

#include "control/ControlTest.h"
#include "gsc/Encoder_Feedback.h"
#include "gsc/GSC_BridgeThermalTest.h"
#include "gsc/GSC_CurrentRegulator.h"
#include "gsc/GSC_Feedback.h"
#include "gsc/GSC_MotorModel.h"
#include "gsc/GSC_PWM.h"
#include "gsc/GSC_Torque2IdCmd.h"
#include "gsc/GSC_Transformation.h"
#include "gsc/GetTorqueAndQPowerCommand.h"
#include "gsc/SSO.h"
#include "lsc/ChopperProtection.h"
#include "lsc/GridControl_PreControl.h"
#include "lsc/LSC_CurrentRegulator.h"
#include "lsc/LSC_DCLinkVReg.h"
#include "lsc/LSC_Feedback.h"
#include "lsc/LSC_PWM.h"
#include "lsc/LSC_PhaseLockLoop.h"
#include "lsc/LSC_Transformation.h"
#include "lsc/PosNegSeq.h"
#include "lsc/StatorFault.h"
#include "lsc/Stator_Monitor.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

namespace {

// One more Task1 run; the count wraps like the unsigned counter it is.
// Returns 1 when the new count is odd (the carrier half this run serves).
int32_t countTask1Pass(int32_t& pass) {
    const uint32_t next = static_cast<uint32_t>(pass) + 1u;
    pass = static_cast<int32_t>(next);
    return (next & 1u) != 0 ? 1 : 0;
}

// A power-module open-loop or pulse test is commanded and the tests are enabled.
bool cellTestCommanded() {
    return (gCellTest_OpenloopCommand != 0 || gCellTest_PulseTestCommand != 0) && gTest_UnitTestEnb != 0;
}

// The test bit of a converter from the power-module test commands, and PWM off
// once when an open-loop or test run has ended; the previous-run copy of the
// test state is taken. Returns true on the test path.
bool selectTestPath(SeqStateBits& stateBits, uint32_t openLoopEnbOld, uint32_t openLoopEnb, uint32_t& testStateOld,
                    uint32_t testState, uint32_t& pwmEnb) {
    if (cellTestCommanded()) {
        stateBits.TestStateBit = 1;
    } else {
        stateBits.TestStateBit = 0;
        if ((openLoopEnbOld != 0 && openLoopEnb == 0) || (testStateOld != 0 && testState == 0)) pwmEnb = 0;
    }
    testStateOld = testState;
    return stateBits.TestStateBit != 0;
}

// The next step within the Task2 frame, back to 1 after the last one.
void advanceFrameStep(uint32_t& step, uint32_t frames) {
    step += 1;
    if (step > frames) step = 1;
}

}  // namespace

void LSC_Control_Task1() {
    lsc_PwmInitState = countTask1Pass(lsc1_Task1Pass);

    LSC_Feedback();
    LSC_OverCurrentRetry();

    if (selectTestPath(lsc_SeqStateBits, LSC_OpenLoopEnb_old, LSC_OpenLoopEnb, LSC_TestState_old, LSC_TestState,
                       lsc_PwmEnb)) {
        // Test path: regulators held, the open-loop drive if enabled.
        LSC_TestState = 1;
        GridControl_PreControl();
        if (LSC_OpenLoopEnb != 0) LSC_OpenLoopTest();
    } else {
        LSC_TestState = 0;
        if (g_TasksInited != 0) {
            LSC_RMS_Task1();
            LSC_Abc2Dq();
            LSC_Calculation();
            LSC_PosNegSeq_CalGridVoltage_Task1();
            LSC_PhaseLockLoop();
            GridMonitor_Task1();
            if (lsc_IRegEnb == 0) {
                GridControl_PreControl();
            } else if (gParam.lsc_OpenLoopVoltageEnb != 0) {
                // Open-loop voltage: the grid voltage feed-forward as d command.
                lsc_UdCmd = static_cast<float>(static_cast<double>(-lsc_IRegVnomFf * lsc_VdcFbkRcp) * 1.73205080757);
                lsc_UqCmd = 0;
                lsc_VRegErr = 0;
            } else {
                LSC_DCLinkVReg();
                LSC_CurrentRegulator();
            }
            FRT_Chopper_ThermalModel();
            FRT_Chopper_Protection();
            FRT_Chopper_SelfCheck();
        } else {
            GridControl_PreControl();
        }
        LSC_Dq2Abc();
        LSC_PWM_CaculateReference();
    }

    LSC_PWM_PulseCal();

    advanceFrameStep(lsc_Task1St, gParam.lsc_Task1Frames);
}

void GSC_Control_Task1() {
    // Time from the line-side sampling instant to this one, s.
    gsc1_GridT1TmDelta = (gsc_Task1St & 1u) != 0 ? 0.0f : -0.5f * dt1Lsc;

    gsc_PwmInitState = countTask1Pass(GenTask1Pass);

    GSC_Feedback();
    GSC_OverCurrentRetry();

    if (selectTestPath(gsc_Seq_StateBits, GSC_OpenLoopEnb_old, GSC_OpenLoopEnb, GSC_TestState_old, GSC_TestState,
                       gsc_PwmEnb)) {
        GSC_TestState = 1;
        GSC_PreControl_Task1();
        if (GSC_OpenLoopEnb != 0) GSC_OpenLoopTest();
    } else {
        GSC_TestState = 0;
        GSC_GetTorqueCommand();
        if (gsc_LowSpeedModeAct != 0) {
            // Low-speed (induction-motor) mode.
            if (gsc_IRegEnb != 0) {
                GSC_Abc2Dq();
                GSC_MotorElectricalModel();
                GSC_Torque2IdCmd();
                GSC_CurrentRegulator();
                GSC_LowSpeed_SpeedAnglCalc();
                GSC_LowSpeed_ComposeModulationIndexCommand();
                GSC_Dq2Abc();
            } else {
                if (gsc_Seq_StateBits.IdleBit == 0) GSC_Abc2Dq();
                GSC_PreControl_Task1();
            }
        } else {
            // Doubly-fed operation.
            Stator_Abc2Dq();
            Stator_PosNegVoltage_Task1();
            if (gsc_IRegEnb != 0) {
                StatorSync_DetectOverCurrent();
                Stator_PhaseLockLoop();
                Stator_Monitor_Task1();
                GSC_Abc2Dq();
                GSC_MotorElectricalModel();
                GSC_Torque2IdCmd();
                FRT_GSC_TransientDamping();
                GSC_CurrentRegulator();
                SSO_CurrentRegulator();
                GSC_ComposeModulationIndexCommand();
                GSC_SpeedAnglCalc();
                GSC_Dq2Abc();
            } else {
                Stator_PhaseLockLoop();
                Stator_Monitor_Task1();
                if (gsc_Seq_StateBits.IdleBit == 0) GSC_Abc2Dq();
                GSC_PreControl_Task1();
                GSC_BridgeThermalTest_Task1();
            }
        }
        GSC_PWM_CaculateReference();
    }

    Rotor_PWM_CaculatePulse();

    advanceFrameStep(gsc_Task1St, gParam.gsc_Task1Frames);
}

void Control_Task1() {
    g_Tsk1FaultCount = 0;
    Encoder_UpdateTask1();
    if (os_Task1GenTrigger != 0) GSC_Control_Task1();
    LSC_Control_Task1();
}

void SaberSim_TestCommand_Task1() {}
