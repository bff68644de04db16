#include "lsc/LSCFault.h"

void GridMonitor_Task2() {}
