/*
 * Supervises and sequences the converter on the Task2 period. Sequence_StaticLogic condenses
 * requests, feedbacks and faults into shared global words, above all g_RunCommand, g_RunReady and
 * gCB_RunCmd. Sequence uses the first two to start the line side, then the generator side, and to
 * stop them in the reverse order, while SequenceTask_CircuitBreaker follows gCB_RunCmd to close
 * and open the breaker and returns gCB_RunPermit and gCB_RunCmdExpect. The timers add dt2 per
 * call, so their delays are right only if each entry point is called once per Task2 period.
 */
#include "control/ControlSequence.h"

#include <cmath>
#include <cstring>

#include "control/ControlEvent.h"
#include "control/ControlFaults.h"
#include "control/SequenceTransition.h"
#include "host/HalEmulation.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

namespace {

// The 32-bit float a signal-pointer member designates; false when the member
// holds no address.
bool readSignal(void* member, float& value) {
    // Without an address, value is left as it was, so callers preset it and act on the return
    // value. The member carries no type, so whatever it points at has to be a live 32-bit float.
    if (member == nullptr) return false;
    value = *static_cast<const float*>(member);
    return true;
}

// A signal strictly inside level +- band.
bool signalInWindow(void* member, float level) {
    float x = 0;
    if (!readSignal(member, x)) return false;
    // Both bounds are excluded: level 100 with band 5 accepts 95.1 but neither 95 nor 105. A band
    // of zero therefore accepts nothing.
    return level - gParam.diag_TrigBand < x && x < level + gParam.diag_TrigBand;
}

bool signalAbove(void* member, float level) {
    float x = 0;
    return readSignal(member, x) && x > level;
}

bool signalBelow(void* member, float level) {
    float x = 0;
    return readSignal(member, x) && x < level;
}

}  // namespace

void Diag_CaptureBuffTrig() {
    const bool atPower = gsc_Running != 0 && grid_PowerFil > gParam.diag_TrigPowerMin;
    struct Trigger {
        uint32_t& flag;
        uint32_t& enb;
        bool gate;
        bool condition;
    };
    // The initialisers run before the loop, so the conditions are evaluated in every call, even
    // for a trigger that is masked off or disarmed. The flag and enable members are references, so
    // the loops below write the Diag_ globals directly.
    const Trigger triggers[7] = {
        {Diag_Trig1Flag, Diag_Trig1Enb, true, lvrt_Action != 0 || frt_AsymLvrtAct != 0},
        {Diag_Trig2Flag, Diag_Trig2Enb, atPower, signalInWindow(gParam.diag_Trig2SignalPtr, gParam.diag_Trig2Lvl)},
        {Diag_Trig3Flag, Diag_Trig3Enb, atPower, signalInWindow(gParam.diag_Trig3SignalPtr, gParam.diag_Trig3Lvl)},
        {Diag_Trig4Flag, Diag_Trig4Enb, atPower, signalInWindow(gParam.diag_Trig4SignalPtr, gParam.diag_Trig4Lvl)},
        {Diag_Trig5Flag, Diag_Trig5Enb, true, signalAbove(gParam.diag_Trig5SignalPtr, gParam.diag_Trig5Lvl)},
        {Diag_Trig6Flag, Diag_Trig6Enb, true, signalBelow(gParam.diag_Trig6SignalPtr, gParam.diag_Trig6Lvl)},
        {Diag_Trig7Flag, Diag_Trig7Enb, true, lsc_AcVoltMagT2 < gParam.grid_AcLossVoltLvl},
    };
    // Each armed trigger fires once, then waits for the common re-arm.
    const uint32_t mask = static_cast<uint32_t>(gParam.diag_TrigMask);
    for (int k = 0; k < 7; ++k) {
        const Trigger& t = triggers[k];
        // Bit k of the mask selects trigger k + 1: a mask of 5 selects triggers 1 and 3. A trigger
        // that fires clears its own enable, so the next call takes the else branch and drops the
        // flag, which makes the flag a pulse one period long.
        if (((mask >> k) & 1u) != 0 && t.enb == 1 && t.gate) {
            t.flag = t.condition ? 1 : 0;
            if (t.flag == 1) t.enb = 0;
        } else {
            t.flag = 0;
        }
    }

    // Re-arm every P[1034] s, counted in Task2 periods.
    gDiag_TrigTimer_Uint32 += 1;
    // Multiplying a whole count by the period avoids the rounding error that adding dt2 thousands
    // of times would build up. With a period of 0.01 s, 500 counts give 5 s.
    gDiag_TrigTimer = static_cast<float>(gDiag_TrigTimer_Uint32) * dt2;
    // The timer runs freely and does not start at a firing, so a trigger that fires shortly before
    // it expires is armed again almost at once. Re-arming follows the evaluation above and takes
    // effect in the next call.
    if (gDiag_TrigTimer > gParam.diag_TrigRearmTime) {
        for (const Trigger& t : triggers) t.enb = 1;
        gDiag_TrigTimer_Uint32 = 0;
        gDiag_TrigTimer = 0;
    }

    // Re-arming changes the enables but not the flags, so a trigger that fired in this call still
    // reaches the total.
    Diag_TrigTotalBit = 0;
    for (const Trigger& t : triggers)
        if (t.flag == 1) Diag_TrigTotalBit = 1;
}

namespace {

// Hysteresis: set strictly above `on`, cleared strictly below `off`.
void hysteresis(uint32_t& out, float value, float on, float off) {
    // Between the levels, both included, out keeps its state. With on at 60 and off at 50, a value
    // of 55 leaves a running fan running and a stopped fan stopped. The off level must not lie
    // above the on level, or there is no holding range.
    if (value > on)
        out = 1;
    else if (off > value)
        out = 0;
}

// A check that must hold for `delay` before its fault; once it fires the timer is
// held at the delay so that the fault is pushed again every period.
void confirmedCheck(float& timer, bool holds, float delay, bool strict, uint32_t code) {
    // A single period without the condition discards the time gathered so far, so the condition
    // has to hold without a gap.
    if (!holds) {
        timer = 0;
        return;
    }
    timer += dt2;
    // With dt2 at 0.25 s and a delay of 1 s, the >= form fires in the fourth period and the strict
    // form in the fifth. Setting the timer back to the delay serves both forms, since the next dt2
    // lifts it past the limit again, and it also keeps the timer from growing without end.
    if (strict ? timer > delay : timer >= delay) {
        Fault_PushTask2Fault(code);
        timer = delay;
    }
}

// A fuse-open feedback of the medium-voltage variant, P[1044] before its fault.
void fuseCheck(float& timer, uint32_t fuseOpen, uint32_t code) {
    if (gParam.grid_MediumVoltageCfg != 0 && fuseOpen != 0) {
        // The timer is not held at its limit as in confirmedCheck. It keeps counting while the
        // fuse is open, so the fault is still pushed in each period past the limit.
        timer += dt2;
        if (timer > gParam.grid_MvFuseCheckTime) Fault_PushTask2Fault(code);
    } else {
        timer = 0;
    }
}

// Faults that may open the medium-voltage load switch, by bit of P[1188].
constexpr uint32_t kLoadSwitchTripFaults[22] = {
    Fault_DCLinkOverVoltage,           Fault_StatorOverCurrentTrip,
    Fault_FPGAFault_RotorOverCurrentA, Fault_FPGAFault_RotorOverCurrentB,
    Fault_FPGAFault_RotorOverCurrentC, Fault_FPGAFault_StatorOverCurrentA,
    Fault_FPGAFault_StatorOverCurrentB, Fault_FPGAFault_StatorOverCurrentC,
    Fault_FPGAFault_DCOverVoltage,     Fault_FPGAFault_GridGroundFault,
    Fault_FPGAFault_RotorGroundFault,  Fault_FPGAFault_GridDriverFaultA,
    Fault_FPGAFault_GridDriverFaultB,  Fault_FPGAFault_GridDriverFaultC,
    Fault_FPGAFault_RotorDriverFaultA, Fault_FPGAFault_RotorDriverFaultB,
    Fault_FPGAFault_RotorDriverFaultC, Fault_FPGAFault_DBDriverFault,
    Fault_ChopperResistorOverTemperatureTrip, Fault_ChopperOverload,
    Fault_StatorContactorOpenTimeout,  Fault_HVRTOverTime,
};

// Command source of the run request.
void selectRunRequestSource() {
    switch (static_cast<uint32_t>(gParam.cmd_Source)) {
    case 0:  // serial
        // The request is reloaded from the serial word in every call. Code that withdraws a run
        // therefore has to clear g_uartCmdRunRequest too, or the next call would bring the request
        // back.
        g_RunRequest = g_uartCmdRunRequest;
        break;
    case 1:  // CAN; the change is reported one period after it is taken over
        // Comparing before the copy below causes the delay. If the CAN word goes from 0 to 1, this
        // call still compares 0 with 0 and then loads the 1; the next call finds 1 against 0,
        // pushes the event and stores the 1 as previous.
        if (g_RunRequest != g_RunRequestPre) PushOneEvent2(Event_PLC_LscCommandChange, &g_RunRequest, &gsc_SpeedRpmT3);
        g_RunRequestPre = g_RunRequest;
        g_RunRequest = g_canCmdRunRequest;
        g_eventArg1 = 280;
        if (g_canCmdAvrEnable != 0) {
            Fault_PushTask2Fault(Fault_CANOpenFeatureNotFinished);
            PushEvent2(Event_FeatureNotFinished, &g_eventArg1, nullptr);
        } else {
            PopEvent2(Event_FeatureNotFinished, &g_eventArg1, nullptr);
        }
        break;
    case 2:  // simulation: the harness writes the run request
        break;
    default:
        Fault_PushTask2Fault(Fault_FeatureNotFinished);
        g_eventArg1 = 298;
        PushEvent2(Event_FeatureNotFinished, &g_eventArg1, nullptr);
        break;
    }
}

// Grid supervision while stopped.
void gridChecksWhileStopped() {
    // The enable is part of the condition, so switching a check off also clears its timer, and
    // switching it on again starts the full delay afresh.
    confirmedCheck(GridOFCheckTimer, gParam.grid_OverFreqErrEnb != 0 && lsc_PllOmegaT3 > gParam.grid_OverFreqErrLvl,
                   gParam.grid_OverFreqErrTime, false, Fault_GridOFErrorWithNotRunning);
    confirmedCheck(GridUFCheckTimer, gParam.grid_UnderFreqErrEnb != 0 && lsc_PllOmegaT3 < gParam.grid_UnderFreqErrLvl,
                   gParam.grid_UnderFreqErrTime, false, Fault_GridUFErrorWithNotRunning);
    confirmedCheck(GridUVCheckTimer, gParam.grid_UnderVoltErrEnb != 0 && grid_VMagPosPuT2 < gParam.grid_UnderVoltErrLvl,
                   gParam.grid_UnderVoltErrTime, false, Fault_GridUVErrorWithNotRunning);
    // The three overvoltage stages keep separate timers and run side by side, so a voltage above
    // the highest level advances all three and the stage with the shortest remaining time reports
    // first. Stage 1 compares strictly and so needs one more period than the others would at an
    // equal delay.
    const bool ovEnb = gParam.grid_OverVoltErrEnb != 0;
    confirmedCheck(GridOVCheckTimer3, ovEnb && grid_VMagPosPuT2 > gParam.grid_OverVoltErr3Lvl,
                   gParam.grid_OverVoltErr3Time, false, Fault_GridOVError3WithNotRunning);
    confirmedCheck(GridOVCheckTimer2, ovEnb && grid_VMagPosPuT2 > gParam.grid_OverVoltErr2Lvl,
                   gParam.grid_OverVoltErr2Time, false, Fault_GridOVError2WithNotRunning);
    confirmedCheck(GridOVCheckTimer1, ovEnb && grid_VMagPosPuT2 > gParam.grid_OverVoltErr1Lvl,
                   gParam.grid_OverVoltErr1Time, true, Fault_GridOVError1WithNotRunning);
}

// First-order thermal model of the main line filter, degC.
void mainFilterThermalModel() {
    // The reference makes each step write the global directly. Every step covers the fraction dt2
    // times coefficient of the remaining distance: at ambient 25, rise 60 and a fraction of 0.01,
    // a filter at 25 goes to 25.6 and settles towards 85. That fraction has to stay below 1, or
    // the model overshoots its target.
    float& t = lsc_MainFilterTemperature;
    if ((io_MainContactor_Fbk == 1 && io_CabinetFanOnCmd == 0) || lsc_SeqStatus == 5) {
        // Loaded: towards ambient plus the rated rise.
        t += (g_AmbientTemperatureFill + gParam.temp_FilterTempRise - t) * dt2 * gParam.temp_FilterHeatCoef;
    } else {
        // Cooling, ten times slower while still above the high level.
        const double k = t > gParam.temp_FilterHighLvl ? 0.1 : 1.0;
        const float step = (g_AmbientTemperatureFill - t) * dt2 * gParam.temp_FilterCoolCoef;
        t = static_cast<float>(static_cast<double>(t) + static_cast<double>(step) * k);
    }
}

// Module fans: separate grid-side and rotor-side fans or one common fan with a
// second stage, either on temperature alone or only while the PWM runs.
void moduleFans() {
    const bool pwmOnly = gParam.temp_FanPwmOnlyEnb == 1;
    // This test comes first, so dehumidifying or an extinguisher fault stops the module fans
    // whatever the temperature.
    if (status_Dehumidify.ActiveBit != 0 || Fault_IsActive(Fault_ExtinguisherAct) != 0) {
        io_FanYOnCmd = 0;
        io_FanOnCmd = 0;
        io_RotorFanOnCmd = 0;
    } else if (gParam.temp_SeparateFanEnb == 1) {
        if (pwmOnly) {
            // Starting takes both running PWM and a hot module, while either a cool module or
            // stopped PWM is enough to stop. With PWM running and the temperature between the
            // levels, the command keeps its state.
            if (lsc_PwmEnb != 0 && gFeedback_NTCGridMaxFill > gParam.temp_FanPwmOnLvl)
                io_FanOnCmd = 1;
            else if (gParam.temp_FanPwmOffLvl > gFeedback_NTCGridMaxFill || lsc_PwmEnb == 0)
                io_FanOnCmd = 0;
            if (gsc_PwmEnb != 0 && gFeedback_NTCRotorMaxFill > gParam.temp_FanPwmOnLvl)
                io_RotorFanOnCmd = 1;
            else if (gParam.temp_FanPwmOffLvl > gFeedback_NTCRotorMaxFill || gsc_PwmEnb == 0)
                io_RotorFanOnCmd = 0;
        } else {
            hysteresis(io_FanOnCmd, gFeedback_NTCGridMaxFill, gParam.temp_FanOnLvl, gParam.temp_FanOffLvl);
            hysteresis(io_RotorFanOnCmd, gFeedback_NTCRotorMaxFill, gParam.temp_RotorFanOnLvl,
                       gParam.temp_RotorFanOffLvl);
        }
    } else {
        const float t = gFeedback_NTCTemperatureMax;
        if (pwmOnly) {
            if (lsc_PwmEnb != 0 && t > gParam.temp_FanPwmOnLvl) {
                io_FanOnCmd = 1;
                io_FanYOnCmd = 0;
            } else if (gParam.temp_FanPwmOffLvl > t || lsc_PwmEnb == 0) {
                io_FanOnCmd = 0;
            }
        } else {
            // The two stages exclude each other. Take Y levels of 40 on and 35 off, and main
            // levels of 60 on and 50 off: at 45 the Y stage runs, and at 61 the main stage
            // replaces it. Falling to 49 drops the main stage and, as 49 is above 40, starts the Y
            // stage in the same call. Below 35 both are off.
            if (t > gParam.temp_FanOnLvl) {
                io_FanOnCmd = 1;
                io_FanYOnCmd = 0;
            } else if (gParam.temp_FanOffLvl > t) {
                io_FanOnCmd = 0;
            }
            if (io_FanOnCmd == 0) {
                if (t > gParam.temp_FanYOnLvl) {
                    io_FanYOnCmd = 1;
                    io_FanOnCmd = 0;
                } else if (gParam.temp_FanYOffLvl > t) {
                    io_FanYOnCmd = 0;
                }
            }
        }
    }
}

// Cabinet, control-cabinet and inductor fans: on with the ambient over-temperature
// feature, a hot filter, a running line side or in the fan share of a dehumidify
// cycle.
void cabinetFans() {
    double share = static_cast<double>(gParam.seq_DehumidifyFanRatio);
    if (gParam.seq_DehumidifyHumidityEnb != 0) {
        // The humidity is a fraction of 1, and drier air gets more fan time up to half the cycle:
        // 0.8 gives a share of 0.2, while 0.3 would give 0.7 and is cut to 0.5. With a 600 s
        // cycle, a share of 0.2 runs the fans for the first 120 s.
        share = 1.0 - static_cast<double>(g_CabinetHumidityFil);
        if (share > 0.5) share = 0.5;
    }
    const bool run = (gParam.temp_AmbientFanEnb != 0 && g_AmbientTemperatureFill > gParam.temp_AmbientFanOnLvl) ||
                     lsc_MainFilterTemperature > gParam.temp_FilterHighLvl || lsc_SeqStatus == 5 ||
                     (status_Dehumidify.ActiveBit != 0 &&
                      static_cast<double>(seq_DehumidifyTimer) < share * static_cast<double>(gParam.seq_DehumidifyCyclePeriod));
    if (run) {
        // Pumpback variant: the inductor fan runs a duty cycle for its cycling time.
        if (gParam.temp_InductorFanCycleEnb != 0 && gParam.pump_PumpbackModeEnb != 0) {
            // Timer 1 is a sawtooth over the cycle period, with the off part first: a duty of 0.25
            // and a period of 100 s keep the fan off below 75 s and on from there to the wrap.
            // Timer 2 adds up the cycling time, also across fan stops, and once it is used up the
            // fan runs continuously.
            if (Inductorfanchecktimert2 < gParam.temp_InductorFanCycleTime) {
                Inductorfanchecktimert2 += dt2;
                if (Inductorfanchecktimert1 < gParam.temp_InductorFanCyclePeriod)
                    Inductorfanchecktimert1 += dt2;
                else
                    Inductorfanchecktimert1 = 0;
                io_InductorFanOnCmd =
                    (1.0f - gParam.temp_InductorFanCycleDuty) * gParam.temp_InductorFanCyclePeriod > Inductorfanchecktimert1
                        ? 0
                        : 1;
            } else {
                Inductorfanchecktimert1 = 0;
                io_InductorFanOnCmd = 1;
            }
        } else {
            Inductorfanchecktimert1 = 0;
            Inductorfanchecktimert2 = 0;
            io_InductorFanOnCmd = 1;
        }

        // One reading above its on level is enough to start this fan, but all three have to fall
        // below their off levels to stop it. Anything in between holds the command, which prevents
        // chattering when the readings disagree.
        if (g_AmbientTemperatureFill > gParam.temp_CabinetFanOnLvl || TempObse_COV_Min > gParam.temp_CabinetFanOnLvl ||
            grid_PowerFil > gParam.temp_CabinetFanOnPower)
            io_CtrlCabinetFanOnCmd = 1;
        else if (gParam.temp_CabinetFanOffLvl > g_AmbientTemperatureFill &&
                 gParam.temp_CabinetFanOffLvl > TempObse_COV_Min && gParam.temp_CabinetFanOffPower > grid_PowerFil)
            io_CtrlCabinetFanOnCmd = 0;

        if (TempObse_POW_NTCHFill > gParam.temp_CabinetFanOnLvl || grid_PowerFil > gParam.temp_CabinetFanOnPower)
            io_CabinetFanOnCmd = 1;
        else if (gParam.temp_CabinetFanOffLvl > TempObse_POW_NTCHFill && gParam.temp_CabinetFanOffPower > grid_PowerFil)
            io_CabinetFanOnCmd = 0;

        if (gParam.temp_AmbientFanEnb == 1) PushEvent2(Event_OTAmbientFanOn, &g_AmbientTemperatureFill, nullptr);
    } else if ((gParam.temp_AmbientFanEnb == 0 || gParam.temp_AmbientFanOffLvl > g_AmbientTemperatureFill) &&
               g_AmbientTemperatureFill + gParam.temp_FilterAmbientMargin > lsc_MainFilterTemperature) {
        // Reached once the filter has cooled to within the margin of ambient; at ambient 30 and a
        // margin of 10 that means below 40. With the ambient feature enabled, ambient must also be
        // under its off level. Until then the three commands keep their last state although the
        // demand has gone.
        io_CabinetFanOnCmd = 0;
        io_CtrlCabinetFanOnCmd = 0;
        io_InductorFanOnCmd = 0;
        if (gParam.temp_AmbientFanEnb == 1) PopEvent2(Event_OTAmbientFanOn, &g_AmbientTemperatureFill, nullptr);
    }
}

void fans() {
    if (HAL_isCommissionOK() == 0 || Fault_IsActive(Fault_ExtinguisherAct) != 0) {
        io_FanOnCmd = 0;
        io_FanYOnCmd = 0;
        io_RotorFanOnCmd = 0;
        io_InductorFanOnCmd = 0;
        io_CabinetFanOnCmd = 0;
        io_CtrlCabinetFanOnCmd = 0;
        return;
    }
    // The Z copies are taken before the fan logic rewrites the commands, so they hold the state
    // from before this call. The early return above leaves them unchanged.
    io_MainContactor_FbkZ = io_MainContactor_Fbk;
    io_FanOnCmdZ = io_FanOnCmd;
    io_MainContactor_OnCmdZ = io_MainContactor_OnCmd;
    io_FanYOnCmdZ = io_FanYOnCmd;
    gStatorContactor_OnFbkZ = gStatorContactor_OnFbk;
    io_RotorFanOnCmdZ = io_RotorFanOnCmd;
    moduleFans();
    cabinetFans();
}

// Either a high temperature or a high current switches the mode on, whereas switching off needs
// both to be low. The lower temperature limit is the fan-off level, so changing that parameter
// moves this threshold as well.
void lowLossPwm() {
    if (gParam.pwm_LowLossEnb == 0) {
        g_LowLossPWM_Enable = 0;
    } else if (gFeedback_NTCTemperatureMax > gParam.pwm_LowLossOnLvl || gsc_IRmsFil >= gParam.pwm_LowLossOnIRms) {
        g_LowLossPWM_Enable = 1;
    } else if (gParam.temp_FanOffLvl > gFeedback_NTCTemperatureMax && gParam.pwm_LowLossOffIRms > gsc_IRmsFil) {
        g_LowLossPWM_Enable = 0;
    }
}

// Power-module heating before a cold start, fan over-temperature and the
// cabinet heater.
void heatingAndSupervision() {
    const bool dehumidifying = status_Dehumidify.ActiveBit != 0;
    if (dehumidifying) {
        gHeatingOnTemperature = gParam.temp_DehumidifyHeatOnLvl;
        gHeatingOffTemperature = gParam.temp_DehumidifyHeatOffLvl;
    } else {
        gHeatingOnTemperature = gParam.temp_HeatingOnLvl;
        gHeatingOffTemperature = gParam.temp_HeatingOffLvl;
    }

    // The hottest of the four readings caps the heating below, because the coldest sensor alone
    // would not show that another module is already warm.
    float igbtMax = gFeedback_NTCGridMaxFill;
    if (gFeedback_NTCRotorMaxFill > igbtMax) igbtMax = gFeedback_NTCRotorMaxFill;
    if (gFeedback_ChopperIgbtTemperatureFill > igbtMax) igbtMax = gFeedback_ChopperIgbtTemperatureFill;
    if (gFeedback_ChopperNTCTemperatureReservedFill > igbtMax) igbtMax = gFeedback_ChopperNTCTemperatureReservedFill;
    gFeedback_IgbtTemperatureMaxFill = igbtMax;

    const bool mainContactorOn = io_MainContactor_OnCmd != 0 && gParam.seq_MainContactorFitted != 0;
    // Any one of these conditions marks heating as completed. That matters beyond the heater:
    // seqConditioning waits for status_HeatingCompleted, so a case that left it at 0 would hold
    // the converter in conditioning. A running module fan counts only outside dehumidification.
    const bool notNeeded = saberSim_SimMode != 0 || g_PowerModuleTempDiffFault != 0 || g_PrechargeContactorOnCmd != 0 ||
                           Fault_IsActive(Fault_PowerModuleHeatingOverTime) != 0 || mainContactorOn ||
                           fpga_drv_fault != 0 || lsc_PwmEnb != 0 || gsc_PwmEnb != 0 ||
                           (!dehumidifying && (io_FanOnCmd != 0 || io_FanYOnCmd != 0 || io_RotorFanOnCmd != 0));
    if (notNeeded) {
        g_HeatingTimer = 0;
        status_HeatingCompleted = 1;
    } else if (gParam.seq_DehumidifyIgbtHeatEnb != 0 && dehumidifying) {
        if (igbtMax > gParam.temp_DehumidifyHeatOffLvl) {
            status_HeatingCompleted = 1;
            status_PowerModuleHeating.DoneBit = 0;
        } else if (gParam.temp_DehumidifyHeatOnLvl > igbtMax) {
            status_HeatingCompleted = 0;
            status_PowerModuleHeating.DoneBit = 1;
        }
    } else {
        const float coldest =
            gFeedback_NTCGridMinFill < gFeedback_NTCRotorMinFill ? gFeedback_NTCGridMinFill : gFeedback_NTCRotorMinFill;
        // Heating starts on the coldest module but is limited by the hottest. With levels of 5 on
        // and 10 off and a cap of 50, a coldest reading of 3 starts it, provided the hottest is
        // below its own on level. It ends when the coldest passes 10, or when the hottest passes
        // 50 even if the coldest is still at 6.
        if (gHeatingOnTemperature > coldest && gParam.temp_DehumidifyHeatOnLvl > igbtMax) {
            status_HeatingCompleted = 0;
            status_PowerModuleHeating.DoneBit = 0;
        } else if (coldest > gHeatingOffTemperature || igbtMax > gParam.temp_DehumidifyHeatOffLvl) {
            status_HeatingCompleted = 1;
            status_PowerModuleHeating.DoneBit = 1;
        }
        if (status_HeatingCompleted == 0)
            g_HeatingTimer += dt2;
        else
            g_HeatingTimer = 0;
        // Heating that takes too long is given up and marked completed, so that conditioning can
        // go on. While the fault stays active, the notNeeded test above keeps heating off.
        // Dehumidification is exempt from the limit, although the timer counts there too.
        if (g_HeatingTimer >= gParam.temp_HeatingTimeMax && !dehumidifying) {
            Fault_PushTask2Fault(Fault_PowerModuleHeatingOverTime);
            status_HeatingCompleted = 1;
            status_PowerModuleHeating.DoneBit = 0;
            status_PowerModuleHeating.FailBit = 1;
        }
    }

    io_HeatingOnCmd = !mainContactorOn && g_PrechargeContactorOnCmd == 0 && status_HeatingCompleted == 0;
    // Comparing with the command of the previous call yields one event per edge instead of one per
    // period.
    if (io_HeatingOnCmd == 0 && io_HeatingOnCmdZ != 0)
        PushOneEvent2(Event_PowerModuleHeatingFinish, &gFeedback_NTCGridMin, &gParam.temp_HeatingOffLvl);
    else if (io_HeatingOnCmd != 0 && io_HeatingOnCmdZ == 0)
        PushOneEvent2(Event_PowerModuleHeatingActive, &gFeedback_NTCGridMin, &gParam.temp_HeatingOnLvl);
    io_HeatingOnCmdZ = io_HeatingOnCmd;

    // A fan over-temperature contact while any fan is commanded.
    if (io_FanTemperatureFbk != 0 && (io_FanOnCmd != 0 || io_CabinetFanOnCmd != 0 || io_CtrlCabinetFanOnCmd != 0 ||
                                      io_RotorFanOnCmd != 0 || io_InductorFanOnCmd != 0)) {
        gFanOT_DelayTimer += dt2;
        if (gFanOT_DelayTimer > gParam.temp_FanOtTrpTime) Fault_PushTask2Fault(Fault_FanOvertemperature);
    } else {
        gFanOT_DelayTimer = 0;
    }

    // Between the two levels the command keeps its state. During SEQ_CONDITIONING seqConditioning
    // writes the same command, so whichever of the two runs later decides it for that period.
    if (gParam.temp_CabinetHeatEnb != 0 && seq_Status != 0) {
        if (static_cast<float>(gParam.temp_CabinetHeatOnLvl) > TempObse_COV_Min)
            io_CabinetHeatingOnCmd = 1;
        else if (TempObse_COV_Min > static_cast<float>(gParam.temp_CabinetHeatOffLvl))
            io_CabinetHeatingOnCmd = 0;
    }
}

// The grid circuit breaker must open: a breaker-class fault, or without an own
// main contactor a grid trip.
bool breakerMustOpen() {
    if (g_CircuitBreakerFault != 0) return true;
    // With an own main contactor, the grid trips below do not open the breaker; a breaker-class
    // fault opens it in either configuration.
    if (gParam.seq_MainContactorFitted != 0) return false;
    // The delayed flag is brought up to date earlier in Sequence_StaticLogic. Moving this check
    // ahead of that step would make it act on the state of the previous call.
    const bool watchdog = gParam.grid_AcLineWatchdogDelayEnb == 1 ? GridAcLineWatchdogFaultDelay != 0
                                                                   : Fault_IsActive(Fault_GridAcLineWatchdog) != 0;
    return Fault_IsActive(Fault_GridOverVoltageTrip) != 0 || Fault_IsActive(Fault_GridUnderVoltageTrip) != 0 ||
           Fault_IsActive(Fault_GridIabcGndTrip) != 0 || watchdog ||
           Fault_IsActive(Fault_FPGAFault_GridGroundFault) != 0;
}

void breakerSupervision() {
    // One timer serves both the released breaker and the feedback mismatch, so time gathered in
    // one case carries over if the other follows directly. Comparing both sides with zero first
    // lets differing nonzero values count as the same state.
    if (gCB_Released != 0) {
        gCB_CheckTimer += dt2;
        if (gCB_CheckTimer > gParam.seq_CbTripOpenTime) Fault_PushTask2Fault(Fault_CircuitBreakerTripOpen);
    } else if (gTest_IOTestEnb == 0 && (gCB_RunCmdExpect != 0) != (gCB_OnFbk != 0)) {
        gCB_CheckTimer += dt2;
        if (gCB_CheckTimer > gParam.seq_CbFbkMismatchTime && Fault_IsActive(Fault_CircuitBreakerUVTrip) == 0 &&
            Fault_IsActive(Fault_CircuitBreakerOnOvertime) == 0)
            Fault_PushTask2Fault(Fault_CircuitBreakerOnFbkError);
    } else if (!(gCB_OnFbk == 0 && g_TripFault != 0 && gParam.cmd_Source == 0)) {
        // Agreement clears the timer and gives the start permit that the CAN auto-run waits for.
        // An open breaker with a trip fault under serial control is left out, so there both words
        // keep their values.
        gCB_CheckTimer = 0;
        gCB_RunPermitStart = 1;
    }
}

// Live inputs and active faults are both tested, so an input that returns to normal does not lift
// the block while its fault is still active.
bool safetyChainOrExternalFault() {
    return g_FaultSafetyChainOpen != 0 || Fault_IsActive(Fault_SafetyChainOpen) != 0 || io_FaultExternal1 != 0 ||
           Fault_IsActive(Fault_ExternalFault1Trip) != 0 || io_FaultExternal2 != 0 ||
           Fault_IsActive(Fault_ExternalFault2Trip) != 0;
}

// Breaker command from the operator or the CAN auto-run, outside the
// breaker-commanding variant.
void breakerCommand() {
    // The return leaves gCB_RunCmd at its last value; it does not open the breaker.
    if (gParam.seq_CbServiceModeEnb != 0 || (gParam.seq_MainContactorFitted == 0 && gCB_unLocked == 0)) {
        if (gCB_Command == 1 && gParam.seq_CbServiceModeEnb != 0) PushOneEvent2(Event_CBServiceModeOn, nullptr, nullptr);
        return;
    }
    // Leaving while an external fault is present turns the g_FaultExternalZ1 test below into a
    // falling-edge test: the summary was 1 in the previous call and is 0 now, so the simulation
    // resets its faults once per clearing.
    if (g_TasksInited == 0 || gCB_RunPermit == 0 || g_FaultSafetyChainOpen != 0 || io_FaultExternal != 0) return;
    // In the simulation the fault table is cleared once the external fault summary clears.
    if (saberSim_SimMode != 0 && g_FaultExternalZ1 == 1) Fault_Reset();
    if (safetyChainOrExternalFault() || (gStatorContactor_OnFbk != 0 && gCB_OnFbk == 0)) return;
    if (gParam.seq_CbCanAutoRunEnb != 0 && gParam.cmd_Source == 1) {
        if (gParam.seq_CbCtrlByConverter == 0) gCB_RunCmd = gCB_Released == 0 && gCB_RunPermitStart != 0;
    } else if (gCB_Command != 0 && gParam.cmd_Source == 0 && lsc_AcVoltMagT2 < gParam.grid_AcLossVoltLvl) {
        // No grid voltage: the close is refused.
        PushOneEvent1(Event_GridLossCBNotPermitOp, &lsc_AcVoltMagT2);
        // The test also applies while a close command stands, so a later loss of voltage withdraws
        // it. This call clears gCB_Command and leaves gCB_RunCmd alone; the next call copies the 0
        // into gCB_RunCmd.
        gCB_Command = 0;
    } else if (gParam.seq_CbCtrlByConverter == 0) {
        gCB_RunCmd = gCB_Command;
    }
}

// Working mode of a breaker without own main contactor, from the unlock input
// once the spring has been charged for P[883] s.
void breakerWorkingModeCheck() {
    if (gParam.seq_MainContactorFitted == 0 && gCB_Tighten == 1 && g_FaultSafetyChainOpen == 0 &&
        Fault_IsActive(Fault_SafetyChainOpen) == 0 && gParam.seq_CbModeCheckTime != 0) {
        // The timer stops just above the limit and stays there until one of the conditions above
        // fails. From then on gCB_unLockedZ follows the input, so each change of the unlock input
        // gives one event. A change during the wait is reported when the wait ends.
        if (gCB_ModeCheckTimer > static_cast<float>(gParam.seq_CbModeCheckTime)) {
            if (gCB_unLocked == 1 && gCB_unLockedZ == 0)
                PushOneEvent(Event_CBWorkingModeOn);
            else if (gCB_unLocked == 0 && gCB_unLockedZ == 1)
                PushOneEvent(Event_EmergencyStopValid);
            gCB_unLockedZ = gCB_unLocked;
        } else {
            gCB_ModeCheckTimer += dt2;
        }
    } else {
        gCB_ModeCheckTimer = 0;
    }
}

// The first match wins, which ranks fault over alarm over running over ready. The grid and
// generator codes fall back to 4, while user_LedFault keeps its last code when none of its three
// words is set.
void ledCodes() {
    if (g_TripFault != 0)
        user_LedFault = 0;
    else if (g_SysAlarm != 0)
        user_LedFault = 1;
    else if (g_NoFault != 0)
        user_LedFault = 2;

    if (lsc_Fault != 0)
        user_LedGrid = 0;
    else if (lsc_Alarm != 0)
        user_LedGrid = 1;
    else if (lsc_Running != 0 && g_RunReadyGrid != 0)
        user_LedGrid = 3;
    else if (g_RunReadyGrid != 0)
        user_LedGrid = 2;
    else
        user_LedGrid = 4;

    if (gsc_Fault != 0)
        user_LedGen = 0;
    else if (gsc_Alarm != 0)
        user_LedGen = 1;
    else if (gsc_Running_DFIG != 0 && g_RunReadyGen != 0 && g_RunReadySpeed != 0)
        user_LedGen = 3;
    else if (gsc_LowSpeedModeEnb != 0 && gsc_Running_LowSpeed != 0)
        user_LedGen = 3;
    else if (g_RunReadyGen != 0 && g_RunReadySpeed != 0)
        user_LedGen = 2;
    else
        user_LedGen = 4;
}

}  // namespace

// The order carries meaning. The request source is read first so that the fault checks further
// down can override it, and g_RunCommand is taken from the request after them, so a withdrawal
// acts in the same call.
void Sequence_StaticLogic() {
    selectRunRequestSource();
    Diag_CaptureBuffTrig();

    // External fault summary.
    if (saberSim_SimMode != 0) gMediumVoltage_LoadSwitchOnFbk = 1;
    // Saved before the summary is rebuilt, so that breakerCommand can compare this call with the
    // previous one.
    g_FaultExternalZ1 = io_FaultExternal;
    gMediumVoltage_LoadSwitchOnFbkZ1 = gMediumVoltage_LoadSwitchOnFbk;
    io_FaultExternal = io_FaultExternal1 != 0 || io_FaultExternal2 != 0 || g_FaultSafetyChainOpen != 0 ||
                       (gParam.grid_MediumVoltageCfg != 0 && gMediumVoltage_LoadSwitchOnFbk == 0);

    g_SeqStateBits.RunningBit = lsc_SeqStatus == 5 || gsc_SeqStatus == 4 || gsc_SeqStatus == 12;
    g_SeqStateBits.ReadyBit =
        seq_Status == 1 && gUnitTest_RequestSeqT2.ActiveBit == 0 && gUnitTest_RequestSeqT1.ActiveBit == 0;

    // The result is 0 only with service mode off, CAN auto-run enabled, a command source other
    // than serial, and the unlock case in the last term not present.
    gConverter_ServiceMode = gParam.seq_CbServiceModeEnb != 0 || gParam.seq_CbCanAutoRunEnb == 0 ||
                             gParam.cmd_Source == 0 ||
                             (gParam.seq_MainContactorFitted == 0 && gCB_unLocked == 0 && gCB_Released == 0 &&
                              gCB_Tighten != 0 && g_FaultSafetyChainOpen == 0);

    // Grid overvoltage indication for the pitch system.
    if (grid_VMagPosPuT2 > gParam.grid_PitchOverVoltLvl) {
        // Setting the flag takes the full delay, but the first period at or below the level clears
        // both flag and timer.
        PitchOverVoltageDelayTimer += dt2;
        if (PitchOverVoltageDelayTimer > gParam.grid_PitchOverVoltTime) PitchOverVoltageFlag = 1;
    } else {
        PitchOverVoltageDelayTimer = 0;
        PitchOverVoltageFlag = 0;
    }

    gridChecksWhileStopped();
    // Runs before fans(), so that cabinetFans decides on the temperature of this period. The model
    // in turn sees the cabinet fan command left by earlier code.
    mainFilterThermalModel();
    fans();
    lowLossPwm();

    // AC-line watchdog held for P[1187] before it may open the breaker.
    if (Fault_IsActive(Fault_GridAcLineWatchdog) != 0) {
        CBOpenDelayCheckTimer += dt2;
        if (CBOpenDelayCheckTimer >= gParam.grid_AcLineWatchdogDelay) {
            GridAcLineWatchdogFaultDelay = 1;
            CBOpenDelayCheckTimer = gParam.grid_AcLineWatchdogDelay;
        }
    } else {
        CBOpenDelayCheckTimer = 0;
        GridAcLineWatchdogFaultDelay = 0;
    }

    // Medium-voltage load switch trip.
    gMediumVoltage_LoadSwitchOffCmd = 0;
    // The bit number is the position in kLoadSwitchTripFaults: a mask of 5 selects entries 0 and
    // 2, the DC-link overvoltage and rotor overcurrent A. Reordering the table changes the meaning
    // of stored parameters, and a new entry needs the loop bound raised too. The command starts
    // from 0 in each call, so it drops once no selected fault is active.
    const uint64_t tripMask = static_cast<uint64_t>(gParam.grid_MvLoadSwitchTripMask);
    for (int bit = 0; bit < 22; ++bit)
        if (((tripMask >> bit) & 1u) != 0 && Fault_IsActive(kLoadSwitchTripFaults[bit]) != 0)
            gMediumVoltage_LoadSwitchOffCmd = 1;

    // gCB_Command is cleared together with the derived command; otherwise breakerCommand could
    // copy the old close request back into gCB_RunCmd later in this call.
    if (breakerMustOpen()) {
        gCB_OnCmd = 0;
        gCB_Command = 0;
        gCB_RunCmd = 0;
    } else {
        breakerSupervision();
    }

    // In the medium-voltage variant the expected state replaces the feedback, so the readiness
    // test below sees a closed breaker as soon as closing is commanded.
    if (gParam.grid_MediumVoltageCfg != 0) gCB_OnFbk = gCB_RunCmdExpect;
    fuseCheck(gStatorFuse_CheckTimer, gStator_FuseOpenFbk, Fault_StatorFuseOpenError);
    fuseCheck(gMeterFuse_CheckTimer, gMediumVoltage_MeterFuseOpenFbk, Fault_MeterFuseOpenError);
    fuseCheck(gLoadSwitchFuse_CheckTimer, gMediumVoltage_LoadSwitchFuseOpenFbk, Fault_LoadSwitchFuseOpenError);

    heatingAndSupervision();

    // Safety chain and external faults withdraw the run and load requests.
    if (g_FaultSafetyChainOpen == 1) {
        // The serial source word is cleared along with g_RunRequest, because
        // selectRunRequestSource would otherwise reload the request in the next call.
        g_uartCmdLoadRequirement = 0;
        g_uartCmdRunRequest = 0;
        g_RunRequest = 0;
        Fault_PushTask2Fault(Fault_SafetyChainOpen);
    }
    if (io_FaultExternal1 != 0 || io_FaultExternal2 != 0) {
        g_uartCmdLoadRequirement = 0;
        g_uartCmdRunRequest = 0;
        g_RunRequest = 0;
    }
    if (io_FaultExternal1 != 0 && io_FaultExternal2 != 0 && gMediumVoltage_LoadSwitchOnFbkZ1 == 1 &&
        gMediumVoltage_LoadSwitchOnFbk == 0)
        Fault_PushTask2Fault(Fault_MediumVoltage_LoadSwitchOpen);

    g_StopCommandGrid = g_StopCommand;
    g_StopCommandGen = g_StopCommand;

    // Converter ready to run.
    const bool permitted = g_RunReadyGrid != 0 && gTest_UnitTestEnb == 0 && gTest_IOTestEnb == 0;
    const bool simReady = saberSim_SimMode != 0 && gCB_OnFbk != 0;
    // gCB_RunCmd is read here before breakerCommand updates it, so a new close command counts
    // towards readiness from the next call on. The simulation needs only the breaker feedback
    // besides the common permission.
    const bool converterReady = saberSim_SimMode == 0 && g_DSPReady != 0 && gCB_OnFbk != 0 && gsc_VdcReady != 0 &&
                                gCB_RunCmd != 0 && seq_Status != 0 && io_FaultExternal == 0 && gsc_Fault == 0;
    g_RunReady = permitted && (simReady || converterReady);

    breakerCommand();
    breakerWorkingModeCheck();

    // Pushed before the previous value is overwritten, so that the two arguments differ and show
    // both the old and the new command.
    if (gCB_RunCmd != gCB_RunCmdPre) PushOneEvent2(Event_CBCommandChange, &gCB_RunCmdPre, &gCB_RunCmd);
    gCB_RunCmdPre = gCB_RunCmd;

    if (HAL_isCommissionOK() == 0) {
        Fault_PushTask2Fault(Fault_CommissionError);
        if (gParam.sys_FwVerDsp != g_fwVerDsp) Fault_PushTask2Fault(Fault_FirmwareVersionUnmatch);
    }

    // Converter run command from the run request.
    if (g_TasksInited != 0) {
        // This overwrites g_RunCommand in every call once the tasks are initialised. Clearing
        // g_RunCommand elsewhere therefore lasts only if g_RunRequest is cleared with it.
        g_RunCommand = g_RunRequest;
        if (g_RunCommand != 0 && g_RunCommandZ == 0 && (gTest_UnitTestEnb == 1 || gTest_IOTestEnb == 1))
            PushEvent2(Event_RunCommandNotPermit, &gTest_IOTestEnb, &gTest_UnitTestEnb);
        g_RunCommandZ = g_RunCommand;
    }

    // At least one of the two has to be configured: an own main contactor or a breaker commanded
    // by the converter. With neither, the fault is pushed again in each call.
    if (gParam.seq_MainContactorFitted == 0 && gParam.seq_CbCtrlByConverter == 0)
        Fault_PushTask2Fault(Fault_ParametersConfigError);

    Hal_Fpga_CheckFaults();
    FPGA_IO_PortMapping();

    // Limit summaries.
    stator1_IRegLim = gsc_IRegLim.IdCmdNegLimBit != 0 || gsc_IRegLim.IdCmdPosLimBit != 0 ||
                      lsc_IRegLim.IqCmdPosLimBit != 0 || lsc_IRegLim.IqCmdNegLimBit != 0 ||
                      lsc_IRegLim.IdCmdPosLimBit != 0 || lsc_IRegLim.IdCmdNegLimBit != 0;
    grid_ActivePowerLim = gsc_IRegLim.TorqueCmdPosLimBit != 0 || gsc_IRegLim.TorqueCmdNegLimBit != 0;
    grid_ReactivePowerLim = lsc_IRegLim.IqCmdPosLimBit != 0 || lsc_IRegLim.IqCmdNegLimBit != 0;

    // The magnitude is compared, so either direction of power counts. A ratio of 1.05 and a rating
    // of 2000 set the flag at 2100 and at -2100, and only while the generator side runs in DFIG
    // mode.
    grid_OverActivePower = std::fabs(grid_PowerFil) >= gParam.grid_OverActivePowerRatio * gParam.generator_PowerRat &&
                           gsc_Running_DFIG != 0;

    ledCodes();
}

namespace {

// Binds this sequence's state, timer and event to the common transition routine. cbTransition does
// the same for the breaker and also hands over its second timer.
void seqTransition(int32_t next) {
    Sequence_Transition(seq_Status, seq_StatusPre, next, Event_SequenceStatusChange, seq_Timer, nullptr);
}

// The count has to be cleared with the float, because seqConditioning recomputes the float from
// the count in each period.
void resetHeatingTimers() {
    seq_HeatingTimer_Uint32 = 0;
    seq_HeatingTimer = 0;
    seq_DehumidifyTimer = 0;
}

// A local command word designated by a pointer member set to zero; a member
// without an address designates nothing.
void zeroLocalCommand(void* member) {
    // Four zero bytes read as 0 both in an integer and in a 32-bit float, so the type of the
    // command word need not be known. The address must designate at least four writable bytes.
    if (member != nullptr) std::memset(member, 0, sizeof(uint32_t));
}

// Conditioning: cabinet dehumidification by heating after a long time off line,
// and waiting for the power-module heating.
void seqConditioning() {
    seq_HeatingTimer_Uint32 += 1;
    seq_HeatingTimer = static_cast<float>(seq_HeatingTimer_Uint32) * dt2;

    if (gParam.seq_DehumidifyEnb != 0) {
        if (static_cast<float>(gInverterOffLineTime) > gParam.seq_DehumidifyOfflineTime &&
            gDehumidifyTime > seq_HeatingTimer) {
            // This timer marks the position within the cycle, and cabinetFans compares it with the
            // fan share. seq_HeatingTimer in contrast counts from the start of conditioning over
            // all cycles and ends the dehumidification.
            if (gParam.seq_DehumidifyCyclePeriod > seq_DehumidifyTimer) {
                seq_DehumidifyTimer += dt2;
            } else {
                // A new dehumidify cycle; the length of the dehumidification follows
                // the cabinet humidity.
                seq_DehumidifyTimer = 0;
                if (gParam.seq_DehumidifyHumidityEnb != 0) {
                    // With offset 0.5, slope 1000 and a minimum of 120 s, a humidity of 0.8 gives
                    // 420 s, which a maximum of 400 cuts to 400. At 0.4 the sum is 20 and is
                    // raised to 120. The length is compared with the total time, so if 600 s have
                    // already passed when it is set to 400, the next call ends the
                    // dehumidification.
                    float length = (g_CabinetHumidityFil - gParam.seq_DehumidifyHumidityOffset) *
                                       gParam.seq_DehumidifyTimeSlope +
                                   gParam.seq_DehumidifyTimeMin;
                    if (length < gParam.seq_DehumidifyTimeMin) length = gParam.seq_DehumidifyTimeMin;
                    if (length > gParam.seq_DehumidifyTimeMax) length = gParam.seq_DehumidifyTimeMax;
                    gDehumidifyTime = length;
                } else {
                    gDehumidifyTime = gParam.seq_DehumidifyTimeMax;
                }
            }
            io_CabinetHeatingOnCmd = 1;
            status_Dehumidify.RequestBit = 1;
            if (status_Dehumidify.ActiveBit == 0) {
                PushOneEvent1(Event_DehumidifyActive, &gInverterOffLineTime);
                status_Dehumidify.ActiveBit = 1;
            }
        } else {
            // Also taken when the off-line time was too short to begin with; the ActiveBit test
            // keeps the finish event to a dehumidification that really ran.
            status_Dehumidify.RequestBit = 0;
            io_FanOnCmd = 0;
            io_RotorFanOnCmd = 0;
            io_CabinetHeatingOnCmd = 0;
            if (status_Dehumidify.ActiveBit != 0) {
                PushOneEvent1(Event_DehumidifyFinish, &seq_HeatingTimer);
                status_Dehumidify.ActiveBit = 0;
            }
        }
    } else {
        status_Dehumidify.RequestBit = 0;
        status_Dehumidify.ActiveBit = 0;
        io_CabinetHeatingOnCmd = 0;
        resetHeatingTimers();
    }

    // The request bit was settled above in this same call, so conditioning can end in the very
    // period in which dehumidification does. The simulation skips the wait altogether.
    if (saberSim_SimMode != 0 || (status_Dehumidify.RequestBit == 0 && status_HeatingCompleted != 0)) {
        gDehumidifyTime = gParam.seq_DehumidifyTimeMax;
        resetHeatingTimers();
        seqTransition(SEQ_READY);
    }
}

void seqReady() {
    // A run command that cannot be served for P[884] is withdrawn.
    if (g_RunCommand != 0 && (g_RunReady == 0 || g_TripFault != 0 || io_FaultExternal != 0)) {
        // The time counts only while a command stands unserved and restarts from 0 once it can be
        // served or is gone. On expiry the request, its serial source and the command go together,
        // since any one left set could revive the run.
        seq_Timer += dt2;
        if (seq_Timer > gParam.seq_RunNotReadyTime) {
            g_RunRequest = 0;
            g_uartCmdLoadRequirement = 0;
            g_uartCmdRunRequest = 0;
            g_RunCommand = 0;
            Fault_PushTask2Fault(Fault_RunWhileNotReady);
        }
    } else {
        seq_Timer = 0;
    }

    if (g_RunCommand != 0 && g_TripFault == 0 && g_RunReady != 0) {
        seqTransition(SEQ_GRID_STARTING);
    } else {
        g_RunCommandLowSpeed = 0;
        g_RunCommandGen = 0;
        g_RunCommandGrid = 0;
    }

    // The local setpoints are zeroed in each ready period, including the one that leaves for
    // SEQ_GRID_STARTING, so a start does not begin with a value left from the previous run.
    zeroLocalCommand(gParam.cmd_TorquePtr);
    zeroLocalCommand(gParam.cmd_QPowerPtr);
    zeroLocalCommand(gParam.cmd_QPhiPtr);
    zeroLocalCommand(gParam.cmd_PowerPtr);
}

// Line side running: after P[24] the generator side is requested in the mode its
// load requirement names.
void seqGridRunning() {
    seq_Timer += dt2;
    if (lsc_Fault != 0 || g_RunCommand == 0 || g_RunCommandGrid == 0) {
        seqTransition(SEQ_GRID_STOPPING);
        return;
    }
    if (!(seq_Timer > gParam.seq_GenRequestDelay && gCB_RunPermit != 0)) return;
    // Holding the timer at the delay keeps the gate open while no load is requested: with a delay
    // of 2 s and a period of 0.01 s, the next call reaches 2.01 and passes again.
    seq_Timer = gParam.seq_GenRequestDelay;
    lsc_Running = 1;
    // The low-speed requirement has priority. If it is set while low-speed mode is disabled, the
    // sequence waits here and does not fall back to g_LoadRequirement.
    if (g_LoadRequirementLowSpeed == 1) {
        if (gsc_LowSpeedModeEnb != 0) {
            g_RunRequestLowSpeed = 1;
            seqTransition(SEQ_GEN_STARTING);
        }
    } else if (g_LoadRequirement == 1) {
        g_RunRequestGen = 1;
        seqTransition(SEQ_GEN_STARTING);
    }
}

// One of the two generator commands must be set by the call that follows the request, or
// SEQ_GEN_STARTING goes straight to stopping.
bool generatorRunCondition() {
    return gsc_Fault == 0 && g_RunCommand != 0 && g_RunCommandGrid != 0 &&
           (g_RunCommandGen != 0 || g_RunCommandLowSpeed != 0);
}

void seqGeneratorStop() {
    if (g_RunReadySpeed == 0) PushOneEvent2(Event_GeneratorSpeedNotReady, &gParam.gsc_SpeedMinRpm, &gsc_SpeedRpmT2);
    seqTransition(SEQ_GEN_STOPPING);
}

}  // namespace

// One state is handled per call, so a new state first acts in the next call. A stop from
// SEQ_RUNNING passes through SEQ_GEN_STOPPING and SEQ_GRID_STOPPING, which keeps the line side
// commanded until the generator side is down.
void Sequence() {
    switch (seq_Status) {
    case SEQ_NOT_INIT:
        if (g_RunCommand != 0) g_RunCommand = 0;
        if (g_TasksInited != 0) {
            seqTransition(SEQ_CONDITIONING);
            gDehumidifyTime = gParam.seq_DehumidifyTimeMax;
            resetHeatingTimers();
        }
        break;
    case SEQ_CONDITIONING:
        seqConditioning();
        break;
    case SEQ_READY:
        seqReady();
        break;
    case SEQ_GRID_STARTING:
        g_RunCommandGrid = 1;
        if (lsc_Fault != 0 || g_RunCommand == 0)
            seqTransition(SEQ_GRID_STOPPING);
        else if (lsc_SeqStatus == 5)
            seqTransition(SEQ_GRID_RUNNING);
        break;
    case SEQ_GRID_RUNNING:
        seqGridRunning();
        break;
    case SEQ_GEN_STARTING:
        if (!generatorRunCondition())
            seqGeneratorStop();
        else if (gsc_SeqStatus == 4 || gsc_SeqStatus == 12)
            seqTransition(SEQ_RUNNING);
        break;
    case SEQ_RUNNING:
        if (!generatorRunCondition()) seqGeneratorStop();
        break;
    case SEQ_GEN_STOPPING:
        g_RunCommandLowSpeed = 0;
        g_RunCommandGen = 0;
        // Nothing is decided until the generator side reports status 0. The stop delay is counted
        // from there, and a run command that is valid again during it leads back to
        // SEQ_GRID_RUNNING without stopping the line side.
        if (gsc_SeqStatus == 0) {
            if (g_RunCommand != 0 && g_RunCommandGrid != 0 && lsc_Fault == 0) {
                seqTransition(SEQ_GRID_RUNNING);  // generator restart, line side kept running
            } else {
                seq_Timer += dt2;
                if (seq_Timer > gParam.seq_GridStopDelay) seqTransition(SEQ_GRID_STOPPING);
            }
        }
        break;
    case SEQ_GRID_STOPPING:
        g_RunCommandGrid = 0;
        if (lsc_SeqStatus == 0 || (gParam.seq_CbCtrlByConverter == 1 && lsc_SeqStatus == 8)) {
            // Drops the command that was in force. A serial or CAN source that still holds its
            // request sets it again through selectRunRequestSource.
            g_RunRequest = 0;
            g_RunCommand = 0;
            seqTransition(SEQ_READY);
        }
        break;
    default:
        break;
    }
}

namespace {

void cbTransition(int32_t next) {
    Sequence_Transition(gCB_SeqStatus, gCB_SeqStatusPre, next, Event_CBSequenceStatusChange, gCB_SeqTimer,
                        &gCB_SeqDelayTimer);
}

// Breaker open: DC-link offset calibration while the generator stands still, and
// spring charging unless a safety-chain, external or breaker fault is present.
void cbOpen() {
    gCB_SeqTimer += dt2;
    gCB_RunCmdExpect = 0;
    if (gCB_RunCmd != 0) {
        // The calibration request is withdrawn before the close begins, and a result is reported
        // only if the calibration had finished.
        lscVdc_OffsetRequest.RequestBit = 0;
        if (lscVdc_OffsetRequest.DoneBit != 0) {
            if (lscVdc_OffsetRequest.FailBit != 0)
                PushOneEvent1(Event_VdcOffsetInValid, &lsc_VdcOffset);
            else
                PushOneEvent1(Event_VdcOffsetValid, &lsc_VdcOffsetCal);
        }
        cbTransition(CB_SEQ_PRE_CLOSE);
        return;
    }
    if (gCB_SeqTimer > gParam.lsc_VdcOffsetCalDelay && gParam.lsc_VdcOffsetCalEnb != 0 &&
        gParam.chopper_AutoCheckEnb != 0 && lsc_Fault == 0 && gsc_SpeedRpmT3 < 100.0)
        lscVdc_OffsetRequest.RequestBit = 1;
    const bool inhibited =
        safetyChainOrExternalFault() || Fault_IsActive(Fault_CircuitBreakerOnFbkError) != 0 ||
        Fault_IsActive(Fault_CircuitBreakerTripOpen) != 0 || Fault_IsActive(Fault_CircuitBreakerOffTrip) != 0 ||
        Fault_IsActive(Fault_CircuitBreakerUVTrip) != 0;
    // Recomputed in each open period, so a fault that appears while the spring is charging stops
    // it. The return above skips this line and leaves the last value in place.
    gCB_Tighten = gParam.seq_MainContactorFitted == 0 && !inhibited;
}

void cbClosing() {
    gCB_OnCmd = 1;
    gCB_RunCmdExpect = 1;
    gCB_SeqTimer += dt2;
    // Tested before the feedback, so a withdrawn command opens the breaker even in the period in
    // which the close is confirmed.
    if (gCB_RunCmd == 0) {
        gCB_OnCmd = 0;
        gCB_OffCmd = 1;
        cbTransition(CB_SEQ_OPENING);
    } else if (gCB_OnFbk == 1 && gCB_Released == 0) {
        // The feedback must hold for the step time without a gap, since the last branch clears the
        // delay timer when it drops out. While the feedback is present the timeout is not checked,
        // so a breaker that answers just before the limit can still finish its confirmation.
        gCB_SeqDelayTimer += dt2;
        if (gCB_SeqDelayTimer >= gParam.seq_CbStepTime) {
            // A confirmed close clears every active fault.
            Fault_Reset();
            cbTransition(CB_SEQ_CLOSED);
        }
    } else if (gCB_SeqTimer >= gParam.seq_CbCloseTimeout) {
        Fault_PushTask2Fault(Fault_CircuitBreakerOnOvertime);
        gCB_OffCmd = 1;
        cbTransition(CB_SEQ_OPENING);
        // The command words are cleared with the outputs so that the sequence does not start
        // another close by itself after a timeout; a new command is needed.
        gCB_Command = 0;
        gCB_RunCmd = 0;
        gCB_OnCmd = 0;
        gCB_RunCmdExpect = 0;
        gCB_UVHold = 0;
    } else {
        gCB_SeqDelayTimer = 0;
    }
}

void cbVerifyOpen() {
    const bool closed = gCB_OnFbk != 0;
    // Under converter control this state follows only if the breaker still reported closed at the
    // end of the off pulse. Finding it open now means that it opened late, which is a fault of its
    // own where no main contactor is fitted. Without converter control, only a breaker that is
    // still closed is a fault.
    if (gParam.seq_CbCtrlByConverter != 0) {
        if (closed)
            Fault_PushTask2Fault(Fault_CircuitBreakerUVTrip);
        else if (gParam.seq_MainContactorFitted == 0)
            Fault_PushTask2Fault(Fault_CircuitBreakerOffTrip);
    } else if (closed) {
        Fault_PushTask2Fault(Fault_CircuitBreakerUVTrip);
    }
}

}  // namespace

void SequenceTask_CircuitBreaker() {
    // The spring is charged P[10] after start-up.
    if (gCB_RunPermit == 0) {
        // Until the permit is set, breakerCommand accepts no command and seqGridRunning does not
        // request the generator side. This function sets the permit but does not take it back.
        gCB_ChargeTimer += dt2;
        if (gCB_ChargeTimer >= gParam.seq_CbChargeTime) gCB_RunPermit = 1;
    } else {
        gCB_ChargeTimer = 0;
    }

    switch (gCB_SeqStatus) {
    case CB_SEQ_NOT_INIT:
        if (g_TasksInited != 0) cbTransition(CB_SEQ_OPEN);
        break;
    case CB_SEQ_OPEN:
        cbOpen();
        break;
    case CB_SEQ_PRE_CLOSE:
        // The outputs stay at rest for one step time, so that every close starts from the same
        // state whatever the previous opening left behind.
        gCB_OnCmd = 0;
        gCB_UVHold = 0;
        gCB_Reset = 0;
        gCB_OffCmd = 0;
        gCB_RunCmdExpect = 0;
        gCB_SeqTimer += dt2;
        if (gCB_RunCmd == 0) {
            cbTransition(CB_SEQ_OPENING);
        } else if (gCB_SeqTimer >= gParam.seq_CbStepTime) {
            if (gParam.seq_CbResetPulseEnb != 0) gCB_Reset = 1;
            cbTransition(CB_SEQ_TIGHTEN);
        }
        break;
    case CB_SEQ_TIGHTEN:
        gCB_Tighten = 1;
        gCB_SeqTimer += dt2;
        if (gCB_RunCmd == 0)
            cbTransition(CB_SEQ_OPENING);
        else if (gCB_SeqTimer >= gParam.seq_CbTightenTime)
            cbTransition(CB_SEQ_UV_HOLD);
        break;
    case CB_SEQ_UV_HOLD:
        gCB_UVHold = 1;
        gCB_SeqTimer += dt2;
        if (gCB_RunCmd == 0)
            cbTransition(CB_SEQ_OPENING);
        else if (gCB_SeqTimer >= gParam.seq_CbStepTime && gCB_RunCmdHold == 0)
            cbTransition(CB_SEQ_CLOSING);
        break;
    case CB_SEQ_CLOSING:
        cbClosing();
        break;
    case CB_SEQ_CLOSED:
        // The close command is dropped once closing is confirmed, while gCB_UVHold stays set from
        // the earlier states.
        gCB_OnCmd = 0;
        if (gCB_RunCmd != 0) {
            gCB_SeqTimer = 0;
        } else {
            gCB_UVHold = 1;
            gCB_OffCmd = 1;
            // Under converter control an open breaker is expected at once. Otherwise
            // gCB_RunCmdExpect stays 1 until CB_SEQ_VERIFY_OPEN, so during the off pulse
            // breakerSupervision still compares the feedback with closed.
            if (gParam.seq_CbCtrlByConverter != 0) gCB_RunCmdExpect = 0;
            cbTransition(CB_SEQ_OPENING);
        }
        break;
    case CB_SEQ_OPENING:
        gCB_SeqTimer += dt2;
        if (gCB_SeqTimer >= gParam.seq_CbOffPulseTime) {
            gCB_OffCmd = 0;
            // Under converter control a breaker already reporting open skips the verification; all
            // other cases pass through it.
            cbTransition(gParam.seq_CbCtrlByConverter != 0 && gCB_OnFbk == 0 ? CB_SEQ_OPEN : CB_SEQ_VERIFY_OPEN);
        }
        break;
    case CB_SEQ_VERIFY_OPEN:
        gCB_UVHold = 0;
        gCB_RunCmdExpect = 0;
        gCB_OnCmd = 0;
        gCB_Tighten = 0;
        gCB_Reset = 0;
        gCB_SeqTimer += dt2;
        // Waiting the off-pulse time again gives the feedback time to drop before cbVerifyOpen
        // judges it.
        if (gCB_SeqTimer >= gParam.seq_CbOffPulseTime) {
            cbVerifyOpen();
            cbTransition(CB_SEQ_OPEN);
        }
        break;
    default:
        break;
    }
}
