// Torque to rotor d-current.
#pragma once

void GSC_Torque2IdCmd();
