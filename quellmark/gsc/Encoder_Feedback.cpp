#include "gsc/Encoder_Feedback.h"

void Encoder_UpdateTask1() {}
void Encoder_UpdateTask2() {}
