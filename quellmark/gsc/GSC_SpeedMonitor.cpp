#include "gsc/GSC_SpeedMonitor.h"

void GSC_SpeedCalc_Task2() {}
void GSC_CheckGeneratorSpeed() {}
void GSC_ControllerAlarm() {}
