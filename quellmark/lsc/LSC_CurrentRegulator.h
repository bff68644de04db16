// Line-side current regulator and the Task1 grid voltage monitor.
#pragma once

void LSC_CurrentRegulator();
void GridMonitor_Task1();
