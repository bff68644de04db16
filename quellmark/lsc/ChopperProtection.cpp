#include "lsc/ChopperProtection.h"

#include <cstdint>

#include "control/ControlEvent.h"
#include "control/ControlFaults.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

void FRT_Chopper_ThermalModel() {
    // Upper chopper: on-time (s) and resistor energy (J) in double.
    if (gChopper_Enb != 0) {
        frt_ChopperOnTimer_long += dt1Lsc;
        frt_ChopperRThermal_long += static_cast<double>(dt1Lsc) * static_cast<double>(lsc_VdcUpFbk * lsc_VdcUpFbk) /
                                    (static_cast<double>(gParam.chopper_Resistance) * 0.5);
    } else {
        if (frt_ChopperOnTimer_long >= 0) frt_ChopperOnTimer_long -= dt1Lsc / gParam.chopper_ResCoolTime;
        if (frt_ChopperRThermal_long >= 0)
            frt_ChopperRThermal_long -= gParam.chopper_ResEnergyMax / gParam.chopper_ResCoolTime * dt1Lsc;
    }
    frt_ChopperOnTimer = static_cast<float>(frt_ChopperOnTimer_long);
    frt_ChopperRThermal = static_cast<float>(frt_ChopperRThermal_long);

    // Lower chopper: the same integrators in float.
    if (gChopper2_Enb != 0) {
        frt_Chopper2OnTimer_long += dt1Lsc;
        frt_Chopper2RThermal_long = static_cast<float>(
            static_cast<double>(frt_Chopper2RThermal_long) +
            static_cast<double>(dt1Lsc) * static_cast<double>(lsc_VdcDownFbk * lsc_VdcDownFbk) /
                (static_cast<double>(gParam.chopper_Resistance) * 0.5));
    } else {
        if (frt_Chopper2OnTimer_long >= 0) frt_Chopper2OnTimer_long -= dt1Lsc / gParam.chopper_ResCoolTime;
        if (frt_Chopper2RThermal_long >= 0)
            frt_Chopper2RThermal_long -= gParam.chopper_ResEnergyMax / gParam.chopper_ResCoolTime * dt1Lsc;
    }
    frt_Chopper2OnTimer = frt_Chopper2OnTimer_long;
    frt_Chopper2RThermal = frt_Chopper2RThermal_long;
}

namespace {

// One chopper unit test: runs until its timer plus one Task1 period reaches
// P[635], the DC voltage has been at or below the off level in two successive
// samples, or a trip is active.
void runUnitTest(float& timer, uint32_t& testing, double offLvl, float v, float vZ0) {
    if (timer + dt1Lsc >= gParam.chopper_TestTime) {
        timer = 0.0f;
        testing = 0;
    } else if (testing != 0) {
        timer += dt1Lsc;
    }
    if ((offLvl >= v && offLvl >= vZ0) || g_TripFault != 0) {
        timer = 0.0f;
        testing = 0;
    }
}

}  // namespace

void FRT_Chopper_Protection() {
    // Overload: on-time of either chopper above its limit.
    if (frt_ChopperOnTimer > gParam.chopper_OnTimeMax || frt_Chopper2OnTimer > gParam.chopper_OnTimeMax) {
        if (gChopper_AutoDischargeCommand != 0) {
            Fault_PushTask1Fault(Fault_ChopperTrip);
        } else if (Fault_IsActive(Fault_ChopperTrip) == 0) {
            PushEvent2(Event_ChopperOverload, &frt_ChopperOnTimer, &lsc_VdcFbk);
            Fault_PushTask1Fault(Fault_ChopperOverload);
        }
    } else if (frt_ChopperOnTimer <= gParam.chopper_OnTimeMax && frt_Chopper2OnTimer <= gParam.chopper_OnTimeMax) {
        PopEvent2(Event_ChopperOverload, &frt_ChopperOnTimer, &lsc_VdcFbk);
        Fault_PopTask1Fault(Fault_ChopperOverload);
    }

    // Resistor energy of either chopper above its limit.
    if (frt_ChopperRThermal > gParam.chopper_ResEnergyMax || frt_Chopper2RThermal > gParam.chopper_ResEnergyMax) {
        if (gChopper_AutoDischargeCommand != 0)
            Fault_PushTask1Fault(Fault_ChopperTrip);
        else if (Fault_IsActive(Fault_ChopperTrip) == 0)
            Fault_PushTask1Fault(Fault_ChopperResistorOverTemperatureTrip);
    }

    // Chopper function off: the upper chopper is held off.
    if (gParam.chopper_Enb == 0) {
        gChopper_Enb = 0;
        Fault_PopTask1Fault(Fault_ChopperActing);
        return;
    }

    // Unit tests of the selected chopper halves.
    if (gTest_UnitTestEnb == 1) {
        if (gChopperTestUp != 0 && gChopperTestDown != 0) {
            runUnitTest(gChopper_TestTimer, gChopper_Testing, gParam.chopper_OffLvl, lsc_VdcFbk, lsc_VdcFbkZ0);
            gChopper_Enb = gChopper_Testing;
            gChopper2_Enb = gChopper_Testing;
        } else if (gChopperTestUp != 0) {
            runUnitTest(gChopper1_TestTimer, gChopper1_Testing, 0.5 * gParam.chopper_OffLvl, lsc_VdcUpFbk,
                        lsc_VdcUpFbkZ0);
            gChopper_Enb = gChopper1_Testing;
        } else if (gChopperTestDown != 0) {
            runUnitTest(gChopper2_TestTimer, gChopper2_Testing, 0.5 * gParam.chopper_OffLvl, lsc_VdcDownFbk,
                        lsc_VdcDownFbkZ0);
            gChopper2_Enb = gChopper2_Testing;
        }
        return;
    }

    // End of a commanded DC-link discharge once both halves are below the on level.
    const double onHalf = 0.5 * gParam.chopper_OnLvl;
    if (lsc_VdcUpFbk < onHalf && lsc_VdcDownFbk < onHalf && gChopper_DischargeRequest.ActiveBit != 0) {
        if (gChopper_DischargeVdcCmd > lsc_VdcReg || gChopper_DischargeRequest.RequestBit == 0) {
            gChopper_DischargeRequest.DoneBit = 1;
            gChopper_DischargeRequest.ActiveBit = 0;
        }
        gChopper_Enb = gChopper_DischargeRequest.ActiveBit;
        gChopper2_Enb = gChopper_DischargeRequest.ActiveBit;
    }

    // Shift of the chopper levels for P[1288] s from the start of a low-voltage ride-through.
    if (gParam.chopper_FrtThrsShiftEnb == 0) {
        ChopperOnThrsDelta = 0.0f;
        ChopperOffThrsDelta = 0.0f;
    } else {
        const bool rideThroughStart =
            lvrt_Action > lvrt_ActionZ_ChopperThrs || frt_AsymLvrtAct > frt_AsymLvrtActZ_ChopperThrs;
        if (rideThroughStart && frt_ChopperThrsChgTimer == 0.0f) frt_ChopperThrsChgTimer += dt1Lsc;
        if (frt_ChopperThrsChgTimer > 0.0f && frt_ChopperThrsChgTimer < gParam.chopper_FrtThrsShiftTime) {
            frt_ChopperThrsChgTimer += dt1Lsc;
            ChopperOnThrsDelta = gParam.chopper_FrtOnThrsDelta;
            ChopperOffThrsDelta = gParam.chopper_FrtOffThrsDelta;
        } else {
            // Idle, or the shift time is over (a timer that lands exactly on
            // the shift time ends the shift as well).
            frt_ChopperThrsChgTimer = 0.0f;
            ChopperOnThrsDelta = 0.0f;
            ChopperOffThrsDelta = 0.0f;
        }
        lvrt_ActionZ_ChopperThrs = lvrt_Action;
        frt_AsymLvrtActZ_ChopperThrs = frt_AsymLvrtAct;
    }
}

namespace {

// Self-check of one chopper half: fire it until its half voltage has dropped
// by P[1371] below the captured value; a chopper that has not pulled it down
// within P[1370] of firing is switched off and trips.
void selfCheckHalf(float v, float capturedV, uint32_t& enb, float& fireTimer, uint32_t& success, uint32_t failCode) {
    if (v < capturedV - gParam.chopper_SelfCheckVdcDrop) {
        enb = 0;
        success = 1;
    } else {
        enb = 1;
        fireTimer += dt1Lsc;
        if (fireTimer > gParam.chopper_SelfCheckPulseTime) {
            enb = 0;
            success = 0;
            Fault_PushTask2Fault(failCode);
        }
    }
}

}  // namespace

void FRT_Chopper_SelfCheck() {
    if (FRT_ChopperSelfCheckRequest == 0) {
        gChopper_SelfCheckTimer = 0.0f;
        gChopperUp_SelfCheckTimer = 0.0f;
        gChopperDown_SelfCheckTimer = 0.0f;
        FRT_ChopperUpSelfCheckSuccess = 0;
        FRT_ChopperDownSelfCheckSuccess = 0;
        return;
    }

    // Upper chopper within the window, the lower one after it.
    gChopper_SelfCheckTimer += dt1Lsc;
    if (gChopper_SelfCheckTimer < gParam.chopper_SelfCheckWindow && FRT_ChopperUpSelfCheckSuccess == 0) {
        selfCheckHalf(lsc_VdcUpFbk, lsc_VdcUp_ChopperCheckVolt, gChopper_Enb, gChopperUp_SelfCheckTimer,
                      FRT_ChopperUpSelfCheckSuccess, Fault_ChopperUpSelfCheckFail);
    } else if (gChopper_SelfCheckTimer > gParam.chopper_SelfCheckWindow && FRT_ChopperDownSelfCheckSuccess == 0) {
        selfCheckHalf(lsc_VdcDownFbk, lsc_VdcDown_ChopperCheckVolt, gChopper2_Enb, gChopperDown_SelfCheckTimer,
                      FRT_ChopperDownSelfCheckSuccess, Fault_ChopperDownSelfCheckFail);
    }
}

namespace {

// Raw-sample indices of the DC half voltages.
constexpr int kAdcVdcUp = 5;
constexpr int kAdcVdcDown = 16;

// Voltage hysteresis of one chopper half with the ride-through level shifts;
// a running commanded discharge keeps the chopper on.
void chopperHysteresis(float vHalf, uint32_t& enb) {
    if (vHalf >= (gParam.chopper_OnLvl - ChopperOnThrsDelta) * 0.5)
        enb = 1;
    else if (gChopper_DischargeRequest.ActiveBit == 0 && (gParam.chopper_OffLvl - ChopperOffThrsDelta) * 0.5 >= vHalf)
        enb = 0;
}

}  // namespace

void FRT_Chopper_Action() {
    if (saberSim_SimMode == 0) {
        const float up = static_cast<float>(g_AdcResult[kAdcVdcUp]);
        const float down = static_cast<float>(g_AdcResult[kAdcVdcDown]);
        lsc_VdcUpFbk = -((g_adc_k * up + g_adc_b) * gParam.adc_VdcUpGain + gParam.adc_VdcUpOffset + lsc_VdcOffsetCal);
        lsc_VdcDownFbk =
            -((g_adc_k2 * down + g_adc_b2) * gParam.adc_VdcDownGain + gParam.adc_VdcDownOffset + lsc_Vdc2OffsetCal);
        lsc_VdcFbk = lsc_VdcUpFbk + lsc_VdcDownFbk;
    }

    if (gParam.chopper_Enb != 0 && gTest_UnitTestEnb == 0 && FRT_ChopperSelfCheckRequest == 0) {
        chopperHysteresis(lsc_VdcUpFbk, gChopper_Enb);
        chopperHysteresis(lsc_VdcDownFbk, gChopper2_Enb);
    }
}
