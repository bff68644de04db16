// Steps a model through a scenario, writing the outputs as CSV and collecting
// what the summary reports.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "Loader.h"
#include "Scenario.h"

namespace simhost {

struct RunOptions {
    std::string libraryPath;  // empty: defaultLibraryPath(model)
    FILE* csv = nullptr;      // outputs of every step, or nullptr
    int snapshotFlag = 0;     // passed to every Step
};

struct StateChange {
    double time;
    double value;
};

struct RunReport {
    long steps = 0;
    double endTime = 0.0;
    std::vector<std::vector<StateChange>> stateHistory;  // per SummarySpec::stateOutputs
    std::vector<std::vector<StateChange>> faultsRaised;  // per SummarySpec::faultOutputs
    std::vector<double> finalValue, minValue, maxValue;  // per SummarySpec::finalOutputs
    std::vector<double> lastOutputs;
};

// Returns false with a one-line `error` when the library cannot be opened or
// an entry point reports failure.
bool runScenario(const ModelInfo& model, const Scenario& scenario, const RunOptions& options,
                 RunReport& report, std::string& error);

void writeCsvHeader(FILE* csv, const ModelInfo& model);
void writeCsvRow(FILE* csv, long step, double t, const std::vector<double>& outputs);

// The short text a power engineer reads after a run.
std::string formatSummary(const ModelInfo& model, const RunReport& report);

}  // namespace simhost
