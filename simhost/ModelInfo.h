// What simhost knows about one model library: its exported name, the sizes of
// the host-owned arrays, the names of its channels, its default parameter
// array and scenario, and what its run summary reports.
#pragma once

#include <string>
#include <vector>

namespace simhost {

struct SummarySpec {
    // Outputs whose every change of value is reported with the time it happened
    // (state machines, enables, flags).
    std::vector<std::string> stateOutputs;
    // Fault outputs: each value other than `noFaultValue` is reported with the
    // time it first appeared.
    struct Fault {
        std::string output;
        double noFaultValue = 0.0;
    };
    std::vector<Fault> faultOutputs;
    // Outputs reported by their final value, with their minimum and maximum.
    std::vector<std::string> finalOutputs;
};

struct ModelInfo {
    std::string name;         // command-line name, e.g. "quellmark"
    std::string exportName;   // middle of the entry point names: Init<exportName>DLL
    std::string libraryFile;  // file name of the shared library, e.g. "libquellmark.so"
    int stateSlots = 0;       // 8-byte slots of the per-instance state buffer
    std::vector<std::string> inputs;   // one name per input channel, in channel order
    std::vector<std::string> outputs;  // one name per output channel, in channel order
    std::vector<double> params;        // default parameter array
    std::string defaultScenario;       // scenario text (see Scenario.h)
    std::string openLoopScenario;      // a run without network, where the model has one (else empty)
    SummarySpec summary;
};

// Every model simhost can drive, in a fixed order.
const std::vector<const ModelInfo*>& allModels();
// The model of that name, or nullptr.
const ModelInfo* findModel(const std::string& name);

// Per-library descriptions, one file each under models/.
const ModelInfo& quellmarkModel();
const ModelInfo& tarnveilModel();
const ModelInfo& morrowfenModel();

}  // namespace simhost
