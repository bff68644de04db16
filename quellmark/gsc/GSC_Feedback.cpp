#include "gsc/GSC_Feedback.h"

void GSC_Feedback() {}
void FilterCircuit_RMS() {}
void GSC_Calculation_Task2() {}
