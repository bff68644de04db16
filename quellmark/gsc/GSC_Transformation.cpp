#include "gsc/GSC_Transformation.h"

void GSC_Abc2Dq() {}
void GSC_Dq2Abc() {}
void Stator_Abc2Dq() {}
void GSC_SpeedAnglCalc() {}
void GSC_LowSpeed_SpeedAnglCalc() {}
void GSC_AlignEncoderMarker_Task2() {}
