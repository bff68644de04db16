// DC-link chopper thermal model, protection and self-check.
#pragma once

void FRT_Chopper_ThermalModel();
void FRT_Chopper_Protection();
void FRT_Chopper_SelfCheck();
