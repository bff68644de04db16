// Dynamic current and torque limits.
#pragma once

void GSC_DynamicLimit();
void DynamicModulationIndex();
