// Dynamic current and torque limits; the dynamic DC-link voltage reference.
#pragma once

void GSC_DynamicLimit();
void GSC_CaculateIqLimit();
void GSC_CaculatePowerDipLimit();
void GSC_CaculateTorqueLimit();

// The line side's DC-link voltage reference from the filtered modulation
// indices of both converters; run every Task2 by the grid monitor.
void DynamicModulationIndex();
