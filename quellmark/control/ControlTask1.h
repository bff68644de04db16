// The Task1 bodies: line side every 150 us, rotor side every 250 us, and the
// firmware's own Task1 entry.
#pragma once

void LSC_Control_Task1();
void GSC_Control_Task1();
void Control_Task1();
void SaberSim_TestCommand_Task1();
