// The fault manager: active faults by number, the flood limit per task run, and
// the last-value words.
#pragma once

#include <cstdint>

#include "control/FaultCodes.h"

void Fault_PushTaskFault(uint32_t code, uint32_t taskRate);
void Fault_PopTaskFault(uint32_t code, uint32_t taskRate);
void Fault_PushTask1Fault(uint32_t code);
void Fault_PushTask2Fault(uint32_t code);
void Fault_PushTask3Fault(uint32_t code);
void Fault_PopTask1Fault(uint32_t code);
void Fault_PopTask2Fault(uint32_t code);
void Fault_PopTask3Fault(uint32_t code);
int32_t Fault_IsActive(uint32_t code);
int32_t Fault_IsBlockd(uint32_t code);
void Fault_Reset();
int32_t isPushTooManyFaultOrAlarm(uint32_t isTrip, uint32_t taskRate);
