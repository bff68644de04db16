#include "lsc/StatorFault.h"

#include <cmath>
#include <cstdint>

#include "control/ControlFaults.h"
#include "lsc/MonitorFilters.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

// Rotor-side sequence state: closing the stator contactor.
static constexpr int32_t kGscSeqStatorClosing = 2;

// Rotor over-current while the stator contactor closes: the low-passed sum of
// the squared rotor phase currents (A^2) against the squared level.
void StatorSync_DetectOverCurrent() {
    statorSync_OverCurrentFilGain = dt1Gsc * gParam.statorSync_OverCurrentFilBw;
    gsc_ISynFil = ((gsc_Ia * gsc_Ia + gsc_Ib * gsc_Ib) + gsc_Ic * gsc_Ic - gsc_ISynFil) *
                      statorSync_OverCurrentFilGain +
                  gsc_ISynFil;
    if (statorSync_OverCurrentEnb != 0 &&
        gsc_ISynFil > gParam.statorSync_OverCurrentLvl * gParam.statorSync_OverCurrentLvl) {
        gsc_SyncIOCAct = 1;
        Fault_PushTask1Fault(Fault_RotorSyncOverCurrentTrip);
    } else {
        gsc_SyncIOCAct = 0;
    }
}

// Mismatch of the grid and stator dq voltages (V) while the stator is
// connected in the doubly-fed mode.
void Stator_CheckVoltsFault_Task2() {
    if (gsc_LowSpeedModeAct != 0) {
        lsc_StatorVdErr = 0.0f;
        lsc_StatorVqErr = 0.0f;
    } else {
        lsc_StatorVdErr = lsc_VdFbkT2 - stator_VdFbkT2;
        lsc_StatorVqErr = lsc_VqFbkT2 - stator_VqFbkT2;
    }
    const float gain = gParam.stator_GridVdqErrFilBw * dt2;
    Ctl_LowPass(lsc_StatorVdErrFil, lsc_StatorVdErr, gain);
    Ctl_LowPass(lsc_StatorVqErrFil, lsc_StatorVqErr, gain);
    lsc_StatorVdqErr = lsc_StatorVdErrFil * lsc_StatorVdErrFil + lsc_StatorVqErrFil * lsc_StatorVqErrFil;

    if (lsc_Running != 0 && gStatorContactor_Closed != 0 && gsc_LowSpeedModeAct == 0)
        Ctl_LowPass(lsc_StatorVdqErrFil, lsc_StatorVdqErr, gParam.stator_GridVdqErrPowFilBw * dt2);
    else
        lsc_StatorVdqErrFil = 0.0f;

    if (lsc_StatorVdqErrFil > lsc_StatorVdqImbThrs) Fault_PushTask2Fault(Fault_GridStatorVdqImbTrip);
}

// Current transformer plausibility: the measured stator current against the one
// computed from the rotor current and the stator flux (A), from the end of the
// synchronisation on; and the turbine auxiliary-load current transformer.
void Stator_CheckCT() {
    if (stator_SyncRequest.DoneBit != 0) {
        gsc_ImCalcD =
            (gsc_IdFbkT2 * generator_LsStator + gParam.generator_StatorRatio * stator_FluxDFbkT2) * stator1_LsLmSumRcp;
        gsc_ImCalcQ =
            (gsc_IqFbkT2 * generator_LsStator + gParam.generator_StatorRatio * stator_FluxQFbkT2) * stator1_LsLmSumRcp;
        stator_IdCalc = (gsc_ImCalcD - gsc_IdFbkT2) * generator_StatorRatioRcp;
        stator_IqCalc = (gsc_ImCalcQ - gsc_IqFbkT2) * generator_StatorRatioRcp;
        const float errQ = stator_IqCalc - stator_IqFbkT2;
        const float errD = stator_IdCalc - stator_IdFbkT2;
        gStatorCT_Err2 = errQ * errQ + errD * errD;
        stator1_CTErrFilGain = Ctl_BoundedGain(gParam.stator_CtErrFilBw, dt2);
        Ctl_LowPass(gStatorCT_Err2Fil, gStatorCT_Err2, stator1_CTErrFilGain);
    } else {
        gStatorCT_Err2Fil = 0.0f;
        stator_IdCalc = 0.0f;
        stator_IqCalc = 0.0f;
    }

    if (gStatorCT_CheckEnb != 0 && gsc_SeqStatus == kGscSeqStatorClosing &&
        gStatorCT_Err2Fil > gParam.stator_CtErrTrpLvl) {
        // Without stator transformers the stator current comes from the grid-side ones.
        Fault_PushTask2Fault(gParam.stator_CtFitted != 0 ? Fault_StatorCTError : Fault_GridCTError);
    }

    TurbineLoad_I2Mag = TurbineLoad_IdFbk * TurbineLoad_IdFbk + TurbineLoad_IqFbk * TurbineLoad_IqFbk;
    // Bounded low-pass, the whole update (difference included) in double.
    Ctl_LowPassBounded(TurbineLoad_I2MagFil, TurbineLoad_I2Mag, gParam.load_IMagFilBw * dt2);

    if (gParam.stator_CtFitted == 0 && gParam.load_CtFitted == 1) {
        if (TurbineLoad_I2MagFil > gParam.load_CtErrLvl * gParam.load_CtErrLvl) {
            if (Monitor_TimerPassed(TurbineLoadCTErrorCheckTimer, dt2, gParam.load_CtErrTime)) {
                TurbineLoad_CTErr = 1;
                Fault_PushTask2Fault(Fault_TurbineLoadCTError);
            }
        } else {
            TurbineLoadCTErrorCheckTimer = 0.0f;
            TurbineLoad_CTErr = 0;
            Fault_PopTask2Fault(Fault_TurbineLoadCTError);
        }
    }
}

// Mismatch of the grid and stator voltage magnitudes (V) while the stator is
// connected, every Task3.
void Stator_Monitor_Task3() {
    if (gStatorContactor_Closed != 0 && lsc_AcLinePres != 0)
        stator_VFbkErr = lsc_VMagT3 - stator_VMagT3;
    else
        stator_VFbkErr = 0.0f;
    Ctl_LowPass(stator_VFbkErrFil, stator_VFbkErr, gParam.stator_VFbkErrFilBw * dt3);
    if (std::fabs(stator_VFbkErrFil) > gParam.stator_VFbkErrTrpLvl) Fault_PushTask2Fault(Fault_StatorVoltageFbkError);
}
