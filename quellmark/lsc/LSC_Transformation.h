// Line-side transforms and grid voltage quantities.
#pragma once

void LSC_Abc2Dq();
void LSC_Calculation();
void LSC_Dq2Abc();
