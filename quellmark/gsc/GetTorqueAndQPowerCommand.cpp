#include "gsc/GetTorqueAndQPowerCommand.h"

void GSC_GetTorqueCommand() {}
