#include "gsc/GSC_Torque2IdCmd.h"

#include <cmath>

#include "gsc/GSC_Idioms.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

namespace {

// Rated stator peak current, A.
double ratedStatorPeakCurrent() {
    return 1.41421356237 * static_cast<double>(gParam.generator_PowerRat) /
           (1.73205080757 * static_cast<double>(gParam.stator_VllRat));
}

// Low-speed (induction-motor) mode: torque current from the rotor-frame stator
// flux. Without a flux (not yet built up, or vanishing) there is no torque
// current, so the command is only the offset.
float lowSpeedTorqueCurrent() {
    if (gsc_IMModeEnb != 0) return gsc_IMModeIdCmd;
    const float k = static_cast<double>(gsc_Lm) * 1.5 * static_cast<double>(generator_PolePairs) /
                    (static_cast<double>(gsc_Lm) + static_cast<double>(gsc_Ls));
    float current = (grid_TorqueComp + gsc_TorqueCmdIn) / (gsc_LowSpeed_StatorFlux * k);
    if (!std::isfinite(current)) current = 0;
    return current + gParam.gsc_ITorqueCmdOffset;
}

// Doubly-fed: stator d command from torque and stator flux, with the LVRT
// hold and the HVRT reduction; returns the rotor torque current command.
float doublyFedTorqueCurrent() {
    const double pumpback = gParam.pump_PumpbackModeEnb != 0
                                ? gsc_PumpbackCurrentCommand * 1.41421356237 / gParam.generator_StatorRatio
                                : 0.0;
    stator_IdCmd = gParam.stator_IdCmdOffset + pumpback - stator_IdComp -
                   (grid_TorqueComp + gsc_TorqueCmdIn) * generator_KPolesRcp * stator1_FluxMotorRcp;

    // LVRT hold: the first deep dip after P[822] of normal operation freezes
    // the command at its low-passed pre-dip value for the whole dip.
    const double ratedPeak = ratedStatorPeakCurrent();
    const bool armed = std::fabs(static_cast<double>(stator_IdRegOut_lvrt_lock_timer)) < 0.0001 ||
                       stator_IdRegOut_lvrt_lock_timer >= gParam.stator_LvrtHoldArmTime;
    if (gParam.stator_LvrtRegHoldEnb != 0 && 1 - grid_VMagPosPuT2 > gParam.stator_LvrtHoldDipPu && armed) {
        stator_IdRegOut_lvrt_lock_timer = 0;
        stator_IdCmd = stator_IdCmd_lvrt_lock;
        if (stator_IdCmd < gParam.stator_LvrtHoldIdMin) stator_IdCmd = gParam.stator_LvrtHoldIdMin;
        const double upper = gParam.stator_LvrtHoldIdMaxRatio * ratedPeak;
        if (stator_IdCmd > upper) stator_IdCmd = upper;
    } else {
        Ctl_LowPass(stator_IdCmd_lvrt_lock, stator_IdCmd, gParam.stator_LvrtHoldFilBw * dt1Gsc);
        if (stator_IdRegOut_lvrt_lock_timer < gParam.stator_LvrtHoldArmTime) stator_IdRegOut_lvrt_lock_timer += dt1Gsc;
    }

    // HVRT: active current reduced by a share of the rated current, not below 0.
    if (hvrt_Action != 0 && asymHvrt_Action == 0) {
        const double reduced = stator_IdCmd - gParam.stator_HvrtIdReduceRatio * ratedPeak;
        stator_IdCmd = reduced > 0 ? reduced : 0.0;
    } else if (asymHvrt_Action != 0) {
        const double reduced = stator_IdCmd - gParam.stator_AsymHvrtIdReduceRatio * ratedPeak;
        stator_IdCmd = reduced > 0 ? reduced : 0.0;
    }

    if (gsc_DFIMModeEnb != 0) return gsc_IMModeIdCmd;
    return gParam.gsc_ITorqueCmdOffset -
           (stator_IdCmd * gParam.generator_StatorRatio + gsc_IdComp + stator_IdRegOut);
}

// Stator d-current loop with decoupling compensation.
void statorIdRegulator() {
    if (gParam.stator_IdRegEnb == 0) {
        stator1_IdRegInt *= gsc1_IntDischargeScale;
        stator_IdComp *= gsc1_IntDischargeScale;
        gsc_IdComp *= gsc1_IntDischargeScale;
        return;
    }

    const float fluxError = generator_LsStator * stator_IdFbk - stator_FluxDFbk;  // V s
    const float statorTerm = stator_IqFbk * stator1_FluxMotorRcp * fluxError;
    const float rotorTerm = stator_LmRcp * gParam.generator_StatorRatio * fluxError;
    if (gParam.gsc_IdCompFilBw == 0) {
        stator_IdComp = statorTerm;
        gsc_IdComp = rotorTerm;
    } else {
        const float gain = gParam.gsc_IdCompFilBw * dt1Gsc;
        Ctl_LowPass(stator_IdComp, statorTerm, gain);
        Ctl_LowPass(gsc_IdComp, rotorTerm, gain);
    }
    Idiom_ClampStrict(stator_IdComp, gParam.stator_IdCompMax);
    Idiom_ClampStrict(gsc_IdComp, gParam.gsc_IdCompMax);

    stator1_IdRegErr = gsc_LowSpeedModeAct != 0 ? 0.0f : stator_IdCmd - stator_IdFbk;

    // No integration into a rotor d limit of the previous step (a positive
    // stator error lowers the rotor command), and none during a ride-through hold.
    const bool intoLimit = (gsc_IRegLim.IdCmdPosLimBit != 0 && stator1_IdRegErr <= 0) ||
                           (gsc_IRegLim.IdCmdNegLimBit != 0 && stator1_IdRegErr >= 0);
    const bool hold = (gParam.stator_LvrtRegHoldEnb != 0 && lvrt_Action != 0) ||
                      (gParam.stator_HvrtRegHoldEnb != 0 && (hvrt_Action != 0 || asymHvrt_Action != 0));
    if (!intoLimit && !hold) stator1_IdRegInt += dt1Gsc * gParam.stator_IdRegIntGain * stator1_IdRegErr;
    Idiom_ClampGeLe(stator1_IdRegInt, gParam.stator_IdRegMax);

    stator_IdRegOut = stator1_IdRegErr * gParam.stator_IdRegPrpGain + stator1_IdRegInt;
    Idiom_HoldOrTrack(stator_IdRegOut, stator_IdRegOut_lvrt_lock, hold, gParam.stator_LvrtHoldFilBw * dt1Gsc);
    Idiom_ClampGeLe(stator_IdRegOut, gParam.stator_IdRegMax);
}

}  // namespace

void GSC_Torque2IdCmd() {
    if (gsc_Seq_TorqueRequest.RequestBit != 0 || gsc_IMModeEnb != 0) {
        gsc_Seq_TorqueRequest.DoneBit = 1;
        gsc_ITorqueCmd = gsc_LowSpeedModeAct != 0 ? lowSpeedTorqueCurrent() : doublyFedTorqueCurrent();
        statorIdRegulator();
    } else {
        gsc_Seq_TorqueRequest.DoneBit = 0;
        stator_IdCmd = 0;
        gsc_ITorqueCmd = 0;
        stator1_IdRegInt = 0;
        stator_IdComp = 0;
        gsc_IdComp = 0;
    }

    // Rotor d limits; at a limit the stator command is rewritten to match the
    // limited rotor command (without the offset P[253]).
    float idCmd = gsc_ITorqueCmd;
    gsc_IRegLim.IdCmdPosLimBit = 0;
    gsc_IRegLim.IdCmdNegLimBit = 0;
    if (idCmd > gsc_IdPosLim) {
        idCmd = gsc_IdPosLim;
        gsc_IRegLim.IdCmdPosLimBit = 1;
        stator_IdCmd = -(gsc_IdComp + idCmd + stator_IdRegOut) * generator_StatorRatioRcp;
    } else if (idCmd < gsc_IdNegLim) {
        idCmd = gsc_IdNegLim;
        gsc_IRegLim.IdCmdNegLimBit = 1;
        stator_IdCmd = -(gsc_IdComp + idCmd + stator_IdRegOut) * generator_StatorRatioRcp;
    }
    gsc_IdCmd = gsc_IdPowerDipOut + idCmd;

    // Delay line and the two FIR taps of the current regulator, formed before
    // the slew-limited command is updated.
    gsc_IdCmd3 = gsc_IdCmd2;
    gsc_IdCmd2 = gsc_IdCmd1;
    gsc_IdCmd1 = gsc_IdCmd0;
    gsc_IdCmdZ = gParam.gsc_IdCmdZ1Weight * gsc_IdCmd1 + gParam.gsc_IdCmdZ2Weight * gsc_IdCmd2 +
                 gParam.gsc_IdCmdZ3Weight * gsc_IdCmd3;
    gsc1_IdCmdP = gParam.gsc_IdCmdP0Weight * gsc_IdCmd0 + gParam.gsc_IdCmdP1Weight * gsc_IdCmd1 +
                  gParam.gsc_IdCmdP2Weight * gsc_IdCmd2 + gParam.gsc_IdCmdP3Weight * gsc_IdCmd3;

    // Slew limit from the rotor voltage headroom, A/s, never below P[272].
    const float headroom = (static_cast<double>(gsc_VdcFbk) + static_cast<double>(gParam.gsc_IdRateVdcOffset)) *
                           0.577350269;  // V
    const float used = gsc_IdRegInt + gsc_VdFlux;
    float rise = (headroom - used) * gParam.gsc_IdRateGain;
    if (rise < gParam.gsc_IdRateMin) rise = gParam.gsc_IdRateMin;
    float fall = (-headroom - used) * gParam.gsc_IdRateGain;
    if (fall > -gParam.gsc_IdRateMin) fall = -gParam.gsc_IdRateMin;
    float rate = (gsc_IdCmd - gsc_IdCmd0) * dt1GscRcp;
    if (rate > rise) {
        rate = rise;
    } else if (rate < fall) {
        rate = fall;
    }
    gsc_IdCmd0 += dt1Gsc * rate;

    Ctl_LowPass(gsc1_IqFil, gsc_IqFbk, gParam.gsc_IqFilBw * dt1Gsc);
}
