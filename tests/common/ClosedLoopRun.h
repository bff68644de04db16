// A whole run of a model on its network, kept step by step (the outputs and
// the network's probes of every step), with the window checks the closed-loop
// tests use; and a run kept only as its report.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <simhost/ChannelRef.h>
#include <simhost/Runner.h>
#include <simhost/Scenario.h>
#include "TestSupport.h"

namespace testsupport {

class ClosedLoopRun {
public:
    // Runs `text` for `model` (to `duration` s if positive); check ok() after.
    ClosedLoopRun(const std::string& model, const std::string& text, double duration = 0) {
        model_ = simhost::findModel(model);
        simhost::Scenario scenario;
        if (!model_ || !simhost::parseScenario(text, *model_, scenario, error_)) return;
        if (duration > 0) scenario.duration = duration;
        simhost::RunOptions options;
        options.libraryPath = libraryPath(model_->libraryFile);
        options.observers.push_back([this](const simhost::StepView& v) {
            rows_.insert(rows_.end(), v.outputs.begin(), v.outputs.end());
            rows_.insert(rows_.end(), v.probes.begin(), v.probes.end());
        });
        ok_ = simhost::runScenario(*model_, scenario, options, report_, error_);
        width_ = model_->outputs.size() + report_.probeNames.size();
    }
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    const simhost::RunReport& report() const { return report_; }
    long steps() const { return width_ ? static_cast<long>(rows_.size() / width_) : 0; }

    // Column of an output or a probe by name (-1 if neither).
    int column(const std::string& name) const {
        const int o = simhost::channelIndex(model_->outputs, name);
        if (o >= 0 && name == model_->outputs[static_cast<size_t>(o)]) return o;
        const auto& p = report_.probeNames;
        const auto it = std::find(p.begin(), p.end(), name);
        return it == p.end() ? -1 : static_cast<int>(model_->outputs.size() + static_cast<size_t>(it - p.begin()));
    }
    // Value at the step taken at t (step k at t = k * 5e-5).
    double at(double t, const std::string& name) const { return cell(step(t), column(name)); }
    // Mean, minimum and maximum over the steps of [t0, t1].
    double mean(double t0, double t1, const std::string& name) const {
        double s = 0;
        long n = 0;
        each(t0, t1, name, [&](double, double v) { s += v, ++n; });
        return n ? s / static_cast<double>(n) : NAN;
    }
    double min(double t0, double t1, const std::string& name) const {
        double m = INFINITY;
        each(t0, t1, name, [&](double, double v) { m = std::min(m, v); });
        return m;
    }
    double max(double t0, double t1, const std::string& name) const {
        double m = -INFINITY;
        each(t0, t1, name, [&](double, double v) { m = std::max(m, v); });
        return m;
    }
    // First time in [t0, t1] at which `pred` holds, or NAN.
    double first(double t0, double t1, const std::string& name, const std::function<bool(double)>& pred) const {
        double found = NAN;
        each(t0, t1, name, [&](double t, double v) {
            if (std::isnan(found) && pred(v)) found = t;
        });
        return found;
    }
    // Means over consecutive windows of `window` s in [t0, t1].
    std::vector<double> windowMeans(double t0, double t1, double window, const std::string& name) const {
        std::vector<double> m;
        for (double a = t0; a + window <= t1 + 1e-9; a += window) m.push_back(mean(a, a + window - 2.5e-5, name));
        return m;
    }

private:
    static long step(double t) { return std::lround(t / simhost::kHostStep); }
    double cell(long k, int col) const {
        if (col < 0 || k < 1 || k > steps()) return NAN;
        return rows_[static_cast<size_t>(k - 1) * width_ + static_cast<size_t>(col)];
    }
    template <class F>
    void each(double t0, double t1, const std::string& name, F f) const {
        const int col = column(name);
        EXPECT_GE(col, 0) << name;
        for (long k = std::max(1L, step(t0)); k <= std::min(steps(), step(t1)); ++k)
            f(static_cast<double>(k) * simhost::kHostStep, cell(k, col));
    }

    const simhost::ModelInfo* model_ = nullptr;
    simhost::RunReport report_;
    std::string error_;
    bool ok_ = false;
    size_t width_ = 0;
    std::vector<double> rows_;
};

// Scenario `text` of model `m` run closed-loop on the model's library into
// `report`, the libraries' console texts held back; `prepare` may add to the
// options (an observer of a channel of the scenario's network) once the
// scenario is read. A scenario that does not read or run fails the test.
inline void runClosedLoop(const simhost::ModelInfo& m, const std::string& text, simhost::RunReport& report,
                          const std::function<void(const simhost::Scenario&, simhost::RunOptions&)>& prepare = {}) {
    simhost::Scenario scenario;
    std::string error;
    EXPECT_TRUE(simhost::parseScenario(text, m, scenario, error)) << error;
    simhost::RunOptions options;
    options.libraryPath = libraryPath(m.libraryFile);
    if (prepare) prepare(scenario, options);
    StdoutCapture quiet;  // the libraries' console texts
    EXPECT_TRUE(simhost::runScenario(m, scenario, options, report, error)) << error;
}

}  // namespace testsupport
