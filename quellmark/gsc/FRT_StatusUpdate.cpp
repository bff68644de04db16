#include "gsc/FRT_StatusUpdate.h"

#include <cmath>

#include "control/ControlEvent.h"
#include "gsc/GSC_Idioms.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

namespace {

// Asymmetric LVRT: an up/down counter on the negative-sequence dip, so that
// short interruptions do not restart the on-delay; the flag holds for the
// longer of the on-delay and the hold time after the dip.
void asymmetricLvrtUpdate() {
    const bool asymDip = gsc_Running != 0 && lsc_VMagNeg >= gParam.frt_AsymLvrtNegSeqLvl &&
                         grid_VMagPosPuT2 < gParam.frt_AsymLvrtPosSeqLvl;
    if (asymDip) {
        frt_AsymLvrtActTimer += dt2;
        if (frt_AsymLvrtActTimer > gParam.frt_AsymLvrtOnTime) {
            frt_AsymLvrtAct = 1;
            frt_AsymLvrtActTimer = gParam.frt_AsymLvrtOnTime > gParam.frt_AsymLvrtHoldTime ? gParam.frt_AsymLvrtOnTime
                                                                                           : gParam.frt_AsymLvrtHoldTime;
        }
    } else {
        frt_AsymLvrtActTimer -= dt2;
        if (frt_AsymLvrtActTimer <= 0) {
            frt_AsymLvrtAct = 0;
            frt_AsymLvrtActTimer = 0;
        }
    }
}

// Torque-ramp recovery window and torque-error suppression around a ride-through.
void torqueErrorSuppression() {
    // The slow torque ramp is on from P[1304] after the supervision was
    // suspended until it is allowed again.
    if (TorqueError_Enb != 0) {
        TorqueLVRTRampLimit_Enb = 0;
        LvrtTorqueRecovery_OffTimer = 0;
    } else {
        TorqueLVRTRampLimit_Enb = LvrtTorqueRecovery_OffTimer > gParam.gsc_TorqueLvrtRampDelay ? 1 : 0;
        LvrtTorqueRecovery_OffTimer += dt2;
    }

    // Supervision off during any ride-through and for P[1235] after its end
    // (FRT_Action and FRT_ActionZ as the previous pass left them).
    const bool holdAfterFrt = (FRT_Action == 0 && FRT_ActionZ != 0) ||
                              (0 < LvrtTorqueErr_OffTimer && LvrtTorqueErr_OffTimer <= gParam.gsc_TorqueErrFrtHoldTime);
    if (holdAfterFrt) {
        TorqueError_Enb = 0;
        LvrtTorqueErr_OffTimer += dt2;
    } else {
        TorqueError_Enb = FRT_Action != 0 ? 0 : 1;
        LvrtTorqueErr_OffTimer = 0;
    }
}

// LVRT reactive current request: on by a slow (P[1067]) or fast (P[680])
// dip detector, off after the dip has receded, which also ends the LVRT.
void lvrtIqRequestUpdate(float dip) {
    if (lvrt_IqRefAct != 0) {
        lvrt_IqCmdOnTimer = 0;
        lvrt_IqCmdOnTimer2 = 0;
        if (Idiom_OnDelay(lvrt_IqCmdOffTimer, dip < gParam.frt_LvrtIqRefOnLvl - gParam.frt_LvrtHyst,
                          gParam.frt_LvrtIqRefOffTime, dt2)) {
            lvrt_IqRefAct = 0;
            lvrt_Action = 0;
        }
    } else {
        lvrt_IqCmdOffTimer = 0;
        const bool slow =
            Idiom_OnDelay(lvrt_IqCmdOnTimer, dip >= gParam.frt_LvrtIqRefOnLvl, gParam.frt_LvrtIqRefOnTime, dt2);
        const bool fast =
            Idiom_OnDelay(lvrt_IqCmdOnTimer2, dip >= gParam.frt_LvrtIqRefFastLvl, gParam.frt_LvrtIqRefFastTime, dt2);
        if (slow || fast) {
            lvrt_IqRefAct = 1;
            lvrt_IqCmdOnTimer = 0;
            lvrt_IqCmdOnTimer2 = 0;
        }
    }
}

}  // namespace

void FRT_LVRTStatusUpdate() {
    const float dip = 1 - grid_VMagPosPuT2;  // dip depth, pu

    asymmetricLvrtUpdate();

    if (gsc_Running == 0) {
        lvrt_Action = 0;
        lvrt_IqRefAct = 0;
        lvrt_ActionOnTimer = 0;
        lvrt_IqCmdOffTimer = 0;
        lvrt_IqCmdOnTimer = 0;
        lvrt_IqCmdOnTimer2 = 0;
    } else {
        if (Idiom_OnDelay(lvrt_ActionOnTimer, lvrt_Action == 0 && dip >= gParam.frt_LvrtOnLvl, gParam.frt_LvrtOnTime,
                          dt2)) {
            lvrt_Action = 1;
        }
        torqueErrorSuppression();
        if (Idiom_OnDelay(lvrt_ActionOffTimer, lvrt_Action != 0 && dip < gParam.frt_LvrtOnLvl - gParam.frt_LvrtHyst,
                          gParam.frt_LvrtOffTime, dt2)) {
            lvrt_Action = 0;
        }
        lvrtIqRequestUpdate(dip);
    }

    // Ride-through events; the chopper on-time restarts with every dip.
    if ((lvrt_ActionZ == 0 && lvrt_Action == 1) || (frt_AsymLvrtActZ == 0 && frt_AsymLvrtAct == 1)) {
        PushOneEvent2(Event_LvrtActionOn, &grid_VMagPosPuT2, &lsc_VMagNeg);
        frt_ChopperOnTimer = 0;
    }
    if ((lvrt_ActionZ == 1 && lvrt_Action == 0) || (frt_AsymLvrtActZ == 1 && frt_AsymLvrtAct == 0)) {
        PopOneEvent2(Event_LvrtActionOn, &grid_VMagPosPuT2, &lsc_VMagNeg);
    }

    lvrt_ActionZ = lvrt_Action;
    frt_AsymLvrtActZ = frt_AsymLvrtAct;
    FRT_ActionZ = FRT_Action;
    FRT_Action = (lvrt_Action != 0 || hvrt_Action != 0 || frt_AsymLvrtAct != 0 || asymHvrt_Action != 0) ? 1 : 0;
}

void FRT_HVRTStatusUpdate() {
    if (lsc_Running == 0) {
        hvrt_Action = 0;
        asymHvrt_Action = 0;
        g_HvrtIqRefAct = 0;
        g_HvrtOnTimer = 0;
        g_HvrtOffTimer = 0;
        g_AsymHvrtOnTimer = 0;
        g_AsymHvrtOffTimer = 0;
        g_HvrtIqCmdOnTimer = 0;
        g_HvrtIqCmdOffTimer = 0;
    } else {
        if (gParam.frt_HvrtEnb == 0) {
            hvrt_Action = 0;
            g_HvrtOnTimer = 0;
            asymHvrt_Action = 0;
            g_AsymHvrtOnTimer = 0;
        } else {
            // HVRT on the highest line rms voltage.
            if (Idiom_OnDelay(g_HvrtOnTimer, hvrt_Action == 0 && lsc_VMagMaxPu > gParam.frt_HvrtOnLvl,
                              gParam.frt_HvrtOnTime, dt2)) {
                hvrt_Action = 1;
                g_HvrtOffTimer = 0;
            }
            if (Idiom_OnDelay(g_HvrtOffTimer, hvrt_Action != 0 && lsc_VMagMaxPu < gParam.frt_HvrtOffLvl,
                              gParam.frt_HvrtOffTime, dt2)) {
                hvrt_Action = 0;
                g_HvrtOnTimer = 0;
            }

            // Asymmetric HVRT starts only during HVRT and ends only after it.
            const bool asymOn = asymHvrt_Action == 0 && hvrt_Action != 0 && lsc_VMagNeg >= gParam.frt_AsymHvrtOnLvl;
            const bool asymOff = asymHvrt_Action != 0 && hvrt_Action == 0 && lsc_VMagNeg < gParam.frt_AsymHvrtOffLvl;
            if (Idiom_OnDelay(g_AsymHvrtOnTimer, asymOn, gParam.frt_AsymHvrtOnTime, dt2)) asymHvrt_Action = 1;
            if (Idiom_OnDelay(g_AsymHvrtOffTimer, asymOff, gParam.frt_AsymHvrtOffTime, dt2)) asymHvrt_Action = 0;
        }

        // HVRT reactive current request, whether HVRT detection is enabled or not.
        if (Idiom_OnDelay(g_HvrtIqCmdOnTimer, g_HvrtIqRefAct == 0 && lsc_VMagMaxPu >= gParam.frt_HvrtIqRefOnLvl,
                          gParam.frt_HvrtIqRefOnTime, dt2)) {
            g_HvrtIqRefAct = 1;
        }
        if (Idiom_OnDelay(g_HvrtIqCmdOffTimer,
                          g_HvrtIqRefAct != 0 && lsc_VMagMaxPu < gParam.frt_HvrtIqRefOnLvl - gParam.frt_HvrtIqRefHyst,
                          gParam.frt_HvrtIqRefOffTime, dt2)) {
            g_HvrtIqRefAct = 0;
        }
    }

    if (hvrt_ActionZ == 0 && hvrt_Action == 1) PushOneEvent2(Event_HvrtActionOn, &lsc_VMagMaxPu, &lsc_VMagNeg);
    if (hvrt_ActionZ == 1 && hvrt_Action == 0) PopOneEvent2(Event_HvrtActionOn, &lsc_VMagMaxPu, &lsc_VMagNeg);
    hvrt_ActionZ = hvrt_Action;
}

namespace {

// Stepped dip depth VMagLowPu on the five step voltages with hysteresis: at
// most one step deeper or shallower per pass.
void lvrtDipStaircase(float v) {
    const float steps[5] = {gParam.frt_LvrtDipStep1Pu, gParam.frt_LvrtDipStep2Pu, gParam.frt_LvrtDipStep3Pu,
                            gParam.frt_LvrtDipStep4Pu, gParam.frt_LvrtDipStep5Pu};
    const float hyst = gParam.frt_LvrtDipStepHystPu;
    for (int n = 4; n >= 0; --n) {
        if (v < steps[n] + hyst && static_cast<double>(VMagLowPu) < 0.99 - static_cast<double>(steps[n])) {
            VMagLowPu = 1 - steps[n];
            return;
        }
    }
    if (v > gParam.frt_LvrtDipStepResetPu && VMagLowPu > 0) {
        VMagLowPu = 0;
        return;
    }
    for (int n = 4; n >= 1; --n) {
        if (v > steps[n] + hyst && static_cast<double>(VMagLowPu) > 1.01 - static_cast<double>(steps[n])) {
            VMagLowPu = 1 - steps[n];
            return;
        }
    }
}

// Target of the LVRT curve, A.
float lvrtCurveTarget(float v) {
    Hvrt_IqRegInt = 0;
    Lsc_Hvrt_IqCmd = 0;
    if (gParam.frt_LvrtDipStepEnb != 0) {
        lvrtDipStaircase(v);
    } else {
        VMagLowPu = std::fabs(1 - v);
    }
    const float gain = gParam.frt_LvrtCurrentMode == 4 ? 2 * gParam.gsc_IRat
                                                       : gParam.frt_LvrtIqBase * (1 + gParam.frt_LvrtIqMargin);
    return (VMagLowPu + gParam.frt_LvrtCurveOffset) * gain;
}

// Target of the HVRT curve, A, with the line side's share Lsc_Hvrt_IqCmd.
float hvrtCurveTarget(float v) {
    VMagHighPu = gParam.frt_HvrtVMagSel != 0 ? lsc_VMagPos / lsc_VPhaseMag - 1 : v - 1;

    if (gParam.frt_HvrtLscIqEnb != 0) {
        // Over-voltage beyond the line side's dead band over the line
        // reactance at rated frequency.
        const float scaled = (VMagHighPu - gParam.frt_HvrtLscDeadbandPu) * gParam.grid_VllRat;
        float x = static_cast<double>(scaled) * 1.41421356237 * 0.577350269 /
                  (static_cast<double>(gParam.lsc_LTot) * static_cast<double>(gParam.grid_OmegaRat));
        if (x < 0) x = 0;
        Lsc_Hvrt_IqCmd = x * gParam.frt_HvrtLscIqGain;
        if (Lsc_Hvrt_IqCmd > lsc_IqLim) Lsc_Hvrt_IqCmd = lsc_IqLim;
    } else {
        Lsc_Hvrt_IqCmd = 0;
    }

    const float overVolt = VMagHighPu - gParam.frt_HvrtDeadbandPu;
    float target = gParam.frt_HvrtIqBase * (1 + gParam.frt_HvrtIqMargin) * (overVolt > 0 ? overVolt : 0) -
                   Lsc_Hvrt_IqCmd;

    // 1.1 times the magnetising current at rated voltage.
    const float magnetising = static_cast<double>(stator_XmRcp) * static_cast<double>(gParam.grid_VllRat) *
                              1.41421356237 * 0.577350269 * 1.1;
    if (magnetising > target && gParam.frt_HvrtIqMagMinEnb != 0) target = (1 + gParam.frt_HvrtIqMagMargin) * magnetising;
    Hvrt_IqRegInt = 0;
    return target;
}

// Target during an HVRT reference: voltage regulator, HVRT curve or LVRT curve, A.
float hvrtTarget(float v) {
    VMagLowPu = std::fabs(1 - v);

    const bool hvrtAvc = gParam.frt_HvrtAvcEnb == 1 && g_HvrtIqRefAct == 1;
    const bool lvrtAvc = gParam.frt_LvrtAvcEnb == 1 && lvrt_IqRefAct == 1;
    if (hvrtAvc) {
        AVC_DeltaVMag = (static_cast<double>(v) - 1.0) - static_cast<double>(gParam.frt_HvrtDeadbandPu);
    } else if (lvrtAvc) {
        AVC_DeltaVMag = (1.0 - static_cast<double>(v)) - static_cast<double>(gParam.frt_LvrtAvcDeadbandPu);
    } else {
        AVC_DeltaVMag = 0;
    }
    Hvrt_IqRegInt += dt2 * gParam.frt_AvcIntGain * AVC_DeltaVMag;
    Idiom_ClampGeElseLe(Hvrt_IqRegInt, gParam.frt_AvcIqMax);
    AVC_IqRef = gParam.frt_AvcPrpGain * AVC_DeltaVMag + Hvrt_IqRegInt;
    Idiom_ClampGeElseLe(AVC_IqRef, gParam.frt_AvcIqMax);

    if (hvrtAvc || lvrtAvc) {
        Lsc_Hvrt_IqCmd = 0;
        return std::fabs(stator_IdFbkT2 - lsc_IdFbkT2) * gParam.frt_AvcIdDiffGain + AVC_IqRef;
    }
    if (gParam.frt_HvrtAvcEnb == 0 && g_HvrtIqRefAct == 1) return hvrtCurveTarget(v);
    if (gParam.frt_LvrtAvcEnb == 0 && lvrt_IqRefAct == 1) {
        Hvrt_IqRegInt = 0;
        Lsc_Hvrt_IqCmd = 0;
        return (VMagLowPu + gParam.frt_LvrtCurveOffset) * gParam.frt_LvrtIqBase * (1 + gParam.frt_LvrtIqMargin);
    }
    Lsc_Hvrt_IqCmd = 0;
    return 0;
}

}  // namespace

void FRT_LVRTReactiveCurrentReference() {
    if (lsc_Running == 0) return;

    const float v = grid_VMagPosPuT2;  // pu
    float target = 0;                  // A
    if (std::fabs(1.0 - static_cast<double>(v)) < static_cast<double>(gParam.frt_QuietBand) && g_HvrtIqRefAct == 0 &&
        lvrt_IqRefAct == 0 && frt_AsymLvrtAct == 0) {
        VMagLowPu = 0;
        VMagHighPu = 0;
        Hvrt_IqRegInt = 0;
        Lsc_Hvrt_IqCmd = 0;
    } else if (g_HvrtIqRefAct == 0) {
        target = lvrtCurveTarget(v);
    } else {
        target = hvrtTarget(v);
    }

    // Rate limit; an asymmetric LVRT steps straight to its peak.
    const float delta = Idiom_ClampRate(target - lvrt_IqPreLim, lvrt_DeltIqRefDt2);
    if (frt_AsymLvrtAct != 0) {
        lvrt_IqPreLim = frt_AsymLvrtIqPeak;
    } else {
        lvrt_IqPreLim += delta;
        if (lvrt_IqPreLim < -Frt_IqUtilMinLim) {
            lvrt_IqPreLim = -Frt_IqUtilMinLim;
        } else if (lvrt_IqPreLim > lvrt_IqPeak) {
            lvrt_IqPreLim = lvrt_IqPeak;
        }
    }

    // The reference rises at once and decays toward the rate-limited value,
    // never below 0.
    if (lvrt_IqPreLim >= lvrt_IqRef) {
        lvrt_IqRef = lvrt_IqPreLim;
    } else {
        if (lvrt_IqRef > 0) {
            Ctl_LowPass(lvrt_IqRef, 0, gParam.frt_LvrtIqRefDecayRate * dt2);
            if (lvrt_IqPreLim > lvrt_IqRef) lvrt_IqRef = lvrt_IqPreLim;
        }
        if (lvrt_IqRef <= 0) lvrt_IqRef = 0;
    }
}
