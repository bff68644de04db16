#include "control/ControlTask1.h"

void LSC_Control_Task1() {}
void GSC_Control_Task1() {}
