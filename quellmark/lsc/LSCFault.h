// Task2 grid supervisor: line loss, voltage flags, PLL proving and grid protections.
#pragma once

void GridMonitor_Task2();
