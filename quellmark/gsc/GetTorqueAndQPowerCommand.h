// Torque and reactive-power commands.
#pragma once

void GSC_GetTorqueCommand();
void GSC_ReactivePowerCommand();
