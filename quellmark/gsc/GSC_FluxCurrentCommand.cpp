#include "gsc/GSC_FluxCurrentCommand.h"

#include <cmath>

#include "control/ControlIdioms.h"
#include "control/ControlFaults.h"
#include "gsc/GSC_Idioms.h"
#include "gsc/GetTorqueAndQPowerCommand.h"
#include "gsc/SpeedRegulator.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

namespace {

// Before synchronisation: the stator-voltage regulator makes the stator EMF
// follow the grid voltage while the rotor magnetises the machine.
void fluxCurrentStatorOpen() {
    stator_IqSpilCmd = 0;
    stator_FluxVMag = Ctl_Magnitude(grid_VdT2, grid_VqT2);
    stator_IqBase = stator1_XmNomRcp * stator_FluxVMag;

    // Magnetising feed-forward scale: rated over stator PLL frequency, at most 1.
    float scaleTarget = 0.5f;
    if (stator_PllProven != 0) {
        const float ratio = std::fabs(gParam.grid_OmegaRat / stator1_PllOmegaInt);
        scaleTarget = ratio <= 1 ? ratio : 1.0f;
    }
    Idiom_RampRcp(stator_IqScale, scaleTarget, gParam.stator_IqScaleRateMax, dt1Gsc, dt1GscRcp);

    stator1_VrefScale = 1;
    stator_VRegCmd = stator1_VrefScale * stator_FluxVMag;
    stator_VRegErr = stator_VRegCmd - stator_VMagT2;

    if (g_SeqGenContrlBits.StatorVoltRegBit != 0) {
        Idiom_LowPassBoundedDouble(stator1_VRegErrFil, stator_VRegErr, dt2, gParam.sync_VoltErrFilBw);
        stator_VRegOut = Idiom_ClampedPi(stator1_VRegInt, stator_VRegErr, dt2 * gParam.stator_VRegIntGain,
                                         gParam.stator_VRegPrpGain, gParam.stator_VRegMax);
    } else {
        stator_VRegOut = stator1_VRegInt;
        stator1_VRegErrFil = 0;
    }

    stator_IqFfOff = stator_IqScale * stator_IqBase;
    stator_IqCmd0 = stator_VRegOut + stator_IqFfOff;
    Idiom_ClampStrict(stator_IqCmd0, stator_IqLim);
    gsc_IqCmd = stator_IqCmd0 * gParam.generator_StatorRatio;
    stator_IqMagnEst = stator_IqCmd0;
}

// After a ride-through: x rises toward target at most at rate (A/s) until
// window has passed since the ride-through ended, then equals it.
void riseBackAfterRideThrough(float& x, float target, float& timer, bool rideThrough, float window, float rate) {
    if (rideThrough) {
        timer = 0;
    } else {
        Idiom_AdvanceTo(timer, window, dt2);
    }
    if (timer < window) {
        Idiom_RiseLimit(x, target, rate, dt2);
    } else {
        x = target;
    }
}

// Reactive command in the grid convention (positive = delivered), A.
float gridReactiveCommand() {
    if (gParam.stator_QCmdLvrtLimEnb == 0) {
        if (lvrt_IqRefAct == 1 && g_HvrtIqRefAct == 0) return lvrt_IqRef + stator_IqPf;
        if (g_HvrtIqRefAct == 1) return stator_IqPf - lvrt_IqRef;
        return stator_IqPf;
    }

    const bool frtReference = lvrt_IqRefAct == 1 || g_HvrtIqRefAct == 1;
    // Power-factor command ramped back in after a ride-through.
    if (gParam.stator_IqPfRampAfterLvrtEnb == 0) {
        stator_IqPfRamped = stator_IqPf;
    } else {
        if (frtReference) stator_IqPfRamped = 0;
        riseBackAfterRideThrough(stator_IqPfRamped, stator_IqPf, LVRT_StatorIqPfRampTimer, frtReference,
                                 gParam.stator_IqPfRampAfterLvrtTime, gParam.stator_IqPfRampRate * gParam.stator_IRat);
    }

    // Only the ride-through reference during the dip and for P[1402] after it.
    if (frtReference) {
        QCmdLimDuringLVRTTimer = 0;
    } else {
        Idiom_AdvanceTo(QCmdLimDuringLVRTTimer, gParam.stator_QCmdLvrtHoldTime, dt2);
    }
    if (QCmdLimDuringLVRTTimer < gParam.stator_QCmdLvrtHoldTime) {
        return g_HvrtIqRefAct == 1 ? -lvrt_IqRef : lvrt_IqRef;
    }
    return stator_IqPfRamped;
}

// Line-side support current during an LVRT: the reactive current the stator
// does not yet deliver, net of the spill, from P[1299] to P[1300] after the
// LVRT reference starts.
void lineSideLvrtSupport() {
    if (gParam.lsc_LvrtIqSupportEnb != 0 && lvrt_IqRefAct == 1 && frt_AsymLvrtAct == 0) {
        Lsc_Lvrt_IqCmd_Counttime += dt2;
        if (Lsc_Lvrt_IqCmd_Counttime < gParam.lsc_LvrtIqSupportStartTime ||
            Lsc_Lvrt_IqCmd_Counttime > gParam.lsc_LvrtIqSupportEndTime) {
            Lsc_Lvrt_IqCmd = 0;
            LSC_LVRT_IqSupportAct = 0;
        } else {
            Ctl_LowPass(Lsc_Lvrt_IqCmdFil, lvrt_IqRef - stator_IqSpilCmd + stator_IqFbkFil,
                          gParam.lsc_LvrtIqSupportFilBw * dt2);
            Lsc_Lvrt_IqCmd = Lsc_Lvrt_IqCmdFil < lsc_IqLim ? Lsc_Lvrt_IqCmdFil : lsc_IqLim;
            if (Lsc_Lvrt_IqCmd <= 0) Lsc_Lvrt_IqCmd = 0;
            LSC_LVRT_IqSupportAct = 1;
        }
    } else {
        Lsc_Lvrt_IqCmd = 0;
        Lsc_Lvrt_IqCmd_Counttime = 0;
        LSC_LVRT_IqSupportAct = 0;
    }
}

// Grid-connected: the stator q-current regulator delivers the reactive
// command; what the rotor cannot carry spills to the line side.
void fluxCurrentStatorClosed() {
    stator1_VRegInt = 0;

    // Stator EMF.
    const float emfD = stator_VdFbkT2 - generator_RsStator * stator_IdFbkT2;
    const float emfQ = stator_VqFbkT2 - generator_RsStator * stator_IqFbkT2;
    stator_FluxVMag = Ctl_Magnitude(emfQ, emfD);
    const float magnetising = stator_XmRcp * stator_FluxVMag;  // A
    stator_IqScale = 1;

    // Magnetising current, optionally rise-limited after a ride-through.
    if (gParam.stator_FluxRampAfterLvrtEnb == 0) {
        stator_IqBase = magnetising;
    } else {
        riseBackAfterRideThrough(stator_IqBase, magnetising, FluxRampAfterLVRTTimer,
                                 lvrt_IqRefAct == 1 && g_HvrtIqRefAct == 0, gParam.stator_FluxRampAfterLvrtTime,
                                 gParam.stator_FluxRampRate * gParam.stator_IRat);
    }

    grid_IqCmd = gridReactiveCommand();
    stator_IqCmd = -grid_IqCmd;

    // Stator q-current PI; held during flux weakening, low-speed mode, the
    // near-synchronous limit and, if configured, an LVRT.
    if (gsc_ModLimAct != 0 || gsc_LowSpeedModeAct != 0 || gsc_SyncSpeedIqLimEnb != 0) {
        stator_IqRegErr = 0;
    } else {
        stator_IqRegErr = stator_IqCmd - stator_IqFbkT2;
    }
    const bool lvrtHold = gParam.stator_LvrtRegHoldEnb != 0 && lvrt_Action != 0;
    if (!lvrtHold) stator_IqRegInt += dt2 * gParam.stator_IqRegIntGain * stator_IqRegErr;
    Idiom_ClampGeLe(stator_IqRegInt, gParam.stator_IqRegMax);

    stator_IqRegOut = stator_IqRegErr * gParam.stator_IqRegPrpGain + stator_IqRegInt;
    Idiom_HoldOrTrack(stator_IqRegOut, stator_IqRegOut_lvrt_lock, lvrtHold, gParam.stator_LvrtHoldFilBw * dt2);

    gsc_IRegLim.StatorIqRegPosLimBit = 0;
    gsc_IRegLim.StatorIqRegNegLimBit = 0;
    if (stator_IqRegOut >= gParam.stator_IqRegMax) {
        stator_IqRegOut = gParam.stator_IqRegMax;
        gsc_IRegLim.StatorIqRegPosLimBit = 1;
    } else if (stator_IqRegOut <= -gParam.stator_IqRegMax) {
        stator_IqRegOut = -gParam.stator_IqRegMax;
        gsc_IRegLim.StatorIqRegNegLimBit = 1;
    }

    // Magnetising feed-forward and the stator-side q command.
    stator_IqFfOn = stator_IqBase - stator_IqCmd - generator_LsStator * stator_IqCmd * stator_LmRcp;
    stator_IqMagnEst = stator_IqBase - generator_LsStator * stator_IqCmd * stator_LmRcp - stator_IqRegOut;
    float q = stator_IqFfOn - stator_IqRegOut;

    // Spill beyond the rotor-side limits to the line side.
    if (q > stator_IqSpilPos) {
        stator_IqSpilCmd = q - stator_IqSpilPos;
        q = stator_IqSpilPos;
    } else if (q < stator_IqSpilNeg) {
        stator_IqSpilCmd = q - stator_IqSpilNeg;
        q = stator_IqSpilNeg;
    } else {
        stator_IqSpilCmd = 0;
    }
    stator_IqCmd0 = q;
    gsc_IqCmd = q * gParam.generator_StatorRatio;

    Ctl_LowPass(stator_IqFbkFil, stator_IqFbk, gParam.stator_IqFbkFilBw * dt2);

    lineSideLvrtSupport();
}

}  // namespace

void GSC_FluxCurrentDFIG() {
    if (gStatorContactor_Closed == 0) {
        fluxCurrentStatorOpen();
    } else {
        fluxCurrentStatorClosed();
    }
}

void GSC_FluxCurrentLowSpeed() {
    if (gsc_IRegEnb != 0) {
        // Flux regulator on the rotor-frame stator flux, reference ramped to the set-point.
        Idiom_StepToward(gsc_LowSpeed_FluxRef, gParam.gsc_LowSpeedFluxSetpoint, dt2 * gParam.gsc_LowSpeedFluxRampRate);
        gsc_LowSpeed_FluxRegErr = gsc_LowSpeed_FluxRef - gsc_LowSpeed_StatorFlux;
        gsc_LowSpeed_FluxRegInt += dt2 * gParam.gsc_LowSpeedFluxIntGain * gsc_LowSpeed_FluxRegErr;
        Idiom_ClampGeLe(gsc_LowSpeed_FluxRegInt, gsc_IqMax);
        gsc_IqCmd = gsc_LowSpeed_FluxRegErr * gParam.gsc_LowSpeedFluxPrpGain + gsc_LowSpeed_FluxRegInt;

        // Ready once the flux has stayed near the set-point (not the ramped reference).
        Idiom_ReadyDwell(gsc_LowSpeed_FluxReadyTimer, gsc_LowSpeed_FluxReady,
                         std::fabs(gParam.gsc_LowSpeedFluxSetpoint - gsc_LowSpeed_StatorFlux) <=
                             gParam.gsc_LowSpeedFluxReadyBand,
                         gParam.gsc_LowSpeedFluxReadyTime, dt2);
    } else {
        gsc_IqCmd = 0;
        gsc_LowSpeed_StatorFlux = 0;
        gsc_LowSpeed_FluxRef = 0;
        gsc_LowSpeed_FluxRegErr = 0;
        gsc_LowSpeed_FluxRegInt = 0;
        gsc_LowSpeed_FluxReady = 0;
        gsc_LowSpeed_FluxReadyTimer = 0;
    }
}

void GSC_FluxCurrentCommand() {
    const float pllOmegaRcp = lsc_PllOmegaRcp;  // s/rad

    gsc1_IqLim = gsc_IqLimCal;
    stator_IqLim = generator_StatorRatioRcp * gsc1_IqLim;
    stator_VMagPu = generator_StatorVoltsRcp * stator_VMagT2;
    Idiom_LowPassBoundedDouble(gsc_GridPowerFil, grid_Power, dt2, gParam.gsc_GridPowerFilBw);

    GSC_ReactivePowerCommand();

    if (gsc_LowSpeedModeAct != 0) {
        GSC_FluxCurrentLowSpeed();
        IMMode_SpeedRegulator();
    } else if (g_SeqGenContrlBits.ExcitationBit != 0) {
        GSC_FluxCurrentDFIG();
        IMMode_SpeedRegulator();
    } else {
        // Excitation off.
        stator_IqScale = 0;
        gsc_FluxCmd = 0;
        gsc_IqCmd = 0;
        stator1_VRegInt = 0;
        stator_VRegOut = 0;
        stator_IqRegOut = 0;
        stator_IqRegInt = 0;
        stator_IqPf = 0;
        stator_IqMagnEst = 0;
    }

    // Flux weakening: lower the q command while the rotor modulation index
    // is above its limit.
    gsc_ModulationIndexFil = std::sqrt(static_cast<double>(gsc_UCmd2Fil)) * 1.154700538;
    gsc_ModulationIndexLim = gParam.gsc_ModulationIndexLim;
    gsc_WeakenFluxInt = static_cast<double>(gsc_WeakenFluxInt) +
                        Idiom_BoundedGainDouble(dt2, gParam.gsc_WeakenFluxIntGain) *
                            (static_cast<double>(gsc_ModulationIndexLim) - static_cast<double>(gsc_ModulationIndexFil));
    if (gsc_WeakenFluxInt >= 0 || lvrt_IqRefAct != 0 || asymHvrt_Action != 0) {
        gsc_WeakenFluxInt = 0;
        gsc_ModLimAct = 0;
    } else {
        const float floor = -(gsc1_IqLim + gsc_IqCmd);
        if (gsc_WeakenFluxInt < floor) gsc_WeakenFluxInt = floor;
        gsc_ModLimAct = 1;
    }
    gsc_IqCmd0 = gsc_WeakenFluxInt + gsc_IqCmd + gParam.gsc_IqCmdOffset;

    // Rotor flux command, V s.
    gsc_FluxCmd = (gsc_IqFbk + gsc_IqCmd0) * gsc_Lr * 0.5 +
                  (stator_FluxVMag * stator_IqScale * pllOmegaRcp - stator_IqCmd * generator_LsStator) *
                      generator_StatorRatioRcp;

    // Stator flux of the torque conversion, never below P[244].
    float flux = stator_FluxQFbk - generator_LsStator * stator_IqFbkT2;
    if (gParam.stator_FluxMotorHvrtSel != 0 && (hvrt_Action != 0 || asymHvrt_Action != 0)) flux = stator_FluxQFbk;
    if (flux < gParam.stator_FluxMin) {
        flux = gParam.stator_FluxMin;
    } else if (gParam.pump_PumpbackModeEnb == 1) {
        flux = gParam.stator_FluxMin;
    }
    stator_FluxMotor = flux;
    stator1_FluxMotorRcp = g_SeqGenContrlBits.ExcitationBit != 0 ? 1 / stator_FluxMotor : 0.0f;
}

void LowSpeed_TsCompesation_Task3() {
    // Rotor time-constant trim: the model torque against the estimate from grid power.
    const float powerMin = Grid_PowerLoss * gParam.gsc_LowSpeedTsCompPowerRatio;  // W
    const bool active = gsc_Running_LowSpeed != 0 && gParam.gsc_LowSpeedTsCompEnb != 0 &&
                        gParam.pump_PumpbackModeEnb == 0 && lvrt_Action == 0 && frt_AsymLvrtAct == 0 &&
                        grid_PowerT3 >= powerMin;
    if (active) {
        LowSpeed_TsCompRegErr = gsc_TorqueCalT3 - grid_ElecTorqueEstimate;
        LowSpeed_TsCompRegInt += dt3 * gParam.gsc_LowSpeedTsCompIntGain * LowSpeed_TsCompRegErr;
        const float limit = gsc_Ts * gParam.gsc_LowSpeedTsCompLimRatio;  // s
        Idiom_ClampGeLe(LowSpeed_TsCompRegInt, limit);
        LowSpeed_TsComp = LowSpeed_TsCompRegErr * gParam.gsc_LowSpeedTsCompPrpGain + LowSpeed_TsCompRegInt;
        if (LowSpeed_TsComp >= limit) {
            LowSpeed_TsComp = limit;
            Fault_PushTask3Fault(Fault_LowSpeedTsCompesationLimit);
        } else if (LowSpeed_TsComp <= -limit) {
            LowSpeed_TsComp = -limit;
            Fault_PushTask3Fault(Fault_LowSpeedTsCompesationLimit);
        } else {
            Fault_PopTask3Fault(Fault_LowSpeedTsCompesationLimit);
        }
    } else {
        LowSpeed_TsCompRegErr = 0;
        LowSpeed_TsCompRegInt = 0;
        LowSpeed_TsComp = 0;
    }

    // The estimate holds while the power is too low to trim it.
    if (gsc_Running_LowSpeed != 0 && grid_PowerT3 < powerMin) {
        gsc_TsEstimate = gsc_TsEstimateZ1;
    } else {
        gsc_TsEstimate = gsc_Ts - LowSpeed_TsComp;
    }
    gsc_TsEstimateZ1 = gsc_TsEstimate;
}
