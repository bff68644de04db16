// Rotor-side transforms, encoder alignment and control angle.
#pragma once

void GSC_Abc2Dq();
void GSC_Dq2Abc();
void Stator_Abc2Dq();
void GSC_SpeedAnglCalc();
void GSC_LowSpeed_SpeedAnglCalc();
void GSC_AlignEncoderMarker_Task2();
