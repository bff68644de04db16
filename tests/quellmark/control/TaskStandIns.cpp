// Link-time stand-ins for every function the task bodies call. The task-body
// sources are compiled into this test on their own, so these are the only
// definitions of the names below.
#include "TaskTrace.h"

#include "control/ControlDatapass.h"
#include "control/ControlSequence.h"
#include "control/ControlSequenceGenerator.h"
#include "control/ControlSequenceGrid.h"
#include "control/ControlTest.h"
#include "gsc/Encoder_Feedback.h"
#include "gsc/GSC_BridgeThermalTest.h"
#include "gsc/GSC_CurrentLimit.h"
#include "gsc/GSC_CurrentRegulator.h"
#include "gsc/GSC_DynamicLimit.h"
#include "gsc/GSC_Feedback.h"
#include "gsc/GSC_FluxCurrentCommand.h"
#include "gsc/GSC_MotorModel.h"
#include "gsc/GSC_OverLoad.h"
#include "gsc/GSC_PWM.h"
#include "gsc/GSC_SpeedMonitor.h"
#include "gsc/GSC_Torque2IdCmd.h"
#include "gsc/GSC_TorqueCompensation.h"
#include "gsc/GSC_Transformation.h"
#include "gsc/GetTorqueAndQPowerCommand.h"
#include "gsc/SSO.h"
#include "lsc/ChopperProtection.h"
#include "lsc/GridControl_PreControl.h"
#include "lsc/GridMonitor_Task3.h"
#include "lsc/LSCFault.h"
#include "lsc/LSC_CurrentRegulator.h"
#include "lsc/LSC_DCLinkVReg.h"
#include "lsc/LSC_Feedback.h"
#include "lsc/LSC_Offsets.h"
#include "lsc/LSC_PWM.h"
#include "lsc/LSC_PhaseLockLoop.h"
#include "lsc/LSC_Transformation.h"
#include "lsc/PosNegSeq.h"
#include "lsc/StatorFault.h"
#include "lsc/Stator_Feedback.h"
#include "lsc/Stator_Monitor.h"
#include "lsc/TemperatureFeedback.h"
#include "params/ControlParamRule.h"

namespace tasktrace {
std::vector<std::string> calls;
std::function<void(const std::string&)> onCall;
}  // namespace tasktrace

// Defines a complete function, so the uses below take no semicolon. The # operator turns the
// argument into the recorded text: STAND_IN(LSC_Feedback) defines void LSC_Feedback() and records
// "LSC_Feedback", so the trace name cannot drift from the function name. The body computes
// nothing, so whatever a task body expects a callee to change has to be written by the hook. The
// fixed form void fn() suits only functions without arguments or result. The order of the list
// below has no effect on the trace, which follows the calls.
#define STAND_IN(fn)                                           \
    void fn() {                                                \
        tasktrace::calls.emplace_back(#fn);                    \
        if (tasktrace::onCall) tasktrace::onCall(#fn);         \
    }

// Line side, monitors and protections.
STAND_IN(LSC_Feedback)
STAND_IN(LSC_RMS_Task1)
STAND_IN(Feedback_OffsetsVdcT2)
STAND_IN(LSC_Abc2Dq)
STAND_IN(LSC_Calculation)
STAND_IN(LSC_Dq2Abc)
STAND_IN(LSC_PhaseLockLoop)
STAND_IN(Stator_PhaseLockLoop)
STAND_IN(LSC_CurrentRegulator)
STAND_IN(GridMonitor_Task1)
STAND_IN(LSC_DCLinkVReg)
STAND_IN(LSC_OverCurrentRetry)
STAND_IN(LSC_PWM_CaculateReference)
STAND_IN(LSC_PWM_PulseCal)
STAND_IN(GridControl_PreControl)
STAND_IN(GridMonitor_Task2)
STAND_IN(GridMonitor_Task3)
STAND_IN(LSC_PosNegSeq_CalGridVoltage_Task2)
STAND_IN(Stator_Monitor_Task2)
STAND_IN(GSC_DiagVarCalc_Task2)
STAND_IN(Grid_DiagVarCalc_Task2)
STAND_IN(Grid_CalculateGridVariables_Task2)
STAND_IN(GSC_Calculation_Task3)
STAND_IN(LSC_PosNegSeq_CalGridVoltage_Task1)
STAND_IN(Stator_PosNegVoltage_Task1)
STAND_IN(Stator_PosNegVoltage_Task2)
STAND_IN(Grid_PosNegSeq_Cal_Task2)
STAND_IN(StatorSync_DetectOverCurrent)
STAND_IN(Stator_CheckVoltsFault_Task2)
STAND_IN(Stator_CheckCT)
STAND_IN(Stator_Monitor_Task3)
STAND_IN(Stator_ProcessFeedback_Task2)
STAND_IN(StatorCurrentFbkCalcT2)
STAND_IN(Stator_Monitor_Task1)
STAND_IN(Protection_Temperature_Task2)
STAND_IN(Protection_Temperature_Task3)
STAND_IN(FRT_Chopper_ThermalModel)
STAND_IN(FRT_Chopper_Protection)
STAND_IN(FRT_Chopper_SelfCheck)

// Rotor side.
STAND_IN(Encoder_UpdateTask1)
STAND_IN(Encoder_UpdateTask2)
STAND_IN(GSC_Feedback)
STAND_IN(FilterCircuit_RMS)
STAND_IN(GSC_Calculation_Task2)
STAND_IN(GSC_Abc2Dq)
STAND_IN(GSC_Dq2Abc)
STAND_IN(Stator_Abc2Dq)
STAND_IN(GSC_SpeedAnglCalc)
STAND_IN(GSC_LowSpeed_SpeedAnglCalc)
STAND_IN(GSC_AlignEncoderMarker_Task2)
STAND_IN(GSC_MotorElectricalModel)
STAND_IN(GSC_ScaleCalc_Task3)
STAND_IN(GSC_SpeedCalc_Task2)
STAND_IN(GSC_CheckGeneratorSpeed)
STAND_IN(GSC_ControllerAlarm)
STAND_IN(GSC_BridgeThermalTest_Task1)
STAND_IN(GSC_GetTorqueCommand)
STAND_IN(GSC_FluxCurrentCommand)
STAND_IN(LowSpeed_TsCompesation_Task3)
STAND_IN(GSC_Torque2IdCmd)
STAND_IN(Grid_TorqueCompensation_Task3)
STAND_IN(GSC_CurrentRegulator)
STAND_IN(GSC_OverCurrentRetry)
STAND_IN(GSC_PreControl_Task1)
STAND_IN(GSC_PreControl_Task2)
STAND_IN(GSC_ComposeModulationIndexCommand)
STAND_IN(GSC_LowSpeed_ComposeModulationIndexCommand)
STAND_IN(GSC_PWM_CaculateReference)
STAND_IN(Rotor_PWM_CaculatePulse)
STAND_IN(FRT_GSC_TransientDamping)
STAND_IN(SSO_CurrentRegulator)
STAND_IN(FRT_GSC_DampingLimit)
STAND_IN(GSC_DynamicLimit)
STAND_IN(GSC_CaculateCurrentLimit_Task3)
STAND_IN(GSC_LowSpeedCurrentLimit_Task3)
STAND_IN(OverLoadCalc_Task3)

// Sequences, test modes, data pass and rules.
STAND_IN(Sequence_StaticLogic)
STAND_IN(Sequence)
STAND_IN(SequenceTask_CircuitBreaker)
STAND_IN(LSC_Sequence_StaticLogic)
STAND_IN(LSC_Sequence)
STAND_IN(Chopper_DischargeSequence)
STAND_IN(Chopper_AutoCheckTask2)
STAND_IN(Capacitor_AutoCheckTask2)
STAND_IN(GSC_Sequence_StaticLogic)
STAND_IN(GSC_VerifyDCLink_Task2)
STAND_IN(GSC_Sequence)
STAND_IN(SequenceTask_Synchronization)
STAND_IN(UnitTest_Task2)
STAND_IN(LSC_OpenLoopTest)
STAND_IN(GSC_OpenLoopTest)
STAND_IN(Datapass_PushTask2)
STAND_IN(Datapass_PopTask2)
STAND_IN(Parameter_Rules)
