#include <simhost/Runner.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include <simhost/ConsoleText.h>
#include <simhost/CsvRecorder.h>
#include <simhost/files/Interrupt.h>
#include <simhost/NonFiniteGuard.h>
#include <simhost/files/PathCheck.h>
#include <simhost/files/OutputFile.h>
#include <simhost/files/StandardStreams.h>
#include <simhost/report/ReportJson.h>
#include <simhost/measure/RideThrough.h>
#include <simhost/plot/RunPlot.h>
#include <simhost/SnapshotTaker.h>
#include <simhost/measure/SummaryCollector.h>
#include <simhost/report/Summary.h>
#include <simhost/Text.h>

namespace simhost {

namespace {

// Progress on stderr: simulated time, wall time, steps per second; from one
// second of wall time on, four times a second.
class Progress final : public RunObserver {
public:
    // The line appears once the run has taken `after` seconds of wall time (1 s;
    // SIMHOST_PROGRESS_AFTER sets another, e.g. 0 for tests).
    Progress(double endTime, long firstStep) : end_(endTime), first_(firstStep), start_(Clock::now()) {
        double v;
        if (const char* e = std::getenv("SIMHOST_PROGRESS_AFTER"); e && parseNumber(e, v) && v >= 0) after_ = v;
    }
    bool observe(const StepView& v, std::string&) override {
        const long steps = v.step - first_ + 1;
        if ((steps & 1023) != 0) return true;
        const double wall = seconds();
        if (wall < after_ || (drawn_ && wall - shown_ < 0.25)) return true;
        shown_ = wall;
        char line[160];
        std::snprintf(line, sizeof line, "\r  t = %.4g / %.4g s   wall %.1f s   %.0f steps/s ", v.t, end_, wall,
                      static_cast<double>(steps) / wall);
        writeStandard(stderr, line, "the progress line");
        drawn_ = true;
        return true;
    }
    ~Progress() override {
        if (drawn_) writeStandard(stderr, "\r\033[K", "the progress line");
    }

private:
    using Clock = std::chrono::steady_clock;
    double seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }
    double end_;
    long first_;
    Clock::time_point start_;
    double after_ = 1.0;
    double shown_ = 0;
    bool drawn_ = false;
};

// The summary's window must hold a step of the run (steps first..last).
bool checkWindow(const RunOptions& o, long first, long last, std::string& error) {
    const double t0 = static_cast<double>(first) * kHostStep, t1 = static_cast<double>(last) * kHostStep;
    if (o.windowFrom > t1)
        return refuseWith(
            error, "--from " + formatG(o.windowFrom, 6) + " s is after the end of the run (" + formatG(t1, 6) + " s)");
    if (o.windowTo < t0)
        return refuseWith(error, "--to " + formatG(o.windowTo, 6) + " s is before the first step of the run (" +
                                     formatG(t0, 6) + " s)");
    // The first step at or after windowFrom, as the summary compares times.
    long k = std::max(first, static_cast<long>(std::floor(o.windowFrom / kHostStep)));
    while (k <= last && static_cast<double>(k) * kHostStep < o.windowFrom) ++k;
    if (k > last || static_cast<double>(k) * kHostStep > o.windowTo)
        return refuseWith(error, "--from " + formatG(o.windowFrom, 6) + " .. --to " + formatG(o.windowTo, 6) +
                                     " s holds no step of the run");
    return true;
}

// The network of the scenario: built, able to do what the run asks of it,
// and in the snapshot's state when the run resumes.
bool prepareNetwork(const ModelInfo& model, const Scenario& scenario, PreparedRun& run, std::string& error) {
    run.loop.net = plant::makeNetwork(model.name, scenario.plant, kHostStep, error);
    if (!run.loop.net) {
        if (!error.empty()) return false;
        if (run.resuming && !run.restored.networkState.empty())
            return refuseWith(
                error, "snapshot " + quotePath(run.options.restorePath) + " holds no state of this scenario's network");
        return true;
    }
    plant::Network& net = *run.loop.net;
    // A dip acts on a scenario source; on a channel the network forms (or
    // gives a default) without a statement of the scenario it would do nothing.
    const std::vector<int>& owned = net.ownedInputs();
    for (size_t i = 0; i < scenario.inputs.size(); ++i) {
        const ChannelPlan& c = scenario.inputs[i];
        double v;
        const bool formed = std::find(owned.begin(), owned.end(), static_cast<int>(i)) != owned.end() ||
                            net.defaultInput(static_cast<int>(i), v);
        if (!c.dips.empty() && !c.given && formed)
            return refuseWith(error, scenario.at(c.dips.front().line) + ": dip on " + model.inputs[i] +
                                         ", which network " + scenario.plant.network +
                                         " forms: use a grid event, or give the channel a source");
    }
    std::vector<char> probe;
    if (!run.options.savePath.empty() && !net.saveState(probe))
        return refuseWith(
            error, "network " + scenario.plant.network + " cannot save its state, so the run cannot be snapshotted");
    std::string why;
    if (run.resuming && !net.restoreState(run.restored.networkState, &why))
        return refuseWith(error, "snapshot " + quotePath(run.options.restorePath) +
                                     " holds no sound state of this scenario's network" +
                                     (why.empty() ? std::string() : " (" + why + ")"));
    return true;
}

// Init, or Init with the state the snapshot holds: the library resumes from
// it at its next Step (the network already holds its own).
bool start(PreparedRun& run, Instance& inst, std::string& error) {
    int32_t rc;
    if (!run.resuming) {
        run.loop.inputs(*run.scenario, 0.0, inst.inputs.data());
        const ModelCall call("Init", 0.0);
        rc = inst.init(0.0, 0);
        if (rc == 0) run.loop.outputs(inst.outputs.data());
    } else {
        run.scenario->fillInputs(run.restored.time, inst.inputs.data());
        const ModelCall call("Init", run.restored.time);
        rc = inst.init(run.restored.time, 1);
        if (rc == 0) inst.state = run.restored.state;
    }
    if (rc != 0) return refuseWith(error, "Init" + run.model->exportName + "DLL returned " + std::to_string(rc));
    return true;
}

using Observers = std::vector<std::unique_ptr<RunObserver>>;

// The report before the first step: the model, where the run starts, its
// window, the scenario's warnings and the network's probes.
void startReport(const PreparedRun& run, RunReport& report) {
    report = RunReport{};
    report.model = run.model->name;
    report.warnings = run.scenario->warnings;
    report.startTime = run.restored.time;
    report.endTime = run.restored.time;
    report.windowFrom = run.options.windowFrom;
    report.windowTo = run.options.windowTo;
    if (run.resuming) {
        report.restoredFaults = run.restored.faults;
        report.faultRecord = run.restored.faults.known ? FaultRecordOf::Carried : FaultRecordOf::Unknown;
        report.resumeCaveat = resumeCaveatOf(*run.model, run.restored);
    }
    if (const plant::Network* net = run.loop.net.get()) {
        report.network = run.scenario->plant.network;
        report.probeNames = net->probeNames();
        report.probeUnits = net->probeUnits();
    }
}

// An observer made of what it does before the first step, at each step and at the end.
class Hooks final : public RunObserver {
public:
    using End = std::function<bool(RunReport&, std::string&)>;
    Hooks(StepObserver step, End end, std::function<void(const RunStart&)> begin = {})
        : step_(std::move(step)), end_(std::move(end)), begin_(std::move(begin)) {}
    bool begin(const RunStart& s, std::string&) override { return begin_ ? (begin_(s), true) : true; }
    bool observe(const StepView& v, std::string&) override { return step_ ? (step_(v), true) : true; }
    bool end(RunReport& r, std::string& error) override { return !end_ || end_(r, error); }

private:
    StepObserver step_;
    End end_;
    std::function<void(const RunStart&)> begin_;
};

// The summary: states, faults, stops, events, values in the window.
std::unique_ptr<RunObserver> summaryObserver(RunReport& report) {
    auto summary = std::make_shared<std::unique_ptr<SummaryCollector>>();
    return std::make_unique<Hooks>(
        [summary](const StepView& v) { (*summary)->observe(v); },
        [summary](RunReport&, std::string&) { return *summary ? ((*summary)->finish(), true) : true; },
        [summary, &report](const RunStart& s) {
            *summary = std::make_unique<SummaryCollector>(s.model, s.scenario, report, s.instance, report.probeNames.size());
        });
}

// The ride-through entries, one per grid event, from the faults the summary found.
std::unique_ptr<RunObserver> rideThroughObserver(const PreparedRun& run) {
    auto rt = std::make_shared<RideThroughCollector>(*run.model, *run.scenario);
    return std::make_unique<Hooks>([rt](const StepView& v) { rt->observe(v); },
                                   [rt](RunReport& report, std::string&) {
                                       report.rideThrough = rt->finish(report);
                                       report.rideThroughMeasured = true;
                                       return true;
                                   });
}

std::unique_ptr<RunObserver> csvObserver(PreparedRun& run, OutputFile* file, RunReport&) {
    if (!file) return nullptr;
    return std::make_unique<CsvRecorder>(*file, run.csvColumns, run.options.csvEvery);
}
// The JSON of the report, written (and its file closed) at the end.
std::unique_ptr<RunObserver> jsonObserver(PreparedRun& run, OutputFile* file, RunReport&) {
    if (!file) return nullptr;
    const ModelInfo& model = *run.model;
    return std::make_unique<Hooks>(StepObserver(), [&model, file](RunReport& report, std::string& error) {
        return file->write(formatJson(model, report), error) && file->close(error);
    });
}
// The plot: the panels sampled every step, written (and its file closed) at the end.
std::unique_ptr<RunObserver> plotObserver(PreparedRun& run, OutputFile* file, RunReport&) {
    if (!run.plot) return nullptr;
    const ModelInfo& model = *run.model;
    PlotRecorder& plot = *run.plot;
    return std::make_unique<Hooks>(plot.observer(), [&model, &plot, file, path = run.options.plotPath](
                                                        RunReport& report, std::string& error) {
        std::string bytes;
        return plot.render(hasExtension(path, ".png"), model, report, bytes, error) && file->write(bytes, error) &&
               file->close(error);
    });
}
std::unique_ptr<RunObserver> snapshotObserver(PreparedRun& run, OutputFile* file, RunReport& report) {
    if (run.options.savePath.empty()) return nullptr;
    return std::make_unique<SnapshotTaker>(*run.model, *run.scenario, file, run.options.savePath, run.saveStep,
                                           report);
}

constexpr OutputSpec kOutputs[] = {
    {"--csv", "outputs", &RunOptions::csvPath, &RunOutputs::csv, csvObserver, 0},
    {"--json", "summary", &RunOptions::jsonPath, &RunOutputs::json, jsonObserver, 3},
    {"--plot", "plot", &RunOptions::plotPath, &RunOutputs::plot, plotObserver, 2},
    {"--save-state", "", &RunOptions::savePath, &RunOutputs::snapshot, snapshotObserver, 1},
};

// The observers of a run, in the order they see a step and end: the summary,
// the ride-through measurement, the outputs of stage 0 (the CSV), the
// caller's watchers, the guard of non-finite values, the other outputs by
// stage (the snapshot, the plot, the JSON last, so that it holds what the
// others ended with), the progress line.
Observers buildObservers(PreparedRun& run, const RunOutputs& out, RunReport& report) {
    const RunOptions& o = run.options;
    Observers list;
    list.push_back(summaryObserver(report));
    list.push_back(rideThroughObserver(run));
    for (int stage = 0; stage < 4; ++stage) {
        if (stage == 1) {
            for (const StepObserver& f : o.observers) list.push_back(std::make_unique<WatchingObserver>(f));
            list.push_back(std::make_unique<NonFiniteGuard>(*run.model, report));
        }
        for (const OutputSpec& kind : kOutputs)
            if (kind.stage == stage)
                if (auto obs = kind.observer(run, out.*kind.file, report)) list.push_back(std::move(obs));
    }
    if (o.progress)
        list.push_back(std::make_unique<Progress>(static_cast<double>(run.lastStep) * kHostStep, run.firstStep));
    return list;
}

enum class Ended { Done, Stopped, Failed, Interrupted };

// The steps: inputs, the library's Step, its outputs on the network, then
// every observer. An entry point that fails ends the loop (Failed), so does
// the first observer that cannot go on (Stopped) and a signal (Interrupted,
// at the end of the step it came in; `error` says where).
Ended stepLoop(PreparedRun& run, Instance& inst, const Observers& observers, RunReport& report, std::string& error) {
    static const std::vector<double> noProbes;
    const plant::Network* net = run.loop.net.get();
    const std::vector<double>& probes = net ? net->probes() : noProbes;
    for (long k = run.firstStep; k <= run.lastStep; ++k) {
        const double t = static_cast<double>(k) * kHostStep;
        run.loop.inputs(*run.scenario, t, inst.inputs.data());
        int32_t rc;
        {
            const ModelCall call("Step", t, (k & 1023) == 0);
            rc = inst.step(t, run.options.snapshotFlag);
        }
        if (rc != 0) {
            error = "Step" + run.model->exportName + "DLL returned " + std::to_string(rc) + " at step " +
                    std::to_string(k);
            return Ended::Failed;
        }
        run.loop.outputs(inst.outputs.data());
        report.steps = k - run.firstStep + 1;
        report.endTime = t;
        const StepView view{k, t, inst.inputs, inst.outputs, probes, inst, net};
        bool observed = true;
        for (size_t i = 0; i < observers.size() && observed; ++i) observed = observers[i]->observe(view, error);
        // A write cut by the signal (to a reader that does not read) ends the run as the signal does.
        if (!observed && !interruptSignal()) return Ended::Stopped;
        if (interruptSignal()) {
            error = "at t = " + formatG(t, 6) + " s (step " + std::to_string(k) + ")";
            return Ended::Interrupted;
        }
    }
    return Ended::Done;
}

// What the report takes from the end of the run: the last outputs, the network's lines and warnings.
void finishReport(const PreparedRun& run, const Instance& inst, RunReport& report) {
    report.lastOutputs = inst.outputs;
    if (const plant::Network* net = run.loop.net.get()) {
        report.networkLines = net->summaryLines();
        // A state output's changes after its first value mark the stretches it kept toggling in.
        report.steady = net->steadyValues();
        for (size_t i = 0; i < report.stateHistory.size(); ++i) {
            std::vector<double> times;
            for (size_t k = 1; k < report.stateHistory[i].size(); ++k) times.push_back(report.stateHistory[i][k].time);
            report.steady.noteToggles(run.model->summary.stateOutputs[i], times);
        }
        for (const std::string& w : net->warnings()) report.networkLines.push_back("warning: " + w);
    }
}

// The run from Init to Terminate; the Instance's destructor terminates it
// where the run ends early. `begun` counts the observers that began.
bool runInstance(PreparedRun& run, const Observers& observers, size_t& begun, RunReport& report,
                 std::string& error) {
    Instance inst(*run.modelLibrary, *run.model);
    inst.params = run.params;
    // A signal that came during Init ends the run as Init returns, before any
    // Step, whether or not Init succeeded.
    if (!start(run, inst, error)) {
        if (interruptSignal()) error = "in its Init, which failed (" + error + ")";
        return false;
    }
    if (interruptSignal()) return refuseWith(error, "in its Init");
    const RunStart begin{*run.model, *run.scenario, inst, run.loop.net.get(), run.firstStep, run.lastStep};
    for (; begun < observers.size(); ++begun)
        if (!observers[begun]->begin(begin, error)) return false;
    const Ended end = stepLoop(run, inst, observers, report, error);
    if (end == Ended::Failed || end == Ended::Interrupted || (end == Ended::Stopped && !report.stoppedNonFinite.seen()))
        return false;
    finishReport(run, inst, report);
    int32_t rc;
    {
        const ModelCall call("Terminate", report.endTime);
        rc = inst.terminate();
    }
    if (rc != 0) return refuseWith(error, "Terminate" + run.model->exportName + "DLL returned " + std::to_string(rc));
    return end == Ended::Done;
}

}  // namespace

void ClosedLoop::inputs(const Scenario& scenario, double t, double* in) const {
    if (!net) {
        scenario.fillInputs(t, in);
        return;
    }
    if (!haveDefaults_) {
        // Once per run: the channels the scenario evaluates (the network forms the
        // others, unless a statement overrides it) and the network's defaults for
        // the channels the scenario leaves unset.
        std::vector<char> owned(scenario.inputs.size(), 0);
        for (int i : net->ownedInputs()) owned[static_cast<size_t>(i)] = 1;
        for (size_t i = 0; i < scenario.inputs.size(); ++i) {
            double v;
            if (!scenario.inputs[i].given && net->defaultInput(static_cast<int>(i), v))
                defaults_.emplace_back(static_cast<int>(i), v);
            else if (!owned[i])
                scenarioChannels_.push_back(static_cast<int>(i));
            else if (scenario.inputs[i].given)
                overrides_.push_back(static_cast<int>(i));
        }
        haveDefaults_ = true;
    }
    for (int i : scenarioChannels_) in[i] = scenario.inputs[static_cast<size_t>(i)].value(t);
    for (auto [i, v] : defaults_) in[i] = v;
    net->measure(in);
    // Scenario statements on channels the network forms override it.
    for (int i : overrides_) in[i] = scenario.inputs[static_cast<size_t>(i)].value(t);
}

void ClosedLoop::outputs(const double* out) const {
    if (!net) return;
    net->apply(out);
    net->advance();
}

bool prepareRun(const ModelInfo& model, const Scenario& scenario, const RunOptions& options, PreparedRun& run,
                std::string& error) {
    run = PreparedRun{};
    error.clear();
    run.model = &model;
    run.scenario = &scenario;
    run.options = options;
    run.resuming = !options.restorePath.empty();
    const bool snapshots = !options.savePath.empty() || run.resuming;
    if (snapshots && !model.noSnapshotReason.empty())
        return refuseWith(error, "snapshots are not available for " + model.name + ": " + model.noSnapshotReason);
    run.params = scenarioParameters(model, scenario);
    // The snapshot it resumes from: read, and checked against the model and the scenario.
    if (run.resuming && !readSnapshotFor(options.restorePath, model, scenario, run.restored, error)) return false;

    run.firstStep = run.restored.step + 1;
    run.lastStep = scenario.steps();
    run.saveStep = run.lastStep;
    if (!std::isnan(options.saveAt)) {
        const double t0 = static_cast<double>(run.firstStep) * kHostStep, t1 = static_cast<double>(run.lastStep) * kHostStep;
        const std::string outside = "--save-at " + formatG(options.saveAt, 6) + " s is outside the run (" +
                                    formatG(t0, 6) + " .. " + formatG(t1, 6) + " s)";
        if (!(options.saveAt >= t0 - kHostStep && options.saveAt <= t1 + kHostStep)) return refuseWith(error, outside);
        run.saveStep = std::lround(options.saveAt / kHostStep);
        if (run.saveStep < run.firstStep || run.saveStep > run.lastStep) return refuseWith(error, outside);
    }
    if (!checkWindow(options, run.firstStep, run.lastStep, error)) return false;

    run.modelLibrary = Library::open(options.libraryFor(model), model.exportName, error);
    if (!run.modelLibrary || !prepareNetwork(model, scenario, run, error)) return false;

    if (!options.plotPath.empty()) {
        if (hasExtension(options.plotPath, ".png") && !pngAvailable())
            return refuseWith(error, "--plot: this simhost was built without PNG output; write an .svg file");
        if (!hasExtension(options.plotPath, ".png") && !hasExtension(options.plotPath, ".svg"))
            return refuseWith(
                error, "--plot: the file name must end in .svg or .png, not '" + quotePath(options.plotPath) + "'");
        run.plot = std::make_unique<PlotRecorder>();
        if (!run.plot->setup(model, scenario, error, options.windowFrom, options.windowTo)) return false;
    }
    if (options.csvChannels.empty()) {
        run.csvColumns = everyOutputAndProbe(model, run.loop.net.get());
    } else {
        std::string bad;
        if (!resolveChannels(model, scenario.plant.network, options.csvChannels, run.csvColumns, bad))
            return refuseWith(error, "--outputs: no output, input or probe named '" + quoteInput(bad) + "'");
    }
    return true;
}

std::span<const OutputSpec> runOutputs() { return kOutputs; }

OpenOutputs::OpenOutputs() = default;
OpenOutputs::~OpenOutputs() = default;

bool OpenOutputs::commit(std::string& error) {
    std::vector<OutputFile*> all;
    for (const auto& f : files) all.push_back(f.get());
    return OutputFile::commitAll(all, error);
}

void OpenOutputs::drop(std::string RunOptions::*path) {
    for (size_t i = 0; i < std::size(kOutputs) && i < files.size(); ++i)
        if (kOutputs[i].path == path && files[i]) {
            files[i]->drop();
            files[i].reset();
            view.*kOutputs[i].file = nullptr;
        }
}

void OpenOutputs::dropAll(std::string& error) {
    std::vector<OutputFile*> all;
    for (const auto& f : files) all.push_back(f.get());
    OutputFile::dropAll(all, error);
}

bool OpenOutputs::failed() const {
    return std::any_of(files.begin(), files.end(), [](const auto& f) { return f && f->failed(); });
}

FILE* OpenOutputs::summary() const {
    const bool toStdout = std::any_of(files.begin(), files.end(), [](const auto& f) { return f && f->toStandardOutput(); });
    return toStdout ? stderr : stdout;
}

std::string RunOptions::libraryFor(const ModelInfo& model) const {
    return libraryPath.empty() ? defaultLibraryPath(model) : libraryPath;
}

std::string checkOutputs(const ModelInfo& model, const RunOptions& o, PathPlan& plan) {
    plan.input(o.libraryPath.empty() ? "the model library" : "--lib", "the model library", o.libraryFor(model));
    for (const std::string& f : model.workingDirectoryFiles) plan.reserved("the library's own file " + f, f);
    for (const OutputSpec& kind : kOutputs)
        if (!(o.*kind.path).empty()) plan.output(kind.option, o.*kind.path);
    return plan.check();
}

bool openOutputs(const RunOptions& o, OpenOutputs& files, std::string& error) {
    std::vector<OutputRequest> requests;
    files.files.resize(std::size(kOutputs));
    for (size_t i = 0; i < std::size(kOutputs); ++i)
        if (!(o.*kOutputs[i].path).empty()) requests.push_back({kOutputs[i].option, o.*kOutputs[i].path, &files.files[i]});
    if (!OutputFile::openAll(requests, error)) return false;
    for (size_t i = 0; i < std::size(kOutputs); ++i) files.view.*kOutputs[i].file = files.files[i].get();
    return true;
}

std::string outputsNamed(const RunOptions& o) {
    std::string names;
    for (const OutputSpec& kind : kOutputs)
        if (!(o.*kind.path).empty()) names += (names.empty() ? "" : ", ") + std::string(kind.option);
    return names;
}

std::string writtenLines(const RunOptions& o) {
    std::string lines;
    for (const OutputSpec& kind : kOutputs) {
        const std::string& path = o.*kind.path;
        if (!*kind.writtenAs || path.empty()) continue;
        const std::string moved = path == "-" ? "" : OutputFile::placedAt(path);
        lines += std::string(kind.writtenAs) + " written to " +
                 (path == "-"       ? "standard output"
                  : moved.empty()   ? quotePath(path)
                                    : quotePath(moved) + ": the folder of " + quotePath(path) +
                                        " was moved there while the run ran") +
                 "\n";
    }
    return lines;
}

PreparedRun::PreparedRun() = default;
PreparedRun::~PreparedRun() = default;
PreparedRun& PreparedRun::operator=(PreparedRun&&) noexcept = default;

bool runPrepared(PreparedRun& run, const RunOutputs& outputs, RunReport& report, std::string& error) {
    startReport(run, report);
    // Every output the options name is written to its open file, never by name.
    for (const OutputSpec& kind : kOutputs)
        if (!(run.options.*kind.path).empty() && !(outputs.*kind.file)) {
            report.failure = std::string(kind.option) + " '" + quotePath(run.options.*kind.path) +
                             "': the run's outputs were not opened (openOutputs), so it is not run";
            return refuseWith(error, report.failure);
        }
    const ModelRun running;
    const Observers observers = buildObservers(run, outputs, report);
    size_t begun = 0;
    bool ok;
    {
        // What the library writes to standard output, from Init to Terminate (the
        // loop itself writes nothing there), goes to report.console.
        ConsoleCapture console;
        if (!console.begin(error)) {
            report.failure = error;
            return false;
        }
        ok = runInstance(run, observers, begun, report, error);
        report.console = consoleText(console.end());
    }
    // A stop at a non-finite value is reported, not failed.
    if (!ok && !report.stoppedNonFinite.seen()) report.failure = error;
    // A run cut by a signal writes none of its outputs.
    if (interruptSignal()) begun = 0;
    for (size_t i = 0; i < begun; ++i) {
        std::string why;
        if (!observers[i]->end(report, why) && ok) {
            ok = false;
            // A signal while an output waited for its reader cut it: the run was cut there.
            error = interruptSignal() ? "as its outputs were completed" : why;
            report.failure = error;
        }
    }
    return ok;
}

bool runScenario(const ModelInfo& model, const Scenario& scenario, const RunOptions& options,
                 RunReport& report, std::string& error) {
    PreparedRun run;
    const bool writes = std::any_of(std::begin(kOutputs), std::end(kOutputs),
                                    [&](const OutputSpec& kind) { return !(options.*kind.path).empty(); });
    if (!writes) return prepareRun(model, scenario, options, run, error) && runPrepared(run, RunOutputs{}, report, error);
    // Its outputs as a command's: checked, opened before the first step, put in place together once all are whole.
    PathPlan plan;
    if (std::string why = checkOutputs(model, options, plan); !why.empty()) return refuseWith(error, why);
    OpenOutputs files;
    if (!prepareRun(model, scenario, options, run, error) || !openOutputs(options, files, error)) return false;
    const bool ok = runPrepared(run, files.view, report, error);
    if (interruptSignal()) return refuseWith(error, "the run was cut by " + signalName(interruptSignal()));
    if ((!ok && !report.stoppedNonFinite.seen()) || !files.commit(error)) {
        files.dropAll(error);
        return false;
    }
    return ok;
}

}  // namespace simhost
