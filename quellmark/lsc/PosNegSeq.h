// Positive- and negative-sequence decomposition of the grid and stator voltages.
#pragma once

void LSC_PosNegSeq_CalGridVoltage_Task1();
void Stator_PosNegVoltage_Task1();
void Stator_PosNegVoltage_Task2();
void Grid_PosNegSeq_Cal_Task2();
