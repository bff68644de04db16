#include "lsc/GridMonitor_Task3.h"

void GridMonitor_Task3() {}
void LSC_PosNegSeq_CalGridVoltage_Task2() {}
void Stator_Monitor_Task2() {}
void GSC_DiagVarCalc_Task2() {}
void Grid_DiagVarCalc_Task2() {}
void Grid_CalculateGridVariables_Task2() {}
void GSC_Calculation_Task3() {}
