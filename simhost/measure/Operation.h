// How a model stands at one step (run command, start-up, running, bridges),
// read through its OperationSpec: the summary's rule of which trips count and
// the ride-through verdict's running state.
#pragma once

#include <string>
#include <vector>

#include <simhost/ChannelRef.h>
#include <simhost/ModelInfo.h>
#include <simhost/Scenario.h>
#include <simhost/StepView.h>
#include <simhost/report/RunReport.h>

namespace simhost {

// The one channel `name` of the run (output, input, probe); false when it is empty or unknown.
bool resolveOne(const ModelInfo& model, const Scenario& scenario, const std::string& name, ChannelRef& ref);

// How a model stands at one step, read through its OperationSpec.
struct OperationState {
    bool runCommand = true;  // the run command is on (or the model has none)
    bool ready = true;       // its start-up is over (or it has none)
    bool running = true;     // the converter runs
    bool blocked = false;    // a bridge is blocked
};

class OperationWatch {
public:
    OperationWatch(const ModelInfo& model, const Scenario& scenario);
    OperationState at(const StepView& v) const;
    // Why a trip raised in state `s` does not count (the run command off,
    // the converter starting up), or NotCounted::No: the summary's rule.
    static NotCounted notCounted(const OperationState& s);
    // The running conditions' channels and their values by state name
    // ("seq_Status SEQ_FAULT, gsc_SeqStatus 3"), "-" without conditions.
    std::string describe(const StepView& v) const;
    // The run's one watch of its stops: at each step, once its faults are
    // known, a stop into r.stops (with the faults active then), a restart onto
    // the last, the first step running into r.firstRunning. A restart counts
    // once the converter has run for kMinRestartCycles cycles of the rated
    // frequency (minRunning()): a shorter run is part of the stop.
    void noteStops(const StepView& v, const OperationState& s, RunReport& r);
    // What counts as running, as the run command, as start-up and which trips
    // count, in a few lines for `simhost channels`.
    static std::string rules(const ModelInfo& model);
    // s a converter must run to count as running again after a stop: one
    // cycle of the network's rated frequency (of kDefaultFrequency without one).
    static double minRunning(const plant::Network* network);

private:
    struct Cond {
        ChannelRef ref;
        bool present = false;
        OperationSpec::Condition spec;
        mutable bool latched = false;  // a latched condition that held at a step before
    };
    static bool holds(const Cond& c, const StepView& v);
    const CodeTables* codes_ = nullptr;
    Cond runCommand_, ready_;
    std::vector<Cond> running_, bridges_;
    double readyValue_ = 0;
    int wasRunning_ = -1;  // at the last step noteStops saw; -1 before the first
    double restartFrom_ = NAN;  // a restart not yet run for minRunning()
};

}  // namespace simhost
