#include "lsc/LSC_DCLinkVReg.h"

void LSC_DCLinkVReg() {}
void LSC_OverCurrentRetry() {}
