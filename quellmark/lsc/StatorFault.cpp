#include "lsc/StatorFault.h"

void StatorSync_DetectOverCurrent() {}
void Stator_CheckVoltsFault_Task2() {}
void Stator_CheckCT() {}
void Stator_Monitor_Task3() {}
