// DC-link chopper thermal model, protection and self-check.
#pragma once

void FRT_Chopper_ThermalModel();
void FRT_Chopper_Protection();
void FRT_Chopper_SelfCheck();
// The firmware's own chopper voltage hysteresis (with the scaling of the raw
// half-voltage samples outside simulation mode).
void FRT_Chopper_Action();
