// The observer that writes a run's snapshot at the chosen step
// (readSnapshotFor in Snapshot.h checks one before a restore).
#pragma once

#include <string>
#include <vector>

#include <simhost/Loader.h>
#include <simhost/files/OutputFile.h>
#include <simhost/report/RunReport.h>
#include <simhost/Scenario.h>
#include <simhost/Snapshot.h>
#include <simhost/StepView.h>
#include <simhost/Text.h>

namespace simhost {

// Writes the snapshot of step `at` into `file` (opened before the run, as
// `path`) and notes its path and time in the report.
class SnapshotTaker final : public RunObserver {
public:
    SnapshotTaker(const ModelInfo& model, const Scenario& scenario, OutputFile* file, std::string path, long at,
                  RunReport& report)
        : model_(model), scenario_(scenario), file_(file), path_(std::move(path)), at_(at), r_(report) {}
    bool observe(const StepView& v, std::string& error) override {
        if (v.step != at_) return true;
        // The snapshot of the step `v` shows.
        Snapshot s;
        s.model = model_.name;
        s.params = static_cast<long>(model_.params.size());
        s.inputs = static_cast<long>(model_.inputs.size());
        s.outputs = static_cast<long>(model_.outputs.size());
        s.stateSlots = model_.stateSlots;
        s.step = v.step;
        s.time = v.t;
        s.paramValues = v.instance.params;
        s.network = snapshotNetworkLine(scenario_);
        s.dips = gridDipsBefore(scenario_, v.step);
        s.faults = faultRecord(v.t);
        s.state = v.instance.state;
        if (v.network && !v.network->saveState(s.networkState))
            return refuseWith(error, "network " + scenario_.plant.network + " cannot save its state");
        if (!file_) return refuseWith(error, "--save-state '" + quotePath(path_) + "': no open file to write it to");
        if (!file_->write(formatSnapshot(s), error) || !file_->close(error)) return false;
        r_.saved = {path_, v.t};
        return true;
    }
    // A run that stopped before the step (a non-finite value) took no
    // snapshot: its file is not put in place, and the old one stays.
    bool end(RunReport&, std::string&) override {
        if (file_ && r_.saved.path.empty()) file_->drop();
        return true;
    }

private:
    // The host's record of faults at this step (the summary saw it first):
    // those active, with the times they were raised (a fault its own
    // snapshot's run raised keeps that run's time), and the run's first
    // counted trip (or the one of the run it resumed from). A run resumed
    // from a snapshot without the record does not know it either: its
    // snapshot says so (the format without the record), so that neither the
    // restored start as a raise time nor "no trip" passes for its run's.
    SnapshotFaults faultRecord(double t) const {
        if (r_.faultRecord == FaultRecordOf::Unknown) return SnapshotFaults{false, {}, false, {}};
        SnapshotFaults out{true, {}, false, {}};
        const auto held = [](const FaultRecord& f) {
            return HeldFault{f.output, f.value, f.trip, f.raised, f.notCounted};
        };
        for (const FaultRecord& f : r_.faults)
            if (f.raised <= t && !(f.cleared <= t) && f.heldOnResume) out.active.push_back(held(f));
        if (!r_.trippedBefore.empty()) {
            out.tripped = true, out.firstTrip = held(r_.trippedBefore.fault);
            return out;
        }
        for (const FaultRecord& f : r_.faults)
            if (f.counted() && f.raised <= t) {
                out.tripped = true, out.firstTrip = held(f);
                break;
            }
        return out;
    }

    const ModelInfo& model_;
    const Scenario& scenario_;
    OutputFile* file_;
    std::string path_;
    long at_;
    RunReport& r_;
};

}  // namespace simhost
