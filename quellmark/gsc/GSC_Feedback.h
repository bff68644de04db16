// Rotor-side measurement acquisition and the filter-circuit supervision.
#pragma once

void GSC_Feedback();
void GSC_ProcessFeedback();
void FilterCircuit_RMS();
void GSC_Calculation_Task2();
