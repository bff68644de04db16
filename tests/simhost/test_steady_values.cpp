// The summary's steady values and channel ranges say what the run showed: a
// stretch that keeps swinging is not steady (its swing, period and the mode
// that keeps toggling named), a settled one reads as before, and a channel
// that was NaN reads as not a number; the JSON holds the same facts and reads
// back to the same summary. A set-point ramp on the SVG networks is one
// stretch. Network dfig keeps a stretch per change of what its scenario asks,
// with the means and swings of its probes, from a restored run's first step
// on, and a ride-through's before-span in one that has not settled is flagged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <simhost/ModelInfo.h>
#include <simhost/Runner.h>
#include <simhost/plant/Network.h>
#include <simhost/report/ReportJson.h>
#include <simhost/report/Summary.h>
#include "Scratch.h"
#include "SimhostProcess.h"

namespace {

using testsupport::scratchFile;

struct Ran {
    std::string out;
    nlohmann::ordered_json json;
};

// `simhost run model` on `scenario` ("": its default), with the summary's JSON.
Ran run(const std::string& model, const std::string& scenario) {
    std::vector<std::string> args = {"run", model, "--json", scratchFile("r.json")};
    if (!scenario.empty()) {
        std::ofstream(scratchFile("r.scn")) << scenario;
        args.insert(args.end(), {"--scenario", scratchFile("r.scn")});
    }
    const testsupport::SimhostResult r = testsupport::runSimhost(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return {r.out, nlohmann::ordered_json::parse(testsupport::readWholeFile(scratchFile("r.json")))};
}

// The SVG in reactive-power mode, whose set-point steps at 1 s to `q`.
std::string svgStep(const std::string& q) {
    return "network svg\nduration 1.6\nStart = step 0.5 0 1\nControlMode = const 1\nQCmd = step 1 -0.3 " + q + "\n";
}

TEST(SteadyValues, AStretchThatKeepsSwingingIsNotSteadyWithItsSwingPeriodAndToggling) {
    struct Case {
        std::string q;
        bool hunts;  // absorbing 0.6 pu pulls the bus under the low-voltage entry: the mode cycles at ~20 Hz
    } cases[] = {{"0.6", true}, {"0.3", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.q);
        const Ran r = run("tarnveil", svgStep(c.q));
        const std::string line = "    1-1.6 s mode 1 QCmd " + c.q + ", grid 1 pu: ConvQ ";
        ASSERT_NE(r.out.find(line), std::string::npos) << r.out;
        const std::string next = r.out.substr(r.out.find('\n', r.out.find(line)) + 1);
        const auto& stretches = r.json.at("network").at("steady").at("stretches");
        ASSERT_EQ(stretches.size(), 3u);
        EXPECT_TRUE(stretches[1].at("steady"));
        const auto& last = stretches[2];
        EXPECT_EQ(last.at("steady"), !c.hunts);
        EXPECT_NEAR(last.at("judged_from").get<double>(), 1.4, 1e-9);  // the last 0.2 s
        if (!c.hunts) {
            EXPECT_EQ(r.out.find("not steady"), std::string::npos) << r.out;
            EXPECT_TRUE(last.at("oscillations").empty());
            EXPECT_TRUE(last.at("period").is_null());
            continue;
        }
        EXPECT_EQ(next.rfind("      not steady over 1.4-1.6 s: ConvQ swings ", 0), 0u) << next;
        EXPECT_NE(next.find("(one-cycle means; more than 1 % of rated), period 49"), std::string::npos) << next;
        EXPECT_NE(next.find("; oscillation: LvActive changed "), std::string::npos) << next;
        const auto& q = last.at("values").at(0);
        EXPECT_EQ(q.at("name"), "ConvQ");
        EXPECT_FALSE(q.at("settled"));
        EXPECT_GT(q.at("swing").get<double>(), 1.0);  // pu: about twice the mean's size
        EXPECT_NEAR(last.at("period").get<double>(), 0.049, 0.002);
        ASSERT_EQ(last.at("oscillations").size(), 1u);
        EXPECT_EQ(last.at("oscillations")[0].at("output"), "LvActive");
        EXPECT_GT(last.at("oscillations")[0].at("changes").get<long>(), 20);
        EXPECT_NEAR(last.at("oscillations")[0].at("frequency").get<double>(), 20.3, 1.0);
    }
}

// The default runs' powers, currents and bus voltages settle in every
// stretch (no swing but of Morrowfen's cells, judged against their nominal
// voltage, which still charge or discharge in its short stretches of a dip
// and the quarter second after). Judged as a rate, a drift is said where a
// quantity still moves by more than 1 % of its rating per second at the
// stretch's end: Tarnveil's symmetric dips (its current at its limit, its
// powers moving at 2-4 % per s), its power-factor mode's last half second
// (still settling at 1.2 % per s: held longer, below), Morrowfen's dips and
// its swell's cell C (they had read steady: under 1 % of rating apart over
// parts of 0.075-0.5 s). Their lines read as they always did.
TEST(SteadyValues, TheDefaultRunsAreSteadyAndReadAsBefore) {
    struct Case {
        const char* model;
        std::vector<std::string> lines;
        std::vector<std::string> notSteady;  // the parts of the stretches that are not steady
    } cases[] = {
        {"tarnveil",
         {"  steady values (means over the last 50 ms of each stretch):\n"
          "    0-0.5 s not started, grid 1 pu: ConvQ 0 pu ConvP 0 pu GridQ1 0.2795 pu GridP1 0.4658 pu BusV 0.9652 pu "
          "ConvI 0 pu\n"
          "    0.5-1.5 s mode 1 QCmd 0.3, grid 1 pu: ConvQ 0.3297 pu ConvP -0.007618 pu GridQ1 0.59 pu GridP1 0.426 pu "
          "BusV 0.9313 pu ConvI 0.5009 pu\n",
          "    6.9-8 s mode 4 QCmd 0, grid 1 pu: ConvQ -0.2584 pu ConvP -0.01926 pu GridQ1 0.03477 pu GridP1 0.475 pu "
          "BusV 0.9905 pu ConvI 0.3699 pu\nride-through"},
         {"2.575-2.65", "5.375-5.45", "6.4-6.9"}},
        {"morrowfen",
         {"    1-1.15 s setpoint 0.5, grid 0.5/1/1 pu: Q -0.4112 pu GridQ -0.268 pu BusV 0.8709 pu I 349.2 A CellA "
          "690.1 V CellB 790.2 V CellC 1028 V\n"},
         {"0.675-0.75", "0.875-1", "1.075-1.15", "1.275-1.4", "1.475-1.55"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const Ran r = run(c.model, "");
        for (const std::string& l : c.lines) EXPECT_NE(r.out.find(l), std::string::npos) << l << "\n" << r.out;
        std::vector<std::string> notSteady;
        for (size_t at = r.out.find("not steady over "); at != std::string::npos;
             at = r.out.find("not steady over ", at + 1)) {
            const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
            const std::string part = line.substr(16, line.find(" s:") - 16);
            if (notSteady.empty() || notSteady.back() != part) notSteady.push_back(part);
            // Only cells swing: "CellA swings 44.52 V, CellC swings ..."
            for (size_t w = line.find(" swings "); w != std::string::npos; w = line.find(" swings ", w + 1))
                EXPECT_EQ(line.substr(line.rfind(' ', w - 1) + 1, 4), "Cell") << line;
        }
        EXPECT_EQ(notSteady, c.notSteady) << r.out;
        for (const auto& s : r.json.at("network").at("steady").at("stretches"))
            for (const auto& v : s.at("values"))
                if (std::string(v.at("name")).rfind("Cell", 0) != 0) {
                    EXPECT_TRUE(v.at("settled")) << s.dump();
                }
    }
}

// True steady states stay steady on every network, the drift judged as a
// rate: a hold of seconds after the command (Quellmark's torque and Q steps,
// Tarnveil's power-factor mode held 4 s, Morrowfen's setpoints) reads steady.
TEST(SteadyValues, AHoldOfSecondsIsSteadyOnEveryNetwork) {
    struct Case {
        const char* model;
        std::vector<std::pair<std::string, std::string>> edits;  // of the default scenario
        std::vector<std::string> steady;                         // stretches, "from-to s"
    } cases[] = {
        {"quellmark", {}, {"3.5-5 s", "5-7 s", "7-9 s"}},
        {"tarnveil",
         {{"ControlMode = pwl 0 1 4.3 1 4.3 3 5.9 3 5.9 2 6.9 2 6.9 4", "ControlMode = pwl 0 1 4.3 1 4.3 3 5.9 3 5.9 2"},
          {"QCmd = pwl 0 0.3 1.5 0.3 1.5 -0.5 6.9 -0.5 6.9 0", "QCmd = pwl 0 0.3 1.5 0.3 1.5 -0.5"},
          {"duration 8 ", "duration 9.9 "}},
         {"0.5-1.5 s", "1.5-2.5 s", "4.3-5.3 s", "5.9-9.9 s"}},
        {"morrowfen", {}, {"0.1-0.6 s", "1.55-1.9 s", "1.9-2.5 s"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const testsupport::SimhostResult d = testsupport::runSimhost({"scenario", c.model});
        ASSERT_EQ(d.status, 0);
        std::string text = d.out;
        for (const auto& [from, to] : c.edits) {
            ASSERT_NE(text.find(from), std::string::npos) << from;
            text.replace(text.find(from), from.size(), to);
        }
        const Ran r = run(c.model, text);
        for (const std::string& st : c.steady) {
            const size_t at = r.out.find("\n    " + st + " ");
            ASSERT_NE(at, std::string::npos) << st << "\n" << r.out;
            const size_t next = r.out.find('\n', at + 1);
            EXPECT_NE(r.out.compare(next, 19, "\n      not steady "), 0) << st << "\n" << r.out;
        }
    }
}

// Swings are judged against the quantity's rating, 1 % of it: a small
// power's swing of 0.0013 pu is steady though it is a sixth of its mean, a
// bus voltage swinging by +-4 % is not, and a quantity rated 780 V steady
// at 5 V of swing and not at 10 V.
TEST(SteadyValues, ASwingIsJudgedAgainstTheRating) {
    struct Case {
        const char* name;
        double rated, mean, swing;  // the one-cycle means' swing (peak to peak)
        bool settled;
    } cases[] = {
        {"ConvP", 1, -0.007, 0.0013, true}, {"BusV", 1, 0.96, 0.08, false}, {"BusV", 1, 0.96, 0.009, true},
        {"Cell", 780, 780, 5, true},        {"Cell", 780, 780, 10, false},
    };
    const double h = 5e-5;
    std::vector<std::string> names;
    std::vector<double> rated;
    for (const Case& c : cases) names.push_back(c.name), rated.push_back(c.rated);
    simhost::plant::SegmentLog log(names, rated, 1000, h, 50);
    log.start(0, "a stretch");
    // A 5 Hz swing (one-cycle means keep nearly all of it) over 50 Hz ripple, for 1 s.
    const double w = 2 * M_PI * 5, ripple = 2 * M_PI * 50;
    const double keep = std::sin(w * 0.01) / (w * 0.01);  // a one-cycle mean's gain at 5 Hz
    for (long k = 1; k <= 20000; ++k) {
        const double t = static_cast<double>(k) * h;
        std::vector<double> v;
        for (const Case& c : cases) v.push_back(c.mean + c.swing / 2 / keep * std::sin(w * t) + 0.3 * c.rated * std::sin(ripple * t));
        log.add(v.data());
    }
    // The criterion as `simhost help run` states it.
    const testsupport::SimhostResult help = testsupport::runSimhost({"help", "run"});
    ASSERT_EQ(help.status, 0);
    std::string text;
    for (char ch : help.out) text += ch == '\n' ? ' ' : ch;
    const std::string said = "the one-cycle means of a quantity swing by more than ";
    ASSERT_NE(text.find(said), std::string::npos) << help.out;
    EXPECT_EQ(text.substr(text.find(said) + said.size(), 50), "1 % of the quantity's rating, whatever its own siz");
    const simhost::plant::SteadyValues sv = log.values(1.0);
    ASSERT_EQ(sv.stretches.size(), 1u);
    ASSERT_EQ(sv.stretches[0].values.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_NEAR(sv.stretches[0].values[i].swing, cases[i].swing, 0.02 * cases[i].swing) << cases[i].name;
        EXPECT_EQ(sv.stretches[0].values[i].settled, cases[i].settled) << cases[i].name << " " << cases[i].swing;
    }
}

// A stretch that shows only a step after it began (a ramp's end: the step
// that holds tells that the one before was the last to move) takes that step
// from the stretch before, which keeps its own closing part whole: its 9000
// steps of 1 (a closing part of 4000 steps, all the ring holds of it) stay
// settled at 1. Without the carry the step of 2 is the stretch's last.
TEST(SteadyValues, AStretchCarriesTheStepItBeganWith) {
    struct Case {
        int carried;
        double firstMean, firstSwing, secondFrom;
    } cases[] = {{1, 1.0, 0.0, 0.45}, {0, 1.001, 1.0 / 400, 0.45005}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.carried);
        simhost::plant::SegmentLog log({"x"}, {1}, 1000, 5e-5, 50);
        log.start(0, "ones");
        const double one = 1, two = 2;
        for (int k = 0; k < 9000; ++k) log.add(&one);
        log.add(&two);  // the first step of the second stretch
        log.start(c.secondFrom, "twos", c.carried);
        for (int k = 0; k < 999; ++k) log.add(&two);
        const simhost::plant::SteadyValues v = log.values(0.5);
        ASSERT_EQ(v.stretches.size(), 2u);
        ASSERT_EQ(v.stretches[0].values.size(), 1u);
        ASSERT_EQ(v.stretches[1].values.size(), 1u);
        EXPECT_DOUBLE_EQ(v.stretches[0].values[0].mean, c.firstMean);
        EXPECT_NEAR(v.stretches[0].values[0].swing, c.firstSwing, 1e-12);
        EXPECT_TRUE(v.stretches[0].values[0].settled);
        EXPECT_DOUBLE_EQ(v.stretches[0].partFrom, c.secondFrom - 0.2);
        EXPECT_EQ(v.stretches[1].label, "twos");
        EXPECT_DOUBLE_EQ(v.stretches[0].to, c.secondFrom);
        EXPECT_DOUBLE_EQ(v.stretches[1].from, c.secondFrom);
        EXPECT_DOUBLE_EQ(v.stretches[1].values[0].mean, 2.0);
        // Its 1000 steps hold under two cycles in their second half: not judged.
        EXPECT_FALSE(v.stretches[1].values[0].judged);
        EXPECT_TRUE(std::isnan(v.stretches[1].values[0].swing));
        EXPECT_FALSE(v.stretches[1].steady());
        EXPECT_FALSE(v.stretches[1].notSteady());
    }
}

// Reactive power rated 0, run off: the modulation references are NaN from
// the first step, a current reference from the fourth.
TEST(SteadyValues, ANotANumberChannelIsSaidToBeOne) {
    const Ran r = run("morrowfen", "duration 0.05\nRatedReactivePower = const 0\nRunCommand = const 0\n");
    struct Case {
        const char* output;
        std::string line;
        long nanSteps;
    } cases[] = {
        {"ModulationRefA", "  ModulationRefA: not a number throughout\n", 1000},
        {"CurrentRefA", "  CurrentRefA = nan  (0 .. 0; 997 step(s) not a number)\n", 997},
        {"GridVoltageRmsKv", "  GridVoltageRmsKv = 34.2003  (0 .. 34.2003)\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
        size_t seen = 0;
        for (const auto& f : r.json.at("final"))
            if (f.at("output") == c.output) {
                ++seen;
                EXPECT_EQ(f.at("nan_steps"), c.nanSteps);
                EXPECT_EQ(f.at("min").is_null(), c.nanSteps == 1000);
            }
        EXPECT_EQ(seen, 1u);
    }
    EXPECT_EQ(r.out.find("(inf .. -inf)"), std::string::npos) << r.out;
}

// A model's default scenario without its lines that begin with one of
// `dropped`, then `lines`.
std::string defaultScenarioWith(const char* model, const std::vector<std::string>& dropped, const std::string& lines) {
    std::stringstream in(simhost::findModel(model)->defaultScenario);
    std::string out, line;
    while (std::getline(in, line)) {
        bool kept = true;
        for (const std::string& key : dropped) kept = kept && line.rfind(key, 0) != 0;
        if (kept) out += line + "\n";
    }
    return out + lines;
}

// A set-point ramp of 10 ms on the SVG networks, in their default scenarios
// without grid events: one stretch from its first step that asks something
// else to its end, named by where it began and where it went, and the
// stretch after it starts at its end.
TEST(SteadyValues, ASetPointRampOnTheSvgNetworksIsOneStretch) {
    struct Case {
        const char* model;
        std::vector<std::string> dropped;
        std::string lines;
        std::vector<std::string> summary;  // the stretches from the one before the ramp on
        size_t stretches;
    } cases[] = {
        {"tarnveil",
         {"duration ", "ControlMode ", "QCmd ", "grid "},
         "duration 1.3\nControlMode = const 1\nQCmd = ramp 1 1.01 0.3 -0.5\n",
         {"    0.5-1.00005 s mode 1 QCmd 0.3, grid 1 pu: ConvQ ",
          "    1.00005-1.01 s mode 1 QCmd 0.3 -> -0.5, grid 1 pu: ConvQ ",
          "    1.01-1.3 s mode 1 QCmd -0.5, grid 1 pu: ConvQ "},
         4},
        {"morrowfen",
         {"duration ", "ReactivePowerSetpoint ", "grid "},
         "duration 1.3\nReactivePowerSetpoint = ramp 1 1.01 0.5 -0.5\n",
         {"    0.1-1.00005 s setpoint 0.5, grid 1 pu: Q ", "    1.00005-1.01 s setpoint 0.5 -> -0.5, grid 1 pu: Q ",
          "    1.01-1.3 s setpoint -0.5, grid 1 pu: Q "},
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const Ran r = run(c.model, defaultScenarioWith(c.model, c.dropped, c.lines));
        // One line per stretch, each after the one before it.
        size_t at = 0;
        for (const std::string& line : c.summary) {
            at = r.out.find(line, at);
            ASSERT_NE(at, std::string::npos) << line << "\n" << r.out;
            at = r.out.find('\n', at);
        }
        const auto& stretches = r.json.at("network").at("steady").at("stretches");
        ASSERT_EQ(stretches.size(), c.stretches) << r.out;
        const auto& ramp = stretches[c.stretches - 2];
        EXPECT_NEAR(ramp.at("from").get<double>(), 1.00005, 1e-9);
        EXPECT_NEAR(ramp.at("to").get<double>(), 1.01, 1e-9);
        EXPECT_EQ(stretches[c.stretches - 1].at("from"), ramp.at("to"));
    }
}

// ---------------------------------------------------------------------------
// Network dfig.

// Quellmark's default scenario without its run length, commands and grid
// events (its network, speed and ride-through settings kept), then `lines`.
std::string quellmarkScenario(const std::string& lines) {
    return defaultScenarioWith("quellmark", {"duration ", "Start ", "TorqueCommand ", "QPowerCommand ", "grid "},
                               lines);
}

// The columns of a run's CSV, by name.
std::map<std::string, std::vector<double>> csvColumns(const std::string& path) {
    std::ifstream f(path);
    std::string line;
    std::getline(f, line);
    std::vector<std::string> names;
    for (std::stringstream head(line); std::getline(head, line, ',');) names.push_back(line);
    std::map<std::string, std::vector<double>> cols;
    while (std::getline(f, line)) {
        std::stringstream row(line);
        for (size_t i = 0; i < names.size() && std::getline(row, line, ','); ++i) cols[names[i]].push_back(std::stod(line));
    }
    return cols;
}

// The default Quellmark run keeps a stretch per change of what its scenario
// asks (torque steps, the reactive-power step, the dip and its end, the phase
// jump, the torque ramp as one stretch up to its end, the run command off);
// the dip's stretch is too short to settle and the ramp moves P and the
// stator current, and only those two are judged not steady.
TEST(SteadyValues, TheDefaultQuellmarkRunHasAStretchPerChangeOfWhatItsScenarioAsks) {
    const Ran r = run("quellmark", "");
    const auto& steady = r.json.at("network").at("steady");
    struct Stretch {
        double from, to;
        std::string label;
        std::vector<std::string> unsettled;
        std::vector<std::string> drifting = {};  // over the second half, at most its last second
    } expected[] = {
        // The converter runs from 2.4 s: its reactive power and stator current still move at 2.5 s.
        {0, 3.5, "torque 0 N m, Q 0 var, speed 1750 rpm, grid 1 pu", {}, {"Qbus", "Vdc", "IsMag"}},
        {3.5, 5, "torque 19099 N m, Q 0 var, speed 1750 rpm, grid 1 pu", {}},
        {5, 7, "torque 38197 N m, Q 0 var, speed 1750 rpm, grid 1 pu", {}},
        {7, 9, "torque 38197 N m, Q 1e+06 var, speed 1750 rpm, grid 1 pu", {}},
        {9, 9.15, "torque 38197 N m, Q 1e+06 var, speed 1750 rpm, grid 0.5 pu", {"Pbus", "Qbus", "Vdc", "IsMag"},
         {"Pbus", "Qbus", "Vdc", "IsMag"}},
        // After the dip the DC-link reference slides back at some 41 V/s.
        {9.15, 11, "torque 38197 N m, Q 1e+06 var, speed 1750 rpm, grid 1 pu", {}, {"Vdc"}},
        // The ramp from its first step that asks less (12.00005 s) to its last, whose value holds.
        {11, 12.00005, "torque 38197 N m, Q 1e+06 var, speed 1750 rpm, grid 1 pu +20 deg", {}, {"Vdc"}},
        {12.00005, 12.5, "torque 38197 -> 0 N m, Q 1e+06 var, speed 1750 rpm, grid 1 pu +20 deg", {"Pbus", "IsMag"},
         {"Pbus", "Qbus", "Vdc", "IsMag"}},
        // The same slide, judged as a rate over this stretch's last 0.25 s (it had read steady: its
        // first and last one-cycle means 9 V apart, under 1 % of 1700 V).
        {12.5, 13, "torque 0 N m, Q 1e+06 var, speed 1750 rpm, grid 1 pu +20 deg", {}, {"Vdc"}},
        {13, 15, "run off, torque 0 N m, Q 1e+06 var, speed 1750 rpm, grid 1 pu +20 deg", {}},
    };
    const auto& stretches = steady.at("stretches");
    ASSERT_EQ(stretches.size(), std::size(expected)) << stretches.dump();
    EXPECT_NE(r.out.find("  steady values (means over the last 50 ms of each stretch):\n"
                         "    0-3.5 s torque 0 N m, Q 0 var, speed 1750 rpm, grid 1 pu: Pbus "),
              std::string::npos)
        << r.out;
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Stretch& e = expected[i];
        const auto& s = stretches[i];
        SCOPED_TRACE(e.label);
        EXPECT_NEAR(s.at("from").get<double>(), e.from, 1e-9);
        EXPECT_NEAR(s.at("to").get<double>(), e.to, 1e-9);
        EXPECT_EQ(s.at("label"), e.label);
        EXPECT_EQ(s.at("steady"), e.unsettled.empty() && e.drifting.empty());
        std::vector<std::string> names, unsettled, drifting;
        for (const auto& v : s.at("values")) {
            names.push_back(v.at("name"));
            if (!v.at("settled")) unsettled.push_back(v.at("name"));
            if (v.at("drifts")) drifting.push_back(v.at("name"));
        }
        EXPECT_EQ(names, (std::vector<std::string>{"Pbus", "Qbus", "BusV", "Vdc", "IsMag"}));
        EXPECT_EQ(unsettled, e.unsettled);
        EXPECT_EQ(drifting, e.drifting);
        const std::string line = s.at("label").get<std::string>() + ": Pbus ";
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
    }
    EXPECT_NE(r.out.find("      not steady over 9.075-9.15 s: Pbus swings "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("      not steady over 12.3-12.5 s: Pbus swings "), std::string::npos) << r.out;
}

// A stretch's means and swings, computed anew from the run's CSV: the mean of
// each quantity over the stretch's closing 50 ms (the rows from its end less
// 50 ms up to its end), and the largest less the smallest one-cycle mean (400
// rows at 50 Hz) over its closing part. The bus voltage is the magnitude of
// the bus phases' space vector, in pu of the rated phase peak.
TEST(SteadyValues, QuellmarkMeansAndSwingsAreThoseOfTheProbes) {
    const std::string csv = scratchFile("q.csv");
    const std::vector<std::string> args = {"run", "quellmark", "--json", scratchFile("q.json"), "--csv", csv,
                                           "--outputs",
                                           "plant_Pbus,plant_Qbus,plant_Vdc,plant_IsMag,plant_BusVa,plant_BusVb,plant_BusVc"};
    const testsupport::SimhostResult r = testsupport::runSimhost(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto json = nlohmann::ordered_json::parse(testsupport::readWholeFile(scratchFile("q.json")));
    auto cols = csvColumns(csv);
    const std::vector<double>& time = cols["time"];
    ASSERT_EQ(time.size(), 300000u);
    const double ratedPeak = std::sqrt(2.0 / 3.0) * 1140;
    std::vector<double> busV(time.size());
    for (size_t k = 0; k < time.size(); ++k) {
        const double a = cols["plant_BusVa"][k], b = cols["plant_BusVb"][k], c = cols["plant_BusVc"][k];
        busV[k] = std::sqrt(2.0 / 3.0 * (a * a + b * b + c * c)) / ratedPeak;
    }
    const std::pair<const char*, const std::vector<double>*> quantities[] = {
        {"Pbus", &cols["plant_Pbus"]}, {"Qbus", &cols["plant_Qbus"]}, {"BusV", &busV},
        {"Vdc", &cols["plant_Vdc"]},   {"IsMag", &cols["plant_IsMag"]}};
    const auto& stretches = json.at("network").at("steady").at("stretches");
    ASSERT_EQ(stretches.size(), 10u);
    // The row of time t (the CSV's first row is the first step, 5e-5 s).
    const auto row = [](double t) { return static_cast<size_t>(std::lround(t / 5e-5)) - 1; };
    for (const auto& s : stretches) {
        SCOPED_TRACE(s.at("label").get<std::string>());
        const size_t end = row(s.at("to").get<double>()), part = row(s.at("judged_from").get<double>());
        ASSERT_LE(end, time.size());
        ASSERT_EQ(s.at("values").size(), std::size(quantities));
        for (size_t q = 0; q < std::size(quantities); ++q) {
            const auto& [name, v] = quantities[q];
            const auto& value = s.at("values")[q];
            ASSERT_EQ(value.at("name"), name);
            double sum = 0;
            for (size_t k = end - 1000; k < end; ++k) sum += (*v)[k];
            const double scale = std::max(1.0, std::fabs(sum / 1000));
            EXPECT_NEAR(value.at("mean").get<double>(), sum / 1000, 1e-12 * scale) << name;
            double lo = INFINITY, hi = -INFINITY;
            for (size_t k = part; k + 400 <= end; ++k) {
                double m = 0;
                for (size_t j = k; j < k + 400; ++j) m += (*v)[j];
                lo = std::min(lo, m / 400), hi = std::max(hi, m / 400);
            }
            EXPECT_NEAR(value.at("swing").get<double>(), hi - lo, 1e-9 * scale) << name;
        }
    }
}

// A restored run's stretches begin at its first step; those after it are the
// full run's.
TEST(SteadyValues, ARestoredQuellmarkRunStartsItsFirstStretchAtItsFirstStep) {
    const testsupport::SimhostResult saved =
        testsupport::runSimhost({"run", "quellmark", "--save-state", scratchFile("s.snap"), "--save-at", "8"});
    ASSERT_EQ(saved.status, 0) << saved.err;
    const Ran full = run("quellmark", "");
    const testsupport::SimhostResult r = testsupport::runSimhost(
        {"run", "quellmark", "--restore-state", scratchFile("s.snap"), "--json", scratchFile("r.json")});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto restored = nlohmann::ordered_json::parse(testsupport::readWholeFile(scratchFile("r.json")));
    const auto& a = full.json.at("network").at("steady").at("stretches");
    const auto& b = restored.at("network").at("steady").at("stretches");
    ASSERT_EQ(a.size(), 10u);
    ASSERT_EQ(b.size(), 7u);  // from the stretch of 7 .. 9 s on
    EXPECT_NEAR(b[0].at("from").get<double>(), 8.00005, 1e-9);
    EXPECT_TRUE(b[0].at("steady"));
    for (size_t i = 0; i < b.size(); ++i) {
        EXPECT_EQ(b[i].at("label"), a[i + 3].at("label"));
        EXPECT_EQ(b[i].at("to"), a[i + 3].at("to"));
        if (i > 0) {
            EXPECT_EQ(b[i].at("from"), a[i + 3].at("from"));
        }
        EXPECT_EQ(b[i].at("steady"), a[i + 3].at("steady"));
    }
    EXPECT_NE(r.out.find("    8.00005-9 s torque 38197 N m, Q 1e+06 var, speed 1750 rpm, grid 1 pu: Pbus "),
              std::string::npos)
        << r.out;
}

// A dip a quarter second after a torque step: the stator's reactive power
// still settles (the controller's own slow return), so its before-span lies
// in a stretch not yet steady and the entry says so; the same dip later, after
// it settled, is not flagged.
TEST(SteadyValues, AQuellmarkBeforeSpanInAStretchStillSettlingIsFlagged) {
    struct Case {
        const char* dip;
        bool flagged;
        const char* before;  // the entry's "before:" words
    } cases[] = {
        {"3.75", true, "before: means over 3.50005 .. 3.75 s (not steady: the steady values judge 3.625 .. 3.75 s not "
                       "settled)"},
        {"4.4", false, "before: means over 3.50005 .. 4.4 s\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dip);
        const Ran r = run("quellmark", quellmarkScenario(std::string("duration 4.6\nStart = const 1\n"
                                                                     "TorqueCommand = step 3.5 0 19099\n") +
                                                         "grid dip " + c.dip + " 0.1 0.5\n"));
        const auto& entries = r.json.at("ride_through");
        ASSERT_GE(entries.size(), 1u);
        const auto& e = entries[0];
        EXPECT_EQ(e.at("before_not_steady"), c.flagged) << e.dump();
        EXPECT_NE(r.out.find(c.before), std::string::npos) << r.out;
        if (!c.flagged) {
            EXPECT_TRUE(e.at("not_steady_from").is_null());
            continue;
        }
        EXPECT_NEAR(e.at("not_steady_from").get<double>(), 3.625, 1e-9);
        EXPECT_NEAR(e.at("not_steady_to").get<double>(), 3.75, 1e-9);
        // The stretch of the torque step, whose Qbus has not settled.
        const auto& s = r.json.at("network").at("steady").at("stretches")[1];
        EXPECT_FALSE(s.at("steady"));
        EXPECT_FALSE(s.at("values")[1].at("settled"));
        EXPECT_TRUE(s.at("values")[0].at("settled"));
    }
}

// What the JSON holds renders the same summary as the run printed.
TEST(SteadyValues, TheJsonReadsBackToTheSameSummary) {
    struct Case {
        const char* model;
        std::string scenario;
    } cases[] = {{"tarnveil", svgStep("0.6")},
                 {"morrowfen", "duration 0.05\nRatedReactivePower = const 0\nRunCommand = const 0\n"},
                 {"quellmark", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const Ran r = run(c.model, c.scenario);
        const simhost::ModelInfo& model = *simhost::findModel(c.model);
        simhost::RunReport back;
        std::string error;
        ASSERT_TRUE(simhost::reportFromJson(model, r.json, back, error)) << error;
        const std::string text = simhost::formatSummary(model, back);
        EXPECT_NE(r.out.find(text.substr(text.find("final values"))), std::string::npos) << text;
    }
}

}  // namespace

// A stretch's closing part under two cycles is not judged (no swing, no
// verdict, null in the JSON); a quantity that slides too slowly to swing by
// 1 % of its rating within 0.2 s but moves by more than that over its last
// second drifts, named with its rate; one that holds still stays steady.
TEST(SteadyValues, AShortStretchIsNotJudgedAndASlideDrifts) {
    struct Case {
        const char* what;
        int steps;     // of the stretch, 50 us each
        double slope;  // per s
        bool judged, notSteady, drifts;
        double drift;  // per s, where judged
    } cases[] = {
        {"0.04 s: under two cycles in its second half", 800, 0.0, false, false, false, NAN},
        {"0.0799 s, still", 1598, 0.0, false, false, false, NAN},
        {"0.08 s, still: two cycles", 1600, 0.0, true, false, false, 0.0},
        {"2 s, still", 40000, 0.0, true, false, false, 0.0},
        {"2 s sliding at 4 % of rating per s", 40000, -0.04, true, true, true, -0.04},
        {"2 s sliding at 0.5 % of rating per s", 40000, -0.005, true, false, false, -0.005},
        // Judged as a rate: it had read steady, its first and last means 1 % apart over its last 0.25 s.
        {"0.5 s sliding at 4 % per s", 10000, -0.04, true, true, true, -0.04},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        simhost::plant::SegmentLog log({"x"}, {1}, 1000, 5e-5, 50);
        log.start(0, "s");
        for (int k = 0; k < c.steps; ++k) {
            const double x = 1 + c.slope * k * 5e-5;
            log.add(&x);
        }
        const simhost::plant::SteadyValues v = log.values(c.steps * 5e-5);
        ASSERT_EQ(v.stretches.size(), 1u);
        ASSERT_EQ(v.stretches[0].values.size(), 1u);
        const auto& x = v.stretches[0].values[0];
        EXPECT_EQ(x.judged, c.judged);
        EXPECT_EQ(v.stretches[0].notSteady(), c.notSteady);
        EXPECT_EQ(v.stretches[0].steady(), c.judged && !c.notSteady);
        EXPECT_EQ(x.drifts, c.drifts);
        if (c.judged) EXPECT_NEAR(x.drift, c.drift, 1e-9);
        else EXPECT_TRUE(std::isnan(x.swing) && std::isnan(x.drift));
    }
}

// The same slide in stretches of 0.5, 1 and 2 s, with the grid's ripple on
// it: judged as a rate, a DC link sliding at 38 V/s (2.2 % of its 1700 V per
// s, the default run's slide after its dip) drifts in each, with its rate; one
// at 8.5 V/s (0.5 % per s) in none. By the first and last one-cycle means
// (1 % of rating over the judged part) the fast slide had read steady in the
// 0.5 s and 1 s stretches.
TEST(SteadyValues, TheSameSlideDriftsWhateverTheStretchsLength) {
    struct Case {
        double seconds, slope;  // V/s
        bool drifts;
    } cases[] = {
        {0.5, -38, true}, {1, -38, true}, {2, -38, true}, {0.5, -8.5, false}, {1, -8.5, false}, {2, -8.5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.seconds) + " s at " + std::to_string(c.slope) + " V/s");
        simhost::plant::SegmentLog log({"Vdc"}, {1700}, 1000, 5e-5, 50);
        log.start(0, "s");
        const int steps = static_cast<int>(std::lround(c.seconds / 5e-5));
        for (int k = 0; k < steps; ++k) {
            const double t = k * 5e-5;
            const double x = 1800 + c.slope * t + 5 * std::sin(2 * M_PI * 100 * t);  // a 100 Hz ripple of 5 V
            log.add(&x);
        }
        const simhost::plant::SteadyValues v = log.values(steps * 5e-5);
        ASSERT_EQ(v.stretches.size(), 1u);
        ASSERT_EQ(v.stretches[0].values.size(), 1u);
        const auto& x = v.stretches[0].values[0];
        EXPECT_TRUE(x.judged);
        EXPECT_EQ(x.drifts, c.drifts);
        EXPECT_NEAR(x.drift, c.slope, 0.01 * std::fabs(c.slope));
        EXPECT_EQ(v.stretches[0].steady(), !c.drifts);
    }
}

// The default Quellmark run with a dip of 0.04 s: its stretch's quantities
// are not judged (null in the JSON; it had read settled, swing 0); the DC link's slide after the default dip
// reads as a drift with its rate, the stretches before it stay steady.
TEST(SteadyValues, TheDefaultQuellmarkRunsShortStretchAndSlide) {
    const std::string scn = testsupport::scratchFile("short.scn");
    const testsupport::SimhostResult s = testsupport::runSimhost({"scenario", "quellmark"});
    ASSERT_EQ(s.status, 0);
    std::string text = s.out;
    const std::string dip = "grid dip 9 0.15 0.5";
    ASSERT_NE(text.find(dip), std::string::npos);
    text.replace(text.find(dip), dip.size(), "grid dip 9 0.04 0.5");
    std::ofstream(scn, std::ios::binary) << text;
    const std::string json = testsupport::scratchFile("short.json");
    testsupport::SimhostCall call;
    call.args = {"run", "quellmark", "--quiet", "--scenario", scn, "--json", json};
    call.timeout = false;
    const testsupport::SimhostResult r = testsupport::runSimhost(call);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("    9-9.04 s "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("    5-7 s torque 38197 N m, Q 0 var, speed 1750 rpm, grid 1 pu: Pbus 6.977e+06 W"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("      not steady over 11.5-12 s: Vdc drifts -4"), std::string::npos) << r.out;
    const auto j = nlohmann::json::parse(testsupport::readWholeFile(json));
    bool found = false;
    for (const auto& st : j.at("network").at("steady").at("stretches")) {
        const std::string label = st.at("label");
        if (st.at("from").get<double>() == 9.0) {
            found = true;
            // Its quantities not judged; the chopper's toggling alone makes it not steady.
            EXPECT_FALSE(st.at("oscillations").empty()) << st.dump();
            EXPECT_EQ(st.at("steady"), false) << st.dump();
            ASSERT_EQ(st.at("values").size(), 5u);
            for (const auto& v : st.at("values")) {
                EXPECT_TRUE(v.at("settled").is_null()) << v.dump();
                EXPECT_TRUE(v.at("swing").is_null()) << v.dump();
            }
        }
        // Before the dip every stretch holds still but the start-up's.
        if (st.at("to").get<double>() <= 9.0 && st.at("from").get<double>() > 0) {
            EXPECT_TRUE(st.at("steady").get<bool>()) << st.dump();
        }
    }
    EXPECT_TRUE(found);
}

// The summary's lines of a stretch not judged and of one that drifts, each
// figure with its unit.
TEST(SteadyValues, TheSummarySaysNotJudgedAndDriftsWithUnits) {
    simhost::RunReport r;
    r.model = "quellmark";
    r.probeNames = {"plant_Vdc"}, r.probeUnits = {"V"};
    r.probeFinal = {1}, r.probeMin = {1}, r.probeMax = {1}, r.probeNan = {0};
    r.steady.names = {"Vdc"}, r.steady.units = {"V"}, r.steady.window = 0.05;
    simhost::plant::SteadyValues::Stretch shortOne, sliding;
    shortOne.from = 9.10005, shortOne.to = 9.15, shortOne.partFrom = 9.12505, shortOne.label = "grid 0.5 pu";
    simhost::plant::SteadyValues::Value v;
    v.mean = 1832, v.swing = NAN, v.judged = false;
    shortOne.values = {v};
    sliding.from = 9.15, sliding.to = 11, sliding.partFrom = 10.8, sliding.driftFrom = 10, sliding.label = "grid 1 pu";
    v.mean = 1780, v.swing = 8, v.judged = true, v.drift = -41, v.drifts = true;
    sliding.values = {v};
    r.steady.stretches = {shortOne, sliding};
    const std::string text = simhost::formatSummary(simhost::quellmarkModel(), r);
    EXPECT_NE(text.find("    9.10005-9.15 s grid 0.5 pu: Vdc 1832 V\n"
                        "      not judged: its closing part, 9.12505-9.15 s, holds under two cycles\n"
                        "    9.15-11 s grid 1 pu: Vdc 1780 V\n"
                        "      not steady over 10-11 s: Vdc drifts -41 V/s (the least-squares slope of its one-cycle "
                        "means, more than 1 % of rated per second)\n"),
              std::string::npos)
        << text;
}

// `simhost help run` lists each network's steady quantities, units, ratings
// and the probes they sample from the network registry (it had them by hand,
// dfig's alone).
TEST(SteadyValues, TheHelpListsEveryNetworksQuantitiesFromTheRegistry) {
    const testsupport::SimhostResult help = testsupport::runSimhost({"help", "run"});
    ASSERT_EQ(help.status, 0);
    std::string text;
    for (char ch : help.out) text += ch == '\n' ? ' ' : ch;
    while (text.find("  ") != std::string::npos) text.replace(text.find("  "), 2, " ");
    for (const simhost::plant::NetworkEntry& n : simhost::plant::networkRegistry()) {
        SCOPED_TRACE(n.name);
        ASSERT_FALSE(n.steady.empty());
        std::string list = " network " + std::string(n.name) + ":";
        for (const simhost::plant::SteadyQuantity& q : n.steady)
            list += std::string(&q == n.steady.data() ? " " : ", ") + q.name + " " + q.unit + " (" + q.rating +
                    (*q.probe ? std::string("; ") + q.probe : "") + ")";
        EXPECT_NE(text.find(list), std::string::npos) << list << "\n" << help.out;
    }
}
