// Torque and reactive-power commands.
#pragma once

void GSC_GetTorqueCommand();
