// The 1 ms task body and its rotor-side and line-side parts.
#pragma once

void Control_Task2();
void GSC_Control_Task2();
void LSC_Control_Task2();
void SaberSim_TestCommand_Task2();
