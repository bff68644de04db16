// Snapshots of a run: whether one read from a file can resume a scenario, the
// snapshot of a step, and the observer that writes it at the chosen step.
// (Header-only until simhost's source list takes a file of its own.)
#pragma once

#include <string>
#include <vector>

#include "Loader.h"
#include "RunReport.h"
#include "Scenario.h"
#include "Snapshot.h"
#include "StepView.h"
#include "Text.h"

namespace simhost {

// The network's name and settings as one line, to tell snapshots of another network apart.
inline std::string networkLine(const Scenario& scenario) {
    std::string line = scenario.plant.network;
    for (const auto& [name, value] : scenario.plant.settings) {
        line += " " + name + "=";
        appendG(line, value, 17);
    }
    return line;
}

// Whether snapshot `s`, read from `path`, can resume `scenario` for `model`
// started with parameters `params`: the same model, array sizes, network and
// parameters, taken before the scenario's end. False with a one-line `error`.
inline bool checkSnapshot(const ModelInfo& model, const Scenario& scenario, const std::vector<double>& params,
                          const Snapshot& s, const std::string& path, std::string& error) {
    const std::string of = "snapshot " + path + " ";
    if (s.model != model.name) {
        error = of + "is of model " + s.model + ", not " + model.name;
        return false;
    }
    if (s.params != static_cast<long>(model.params.size()) || s.inputs != static_cast<long>(model.inputs.size()) ||
        s.outputs != static_cast<long>(model.outputs.size()) || s.stateSlots != model.stateSlots ||
        s.state.size() != static_cast<size_t>(model.stateSlots) * 8u) {
        error = of + "has other array sizes (" + std::to_string(s.params) + " parameters, " +
                std::to_string(s.inputs) + " inputs, " + std::to_string(s.outputs) + " outputs, " +
                std::to_string(s.stateSlots) + " state slots) than " + model.name;
        return false;
    }
    if (s.network != networkLine(scenario)) {
        error = of + "was taken on network '" + s.network + "', this scenario runs on '" + networkLine(scenario) + "'";
        return false;
    }
    if (s.step >= scenario.steps()) {
        error = of + "was taken at " + std::to_string(s.time) + " s, not before the scenario's end";
        return false;
    }
    if (s.paramValues != params) {
        error = of + "was taken with other parameters than this scenario's";
        return false;
    }
    return true;
}

// The snapshot of the step `v` shows. False with `error` when the network cannot save its state.
inline bool takeSnapshot(const ModelInfo& model, const Scenario& scenario, const StepView& v, Snapshot& s,
                         std::string& error) {
    s = Snapshot{};
    s.model = model.name;
    s.params = static_cast<long>(model.params.size());
    s.inputs = static_cast<long>(model.inputs.size());
    s.outputs = static_cast<long>(model.outputs.size());
    s.stateSlots = model.stateSlots;
    s.step = v.step;
    s.time = v.t;
    s.paramValues = v.instance.params;
    s.network = networkLine(scenario);
    s.state = v.instance.state;
    if (v.network && !v.network->saveState(s.networkState)) {
        error = "network " + scenario.plant.network + " cannot save its state";
        return false;
    }
    return true;
}

// Writes the snapshot of step `at` to `path` and notes it in the report.
class SnapshotTaker final : public RunObserver {
public:
    SnapshotTaker(const ModelInfo& model, const Scenario& scenario, std::string path, long at, RunReport& report)
        : model_(model), scenario_(scenario), path_(std::move(path)), at_(at), r_(report) {}
    bool observe(const StepView& v, std::string& error) override {
        if (v.step != at_) return true;
        Snapshot s;
        if (!takeSnapshot(model_, scenario_, v, s, error) || !writeSnapshot(path_, s, error)) return false;
        r_.savedState = path_ + " (at " + formatG(v.t, 6) + " s)";
        if (!model_.snapshotCaveat.empty()) r_.savedState += "; note: " + model_.snapshotCaveat;
        return true;
    }

private:
    const ModelInfo& model_;
    const Scenario& scenario_;
    std::string path_;
    long at_;
    RunReport& r_;
};

}  // namespace simhost
