#include "control/ControlTest.h"

void UnitTest_Init() {}
void UnitTest_Task2() {}
void LSC_OpenLoopTest() {}
void GSC_OpenLoopTest() {}
