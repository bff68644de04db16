// Collects the run summary step by step: state changes, faults raised and
// cleared, events, final values with their min and max in a time window, and
// the network's probes (report/Summary.h renders it).
#pragma once

#include <cmath>
#include <functional>

#include <simhost/Loader.h>
#include <simhost/measure/Operation.h>
#include <simhost/report/RunReport.h>
#include <simhost/StepView.h>

namespace simhost {

class SummaryCollector {
public:
    // `report` is reset and filled from here on; `inst` is the instance after Init (or restore).
    SummaryCollector(const ModelInfo& model, const Scenario& scenario, RunReport& report, const Instance& inst,
                     size_t probes);
    void observe(const StepView& v);
    void finish();  // after the last step

private:
    struct FaultTrack {
        int output = -1;
        double previous = NAN;
        std::vector<size_t> active;  // open records in report.faults
        // A resumed run's faults of the snapshot's record that the output has
        // not shown yet, in its first fault task's period (places in report.faults).
        std::vector<size_t> pending;
    };
    // What the model's code slots showed at this step: a reset event, and the
    // last cleared fault (`pop`) and whether it changed.
    struct CodeStep {
        bool reset = false, popped = false;
        double pop = NAN;
    };
    void noteStates(const StepView& v);
    CodeStep noteCodes(const StepView& v);
    void trackFault(size_t i, FaultTrack& f, double x, double t, const CodeStep& codes);
    void trackNumberFault(size_t i, FaultTrack& f, double x, double t, bool changed, const CodeStep& codes);
    void trackBitsFault(size_t i, FaultTrack& f, double x, double t);
    void noteNonFinite(const StepView& v);
    void noteValues(const StepView& v);
    FaultRecord record(size_t spec, double value, double t) const;
    void raise(size_t spec, FaultTrack& f, double value, double t);
    void seedFromSnapshot(const SnapshotFaults& held);
    bool showRecorded(FaultTrack& f, double value);
    void endFirstPeriod(bool whole);
    void clearWhere(FaultTrack& f, double t, const std::function<bool(const FaultRecord&)>& which);

    const ModelInfo& model_;
    RunReport& r_;
    std::vector<int> stateIdx_, finalIdx_;
    std::vector<FaultTrack> faults_;
    double lastPop_ = NAN, lastEvent_ = NAN;
    OperationWatch operation_;
    NotCounted notCounted_ = NotCounted::No;  // why a trip raised in this step would not count
    bool running_ = false;       // the converter ran at the last step
    long firstStep_ = -1;        // the run's first step
    int contactor_ = -1;         // the probe of the network's stator contactor (-1: none)
    bool resumed_ = false;       // the run resumes from a snapshot
    bool recorded_ = false;      // ... whose snapshot carries its record of faults
    bool firstObserved_ = false; // this step is the run's first
    // A resumed run's steps in the first period of the model's slowest fault
    // task, and whether this step is one of them (its last: periodEnd_).
    long periodSteps_ = 1, periodEnd_ = -1;
    bool inPeriod_ = false;
    std::vector<size_t> seeded_;   // the record's faults, places in report.faults
    std::vector<size_t> unshown_;  // ... that the output did not show in the period, not raised again since
    long windowSamples_ = 0;
};

}  // namespace simhost
