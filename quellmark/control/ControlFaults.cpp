#include "control/ControlFaults.h"

void Fault_PushTaskFault(uint32_t, uint32_t) {}
void Fault_PopTaskFault(uint32_t, uint32_t) {}
void Fault_PushTask1Fault(uint32_t code) { Fault_PushTaskFault(code, 1); }
void Fault_PushTask2Fault(uint32_t code) { Fault_PushTaskFault(code, 2); }
void Fault_PushTask3Fault(uint32_t code) { Fault_PushTaskFault(code, 3); }
void Fault_PopTask1Fault(uint32_t code) { Fault_PopTaskFault(code, 1); }
void Fault_PopTask2Fault(uint32_t code) { Fault_PopTaskFault(code, 2); }
void Fault_PopTask3Fault(uint32_t code) { Fault_PopTaskFault(code, 3); }
int32_t Fault_IsActive(uint32_t) { return 0; }
int32_t Fault_IsBlockd(uint32_t) { return 0; }
void Fault_Reset() {}
int32_t isPushTooManyFaultOrAlarm(uint32_t, uint32_t) { return 0; }
