// Runs a model through a scenario: everything the run reads is checked first
// (prepareRun: snapshot, options, library, network), then the step loop calls
// its observers once per step (runPrepared). The observers write the CSV, the
// summary, the plot and the snapshot; the loop itself writes nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <simhost/ChannelRef.h>
#include <simhost/ClosedLoop.h>
#include <simhost/Loader.h>
#include <simhost/RunOptions.h>
#include <simhost/RunReport.h>
#include <simhost/Scenario.h>
#include <simhost/Snapshot.h>
#include <simhost/StepView.h>
#include <simhost/Summary.h>

namespace simhost {

// A run that has been checked and can start: nothing is opened for writing
// and no entry point has been called. `model` and `scenario` must outlive it.
struct PreparedRun {
    const ModelInfo* model = nullptr;
    const Scenario* scenario = nullptr;
    RunOptions options;
    std::unique_ptr<Library> modelLibrary;
    ClosedLoop loop;                     // with the network restored when resuming
    std::vector<double> params;          // the parameter array the run starts with
    bool resuming = false;
    Snapshot restored;                   // the snapshot it resumes from
    long firstStep = 1, lastStep = 0;    // steps taken: firstStep..lastStep
    long saveStep = 0;                   // step the snapshot is taken at (with options.savePath)
    std::vector<ChannelRef> csvColumns;  // CSV columns after time
};

// Checks the run `options` ask for and builds what it needs. False with a
// one-line `error` when snapshots are not available for the model, the
// snapshot cannot resume this scenario, --save-at or the summary window lies
// outside the run, a CSV channel is unknown, the library cannot be opened or
// the network cannot be built, take a dip, save or restore its state.
bool prepareRun(const ModelInfo& model, const Scenario& scenario, const RunOptions& options, PreparedRun& run,
                std::string& error);

// Takes the steps of a prepared run (run.options.csv may be set after
// prepareRun). False with a one-line `error` when an entry point reports
// failure or an observer cannot go on; a network quantity that is no longer
// finite stops the run with report.stoppedNonFinite set and the report
// complete up to that step.
bool runPrepared(PreparedRun& run, RunReport& report, std::string& error);

// prepareRun, then runPrepared.
bool runScenario(const ModelInfo& model, const Scenario& scenario, const RunOptions& options,
                 RunReport& report, std::string& error);

}  // namespace simhost
