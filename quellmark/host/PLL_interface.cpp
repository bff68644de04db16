#include "host/PLL_interface.h"

#include <cstdio>
#include <new>

#include "control/NumericConvert.h"
#include "host/BIOSEmulation.h"
#include "host/PLLTEST.h"
#include "host/testCode.h"
#include "params/ControlParamInit.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"
#include "state/varInput.h"

namespace {

// The termination text, as the bytes of its code page 936 encoding.
constexpr char kTerminateText[] = "\xD6\xB4\xD0\xD0\xD6\xD5\xD6\xB9\xBA\xAF\xCA\xFD";

// Every Init starts from the load-time values of the controller variables and
// of the parameter block, whatever ran before it in the process.
void resetToLoadTime() {
    g_state = ControllerState{};
    g_local = InstanceLocals{};
    g_process = ProcessVars{};
    Param_ResetToLoadTime();
}

}  // namespace

void MsgPrint(const char* text) {
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int32_t InitQuellmark(PLLTEST** object, int32_t, int32_t, int32_t, double* params, double*,
                      double*, int32_t, char* state, double, double) {
    PLLTEST* obj = new (std::nothrow) PLLTEST();
    *object = obj;
    if (!obj) {
        MsgPrint("instance create failed");
        return 1;
    }
    obj->init();
    obj->Omega = 6.283185307179586 * params[0];
    resetToLoadTime();
    initForceParm();
    DataBackup(state);
    return 0;
}

int32_t StepQuellmark(PLLTEST* object, int32_t, const double* in, double* out, int32_t snapshot,
                      char* state, double) {
    DataRestore(state);
    object->Va = in[0];
    object->Vb = in[1];
    object->Vc = in[2];

    StatorVoltAB = in[0];
    StatorVoltBC = in[1];
    CircBkrVoltAB = in[2];
    CircBkrVoltBC = in[3];
    GridVoltAB = in[4];
    GridVoltBC = in[5];
    VoltDCbus1 = 0.5 * in[6];
    VoltDCbus2 = 0.5 * in[6];
    StatorABFilt = in[7];
    StatorBCFilt = in[8];
    StatorCurA = in[9];
    StatorCurB = in[10];
    LineCurA = in[11];
    LineCurB = in[12];
    RotorCurA = in[13];
    RotorCurB = in[14];
    speedPU = in[15];
    MechAngle = in[16];
    StatorVoltABFilt = StatorABFilt;
    StatorVoltBCFilt = StatorBCFilt;
    Start = in[17];
    saberSim_TorqueCommand = static_cast<float>(in[18]);
    saberSim_QPowerCommand = static_cast<float>(in[19]);
    EnableSimFault = Util_TruncToInt32(in[20]);
    DisEnableFRT_Function = Util_TruncToInt32(in[21]);
    // Ride-through settings the host gives every step.
    Param_HostCopy(gParam.frt_HvrtIqRefOnLvl, in[22]);
    Param_HostCopy(gParam.frt_HvrtIqRefHyst, in[23]);
    Param_HostCopy(gParam.frt_HvrtIqMargin, in[24]);
    Param_HostCopy(gParam.frt_HvrtLscDeadbandPu, in[25]);
    Param_HostCopy(gParam.frt_HvrtDeadbandPu, in[26]);
    Param_HostCopy(gParam.frt_HvrtIqMagMargin, in[27]);
    Param_HostCopy(gParam.frt_AsymHvrtOnLvl, in[28]);

    object->step();
    testadd();
    StepCal();
    DataBackup(state);

    out[0] = rotorUa;
    out[1] = rotorUb;
    out[2] = rotorUc;
    out[3] = gsc_PwmEnb;
    out[4] = lineUa;
    out[5] = lineUb;
    out[6] = lineUc;
    out[7] = lsc_PwmEnb;
    out[8] = seq_Status;
    out[9] = lsc_SeqStatus;
    out[10] = gsc_SeqStatus;
    out[11] = stator_SyncStatus;
    out[12] = gCB_RunCmd;
    out[13] = g_FaultNumber;
    out[14] = InterruptCounter;
    out[15] = os_Task1GenTrigger;
    out[16] = g_StatorContactorONCmd_Z1;
    out[17] = g_DCChopperEnbZ1;
    out[18] = lsc_VdcFbkT2;
    out[19] = io_MainContactor_OnCmd;
    out[20] = saberSim_VdcGrid;
    out[21] = lsc_VdcFbk;
    out[22] = lsc_VdcRef;
    out[23] = gsc_TorqueCmdIn;
    out[24] = command_QPower;
    out[25] = lsc_PllOmegaT2;
    out[26] = lsc_AngElecFbk;
    out[27] = lvrt_Action;
    out[28] = hvrt_Action;
    out[29] = lsc_Vab;
    out[30] = lsc_Vbc;
    out[31] = grid_VMagPosPuT2;

    if (snapshot == 1) object->snapshot_test(state);
    return 0;
}

int32_t TerminateQuellmark(PLLTEST* object) {
    MsgPrint(kTerminateText);
    delete object;
    return 0;
}
