// Quellmark on its network with some of its controller variables watched: a
// closed-loop run that keeps, for every step, the named outputs, inputs,
// network probes and state-buffer slots (the controller variables the slot map
// carries), and may write slots before each step. The controller restores its
// carried variables from the state buffer at the start of every step, so a
// slot written there is what that step's firmware starts from.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <simhost/Runner.h>
#include <simhost/Scenario.h>
#include "SlotMap.h"
#include "TestSupport.h"

namespace testsupport {

// Quellmark's default scenario with the lines that start with each `first`
// replaced by its `second` (an empty one drops the line).
inline std::string quellmarkDefaultWith(const std::vector<std::pair<std::string, std::string>>& changes) {
    const std::string text = simhost::findModel("quellmark")->defaultScenario;
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        std::string line = text.substr(at, end - at);
        for (const auto& [first, second] : changes)
            if (line.rfind(first, 0) == 0) line = second;
        if (!line.empty()) out += line + "\n";
        at = end + 1;
    }
    return out;
}

class ProbedRun {
public:
    // Called before every step at t with the instance whose inputs are formed.
    using BeforeStep = std::function<void(double t, simhost::Instance&)>;

    // Runs `scenarioText` (to `duration` s if positive); check ok() after.
    ProbedRun(const std::string& scenarioText, const std::vector<std::string>& names, double duration = 0,
              BeforeStep before = {})
        : names_(names) {
        const simhost::ModelInfo& model = *simhost::findModel("quellmark");
        simhost::Scenario sc;
        std::string error;
        if (!simhost::parseScenario(scenarioText, model, sc, error)) {
            ADD_FAILURE() << error;
            return;
        }
        if (duration > 0) sc.duration = duration;
        auto lib = openModel("quellmark");
        if (!lib) return;
        simhost::ClosedLoop loop;
        loop.net = simhost::plant::makeNetwork(model.name, sc.plant, simhost::kHostStep, error);
        if (!loop.net) {
            ADD_FAILURE() << error;
            return;
        }
        if (!resolve(model, loop.net->probeNames())) return;
        simhost::Instance inst(*lib, model);
        loop.inputs(sc, 0.0, inst.inputs.data());
        if (inst.init() != 0) {
            ADD_FAILURE() << "init failed";
            return;
        }
        loop.outputs(inst.outputs.data());
        const long n = sc.steps();
        values_.reserve(static_cast<size_t>(n) * names_.size());
        for (long k = 1; k <= n; ++k) {
            const double t = static_cast<double>(k) * simhost::kHostStep;
            loop.inputs(sc, t, inst.inputs.data());
            if (before) before(t, inst);
            if (inst.step(t) != 0) {
                ADD_FAILURE() << "step " << k << " failed";
                return;
            }
            loop.outputs(inst.outputs.data());
            const auto& probes = loop.net->probes();
            for (const Source& s : sources_) {
                switch (s.kind) {
                    case Source::Output: values_.push_back(inst.outputs[s.index]); break;
                    case Source::Input: values_.push_back(inst.inputs[s.index]); break;
                    case Source::Probe: values_.push_back(probes[s.index]); break;
                    case Source::Slot: values_.push_back(inst.stateSlot(static_cast<int>(s.index))); break;
                }
            }
            steps_ = k;
        }
        ok_ = true;
    }
    bool ok() const { return ok_; }
    long steps() const { return steps_; }

    // Value at the step taken at t (step k at t = k * 5e-5).
    double at(double t, const std::string& name) const { return cell(step(t), column(name)); }
    // Mean over the steps of [t0, t1).
    double mean(double t0, double t1, const std::string& name) const {
        const int c = column(name);
        double s = 0;
        long n = 0;
        for (long k = std::max(1L, step(t0)); k < step(t1) && k <= steps_; ++k) s += cell(k, c), ++n;
        return n ? s / static_cast<double>(n) : NAN;
    }
    // Largest magnitude over the steps of [t0, t1).
    double maxAbs(double t0, double t1, const std::string& name) const {
        const int c = column(name);
        double m = 0;
        for (long k = std::max(1L, step(t0)); k < step(t1) && k <= steps_; ++k) m = std::max(m, std::fabs(cell(k, c)));
        return m;
    }
    // First time in [t0, t1) at which `pred` holds, or NAN.
    double first(double t0, double t1, const std::string& name, const std::function<bool(double)>& pred) const {
        const int c = column(name);
        for (long k = std::max(1L, step(t0)); k < step(t1) && k <= steps_; ++k)
            if (pred(cell(k, c))) return static_cast<double>(k) * simhost::kHostStep;
        return NAN;
    }
    // Complex amplitude of the component at f Hz over [t0, t1) (a whole number
    // of its periods): x(t) = Re(A e^{j 2 pi f t}) + the rest.
    std::complex<double> phasor(double t0, double t1, const std::string& name, double f = 50.0) const {
        const int c = column(name);
        std::complex<double> s = 0;
        long n = 0;
        for (long k = std::max(1L, step(t0)); k < step(t1) && k <= steps_; ++k, ++n) {
            const double w = 2 * 3.14159265358979323846 * f * static_cast<double>(k) * simhost::kHostStep;
            s += cell(k, c) * std::complex<double>(std::cos(w), -std::sin(w));
        }
        return n ? 2.0 * s / static_cast<double>(n) : std::complex<double>(NAN, NAN);
    }
    double amplitude(double t0, double t1, const std::string& name, double f = 50.0) const {
        return std::abs(phasor(t0, t1, name, f));
    }

private:
    struct Source {
        enum Kind { Output, Input, Probe, Slot } kind;
        size_t index;
    };
    static long step(double t) { return std::lround(t / simhost::kHostStep); }
    static int find(const std::vector<std::string>& list, const std::string& name) {
        const auto it = std::find(list.begin(), list.end(), name);
        return it == list.end() ? -1 : static_cast<int>(it - list.begin());
    }
    bool resolve(const simhost::ModelInfo& model, const std::vector<std::string>& probes) {
        for (const std::string& name : names_) {
            int i;
            if ((i = find(model.outputs, name)) >= 0) {
                sources_.push_back({Source::Output, static_cast<size_t>(i)});
            } else if ((i = find(model.inputs, name)) >= 0) {
                sources_.push_back({Source::Input, static_cast<size_t>(i)});
            } else if ((i = find(probes, name)) >= 0) {
                sources_.push_back({Source::Probe, static_cast<size_t>(i)});
            } else if ((i = slotOf(name)) >= 0) {
                sources_.push_back({Source::Slot, static_cast<size_t>(i)});
            } else {
                ADD_FAILURE() << "no output, input, probe or slot named " << name;
                return false;
            }
        }
        return true;
    }
    int column(const std::string& name) const {
        const int c = find(names_, name);
        EXPECT_GE(c, 0) << name << " not recorded";
        return c;
    }
    double cell(long k, int c) const {
        if (c < 0 || k < 1 || k > steps_) return NAN;
        return values_[static_cast<size_t>(k - 1) * names_.size() + static_cast<size_t>(c)];
    }

    std::vector<std::string> names_;
    std::vector<Source> sources_;
    std::vector<double> values_;
    long steps_ = 0;
    bool ok_ = false;
};

}  // namespace testsupport
