// Encoder position and speed updates.
#pragma once

void Encoder_UpdateTask1();
void Encoder_UpdateTask2();
void Encoder_AngFbkCompensateTask1();
