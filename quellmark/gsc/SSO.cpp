#include "gsc/SSO.h"

#include <cmath>

#include "control/ControlIdioms.h"
#include "control/DqTransformation.h"
#include "gsc/GSC_RegulatorMath.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

namespace {

// One axis of the stationary-frame damping regulator: command delay line
// (the integral path takes the mean of the two previous commands), clamped
// integrator, proportional path on the present command.
inline void dampingAxis(float cmd, float& cmdZ1, float& cmdZ2, float& cmdZ3, float& cmdZ, float fbk, float& err,
                        float& integ, float intLim, float intGain, float prpGain, float& out) {
    cmdZ3 = cmdZ2;
    cmdZ2 = cmdZ1;
    cmdZ1 = cmd;
    cmdZ = 0.5f * (cmdZ2 + cmdZ3);
    err = cmdZ - fbk;
    integ = integ + dt1Gsc * intGain * err;
    GSC_ClampSymmetric(integ, intLim);
    out = prpGain * (cmd - fbk) + integ;
}

}  // namespace

void FRT_GSC_DampingCurrentRegulator() {
    dampingAxis(gsc_IdCmdDampRotor, gsc_IdCmdDampRotorZ1, gsc_IdCmdDampRotorZ2, gsc_IdCmdDampRotorZ3,
                gsc_IdCmdDampRotorZ, gsc_IdFbkRotor, gsc_IdRegDampErr, gsc_IdRegDampIntRotor, gsc_IdRegDampLim,
                gParam.frt_GscDampIdIntGain, gParam.frt_GscDampIdPrpGain, gsc_IdRegDampOutRotor);
    dampingAxis(gsc_IqCmdDampRotor, gsc_IqCmdDamp1, gsc_IqCmdDamp2, gsc_IqCmdDamp3, gsc_IqCmdDampZ, gsc_IqFbkRotor,
                gsc_IqRegDampErr, gsc_IqRegDampIntRotor, gsc_IqRegDampLim, gParam.frt_GscDampIqIntGain,
                gParam.frt_GscDampIqPrpGain, gsc_IqRegDampOutRotor);
}

void FRT_GSC_TransientDamping() {
    // High-passed rotor dq currents.
    const float k = gParam.frt_GscDampingHpfBw * dt1Gsc;
    gsc_IdLPF = gsc_IdLPF + (gsc_IdFbk - gsc_IdLPF) * k;
    gsc_IqLPF = gsc_IqLPF + (gsc_IqFbk - gsc_IqLPF) * k;
    gsc_IdHPF = gsc_IdFbk - gsc_IdLPF;
    gsc_IqHPF = gsc_IqFbk - gsc_IqLPF;

    // Into the stationary frame through the rotor phase quantities.
    gSinCos_SinCos(gsc_SinCosCmd, gsc_AngElecCmd);
    float phaseA, phaseB;
    math_Transformation_Dq2Phase(gsc_SinCosCmd, phaseA, phaseB, gsc_IdHPF, gsc_IqHPF);
    gSinCos_SinCos(gsc_SinCosEncoderFbk, -gsc_AngEncoder);
    math_Transformation_Phase2Dq(gsc_SinCosEncoderFbk, gsc_IdFbkBPFRotor1, gsc_IqFbkBPFRotor1, phaseA, phaseB);

    // And directly: rotation by the control angle plus the encoder angle and
    // a fixed advance of pole pairs x dt1Gsc / 60 rad; the reverse rotation
    // below takes the opposite angle.
    const float advance = static_cast<float>(gParam.generator_PolePairs) * dt1Gsc / 60.0f;  // rad
    gsc_AngEncoderCmd = gsc_AngElecCmd + gsc_AngEncoder + advance;
    gSinCos_SinCos(gsc_SinCosEncoderCmd, gsc_AngEncoderCmd);
    gsc_IdFbkBPFRotor = static_cast<float>(gsc_IdHPF * gsc_SinCosEncoderCmd.Cos - gsc_IqHPF * gsc_SinCosEncoderCmd.Sin);
    gsc_IqFbkBPFRotor = static_cast<float>(gsc_IqHPF * gsc_SinCosEncoderCmd.Cos + gsc_IdHPF * gsc_SinCosEncoderCmd.Sin);
    gsc_IMagBPFRotor = Ctl_Magnitude(gsc_IdFbkBPFRotor, gsc_IqFbkBPFRotor);

    if (gParam.frt_GscDampingEnb == 0 || gStatorContactor_Closed == 0) {
        gsc_IdRegDampFF = 0;
        gsc_IqRegDampFF = 0;
        frt_gsc_VdDampCmdRotor = 0;
        frt_gsc_VqDampCmdRotor = 0;
        frt_gsc_VdDampCmd = 0;
        frt_gsc_VqDampCmd = 0;
        return;
    }

    const float ratio = frt_gsc_IRotorDampRatio;
    if (gParam.frt_GscDampingMode == 1) {
        // Virtual resistor on the rotor phases.
        gsc_VaCmdDamp = -gParam.frt_GscDampingR * gsc_Ia;
        gsc_VbCmdDamp = -gParam.frt_GscDampingR * gsc_Ib;
        gsc_VcCmdDamp = -gParam.frt_GscDampingR * gsc_Ic;
        gsc_UaCmdDamp = lsc_VdcFbkRcp * gsc_VaCmdDamp;
        gsc_UbCmdDamp = lsc_VdcFbkRcp * gsc_VbCmdDamp;
        gsc_UcCmdDamp = lsc_VdcFbkRcp * gsc_VcCmdDamp;
    } else if (gParam.frt_GscDampingMode == 2) {
        // Virtual resistance on the high-passed current and a damping PI on the
        // stationary-frame rotor current, both weighted by the damping ratio.
        gsc_IdRegDampFF = -gParam.frt_GscDampingR * gsc_IdFbkBPFRotor;
        gsc_IqRegDampFF = -gParam.frt_GscDampingR * gsc_IqFbkBPFRotor;
        gsc_IdCmdDampRotor = 0;
        gsc_IqCmdDampRotor = 0;
        math_Transformation_Phase2Dq(gsc_SinCosEncoderFbk, gsc_IdFbkRotor, gsc_IqFbkRotor, gsc_Ia, gsc_Ib);
        FRT_GSC_DampingCurrentRegulator();
        frt_gsc_VdDampCmdRotor = ratio * gsc_IdRegDampFF + gsc_IdRegDampOutRotor;
        frt_gsc_VqDampCmdRotor = ratio * gsc_IqRegDampFF + gsc_IqRegDampOutRotor;

        // Back into the control frame.
        gsc_AngEncoderCmd = -gsc_AngElecCmd - gsc_AngEncoder - advance;
        gSinCos_SinCos(gsc_SinCosEncoderCmd, gsc_AngEncoderCmd);
        frt_gsc_VdDampCmd = static_cast<float>(frt_gsc_VdDampCmdRotor * gsc_SinCosEncoderCmd.Cos -
                                               frt_gsc_VqDampCmdRotor * gsc_SinCosEncoderCmd.Sin);
        frt_gsc_VqDampCmd = static_cast<float>(frt_gsc_VqDampCmdRotor * gsc_SinCosEncoderCmd.Cos +
                                               frt_gsc_VdDampCmdRotor * gsc_SinCosEncoderCmd.Sin);
    } else {
        gsc_UaCmdDamp = 0;
        gsc_UbCmdDamp = 0;
        gsc_UcCmdDamp = 0;
    }
}

namespace {

// One axis of the sub-synchronous regulator: bounded low-pass of the current
// in the sub-synchronous frame, PI toward zero, integrator and output clamped.
inline void ssoAxis(float fbk, float& fil, float& err, float& integ, float& reg, float k, float intGain, float prpGain,
                    float regMax) {
    Ctl_LowPassDouble(fil, fbk, k);
    err = 0.0f - fil;
    integ = integ + dt1Gsc * intGain * err;
    GSC_ClampSymmetric(integ, regMax);
    reg = err * prpGain + integ;
    GSC_ClampSymmetric(reg, regMax);
}

}  // namespace

void SSO_CurrentRegulator() {
    if (gParam.sso_RegEnb == 0) {
        SSO_VdCmd = 0;
        SSO_VqCmd = 0;
        return;
    }

    const float k = Ctl_BoundedGain(gParam.sso_FilBw, dt1Gsc);
    ssoAxis(SSO_IdFbk, SSO_IdFbkFil1, SSO_IdRegErr, SSO_IdRegInt, SSO_IdReg, k, gParam.sso_IdRegIntGain,
            gParam.sso_IdRegPrpGain, gParam.sso_IdRegMax);
    ssoAxis(SSO_IqFbk, SSO_IqFbkFil1, SSO_IqRegErr, SSO_IqRegInt, SSO_IqReg, k, gParam.sso_IqRegIntGain,
            gParam.sso_IqRegPrpGain, gParam.sso_IqRegMax);

    // Only the d output of the sub-synchronous frame is applied; the q
    // regulator runs but enters the transform as 0.
    const float qOut = 0.0f;
    math_Transformation_Dq2Phase(SSO_SinCosFbk, SSO_Va, SSO_Vb, SSO_IdReg, qOut);
    math_Transformation_Phase2Dq(gsc_SinCosFbk, SSO_VdCmd, SSO_VqCmd, SSO_Va, SSO_Vb);
}

void FRT_GSC_DampingLimit() {
    // Damping ratio 0..1 from the Task2 mean of the high-passed rotor current.
    float ratio;
    if (gParam.frt_GscDampingEnb != 0 && gsc_IRegEnb != 0) {
        gsc_DampLimit = gsc_IMagBPFRotorT2;
        ratio = (gsc_DampLimit - gParam.frt_GscDampingIMin) / (gParam.frt_GscDampingIMax - gParam.frt_GscDampingIMin);
    } else {
        frt_gsc_DampPeak = 0;
        ratio = 0;
    }
    // A ratio that is not a number (equal current levels and a current exactly
    // at them) counts as 0, like one below 0.
    if (!(ratio >= 0.0f)) {
        ratio = 0;
    } else if (ratio > 1.0f) {
        ratio = 1;
    }
    frt_gsc_IRotorDampRatio = ratio;

    gsc_IdRegDampLim = ratio * gParam.frt_GscDampIdLim;
    gsc_IqRegDampLim = ratio * gParam.frt_GscDampIqLim;
    gsc_IdRegLim = (1.0f - ratio) * gParam.gsc_IdRegMax;
    gsc_IqRegLim = (1.0f - ratio) * gParam.gsc_IqRegMax;
}
