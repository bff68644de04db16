// Stator voltage-source test and bridge thermal test.
#pragma once

void GSC_BridgeThermalTest_Task1();
