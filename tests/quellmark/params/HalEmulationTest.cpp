// The emulated hardware abstraction: FPGA fault decoding, digital input and
// output mapping, commissioning check and variant identifier.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "IncludeGraph.h"
#include "StartupTrace.h"
#include "control/FaultCodes.h"
#include "host/HalEmulation.h"
#include "params/ControlParamInit.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

namespace {

// The include folders and definitions the firmware's library is built with.
std::vector<std::string> firmwareFlags() {
    std::vector<std::string> flags;
    for (const std::string& d : testsupport::splitBars(EMT_QUELLMARK_INCLUDES)) flags.push_back("-I" + d);
    for (const std::string& d : testsupport::splitBars(EMT_QUELLMARK_DEFINITIONS)) flags.push_back("-D" + d);
    return flags;
}

std::vector<uint32_t> pushedFaults() { return trace::codes("Fault_PushTask2Fault"); }

TEST(HalFpgaCheckFaults, DecodesBySummaryBitsAndMasks) {
    struct Case {
        const char* name;
        uint32_t sys, ad, drv;
        int32_t blkAd, blkDrv;
        std::vector<uint32_t> pushed;
    };
    const Case cases[] = {
        {"all registers clear", 0, 0, 0, 0, 0, {}},
        {"registers set, no summary bit", 0b110, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, {}},
        {"analogue bit 0", 0b011, 0x1, 0, 0, 0, {Fault_FPGAFault_GridOverCurrentA}},
        {"analogue bit 0 blocked", 0b011, 0x1, 0, 0x1, 0, {}},
        {"analogue faults, driver summary clear", 0b011, 0x2, 0x1, 0, 0, {Fault_FPGAFault_GridOverCurrentB}},
        {"driver faults only", 0b101, 0x1, 0x81, 0, 0,
         {Fault_FPGAFault_GridDriverFaultA, Fault_FPGAFault_DBDriverFault}},
        {"driver bit 3 blocked", 0b111, 0, 0x18, 0, 0x8, {Fault_FPGAFault_RotorDriverFaultB}},
        {"bits without a fault", 0b111, 0xFFFF6000u, 0xFFFFFF40u, 0, 0, {}},
        {"every fault, decode order", 0b111, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0,
         {Fault_FPGAFault_DbOverCurrent, Fault_FPGAFault_DCOverVoltage,
          Fault_FPGAFault_GridGroundFault, Fault_FPGAFault_GridOverCurrentA,
          Fault_FPGAFault_GridOverCurrentB, Fault_FPGAFault_GridOverCurrentC,
          Fault_FPGAFault_RotorGroundFault, Fault_FPGAFault_RotorOverCurrentA,
          Fault_FPGAFault_RotorOverCurrentB, Fault_FPGAFault_RotorOverCurrentC,
          Fault_FPGAFault_StatorGroundFault, Fault_FPGAFault_StatorOverCurrentA,
          Fault_FPGAFault_StatorOverCurrentB, Fault_FPGAFault_StatorOverCurrentC,
          Fault_FPGAFault_GridDriverFaultA, Fault_FPGAFault_GridDriverFaultB,
          Fault_FPGAFault_GridDriverFaultC, Fault_FPGAFault_RotorDriverFaultA,
          Fault_FPGAFault_RotorDriverFaultB, Fault_FPGAFault_RotorDriverFaultC,
          Fault_FPGAFault_DBDriverFault}},
        {"default masks", 0b111, 0xFFFFFFFFu, 0xFFFFFFFFu, 2048, 64,
         {Fault_FPGAFault_DbOverCurrent, Fault_FPGAFault_DCOverVoltage,
          Fault_FPGAFault_GridGroundFault, Fault_FPGAFault_GridOverCurrentA,
          Fault_FPGAFault_GridOverCurrentB, Fault_FPGAFault_GridOverCurrentC,
          Fault_FPGAFault_RotorGroundFault, Fault_FPGAFault_RotorOverCurrentA,
          Fault_FPGAFault_RotorOverCurrentB, Fault_FPGAFault_RotorOverCurrentC,
          Fault_FPGAFault_StatorOverCurrentA, Fault_FPGAFault_StatorOverCurrentB,
          Fault_FPGAFault_StatorOverCurrentC, Fault_FPGAFault_GridDriverFaultA,
          Fault_FPGAFault_GridDriverFaultB, Fault_FPGAFault_GridDriverFaultC,
          Fault_FPGAFault_RotorDriverFaultA, Fault_FPGAFault_RotorDriverFaultB,
          Fault_FPGAFault_RotorDriverFaultC, Fault_FPGAFault_DBDriverFault}},
    };
    for (const Case& c : cases) {
        trace::calls().clear();
        fpga_sys_fault = c.sys;
        fpga_ad_fault = c.ad;
        fpga_drv_fault = c.drv;
        gParam.blkAdFault = c.blkAd;
        gParam.blkDrvFault = c.blkDrv;
        Hal_Fpga_CheckFaults();
        EXPECT_EQ(pushedFaults(), c.pushed) << c.name;
        EXPECT_EQ(sysFault, c.sys) << c.name;
        EXPECT_EQ(blkAdFault, static_cast<uint32_t>(c.blkAd)) << c.name;
    }
}

// Assignment of every input and output to its own variable.
void assignDistinctVariables(uint32_t (&in)[14], uint32_t (&out)[14]) {
    Param_Rule(gParam.io_DigitalIn1Ptr, &in[0]);
    Param_Rule(gParam.io_DigitalIn2Ptr, &in[1]);
    Param_Rule(gParam.io_DigitalIn3Ptr, &in[2]);
    Param_Rule(gParam.io_DigitalIn4Ptr, &in[3]);
    Param_Rule(gParam.io_DigitalIn5Ptr, &in[4]);
    Param_Rule(gParam.io_DigitalIn6Ptr, &in[5]);
    Param_Rule(gParam.io_DigitalIn7Ptr, &in[6]);
    Param_Rule(gParam.io_DigitalIn8Ptr, &in[7]);
    Param_Rule(gParam.io_DigitalIn9Ptr, &in[8]);
    Param_Rule(gParam.io_DigitalIn10Ptr, &in[9]);
    Param_Rule(gParam.io_DigitalIn11Ptr, &in[10]);
    Param_Rule(gParam.io_DigitalIn12Ptr, &in[11]);
    Param_Rule(gParam.io_DigitalIn13Ptr, &in[12]);
    Param_Rule(gParam.io_DigitalIn14Ptr, &in[13]);
    Param_Rule(gParam.io_DigitalOut1Ptr, &out[0]);
    Param_Rule(gParam.io_DigitalOut2Ptr, &out[1]);
    Param_Rule(gParam.io_DigitalOut3Ptr, &out[2]);
    Param_Rule(gParam.io_DigitalOut4Ptr, &out[3]);
    Param_Rule(gParam.io_DigitalOut5Ptr, &out[4]);
    Param_Rule(gParam.io_DigitalOut6Ptr, &out[5]);
    Param_Rule(gParam.io_DigitalOut7Ptr, &out[6]);
    Param_Rule(gParam.io_DigitalOut8Ptr, &out[7]);
    Param_Rule(gParam.io_DigitalOut9Ptr, &out[8]);
    Param_Rule(gParam.io_DigitalOut10Ptr, &out[9]);
    Param_Rule(gParam.io_DigitalOut11Ptr, &out[10]);
    Param_Rule(gParam.io_DigitalOut12Ptr, &out[11]);
    Param_Rule(gParam.io_DigitalOut13Ptr, &out[12]);
    Param_Rule(gParam.io_DigitalOut14Ptr, &out[13]);
}

uint32_t* const kInputWords[14] = {
    &fpga_io_input_bit1,  &fpga_io_input_bit2,  &fpga_io_input_bit3,  &fpga_io_input_bit4,
    &fpga_io_input_bit5,  &fpga_io_input_bit6,  &fpga_io_input_bit7,  &fpga_io_input_bit8,
    &fpga_io_input_bit9,  &fpga_io_input_bit10, &fpga_io_input_bit11, &fpga_io_input_bit12,
    &fpga_io_input_bit13, &fpga_io_input_bit14,
};
uint32_t* const kOutputWords[14] = {
    &fpga_io_output_bit1,  &fpga_io_output_bit2,  &fpga_io_output_bit3,  &fpga_io_output_bit4,
    &fpga_io_output_bit5,  &fpga_io_output_bit6,  &fpga_io_output_bit7,  &fpga_io_output_bit8,
    &fpga_io_output_bit9,  &fpga_io_output_bit10, &fpga_io_output_bit11, &fpga_io_output_bit12,
    &fpga_io_output_bit13, &fpga_io_output_bit14,
};

TEST(FpgaIoPortMapping, MapsInputsAndOutputsByAssignment) {
    uint32_t in[14], out[14];
    for (int k = 0; k < 14; ++k) in[k] = 7;
    assignDistinctVariables(in, out);
    // Inputs: only bit 0 of each word counts.
    const uint32_t inputWords[14] = {1, 0, 3, 2, 1, 0, 0, 1, 1, 0, 0, 1, 1, 1};
    for (int k = 0; k < 14; ++k) *kInputWords[k] = inputWords[k];
    // Outputs: bit 0 of each assigned variable.
    const uint32_t outputVars[14] = {1, 0, 1, 2, 3, 0, 1, 1, 0, 1, 0, 1, 1, 0};
    for (int k = 0; k < 14; ++k) out[k] = outputVars[k];
    gParam.io_PortMappingEnb = 1;
    g_TasksInited = 1;

    FPGA_IO_PortMapping();

    EXPECT_EQ(gSaberSim_Fpga_ioMappingEnb, 1u);
    EXPECT_EQ(fpgaInput, 0b11100110010101u);
    EXPECT_EQ(fpga_io_input, fpgaInput);
    for (int k = 0; k < 14; ++k) {
        const uint32_t expected = k == 12 ? 7u : (inputWords[k] & 1u);  // input 13 is not mapped
        EXPECT_EQ(in[k], expected) << "input " << k + 1;
    }
    // Output 8 is not assigned and keeps its bit (0).
    EXPECT_EQ(fpgaOutput, 0b01101001010101u);
    EXPECT_EQ(fpga_io_output, fpgaOutput);
    for (int k = 0; k < 14; ++k) EXPECT_EQ(*kOutputWords[k], (fpgaOutput >> k) & 1u) << "output " << k + 1;
}

TEST(FpgaIoPortMapping, DisabledOrBeforeTasksRunWritesNothing) {
    for (int32_t enable : {0, 1}) {
        uint32_t in[14] = {}, out[14] = {};
        Param_ResetToLoadTime();
        assignDistinctVariables(in, out);
        for (int k = 0; k < 14; ++k) { *kInputWords[k] = 1; out[k] = 1; }
        gParam.io_PortMappingEnb = enable;
        g_TasksInited = enable ? 0 : 1;
        FPGA_IO_PortMapping();
        EXPECT_EQ(gSaberSim_Fpga_ioMappingEnb, 0u);
        EXPECT_EQ(fpgaInput, 0u);
        EXPECT_EQ(fpgaOutput, 0u);
        EXPECT_EQ(fpga_io_output_bit1, 0u);
        for (uint32_t v : in) EXPECT_EQ(v, 0u);
    }
}

// Members without an address are skipped: nothing is read or written through them.
TEST(FpgaIoPortMapping, NullAssignmentsAreSkipped) {
    Param_ResetToLoadTime();
    gParam.io_PortMappingEnb = 1;
    g_TasksInited = 1;
    for (uint32_t* w : kInputWords) *w = 1;
    FPGA_IO_PortMapping();
    EXPECT_EQ(fpgaInput, 0x3FFFu);
    EXPECT_EQ(fpgaOutput, 0u);
}

TEST(HalCommissioning, NeedsBitZeroAndTheFirmwareStamp) {
    struct Case { bool bit0; int64_t stored, stamp; int32_t ok; };
    const Case cases[] = {
        {false, 0, 0, 0}, {false, 5, 5, 0}, {true, 0, 0, 1}, {true, 5, 5, 1}, {true, 5, 6, 0},
    };
    for (const Case& c : cases) {
        Param_ResetToLoadTime();
        if (c.bit0) Param_SetFixed(0);
        gParam.sys_FwVerDsp = c.stored;
        g_fwVerDsp = c.stamp;
        EXPECT_EQ(HAL_isCommissionOK(), c.ok) << c.bit0 << " " << c.stored << " " << c.stamp;
    }
    gParam.sys_VariantId = 40;
    EXPECT_EQ(HAL_getID(), 40);
}

// The firmware's modules (a source file and its header) call one another
// without a circle: following from each module's source the headers of the
// modules it includes never leads back to it. What a source includes is what
// the compiler includes for it with the library's include folders and
// definitions (its dependency output), through any header and however the
// include is spelled. The commissioning check reads the override bitmap from
// its own header, not from the store disciplines that call the check.
TEST(FirmwareModules, IncludeOneAnotherWithoutACircle) {
    const auto includes = testsupport::includedModules(EMT_CXX, firmwareFlags(), std::string(EMT_SOURCE_DIR) + "/quellmark");
    ASSERT_GT(includes.size(), 50u);  // every folder's sources were found
    size_t edges = 0;
    for (const auto& [module, to] : includes) edges += to.size();
    EXPECT_GT(edges, includes.size());  // the compiler's output was read: modules do include one another
    EXPECT_EQ(testsupport::circleIn(includes), "");
}

// The check finds a circle however it is carried, in a tree of three modules
// it compiles in a folder of its own: through a header that is no module's,
// through an angle-bracket include, through a macro that names the header;
// and none in the same tree without the closing include.
TEST(FirmwareModules, TheCircleCheckFindsACircleHoweverItIsIncluded) {
    namespace fs = std::filesystem;
    const struct {
        const char* what;
        std::map<std::string, std::string> files;  // path in the tree -> text
        std::string circle;
    } kTrees[] = {
        {"through a header of no module's",
         {{"a/A.cpp", "#include \"a/A.h\"\n#include \"x/Common.h\"\n"},
          {"b/B.cpp", "#include \"b/B.h\"\n#include \"a/A.h\"\n"},
          {"x/Common.h", "#pragma once\n#include \"b/B.h\"\n"}},
         "a/A -> b/B -> a/A"},
        {"through an angle-bracket include",
         {{"a/A.cpp", "#include \"a/A.h\"\n#include <b/B.h>\n"}, {"b/B.cpp", "#include <a/A.h>\n"}},
         "a/A -> b/B -> a/A"},
        {"through a macro that names the header",
         {{"a/A.cpp", "#define OTHER \"b/B.h\"\n#include OTHER\n"}, {"b/B.cpp", "  #  include \"../a/A.h\"\n"}},
         "a/A -> b/B -> a/A"},
        {"no circle: the header includes only downward",
         {{"a/A.cpp", "#include \"a/A.h\"\n#include \"x/Common.h\"\n"}, {"b/B.cpp", "#include \"b/B.h\"\n"},
          {"x/Common.h", "#pragma once\n#include \"b/B.h\"\n"}},
         ""},
    };
    for (const auto& t : kTrees) {
        const std::string root = testsupport::scratchFile("tree");
        fs::remove_all(root);
        for (const char* header : {"a/A.h", "b/B.h"}) {
            fs::create_directories((fs::path(root) / header).parent_path());
            // Each of its own text: the compiler takes two files alike under #pragma once for one.
            std::ofstream(fs::path(root) / header) << "#pragma once\nint " << header[0] << "_module();\n";
        }
        for (const auto& [path, text] : t.files) {
            fs::create_directories((fs::path(root) / path).parent_path());
            std::ofstream(fs::path(root) / path) << text;
        }
        const auto includes = testsupport::includedModules(EMT_CXX, {"-I" + root}, root);
        ASSERT_EQ(includes.size(), 2u) << t.what;
        EXPECT_EQ(testsupport::circleIn(includes), t.circle) << t.what;
        fs::remove_all(root);
    }
}

}  // namespace
