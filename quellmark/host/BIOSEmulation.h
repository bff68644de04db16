// The per-step driver: the simulation's stand-in for the converter's interrupt
// controller, task scheduler and switchgear.
#pragma once

#include <cstdint>

void StepCal();
void TasksEmulation();
void InitData();

// Zeroes the nine three-level rotor references (with the rotor latch and at start-up).
void Harness_ClearRotorLevelRefs();

// Hooks of the converter build; they do nothing here.
void InitLog_pre();
void InitLog();
void RTDX_Output(int32_t value);
