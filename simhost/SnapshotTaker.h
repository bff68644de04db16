// The observer that writes a run's snapshot at the chosen step
// (readSnapshotFor in Snapshot.h checks one before a restore).
#pragma once

#include <string>
#include <vector>

#include <simhost/ChannelRef.h>
#include <simhost/Loader.h>
#include <simhost/files/OutputFile.h>
#include <simhost/report/RunReport.h>
#include <simhost/Scenario.h>
#include <simhost/Snapshot.h>
#include <simhost/StepView.h>
#include <simhost/Text.h>

namespace simhost {

// The snapshot of the step `v` shows: what the host needs to resume, the
// state buffer, the network's state and whether the outputs the buffer does
// not carry read anything but 0; its record of faults is the caller's to add
// (SnapshotTaker adds its run's). False with a one-line `error` where the
// network cannot save its state.
inline bool snapshotOfStep(const ModelInfo& model, const Scenario& scenario, const StepView& v, Snapshot& s,
                           std::string& error) {
    s.model = model.name;
    s.params = static_cast<long>(model.params.size());
    s.inputs = static_cast<long>(model.inputs.size());
    s.outputs = static_cast<long>(model.outputs.size());
    s.stateSlots = model.stateSlots;
    s.step = v.step;
    s.time = v.t;
    s.paramValues = v.instance.params;
    s.network = snapshotNetworkLine(scenario);
    s.dips = gridDipsBefore(scenario, v.step);
    s.uncarried = Snapshot::Uncarried::Zero;
    for (const std::string& name : model.uncarriedOutputs)
        if (const int i = channelIndex(model.outputs, name);
            i < 0 || static_cast<size_t>(i) >= v.outputs.size() || v.outputs[static_cast<size_t>(i)] != 0.0)
            s.uncarried = Snapshot::Uncarried::NonZero;  // (one it cannot read may hold anything)
    s.state = v.instance.state;
    if (v.network && !v.network->saveState(s.networkState))
        return refuseWith(error, "network " + scenario.plant.network + " cannot save its state");
    return true;
}

// Writes the snapshot of step `at` into `file` (opened before the run, as
// `path`) and notes its path and time in the report.
class SnapshotTaker final : public RunObserver {
public:
    SnapshotTaker(const ModelInfo& model, const Scenario& scenario, OutputFile* file, std::string path, long at,
                  RunReport& report)
        : model_(model), scenario_(scenario), file_(file), path_(std::move(path)), at_(at), r_(report) {}
    bool observe(const StepView& v, std::string& error) override {
        if (v.step != at_) return true;
        // The snapshot of the step `v` shows, with the host's record of faults.
        Snapshot s;
        if (!snapshotOfStep(model_, scenario_, v, s, error)) return false;
        s.faults = faultRecord(v.t);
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
    // those active, with the times they were raised (a fault raised before
    // the snapshot this run resumed from keeps that time), and the first
    // counted trip (this run's, or one raised before its snapshot). A run
    // resumed from a snapshot without the record does not know it either: its
    // snapshot says so (the format without the record), so that neither the
    // restored start as a raise time nor "no trip" passes for its run's. A
    // recorded fault the resumed model did not show is active no more.
    SnapshotFaults faultRecord(double t) const {
        if (r_.faultRecord == FaultRecordOf::Unknown) return SnapshotFaults{false, {}, false, {}};
        SnapshotFaults out{true, {}, false, {}};
        const auto held = [](const FaultRecord& f) {
            return HeldFault{f.output, f.value, f.trip, f.raised, f.notCounted};
        };
        for (const FaultRecord& f : r_.faults)
            if (f.raised <= t && !(f.cleared <= t) && f.shownOnResume) out.active.push_back(held(f));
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
