#include "control/ControlDatapass.h"

#include <cstdint>

#include "params/ParamBlock.h"
#include "state/StateVars.h"

// Task1 signals averaged over one Task2 frame: source s is summed in
// s_Sumbuff and published as sT2.
#define DATAPASS_T1T2_SOURCES(X)                                                                              \
    X(stator_Ia2) X(stator_Ib2) X(stator_Ic2) X(gsc_VdcFbk) X(gsc_SpeedFbk) X(gsc_IdFbk) X(gsc_IqFbk)           \
    X(stator_PhaseImb) X(stator_VMag) X(stator1_PllOmegaInt) X(stator_PllOmega) X(stator_IdFbk) X(stator_IqFbk) \
    X(stator_VdFbk) X(stator_VqFbk) X(stator_IdCmd) X(stator_FluxDFbk) X(stator_FluxQFbk) X(stator_AngElecFbk)  \
    X(gsc_OmegaRotor) X(gsc_LowSpeed_OmegaRotor) X(gsc_LowSpeed_StatorFlux) X(gsc_TorqueErr) X(gsc_TorqueCal)  \
    X(gsc_TorqueCmdIn) X(gsc_Ia) X(gsc_Ib) X(gsc_Ic) X(stator_VMagCalc) X(stator_VdNegFil) X(stator_VqNegFil)   \
    X(stator_VdPosFil) X(stator_VqPosFil) X(gsc_VdCmd) X(gsc_VqCmd) X(gsc_IMagBPFRotor) X(lsc_VdFbk)            \
    X(lsc_VqFbk) X(lsc_IdFbk) X(lsc_IqFbk) X(lsc_PllOmega) X(lsc_PllVqErr) X(lsc_AcVoltMag) X(grid_PhaseImb)    \
    X(lsc_VRegErr) X(lsc_IdCmd) X(grid_Vd) X(grid_Vq) X(lsc_VdcFbk) X(lsc_AngElecFbk) X(lsc_Hrm2Vd)             \
    X(lsc_Hrm2Vq) X(lsc_AcVoltPeak) X(g_EncoderDirection) X(lsc_Vab) X(lsc_Vbc) X(lsc_VdNegFil)                 \
    X(lsc_VqNegFil) X(lsc_VdPosFil) X(lsc_VqPosFil) X(grid_VMagPu) X(grid_VMagPosPu)

// Task2 values averaged over one Task3 frame: source s is summed in
// DatapassBuff_s and published as the average named beside it.
#define DATAPASS_T2T3_SOURCES(X)                                                                     \
    X(lsc_VdFbkT2, lsc_VdFbkT3) X(lsc_VqFbkT2, lsc_VqFbkT3) X(lsc_IdFbkT2, lsc_IdFbkT3)                 \
    X(lsc_IqFbkT2, lsc_IqFbkT3) X(lsc_PllOmegaT2, lsc_PllOmegaT3) X(lsc_VMagT2, lsc_VMagT3)            \
    X(lsc_VRegErrT2, lsc_VRegErrT3) X(grid_Power, grid_PowerT3) X(grid_QPower, grid_QPowerT3)          \
    X(stator_VMagT2, stator_VMagT3) X(gsc_SpeedFbkT2, gsc_SpeedFbkT3) X(lsc_IqHrmFCal, lsc_IqHrmFCalT3) \
    X(gsc_IdFbkT2, gsc_IdFbkT3) X(gsc_IqFbkT2, gsc_IqFbkT3) X(stator_IdFbkT2, stator_IdFbkT3)          \
    X(stator_IqFbkT2, stator_IqFbkT3) X(stator_IqMagnEst, stator_IqMagnEstT3)                          \
    X(lsc_Hrm2VdT2, lsc_Hrm2VdT3) X(lsc_Hrm2VqT2, lsc_Hrm2VqT3) X(lsc_AcVoltPeakT2, lsc_AcVoltPeakT3)   \
    X(stator_VdFbkT2, stator_VdFbkT3) X(stator_VqFbkT2, stator_VqFbkT3)                                \
    X(gsc_TorqueCalT2, gsc_TorqueCalT3) X(g_EncoderDirectionT2, g_EncoderDirectionT3)                  \
    X(lsc_VdcFbkT2, lsc_VdcFbkT3) X(gsc_SpeedRpmT2, gsc_SpeedRpmT3) X(gsc_VdCmdT2, gsc_VdCmdT3)        \
    X(gsc_VqCmdT2, gsc_VqCmdT3) X(gsc_TorqueCmdInT2, gsc_TorqueCmdInT3) X(lsc_VMagPos, lsc_VMagPosT3)  \
    X(lsc_VMagNeg, lsc_VMagNegT3) X(grid_VMagPuT2, grid_VMagPuT3) X(stator_VMagPos, stator_VMagPosT3)  \
    X(stator_VMagNeg, stator_VMagNegT3) X(gsc_LowSpeed_OmegaRotorT2, gsc_LowSpeed_OmegaRotorT3)        \
    X(gsc_LowSpeed_StatorFluxT2, gsc_LowSpeed_StatorFluxT3) X(gsc_IMagBPFRotorT2, gsc_IMagBPFRotorT3)

namespace {

// One more run summed; the counter wraps like the unsigned counter it is.
uint32_t countRun(int32_t& counter) {
    const uint32_t next = static_cast<uint32_t>(counter) + 1u;
    counter = static_cast<int32_t>(next);
    return next;
}

}  // namespace

// After every rotor-side Task1: sum the Task1 signals; every P[7]-th run
// publish their means and restart the sums.
void Datapass_PushTask1() {
#define DATAPASS_SUM(s) s##_Sumbuff = s##_Sumbuff + s;
#define DATAPASS_PUBLISH(s) s##T2 = s##_Sumbuff * gsc_Task1FramesRcp;
#define DATAPASS_RESTART(s) s##_Sumbuff = 0;
    const uint32_t runs = countRun(gDataPassGen_Counter);
    DATAPASS_T1T2_SOURCES(DATAPASS_SUM)
    if (runs != gParam.gsc_Task1Frames) return;
    gDataPassGen_Counter = 0;
    DATAPASS_T1T2_SOURCES(DATAPASS_PUBLISH)
    DATAPASS_T1T2_SOURCES(DATAPASS_RESTART)
#undef DATAPASS_SUM
#undef DATAPASS_PUBLISH
#undef DATAPASS_RESTART
}

// At the end of every Task2: sum the Task2 values; every P[8]-th run publish
// their means and restart the sums.
void Datapass_PushTask2() {
#define DATAPASS_SUM(s, avg) DatapassBuff_##s = DatapassBuff_##s + s;
#define DATAPASS_PUBLISH(s, avg) avg = DatapassBuff_##s * os_Task2FramesRcp;
#define DATAPASS_RESTART(s, avg) DatapassBuff_##s = 0;
    const uint32_t runs = countRun(gDatapass_GenT2T3Counter);
    DATAPASS_T2T3_SOURCES(DATAPASS_SUM)
    if (runs != gParam.os_Task2Frames) return;
    DATAPASS_T2T3_SOURCES(DATAPASS_PUBLISH)
    gDatapass_GenT2T3Counter = 0;
    DATAPASS_T2T3_SOURCES(DATAPASS_RESTART)
#undef DATAPASS_SUM
#undef DATAPASS_PUBLISH
#undef DATAPASS_RESTART
}

void Datapass_PopTask1() {}
void Datapass_PopTask2() {}
