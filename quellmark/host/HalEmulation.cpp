/*
 * Turns the power-stage fault words into pushed faults, and moves fourteen digital inputs and
 * outputs between the FPGA words and controller variables named by the parameter block. Constant
 * tables pair bit positions with fault codes, words and parameter members, and the functions loop
 * over them, so a table's order is part of its meaning. Results stay in shared globals; the last
 * two functions only read the parameter block and firmware stamp.
 */
#include "host/HalEmulation.h"

#include "control/ControlFaults.h"
#include "params/ParamBlock.h"
#include "params/ParamOverride.h"
#include "state/StateVars.h"

namespace {

// The same bit number selects the fault in its register and in the matching block mask.
struct FaultBit {
    uint32_t bit;
    uint32_t code;
};

// Analogue (measurement) faults in decode order.
constexpr FaultBit kAdFaults[] = {
    {12, Fault_FPGAFault_DbOverCurrent},       {15, Fault_FPGAFault_DCOverVoltage},
    {3, Fault_FPGAFault_GridGroundFault},      {0, Fault_FPGAFault_GridOverCurrentA},
    {1, Fault_FPGAFault_GridOverCurrentB},     {2, Fault_FPGAFault_GridOverCurrentC},
    {7, Fault_FPGAFault_RotorGroundFault},     {4, Fault_FPGAFault_RotorOverCurrentA},
    {5, Fault_FPGAFault_RotorOverCurrentB},    {6, Fault_FPGAFault_RotorOverCurrentC},
    {11, Fault_FPGAFault_StatorGroundFault},   {8, Fault_FPGAFault_StatorOverCurrentA},
    {9, Fault_FPGAFault_StatorOverCurrentB},   {10, Fault_FPGAFault_StatorOverCurrentC},
};

// Gate-driver faults in decode order.
constexpr FaultBit kDrvFaults[] = {
    {0, Fault_FPGAFault_GridDriverFaultA},  {1, Fault_FPGAFault_GridDriverFaultB},
    {2, Fault_FPGAFault_GridDriverFaultC},  {3, Fault_FPGAFault_RotorDriverFaultA},
    {4, Fault_FPGAFault_RotorDriverFaultB}, {5, Fault_FPGAFault_RotorDriverFaultC},
    {7, Fault_FPGAFault_DBDriverFault},
};

// FPGA digital words: fourteen, input or output k+1 in bit k.
constexpr int kIoBits = 14;

uint32_t* const kFpgaInputWords[kIoBits] = {
    &fpga_io_input_bit1,  &fpga_io_input_bit2,  &fpga_io_input_bit3,  &fpga_io_input_bit4,
    &fpga_io_input_bit5,  &fpga_io_input_bit6,  &fpga_io_input_bit7,  &fpga_io_input_bit8,
    &fpga_io_input_bit9,  &fpga_io_input_bit10, &fpga_io_input_bit11, &fpga_io_input_bit12,
    &fpga_io_input_bit13, &fpga_io_input_bit14,
};
uint32_t* const kFpgaOutputWords[kIoBits] = {
    &fpga_io_output_bit1,  &fpga_io_output_bit2,  &fpga_io_output_bit3,  &fpga_io_output_bit4,
    &fpga_io_output_bit5,  &fpga_io_output_bit6,  &fpga_io_output_bit7,  &fpga_io_output_bit8,
    &fpga_io_output_bit9,  &fpga_io_output_bit10, &fpga_io_output_bit11, &fpga_io_output_bit12,
    &fpga_io_output_bit13, &fpga_io_output_bit14,
};

// The members naming the controller variable of each bit; input 13 and output 8
// are not assigned. Every assigned variable is a 32-bit word.
using AddrMember = void* ParamBlock::*;
// A null entry keeps the place of an unassigned channel, so that later ones keep their index:
// input 14 stays at k = 13.
constexpr AddrMember kInputTargets[kIoBits] = {
    &ParamBlock::io_DigitalIn1Ptr,  &ParamBlock::io_DigitalIn2Ptr,  &ParamBlock::io_DigitalIn3Ptr,
    &ParamBlock::io_DigitalIn4Ptr,  &ParamBlock::io_DigitalIn5Ptr,  &ParamBlock::io_DigitalIn6Ptr,
    &ParamBlock::io_DigitalIn7Ptr,  &ParamBlock::io_DigitalIn8Ptr,  &ParamBlock::io_DigitalIn9Ptr,
    &ParamBlock::io_DigitalIn10Ptr, &ParamBlock::io_DigitalIn11Ptr, &ParamBlock::io_DigitalIn12Ptr,
    nullptr,                        &ParamBlock::io_DigitalIn14Ptr,
};
constexpr AddrMember kOutputSources[kIoBits] = {
    &ParamBlock::io_DigitalOut1Ptr,  &ParamBlock::io_DigitalOut2Ptr,  &ParamBlock::io_DigitalOut3Ptr,
    &ParamBlock::io_DigitalOut4Ptr,  &ParamBlock::io_DigitalOut5Ptr,  &ParamBlock::io_DigitalOut6Ptr,
    &ParamBlock::io_DigitalOut7Ptr,  nullptr,                         &ParamBlock::io_DigitalOut9Ptr,
    &ParamBlock::io_DigitalOut10Ptr, &ParamBlock::io_DigitalOut11Ptr, &ParamBlock::io_DigitalOut12Ptr,
    &ParamBlock::io_DigitalOut13Ptr, &ParamBlock::io_DigitalOut14Ptr,
};

bool bitSet(uint32_t word, uint32_t bit) { return ((word >> bit) & 1u) != 0; }

// The variable a bit is assigned to; null when the bit is not assigned or its
// member holds no address.
uint32_t* assigned(AddrMember member) {
    // The member pointer is tested first because applying a null one is undefined; the address it
    // yields may still be null, so callers test the result.
    return member ? static_cast<uint32_t*>(gParam.*member) : nullptr;
}

}  // namespace

void Hal_Fpga_CheckFaults() {
    // Masks and registers are copied before the early return, so the copies are refreshed even
    // when no fault is present.
    blkAdFault = static_cast<uint32_t>(gParam.blkAdFault);
    blkDrvFault = static_cast<uint32_t>(gParam.blkDrvFault);
    adFault = fpga_ad_fault;
    drvFault = fpga_drv_fault;
    sysFault = fpga_sys_fault;

    if (!bitSet(sysFault, 0)) return;  // no fault present
    if (bitSet(sysFault, 1)) {         // analogue faults present
        // A fault is pushed when its bit is set and its block bit is clear. With adFault 0x9 and
        // blkAdFault 0x1, bit 0 is masked and only the ground fault of bit 3 is pushed.
        for (const FaultBit& f : kAdFaults)
            if (bitSet(adFault, f.bit) && !bitSet(blkAdFault, f.bit)) Fault_PushTask2Fault(f.code);
    }
    if (!bitSet(sysFault, 2)) return;  // no driver faults
    for (const FaultBit& f : kDrvFaults)
        if (bitSet(drvFault, f.bit) && !bitSet(blkDrvFault, f.bit)) Fault_PushTask2Fault(f.code);
}

void FPGA_IO_PortMapping() {
    // Until mapping is enabled and the tasks are initialised, the words, variables and mapping
    // flag all keep their values.
    if (gParam.io_PortMappingEnb == 0 || g_TasksInited == 0) return;
    gSaberSim_Fpga_ioMappingEnb = 1;

    uint32_t input = 0;
    // Only the lowest bit of each word counts. Inputs 1 and 3 at 1, the rest at 0, give 1 + 4 = 5.
    for (int k = 0; k < kIoBits; ++k) input |= (*kFpgaInputWords[k] & 1u) << k;
    fpgaInput = input;
    fpga_io_input = fpgaInput;

    // Inputs are stored before outputs are gathered, so a variable assigned to both passes its new
    // value through in the same call.
    for (int k = 0; k < kIoBits; ++k)
        if (uint32_t* target = assigned(kInputTargets[k])) *target = (fpgaInput >> k) & 1u;

    // An output without a variable keeps its bit.
    for (int k = 0; k < kIoBits; ++k)
        if (const uint32_t* source = assigned(kOutputSources[k]))
            fpgaOutput = (fpgaOutput & ~(1u << k)) | ((*source & 1u) << k);

    // Unpacks the merged word, kept bits included: from 0x82, with output 2's variable at 0 and no
    // other output assigned, 0x80 remains and output 8 stays 1.
    for (int k = 0; k < kIoBits; ++k) *kFpgaOutputWords[k] = (fpgaOutput >> k) & 1u;
    fpga_io_output = fpgaOutput;
}

int32_t HAL_isCommissionOK() {
    return Param_IsFixed(0) && gParam.sys_FwVerDsp == g_fwVerDsp ? 1 : 0;
}

int32_t HAL_getID() { return gParam.sys_VariantId; }
