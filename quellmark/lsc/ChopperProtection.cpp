#include "lsc/ChopperProtection.h"

void FRT_Chopper_ThermalModel() {}
void FRT_Chopper_Protection() {}
void FRT_Chopper_SelfCheck() {}
