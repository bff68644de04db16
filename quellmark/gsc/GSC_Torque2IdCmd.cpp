#include "gsc/GSC_Torque2IdCmd.h"

void GSC_Torque2IdCmd() {}
