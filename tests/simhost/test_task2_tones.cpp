// What a tone on one of Quellmark's inputs becomes in the 1 ms values its
// Task2 reads, against what the warning of that tone says of each value it
// names: the gains it prints (the mean's, after a frame's f - f0 and f + f0,
// a low-pass, a ramp, the model's loop), measured on runs with the tone at
// 499, 1000, 1500 and 2000 Hz against a run without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <simhost/ChannelRef.h>
#include <simhost/ModelInfo.h>
#include <simhost/SampledTones.h>
#include <simhost/Scenario.h>
#include <simhost/Text.h>

#include "ClosedLoopRun.h"
#include "SlotMap.h"

namespace {

constexpr double kH = 5e-5;  // s, the host step
const double kTones[] = {499, 1000, 1500, 2000};

const simhost::ModelInfo& quellmark() { return *simhost::findModel("quellmark"); }

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// `base` with the line that sets `key` (a channel, "Start", "duration") put
// in place of its own, or added.
std::string withLine(const std::string& base, const std::string& key, const std::string& line) {
    std::istringstream in(base);
    std::string out, l;
    bool put = false;
    while (std::getline(in, l)) {
        const bool ofKey = l.rfind(key + " ", 0) == 0 || l.rfind(key + "=", 0) == 0;
        if (ofKey && !put) out += line + "\n";
        if (!ofKey) out += l + "\n";
        put = put || ofKey;
    }
    return put ? out : out + line + "\n";
}

// The named controller values (slots of the state buffer) as Task2 leaves
// them, one per 1 ms frame from `from` s on: Task2 runs at step 17 and every
// 20th step after it.
using Series = std::map<std::string, std::vector<double>>;
Series task2Values(const std::string& text, const std::vector<std::string>& names, double from) {
    std::vector<int> slots;
    for (const std::string& n : names) {
        slots.push_back(testsupport::slotOf(n));
        EXPECT_GE(slots.back(), 0) << n;
    }
    Series out;
    simhost::RunReport report;
    testsupport::runClosedLoop(quellmark(), text, report, [&](const simhost::Scenario&, simhost::RunOptions& o) {
        o.observers.push_back([&](const simhost::StepView& v) {
            const long k = std::lround(v.t / kH);
            if (v.t < from - 1e-9 || (k - 17) % 20 != 0) return;
            for (size_t i = 0; i < names.size(); ++i)
                out[names[i]].push_back(slots[i] >= 0 ? v.instance.stateSlot(slots[i]) : NAN);
        });
    });
    return out;
}

// The largest deviation of a tone's run from the run without it: of one
// value, or of the vector of two (d and q).
double largestDeviation(const Series& tone, const Series& none, const std::string& d, const std::string& q = "") {
    const std::vector<double>& a = tone.at(d);
    const std::vector<double>& b = none.at(d);
    EXPECT_EQ(a.size(), b.size()) << d;
    double most = 0;
    for (size_t n = 0; n < std::min(a.size(), b.size()); ++n) {
        double dev = a[n] - b[n];
        if (!q.empty()) {
            const std::vector<double>& aq = tone.at(q);
            const std::vector<double>& bq = none.at(q);
            if (n >= aq.size() || n >= bq.size()) break;
            dev = std::hypot(dev, aq[n] - bq[n]);
        }
        most = std::max(most, std::fabs(dev));
    }
    return most;
}

// What the warning says of the values `names`: the gain of each part (least
// and largest, over the frames or the speed range), the model's loop on
// them, whether it says "at most" and whether the mean cancels the tone.
// Absent where the warning does not name them.
struct Said {
    bool named = false;
    std::vector<std::pair<double, double>> gains;
    double loopLo = 1, loopHi = 1;
    bool atMost = false, cancelled = false;
};

std::vector<std::string> split(std::string text, const std::string& by) {
    std::vector<std::string> out;
    for (size_t at; (at = text.find(by)) != std::string::npos; text = text.substr(at + by.size()))
        out.push_back(text.substr(0, at));
    out.push_back(text);
    return out;
}

Said said(const std::string& warning, const std::string& names) {
    Said s;
    // "... . <Names> (how), when: [after <ramp>, ]gain[s] <g> at <hz> Hz[, <g> at <hz> Hz and ...] through ... . <next>",
    // a sentence each, whose first word is a capital where it is not a value's name
    std::string named = names + (names.find(' ') == std::string::npos ? ":" : "");
    if (named.rfind("the ", 0) == 0) named[0] = 'T';
    const size_t at = warning.find(". " + named);
    if (at == std::string::npos) return s;
    std::string group = warning.substr(at + 2);
    group = group.substr(0, group.find(". "));
    size_t g = group.find("gains ");
    size_t len = 6;
    if (g == std::string::npos || group.find("gain ") < g) g = group.find("gain "), len = 5;
    const size_t through = group.find(" through ", g);
    if (g == std::string::npos || through == std::string::npos) return s;
    std::string list = group.substr(g + len, through - g - len);
    for (size_t a; (a = list.find(" and ")) != std::string::npos;) list.replace(a, 5, ", ");
    for (const std::string& item : split(list, ", ")) {
        const std::string gain = item.substr(0, item.find(" at "));
        const std::vector<std::string> ends = split(gain, " to ");
        s.gains.emplace_back(std::stod(ends.front()), std::stod(ends.back()));
    }
    const size_t loop = group.find(" times that with ");
    if (loop != std::string::npos) {
        const size_t from = group.rfind(", and ", loop);
        const std::vector<std::string> ends = split(group.substr(from + 6, loop - from - 6), " to ");
        s.loopLo = std::stod(ends.front()), s.loopHi = std::stod(ends.back());
    }
    s.named = true;
    s.atMost = has(group, "at most");
    s.cancelled = has(group, "the mean cancels it");
    return s;
}

// The row of the table whose values are `names`, and those values.
const simhost::ModelInfo::SampledInputs& rowOf(const std::string& names) {
    for (const auto& s : quellmark().sampledInputs)
        for (const auto& v : s.values)
            if (v.names == names) return s;
    ADD_FAILURE() << "no row of " << names;
    return quellmark().sampledInputs.front();
}

// One value (or a d and q pair) and its size per unit of the tone's: 1
// where it is in the input's unit, a frame's parts too (the warning's gains
// count what of the tone the phases' transform leaves them).
struct Watched {
    std::string names;  // as the warning names them
    std::string d, q;   // the slots measured ("" for q: a single value)
    double share;       // the value's unit per the input's
    double level = 0;   // the size of what it is computed from, for the floats' rounding (0: its own)
};

// Runs `input` with a tone of `amplitude` at each of kTones (at phases 0
// and 90 degrees; a source line made by `tone(hz, phase)`) against `base`
// without it, and checks each watched value against the warning of that
// tone: its deviation is at most what the printed gains allow, and at one of
// the two phases at least 0.9 of the least they give (sqrt(2) less for a
// single value, whose alias at 0 or 500 Hz its phase sets; the root of the
// squares for a pair, whose two parts its phase turns against each other).
// Where the warning says the mean cancels the tone, the values do not move.
// "at most" is said where the parts land on 0 Hz or half the rate, or
// together: at 1000, 1500 and 2000 Hz, not at 499 (nor at `more`, tones
// away from a multiple of 500 Hz).
void expectTheWarningsGains(const std::string& base, const std::string& input, double amplitude,
                            const std::function<std::string(double hz, double phase)>& tone,
                            const std::vector<Watched>& watched, double from, bool boundAt499 = false,
                            const std::vector<double>& more = {}) {
    std::vector<std::string> slots;
    for (const Watched& w : watched) {
        slots.push_back(w.d);
        if (!w.q.empty()) slots.push_back(w.q);
    }
    const Series none = task2Values(base, slots, from);
    std::vector<double> tones(std::begin(kTones), std::end(kTones));
    tones.insert(tones.end(), more.begin(), more.end());
    for (const double hz : tones) {
        SCOPED_TRACE(input + " at " + simhost::formatG(hz, 6) + " Hz");
        simhost::Scenario sc;
        std::string error;
        ASSERT_TRUE(simhost::parseScenario(withLine(base, input, tone(hz, 0)), quellmark(), sc, error)) << error;
        std::string warning;
        for (const std::string& w : sc.warnings)
            if (has(w, input + ": ")) warning = w;
        const Series at0 = task2Values(withLine(base, input, tone(hz, 0)), slots, from);
        const Series at90 = task2Values(withLine(base, input, tone(hz, 90)), slots, from);
        for (const Watched& w : watched) {
            SCOPED_TRACE(w.names);
            const Said s = said(warning, w.names);
            // A single value sees a tone below half the rate as itself: no
            // alias, nothing named; a pair in a frame sees it at f + f0.
            if (w.q.empty() && hz < 500) {
                EXPECT_FALSE(s.named) << warning;
                continue;
            }
            ASSERT_TRUE(s.named) << warning;
            const double most = std::max(largestDeviation(at0, none, w.d, w.q), largestDeviation(at90, none, w.d, w.q));
            const double level = w.level > 0 ? w.level : std::fabs(none.at(w.d).empty() ? 0 : none.at(w.d).front());
            const double slack = 1e-5 * level + 1e-6 * amplitude * w.share;  // the floats' rounding
            double hi = 0, sq = 0;
            for (const auto& [lo, h] : s.gains) hi += h * s.loopHi, sq += lo * s.loopLo * lo * s.loopLo;
            const double amp = amplitude * w.share;
            EXPECT_LE(most, amp * hi * 1.01 + slack) << warning;
            if (s.cancelled) continue;
            const double least = w.q.empty() ? std::sqrt(sq) / std::sqrt(2.0) : std::sqrt(sq);
            EXPECT_GE(most, 0.9 * amp * least) << warning;
            EXPECT_EQ(s.atMost, std::fmod(hz, 500) == 0 || boundAt499) << warning;
        }
    }
}

std::string sine(const std::string& input, double amplitude, double hz, double phase, double offset = 0) {
    return input + " = sine " + simhost::formatG(amplitude, 17) + " " + simhost::formatG(hz, 17) + " " +
           simhost::formatG(phase, 17) + (offset != 0 ? " " + simhost::formatG(offset, 17) : "");
}

// The open-loop run, 1.8 s, its values watched from 0.8 s.
std::string openLoop() { return withLine(quellmark().openLoopScenario, "duration", "duration 1.8"); }

// The line side's samples, the latest of each rotor-side pick: its line
// voltage as itself, its current in the grid PLL's frame (no other current
// flows in the open-loop run, whose grid PLL the current does not move).
TEST(Task2Tones, TheLineSidesValuesSeeAToneAsTheWarningSays) {
    const std::string base = openLoop();
    expectTheWarningsGains(withLine(base, "CircBkrVoltAB", "CircBkrVoltAB = const 0"), "CircBkrVoltAB", 20,
                           [](double hz, double ph) { return sine("CircBkrVoltAB", 20, hz, ph); },
                           {{"lsc_VabT2 and lsc_VbcT2", "lsc_VabT2", "", 1}}, 0.8);
    expectTheWarningsGains(base, "LineCurA", 20, [](double hz, double ph) { return sine("LineCurA", 20, hz, ph); },
                           {{"lsc_IdFbkT2 and lsc_IqFbkT2", "lsc_IdFbkT2", "lsc_IqFbkT2", 1}}, 0.8);
}

// The DC link, the line side's held samples and the rotor side's own.
TEST(Task2Tones, TheDcLinkValuesSeeAToneAsTheWarningSays) {
    expectTheWarningsGains(openLoop(), "VoltDCbus", 20,
                           [](double hz, double ph) { return sine("VoltDCbus", 20, hz, ph, 1700); },
                           {{"lsc_VdcFbkT2", "lsc_VdcFbkT2", "", 1}, {"gsc_VdcFbkT2", "gsc_VdcFbkT2", "", 1}}, 0.8);
}

// The stator voltage while the stator contactor is open, in the stator
// PLL's frame: with the run command off the rotor side never starts, the
// contactor stays open and the stator PLL follows the grid PLL at 50 Hz
// (running its own loop on a stator voltage that is the tone alone, it
// would not).
TEST(Task2Tones, TheStatorVoltagesValuesSeeAToneAsTheWarningSays) {
    expectTheWarningsGains(withLine(openLoop(), "Start", "Start = const 0"), "StatorABFilt", 20,
                           [](double hz, double ph) { return sine("StatorABFilt", 20, hz, ph); },
                           {{"stator_VdFbkT2, stator_VqFbkT2, stator_VMagT2 and stator_PllOmegaT2", "stator_VdFbkT2",
                             "stator_VqFbkT2", 1}},
                           0.8);
}

// The stator current in the grid PLL's frame; its phases' squares, of a
// tone alone in the open-loop run, carry only the tone's own square: half
// its amplitude squared as their mean, and as much again at 2 f.
TEST(Task2Tones, TheStatorCurrentsValuesSeeAToneAsTheWarningSays) {
    expectTheWarningsGains(openLoop(), "StatorCurA", 20,
                           [](double hz, double ph) { return sine("StatorCurA", 20, hz, ph); },
                           {{"stator_IdFbkT2 and stator_IqFbkT2", "stator_IdFbkT2", "stator_IqFbkT2", 1}},
                           0.8);
    const double amplitude = 20;
    for (const double hz : kTones) {
        SCOPED_TRACE(hz);
        simhost::Scenario sc;
        std::string error;
        ASSERT_TRUE(simhost::parseScenario(withLine(openLoop(), "StatorCurA", sine("StatorCurA", amplitude, hz, 0)),
                                           quellmark(), sc, error));
        ASSERT_EQ(sc.warnings.size(), 1u);
        const Said s = said(sc.warnings[0], "the phases' squares stator_Ia2T2 to stator_Ic2T2");
        ASSERT_TRUE(s.named) << sc.warnings[0];
        ASSERT_EQ(s.gains.size(), 3u) << sc.warnings[0];
        const double half = amplitude * amplitude / 2;
        double most = 0;
        for (const double phase : {0.0, 90.0}) {
            const Series v = task2Values(withLine(openLoop(), "StatorCurA", sine("StatorCurA", amplitude, hz, phase)),
                                         {"stator_Ia2T2"}, 0.8);
            ASSERT_FALSE(v.at("stator_Ia2T2").empty());
            for (const double x : v.at("stator_Ia2T2")) {
                EXPECT_LE(std::fabs(x - half), half * s.gains[2].second * 1.01 + 1e-3) << sc.warnings[0];
                most = std::max(most, std::fabs(x - half));
            }
        }
        EXPECT_GE(most, 0.9 * half * s.gains[2].first / std::sqrt(2.0)) << sc.warnings[0];
    }
}

// The rotor current: its phases as themselves; in the control frame, which
// the open-loop run's rotor angle (50 Hz on a 50 Hz grid) holds still, as a
// rotor current at fr = 0 (the figures at that frequency, inside the range
// the warning gives over the speed range).
TEST(Task2Tones, TheRotorCurrentsValuesSeeAToneAsTheWarningSays) {
    expectTheWarningsGains(openLoop(), "RotorCurA", 20,
                           [](double hz, double ph) { return sine("RotorCurA", 20, hz, ph); },
                           {{"gsc_IaT2 to gsc_IcT2", "gsc_IaT2", "", 1},
                            {"gsc_IdFbkT2 and gsc_IqFbkT2 (in the control frame)", "gsc_IdFbkT2", "gsc_IqFbkT2", 1}},
                           0.8, true);
}

// The speed: gsc_OmegaRotorT2 as the speed itself, gsc_SpeedFbkT2 and the
// rpm after the speed's low-pass, 80 to 190 times less from 499 to 2000 Hz.
TEST(Task2Tones, TheSpeedValuesSeeAToneAsTheWarningSays) {
    const std::string base = openLoop();
    const Series level = task2Values(base, {"gsc_OmegaRotorT2", "gsc_SpeedFbkT2", "gsc_SpeedRpmT2"}, 0.8);
    // Each value per unit of speedPU (1 pu in the run).
    const auto perPu = [&](const char* v) { return level.at(v).front(); };
    expectTheWarningsGains(base, "speedPU", 0.01, [](double hz, double ph) { return sine("speedPU", 0.01, hz, ph, 1); },
                           {{"gsc_OmegaRotorT2", "gsc_OmegaRotorT2", "", perPu("gsc_OmegaRotorT2")},
                            {"gsc_SpeedFbkT2 and gsc_SpeedRpmT2", "gsc_SpeedFbkT2", "", perPu("gsc_SpeedFbkT2")},
                            {"gsc_SpeedFbkT2 and gsc_SpeedRpmT2", "gsc_SpeedRpmT2", "", perPu("gsc_SpeedRpmT2")}},
                           0.8);
}

// The torque command on network dfig, with the rotor side running: through
// its ramp and the mean into gsc_TorqueCmdInT2, and with the torque
// estimate's answer into gsc_TorqueErrT2 (at 777 Hz too, where that answer
// adds a third to the command's part). A tone just under the size the
// warning gives for its ramp passes it whole, one a third over it does not
// (at 2000 Hz, where the mean cancels what passes whole).
TEST(Task2Tones, TheTorqueValuesSeeAToneAsTheWarningSays) {
    const std::string base = withLine(withLine(quellmark().defaultScenario, "duration", "duration 4.2"), "TorqueCommand",
                                      "TorqueCommand = const 10000");
    expectTheWarningsGains(base, "TorqueCommand", 20,
                           [](double hz, double ph) { return sine("TorqueCommand", 20, hz, ph, 10000); },
                           {{"gsc_TorqueCmdInT2", "gsc_TorqueCmdInT2", "", 1},
                            {"gsc_TorqueErrT2", "gsc_TorqueErrT2", "", 1, 10000}},  // the command less the estimate
                           3.4, false, {777});
    const simhost::ModelInfo::SampledInputs& row = rowOf("gsc_TorqueCmdInT2");
    const auto& values = *std::find_if(row.values.begin(), row.values.end(),
                                       [](const auto& v) { return v.names == "gsc_TorqueCmdInT2"; });
    const double upTo = simhost::rampPassesUpTo(values.ramp, row.period / row.picks, 2000);
    const Series none = task2Values(base, {"gsc_TorqueCmdInT2"}, 3.4);
    for (const double times : {0.95, 4.0 / 3}) {
        const Series v = task2Values(withLine(base, "TorqueCommand", sine("TorqueCommand", upTo * times, 2000, 45, 10000)),
                                     {"gsc_TorqueCmdInT2"}, 3.4);
        const double dev = largestDeviation(v, none, "gsc_TorqueCmdInT2");
        if (times < 1) {
            EXPECT_LT(dev, 0.01) << upTo;
        } else {
            EXPECT_GT(dev, 0.1 * upTo) << upTo;
        }
    }
}

// The amplitude at `hz` of the difference of two series of 1 ms values.
double amplitudeAt(const std::vector<double>& a, const std::vector<double>& b, double hz) {
    std::complex<double> sum = 0;
    for (size_t n = 0; n < std::min(a.size(), b.size()); ++n)
        sum += (a[n] - b[n]) * std::polar(1.0, -2 * 3.14159265358979 * hz * static_cast<double>(n) * 1e-3);
    return std::abs(sum);
}

// Where Task2's 1 ms values see a tone of `hz`: in 0 to 500 Hz.
double aliasAt1ms(double hz) { return std::fmod(hz, 1000) > 500 ? 1000 - std::fmod(hz, 1000) : std::fmod(hz, 1000); }

// The torque error's part of a 15 N m tone on the torque command over the
// command's own, from their amplitudes at the alias, on network dfig.
double torqueErrorsShare(double rpm, double torque, double hz) {
    std::string base = withLine(quellmark().defaultScenario, "duration", "duration 4.2");
    base = withLine(base, "speed", "speed = const " + simhost::formatG(rpm, 9));
    const std::string flat = withLine(base, "TorqueCommand", "TorqueCommand = const " + simhost::formatG(torque, 9));
    const Series none = task2Values(flat, {"gsc_TorqueErrT2", "gsc_TorqueCmdInT2"}, 3.4);
    const Series v = task2Values(withLine(base, "TorqueCommand", sine("TorqueCommand", 15, hz, 0, torque)),
                                 {"gsc_TorqueErrT2", "gsc_TorqueCmdInT2"}, 3.4);
    const double alias = aliasAt1ms(hz);
    return amplitudeAt(v.at("gsc_TorqueErrT2"), none.at("gsc_TorqueErrT2"), alias) /
           amplitudeAt(v.at("gsc_TorqueCmdInT2"), none.at("gsc_TorqueCmdInT2"), alias);
}

// The torque error's share of the command's part, as the warning of each
// tone gives it, holds at the tones where the sweep below found its least
// and largest: near 0 Hz as the rotor side's 250 µs ticks see the tone
// (3993 Hz: 7 Hz), where the loop follows the command; between (752, 1879
// Hz); and near 2000 Hz (1994 Hz), where the mean all but cancels the
// command's own part.
TEST(Task2Tones, TheTorqueErrorsShareIsTheWarningsAtTheEdgesOfItsRange) {
    struct Case {
        double rpm, torque, hz;
        bool least;  // the least of the range the warning gives, else its largest
    } cases[] = {{1300, 35000, 3993, true},  {1950, 35000, 3574, false}, {1300, 35000, 1879, true},
                 {1750, 35000, 752, false},  {1300, 35000, 1970, true},  {1950, 10000, 1994, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(simhost::formatG(c.hz, 6) + " Hz at " + simhost::formatG(c.rpm, 6) + " rpm");
        simhost::Scenario sc;
        std::string error;
        ASSERT_TRUE(simhost::parseScenario(withLine(openLoop(), "TorqueCommand", sine("TorqueCommand", 15, c.hz, 0, 1e4)),
                                           quellmark(), sc, error))
            << error;
        ASSERT_EQ(sc.warnings.size(), 1u);
        const Said s = said(sc.warnings[0], "gsc_TorqueErrT2");
        ASSERT_TRUE(s.named) << sc.warnings[0];
        const double share = torqueErrorsShare(c.rpm, c.torque, c.hz);
        EXPECT_GE(share, s.loopLo - 0.005) << sc.warnings[0];
        EXPECT_LE(share, s.loopHi + 0.005) << sc.warnings[0];
        EXPECT_NEAR(share, c.least ? s.loopLo : s.loopHi, 0.01 * (c.least ? s.loopLo : s.loopHi) + 0.005) << sc.warnings[0];
    }
}

}  // namespace

// The sweep the torque error's shares were measured by (run on purpose, it
// takes minutes: --gtest_also_run_disabled_tests --gtest_filter='*Sweep*'):
// on network dfig at 1300, 1750 and 1950 rpm and torque commands of 10000
// and 35000 N m, a 15 N m tone that the rotor side's 250 µs ticks see at 7
// to 1997 Hz (3 Hz apart near 0, 500 and 2000 Hz, 23 Hz elsewhere; a tone
// of 4000 Hz less that below 500 Hz), none whose 1 ms alias is within 5 Hz
// of 0 or 500 Hz, where the alias's phase, not the loop, sets the share:
// the error's part over the command's, from their amplitudes at the alias,
// least and largest in each band of the warning's.
TEST(Task2TonesSweep, DISABLED_TheTorqueErrorsShareOfTheCommands) {
    const std::vector<std::pair<double, double>> bands = {{7, 430}, {430, 1900}, {1900, 1994}};
    std::vector<double> lo(bands.size(), INFINITY), hi(bands.size(), 0);
    for (const char* speed : {"1300", "1750", "1950"})
        for (const double torque : {10000.0, 35000.0}) {
            std::string base = withLine(quellmark().defaultScenario, "duration", "duration 4.2");
            base = withLine(base, "speed", std::string("speed = const ") + speed);
            const std::string flat = withLine(base, "TorqueCommand", "TorqueCommand = const " + simhost::formatG(torque, 9));
            const Series none = task2Values(flat, {"gsc_TorqueErrT2", "gsc_TorqueCmdInT2"}, 3.4);
            for (double seen = 7; seen < 2000; seen += (seen < 80 || seen > 1920 || (seen > 380 && seen < 520)) ? 3 : 23) {
                const double hz = seen < 500 ? 4000 - seen : seen, alias = aliasAt1ms(hz);
                if (alias < 5 || alias > 495) continue;
                const Series v = task2Values(withLine(base, "TorqueCommand", sine("TorqueCommand", 15, hz, 0, torque)),
                                             {"gsc_TorqueErrT2", "gsc_TorqueCmdInT2"}, 3.4);
                const double r = amplitudeAt(v.at("gsc_TorqueErrT2"), none.at("gsc_TorqueErrT2"), alias) /
                                 amplitudeAt(v.at("gsc_TorqueCmdInT2"), none.at("gsc_TorqueCmdInT2"), alias);
                for (size_t b = 0; b < bands.size(); ++b)
                    if (seen >= bands[b].first && seen <= bands[b].second) lo[b] = std::min(lo[b], r), hi[b] = std::max(hi[b], r);
                std::printf("%s rpm %g N m %g Hz (seen at %g Hz): %.3f\n", speed, torque, hz, seen, r);
            }
        }
    for (size_t b = 0; b < bands.size(); ++b)
        std::printf("seen at %g to %g Hz: the error's share of the command's %.3f to %.3f\n", bands[b].first,
                    bands[b].second, lo[b], hi[b]);
}

// Every input that a row turns into a frame is a line voltage or a phase
// current, by its channel's meaning, and the warning of a tone on it counts
// what of the tone the phases' transform leaves each part of the frame: a
// third of a line voltage's, 1/sqrt(3) of a phase current's (an input left
// out of that count had its frames' gains printed 3 or 1.7 times too large).
TEST(Task2Tones, EachInputInAFrameHasItsShareOfTheTone) {
    const simhost::ModelInfo& m = quellmark();
    using Seen = simhost::ModelInfo::MeanValues::Seen;
    std::vector<std::string> framed;
    for (const auto& s : m.sampledInputs)
        for (const auto& v : s.values) {
            if (v.seen != Seen::InFrame && v.seen != Seen::InRotorFrame) continue;
            for (const std::string& name : v.only.empty() ? s.inputs : v.only)
                if (std::find(framed.begin(), framed.end(), name) == framed.end()) framed.push_back(name);
        }
    EXPECT_EQ(framed.size(), 10u);
    for (const std::string& name : framed) {
        SCOPED_TRACE(name);
        const int i = simhost::channelIndex(m.inputs, name);
        ASSERT_GE(i, 0);
        ASSERT_LT(size_t(i), m.inputChannels.size());
        const std::string meaning = m.inputChannels[size_t(i)].meaning;
        const bool lineVoltage = has(meaning, "line voltage"), phaseCurrent = has(meaning, "phase current");
        EXPECT_NE(lineVoltage, phaseCurrent) << meaning;
        const std::string warning = simhost::sampledToneWarning(m, name, 1000, 50);
        EXPECT_TRUE(has(warning, lineVoltage ? ". Each part in a frame carries a third of the tone's amplitude"
                                             : ". Each part in a frame carries 1/sqrt(3) of the tone's amplitude"))
            << warning;
    }
}
