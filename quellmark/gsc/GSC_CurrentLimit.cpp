#include "gsc/GSC_CurrentLimit.h"

void GSC_CaculateCurrentLimit_Task3() {}
void GSC_LowSpeedCurrentLimit_Task3() {}
