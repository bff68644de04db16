// Stator flux observer and machine scaling.
#pragma once

void GSC_MotorElectricalModel();
void GSC_ScaleCalc_Task3();
