#include "control/ControlTask2.h"

#include "control/ControlDatapass.h"
#include "control/ControlSequence.h"
#include "control/ControlSequenceGenerator.h"
#include "control/ControlSequenceGrid.h"
#include "control/ControlTest.h"
#include "gsc/Encoder_Feedback.h"
#include "gsc/GSC_CurrentRegulator.h"
#include "gsc/GSC_DynamicLimit.h"
#include "gsc/GSC_Feedback.h"
#include "gsc/GSC_FluxCurrentCommand.h"
#include "gsc/GSC_SpeedMonitor.h"
#include "gsc/GSC_Transformation.h"
#include "gsc/SSO.h"
#include "lsc/GridMonitor_Task3.h"
#include "lsc/LSCFault.h"
#include "lsc/LSC_Offsets.h"
#include "lsc/PosNegSeq.h"
#include "lsc/StatorFault.h"
#include "lsc/Stator_Feedback.h"
#include "lsc/TemperatureFeedback.h"
#include "state/StateVars.h"

void Control_Task2() {
    g_Tsk2FaultCount = 0;

    Encoder_UpdateTask2();
    Stator_ProcessFeedback_Task2();
    Protection_Temperature_Task2();

    // Static logic of both converters and of the converter, then the main and
    // breaker sequences.
    LSC_Sequence_StaticLogic();
    GSC_Sequence_StaticLogic();
    Sequence_StaticLogic();
    Sequence();
    SequenceTask_CircuitBreaker();

    GSC_Control_Task2();
    LSC_Control_Task2();

    UnitTest_Task2();
    Datapass_PushTask2();

    g_Task2Done = 1;
}

void GSC_Control_Task2() {
    Stator_CheckVoltsFault_Task2();
    GSC_VerifyDCLink_Task2();
    GSC_SpeedCalc_Task2();
    StatorCurrentFbkCalcT2();
    GSC_Sequence();
    SequenceTask_Synchronization();
    FilterCircuit_RMS();
    if (g_TasksInited != 0) {
        Stator_Monitor_Task2();
        Grid_PosNegSeq_Cal_Task2();
    }
    GSC_AlignEncoderMarker_Task2();
    GSC_FluxCurrentCommand();
    FRT_GSC_DampingLimit();
    if (g_TasksInited != 0) GSC_DynamicLimit();
    Stator_CheckCT();
    GSC_DiagVarCalc_Task2();
    Stator_PosNegVoltage_Task2();
    if (gsc_IRegEnb == 0) GSC_PreControl_Task2();
    GSC_Calculation_Task2();
}

void LSC_Control_Task2() {
    LSC_Sequence();
    Chopper_DischargeSequence();
    if (g_TasksInited == 0) return;
    Chopper_AutoCheckTask2();
    Capacitor_AutoCheckTask2();
    Feedback_OffsetsVdcT2();
    GridMonitor_Task2();
    Grid_DiagVarCalc_Task2();
    Grid_CalculateGridVariables_Task2();
    LSC_PosNegSeq_CalGridVoltage_Task2();
}

void SaberSim_TestCommand_Task2() {}
