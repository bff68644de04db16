// Task2 grid supervisor: line loss, voltage flags, PLL proving and grid protections.
#pragma once

void GridMonitor_Task2();

// Protective steps of the grid supervisor, in the order it runs them.
void GridMonitor_LvrtOverTime();
void GridMonitor_AcLineWatchdog();
void GridMonitor_VoltageProtection();
void GridMonitor_FrequencyProtection();
