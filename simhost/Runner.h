// Steps a model through a scenario, writing the outputs as CSV and collecting
// what the summary reports.
#pragma once

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Loader.h"
#include "Scenario.h"

namespace simhost {

// A channel of a run by name: a model output, a model input or a network probe.
struct ChannelRef {
    enum class Source { Output, Input, Probe } source = Source::Output;
    int index = 0;
    std::string name, unit;
};

// Resolves names against the outputs, then the inputs, then the probes of the
// scenario's network. On failure returns false with the first unknown name in `bad`.
bool resolveChannels(const ModelInfo& model, const Scenario& scenario, const std::vector<std::string>& names,
                     std::vector<ChannelRef>& refs, std::string& bad);

// What a run shows its observers after each step.
struct StepView {
    long step;
    double t;
    const std::vector<double>& inputs;
    const std::vector<double>& outputs;
    const std::vector<double>& probes;  // empty without a network
    const Instance& instance;           // for the state buffer
    const plant::Network* network = nullptr;  // the scenario's network, or nullptr
    double value(const ChannelRef& c) const;
};
using StepObserver = std::function<void(const StepView&)>;

struct RunOptions {
    std::string libraryPath;  // empty: defaultLibraryPath(model)
    FILE* csv = nullptr;      // outputs of every step, or nullptr
    int snapshotFlag = 0;     // passed to every Step
    // CSV columns after time (empty: every output, then every probe) and the
    // step interval of its rows (a row for each step k with k % csvEvery == 0).
    std::vector<std::string> csvChannels;
    long csvEvery = 1;
    // Min and max of the summary over from <= t <= to.
    double windowFrom = 0.0, windowTo = INFINITY;
    bool progress = false;  // a progress line on stderr once the run has taken a second
    // Snapshots: written at saveAt (s; NaN: at the end of the run) when
    // savePath is set; a run starts from restorePath when that is set.
    std::string savePath, restorePath;
    double saveAt = NAN;
    std::vector<StepObserver> observers;  // called after every step
};

struct StateChange {
    double time;
    double value;
};

// One fault of the run: raised at `raised`, cleared at `cleared` (NaN: still active at the end).
struct FaultRecord {
    std::string output;  // the fault output that shows it
    std::string name;    // "Fault_GridAcLineTran (48)", "OvTrip = 1", "OverFrequencyFlag (bit 2)"
    double value = 0;    // fault number, output value or bit weight
    bool trip = false;
    std::string expected;  // why a trip does not count ("during start-up", "run command off"), or empty
    double raised = 0, cleared = NAN;
};

// An event the model recorded (its last-event word took this code).
struct EventRecord {
    long code;
    std::string name;
    double time;
};

struct RunReport {
    long steps = 0;            // steps taken in this run
    double startTime = 0.0;    // s: 0, or the time of the snapshot it resumed from
    double endTime = 0.0;
    double windowFrom = 0.0, windowTo = INFINITY;
    std::vector<std::vector<StateChange>> stateHistory;  // per SummarySpec::stateOutputs
    std::vector<std::vector<StateChange>> faultsRaised;  // per SummarySpec::faultOutputs: first time of each value
    std::vector<FaultRecord> faults;                     // in the order they were raised
    std::vector<EventRecord> events;
    bool tripped = false;                                // a fault that trips was raised in the window
    std::vector<double> finalValue, minValue, maxValue;  // per SummarySpec::finalOutputs (min, max in the window)
    std::vector<double> lastOutputs;
    // With a network: its probes (final, min, max in the window), warnings and summary lines.
    std::string network = "none";
    std::vector<std::string> probeNames, probeUnits;
    std::vector<double> probeFinal, probeMin, probeMax;
    std::vector<std::string> networkLines;
    std::string savedState;  // file the run wrote its snapshot to, with the time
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
    // Gathered at the first inputs() call: the network's default inputs on the
    // channels the scenario leaves unset, and which channels the scenario gives.
    mutable std::vector<std::pair<int, double>> defaults_;
    mutable std::vector<int> scenarioChannels_;  // channels the network does not form
    mutable std::vector<int> overrides_;         // channels it forms that the scenario overrides
    mutable bool haveDefaults_ = false;
};

// Returns false with a one-line `error` when the library cannot be opened, a
// snapshot cannot be read or written, or an entry point reports failure.
bool runScenario(const ModelInfo& model, const Scenario& scenario, const RunOptions& options,
                 RunReport& report, std::string& error);

// Header: time, the outputs, then the network's probes (if any).
void writeCsvHeader(FILE* csv, const ModelInfo& model, const std::vector<std::string>& probes = {});
void writeCsvRow(FILE* csv, long step, double t, const std::vector<double>& outputs,
                 const std::vector<double>* probes = nullptr);

// The short text a power engineer reads after a run.
std::string formatSummary(const ModelInfo& model, const RunReport& report);
// The same content as JSON.
std::string formatJson(const ModelInfo& model, const RunReport& report);

}  // namespace simhost
