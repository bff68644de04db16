#include "lsc/LSC_Feedback.h"

void LSC_Feedback() {}
void LSC_RMS_Task1() {}
