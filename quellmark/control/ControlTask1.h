// line-side and rotor-side Task1 bodies
#pragma once

void LSC_Control_Task1();
void GSC_Control_Task1();
