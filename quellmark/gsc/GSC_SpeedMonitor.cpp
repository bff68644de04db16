#include "gsc/GSC_SpeedMonitor.h"

#include <cmath>
#include <cstdint>

#include "control/ControlEvent.h"
#include "control/ControlFaults.h"
#include "gsc/GSC_ControlIdioms.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

void GSC_SpeedCalc_Task2() {
    // Generator speed, rad/s to rpm.
    gsc_SpeedRpmT2 = static_cast<float>(static_cast<double>(gsc_SpeedFbkT2) * 9.549296586);
    gsc_ZeroSpeed = gParam.gsc_ZeroSpeedRpm > gsc_SpeedRpmT2 ? 1 : 0;
    gsc_SpeedLow = gParam.gsc_SpeedMinRpm > gsc_SpeedRpmT2 ? 1 : 0;
    gsc_SuperSync = gsc_SpeedRpmT2 > gParam.gsc_SpeedSyncRpm ? 1 : 0;

    // No torque-error supervision in back-to-back test or motor mode.
    if (gParam.pump_PumpbackModeEnb != 0 || gParam.gsc_MotorModeEnb != 0) return;

    gsc_TorqueErrT2Fil = Idiom_TorqueErrorFilter(gsc_TorqueErrT2Fil, gsc_TorqueErrT2, dt2, gParam.gsc_TorqueErrT2FilBw);

    // Trip, alarm, or the alarm cleared below half its level.
    const float a = std::fabs(gsc_TorqueErrT2Fil);
    const bool supervised = TorqueError_Enb != 0 && stator1_IRegLim == 0;
    if (a > gParam.gsc_TorqueErrTrpLvl && supervised)
        Fault_PushTask2Fault(Fault_RotorTorqueErrorTrip);
    else if (a > gParam.gsc_TorqueErrAlmLvl && supervised)
        Fault_PushTask2Fault(Fault_RotorTorqueErrorAlarm);
    else if (0.5 * static_cast<double>(gParam.gsc_TorqueErrAlmLvl) > static_cast<double>(a))
        Fault_PopTask2Fault(Fault_RotorTorqueErrorAlarm);
}

// Rotor-side sequence states with the stator closing or closed (2 to 4).
static inline bool statorConnectedState(int32_t state) { return state == 2 || state == 3 || state == 4; }

void GSC_CheckGeneratorSpeed() {
    // Task3 mean speed, rpm.
    const float n = static_cast<float>(static_cast<double>(gsc_SpeedFbkT3) * 9.549296586);

    if (n > gParam.gsc_OverSpeedTrpRpm) {
        Fault_PushTask3Fault(Fault_GeneratorOverSpeed);
        PushEvent1(Event_GeneratorOverSpeed, &gsc_SpeedRpmT3);
    } else {
        PopEvent1(Event_GeneratorOverSpeed, &gsc_SpeedRpmT3);
    }

    if (gParam.gsc_UnderSpeedTrpRpm > n && statorConnectedState(gsc_SeqStatus))
        Fault_PushTask3Fault(Fault_GeneratorUnderSpeed);

    if (gParam.pump_PumpbackModeEnb != 0 || g_TasksInited == 0 || !(gsc_SpeedRpmT3 > gParam.gsc_SpeedJumpMinRpm))
        return;

    // Speed change per Task3 beyond the jump level for longer than the jump time.
    if (Idiom_SupervisionTimer(Generator_MaxSpeedAccelProtectDelayTime,
                               std::fabs(gsc_SpeedRpmT3 - gsc_SpeedRpmT3Z) > gParam.gsc_SpeedJumpLvlRpm, dt3,
                               gParam.gsc_SpeedJumpTrpTime, true))
        Fault_PushTask3Fault(Fault_GeneratorSpeedJumpError);
    gsc_SpeedRpmT3Z = gsc_SpeedRpmT3;

    // Encoder index error: counts up while it stands, down at the same rate after.
    if (g_IndexError == 1 && gParam.gsc_EncoderIndexErrEnb != 0) {
        g_Encoder_AngFbkCompensateTimer += dt3;
        if (g_Encoder_AngFbkCompensateTimer >= gParam.gsc_EncoderIndexTripTime) {
            g_Encoder_AngFbkCompensateTimer = gParam.gsc_EncoderIndexTripTime;
            Fault_PushTask3Fault(Fault_EncoderIndexTrip);
        }
    } else {
        g_Encoder_AngFbkCompensateTimer -= dt3;
        if (g_Encoder_AngFbkCompensateTimer < 0) g_Encoder_AngFbkCompensateTimer = 0;
    }
}

// A regulator saturation timer that counts up while saturated and down
// otherwise: the alarm is raised past the alarm time and cleared once the
// timer has run back below 0.
static void saturationAlarm(bool saturated, float& timer, float alarmTime, uint32_t alarm) {
    if (saturated) {
        timer += dt3;
        if (timer > alarmTime) {
            timer = alarmTime;
            Fault_PushTask2Fault(alarm);
        }
    } else {
        timer -= dt3;
        if (timer < 0) {
            timer = 0;
            Fault_PopTask2Fault(alarm);
        }
    }
}

void GSC_ControllerAlarm() {
    // Rotor current regulator integrators and outputs at their positive limits.
    saturationAlarm(gsc_IdRegInt >= gParam.gsc_IdRegMax || gsc_IqRegInt >= gParam.gsc_IqRegMax, gsc1_IRegAlarmTimer,
                    gParam.gsc_IRegSatAlmTime, Fault_RotorCurrentRegulatorSatAlarm);
    saturationAlarm(gsc_IdReg >= gParam.gsc_IdRegSatAlmLvl || gsc_IqReg >= gParam.gsc_IqRegSatAlmLvl,
                    gsc1_VRegAlarmTimer, gParam.gsc_VRegSatAlmTime, Fault_RotorVoltageRegulatorSatAlarm);

    // Stator current regulators at either limit, outside the test modes and current limits.
    const bool statorSaturated = stator_IqRegOut >= gParam.stator_IqRegMax || -gParam.stator_IqRegMax >= stator_IqRegOut ||
                                 stator_IdRegOut >= gParam.stator_IdRegMax || -gParam.stator_IdRegMax >= stator_IdRegOut;
    const bool supervised =
        statorSaturated && gParam.pump_PumpbackModeEnb == 0 && gParam.gsc_MotorModeEnb == 0 && stator1_IRegLim == 0;
    if (Idiom_SupervisionTimer(stator_IRegAlarmTimer, supervised, dt3, gParam.stator_IRegSatAlmTime, true))
        Fault_PushTask2Fault(Fault_StatorCurrentRegulatorSatAlarm);
    if (!supervised) Fault_PopTask2Fault(Fault_StatorCurrentRegulatorSatAlarm);
}
