#include "gsc/GSC_MotorModel.h"

void GSC_MotorElectricalModel() {}
void GSC_ScaleCalc_Task3() {}
