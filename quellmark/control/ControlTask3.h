// The 10 ms task body and its line-side and rotor-side parts.
#pragma once

void Control_Task3();
void LSC_Control_Task3();
void GSC_Control_Task3();
