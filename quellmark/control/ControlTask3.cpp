#include "control/ControlTask3.h"

#include "control/ControlDatapass.h"
#include "gsc/GSC_CurrentLimit.h"
#include "gsc/GSC_FluxCurrentCommand.h"
#include "gsc/GSC_MotorModel.h"
#include "gsc/GSC_OverLoad.h"
#include "gsc/GSC_SpeedMonitor.h"
#include "gsc/GSC_TorqueCompensation.h"
#include "lsc/GridMonitor_Task3.h"
#include "lsc/StatorFault.h"
#include "lsc/TemperatureFeedback.h"
#include "params/ControlParamRule.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

void Control_Task3() {
    Datapass_PopTask2();
    g_Tsk3FaultCount = 0;

    Protection_Temperature_Task3();
    LSC_Control_Task3();
    GSC_Control_Task3();

    // Rerun the parameter rules on request.
    if (gParam_RuleTrigger != 0) {
        g_paramRuleTriggerCount += 1;
        Parameter_Rules();
        gParam_RuleTrigger = 0;
    }

    g_Task3Done = 1;
    g_TasksInited = (g_Task3Done != 0 && g_TaskBackgroundDone != 0) ? 1 : 0;
}

void LSC_Control_Task3() { GridMonitor_Task3(); }

void GSC_Control_Task3() {
    if (gParam.pump_PumpbackModeEnb == 0) GSC_CheckGeneratorSpeed();
    if (gsc_LowSpeedModeAct == 0) Stator_Monitor_Task3();
    GSC_Calculation_Task3();
    GSC_ScaleCalc_Task3();
    GSC_ControllerAlarm();
    LowSpeed_TsCompesation_Task3();
    Grid_TorqueCompensation_Task3();
    OverLoadCalc_Task3();
    if (gsc_LowSpeedModeAct != 0)
        GSC_LowSpeedCurrentLimit_Task3();
    else
        GSC_CaculateCurrentLimit_Task3();
}
