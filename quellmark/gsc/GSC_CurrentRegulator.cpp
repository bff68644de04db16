#include "gsc/GSC_CurrentRegulator.h"

void GSC_CurrentRegulator() {}
void GSC_OverCurrentRetry() {}
void GSC_PreControl_Task1() {}
void GSC_PreControl_Task2() {}
