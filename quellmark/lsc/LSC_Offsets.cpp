#include "lsc/LSC_Offsets.h"

void Feedback_OffsetsVdcT2() {}
void Feedback_OffsetsGen() {}
