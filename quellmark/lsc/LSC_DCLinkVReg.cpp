#include "lsc/LSC_DCLinkVReg.h"

#include "control/ControlIdioms.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

// Feed-forward current of the filtered rotor-side power, A. A zero grid
// magnitude with zero filtered power carries no power and gives no current
// (instead of 0/0); with power it saturates at +-P[995] as the division gives.
static float rotorPowerFfCurrent() {
    if (gsc_powerFil == 0.0f && lsc_VMagPos == 0.0f) return 0.0f;
    float current = static_cast<float>(static_cast<double>(gsc_powerFil / lsc_VMagPos) / 1.5);
    if (current > gParam.lsc_RotorPowerFfIdLim) {
        current = gParam.lsc_RotorPowerFfIdLim;
    } else if (current < -gParam.lsc_RotorPowerFfIdLim) {
        current = -gParam.lsc_RotorPowerFfIdLim;
    }
    return current;
}

void LSC_DCLinkVReg() {
    // Target and its slew-rate-limited ramp, V.
    lsc1_VdcRefDeltMax = dt1Lsc * gParam.lsc_VdcRefSlewRate;
    lsc_VdcRef = gParam.lsc_VdcRefDynEnb == 1 ? lsc_VdcRefcmd : gParam.lsc_VdcRefNom;
    float delta = lsc_VdcRef - lsc_VRegRef;
    if (delta >= lsc1_VdcRefDeltMax) {
        delta = lsc1_VdcRefDeltMax;
    } else if (delta <= -lsc1_VdcRefDeltMax) {
        delta = -lsc1_VdcRefDeltMax;
    }
    lsc_VRegRef = lsc_VRegRef + delta;

    // While the command sat at its positive limit, keep the reference no more
    // than the transient distance ahead of the measured voltage.
    lsc_VdcTranErr = (gParam.lsc_IdMax - lsc_VRegIdInt) * lsc_VRegGainRcp;
    if (lsc_VdcTranErr <= 0) lsc_VdcTranErr = 0;
    lsc_VdcTranDel = lsc_VdcTranErr + gParam.lsc_VdcTranDelMargin;
    if (lsc_IRegLim.IdCmdPosLimBit != 0 && lsc_VRegRef - lsc_VdcTranDel >= lsc_VdcReg)
        lsc_VRegRef = lsc_VdcReg + lsc_VdcTranDel;

    // PI on the voltage error; the integrator is held in the direction of a
    // limited current command or a saturated d voltage.
    lsc_VRegErr = lsc_VRegStep + lsc_VRegRef - lsc_VdcReg;
    const float proportional = lsc_VRegErr * gParam.lsc_VRegPrpGain * lsc_VRegBwComp;
    float step = dt1Lsc * lsc_VRegErr * gParam.lsc_VRegIntGain;
    if (step > 0 && (lsc_IRegLim.IdCmdPosLimBit != 0 || lsc_IRegLim.IdIntFreezePosBit != 0)) step = 0;
    if (step < 0 && (lsc_IRegLim.IdCmdNegLimBit != 0 || lsc_IRegLim.IdIntFreezeNegBit != 0)) step = 0;
    lsc_VRegIdInt = lsc_VRegIdInt + lsc_VRegBwComp * step;
    if (lsc_VRegIdInt > gParam.lsc_IdMax) {
        lsc_VRegIdInt = gParam.lsc_IdMax;
    } else if (lsc_VRegIdInt < gParam.lsc_IdMin) {
        lsc_VRegIdInt = gParam.lsc_IdMin;
    }

    lsc_IRegLim.IdCmdPosLimBit = 0;
    lsc_IRegLim.IdCmdNegLimBit = 0;

    // d current command, A peak.
    lsc_IdCmd = lsc_VRegIdInt + proportional;
    if (lsc_IdCmd > gParam.lsc_IdCmdLim) {
        lsc_IdCmd = gParam.lsc_IdCmdLim;
    } else if (lsc_IdCmd < -gParam.lsc_IdCmdLim) {
        lsc_IdCmd = -gParam.lsc_IdCmdLim;
    }

    // Rotor-side power fed forward, W: the rotor phase-voltage peaks
    // (modulation units times Vdc/sqrt(3)) times the rotor currents.
    if (gParam.lsc_RotorPowerFfEnb != 0) {
        const float bracket = gsc_UdCmd * gsc_IdFbk + gsc_UqCmd * gsc_IqFbk;
        const float rotorPower =
            static_cast<float>(static_cast<double>(lsc_VdcFbk) * 1.5 * static_cast<double>(bracket) * 0.577350269);
        Ctl_LowPass(gsc_powerFil, rotorPower, gParam.lsc_RotorPowerFfFilBw * dt1Lsc);
        if (gsc_powerFil > gParam.lsc_RotorPowerFfLim) {
            gsc_powerFil = gParam.lsc_RotorPowerFfLim;
        } else if (gsc_powerFil < -gParam.lsc_RotorPowerFfLim) {
            gsc_powerFil = -gParam.lsc_RotorPowerFfLim;
        }
        lsc_IdCmd = lsc_IdCmd + rotorPowerFfCurrent();
    } else {
        gsc_powerFil = 0;
    }

    // Line-side d current limits of the rotor-side limit calculation.
    if (lsc_IdCmd > lsc_IdPosLim) {
        lsc_IdCmd = lsc_IdPosLim;
        lsc_IRegLim.IdCmdPosLimBit = 1;
    } else if (lsc_IdCmd < lsc_IdNegLim) {
        lsc_IdCmd = lsc_IdNegLim;
        lsc_IRegLim.IdCmdNegLimBit = 1;
    }
}

void LSC_OverCurrentRetry() {
    // Over-current reports of the power stage, measurement path only.
    if (gParam.pwm_IgbtOverCurrentRetryEnb != 0 && saberSim_SimMode == 0 && g_TasksInited != 0) {
        lsc_faultPhaseABC = static_cast<int32_t>(g_FpgaGocFaults);
    } else {
        lsc_faultPhaseABC = 0;
    }

    // Retry timer within [0, P[731]], s; the timeout flag set at the top and
    // cleared at the bottom.
    if (lsc_faultPhaseABC != 0) {
        lsc_IgbtOverCurrentRetryTime = lsc_IgbtOverCurrentRetryTime + dt1Lsc;
    } else {
        lsc_IgbtOverCurrentRetryTime = lsc_IgbtOverCurrentRetryTime - dt1Lsc;
    }
    if (lsc_IgbtOverCurrentRetryTime <= 0) {
        lsc_IgbtOverCurrentRetryTime = 0;
        lsc_IgbtOverCurrentRetryTimeout = 0;
    } else if (lsc_IgbtOverCurrentRetryTime >= gParam.pwm_IgbtOverCurrentRetryTimeMax) {
        lsc_IgbtOverCurrentRetryTime = gParam.pwm_IgbtOverCurrentRetryTimeMax;
        lsc_IgbtOverCurrentRetryTimeout = 1;
    }
}
