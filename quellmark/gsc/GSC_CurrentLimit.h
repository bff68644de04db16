// Speed-dependent rotor current limits.
#pragma once

void GSC_CaculateCurrentLimit_Task3();
void GSC_LowSpeedCurrentLimit_Task3();
