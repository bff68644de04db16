#include "gsc/GSC_OverLoad.h"

void OverLoadCalc_Task3() {}
