#include "control/ControlFaults.h"

#include "control/ControlEvent.h"
#include "state/StateVars.h"

namespace {

// Where a fault number lives in the active and blocked tables: bit (n & 15) of
// word (n >> 4). A 10-bit number always fits the 64 words.
struct FaultSlot {
    uint32_t number;
    uint32_t word;
    uint32_t bit;
};

FaultSlot slotOf(uint32_t code) {
    const uint32_t number = code & FaultCode_NumberMask;
    return {number, number >> 4, number & 15u};
}

bool isSet(const uint32_t* table, const FaultSlot& s) { return ((table[s.word] >> s.bit) & 1u) != 0; }

bool isKnownTaskRate(uint32_t taskRate) { return taskRate >= 1 && taskRate <= 3; }

}  // namespace

void Fault_PushTaskFault(uint32_t code, uint32_t taskRate) {
    FaultSlot s = slotOf(code);
    if (!isKnownTaskRate(taskRate)) return;
    if (isSet(g_fltBlkTbl, s)) return;
    if (isSet(g_fltStsTbl, s)) return;  // already active: pushed once only

    // Flood limit of this task run: the push is replaced by the flood code,
    // and dropped once that is active too.
    const uint32_t isTrip = (code & FaultCode_TripBit) != 0 ? 1u : 0u;
    if (isPushTooManyFaultOrAlarm(isTrip, taskRate) == 1) {
        code = Fault_TooManyFaultsnAlarmPushed;
        s = slotOf(code);
        if (isSet(g_fltStsTbl, s)) return;
    }

    if (taskRate == 2) g_Tsk2FaultCount += 1;
    if (taskRate == 3) g_Tsk3FaultCount += 1;

    Bits_SetWord(g_LastFault, code);
    g_FaultNumber = s.number;
    g_lastFaultNumber = code & FaultCode_NumberMask;

    // The first trip since load, and the latest push up to it.
    if (g_firstFaultNumber == 2) g_CANopenFirstFaultNumber = g_lastFaultNumber;
    if ((code & FaultCode_TripBit) != 0 && g_firstFaultNumber == 2) g_firstFaultNumber = g_lastFaultNumber;

    g_fltStsTbl[s.word] |= 1u << s.bit;
}

void Fault_PopTaskFault(uint32_t code, uint32_t taskRate) {
    const FaultSlot s = slotOf(code);
    if (!isKnownTaskRate(taskRate)) return;
    if (!isSet(g_fltStsTbl, s)) return;

    g_LastFaultPop = s.number;
    g_fltStsTbl[s.word] &= ~(1u << s.bit);

    if (g_TripFault == 0 && g_SysAlarm == 0) g_NoFault = 1;
    if (g_TripFault == 0) g_FaultNumber = Fault_NoFault & FaultCode_NumberMask;
}

void Fault_PushTask1Fault(uint32_t code) { Fault_PushTaskFault(code, 1); }
void Fault_PushTask2Fault(uint32_t code) { Fault_PushTaskFault(code, 2); }
void Fault_PushTask3Fault(uint32_t code) { Fault_PushTaskFault(code, 3); }
void Fault_PopTask1Fault(uint32_t code) { Fault_PopTaskFault(code, 1); }
void Fault_PopTask2Fault(uint32_t code) { Fault_PopTaskFault(code, 2); }
void Fault_PopTask3Fault(uint32_t code) { Fault_PopTaskFault(code, 3); }

int32_t Fault_IsActive(uint32_t code) { return isSet(g_fltStsTbl, slotOf(code)) ? 1 : 0; }

int32_t Fault_IsBlockd(uint32_t code) { return isSet(g_fltBlkTbl, slotOf(code)) ? 1 : 0; }

void Fault_Reset() {
    PushOneEvent(Event_ResetFault);

    for (uint32_t& word : g_fltStsTbl) word = 0;

    g_TripFault = 0;
    lsc_Fault = 0;
    gsc_Fault = 0;
    g_VoltageFault = 0;
    g_CurrentFault = 0;
    g_TemperatureFault = 0;
    g_CircuitBreakerFault = 0;
    g_SysAlarm = 0;
    lsc_Alarm = 0;
    gsc_Alarm = 0;
    g_VoltageAlarm = 0;
    g_CurrentAlarm = 0;
    g_TemperatureAlarm = 0;
    g_CircuitBreakerAlarm = 0;

    g_NoFault = 1;
    g_FaultNumber = Fault_NoFault & FaultCode_NumberMask;
}

// Trips and alarms accepted in this run of the task: from 10 (Task1: 5) on,
// alarms are replaced; from 20 (Task1: 10) on, everything is.
int32_t isPushTooManyFaultOrAlarm(uint32_t isTrip, uint32_t taskRate) {
    uint32_t count = 0, anyLimit = 0, alarmLimit = 0;
    switch (taskRate) {
    case 1:
        count = g_Tsk1FaultCount;
        anyLimit = 10;
        alarmLimit = 5;
        break;
    case 2:
        count = g_Tsk2FaultCount;
        anyLimit = 20;
        alarmLimit = 10;
        break;
    case 3:
        count = g_Tsk3FaultCount;
        anyLimit = 20;
        alarmLimit = 10;
        break;
    default:
        return 0;
    }
    if (count >= anyLimit) return 1;
    if (isTrip == 0 && count >= alarmLimit) return 1;
    return 0;
}
