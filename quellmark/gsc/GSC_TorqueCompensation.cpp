#include "gsc/GSC_TorqueCompensation.h"

void Grid_TorqueCompensation_Task3() {}
