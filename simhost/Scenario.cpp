#include "Scenario.h"

#include "Loader.h"
#include "plant/Network.h"

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace simhost {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A finite number written out in full; NaN, infinities and overflow are no number.
bool parseNumber(const std::string& token, double& out) {
    if (token.empty()) return false;
    errno = 0;
    char* end = nullptr;
    out = std::strtod(token.c_str(), &end);
    return end && *end == '\0' && errno != ERANGE && std::isfinite(out);
}

// A token strtod reads whole as NaN, an infinity or out of range.
bool nonFinite(const std::string& token) {
    if (token.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const double x = std::strtod(token.c_str(), &end);
    return end && *end == '\0' && (errno == ERANGE || !std::isfinite(x));
}

// Half-open time intervals [a, b) overlap; an empty interval overlaps one that holds its start.
bool overlaps(double a0, double a1, double b0, double b1) {
    if (a0 == a1) return b0 <= a0 && a0 < b1;
    if (b0 == b1) return a0 <= b0 && b0 < a1;
    return a0 < b1 && b0 < a1;
}

std::string lineRef(int line) { return " (line " + std::to_string(line) + ")"; }

// Interval of the grid a dip holds, with its ramp back; of a frequency event, its ramp.
void gridSpan(const plant::GridEvent& e, double& a, double& b) {
    a = e.t0;
    b = e.end();
}

bool sameFamily(const plant::GridEvent& x, const plant::GridEvent& y) {
    using K = plant::GridEvent::Kind;
    auto family = [](K k) { return k == K::FreqRamp ? K::FreqStep : k; };
    return family(x.kind) == family(y.kind);
}

// "" or why `e` clashes with an earlier grid event of its kind: two dips (or
// swells) that overlap, two phase jumps at one time, two frequency events at
// one time or while one ramps.
std::string gridOverlap(const std::vector<plant::GridEvent>& earlier, const plant::GridEvent& e) {
    double a0, a1;
    gridSpan(e, a0, a1);
    for (const plant::GridEvent& x : earlier) {
        if (!sameFamily(x, e)) continue;
        double b0, b1;
        gridSpan(x, b0, b1);
        const bool clash = (a0 == a1 && b0 == b1) ? a0 == b0 : overlaps(a0, a1, b0, b1);
        if (clash) return "grid event overlaps the one" + lineRef(x.line);
    }
    return "";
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
    // Lines that set each input, parameter and plant setting (0: none), so
    // that a second statement on one of them is refused.
    std::vector<int> inputLine(model.inputs.size(), 0), paramLine(model.params.size(), 0);
    std::vector<std::pair<std::string, int>> settingLines;
    std::vector<std::vector<int>> dipLines(model.inputs.size());
    int durationLine = 0, networkLine = 0;
    std::istringstream lines(text);
    std::string line;
    int lineNo = 0;
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(lineNo) + ": " + why;
        return false;
    };
    while (std::getline(lines, line)) {
        ++lineNo;
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // "name = value" and "name=value" read alike.
        std::string spaced;
        for (char ch : line) spaced += ch == '=' ? std::string(" = ") : std::string(1, ch);
        std::istringstream words(spaced);
        std::vector<std::string> w;
        for (std::string s; words >> s;) w.push_back(s);
        if (w.empty()) continue;
        for (const std::string& token : w)
            if (nonFinite(token))
                return fail((w[0] == "duration" ? "duration needs one positive number of seconds; '"
                                                : std::string("'")) +
                            token + "' is not a finite number");
        {
            std::string rest;
            for (const auto& t : w) rest += (rest.empty() ? "" : " ") + t;
            line = rest;
        }

        // Reads w[from..] as numbers into v; exactly `count` of them, or
        // between count and count+optional.
        auto numbers = [&](size_t from, size_t count, size_t optional, std::vector<double>& v) {
            if (w.size() < from) return false;
            size_t n = w.size() - from;
            if (n < count || n > count + optional) return false;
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
        // Marks input idx as set by this line; false when a line set it before.
        auto claim = [&](int idx, std::string& why) {
            int& at = inputLine[static_cast<size_t>(idx)];
            if (at != 0) {
                why = "channel '" + model.inputs[static_cast<size_t>(idx)] + "' is already set" + lineRef(at);
                return false;
            }
            at = lineNo;
            return true;
        };
        std::vector<double> v;
        std::string why;

        if (w[0] == "duration") {
            if (w.size() == 3 && w[1] == "=") w.erase(w.begin() + 1);  // "duration = 15" reads too
            if (durationLine != 0) return fail("duration is already given" + lineRef(durationLine));
            if (!numbers(1, 1, 0, v) || !(v[0] > 0))
                return fail("duration needs one positive number of seconds");
            if (v[0] < kHostStep) return fail("duration is shorter than one step (5e-05 s)");
            if (v[0] > kMaxDuration)
                return fail("duration is longer than the limit of " + std::to_string(static_cast<int>(kMaxDuration)) +
                            " s");
            sc.duration = v[0];
            durationLine = lineNo;
        } else if (w[0] == "param") {
            if (w.size() != 3) return fail("param needs an index and a value");
            char* end = nullptr;
            long idx = std::strtol(w[1].c_str(), &end, 10);
            double x;
            if (*end != '\0' || idx < 0 || idx >= static_cast<long>(model.params.size()))
                return fail("parameter index '" + w[1] + "' is outside 0.." +
                            std::to_string(model.params.size() - 1));
            if (!parseNumber(w[2], x)) return fail("parameter value '" + w[2] + "' is not a number");
            int& at = paramLine[static_cast<size_t>(idx)];
            if (at != 0) return fail("parameter " + w[1] + " is already set" + lineRef(at));
            at = lineNo;
            sc.params.emplace_back(static_cast<int>(idx), x);
        } else if (w[0] == "sine3") {
            int ch[3];
            if (w.size() != 7) return fail("sine3 needs three channels, amplitude, frequency and phase");
            for (int i = 0; i < 3; ++i)
                if (!channel(w[1 + i], ch[i])) return fail("unknown channel '" + w[1 + i] + "'");
            if (!numbers(4, 3, 0, v)) return fail("sine3 amplitude, frequency and phase must be numbers");
            for (int i = 0; i < 3; ++i)
                if (!claim(ch[i], why)) return fail(why);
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
            const Dip dip{t0, dur, level};
            for (size_t i = 4; i < w.size(); ++i) {
                int idx;
                if (!channel(w[i], idx)) return fail("unknown channel '" + w[i] + "'");
                auto& plan = sc.inputs[static_cast<size_t>(idx)];
                for (size_t j = 0; j < plan.dips.size(); ++j)
                    if (overlaps(t0, t0 + dur, plan.dips[j].t0, plan.dips[j].t0 + plan.dips[j].duration))
                        return fail("dip on '" + model.inputs[static_cast<size_t>(idx)] + "' overlaps its dip" +
                                    lineRef(dipLines[static_cast<size_t>(idx)][j]));
                plan.dips.push_back(dip);
                dipLines[static_cast<size_t>(idx)].push_back(lineNo);
            }
        } else if (w[0] == "network") {
            if (w.size() != 2) return fail("network needs one name");
            if (networkLine != 0) return fail("network is already chosen" + lineRef(networkLine));
            if (w[1] != "none" && std::find(networks.begin(), networks.end(), w[1]) == networks.end()) {
                std::string known = "none";
                for (const auto& n : networks) known += ", " + n;
                return fail("unknown network '" + w[1] + "' for " + model.name + " (" + known + ")");
            }
            sc.plant.network = w[1];
            networkLine = lineNo;
        } else if (w[0] == "plant") {
            double x;
            if (w.size() != 3 || !parseNumber(w[2], x)) return fail("plant needs a parameter name and a number");
            for (const auto& [name, at] : settingLines)
                if (name == w[1]) return fail("plant parameter '" + w[1] + "' is already set" + lineRef(at));
            settingLines.emplace_back(w[1], lineNo);
            sc.plant.settings.emplace_back(w[1], x);
        } else if (w[0] == "plot") {
            if (w.size() < 2) return fail("plot needs at least one channel");
            sc.plots.push_back({lineNo, std::vector<std::string>(w.begin() + 1, w.end())});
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
            if (std::string bad = plant::GridSource::check({e}); !bad.empty()) return fail(bad);
            if (std::string clash = gridOverlap(sc.plant.grid, e); !clash.empty()) return fail(clash);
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
                for (const auto& [name, at] : signalLines)
                    if (name == w[0]) return fail("drive signal '" + w[0] + "' is already set" + lineRef(at));
                ChannelPlan plan;
                plan.source = s;
                plan.given = true;
                sc.plant.signals.emplace_back(w[0], plan);
                signalLines.emplace_back(w[0], lineNo);
            } else {
                if (!claim(idx, why)) return fail(why);
                sc.inputs[idx].source = s;
                sc.inputs[idx].given = true;
            }
        } else {
            return fail("cannot read '" + line + "': unknown keyword or channel '" + w[0] + "'");
        }
    }
    if (durationLine == 0) {
        error = "no duration given";
        return false;
    }

    const std::vector<std::string> own = plant::networkSignals(sc.plant.network);
    for (const auto& [name, at] : signalLines)
        if (std::find(own.begin(), own.end(), name) == own.end()) {
            error = "line " + std::to_string(at) + ": '" + name + "' is no drive signal of network " +
                    sc.plant.network;
            return false;
        }
    if (sc.plant.network != "none") {
        const auto& table = plant::networkParams(sc.plant.network);
        for (const auto& [name, at] : settingLines)
            if (std::none_of(table.begin(), table.end(), [&](const plant::ParamInfo& p) { return name == p.name; })) {
                error = "line " + std::to_string(at) + ": network " + sc.plant.network + " has no parameter '" +
                        name + "'";
                return false;
            }
    } else if (!settingLines.empty() || !sc.plant.grid.empty()) {
        const int at = !settingLines.empty() ? settingLines.front().second : sc.plant.grid.front().line;
        error = "line " + std::to_string(at) + ": plant and grid lines need a network (this one runs with network none)";
        return false;
    }
    out = std::move(sc);
    return true;
}

}  // namespace simhost
