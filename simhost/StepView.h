// What a run shows its observers after each step, and the observers.
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <simhost/ChannelRef.h>
#include <simhost/Loader.h>
#include <simhost/plant/Network.h>

namespace simhost {

struct StepView {
    long step;
    double t;
    const std::vector<double>& inputs;
    const std::vector<double>& outputs;
    const std::vector<double>& probes;  // empty without a network
    const Instance& instance;           // for the state buffer
    const plant::Network* network = nullptr;  // the scenario's network, or nullptr
    double value(const ChannelRef& c) const {
        const auto i = static_cast<size_t>(c.index);
        switch (c.source) {
        case ChannelRef::Source::Output: return outputs[i];
        case ChannelRef::Source::Input: return inputs[i];
        case ChannelRef::Source::Probe: return i < probes.size() ? probes[i] : NAN;
        }
        return NAN;
    }
};

// An observer that only watches (a test, a plot, a study's measures).
using StepObserver = std::function<void(const StepView&)>;

struct RunReport;
struct Scenario;

// What a run is when its first step is about to be taken.
struct RunStart {
    const ModelInfo& model;
    const Scenario& scenario;
    const Instance& instance;          // after Init, or after the restore
    const plant::Network* network;     // the scenario's network, or nullptr
    long firstStep, lastStep;
};

// What watches a run: begin() once before the first step, observe() after
// every step, end() once after the last (also after a run that stopped early
// or failed, where it began), each observer in the order of the run's list.
// An observer that cannot go on (a file it writes failed, a value it guards
// is lost) returns false with a one-line `error`, and the run stops there.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    virtual bool begin(const RunStart& /*start*/, std::string& /*error*/) { return true; }
    virtual bool observe(const StepView& v, std::string& error) = 0;
    // `report` holds what the observers before this one added.
    virtual bool end(RunReport& /*report*/, std::string& /*error*/) { return true; }
};

// A watching observer as a run observer: it never stops the run.
class WatchingObserver final : public RunObserver {
public:
    explicit WatchingObserver(StepObserver f) : f_(std::move(f)) {}
    bool observe(const StepView& v, std::string&) override {
        f_(v);
        return true;
    }

private:
    StepObserver f_;
};

}  // namespace simhost
