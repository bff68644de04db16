#include "lsc/LSC_CurrentRegulator.h"

#include <cstdint>

#include "lsc/MonitorFilters.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

// v clamped to +-limit, the upper bound tested first (>=, <=); returns 1 at
// the upper clamp, -1 at the lower one, else 0.
static inline int lscClamp(float& v, float limit) {
    if (v >= limit) {
        v = limit;
        return 1;
    }
    if (v <= -limit) {
        v = -limit;
        return -1;
    }
    return 0;
}

// A PI integrator step, held against the direction in which the output is
// saturated (a non-negative error by the positive flag, a negative one by the
// negative flag), then the integrator limited to +-limit, upper bound first.
static inline float lscIntegrate(float integrator, float error, float gain, uint32_t posHeld, uint32_t negHeld,
                                 float limit) {
    float step = error * gain * dt1Lsc;
    if ((error >= 0 && posHeld != 0) || (error < 0 && negHeld != 0)) step = 0;
    integrator = integrator + step;
    lscClamp(integrator, limit);
    return integrator;
}

// A resonant or DC-component integrator limited strictly to +-limit, upper
// bound first.
static inline float lscStrictLimit(float x, float limit) {
    if (x > limit) x = limit;
    if (x < -limit) x = -limit;
    return x;
}

// The variables of one of the two frame regulators that act on the d and q
// current errors: the turned errors, the integrators, the gain-matrix
// outputs, the outputs turned back and the scaled voltage terms.
struct LscFrameRegulatorVars {
    float &errD, &errQ, &intD, &intQ, &gainD, &gainQ, &backD, &backQ, &outD, &outQ;
};
static const LscFrameRegulatorVars kNegativeSequence{
    lsc_IRegResId2, lsc_IRegResIq2, lsc_IdRegRes,    lsc_IqRegResQ,   lsc_IRegResD2,
    lsc_IRegResQ2,  lsc_IRegResDOut, lsc_IRegResQOut, lsc_IdRegResOut, lsc_IqRegResOut};
static const LscFrameRegulatorVars kDcComponent{
    lsc_IRegDcId,  lsc_IRegDcIq,   lsc_IdRegDc,    lsc_IqRegDc,    lsc_IRegDcFndD,
    lsc_IRegDcFndQ, lsc_IRegDcOutD, lsc_IRegDcOutQ, lsc_IdRegDcOut, lsc_IqRegDcOut};

// The current errors turned into the frame (c, s), integrated with a strict
// limit, through the gain matrix [[gd, gq], [-gq, gd]] with the step inputs,
// turned back and scaled to modulation units.
static void lscFrameRegulator(const LscFrameRegulatorVars& r, float c, float s, float limit, float gd, float gq,
                              float stepD, float stepQ, float scale) {
    r.errD = lsc_IdRegZErr * c - lsc_IqRegZErr * s;
    r.errQ = lsc_IqRegZErr * c + s * lsc_IdRegZErr;
    r.intD = lscStrictLimit(r.intD + r.errD * dt1Lsc, limit);
    r.intQ = lscStrictLimit(r.intQ + r.errQ * dt1Lsc, limit);
    r.gainD = gq * r.intQ + gd * r.intD + stepD;
    r.gainQ = gd * r.intQ - gq * r.intD + stepQ;
    r.backD = c * r.gainD + s * r.gainQ;
    r.backQ = c * r.gainQ - s * r.gainD;
    r.outD = r.backD * scale;
    r.outQ = r.backQ * scale;
}

void LSC_CurrentRegulator() {
    // d channel: error against the reference model of the command, A.
    lsc_IdCmd0 = lsc_IdRegStep + lsc_IdCmd;
    lsc_IdCmdZ = lsc1_IdCmdZ1Sc * lsc1_IdCmdZ1 + lsc1_IdCmdZ2Sc * lsc1_IdCmdZ2;
    lsc_IdRegZErr = lsc_IdCmdZ - lsc_IdFbk;

    lsc_IdRegIdInt = lscIntegrate(lsc_IdRegIdInt, lsc_IdRegZErr, gParam.lsc_IdRegIntGain, lsc_IRegLim.IdIntFreezePosBit,
                                  lsc_IRegLim.IdIntFreezeNegBit, gParam.lsc_IdRegIntMax);

    // PI output with the nominal-voltage feed-forward (grid voltage on -d), V.
    lsc_IdRegVOut = lsc_IdCmd0 * gParam.lsc_IdRegCmdGain + lsc_IdRegIdInt - lsc_IdFbk * gParam.lsc_IdRegFbkGain -
                    lsc_IRegVnomFf;

    // In modulation units, clamped to +-P[127].
    lsc_IRegD = static_cast<float>(static_cast<double>(lsc_VdcFbkRcp * lsc_IdRegVOut) * 1.73205080757);
    lsc_IRegDUc = lsc_IRegD;
    const int dSide = lscClamp(lsc_IRegD, gParam.lsc_IRegDMax);
    lsc_IRegLim.IRegDPosLimBit = dSide > 0;
    lsc_IRegLim.IRegDNegLimBit = dSide < 0;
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
    const int iqSide = lscClamp(lsc_IqCmd, lsc_IqLim);
    lsc_IRegLim.IqCmdPosLimBit = iqSide > 0;
    lsc_IRegLim.IqCmdNegLimBit = iqSide < 0;
    lsc_IqCmd0 = lsc_IqCmd + gParam.lsc_IqCmdOffset + lsc_IqRegStep;
    if (lsc_ReverseSequence != 0) lsc_IqCmd0 = -lsc_IqCmd0;

    // q channel with the resistive-inductive feed-forward of the reference
    // model and the cross-coupling term, V.
    lsc_IqCmdZ = lsc1_IqCmdZ1Sc * lsc1_IqCmdZ1 + lsc1_IqCmdZ2Sc * lsc1_IqCmdZ2;
    lsc_IqRegVFf = gParam.lsc_RTot * (lsc1_IqCmdA1Sc * lsc1_IqCmdZ1 + lsc1_IqCmdA0Sc * lsc_IqCmd0) +
                   lsc_LTotDt * (lsc1_IqCmdD1Sc * lsc1_IqCmdZ1 + lsc1_IqCmdD0Sc * lsc_IqCmd0);
    lsc_IqRegV2Ff = lsc_IdFfMeld * gParam.lsc_LTot * lsc_PllOmega;
    lsc_IqRegZErr = lsc_IqCmdZ - lsc_IqFbk;

    // The q integrator is held by the previous run's q clamp.
    lsc_IqRegIqInt = lscIntegrate(lsc_IqRegIqInt, lsc_IqRegZErr, gParam.lsc_IqRegIntGain, lsc_IRegLim.IRegQPosLimBit,
                                  lsc_IRegLim.IRegQNegLimBit, gParam.lsc_IqRegIntMax);
    lsc_IqRegVOut = lsc_IqCmd0 * gParam.lsc_IqRegCmdGain + lsc_IqRegIqInt - lsc_IqFbk * gParam.lsc_IqRegFbkGain +
                    lsc_IqRegVFf + lsc_IqRegV2Ff;

    lsc_IRegQ = static_cast<float>(static_cast<double>(lsc_VdcFbkRcp * lsc_IqRegVOut) * 1.73205080757);
    const int qSide = lscClamp(lsc_IRegQ, gParam.lsc_IRegQMax);
    lsc_IRegLim.IRegQPosLimBit = qSide > 0;
    lsc_IRegLim.IRegQNegLimBit = qSide < 0;

    // Negative-sequence regulator: integrators in the frame turned by +2θ.
    lsc_ResLimDyn = gParam.lsc_ResLimDyn;
    lscFrameRegulator(kNegativeSequence, lsc_Cos2Ang, lsc_Sin2Ang, lsc_ResLimDyn, gParam.lsc_IRegResGainD,
                      gParam.lsc_IRegResGainQ, lsc_NegSeqStepD, lsc_NegSeqStepQ, gParam.lsc_IRegResOutScale);

    // DC-component regulator: integrators in the stationary frame (turned by +θ).
    lscFrameRegulator(kDcComponent, lsc_CosAngFbk, lsc_SinAngFbk, gParam.lsc_IRegDcIntMax, gParam.lsc_IRegDcGainD,
                      gParam.lsc_IRegDcGainQ, lsc_IRegDcStepD, lsc_IRegDcStepQ, gParam.lsc_IRegDcOutScale);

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

// Grid voltage monitor, every line-side Task1 after the PLL: ripple of the
// voltage vector against its allowance, the tracked voltage peak, and the line
// voltages in the frame turning with the negated grid angle (there the negative
// sequence stands still and the positive sequence turns at twice the grid
// frequency).
void GridMonitor_Task1() {
    const float setpoint = (lsc_PllProven != 0 && lsc_IRegEnb != 0) ? gParam.grid_PhaseImbSetpointRun
                                                                   : gParam.grid_PhaseImbSetpointIdle;
    Monitor_RippleAndPeak(grid_Vd, lsc_AcVoltMag, lsc_PllVqErr, dt1Lsc, gParam.grid_VdqErrFilBw,
                          gParam.grid_VdqImbFilBw, gParam.grid_AcVoltPeakRiseBw, gParam.grid_AcVoltPeakFallBw,
                          setpoint, gParam.grid_PhaseImbRefOffset, lsc_VlnInRcp, lsc_VdLineErr, lsc_VdErrFil,
                          lsc_VqErrFil, lsc_VdVqImb, lsc_VdqImbFil, lsc_AcVoltPeak, grid_PhaseImbSetpoint,
                          grid_PhaseImbRef, grid_PhaseImb);

    // Line-voltage Clarke transform turned forward by the grid angle, in double.
    const double s = lsc1_SinCosFbk.Sin;
    const double c = lsc1_SinCosFbk.Cos;
    lsc_Hrm2Vd = (0.6666666666666666 * c) * lsc_Vab + (0.3333333333333333 * c) * lsc_Vbc +
                 (-0.577350269 * s) * lsc_Vbc;
    lsc_Hrm2Vq = (0.6666666666666666 * s) * lsc_Vab + (0.3333333333333333 * s) * lsc_Vbc +
                 (0.577350269 * c) * lsc_Vbc;
}
