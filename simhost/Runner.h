// Runs a model through a scenario: everything the run reads is checked first
// (prepareRun: snapshot, options, library, network, plot panels), then the
// step loop shows every step to its observers (runPrepared), built in one
// list from the run's options and outputs (buildObservers, Runner.cpp). The
// loop itself writes nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <simhost/ChannelRef.h>
#include <simhost/ClosedLoop.h>
#include <simhost/Loader.h>
#include <simhost/RunOptions.h>
#include <simhost/report/RunReport.h>
#include <simhost/Scenario.h>
#include <simhost/Snapshot.h>
#include <simhost/StepView.h>
#include <simhost/report/Summary.h>

namespace simhost {

class PlotRecorder;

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
    std::unique_ptr<PlotRecorder> plot;  // with options.plotPath: the panels, set up
    PreparedRun();
    ~PreparedRun();
    PreparedRun& operator=(PreparedRun&&) noexcept;
};

// Checks the run `options` ask for and builds what it needs. False with a
// one-line `error` when snapshots are not available for the model, the
// snapshot cannot resume this scenario, --save-at or the summary window lies
// outside the run, a CSV channel is unknown, the library cannot be opened or
// the network cannot be built, take a dip, save or restore its state, or a
// plot line names an unknown channel.
bool prepareRun(const ModelInfo& model, const Scenario& scenario, const RunOptions& options, PreparedRun& run,
                std::string& error);

// Takes the steps of a prepared run, writing `outputs`. False with a one-line
// `error` (also in report.failure) when an entry point reports failure or an
// observer cannot go on; a network quantity or a model input that is no
// longer finite stops the run with report.stoppedNonFinite set and the report
// complete up to that step.
bool runPrepared(PreparedRun& run, const RunOutputs& outputs, RunReport& report, std::string& error);

// prepareRun, then runPrepared.
bool runScenario(const ModelInfo& model, const Scenario& scenario, const RunOptions& options,
                 RunReport& report, std::string& error);

}  // namespace simhost
