#include "host/PLL_interface.h"

#include <cstdio>
#include <new>

#include "control/NumericConvert.h"
#include "host/BIOSEmulation.h"
#include "host/HostChannels.h"
#include "host/PLLTEST.h"
#include "host/testCode.h"
#include "params/ControlParamInit.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"
#include "state/varInput.h"

namespace {

// The termination text, as the bytes of its code page 936 encoding.
constexpr char kTerminateText[] = "\xD6\xB4\xD0\xD0\xD6\xD5\xD6\xB9\xBA\xAF\xCA\xFD";

}  // namespace

// Every Init starts from the load-time values of the controller variables and
// of the parameter block, whatever ran before it in the process.
void Quellmark_ResetToLoadTime() {
    g_state = ControllerState{};
    g_local = InstanceLocals{};
    g_process = ProcessVars{};
    Param_ResetToLoadTime();
}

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
    Quellmark_ResetToLoadTime();
    initForceParm();
    DataBackup(state);
    return 0;
}

int32_t StepQuellmark(PLLTEST* object, int32_t, const double* in, double* out, int32_t snapshot,
                      char* state, double) {
    DataRestore(state);
    object->Va = in[HostIn::StatorVoltAB];
    object->Vb = in[HostIn::StatorVoltBC];
    object->Vc = in[HostIn::CircBkrVoltAB];

    StatorVoltAB = in[HostIn::StatorVoltAB];
    StatorVoltBC = in[HostIn::StatorVoltBC];
    CircBkrVoltAB = in[HostIn::CircBkrVoltAB];
    CircBkrVoltBC = in[HostIn::CircBkrVoltBC];
    GridVoltAB = in[HostIn::GridVoltAB];
    GridVoltBC = in[HostIn::GridVoltBC];
    VoltDCbus1 = 0.5 * in[HostIn::VoltDCbus];
    VoltDCbus2 = 0.5 * in[HostIn::VoltDCbus];
    StatorABFilt = in[HostIn::StatorABFilt];
    StatorBCFilt = in[HostIn::StatorBCFilt];
    StatorCurA = in[HostIn::StatorCurA];
    StatorCurB = in[HostIn::StatorCurB];
    LineCurA = in[HostIn::LineCurA];
    LineCurB = in[HostIn::LineCurB];
    RotorCurA = in[HostIn::RotorCurA];
    RotorCurB = in[HostIn::RotorCurB];
    speedPU = in[HostIn::speedPU];
    MechAngle = in[HostIn::MechAngle];
    StatorVoltABFilt = StatorABFilt;
    StatorVoltBCFilt = StatorBCFilt;
    Start = in[HostIn::Start];
    saberSim_TorqueCommand = static_cast<float>(in[HostIn::TorqueCommand]);
    saberSim_QPowerCommand = static_cast<float>(in[HostIn::QPowerCommand]);
    EnableSimFault = Util_TruncToInt32(in[HostIn::EnableSimFault]);
    DisEnableFRT_Function = Util_TruncToInt32(in[HostIn::DisEnableFRT_Function]);
    // Ride-through settings the host gives every step.
    Param_HostCopy(gParam.frt_HvrtIqRefOnLvl, in[HostIn::frt_HvrtIqRefOnLvl]);
    Param_HostCopy(gParam.frt_HvrtIqRefHyst, in[HostIn::frt_HvrtIqRefHyst]);
    Param_HostCopy(gParam.frt_HvrtIqMargin, in[HostIn::frt_HvrtIqMargin]);
    Param_HostCopy(gParam.frt_HvrtLscDeadbandPu, in[HostIn::frt_HvrtLscDeadbandPu]);
    Param_HostCopy(gParam.frt_HvrtDeadbandPu, in[HostIn::frt_HvrtDeadbandPu]);
    Param_HostCopy(gParam.frt_HvrtIqMagMargin, in[HostIn::frt_HvrtIqMagMargin]);
    Param_HostCopy(gParam.frt_AsymHvrtOnLvl, in[HostIn::frt_AsymHvrtOnLvl]);

    object->step();
    testadd();
    StepCal();
    DataBackup(state);

    out[HostOut::rotorUa] = rotorUa;
    out[HostOut::rotorUb] = rotorUb;
    out[HostOut::rotorUc] = rotorUc;
    out[HostOut::gsc_PwmEnb] = gsc_PwmEnb;
    out[HostOut::lineUa] = lineUa;
    out[HostOut::lineUb] = lineUb;
    out[HostOut::lineUc] = lineUc;
    out[HostOut::lsc_PwmEnb] = lsc_PwmEnb;
    out[HostOut::seq_Status] = seq_Status;
    out[HostOut::lsc_SeqStatus] = lsc_SeqStatus;
    out[HostOut::gsc_SeqStatus] = gsc_SeqStatus;
    out[HostOut::stator_SyncStatus] = stator_SyncStatus;
    out[HostOut::gCB_RunCmd] = gCB_RunCmd;
    out[HostOut::g_FaultNumber] = g_FaultNumber;
    out[HostOut::InterruptCounter] = InterruptCounter;
    out[HostOut::os_Task1GenTrigger] = os_Task1GenTrigger;
    out[HostOut::g_StatorContactorONCmd_Z1] = g_StatorContactorONCmd_Z1;
    out[HostOut::g_DCChopperEnbZ1] = g_DCChopperEnbZ1;
    out[HostOut::lsc_VdcFbkT2] = lsc_VdcFbkT2;
    out[HostOut::io_MainContactor_OnCmd] = io_MainContactor_OnCmd;
    out[HostOut::saberSim_VdcGrid] = saberSim_VdcGrid;
    out[HostOut::lsc_VdcFbk] = lsc_VdcFbk;
    out[HostOut::lsc_VdcRef] = lsc_VdcRef;
    out[HostOut::gsc_TorqueCmdIn] = gsc_TorqueCmdIn;
    out[HostOut::command_QPower] = command_QPower;
    out[HostOut::lsc_PllOmegaT2] = lsc_PllOmegaT2;
    out[HostOut::lsc_AngElecFbk] = lsc_AngElecFbk;
    out[HostOut::lvrt_Action] = lvrt_Action;
    out[HostOut::hvrt_Action] = hvrt_Action;
    out[HostOut::lsc_Vab] = lsc_Vab;
    out[HostOut::lsc_Vbc] = lsc_Vbc;
    out[HostOut::grid_VMagPosPuT2] = grid_VMagPosPuT2;

    if (snapshot == 1) object->snapshot_test(state);
    return 0;
}

int32_t TerminateQuellmark(PLLTEST* object) {
    MsgPrint(kTerminateText);
    delete object;
    return 0;
}
