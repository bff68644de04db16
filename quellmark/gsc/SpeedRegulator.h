// Induction-motor-mode speed regulator.
#pragma once

// Speed PI of the induction-machine modes: the rotor d current command
// gsc_IMModeIdCmd and the speed-reached flag IMMode_SpeedReady.
void IMMode_SpeedRegulator();
