#include "lsc/LSC_CurrentRegulator.h"

#include <cstdint>

#include "params/ParamBlock.h"
#include "state/StateVars.h"

// The PI integrator step held against the direction in which the output is
// saturated: a non-negative error is held by the positive flag, a negative one
// by the negative flag.
static inline float lscHeldStep(float step, float error, uint32_t posHeld, uint32_t negHeld) {
    if ((error >= 0 && posHeld != 0) || (error < 0 && negHeld != 0)) return 0;
    return step;
}

// A resonant or DC-component integrator limited strictly to +-limit, upper
// bound first.
static inline float lscStrictLimit(float x, float limit) {
    if (x > limit) x = limit;
    if (x < -limit) x = -limit;
    return x;
}

void LSC_CurrentRegulator() {
    // d channel: error against the reference model of the command, A.
    lsc_IdCmd0 = lsc_IdRegStep + lsc_IdCmd;
    lsc_IdCmdZ = lsc1_IdCmdZ1Sc * lsc1_IdCmdZ1 + lsc1_IdCmdZ2Sc * lsc1_IdCmdZ2;
    lsc_IdRegZErr = lsc_IdCmdZ - lsc_IdFbk;

    const float idStep = lscHeldStep(lsc_IdRegZErr * gParam.lsc_IdRegIntGain * dt1Lsc, lsc_IdRegZErr,
                                     lsc_IRegLim.IdIntFreezePosBit, lsc_IRegLim.IdIntFreezeNegBit);
    lsc_IdRegIdInt = lsc_IdRegIdInt + idStep;
    if (lsc_IdRegIdInt >= gParam.lsc_IdRegIntMax) {
        lsc_IdRegIdInt = gParam.lsc_IdRegIntMax;
    } else if (lsc_IdRegIdInt <= -gParam.lsc_IdRegIntMax) {
        lsc_IdRegIdInt = -gParam.lsc_IdRegIntMax;
    }

    // PI output with the nominal-voltage feed-forward (grid voltage on -d), V.
    lsc_IdRegVOut = lsc_IdCmd0 * gParam.lsc_IdRegCmdGain + lsc_IdRegIdInt - lsc_IdFbk * gParam.lsc_IdRegFbkGain -
                    lsc_IRegVnomFf;

    // In modulation units, clamped to +-P[127].
    lsc_IRegLim.IRegDPosLimBit = 0;
    lsc_IRegLim.IRegDNegLimBit = 0;
    lsc_IRegD = static_cast<float>(static_cast<double>(lsc_VdcFbkRcp * lsc_IdRegVOut) * 1.73205080757);
    lsc_IRegDUc = lsc_IRegD;
    if (lsc_IRegD >= gParam.lsc_IRegDMax) {
        lsc_IRegD = gParam.lsc_IRegDMax;
        lsc_IRegLim.IRegDPosLimBit = 1;
    } else if (lsc_IRegD <= -gParam.lsc_IRegDMax) {
        lsc_IRegD = -gParam.lsc_IRegDMax;
        lsc_IRegLim.IRegDNegLimBit = 1;
    }
    lsc_IdRegSpill = lsc_IRegDUc - lsc_IRegD;

    // Over-modulation integrator: reactive current while the unclamped d
    // modulation lies beyond -P[130], A, within [P[131], 0].
    lsc_UdLimOut = lsc_UdLimOut + (lsc_IRegDUc + gParam.lsc_UdLimOutOffset) * (gParam.lsc_UdLimOutGain * dt1Lsc);
    if (lsc_UdLimOut > 0) {
        lsc_UdLimOut = 0;
    } else if (lsc_UdLimOut < gParam.lsc_UdLimOutMin) {
        lsc_UdLimOut = gParam.lsc_UdLimOutMin;
    }
    lsc_IdSpillTot = lsc_IdRegSpill * gParam.lsc_IdSpillGain + lsc_UdLimOut;

    // q command: reactive demand plus the spill, within +-lsc_IqLim, A.
    lsc_IqCmd = lsc_IqPowerFactorCmd + lsc_IdSpillTot;
    lsc_IRegLim.IqCmdPosLimBit = 0;
    lsc_IRegLim.IqCmdNegLimBit = 0;
    if (lsc_IqCmd >= lsc_IqLim) {
        lsc_IqCmd = lsc_IqLim;
        lsc_IRegLim.IqCmdPosLimBit = 1;
    } else if (lsc_IqCmd <= -lsc_IqLim) {
        lsc_IqCmd = -lsc_IqLim;
        lsc_IRegLim.IqCmdNegLimBit = 1;
    }
    lsc_IqCmd0 = lsc_IqCmd + gParam.lsc_IqCmdOffset + lsc_IqRegStep;
    if (lsc_ReverseSequence != 0) lsc_IqCmd0 = -lsc_IqCmd0;

    // q channel with the resistive-inductive feed-forward of the reference
    // model and the cross-coupling term, V.
    lsc_IqCmdZ = lsc1_IqCmdZ1Sc * lsc1_IqCmdZ1 + lsc1_IqCmdZ2Sc * lsc1_IqCmdZ2;
    lsc_IqRegVFf = gParam.lsc_RTot * (lsc1_IqCmdA1Sc * lsc1_IqCmdZ1 + lsc1_IqCmdA0Sc * lsc_IqCmd0) +
                   lsc_LTotDt * (lsc1_IqCmdD1Sc * lsc1_IqCmdZ1 + lsc1_IqCmdD0Sc * lsc_IqCmd0);
    lsc_IqRegV2Ff = lsc_IdFfMeld * gParam.lsc_LTot * lsc_PllOmega;
    lsc_IqRegZErr = lsc_IqCmdZ - lsc_IqFbk;

    const float iqStep = lscHeldStep(lsc_IqRegZErr * gParam.lsc_IqRegIntGain * dt1Lsc, lsc_IqRegZErr,
                                     lsc_IRegLim.IRegQPosLimBit, lsc_IRegLim.IRegQNegLimBit);
    lsc_IqRegIqInt = lsc_IqRegIqInt + iqStep;
    if (lsc_IqRegIqInt >= gParam.lsc_IqRegIntMax) {
        lsc_IqRegIqInt = gParam.lsc_IqRegIntMax;
    } else if (lsc_IqRegIqInt <= -gParam.lsc_IqRegIntMax) {
        lsc_IqRegIqInt = -gParam.lsc_IqRegIntMax;
    }
    lsc_IqRegVOut = lsc_IqCmd0 * gParam.lsc_IqRegCmdGain + lsc_IqRegIqInt - lsc_IqFbk * gParam.lsc_IqRegFbkGain +
                    lsc_IqRegVFf + lsc_IqRegV2Ff;

    lsc_IRegLim.IRegQPosLimBit = 0;
    lsc_IRegLim.IRegQNegLimBit = 0;
    lsc_IRegQ = static_cast<float>(static_cast<double>(lsc_VdcFbkRcp * lsc_IqRegVOut) * 1.73205080757);
    if (lsc_IRegQ >= gParam.lsc_IRegQMax) {
        lsc_IRegQ = gParam.lsc_IRegQMax;
        lsc_IRegLim.IRegQPosLimBit = 1;
    } else if (lsc_IRegQ <= -gParam.lsc_IRegQMax) {
        lsc_IRegQ = -gParam.lsc_IRegQMax;
        lsc_IRegLim.IRegQNegLimBit = 1;
    }

    // Negative-sequence regulator: integrators in the frame turned by +2θ.
    const float c2 = lsc_Cos2Ang, s2 = lsc_Sin2Ang;
    lsc_ResLimDyn = gParam.lsc_ResLimDyn;
    lsc_IRegResId2 = lsc_IdRegZErr * c2 - lsc_IqRegZErr * s2;
    lsc_IRegResIq2 = lsc_IqRegZErr * c2 + s2 * lsc_IdRegZErr;
    lsc_IdRegRes = lscStrictLimit(lsc_IdRegRes + lsc_IRegResId2 * dt1Lsc, lsc_ResLimDyn);
    lsc_IqRegResQ = lscStrictLimit(lsc_IqRegResQ + lsc_IRegResIq2 * dt1Lsc, lsc_ResLimDyn);
    lsc_IRegResD2 = gParam.lsc_IRegResGainQ * lsc_IqRegResQ + gParam.lsc_IRegResGainD * lsc_IdRegRes + lsc_NegSeqStepD;
    lsc_IRegResQ2 = gParam.lsc_IRegResGainD * lsc_IqRegResQ - gParam.lsc_IRegResGainQ * lsc_IdRegRes + lsc_NegSeqStepQ;
    lsc_IRegResDOut = c2 * lsc_IRegResD2 + s2 * lsc_IRegResQ2;
    lsc_IRegResQOut = c2 * lsc_IRegResQ2 - s2 * lsc_IRegResD2;
    lsc_IdRegResOut = lsc_IRegResDOut * gParam.lsc_IRegResOutScale;
    lsc_IqRegResOut = lsc_IRegResQOut * gParam.lsc_IRegResOutScale;

    // DC-component regulator: integrators in the stationary frame (turned by +θ).
    const float c1 = lsc_CosAngFbk, s1 = lsc_SinAngFbk;
    lsc_IRegDcId = lsc_IdRegZErr * c1 - lsc_IqRegZErr * s1;
    lsc_IRegDcIq = lsc_IqRegZErr * c1 + s1 * lsc_IdRegZErr;
    lsc_IdRegDc = lscStrictLimit(lsc_IdRegDc + lsc_IRegDcId * dt1Lsc, gParam.lsc_IRegDcIntMax);
    lsc_IqRegDc = lscStrictLimit(lsc_IqRegDc + lsc_IRegDcIq * dt1Lsc, gParam.lsc_IRegDcIntMax);
    lsc_IRegDcFndD = gParam.lsc_IRegDcGainQ * lsc_IqRegDc + gParam.lsc_IRegDcGainD * lsc_IdRegDc + lsc_IRegDcStepD;
    lsc_IRegDcFndQ = gParam.lsc_IRegDcGainD * lsc_IqRegDc - gParam.lsc_IRegDcGainQ * lsc_IdRegDc + lsc_IRegDcStepQ;
    lsc_IRegDcOutD = c1 * lsc_IRegDcFndD + s1 * lsc_IRegDcFndQ;
    lsc_IRegDcOutQ = c1 * lsc_IRegDcFndQ - s1 * lsc_IRegDcFndD;
    lsc_IdRegDcOut = lsc_IRegDcOutD * gParam.lsc_IRegDcOutScale;
    lsc_IqRegDcOut = lsc_IRegDcOutQ * gParam.lsc_IRegDcOutScale;

    // Voltage commands, modulation units, and the filtered squared magnitude.
    lsc_UdCmd = lsc_IdRegResOut + lsc_IRegD + lsc_IdRegDcOut;
    lsc_UqCmd = lsc_IqRegResOut + lsc_IRegQ + lsc_IqRegDcOut;
    lsc_U2Fil = lsc_U2Fil + (lsc_UqCmd * lsc_UqCmd + lsc_UdCmd * lsc_UdCmd - lsc_U2Fil) * (gParam.pwm_UCmd2FilBw * dt1Lsc);

    lsc1_IdCmdZ2 = lsc1_IdCmdZ1;
    lsc1_IdCmdZ1 = lsc_IdCmd0;
    lsc1_IqCmdZ2 = lsc1_IqCmdZ1;
    lsc1_IqCmdZ1 = lsc_IqCmd0;

    // Freeze the d integrator (and the DC-link integrator) in the direction in
    // which the d output is saturated and the spill cannot relieve it.
    lsc_IRegLim.IdIntFreezePosBit = 0;
    lsc_IRegLim.IdIntFreezeNegBit = 0;
    const bool noSpill = gParam.lsc_IdSpillGain == 0.0f;
    if (lsc_IRegLim.IRegDPosLimBit != 0 && (noSpill || lsc_IRegLim.IqCmdPosLimBit != 0)) {
        lsc_IRegLim.IdIntFreezePosBit = 1;
    } else if (lsc_IRegLim.IRegDNegLimBit != 0 && (noSpill || lsc_IRegLim.IqCmdNegLimBit != 0)) {
        lsc_IRegLim.IdIntFreezeNegBit = 1;
    }
}
void GridMonitor_Task1() {}
