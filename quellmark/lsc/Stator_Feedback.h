// Stator current feedback and the stator over-current trips.
#pragma once

void Stator_ProcessFeedback_Task2();
void StatorCurrentFbkCalcT2();
