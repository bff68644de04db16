// Grid-power torque compensation.
#pragma once

void UMGFbk_Check_Task3();
void Torque_Calculation_Task3();
void Grid_TorqueCompensation_Task3();
