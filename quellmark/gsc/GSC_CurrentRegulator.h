// Rotor current regulator, over-current retry and pre-control.
#pragma once

void GSC_CurrentRegulator();
void GSC_OverCurrentRetry();
void GSC_PreControl_Task1();
void GSC_PreControl_Task2();
