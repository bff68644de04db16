// Stator fault checks: synchronisation over-current, voltage mismatch, current transformers.
#pragma once

void StatorSync_DetectOverCurrent();
void Stator_CheckVoltsFault_Task2();
void Stator_CheckCT();
void Stator_Monitor_Task3();
