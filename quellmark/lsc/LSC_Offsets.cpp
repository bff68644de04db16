#include "lsc/LSC_Offsets.h"

void Feedback_OffsetsVdcT2() {}
