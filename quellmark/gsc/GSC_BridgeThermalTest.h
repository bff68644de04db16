// Stator voltage-source test and bridge thermal test.
#pragma once

void GSC_BridgeThermalTest_Task1();
void VoltageSource_Controller();
void ThermalTest_Controller();
