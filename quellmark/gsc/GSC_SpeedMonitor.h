// Speed supervision and regulator alarms.
#pragma once

void GSC_SpeedCalc_Task2();
void GSC_CheckGeneratorSpeed();
void GSC_ControllerAlarm();
