#include "gsc/GSC_BridgeThermalTest.h"

void GSC_BridgeThermalTest_Task1() {}
