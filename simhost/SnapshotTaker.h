// Snapshots of a run: the snapshot of a step, and the observer that writes it
// at the chosen step (readSnapshotFor in Snapshot.h checks one before a restore).
#pragma once

#include <string>
#include <vector>

#include <simhost/Loader.h>
#include <simhost/Paths.h>
#include <simhost/report/RunReport.h>
#include <simhost/Scenario.h>
#include <simhost/Snapshot.h>
#include <simhost/StepView.h>
#include <simhost/Text.h>

namespace simhost {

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
    s.network = snapshotNetworkLine(scenario);
    s.state = v.instance.state;
    if (v.network && !v.network->saveState(s.networkState))
        return refuseWith(error, "network " + scenario.plant.network + " cannot save its state");
    return true;
}

// Writes the snapshot of step `at` into `file` (opened before the run; without
// it, to `path`) and notes its path and time in the report.
class SnapshotTaker final : public RunObserver {
public:
    SnapshotTaker(const ModelInfo& model, const Scenario& scenario, OutputFile* file, std::string path, long at,
                  RunReport& report)
        : model_(model), scenario_(scenario), file_(file), path_(std::move(path)), at_(at), r_(report) {}
    bool observe(const StepView& v, std::string& error) override {
        if (v.step != at_) return true;
        Snapshot s;
        if (!takeSnapshot(model_, scenario_, v, s, error)) return false;
        if (file_ ? !file_->write(formatSnapshot(s), error) || !file_->close(error) : !writeSnapshot(path_, s, error))
            return false;
        r_.saved = {path_, v.t};
        return true;
    }

private:
    const ModelInfo& model_;
    const Scenario& scenario_;
    OutputFile* file_;
    std::string path_;
    long at_;
    RunReport& r_;
};

}  // namespace simhost
