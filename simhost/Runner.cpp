#include "Runner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace simhost {

namespace {

int outputIndex(const ModelInfo& model, const std::string& name) {
    return channelIndex(model.outputs, name);
}

std::string num(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

// Two values are the same state when they are equal or both NaN.
bool sameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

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
    scenario.fillInputs(t, in);
    if (!net) return;
    if (!haveDefaults_) {
        for (size_t i = 0; i < scenario.inputs.size(); ++i) {
            double v;
            if (!scenario.inputs[i].given && net->defaultInput(static_cast<int>(i), v))
                defaults_.emplace_back(static_cast<int>(i), v);
        }
        haveDefaults_ = true;
    }
    for (auto [i, v] : defaults_) in[i] = v;
    net->measure(in);
    // Scenario statements on channels the network forms override it.
    for (int i : net->ownedInputs())
        if (scenario.inputs[static_cast<size_t>(i)].given) in[i] = scenario.inputs[static_cast<size_t>(i)].value(t);
}

void ClosedLoop::outputs(const double* out) const {
    if (!net) return;
    net->apply(out);
    net->advance();
}

bool runScenario(const ModelInfo& model, const Scenario& scenario, const RunOptions& options,
                 RunReport& report, std::string& error) {
    const std::string path =
        options.libraryPath.empty() ? defaultLibraryPath(model) : options.libraryPath;
    auto lib = Library::open(path, model.exportName, error);
    if (!lib) return false;

    ClosedLoop loop;
    loop.net = plant::makeNetwork(model.name, scenario.plant, kHostStep, error);
    if (!loop.net && !error.empty()) return false;

    Instance inst(*lib, model);
    for (auto [idx, value] : scenario.params) inst.params[static_cast<size_t>(idx)] = value;
    loop.inputs(scenario, 0.0, inst.inputs.data());
    if (int32_t rc = inst.init(0.0, 0); rc != 0) {
        error = "Init" + model.exportName + "DLL returned " + std::to_string(rc);
        return false;
    }
    loop.outputs(inst.outputs.data());

    const SummarySpec& sum = model.summary;
    std::vector<int> stateIdx, faultIdx, finalIdx;
    for (auto& n : sum.stateOutputs) stateIdx.push_back(outputIndex(model, n));
    for (auto& f : sum.faultOutputs) faultIdx.push_back(outputIndex(model, f.output));
    for (auto& n : sum.finalOutputs) finalIdx.push_back(outputIndex(model, n));
    report = RunReport{};
    report.stateHistory.resize(stateIdx.size());
    report.faultsRaised.resize(faultIdx.size());
    report.finalValue.assign(finalIdx.size(), 0.0);
    report.minValue.assign(finalIdx.size(), INFINITY);
    report.maxValue.assign(finalIdx.size(), -INFINITY);
    const std::vector<double>* probes = nullptr;
    if (loop.net) {
        report.network = scenario.plant.network;
        report.probeNames = loop.net->probeNames();
        report.probeUnits = loop.net->probeUnits();
        report.probeFinal.assign(report.probeNames.size(), 0.0);
        report.probeMin.assign(report.probeNames.size(), INFINITY);
        report.probeMax.assign(report.probeNames.size(), -INFINITY);
        probes = &loop.net->probes();
    }

    if (options.csv) writeCsvHeader(options.csv, model, report.probeNames);
    const long n = scenario.steps();
    for (long k = 1; k <= n; ++k) {
        const double t = static_cast<double>(k) * kHostStep;
        loop.inputs(scenario, t, inst.inputs.data());
        if (int32_t rc = inst.step(t, options.snapshotFlag); rc != 0) {
            error = "Step" + model.exportName + "DLL returned " + std::to_string(rc) + " at step " +
                    std::to_string(k);
            return false;
        }
        const auto& out = inst.outputs;
        loop.outputs(out.data());
        if (options.csv) writeCsvRow(options.csv, k, t, out, probes);
        if (options.onStep) options.onStep(k, t, out, probes);
        if (probes)
            for (size_t i = 0; i < probes->size(); ++i) {
                const double v = (*probes)[i];
                report.probeFinal[i] = v;
                report.probeMin[i] = std::min(report.probeMin[i], v);
                report.probeMax[i] = std::max(report.probeMax[i], v);
            }
        for (size_t i = 0; i < stateIdx.size(); ++i) {
            if (stateIdx[i] < 0) continue;
            double v = out[static_cast<size_t>(stateIdx[i])];
            auto& h = report.stateHistory[i];
            if (h.empty() || !sameValue(h.back().value, v)) h.push_back({t, v});
        }
        for (size_t i = 0; i < faultIdx.size(); ++i) {
            if (faultIdx[i] < 0) continue;
            double v = out[static_cast<size_t>(faultIdx[i])];
            if (sameValue(v, sum.faultOutputs[i].noFaultValue)) continue;
            auto& h = report.faultsRaised[i];
            bool seen = std::any_of(h.begin(), h.end(),
                                    [&](const StateChange& c) { return sameValue(c.value, v); });
            if (!seen) h.push_back({t, v});
        }
        for (size_t i = 0; i < finalIdx.size(); ++i) {
            if (finalIdx[i] < 0) continue;
            double v = out[static_cast<size_t>(finalIdx[i])];
            report.finalValue[i] = v;
            report.minValue[i] = std::min(report.minValue[i], v);
            report.maxValue[i] = std::max(report.maxValue[i], v);
        }
        report.steps = k;
        report.endTime = t;
    }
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

std::string formatSummary(const ModelInfo& model, const RunReport& r) {
    std::ostringstream s;
    const SummarySpec& sum = model.summary;
    s << model.name << ": " << r.steps << " steps of 50 us, " << num(r.endTime) << " s\n";
    if (!sum.stateOutputs.empty()) {
        s << "states (value @ time it was first seen):\n";
        constexpr size_t kMaxShown = 12;
        for (size_t i = 0; i < sum.stateOutputs.size(); ++i) {
            const auto& h = r.stateHistory[i];
            s << "  " << sum.stateOutputs[i] << ":";
            for (size_t j = 0; j < h.size() && j < kMaxShown; ++j)
                s << (j ? " ->" : "") << " " << num(h[j].value) << " @" << num(h[j].time) << "s";
            if (h.size() > kMaxShown)
                s << " ... (" << h.size() - kMaxShown << " more changes, last "
                  << num(h.back().value) << " @" << num(h.back().time) << "s)";
            s << "\n";
        }
    }
    if (!sum.faultOutputs.empty()) {
        s << "faults:\n";
        for (size_t i = 0; i < sum.faultOutputs.size(); ++i) {
            const auto& h = r.faultsRaised[i];
            s << "  " << sum.faultOutputs[i].output << ":";
            if (h.empty()) s << " none";
            for (const auto& c : h) s << " " << num(c.value) << " @" << num(c.time) << "s";
            s << "\n";
        }
    }
    if (!sum.finalOutputs.empty()) {
        s << "final values (min .. max over the run):\n";
        for (size_t i = 0; i < sum.finalOutputs.size(); ++i)
            s << "  " << sum.finalOutputs[i] << " = " << num(r.finalValue[i]) << "  ("
              << num(r.minValue[i]) << " .. " << num(r.maxValue[i]) << ")\n";
    }
    if (!r.probeNames.empty()) {
        s << "network " << r.network << " (final, min .. max over the run):\n";
        for (size_t i = 0; i < r.probeNames.size(); ++i)
            s << "  " << r.probeNames[i] << " = " << num(r.probeFinal[i]) << "  (" << num(r.probeMin[i])
              << " .. " << num(r.probeMax[i]) << ")" << (r.probeUnits[i].empty() ? "" : " " + r.probeUnits[i])
              << "\n";
        for (const std::string& line : r.networkLines) s << "  " << line << "\n";
    }
    return s.str();
}

}  // namespace simhost
