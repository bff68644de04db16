// Grid-power torque compensation.
#pragma once

void Grid_TorqueCompensation_Task3();
