// The converter's hardware abstraction as the simulation build has it: the
// power-stage FPGA's fault registers and digital input/output words are plain
// variables, the variant identifier and the commissioning check come from the
// parameter set.
#pragma once

#include <cstdint>

// Decodes the FPGA fault registers into faults (pushed only, never popped).
void Hal_Fpga_CheckFaults();

// Copies the FPGA digital inputs into their assigned controller variables and
// the assigned controller variables onto the FPGA digital outputs.
void FPGA_IO_PortMapping();

// 1 when the commissioning data are valid: override bit 0 set and the stored
// firmware stamp equal to the running firmware's; else 0.
int32_t HAL_isCommissionOK();

// The converter variant identifier.
int32_t HAL_getID();
