#include "gsc/GSC_DynamicLimit.h"

#include "control/ControlEvent.h"
#include "control/ControlFaults.h"
#include "gsc/GSC_RegulatorMath.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

void GSC_CaculateIqLimit() {
    // d-current limit from the rating, within the speed-dependent magnitude limit.
    gsc_IdLimCal = gParam.gsc_IdLimCal;
    if (gsc_IdLimCal > gsc_IMagMax) gsc_IdLimCal = gsc_IMagMax;

    if (gParam.gsc_IdFilBw != 0.0f) {
        gsc1_IdFil = gsc1_IdFil + (gsc_IdFbkT2 - gsc1_IdFil) * (gParam.gsc_IdFilBw * dt2);
    } else {
        gsc1_IdFil = gsc_IdFbkT2;
    }

    // q limit: a fixed peak or what the current circle leaves beside the d current.
    const float circle = GSC_SqrtPositive(2.0f * gParam.gsc_IMax * gParam.gsc_IMax - gsc1_IdFil * gsc1_IdFil);
    if (gParam.gsc_IqLimCircleEnb != 0) {
        gsc_IqLimCal = circle;
    } else {
        gsc_IqLimCal = static_cast<float>(gParam.gsc_IMax * 1.41421356237);
    }

    // Pull-out limit set by the flux (not in low-speed mode).
    gsc_PullOutLim = generator_LSigmaRotorRcp * gsc_FluxCmd * gParam.gsc_PullOutLimGain;
    if (gsc_LowSpeedModeAct == 0 && gsc_IdLimCal > gsc_PullOutLim) {
        gsc_IdMax = gsc_PullOutLim;
    } else {
        gsc_IdMax = gsc_IdLimCal;
    }

    if (gsc_IdMax < 0.0f) {
        PushEvent2(Event_WrongCurrentLimit__gsc_IdMax, &gsc_IdMax, &gsc_FluxCmd);
        gsc_IdMax = 0;
    }
}

void GSC_CaculatePowerDipLimit() {
    // Dip support with hysteresis on the DC-link voltage, only with the loop on.
    if (gsc_IRegEnb == 0) {
        gsc_PowerDipEnb = 0;
        gsc1_PowerDipTimer = 0;
    } else if (gsc_VdcFbkT2 < gParam.gsc_PowerDipOnLvl) {
        gsc_PowerDipEnb = 1;
    } else if (gsc_VdcFbkT2 > gParam.gsc_PowerDipOffLvl) {
        gsc_PowerDipEnb = 0;
    }

    if (gsc_PowerDipEnb != 0) {
        gsc1_PowerDipTimer = gsc1_PowerDipTimer + dt2;
        if (gsc1_PowerDipTimer >= gParam.gsc_PowerDipTrpTime) Fault_PushTask2Fault(Fault_RotorPowerDipTrip);

        // d current that draws power into the DC link, A; its sign and the
        // allowed direction follow the side of synchronous speed.
        float x = (gParam.gsc_PowerDipOnLvl - gsc_VdcFbkT2) * gParam.gsc_PowerDipIdGain;
        if (x > gParam.gsc_PowerDipIdMax) {
            x = gParam.gsc_PowerDipIdMax;
        } else if (x < 0.0f) {
            x = 0;
        }
        const float n = gsc_SpeedRpmT2 - gParam.gsc_SpeedSyncRpm;  // rpm from synchronous speed
        if (n < -gParam.gsc_SyncSpeedBandRpm) {
            gsc_IdPowerDipOut = x;
            gsc_PowerDipPosLim = gsc_IdMax;
            gsc_PowerDipNegLim = 0;
        } else if (n > gParam.gsc_SyncSpeedBandRpm) {
            gsc_IdPowerDipOut = -x;
            gsc_PowerDipPosLim = 0;
            gsc_PowerDipNegLim = -gsc_IdMax;
        } else {
            gsc_IdPowerDipOut = 0;
            gsc_PowerDipPosLim = 0;
            gsc_PowerDipNegLim = 0;
        }
    } else {
        gsc1_PowerDipTimer = gsc1_PowerDipTimer - dt2;
        if (gsc1_PowerDipTimer < 0.0f) gsc1_PowerDipTimer = 0;
        gsc_IdPowerDipOut = 0;
        gsc_PowerDipPosLim = gsc_IdMax >= 0.0f ? gsc_IdMax : 0.0f;
        gsc_PowerDipNegLim = -gsc_PowerDipPosLim;
    }
}

void GSC_CaculateTorqueLimit() {
    const float t0 = gParam.gsc_TorqueLimRegenStatic;  // N m
    gsc_TorqueLimRegenStatic = t0;

    // Derating on the DC-link voltage.
    float x = (gParam.gsc_TorqueDerateVdcLvl - gsc_VdcFbkT2) * (gParam.gsc_TorqueDerateVdcSlope * t0) + t0;

    // ... and on the higher of the two DC half voltages.
    const float k = Ctl_BoundedGain(gParam.lsc_VdcHalfFilBw, dt2);
    Ctl_LowPassDouble(lsc_VdcUpFbkFil, lsc_VdcUpFbk, k);
    Ctl_LowPassDouble(lsc_VdcDownFbkFil, lsc_VdcDownFbk, k);
    if (gParam.gsc_TorqueLimVdcHalfEnb != 0) {
        const float slope = gParam.gsc_TorqueDerateVdcSlope * t0;
        const double u = t0 + (0.5 * gParam.gsc_TorqueDerateVdcLvl - lsc_VdcUpFbkFil) * slope;
        const double w = t0 + (0.5 * gParam.gsc_TorqueDerateVdcLvl - lsc_VdcDownFbkFil) * slope;
        torqueLimitVdc2 = static_cast<float>(w >= u ? u : w);
        if (torqueLimitVdc2 < x) x = torqueLimitVdc2;
    }
    if (x > t0) {
        x = t0;
    } else if (x < 0.0f) {
        x = 0;
    }

    // During a low-voltage ride-through the limit follows the stator voltage.
    const float kv = Ctl_BoundedGain(gParam.stator_VMagPuFilBw, dt2);
    Ctl_LowPassDouble(stator_VMagPuFilt, stator_VMagPu, kv);
    const float y = lvrt_Action != 0 ? gsc_TorqueRat * stator_VMagPuFilt : t0;

    // Rise toward T0 at most at rate r, N m/s; back to T0 at once from above.
    const float r = gsc_TorqueRat * (TorqueLVRTRampLimit_Enb != 0 ? gParam.gsc_TorqueLvrtRampRate
                                                                  : gParam.gsc_TorqueRampRate);
    gsc_TorqueLimitRamp = (t0 - gsc_TorqueLimGen) * dt2Rcp;
    if (gsc_TorqueLimitRamp > r) gsc_TorqueLimitRamp = r;
    gsc_TorqueLimGen = gsc_TorqueLimGen + dt2 * gsc_TorqueLimitRamp;

    // Speed curve: low limit below the first speed, T0 from the second, linear between.
    const float n = gsc_SpeedRpmT2;
    const float nLow = gParam.gsc_TorqueLimSpeedLowRatio * gParam.gsc_SpeedRatRpm;
    const float nFull = gParam.gsc_TorqueLimSpeedFullRatio * gParam.gsc_SpeedRatRpm;
    if (gParam.gsc_TorqueLimSpeedEnb != 0 && n < nLow) {
        torqueLimitSpeed = t0 * gParam.gsc_TorqueLimSpeedLowLim;
    } else if (gParam.gsc_TorqueLimSpeedEnb != 0 && n < nFull) {
        torqueLimitSpeed = ((n - nLow) * (1.0f - gParam.gsc_TorqueLimSpeedLowLim) /
                                ((gParam.gsc_TorqueLimSpeedFullRatio - gParam.gsc_TorqueLimSpeedLowRatio) *
                                 gParam.gsc_SpeedRatRpm) +
                            gParam.gsc_TorqueLimSpeedLowLim) *
                           t0;
    } else {
        torqueLimitSpeed = t0;
    }

    if (gsc_LowSpeedModeAct == 0) {
        if (gsc_TorqueLimGen > y) gsc_TorqueLimGen = y;
        if (gsc_TorqueLimGen > x) gsc_TorqueLimGen = x;
        if (gsc_TorqueLimGen > torqueLimitSpeed) gsc_TorqueLimGen = torqueLimitSpeed;
    }

    gsc_TorqueLimMotor = gParam.gsc_TorqueLimMotor;
    gsc_TorqueLimPos = gsc_TorqueLimMotor;
    gsc_TorqueLimNeg = -gsc_TorqueLimGen;  // generating torque is negative
}

void GSC_DynamicLimit() {
    GSC_CaculateIqLimit();
    GSC_CaculatePowerDipLimit();
    GSC_CaculateTorqueLimit();
}

void DynamicModulationIndex() {
    if (lsc_Running == 0 || gParam.lsc_VdcRefDynEnb != 1) {
        lsc_VdcRefcmd = gParam.lsc_VdcRefNom;
        return;
    }

    const float upper = g_HvrtIqRefAct != 0 ? gParam.lsc_VdcRefDynMaxHvrt : gParam.lsc_VdcRefDynMax;  // V
    const float lower = gParam.lsc_VdcRefDynMin;                                                    // V

    // Raise the reference while either converter modulates high, lower it
    // while both modulate low.
    if (gsc_ModulationIndexFil >= gParam.lsc_VdcRefDynRiseMi || lsc_ModulationIndexFil >= gParam.lsc_VdcRefDynRiseMi) {
        lsc_VdcRefcmd = lsc_VdcRefcmd + (upper - lsc_VdcRefcmd) * (gParam.lsc_VdcRefDynRiseBw * dt2);
    } else if (gsc_ModulationIndexFil <= gParam.lsc_VdcRefDynFallMi &&
               lsc_ModulationIndexFil <= gParam.lsc_VdcRefDynFallMi) {
        lsc_VdcRefcmd = lsc_VdcRefcmd + (lower - lsc_VdcRefcmd) * (gParam.lsc_VdcRefDynFallBw * dt2);
    }

    // Snap to the bounds within 0.0001 V.
    if (static_cast<double>(lsc_VdcRefcmd) >= upper - 0.0001) {
        lsc_VdcRefcmd = upper;
        LSC_VdcRefMaxLimAct = 1;
    } else if (lower + 0.0001 >= static_cast<double>(lsc_VdcRefcmd)) {
        lsc_VdcRefcmd = lower;
        LSC_VdcRefMinLimAct = 1;
    } else {
        LSC_VdcRefMaxLimAct = 0;
        LSC_VdcRefMinLimAct = 0;
    }

    if (LSC_VdcRefMaxLimAct == 1 && LSC_VdcRefMaxLimActZ == 0) {
        PushOneEvent1(Event_VdcRefMaxLim, &lsc_VdcRefcmd);
    } else if (LSC_VdcRefMinLimAct == 1 && LSC_VdcRefMinLimActZ == 0) {
        PushOneEvent1(Event_VdcRefMinLim, &lsc_VdcRefcmd);
    }
    LSC_VdcRefMaxLimActZ = LSC_VdcRefMaxLimAct;
    LSC_VdcRefMinLimActZ = LSC_VdcRefMinLimAct;
}
