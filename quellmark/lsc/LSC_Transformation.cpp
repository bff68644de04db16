#include "lsc/LSC_Transformation.h"

void LSC_Abc2Dq() {}
void LSC_Calculation() {}
void LSC_Dq2Abc() {}
