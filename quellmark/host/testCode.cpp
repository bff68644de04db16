#include "host/testCode.h"

#include "host/BIOSEmulation.h"
#include "params/ControlParamInit.h"
#include "params/ControlParamRule.h"
#include "state/StateVars.h"

namespace {

// Harness state after the first rule run.
void resetHarnessFirst() {
    outputcnt = 0;
    Start = 0;
    SatorShortCmd = 1.0;
    gStatorContactor_OnCmd_last = 0;
    StatorCmdRise = 0;
    StatorCmdFall = 0;
    StatorCmdRiseCnt = 0;
    StatorCmdFallCnt = 0;
}

// Harness, switchgear-feedback, synchronisation and line RMS window state at
// the end of the start-up.
void resetHarnessFinal() {
    g_RunRequest = 0;
    Start = 0;
    g_SaberSimulationTime = 0;
    g_CBclose = 0;
    g_LoadRequirement = 0;
    InterruptCounter = 0;
    rotorUa = rotorUb = rotorUc = 0;
    outputcnt = 0;
    gCB_unLocked = 1;
    gCB_OnFbk = 0;
    io_MainContactor_Fbk = 0;
    io_MainFilter_FuseOpenFbk = 0;
    gStatorContactor_OnFbk = 0;
    gStatorContactor_OffFbk = 0;
    gStatorShortContactor_OnFbk = 0;
    g_FaultSafetyChainOpen = 0;
    io_FaultExternal1 = 0;
    io_FaultExternal2 = 0;
    lineUa = lineUb = lineUc = 0;
    g_DCChopperEnbZ1 = 0;
    gChopper_Enb = 0;
    saberTimez = 0;
    Harness_ClearRotorLevelRefs();
    lsc_tmp_Uan = lsc_tmp_Uao = lsc_tmp_Uap = 0;
    lsc_tmp_Ubn = lsc_tmp_Ubo = lsc_tmp_Ubp = 0;
    lsc_tmp_Ucn = lsc_tmp_Uco = lsc_tmp_Ucp = 0;
    stator_SyncRequest.RequestBit = 0;
    stator_SyncRequest.ActiveBit = 0;
    stator_SyncRequest.DoneBit = 0;
    stator_SyncRequest.FailBit = 0;
    stator_SyncStatusPre = 0;
    stator_SyncStatus = 0;
    stator_SyncTimer = 0;
    stator_SyncDelayTimer = 0;
    gsc_IRegEnb = 0;
    lsc_IRegEnb = 0;
    gStatorContactor_Closed = 0;
    g_StatorContactorONCmd_Z1 = 0;
    lsc_VabT2_SquareSum = 0;
    lsc_VbcT2_SquareSum = 0;
    lsc_VcaT2_SquareSum = 0;
    for (int i = 0; i < 20; ++i) {
        lsc_VabSquare_Buf[i] = 0;
        lsc_VbcSquare_Buf[i] = 0;
        lsc_VcaSquare_Buf[i] = 0;
    }
    EnableSimFault = 0;
    DisEnableFRT_Function = 0;
}

}  // namespace

// The order is load-bearing: which members end with default, variant, forced
// or derived values depends on it.
void initForceParm() {
    Parameter_Init();       // defaults; first controller initialisation
    InitData();             // second controller initialisation, task counters
    Parameter_Rules();      // variant table of the default identifier, derived rules
    resetHarnessFirst();
    ParamForce_Startup(5);  // the variant identifier of the simulation
    Parameter_Init();       // defaults again; third controller initialisation
    ParamForce_Startup(7);  // the simulated converter's values
    InitData();             // fourth controller initialisation, now with the forced values
    Parameter_Rules();      // derived values follow the forced ones
    ParamForce_Startup(10);
    resetHarnessFinal();
}

void testadd() {
    outputA = 10 * testA;
    outputB = 10 * testB;
    outputC = 10 * testC;
}
