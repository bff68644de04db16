#include "lsc/Stator_Feedback.h"

void Stator_ProcessFeedback_Task2() {}
void StatorCurrentFbkCalcT2() {}
