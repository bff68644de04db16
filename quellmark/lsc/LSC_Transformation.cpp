#include "lsc/LSC_Transformation.h"

#include <cmath>

#include "control/DqTransformation.h"
#include "control/ControlIdioms.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

// Angle offset of the line-side current and voltage-command frames, rad: the
// medium-voltage connection turns them by P[1042].
static float lscFrameOffset() { return gParam.grid_MediumVoltageCfg != 0 ? gParam.grid_MvAngleOffset : 0.0f; }

void LSC_Abc2Dq() {
    // Line-converter currents in the (offset) grid PLL frame, A.
    const float currentAngle = static_cast<float>(math_Modulo2Pi(lscFrameOffset() + lsc_AngElecFbk));
    gSinCos_SinCos(lsc1_SinCosFbk, currentAngle);
    math_Transformation_Phase2Dq(lsc1_SinCosFbk, lsc_IdFbk, lsc_IqFbk, lsc_Ia, lsc_Ib);

    // The PLL angle itself, with its single- and double-angle terms.
    gSinCos_SinCos(lsc1_SinCosFbk, lsc_AngElecFbk);
    lsc_CosAngFbk = static_cast<float>(lsc1_SinCosFbk.Cos);
    lsc_SinAngFbk = static_cast<float>(lsc1_SinCosFbk.Sin);
    lsc_Cos2Ang = 2.0f * lsc_CosAngFbk * lsc_CosAngFbk - 1.0f;
    lsc_Sin2Ang = 2.0f * lsc_SinAngFbk * lsc_CosAngFbk;

    // Grid phase voltage dq from the line voltages, V.
    math_Transformation_Ll2Dq(lsc1_SinCosFbk, lsc_VdFbk, lsc_VqFbk, lsc_Vab, lsc_Vbc);
}

void LSC_Calculation() {
    grid_Vd = lsc_VdFbk;
    grid_Vq = lsc_VqFbk;

    // Grid voltage magnitude, total and positive sequence, V and pu.
    lsc_AcVoltMag = Ctl_Magnitude(grid_Vd, grid_Vq);
    grid_VMagPu = lsc_AcVoltMag / lsc_VPhaseMag;
    lsc_AcVoltMagPos = Ctl_Magnitude(lsc_VdPos, lsc_VqPos);
    grid_VMagPosPu = lsc_AcVoltMagPos / lsc_VPhaseMag;

    // Blend of the previous run's current command and the measured current, A.
    lsc_IdFfMeld = static_cast<float>((1 - static_cast<double>(gParam.lsc_IdFfMeldGain)) * lsc_IdFbk +
                                      static_cast<double>(gParam.lsc_IdFfMeldGain * lsc_IdCmd0));
    lsc_IqFfMeld = static_cast<float>((1 - static_cast<double>(gParam.lsc_IqFfMeldGain)) * lsc_IqFbk +
                                      static_cast<double>(gParam.lsc_IqFfMeldGain * lsc_IqCmd0));

    // Nominal-voltage feed-forward: the measured magnitude while the current
    // loop is off, then an exponential approach to the rated phase peak, V.
    if (lsc_IRegEnb != 0) {
        lsc_IRegVnomFf = lsc_IRegVnomFf + (lsc_VPhaseMag - lsc_IRegVnomFf) * (gParam.lsc_IRegVnomFfRate * dt1Lsc);
    } else {
        lsc_IRegVnomFf = lsc_AcVoltMag;
    }
}

void LSC_Dq2Abc() {
    // Command frame one PLL step ahead, with the medium-voltage offset.
    const float commandAngle = static_cast<float>(math_Modulo2Pi(lscFrameOffset() + lsc_AngElecCmd));
    gSinCos_SinCos(lsc1_SinCosCmd, commandAngle);

    // Phase voltage commands, modulation units.
    math_Transformation_Dq2Phase(lsc1_SinCosCmd, lsc_UaCmd, lsc_UbCmd, lsc_UdCmd, lsc_UqCmd);
    lsc_UcCmd = -(lsc_UbCmd + lsc_UaCmd);

    // Phase current commands, A.
    math_Transformation_Dq2Phase(lsc1_SinCosCmd, lsc_IaCmdDeadtime, lsc_IbCmdDeadtime, lsc_IdCmd0, lsc_IqCmd0);
    lsc_IcCmdDeadtime = -(lsc_IbCmdDeadtime + lsc_IaCmdDeadtime);
}
