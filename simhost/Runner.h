// Steps a model through a scenario, writing the outputs as CSV and collecting
// what the summary reports.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Loader.h"
#include "Scenario.h"

namespace simhost {

struct RunOptions {
    std::string libraryPath;  // empty: defaultLibraryPath(model)
    FILE* csv = nullptr;      // outputs of every step, or nullptr
    int snapshotFlag = 0;     // passed to every Step
    // Called after every step with its outputs and the network's probes (or
    // nullptr), for callers that keep the run; may be empty.
    std::function<void(long step, double t, const std::vector<double>& outputs, const std::vector<double>* probes)>
        onStep;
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
    // With a network: its probes (final, min, max over the run), warnings and summary lines.
    std::string network = "none";
    std::vector<std::string> probeNames, probeUnits;
    std::vector<double> probeFinal, probeMin, probeMax;
    std::vector<std::string> networkLines;
};

// The loop around a library: scenario -> network -> inputs -> library ->
// outputs -> network. Without a network the inputs are the scenario's.
struct ClosedLoop {
    std::unique_ptr<plant::Network> net;
    // Inputs at time t: the scenario's values, then the network's channels,
    // then the scenario's overrides of those.
    void inputs(const Scenario& scenario, double t, double* in) const;
    // The library's outputs of this step act on the network, which advances one step.
    void outputs(const double* out) const;

private:
    // The network's default inputs on the channels the scenario leaves unset,
    // gathered at the first inputs() call.
    mutable std::vector<std::pair<int, double>> defaults_;
    mutable bool haveDefaults_ = false;
};

// Returns false with a one-line `error` when the library cannot be opened or
// an entry point reports failure.
bool runScenario(const ModelInfo& model, const Scenario& scenario, const RunOptions& options,
                 RunReport& report, std::string& error);

// Header: time, the outputs, then the network's probes (if any).
void writeCsvHeader(FILE* csv, const ModelInfo& model, const std::vector<std::string>& probes = {});
void writeCsvRow(FILE* csv, long step, double t, const std::vector<double>& outputs,
                 const std::vector<double>* probes = nullptr);

// The short text a power engineer reads after a run.
std::string formatSummary(const ModelInfo& model, const RunReport& report);

}  // namespace simhost
