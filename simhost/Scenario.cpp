#include "Scenario.h"

#include "Loader.h"
#include "plant/Network.h"

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace simhost {

namespace {

constexpr double kPi = 3.14159265358979323846;

bool parseNumber(const std::string& token, double& out) {
    if (token.empty()) return false;
    errno = 0;
    char* end = nullptr;
    out = std::strtod(token.c_str(), &end);
    return end && *end == '\0' && errno != ERANGE;
}

}  // namespace

long Scenario::steps() const { return std::lround(duration / kHostStep); }

void Scenario::fillInputs(double t, double* in) const {
    for (size_t i = 0; i < inputs.size(); ++i) in[i] = inputs[i].value(t);
}

int channelIndex(const std::vector<std::string>& names, const std::string& token) {
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == token) return static_cast<int>(i);
    if (token.empty()) return -1;
    char* end = nullptr;
    long k = std::strtol(token.c_str(), &end, 10);
    if (*end != '\0' || k < 0 || k >= static_cast<long>(names.size())) return -1;
    return static_cast<int>(k);
}

bool parseScenario(const std::string& text, const ModelInfo& model, Scenario& out,
                   std::string& error) {
    Scenario sc;
    sc.inputs.assign(model.inputs.size(), ChannelPlan{});
    const std::vector<std::string> networks = plant::networksFor(model.name);
    sc.plant.network = networks.empty() ? "none" : networks.front();
    // Drive signals of any of the model's networks; checked against the chosen one at the end.
    std::vector<std::string> signalNames;
    for (const std::string& n : networks)
        for (const std::string& sig : plant::networkSignals(n)) signalNames.push_back(sig);
    std::vector<std::pair<std::string, int>> signalLines;
    std::istringstream lines(text);
    std::string line;
    int lineNo = 0;
    bool haveDuration = false;
    auto fail = [&](const std::string& why) {
        error = "scenario line " + std::to_string(lineNo) + ": " + why;
        return false;
    };
    while (std::getline(lines, line)) {
        ++lineNo;
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;) w.push_back(s);
        if (w.empty()) continue;

        // Reads w[from..] as numbers into v; exactly `count` of them, or
        // between count and count+optional.
        auto numbers = [&](size_t from, size_t count, size_t optional, std::vector<double>& v) {
            size_t n = w.size() - from;
            if (w.size() < from || n < count || n > count + optional) return false;
            v.clear();
            for (size_t i = from; i < w.size(); ++i) {
                double x;
                if (!parseNumber(w[i], x)) return false;
                v.push_back(x);
            }
            return true;
        };
        auto channel = [&](const std::string& token, int& idx) {
            idx = channelIndex(model.inputs, token);
            return idx >= 0;
        };
        std::vector<double> v;

        if (w[0] == "duration") {
            if (!numbers(1, 1, 0, v) || !(v[0] > 0) || !std::isfinite(v[0]))
                return fail("duration needs one positive number of seconds");
            sc.duration = v[0];
            haveDuration = true;
        } else if (w[0] == "param") {
            if (w.size() != 3) return fail("param needs an index and a value");
            char* end = nullptr;
            long idx = std::strtol(w[1].c_str(), &end, 10);
            double x;
            if (*end != '\0' || idx < 0 || idx >= static_cast<long>(model.params.size()))
                return fail("parameter index '" + w[1] + "' is outside 0.." +
                            std::to_string(model.params.size() - 1));
            if (!parseNumber(w[2], x)) return fail("parameter value '" + w[2] + "' is not a number");
            sc.params.emplace_back(static_cast<int>(idx), x);
        } else if (w[0] == "sine3") {
            int ch[3];
            if (w.size() != 7) return fail("sine3 needs three channels, amplitude, frequency and phase");
            for (int i = 0; i < 3; ++i)
                if (!channel(w[1 + i], ch[i])) return fail("unknown channel '" + w[1 + i] + "'");
            if (!numbers(4, 3, 0, v)) return fail("sine3 amplitude, frequency and phase must be numbers");
            const double shift[3] = {0.0, -120.0, 120.0};
            for (int i = 0; i < 3; ++i) {
                Source s;
                s.kind = Source::Kind::Sine;
                s.a = v[0];
                s.b = v[1];
                s.c = (v[2] + shift[i]) * kPi / 180.0;
                sc.inputs[ch[i]].source = s;
                sc.inputs[ch[i]].given = true;
            }
        } else if (w[0] == "dip") {
            if (w.size() < 5) return fail("dip needs start, duration, level and at least one channel");
            double t0, dur, level;
            if (!parseNumber(w[1], t0) || !parseNumber(w[2], dur) || !parseNumber(w[3], level) ||
                dur < 0)
                return fail("dip start, duration and level must be numbers (duration not negative)");
            for (size_t i = 4; i < w.size(); ++i) {
                int idx;
                if (!channel(w[i], idx)) return fail("unknown channel '" + w[i] + "'");
                sc.inputs[idx].dips.push_back(Dip{t0, dur, level});
            }
        } else if (w[0] == "network") {
            if (w.size() != 2) return fail("network needs one name");
            if (w[1] != "none" && std::find(networks.begin(), networks.end(), w[1]) == networks.end()) {
                std::string known = "none";
                for (const auto& n : networks) known += ", " + n;
                return fail("unknown network '" + w[1] + "' for " + model.name + " (" + known + ")");
            }
            sc.plant.network = w[1];
        } else if (w[0] == "plant") {
            double x;
            if (w.size() != 3 || !parseNumber(w[2], x)) return fail("plant needs a parameter name and a number");
            sc.plant.settings.emplace_back(w[1], x);
        } else if (w[0] == "grid") {
            plant::GridEvent e;
            e.line = lineNo;
            const std::string what = w.size() > 1 ? w[1] : "";
            if (what == "dip" || what == "swell") {
                // grid dip t0 duration level [level_b level_c] [ramp s]
                size_t end = w.size();
                if (end >= 2 && w[end - 2] == "ramp") {
                    if (!parseNumber(w[end - 1], e.ramp)) return fail("ramp needs a number of seconds");
                    end -= 2;
                }
                const size_t n = end - 2;
                if (n != 3 && n != 5) return fail("grid " + what + " needs start, duration and one level or three");
                double x[5];
                for (size_t i = 0; i < n; ++i)
                    if (!parseNumber(w[2 + i], x[i])) return fail("grid " + what + " values must be numbers");
                e.kind = plant::GridEvent::Kind::Dip;
                e.t0 = x[0];
                e.duration = x[1];
                for (int p = 0; p < 3; ++p) e.level[p] = n == 3 ? x[2] : x[2 + p];
            } else if (what == "jump") {
                if (!numbers(2, 2, 0, v)) return fail("grid jump needs a start and an angle in degrees");
                e.kind = plant::GridEvent::Kind::Jump;
                e.t0 = v[0];
                e.value = v[1] * kPi / 180.0;
            } else if (what == "freq") {
                double t0, hz, ramp = 0;
                const bool withRamp = w.size() == 6 && w[4] == "ramp";
                if ((w.size() != 4 && !withRamp) || !parseNumber(w[2], t0) || !parseNumber(w[3], hz) ||
                    (withRamp && !parseNumber(w[5], ramp)))
                    return fail("grid freq needs a start and a frequency in Hz [ramp <s>]");
                e.kind = withRamp ? plant::GridEvent::Kind::FreqRamp : plant::GridEvent::Kind::FreqStep;
                e.t0 = t0;
                e.value = hz;
                e.duration = ramp;
            } else {
                return fail("unknown grid event '" + what + "' (dip, swell, jump, freq)");
            }
            if (std::string why = plant::GridSource::check({e}); !why.empty()) return fail(why);
            sc.plant.grid.push_back(e);
        } else if (w.size() >= 3 && w[1] == "=") {
            int idx = -1;
            const bool isSignal = std::find(signalNames.begin(), signalNames.end(), w[0]) != signalNames.end();
            if (!isSignal && !channel(w[0], idx)) return fail("unknown channel '" + w[0] + "'");
            Source s;
            const std::string& kind = w[2];
            if (kind == "const") {
                if (!numbers(3, 1, 0, v)) return fail("const needs one number");
                s.kind = Source::Kind::Constant;
                s.a = v[0];
            } else if (kind == "step") {
                if (!numbers(3, 3, 0, v)) return fail("step needs time, value before and value after");
                s.kind = Source::Kind::Step;
                s.a = v[0], s.b = v[1], s.c = v[2];
            } else if (kind == "ramp") {
                if (!numbers(3, 4, 0, v) || !(v[1] > v[0]))
                    return fail("ramp needs t0 < t1, v0 and v1");
                s.kind = Source::Kind::Ramp;
                s.a = v[0], s.b = v[1], s.c = v[2], s.d = v[3];
            } else if (kind == "sine") {
                if (!numbers(3, 3, 1, v)) return fail("sine needs amplitude, frequency, phase [offset]");
                s.kind = Source::Kind::Sine;
                s.a = v[0], s.b = v[1], s.c = v[2] * kPi / 180.0, s.d = v.size() > 3 ? v[3] : 0.0;
            } else if (kind == "angle") {
                if (!numbers(3, 1, 1, v)) return fail("angle needs frequency [phase]");
                s.kind = Source::Kind::Angle;
                s.a = v[0], s.c = v.size() > 1 ? v[1] * kPi / 180.0 : 0.0;
            } else if (kind == "pwl") {
                if (!numbers(3, 2, 1000000, v) || v.size() % 2 != 0)
                    return fail("pwl needs pairs of time and value");
                for (size_t i = 2; i < v.size(); i += 2)
                    if (v[i] < v[i - 2]) return fail("pwl times must not decrease");
                s.kind = Source::Kind::Points;
                s.points = v;
            } else {
                return fail("unknown source '" + kind + "' (const, step, ramp, sine, angle, pwl)");
            }
            if (isSignal) {
                ChannelPlan plan;
                plan.source = s;
                plan.given = true;
                sc.plant.signals.emplace_back(w[0], plan);
                signalLines.emplace_back(w[0], lineNo);
            } else {
                sc.inputs[idx].source = s;
                sc.inputs[idx].given = true;
            }
        } else {
            return fail("cannot read '" + line + "'");
        }
    }
    if (!haveDuration) {
        error = "scenario: no duration given";
        return false;
    }
    const std::vector<std::string> own = plant::networkSignals(sc.plant.network);
    for (const auto& [name, at] : signalLines)
        if (std::find(own.begin(), own.end(), name) == own.end()) {
            error = "scenario line " + std::to_string(at) + ": '" + name + "' is no drive signal of network " +
                    sc.plant.network;
            return false;
        }
    if (sc.plant.network != "none") {
        const auto& table = plant::networkParams(sc.plant.network);
        for (const auto& [name, value] : sc.plant.settings)
            if (std::none_of(table.begin(), table.end(), [&](const plant::ParamInfo& p) { return name == p.name; })) {
                error = "scenario: network " + sc.plant.network + " has no parameter '" + name + "'";
                return false;
            }
    } else if (!sc.plant.settings.empty() || !sc.plant.grid.empty()) {
        error = "scenario: plant and grid lines need a network (this one runs with network none)";
        return false;
    }
    out = std::move(sc);
    return true;
}

}  // namespace simhost
