// How each network's controller follows a ramp of the grid frequency: the
// figures of its registry entry (plant::PllRamp) measured on closed-loop runs
// of ramps up and down over the range they hold for, and the same words
// wherever a user reads them: the README, `simhost help scenario` and the
// ramp's warning.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <simhost/ModelInfo.h>
#include <simhost/Runner.h>
#include <simhost/Scenario.h>
#include <simhost/Text.h>
#include <simhost/plant/Network.h>

#include "ClosedLoopRun.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kH = 5e-5;  // s, the host step
constexpr long kCycle = 400;  // steps of one rated period at 50 Hz

// A scenario of each network whose controller runs through a ramp of the
// grid frequency from 50 Hz at t0 to f1 in T s (the cascaded SVG with its
// default scenario's PLL inputs, and its frequency trips where its figures
// say they were measured, or, `defaultTrips`, where its default scenario
// has them).
// `setPoint`: a line of the network's default scenario's setpoints in place of the one here.
std::string scenarioOf(const char* network, double t0, double f1, double T, const std::string& setPoint = "",
                       bool defaultTrips = false) {
    const std::string ramp = "grid freq " + std::to_string(t0) + " " + std::to_string(f1) + " ramp " + std::to_string(T) +
                             "\nduration " + std::to_string(t0 + T + 1) + "\n";
    if (std::string(network) == "dfig") return "network dfig\nspeed = const 1750\nStart = const 1\n" + setPoint + ramp;
    if (std::string(network) == "svg")
        return "network svg\nStart = step 0.5 0 1\nControlMode = const 1\n" +
               (setPoint.empty() ? "QCmd = const 0.3\n" : setPoint) + ramp;
    const simhost::plant::PllRamp& p = *simhost::plant::findNetwork(network)->pll;
    std::istringstream in(simhost::findModel("morrowfen")->defaultScenario);
    std::string text, line;
    const auto trip = [&](const std::string& l) {
        return (l.rfind(p.tripInputs[0], 0) == 0 || l.rfind(p.tripInputs[1], 0) == 0) && !defaultTrips;
    };
    while (std::getline(in, line))
        if (line.rfind("grid ", 0) != 0 && line.rfind("duration", 0) != 0 && line.rfind("ReactivePowerSetpoint", 0) != 0 &&
            !trip(line))
            text += line + "\n";
    if (!defaultTrips)
        for (int i = 0; i < 2; ++i)
            text += std::string(p.tripInputs[i]) + " = const " + simhost::formatG(p.tripsHz[i], 17) + "\n";
    return text + (setPoint.empty() ? "ReactivePowerSetpoint = const 0.5\n" : setPoint) + ramp;
}

// The PLL's frequency in Hz from its output, times the entry's scale.
double toHz(const simhost::plant::PllRamp& p, double v) {
    const std::string unit = p.outputUnit;
    if (unit == "rad/s") return p.scale * v / (2 * kPi);
    if (unit == "pu of 50 Hz") return p.scale * 50 * v;
    return p.scale * v;
}

// What a run shows of the figures of PllRamp (ms), from one-cycle means
// taken at the middle of their window.
struct Measured {
    double peakLo = INFINITY, peakHi = -INFINITY, most = -INFINITY, at = NAN;
    double laterLo = INFINITY, laterHi = -INFINITY, over = -INFINITY, settled = 0;  // settled: s after the end
    double atEnd = NAN;  // at the ramp's end, where the later figure's windows no longer reach
};

// Where the words put the end of the later figure: "... from 0.2 s to N ms
// before its end" (NaN where they do not).
double laterEndsOf(const simhost::plant::PllRamp& p) {
    const std::string words = simhost::plant::pllRampWords(p), tail = " ms before its end (";
    const size_t end = words.find(tail), to = words.rfind(" s to ", end);
    if (end == std::string::npos || to == std::string::npos) return NAN;
    return std::stod(words.substr(to + 6, end - to - 6));
}

Measured measure(const simhost::plant::PllRamp& p, const std::vector<double>& pll, double t0, double f1, double T) {
    const double rate = (f1 - 50) / T;
    const auto grid = [&](long k) {
        const double t = (static_cast<double>(k) + 0.5) * kH;
        return t < t0 ? 50 : t > t0 + T ? f1 : 50 + rate * (t - t0);
    };
    std::vector<double> sumP(pll.size() + 1, 0.0), sumG(pll.size() + 1, 0.0);
    for (size_t k = 0; k < pll.size(); ++k) sumP[k + 1] = sumP[k] + pll[k], sumG[k + 1] = sumG[k] + grid(long(k) + 1);
    // Window of the steps centre - kCycle/2 .. centre + kCycle/2 - 1 (pll[k] is step k + 1).
    const auto meanOf = [&](const std::vector<double>& sum, long centre) {
        const long a = centre - kCycle / 2 - 1, b = a + kCycle;
        return (sum[size_t(b)] - sum[size_t(a)]) / kCycle;
    };
    Measured m;
    const double laterEnds = laterEndsOf(p);  // ms before the end: the words' end of the later figure
    const long first = std::lround(t0 / kH), end = long(pll.size()) - kCycle / 2;
    double worst = 0;  // the overshoot's largest deviation, Hz
    std::vector<std::pair<double, double>> after;  // s after the ramp's end, |deviation| Hz
    for (long c = first + kCycle / 2; c < end; c += 10) {
        const double into = double(c - first) * kH * 1e3;  // ms
        const double lag = (meanOf(sumG, c) - meanOf(sumP, c)) / rate * 1e3;
        if (std::fabs(into - T * 1e3) < 0.25) m.atEnd = lag;
        if (into <= T * 1e3 - laterEnds) {
            if (into >= p.peakFrom - 1e-6 && into <= p.peakTo + 1e-6)
                m.peakLo = std::min(m.peakLo, lag), m.peakHi = std::max(m.peakHi, lag);
            if (into >= 10) m.most = std::max(m.most, lag);
            if (std::fabs(into - p.at) < 0.25) m.at = lag;
            if (into >= p.later - 1e-6) m.laterLo = std::min(m.laterLo, lag), m.laterHi = std::max(m.laterHi, lag);
        } else if (into >= T * 1e3 + 10) {
            const double off = meanOf(sumP, c) - f1;
            m.over = std::max(m.over, off / rate * 1e3);
            worst = std::max(worst, std::fabs(off));
            after.emplace_back(into / 1e3 - T, std::fabs(off));
        }
    }
    for (const auto& [s, off] : after)
        if (off > 0.1 * worst) m.settled = s;
    return m;
}

// Whether a run's figures are inside those of the words.
bool within(const Measured& m, const simhost::plant::PllRamp& p) {
    return m.peakLo >= p.peakLo && m.peakHi <= p.peakHi && m.most <= p.peakHi && m.at >= p.atLo && m.at <= p.atHi &&
           m.laterLo >= p.laterLo && m.laterHi <= p.laterHi && m.over >= p.overLo && m.over <= p.overHi &&
           m.settled <= p.settles;
}

// Each controller's PLL over ramps up and down: at 4 and 10 Hz/s, and at the
// edges of the range its figures were measured on (the slowest and longest,
// the fastest, the largest change; each setpoint of its default scenario
// where they differ): the figures its words give. The sweep below measured
// the whole range.
TEST(PllRamps, EachControllerFollowsARampAsItsWordsSay) {
    struct Case {
        const char* network;
        double t0, f1, T;
        const char* setPoint;  // "" for the scenario's own
    } cases[] = {
        {"dfig", 3, 45, 0.5, ""},      {"dfig", 3, 48, 0.5, ""},      {"dfig", 3, 55, 0.5, ""},
        {"dfig", 3, 52, 0.5, ""},      {"dfig", 3, 48, 2, ""},        {"dfig", 3, 52, 2, ""},
        {"dfig", 3, 45, 0.25, ""},     {"dfig", 3, 55, 0.25, ""},
        {"svg", 2, 47.5, 0.25, ""},    {"svg", 2, 48, 0.5, ""},       {"svg", 2, 52.5, 0.25, ""},
        {"svg", 2, 52, 0.5, ""},       {"svg", 2, 48, 2, "QCmd = const -0.5\n"},
        {"svg", 2, 52.5, 0.2, "QCmd = const 0\n"},
        {"cascaded_svg", 1, 47.5, 0.25, ""}, {"cascaded_svg", 1, 48, 0.5, ""}, {"cascaded_svg", 1, 52.5, 0.25, ""},
        {"cascaded_svg", 1, 52, 0.5, ""},
        {"cascaded_svg", 1, 48, 2, "ReactivePowerSetpoint = const -0.5\n"},
        {"cascaded_svg", 1, 52.5, 0.2, "ReactivePowerSetpoint = const 0\n"},
    };
    for (const Case& c : cases) {
        const simhost::plant::NetworkEntry* net = simhost::plant::findNetwork(c.network);
        ASSERT_NE(net, nullptr);
        ASSERT_NE(net->pll, nullptr) << c.network;
        const simhost::plant::PllRamp& p = *net->pll;
        // The ramps the warnings scale the figures to are ramps like these.
        const double rate = std::fabs(c.f1 - 50) / c.T;
        EXPECT_GE(rate, simhost::plant::kPllRampSlowest - 1e-9) << c.network;
        EXPECT_LE(rate, p.rateHi + 1e-9) << c.network;
        EXPECT_LE(std::fabs(c.f1 - 50), p.dfMax + 1e-9) << c.network;
        EXPECT_GE(c.T, simhost::plant::kPllRampShortest - 1e-9) << c.network;
        EXPECT_LE(c.T, simhost::plant::kPllRampLongest + 1e-9) << c.network;
        EXPECT_GE(c.T * 1e3, p.later) << c.network;
        const simhost::ModelInfo& model = *simhost::findModel(net->model);
        const int out = simhost::channelIndex(model.outputs, p.output);
        ASSERT_GE(out, 0) << p.output;
        std::vector<double> pll;
        simhost::RunReport report;
        testsupport::runClosedLoop(model, scenarioOf(c.network, c.t0, c.f1, c.T, c.setPoint), report,
                                   [&](const simhost::Scenario&, simhost::RunOptions& o) {
                                       o.observers.push_back([&](const simhost::StepView& v) {
                                           // A step without the output is missing from the count below.
                                           if (size_t(out) < v.outputs.size())
                                               pll.push_back(toHz(p, v.outputs[size_t(out)]));
                                       });
                                   });
        ASSERT_EQ(long(pll.size()), std::lround((c.t0 + c.T + 1) / kH)) << c.network;
        ASSERT_FALSE(std::isnan(laterEndsOf(p))) << simhost::plant::pllRampWords(p);
        const Measured m = measure(p, pll, c.t0, c.f1, c.T);
        const std::string what = std::string(c.network) + " to " + std::to_string(c.f1) + " Hz in " +
                                 std::to_string(c.T) + " s: peak " + std::to_string(m.peakLo) + ".." +
                                 std::to_string(m.peakHi) + " most " + std::to_string(m.most) + " at " +
                                 std::to_string(m.at) + " later " + std::to_string(m.laterLo) + ".." +
                                 std::to_string(m.laterHi) + " over " + std::to_string(m.over) + " settled " +
                                 std::to_string(m.settled);
        EXPECT_GE(m.peakLo, p.peakLo) << what;
        EXPECT_LE(m.peakHi, p.peakHi) << what;
        EXPECT_LE(m.most, p.peakHi) << what;
        EXPECT_GE(m.at, p.atLo) << what;
        EXPECT_LE(m.at, p.atHi) << what;
        EXPECT_GE(m.laterLo, p.laterLo) << what;
        EXPECT_LE(m.laterHi, p.laterHi) << what;
        EXPECT_GE(m.over, p.overLo) << what;
        EXPECT_LE(m.over, p.overHi) << what;
        EXPECT_LE(m.settled, p.settles) << what;
        // The later figure ends where its words say: on network dfig, whose
        // controller follows within a millisecond, a window centred at the
        // ramp's end takes in enough of the grid's frequency after it to read
        // outside that band.
        if (std::string(c.network) == "dfig") {
            EXPECT_FALSE(m.atEnd >= p.laterLo && m.atEnd <= p.laterHi) << what << " at the end " << m.atEnd;
        }
    }
}

// The cascaded SVG's figures were measured with its frequency trips out of
// the ramps' way, as its words say: where a ramp stays inside its default
// scenario's trip levels (which the words name) the PLL's output is the same
// with either, step for step; a ramp that takes it to them trips the
// converter there, and its figures fall outside the words' (at 47.5 Hz it
// is back within a tenth of its overshoot only 0.99 s after the ramp, not
// 0.1 s), where with the trips out of the way it does not trip and they hold.
TEST(PllRamps, TheCascadedFiguresNameTheTripsTheyWereMeasuredWith) {
    const simhost::plant::PllRamp& p = *simhost::plant::findNetwork("cascaded_svg")->pll;
    ASSERT_NE(p.tripInputs[0], nullptr);
    const simhost::ModelInfo& model = *simhost::findModel("morrowfen");
    for (int i = 0; i < 2; ++i) {
        const std::string line = std::string(p.tripInputs[i]) + " = const ";
        const size_t at = model.defaultScenario.find(line);
        ASSERT_NE(at, std::string::npos) << line;
        EXPECT_EQ(std::stod(model.defaultScenario.substr(at + line.size())), p.defaultTripsHz[i]) << line;
        // Out of the way of every ramp the figures were measured on.
        EXPECT_GT(std::fabs(p.tripsHz[i] - 50), p.dfMax + 1) << line;
    }
    const std::string words = simhost::plant::pllRampWords(p);
    EXPECT_NE(words.find("trips (OverFrequencyTripLevel, UnderFrequencyTripLevel) at 60 and 40 Hz"), std::string::npos)
        << words;
    EXPECT_NE(words.find("at its default scenario's trip levels, 52 and 47.5 Hz, a ramp that takes its frequency to "
                         "them trips the converter"),
              std::string::npos)
        << words;
    const int out = simhost::channelIndex(model.outputs, p.output);
    ASSERT_GE(out, 0);
    struct Run {
        std::vector<double> pll;
        bool tripped = false;
    };
    const auto run = [&](double f1, double T, bool defaultTrips) {
        Run r;
        simhost::RunReport report;
        testsupport::runClosedLoop(model, scenarioOf("cascaded_svg", 1, f1, T, "", defaultTrips), report,
                                   [&](const simhost::Scenario&, simhost::RunOptions& o) {
                                       o.observers.push_back([&](const simhost::StepView& v) {
                                           if (size_t(out) < v.outputs.size()) r.pll.push_back(toHz(p, v.outputs[size_t(out)]));
                                       });
                                   });
        r.tripped = report.tripped;
        return r;
    };
    for (const auto& [f1, T] : {std::pair{48.0, 0.2}, std::pair{51.5, 0.5}}) {
        const Run moved = run(f1, T, false), own = run(f1, T, true);
        EXPECT_FALSE(moved.tripped || own.tripped) << f1;
        EXPECT_EQ(moved.pll, own.pll) << f1;
    }
    for (const double f1 : {52.5, 47.5}) {
        const double T = 0.25;
        const Run moved = run(f1, T, false), own = run(f1, T, true);
        EXPECT_FALSE(moved.tripped) << f1;
        EXPECT_TRUE(own.tripped) << f1;
        ASSERT_EQ(long(own.pll.size()), std::lround((1 + T + 1) / kH)) << f1;
        const Measured m = measure(p, own.pll, 1, f1, T), held = measure(p, moved.pll, 1, f1, T);
        EXPECT_TRUE(within(held, p)) << f1;
        EXPECT_FALSE(within(m, p)) << f1;
    }
}

// The text with its line breaks, runs of blanks and code marks read as one blank.
std::string flat(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '`') continue;
        const bool blank = c == ' ' || c == '\n' || c == '\t';
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out += blank ? ' ' : c;
    }
    return out;
}

std::string readme() {
    std::ifstream in(std::string(EMT_SOURCE_DIR) + "/README.md");
    std::stringstream whole;
    whole << in.rdbuf();
    return flat(whole.str());
}

// Every surface says what each controller's PLL does in the same words: the
// README, the scenario help of the network's model and the warning of a
// ramp faster than the rate a grid has.
TEST(PllRamps, TheReadmeTheHelpAndTheWarningSayItInTheSameWords) {
    const std::string text = readme();
    for (const simhost::plant::NetworkEntry& net : simhost::plant::networkRegistry()) {
        ASSERT_NE(net.pll, nullptr) << net.name;
        const std::string words = simhost::plant::pllRampWords(*net.pll);
        struct Surface {
            const char* name;
            std::string text, wants;
        };
        simhost::Scenario sc;
        std::string error, warned;
        ASSERT_TRUE(simhost::parseScenario("network " + std::string(net.name) + "\nduration 3\ngrid freq 1 48 ramp 0.2\n",
                                           *simhost::findModel(net.model), sc, error))
            << error;
        for (const std::string& w : sc.warnings) warned += w + "\n";
        const Surface surfaces[] = {
            {"README", text, "on network " + std::string(net.name) + " " + words},
            {"help", flat(simhost::plant::scenarioHelpNetworks(net.model)), words},
            {"warning", warned, "on network " + std::string(net.name) + " "},
            {"warning", warned, words + " (at 10 Hz/s: "},
        };
        for (const Surface& s : surfaces) EXPECT_NE(s.text.find(s.wants), std::string::npos) << s.name << ": " << s.wants;
    }
}

// The warning scales the figures to a ramp only where it is like the ramps
// they were measured on: one faster or larger than those, shorter than the
// time the figures reach into a ramp or longer than the longest, is said to
// be none of them, with no figure in Hz (a 2 ms ramp of 1 Hz was "7.2-9.5 Hz
// behind at the most"). Its bands in Hz differ at the digits they print.
TEST(PllRamps, AWarningScalesTheFiguresOnlyToARampLikeThoseMeasured) {
    struct Case {
        const char* ramp;
        bool dfig, svgs;  // scaled on network dfig, on the two SVG networks
    } cases[] = {
        {"grid freq 1 48 ramp 0.2", true, true},      // 10 Hz/s over 0.2 s
        {"grid freq 1 47.5 ramp 0.2", true, true},    // 12.5 Hz/s, 2.5 Hz
        {"grid freq 1 47.4 ramp 0.2", true, false},   // 13 Hz/s, 2.6 Hz: beyond the SVGs' 2.5 Hz
        {"grid freq 1 45 ramp 0.25", true, false},    // 20 Hz/s, 5 Hz
        {"grid freq 1 48 ramp 0.5", false, false},    // 4 Hz/s: no warning at all
        {"grid freq 1 49 ramp 0.002", false, false},  // 500 Hz/s over 2 ms
        {"grid freq 1 44.5 ramp 0.25", false, false}, // 22 Hz/s
        {"grid freq 1 49.5 ramp 0.1", false, false},  // 5 Hz/s, but over 0.1 s only
        {"grid freq 1 40 ramp 2.4", false, false},    // 4.2 Hz/s over 2.4 s, 10 Hz
    };
    // Each "a-b Hz" of a text: its two ends.
    const auto bands = [](const std::string& text) {
        std::vector<std::pair<std::string, std::string>> out;
        for (size_t at = text.find(" Hz"); at != std::string::npos; at = text.find(" Hz", at + 1)) {
            size_t from = at;
            while (from > 0 && (std::isdigit(static_cast<unsigned char>(text[from - 1])) || text[from - 1] == '.' ||
                                text[from - 1] == '-'))
                --from;
            const std::string figure = text.substr(from, at - from);
            const size_t dash = figure.find('-');
            if (dash != std::string::npos && dash > 0) out.emplace_back(figure.substr(0, dash), figure.substr(dash + 1));
        }
        return out;
    };
    for (const simhost::plant::NetworkEntry& net : simhost::plant::networkRegistry()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(net.name) + ": " + c.ramp);
            simhost::Scenario sc;
            std::string error, warned;
            ASSERT_TRUE(simhost::parseScenario("network " + std::string(net.name) + "\nduration 4\n" + c.ramp + "\n",
                                               *simhost::findModel(net.model), sc, error))
                << error;
            for (const std::string& w : sc.warnings) warned += w + "\n";
            const bool warnedOfRamp = warned.find(simhost::plant::pllRampWords(*net.pll)) != std::string::npos;
            if (std::string(c.ramp) == "grid freq 1 48 ramp 0.5") {
                EXPECT_FALSE(warnedOfRamp) << warned;
                continue;
            }
            ASSERT_TRUE(warnedOfRamp) << warned;
            const bool scaled = std::string(net.name) == "dfig" ? c.dfig : c.svgs;
            EXPECT_EQ(warned.find(" Hz behind at the most") != std::string::npos, scaled) << warned;
            EXPECT_EQ(warned.find("is not one of them, and the figures are not scaled to it") != std::string::npos,
                      !scaled)
                << warned;
            for (const auto& [lo, hi] : bands(warned)) EXPECT_NE(lo, hi) << lo << "-" << hi << " Hz";
        }
    }
}

// A band prints each end with the digits at which they differ, or one figure.
TEST(PllRamps, ABandPrintsItsEndsWithDigitsThatDiffer) {
    struct Case {
        double lo, hi;
        const char* text;
    } cases[] = {
        {0.1, 0.105, "0.1-0.105 Hz"}, {0.12, 0.18, "0.12-0.18 Hz"}, {0.1, 0.1, "0.1 Hz"},
        {1.5, 1.5000001, "1.5 Hz"},  {0.0995, 0.1005, "0.0995-0.101 Hz"},
    };
    for (const Case& c : cases) EXPECT_EQ(simhost::plant::bandText(c.lo, c.hi, "Hz"), c.text);
}

}  // namespace

// The sweep the figures were measured by (run on purpose, it takes minutes:
// --gtest_also_run_disabled_tests --gtest_filter='*Sweep*'): every network at
// each setpoint of its default scenario, ramps up and down at 1 to 20 Hz/s
// lasting 0.2 to 2 s, of at most SWEEP_DF Hz; it prints each figure's range.
void sweep(const char* network, double dfMax, const std::vector<std::string>& setPoints) {
    const simhost::plant::NetworkEntry* net = simhost::plant::findNetwork(network);
    ASSERT_NE(net, nullptr);
    const simhost::plant::PllRamp& p = *net->pll;
    const simhost::ModelInfo& model = *simhost::findModel(net->model);
    const int out = simhost::channelIndex(model.outputs, p.output);
    ASSERT_GE(out, 0);
    for (const double scale : {1.0}) {
        Measured all;
        all.at = INFINITY;
        double atHi = -INFINITY, overLo = INFINITY;
        for (const std::string& sp : setPoints) {
            Measured group;
            group.at = INFINITY;
            double gAtHi = -INFINITY, gOverLo = INFINITY;
            for (const double rate : {1.0, 2.0, 4.0, 10.0, 12.5, 20.0})
                for (double T : {0.2, 0.5, 1.0, 2.0, dfMax / rate}) {
                    if (T < 0.2 - 1e-9 || T > 2 + 1e-9 || rate * T > dfMax + 1e-9) continue;
                    if (T == dfMax / rate && (T == 0.2 || T == 0.5 || T == 1.0 || T == 2.0)) continue;
                    for (const double sign : {-1.0, 1.0}) {
                        const double f1 = 50 + sign * rate * T, t0 = 4;
                        const std::string text = scenarioOf(network, t0, f1, T, sp);
                        std::vector<double> pll;
                        simhost::RunReport report;
                        testsupport::runClosedLoop(model, text, report,
                                                   [&](const simhost::Scenario&, simhost::RunOptions& o) {
                                                       o.observers.push_back([&](const simhost::StepView& v) {
                                                           if (size_t(out) < v.outputs.size())
                                                               pll.push_back(scale * toHz(p, v.outputs[size_t(out)]));
                                                       });
                                                   });
                        ASSERT_EQ(long(pll.size()), std::lround((t0 + T + 1) / kH));
                        const Measured m = measure(p, pll, t0, f1, T);
                        std::printf("%s %s rate %g T %g %s: peak %.2f..%.2f most %.2f at %.2f later %.2f..%.2f over %.2f "
                                    "settled %.2f\n",
                                    network, sp.empty() ? "-" : sp.substr(0, sp.size() - 1).c_str(), rate, T,
                                    sign > 0 ? "up" : "down", m.peakLo, m.peakHi, m.most, m.at, m.laterLo, m.laterHi,
                                    m.over, m.settled);
                        for (Measured* g : {&group, &all}) {
                            g->peakLo = std::min(g->peakLo, m.peakLo), g->peakHi = std::max(g->peakHi, m.peakHi);
                            g->most = std::max(g->most, m.most), g->at = std::min(g->at, m.at);
                            g->laterLo = std::min(g->laterLo, m.laterLo), g->laterHi = std::max(g->laterHi, m.laterHi);
                            g->over = std::max(g->over, m.over), g->settled = std::max(g->settled, m.settled);
                        }
                        gAtHi = std::max(gAtHi, m.at), atHi = std::max(atHi, m.at);
                        gOverLo = std::min(gOverLo, m.over), overLo = std::min(overLo, m.over);
                    }
                }
            std::printf("== %s scale %.6f %s: peak %.2f..%.2f most %.2f at %.2f..%.2f later %.2f..%.2f over %.2f..%.2f "
                        "settled %.2f\n",
                        network, scale, sp.c_str(), group.peakLo, group.peakHi, group.most, group.at, gAtHi,
                        group.laterLo, group.laterHi, gOverLo, group.over, group.settled);
        }
        std::printf("=== %s scale %.6f all: peak %.2f..%.2f most %.2f at %.2f..%.2f later %.2f..%.2f over %.2f..%.2f "
                    "settled %.2f\n",
                    network, scale, all.peakLo, all.peakHi, all.most, all.at, atHi, all.laterLo, all.laterHi, overLo,
                    all.over, all.settled);
    }
}

TEST(PllRampsSweep, DISABLED_Dfig) {
    sweep("dfig", 5, {"", "QPowerCommand = const 1e6\n", "TorqueCommand = pwl 2.8 0 3.5 38197\n"});
}
TEST(PllRampsSweep, DISABLED_Svg) {
    sweep("svg", 2.5, {"", "QCmd = const -0.5\n", "QCmd = const 0\n"});
}
TEST(PllRampsSweep, DISABLED_CascadedSvg) {
    sweep("cascaded_svg", 2.5,
          {"ReactivePowerSetpoint = const 0.5\n", "ReactivePowerSetpoint = const 0\n", "ReactivePowerSetpoint = const -0.5\n"});
}
