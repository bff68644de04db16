#include "gsc/GSC_Transformation.h"

#include <cmath>

#include "control/DqTransformation.h"
#include "gsc/GSC_ControlIdioms.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

void GSC_Abc2Dq() {
    // In low-speed mode the control frame is the observed flux frame.
    if (gsc_LowSpeedModeAct != 0) gsc_AngElecFbk = gsc_LowSpeed_FluxAngFbk;
    gSinCos_SinCos(gsc_SinCosFbk, gsc_AngElecFbk);

    // Control-frame currents of the five previous runs, oldest first.
    gsc_IdFbkZ4 = gsc_IdFbkZ3;
    gsc_IdFbkZ3 = gsc_IdFbkZ2;
    gsc_IdFbkZ2 = gsc_IdFbkZ1;
    gsc_IdFbkZ1 = gsc_IdFbkZ;
    gsc_IdFbkZ = gsc_IdFbk;
    gsc_IqFbkZ4 = gsc_IqFbkZ3;
    gsc_IqFbkZ3 = gsc_IqFbkZ2;
    gsc_IqFbkZ2 = gsc_IqFbkZ1;
    gsc_IqFbkZ1 = gsc_IqFbkZ;
    gsc_IqFbkZ = gsc_IqFbk;

    math_Transformation_Phase2Dq(gsc_SinCosFbk, gsc_IdFbk, gsc_IqFbk, gsc_Ia, gsc_Ib);

    // Rotor currents in the sub-synchronous frame, turning at sso_Omega
    // relative to the rotor. The accumulator is kept within one turn so that
    // its float resolution does not decay over long runs.
    if (gParam.sso_RegEnb != 0) {
        if (gParam.sso_FrameDirSel != 0)
            SSO_AngFbkZ = SSO_AngFbkZ + (gParam.sso_Omega - gsc_OmegaRotor) * dt1Gsc;
        else
            SSO_AngFbkZ = SSO_AngFbkZ - (gParam.sso_Omega - gsc_OmegaRotor) * dt1Gsc;
        SSO_AngFbk = static_cast<float>(math_Modulo2Pi(SSO_AngFbkZ));
        SSO_AngFbkZ = SSO_AngFbk;
        gSinCos_SinCos(SSO_SinCosFbk, SSO_AngFbk);
        math_Transformation_Phase2Dq(SSO_SinCosFbk, SSO_IdFbk, SSO_IqFbk, gsc_Ia, gsc_Ib);
    }
}

void GSC_Dq2Abc() {
    gSinCos_SinCos(gsc_SinCosCmd, gsc_AngElecCmd);
    // Rotor phase voltage commands, modulation units.
    math_Transformation_Dq2Phase(gsc_SinCosCmd, gsc_UaCmd, gsc_UbCmd, gsc_UdCmd, gsc_UqCmd);
    gsc_UcCmd = -(gsc_UbCmd + gsc_UaCmd);
    // Rotor phase current commands for the dead-time handling, A.
    math_Transformation_Dq2Phase(gsc_SinCosCmd, gsc_IaCmdDeadtime, gsc_IbCmdDeadtime, gsc_IdCmd0, gsc_IqCmd0);
    gsc_IcCmdDeadtime = -(gsc_IbCmdDeadtime + gsc_IaCmdDeadtime);
}

void Stator_Abc2Dq() {
    // With the contactor closed the stator voltage comes from the line-side
    // measurement, whose angle differs by stator_AngOffset.
    if (gStatorContactor_OnFbk != gStatorContactor_OnFbkZ1) {
        if (gStatorContactor_OnFbkZ1 == 0 && gStatorContactor_OnFbk == 1)
            stator_AngElecFbk += gParam.stator_AngOffset;
        else if (gStatorContactor_OnFbkZ1 == 1 && gStatorContactor_OnFbk == 0)
            stator_AngElecFbk -= gParam.stator_AngOffset;
        stator_AngElecFbk = static_cast<float>(math_Modulo2Pi(stator_AngElecFbk));
    }
    gStatorContactor_OnFbkZ1 = gStatorContactor_OnFbk;

    gSinCos_SinCos(stator_SinCosFbk, stator_AngElecFbk);
    stator_CosAngFbk = static_cast<float>(stator_SinCosFbk.Cos);
    stator_SinAngFbk = static_cast<float>(stator_SinCosFbk.Sin);
    stator_Cos2Ang = 2.0f * stator_CosAngFbk * stator_CosAngFbk - 1.0f;
    stator_Sin2Ang = (2.0f * stator_SinAngFbk) * stator_CosAngFbk;

    // Measured stator currents in the grid PLL frame.
    if (gParam.stator_CtFitted == 1) {
        stator_CurAngElecFbk = static_cast<float>(math_Modulo2Pi(lsc_AngElecFbk + gParam.stator_IFbkAngOffset));
        gSinCos_SinCos(stator1_SinCosFbk, stator_CurAngElecFbk);
        math_Transformation_Phase2Dq(stator1_SinCosFbk, stator_IdFbk, stator_IqFbk, stator_Ia, stator_Ib);
    }

    if (gStatorContactor_OnFbk != 0)
        math_Transformation_Ll2Dq(stator_SinCosFbk, stator_VdFbk, stator_VqFbk, lsc_Vab, lsc_Vbc);
    else
        math_Transformation_Ll2Dq(stator_SinCosFbk, stator_VdFbk, stator_VqFbk, stator_Vab, stator_Vbc);

    // Measured grid phase voltages in the grid PLL frame, with zero sequence.
    if (gParam.grid_PhaseVoltMeasEnb != 0) {
        gSinCos_SinCos(stator2_SinCosFbk, lsc_AngElecFbk);
        math_Transformation_Phase2Dq0(stator2_SinCosFbk, Grid_VdnFbk, Grid_VqnFbk, Grid_V0nFbk, Grid_Van, Grid_Vbn,
                                      Grid_Vcn);
    }
}

// An angle brought from [0, 2π] into (−π, π] by one correction, rad.
static inline float wrapHalfTurn(float angle) {
    if (static_cast<double>(angle) > 3.14159265359)
        return static_cast<float>(static_cast<double>(angle) - 6.28318530718);
    if (static_cast<double>(angle) < -3.14159265359)
        return static_cast<float>(static_cast<double>(angle) + 6.28318530718);
    return angle;
}

void GSC_AlignEncoderMarker_Task2() {
    // Grid angle minus stator angle, rad, in (−π, π].
    gsc_SyncAngErr =
        wrapHalfTurn(static_cast<float>(math_Modulo2Pi(lsc_AngElecFbk - (stator_AngElecFbk + gParam.stator_AngOffset))));

    if (g_SeqGenContrlBits.EncoderZeroSearchBit != 0) {
        // Integrate the angle error into the encoder zero.
        const double k = Idiom_BoundedGain(dt2, gParam.gsc_EncoderAlignIntGain);
        gsc_AngErrInt = wrapHalfTurn(
            static_cast<float>(static_cast<double>(gsc_AngErrInt) + k * static_cast<double>(gsc_SyncAngErr)));
        gsc_EncodZero = gsc_AngErrInt;
        if (g_SeqGenContrlBits.AngleAlignBit != 0) gsc_EncoderLockedAngle = gsc_EncodZero;
    } else if (gsc_Running_DFIG != 0 && gParam.gsc_EncoderZeroTrackEnb != 0) {
        // Relax the encoder zero toward the locked angle while running.
        gsc_EncodZero = gsc_EncodZero + (gsc_EncoderLockedAngle - gsc_EncodZero) * (gParam.gsc_EncoderZeroTrackBw * dt2);
    }

    // Task2 rotor electrical speed, rad/s.
    if (gParam.gsc_OmegaRotorFilBw == 0 || dt2 * gParam.gsc_OmegaRotorFilBw >= 1)
        gsc_OmegaRotorFil = gsc_OmegaRotorT2;
    else
        gsc_OmegaRotorFil += (gsc_OmegaRotorT2 - gsc_OmegaRotorFil) * (dt2 * gParam.gsc_OmegaRotorFilBw);
}

// Rotor speed, rotor-side frequency, its feed-forward and the grid angle at
// the rotor-side sampling instant (common to both control modes).
static void rotorSpeedAndGridAngle() {
    gsc_OmegaRotor = generator_PolePairs * gsc_Speed;
    gsc_RotorPosition = g_EncoderPosn;

    // Stator (or, while the stator is open, grid) frequency minus rotor speed, rad/s.
    if (g_SeqGenContrlBits.FixedAngleBit != 0)
        gsc_OmegaElec = 0;
    else
        gsc_OmegaElec = (gStatorContactor_Closed != 0 ? stator_PllOmega : lsc_PllOmega) - gsc_OmegaRotor;

    if (gParam.gsc_OmegaElecFfFilBw == 0)
        gsc_OmegaElecFf = gsc_OmegaElec;
    else
        gsc_OmegaElecFf += (gsc_OmegaElec - gsc_OmegaElecFf) * (gParam.gsc_OmegaElecFfFilBw * dt1Gsc);

    lsc_AngElec = lsc_PllOmega * gsc1_GridT1TmDelta + lsc_AngElecCmd;
    gsc_AngEncoder = gsc_RotorPosition - gsc_EncodZero;
}

// Filtered rotor electrical speed and the mechanical speed feedback, rad/s.
static void rotorSpeedFeedback() {
    if (gParam.gsc_SpeedFilBw == 0) {
        gsc1_SpeedElecCal = gsc_OmegaRotor;
    } else {
        // The same filter as the pre-control's: the first product in float,
        // the sum in double.
        const float g = dt1Gsc * gParam.gsc_SpeedFilBw;
        gsc1_SpeedElecCal = static_cast<float>(gsc_OmegaRotor * g + (1.0 - g) * gsc1_SpeedElecCal);
    }
    gsc_SpeedFbk = generator_PolePairRcp * gsc1_SpeedElecCal;
}

// Grid angle minus encoder angle minus correction, wrapped into one turn, rad.
static inline float controlAngle(float correction) {
    return static_cast<float>(math_Modulo2Pi(static_cast<double>(stator_AngElec - gsc_AngEncoder) + 12.56637061436 -
                                             static_cast<double>(correction)));
}

void GSC_SpeedAnglCalc() {
    rotorSpeedAndGridAngle();

    if (g_SeqGenContrlBits.FixedAngleBit != 0) {
        // Rotor-fixed current vector at 3π/2; the correction holds the
        // difference to the grid-based angle, in (−π, π].
        gsc_AngRotStat = 0;
        gsc_AngElecFbk = 4.712389f;
        gsc_AngElecCmd = 4.712389f;
        stator_AngElec = lsc_AngElec;
        gsc_AngSlowCorr = controlAngle(gsc_AngElecFbk);
        if (static_cast<double>(gsc_AngSlowCorr) > 3.14159265359)
            gsc_AngSlowCorr = static_cast<float>(static_cast<double>(gsc_AngSlowCorr) - 6.28318530718);
    } else {
        // Remove the correction at 2π rad/s.
        if (gsc_AngRotStat == 0) {
            gsc_AngSlowCorr = static_cast<float>(static_cast<double>(gsc_AngSlowCorr) +
                                                 static_cast<double>(dt1Gsc) *
                                                     (gsc_AngSlowCorr > 0 ? -6.28318530718 : 6.28318530718));
            if (6.28318530718 * static_cast<double>(dt1Gsc) > std::fabs(static_cast<double>(gsc_AngSlowCorr))) {
                gsc_AngSlowCorr = 0;
                gsc_AngRotStat = 1;
            }
        }
        stator_AngElec = lsc_AngElec;
    }

    gsc_AngElecFbk = controlAngle(gsc_AngSlowCorr);
    // Angle of the next sampling instant, for the voltage output.
    gsc_AngElecCmd = gsc_OmegaElec * dt1Gsc + gsc_AngElecFbk;

    rotorSpeedFeedback();
}

void GSC_LowSpeed_SpeedAnglCalc() {
    rotorSpeedAndGridAngle();
    // The control angle is the observed flux angle taken by GSC_Abc2Dq.
    gsc_AngElecCmd = gsc_OmegaElec * dt1Gsc + gsc_AngElecFbk;
    rotorSpeedFeedback();
}
