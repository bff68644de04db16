#include "Scenario.h"

#include "Loader.h"

#include <cerrno>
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

double Source::value(double t) const {
    switch (kind) {
    case Kind::Constant:
        return a;
    case Kind::Step:  // a: time, b: before, c: after
        return t < a ? b : c;
    case Kind::Ramp:  // a: t0, b: t1, c: v0, d: v1
        if (t <= a) return c;
        if (t >= b) return d;
        return c + (d - c) * (t - a) / (b - a);
    case Kind::Sine:  // a: amplitude, b: frequency, c: phase (rad), d: offset
        return a * std::sin(2.0 * kPi * b * t + c) + d;
    case Kind::Angle: {  // a: frequency, c: phase (rad)
        double x = std::fmod(2.0 * kPi * a * t + c, 2.0 * kPi);
        return x < 0 ? x + 2.0 * kPi : x;
    }
    }
    return 0.0;
}

double ChannelPlan::value(double t) const {
    double v = source.value(t);
    for (const Dip& dip : dips)
        if (t >= dip.t0 && t < dip.t0 + dip.duration) v *= dip.level;
    return v;
}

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
        } else if (w.size() >= 3 && w[1] == "=") {
            int idx;
            if (!channel(w[0], idx)) return fail("unknown channel '" + w[0] + "'");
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
            } else {
                return fail("unknown source '" + kind + "' (const, step, ramp, sine, angle)");
            }
            sc.inputs[idx].source = s;
        } else {
            return fail("cannot read '" + line + "'");
        }
    }
    if (!haveDuration) {
        error = "scenario: no duration given";
        return false;
    }
    out = std::move(sc);
    return true;
}

}  // namespace simhost
