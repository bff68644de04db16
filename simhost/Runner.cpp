#include "Runner.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Snapshot.h"
#include "Summary.h"

namespace simhost {

namespace {

std::vector<std::string> probeNamesOf(const ModelInfo& model, const Scenario& scenario,
                                      std::vector<std::string>* units = nullptr) {
    std::string error;
    auto net = plant::makeNetwork(model.name, scenario.plant, kHostStep, error);
    if (!net) return {};
    if (units) *units = net->probeUnits();
    return net->probeNames();
}

// The network's name and settings as one line, to tell snapshots of another network apart.
std::string networkLine(const Scenario& scenario) {
    std::string line = scenario.plant.network;
    for (const auto& [name, value] : scenario.plant.settings) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "=%.17g", value);
        line += " " + name + buf;
    }
    return line;
}

// Progress on stderr: simulated time, wall time, steps per second; from one
// second of wall time on, four times a second.
class Progress {
public:
    // The line appears once the run has taken `after` seconds of wall time (1 s;
    // SIMHOST_PROGRESS_AFTER sets another, e.g. 0 for tests).
    Progress(bool on, double endTime) : on_(on), end_(endTime), start_(Clock::now()) {
        if (const char* e = std::getenv("SIMHOST_PROGRESS_AFTER")) {
            char* end = nullptr;
            const double v = std::strtod(e, &end);
            if (end != e && *end == '\0' && v >= 0 && std::isfinite(v)) after_ = v;
        }
    }
    void update(long steps, double t) {
        if (!on_ || (steps & 1023) != 0) return;
        const double wall = seconds();
        if (wall < after_ || (drawn_ && wall - shown_ < 0.25)) return;
        shown_ = wall;
        std::fprintf(stderr, "\r  t = %.4g / %.4g s   wall %.1f s   %.0f steps/s ", t, end_, wall,
                     static_cast<double>(steps) / wall);
        std::fflush(stderr);
        drawn_ = true;
    }
    ~Progress() {
        if (drawn_) std::fputs("\r\033[K", stderr);
    }

private:
    using Clock = std::chrono::steady_clock;
    double seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }
    bool on_;
    double end_;
    Clock::time_point start_;
    double after_ = 1.0;
    double shown_ = 0;
    bool drawn_ = false;
};

}  // namespace

bool resolveChannels(const ModelInfo& model, const Scenario& scenario, const std::vector<std::string>& names,
                     std::vector<ChannelRef>& refs, std::string& bad) {
    std::vector<std::string> units;
    const std::vector<std::string> probes = probeNamesOf(model, scenario, &units);
    refs.clear();
    for (const std::string& n : names) {
        ChannelRef c;
        c.name = n;
        if (int i = channelIndex(model.outputs, n); i >= 0) {
            c.source = ChannelRef::Source::Output, c.index = i, c.name = model.outputs[static_cast<size_t>(i)];
        } else if (int j = channelIndex(model.inputs, n); j >= 0 && n == model.inputs[static_cast<size_t>(j)]) {
            c.source = ChannelRef::Source::Input, c.index = j;
        } else if (auto p = std::find(probes.begin(), probes.end(), n); p != probes.end()) {
            c.source = ChannelRef::Source::Probe, c.index = static_cast<int>(p - probes.begin());
            c.unit = units[static_cast<size_t>(c.index)];
        } else {
            bad = n;
            return false;
        }
        refs.push_back(c);
    }
    return true;
}

double StepView::value(const ChannelRef& c) const {
    const auto i = static_cast<size_t>(c.index);
    switch (c.source) {
    case ChannelRef::Source::Output: return outputs[i];
    case ChannelRef::Source::Input: return inputs[i];
    case ChannelRef::Source::Probe: return i < probes.size() ? probes[i] : NAN;
    }
    return NAN;
}

void writeCsvHeader(FILE* csv, const ModelInfo& model, const std::vector<std::string>& probes) {
    std::fputs("time", csv);
    for (const std::string& n : model.outputs) std::fprintf(csv, ",%s", n.c_str());
    for (const std::string& n : probes) std::fprintf(csv, ",%s", n.c_str());
    std::fputc('\n', csv);
}

void writeCsvRow(FILE* csv, long step, double t, const std::vector<double>& outputs,
                 const std::vector<double>* probes) {
    (void)step;
    std::fprintf(csv, "%.17g", t);
    for (double v : outputs) std::fprintf(csv, ",%.17g", v);
    if (probes)
        for (double v : *probes) std::fprintf(csv, ",%.17g", v);
    std::fputc('\n', csv);
}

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

bool runScenario(const ModelInfo& model, const Scenario& scenario, const RunOptions& options,
                 RunReport& report, std::string& error) {
    const bool snapshots = !options.savePath.empty() || !options.restorePath.empty();
    if (snapshots && !model.noSnapshotReason.empty()) {
        error = "snapshots are not available for " + model.name + ": " + model.noSnapshotReason;
        return false;
    }
    Snapshot restored;
    if (!options.restorePath.empty()) {
        if (!readSnapshot(options.restorePath, restored, error)) return false;
        const std::string of = "snapshot " + options.restorePath + " ";
        if (restored.model != model.name) {
            error = of + "is of model " + restored.model + ", not " + model.name;
            return false;
        }
        if (restored.params != static_cast<long>(model.params.size()) ||
            restored.inputs != static_cast<long>(model.inputs.size()) ||
            restored.outputs != static_cast<long>(model.outputs.size()) || restored.stateSlots != model.stateSlots ||
            restored.state.size() != static_cast<size_t>(model.stateSlots) * 8u) {
            error = of + "has other array sizes (" + std::to_string(restored.params) + " parameters, " +
                    std::to_string(restored.inputs) + " inputs, " + std::to_string(restored.outputs) + " outputs, " +
                    std::to_string(restored.stateSlots) + " state slots) than " + model.name;
            return false;
        }
        if (restored.network != networkLine(scenario)) {
            error = of + "was taken on network '" + restored.network + "', this scenario runs on '" +
                    networkLine(scenario) + "'";
            return false;
        }
        if (restored.step >= scenario.steps()) {
            error = of + "was taken at " + std::to_string(restored.time) + " s, not before the scenario's end";
            return false;
        }
    }
    const long firstStep = restored.step + 1;
    const long n = scenario.steps();
    long saveStep = n;
    if (!std::isnan(options.saveAt)) {
        saveStep = std::lround(options.saveAt / kHostStep);
        if (saveStep < firstStep || saveStep > n) {
            error = "--save-at " + std::to_string(options.saveAt) + " s is outside the run";
            return false;
        }
    }

    const std::string path =
        options.libraryPath.empty() ? defaultLibraryPath(model) : options.libraryPath;
    auto lib = Library::open(path, model.exportName, error);
    if (!lib) return false;

    ClosedLoop loop;
    loop.net = plant::makeNetwork(model.name, scenario.plant, kHostStep, error);
    if (!loop.net && !error.empty()) return false;
    if (loop.net) {
        // A dip acts on a scenario source; on a channel the network forms (or
        // gives a default) without a statement of the scenario it would do nothing.
        for (size_t i = 0; i < scenario.inputs.size(); ++i) {
            const ChannelPlan& c = scenario.inputs[i];
            double v;
            const bool formed = std::find(loop.net->ownedInputs().begin(), loop.net->ownedInputs().end(),
                                          static_cast<int>(i)) != loop.net->ownedInputs().end() ||
                                loop.net->defaultInput(static_cast<int>(i), v);
            if (!c.dips.empty() && !c.given && formed) {
                error = "scenario: dip on " + model.inputs[i] + ", which network " + scenario.plant.network +
                        " forms: use a grid event, or give the channel a source";
                return false;
            }
        }
        std::vector<char> probe;
        if (!options.savePath.empty() && !loop.net->saveState(probe)) {
            error = "network " + scenario.plant.network + " cannot save its state, so the run cannot be snapshotted";
            return false;
        }
    }

    Instance inst(*lib, model);
    for (auto [idx, value] : scenario.params) inst.params[static_cast<size_t>(idx)] = value;
    if (!options.restorePath.empty() && restored.paramValues != inst.params) {
        error = "snapshot " + options.restorePath + " was taken with other parameters than this scenario's";
        return false;
    }
    if (options.restorePath.empty()) {
        loop.inputs(scenario, 0.0, inst.inputs.data());
        if (int32_t rc = inst.init(0.0, 0); rc != 0) {
            error = "Init" + model.exportName + "DLL returned " + std::to_string(rc);
            return false;
        }
        loop.outputs(inst.outputs.data());
    } else {
        // Init, then the state the snapshot holds: the library resumes from it
        // at its next Step, the network from its own state.
        scenario.fillInputs(restored.time, inst.inputs.data());
        if (int32_t rc = inst.init(restored.time, 1); rc != 0) {
            error = "Init" + model.exportName + "DLL returned " + std::to_string(rc);
            return false;
        }
        inst.state = restored.state;
        if (loop.net ? !loop.net->restoreState(restored.networkState) : !restored.networkState.empty()) {
            error = "snapshot " + options.restorePath + " holds no state of this scenario's network";
            return false;
        }
    }

    report = RunReport{};
    report.startTime = restored.time;
    report.endTime = restored.time;
    report.windowFrom = options.windowFrom;
    report.windowTo = options.windowTo;
    static const std::vector<double> noProbes;
    const std::vector<double>& probes = loop.net ? loop.net->probes() : noProbes;
    if (loop.net) {
        report.network = scenario.plant.network;
        report.probeNames = loop.net->probeNames();
        report.probeUnits = loop.net->probeUnits();
    }
    SummaryCollector summary(model, report, inst, probes.size());

    std::vector<ChannelRef> columns;
    if (options.csv) {
        if (options.csvChannels.empty()) {
            writeCsvHeader(options.csv, model, report.probeNames);
        } else {
            std::string bad;
            if (!resolveChannels(model, scenario, options.csvChannels, columns, bad)) {
                error = "--outputs: no output, input or probe named '" + bad + "'";
                return false;
            }
            std::fputs("time", options.csv);
            for (const ChannelRef& c : columns) std::fprintf(options.csv, ",%s", c.name.c_str());
            std::fputc('\n', options.csv);
        }
    }
    const long every = std::max(1L, options.csvEvery);
    Progress progress(options.progress, static_cast<double>(n) * kHostStep);
    for (long k = firstStep; k <= n; ++k) {
        const double t = static_cast<double>(k) * kHostStep;
        loop.inputs(scenario, t, inst.inputs.data());
        if (int32_t rc = inst.step(t, options.snapshotFlag); rc != 0) {
            error = "Step" + model.exportName + "DLL returned " + std::to_string(rc) + " at step " +
                    std::to_string(k);
            return false;
        }
        loop.outputs(inst.outputs.data());
        const StepView view{k, t, inst.inputs, inst.outputs, probes, inst, loop.net.get()};
        if (options.csv && k % every == 0) {
            if (columns.empty()) {
                writeCsvRow(options.csv, k, t, inst.outputs, loop.net ? &probes : nullptr);
            } else {
                std::fprintf(options.csv, "%.17g", t);
                for (const ChannelRef& c : columns) std::fprintf(options.csv, ",%.17g", view.value(c));
                std::fputc('\n', options.csv);
            }
        }
        summary.observe(view);
        for (const StepObserver& o : options.observers) o(view);
        report.steps = k - firstStep + 1;
        report.endTime = t;
        if (!options.savePath.empty() && k == saveStep) {
            Snapshot s;
            s.model = model.name;
            s.params = static_cast<long>(model.params.size());
            s.inputs = static_cast<long>(model.inputs.size());
            s.outputs = static_cast<long>(model.outputs.size());
            s.stateSlots = model.stateSlots;
            s.step = k;
            s.time = t;
            s.paramValues = inst.params;
            s.network = networkLine(scenario);
            s.state = inst.state;
            if (loop.net && !loop.net->saveState(s.networkState)) {
                error = "network " + scenario.plant.network + " cannot save its state";
                return false;
            }
            if (!writeSnapshot(options.savePath, s, error)) return false;
            char at[48];
            std::snprintf(at, sizeof at, " (at %.6g s)", t);
            report.savedState = options.savePath + at;
            if (!model.snapshotCaveat.empty()) report.savedState += "; note: " + model.snapshotCaveat;
        }
        progress.update(report.steps, t);
    }
    summary.finish();
    report.lastOutputs = inst.outputs;
    if (loop.net) {
        report.networkLines = loop.net->summaryLines();
        for (const std::string& w : loop.net->warnings()) report.networkLines.push_back("warning: " + w);
    }
    if (int32_t rc = inst.terminate(); rc != 0) {
        error = "Terminate" + model.exportName + "DLL returned " + std::to_string(rc);
        return false;
    }
    return true;
}

}  // namespace simhost
