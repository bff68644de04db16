#include "lsc/LSC_CurrentRegulator.h"

void LSC_CurrentRegulator() {}
void GridMonitor_Task1() {}
