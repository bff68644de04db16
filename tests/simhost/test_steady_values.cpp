// The summary's steady values and channel ranges say what the run showed: a
// stretch that keeps swinging is not steady (its swing, period and the mode
// that keeps toggling named), a settled one reads as before, and a channel
// that was NaN reads as not a number; the JSON holds the same facts and reads
// back to the same summary. One judgement over a stretch's span reads a
// swing alike whatever its phase and names each quantity that is not steady
// as what it does: a drift, a swing, a step or a settling (synthetic series
// at the end). A set-point ramp on the SVG networks is one
// stretch. Network dfig keeps a stretch per change of what its scenario asks,
// with the means and swings of its probes, from a restored run's first step
// on, and a ride-through's before-span in one that has not settled is flagged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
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
#include <simhost/Text.h>
#include "Scratch.h"
#include "SimhostProcess.h"

namespace {

using testsupport::scratchFile;

struct Ran {
    std::string out;
    nlohmann::ordered_json json;
};

// What each quantity of a stretch's JSON that is not steady does: "Vdc drift, IsMag settling".
std::string kindsOf(const nlohmann::ordered_json& stretch) {
    std::string kinds;
    for (const auto& v : stretch.at("values"))
        if (!v.at("kind").is_null())
            kinds += (kinds.empty() ? "" : ", ") + v.at("name").get<std::string>() + " " +
                     v.at("kind").get<std::string>();
    return kinds;
}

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
        EXPECT_NEAR(last.at("judged_from").get<double>(), 1.3, 1e-9);  // its second half
        const auto& q = last.at("values").at(0);
        EXPECT_EQ(q.at("name"), "ConvQ");
        if (!c.hunts) {
            EXPECT_EQ(r.out.find("not steady"), std::string::npos) << r.out;
            EXPECT_TRUE(last.at("oscillations").empty());
            EXPECT_TRUE(q.at("kind").is_null() && q.at("period").is_null() && q.at("period_at_least").is_null());
            continue;
        }
        EXPECT_EQ(next.rfind("      not steady over 1.3-1.6 s: ConvQ swings ", 0), 0u) << next;
        EXPECT_NE(next.find(" pu peak-to-peak, period 49"), std::string::npos) << next;
        EXPECT_NE(next.find("; oscillation: LvActive changed "), std::string::npos) << next;
        EXPECT_FALSE(q.at("settled"));
        EXPECT_EQ(q.at("kind"), "swing");
        EXPECT_GT(q.at("swing").get<double>(), 1.0);  // pu: about twice the mean's size
        EXPECT_NEAR(q.at("period").get<double>(), 0.049, 0.002);
        EXPECT_EQ(q.at("period_at_least"), false);
        ASSERT_EQ(last.at("oscillations").size(), 1u);
        EXPECT_EQ(last.at("oscillations")[0].at("output"), "LvActive");
        EXPECT_GT(last.at("oscillations")[0].at("changes").get<long>(), 20);
        EXPECT_NEAR(last.at("oscillations")[0].at("frequency").get<double>(), 20.3, 1.0);
    }
}

// The default runs' stretches read as they always did, and the parts that are
// not steady are those they were, each quantity named as what it does over
// the span (its second half, at most its last second). What changed with one
// judgement over that span: Tarnveil's dips, its current at its limit, drift
// in ConvQ, ConvP, GridP1 and ConvI (2-4 % of rating per s, lines of R^2
// 0.89-0.93), GridQ1 no more (1.8-1.9 % per s, but no line: R^2 0.73-0.75,
// within the band); its power-factor mode's ConvQ, GridQ1 and ConvI drift as
// they did (1.1-1.2 % of their rating per s over the span, lines of R^2
// 0.88-0.89, easing to 0.5 % per s by its end, but 1.02-1.04 % per s over
// the part within half the band of their last mean: still sliding there,
// not settled); Morrowfen's cells, whose means both left the band and slid,
// read as the drifts they are (they had read as both), and three slides that
// no line explains, within the band, no more: GridQ in its 0.6-0.75 s dip
// (R^2 0.75), CellA after it (0.68) and I in its 1-1.15 s dip (0.51). Only
// Morrowfen's cells leave the band.
TEST(SteadyValues, TheDefaultRunsAreSteadyAndReadAsBefore) {
    struct Case {
        const char* model;
        std::vector<std::string> lines;
        // The parts of the stretches that are not steady and what each quantity that is not does there.
        std::vector<std::pair<std::string, std::string>> notSteady;
    } cases[] = {
        {"tarnveil",
         {"  steady values (means over the last 50 ms of each stretch):\n"
          "    0-0.5 s not started, grid 1 pu: ConvQ 0 pu ConvP 0 pu GridQ1 0.2795 pu GridP1 0.4658 pu BusV 0.9652 pu "
          "ConvI 0 pu\n"
          "    0.5-1.5 s mode 1 QCmd 0.3, grid 1 pu: ConvQ 0.3297 pu ConvP -0.007618 pu GridQ1 0.59 pu GridP1 0.426 pu "
          "BusV 0.9313 pu ConvI 0.5009 pu\n",
          "    6.9-8 s mode 4 QCmd 0, grid 1 pu: ConvQ -0.2584 pu ConvP -0.01926 pu GridQ1 0.03477 pu GridP1 0.475 pu "
          "BusV 0.9905 pu ConvI 0.3699 pu\nride-through"},
         {{"2.575-2.65", "ConvQ drift, ConvP drift, GridP1 drift, ConvI drift"},
          {"5.375-5.45", "ConvQ drift, ConvP drift, GridP1 drift, ConvI drift"},
          {"6.4-6.9", "ConvQ drift, GridQ1 drift, ConvI drift"}}},
        {"morrowfen",
         {"    1-1.15 s setpoint 0.5, grid 0.5/1/1 pu: Q -0.4112 pu GridQ -0.268 pu BusV 0.8709 pu I 349.2 A CellA "
          "690.1 V CellB 790.2 V CellC 1028 V\n"},
         {{"0.675-0.75", "Q drift, CellA drift, CellB drift, CellC drift"},
          {"0.875-1", "CellB drift, CellC drift"},
          {"1.075-1.15", "Q drift, GridQ drift, CellA drift, CellB drift, CellC drift"},
          {"1.275-1.4", "CellA drift, CellB drift, CellC drift"},
          {"1.475-1.55", "CellC drift"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const Ran r = run(c.model, "");
        for (const std::string& l : c.lines) EXPECT_NE(r.out.find(l), std::string::npos) << l << "\n" << r.out;
        std::vector<std::pair<std::string, std::string>> notSteady;
        for (const auto& s : r.json.at("network").at("steady").at("stretches")) {
            for (const auto& v : s.at("values"))
                if (std::string(v.at("name")).rfind("Cell", 0) != 0) {
                    EXPECT_TRUE(v.at("settled")) << s.dump();
                }
            if (s.at("steady") == false) {
                const std::string part = simhost::formatG(s.at("judged_from").get<double>(), 6) + "-" +
                                         simhost::formatG(s.at("to").get<double>(), 6);
                notSteady.emplace_back(part, kindsOf(s));
                EXPECT_NE(r.out.find("      not steady over " + part + " s: "), std::string::npos) << part;
            }
        }
        EXPECT_EQ(notSteady, c.notSteady) << r.out;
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

// `simhost help run` says how the judgement names what a quantity does as
// the code does it (SteadyJudgement below): the phase of a swing moves the
// verdict only where the span holds under a period of it; a settling slides
// neither over its stay in the band nor over that stay's second half; a
// swing's bound counts legs from one extreme to the next; a quantity that
// moves one way settles only where it slows.
TEST(SteadyValues, TheHelpSaysHowEachIsNamed) {
    const testsupport::SimhostResult help = testsupport::runSimhost({"help", "run"});
    ASSERT_EQ(help.status, 0);
    std::string text;  // its words, a space between each
    for (char ch : help.out)
        if (!(ch == ' ' || ch == '\n') || (!text.empty() && text.back() != ' ')) text += ch == '\n' ? ' ' : ch;
    for (const char* said : {
             "The verdict reads the whole span, so the phase of a swing the span holds a period of does not move "
             "it (of a slower swing it judges the part the span holds).",
             "inside it from then on for at least the span's second half and no longer sliding there (the slope of its "
             "means over that stay, and over the stay's second half, at most 1 % of its rating per second: a slide or "
             "a swing that ended);",
             "(twice its longest leg, from one extreme of its means to the next, or twice the time from a rise to a "
             "fall);",
             "else it \"settles but is not within its band by the end\" where its means move slower over the span's "
             "second half than over its first, or else it \"moves away from where it was, not slowing by the end\".",
         })
        EXPECT_NE(text.find(said), std::string::npos) << said << "\n" << help.out;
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
    const std::string said = "A quantity is not steady where its one-cycle means leave a band of ";
    ASSERT_NE(text.find(said), std::string::npos) << help.out;
    const std::string rule =
        "1 % of its rating peak-to-peak, or slide by more than 1 % of its rating per second where a straight line "
        "explains them (the least-squares line's R^2 0.8 or more;";
    EXPECT_EQ(text.substr(text.find(said) + said.size(), rule.size()), rule);
    EXPECT_NE(text.find("A stretch is judged over its span, its second half and at most its last 1 s, on each "
                        "quantity's one-cycle means"),
              std::string::npos)
        << help.out;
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
// from the stretch before, which keeps its own span whole: its 9000 steps
// of 1 (a span of 4500 steps, its second half) stay settled at 1. Without
// the carry the step of 2 is the stretch's last.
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
        EXPECT_DOUBLE_EQ(v.stretches[0].partFrom, c.secondFrom - 0.225);  // its second half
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
        std::vector<std::string> unsettled = {};  // leaving the band over the span
        std::vector<std::string> drifting = {};   // sliding as a line over the span
        std::string kinds = "";                   // what each that is not steady does
    } expected[] = {
        // The converter runs from 2.4 s: over 2.5-3.5 s each quantity comes to where it stays, the
        // DC link at its reference from 3.2 s (they had read as drifts: IsMag -260 A/s, its one-cycle
        // mean 19 A at 2.8 s, 2.4 A at 3 s; Pbus had read steady, its last 0.2 s within the band).
        {0, 3.5, "torque 0 N m, Q 0 var, speed 1750 rpm, grid 1 pu", {"Pbus", "Qbus", "IsMag"}, {"Vdc"},
         "Pbus settling, Qbus settling, Vdc settling, IsMag settling"},
        {3.5, 5, "torque 19099 N m, Q 0 var, speed 1750 rpm, grid 1 pu"},
        {5, 7, "torque 38197 N m, Q 0 var, speed 1750 rpm, grid 1 pu"},
        {7, 9, "torque 38197 N m, Q 1e+06 var, speed 1750 rpm, grid 1 pu"},
        // The dip: P, Q and the stator current swing at about the grid's frequency (the machine's
        // natural flux), the DC link goes down as a line (they had read as drifts too).
        {9, 9.15, "torque 38197 N m, Q 1e+06 var, speed 1750 rpm, grid 0.5 pu", {"Pbus", "Qbus", "Vdc", "IsMag"},
         {"Vdc"}, "Pbus swing, Qbus swing, Vdc drift, IsMag swing"},
        // After the dip the DC-link reference slides back at some 41 V/s: over the span's 0.9-1 s it
        // leaves the band too.
        {9.15, 11, "torque 38197 N m, Q 1e+06 var, speed 1750 rpm, grid 1 pu", {"Vdc"}, {"Vdc"}, "Vdc drift"},
        // The ramp from its first step that asks less (12.00005 s) to its last, whose value holds.
        {11, 12.00005, "torque 38197 N m, Q 1e+06 var, speed 1750 rpm, grid 1 pu +20 deg", {"Vdc"}, {"Vdc"},
         "Vdc drift"},
        {12.00005, 12.5, "torque 38197 -> 0 N m, Q 1e+06 var, speed 1750 rpm, grid 1 pu +20 deg",
         {"Pbus", "Qbus", "IsMag"}, {"Pbus", "Qbus", "Vdc", "IsMag"}, "Pbus drift, Qbus drift, Vdc drift, IsMag drift"},
        // The same slide, judged as a rate over this stretch's last 0.25 s.
        {12.5, 13, "torque 0 N m, Q 1e+06 var, speed 1750 rpm, grid 1 pu +20 deg", {}, {"Vdc"}, "Vdc drift"},
        {13, 15, "run off, torque 0 N m, Q 1e+06 var, speed 1750 rpm, grid 1 pu +20 deg"},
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
        EXPECT_EQ(kindsOf(s), e.kinds);
        const std::string line = s.at("label").get<std::string>() + ": Pbus ";
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
    }
    // The stator current in its band (25 A either way of the 2.2 A it ends at) from 2.761 s.
    EXPECT_NEAR(stretches[0].at("values")[4].at("at").get<double>(), 2.761, 0.001);
    EXPECT_NE(r.out.find("      not steady over 2.5-3.5 s: Pbus settles within its band from 2.657 s; Qbus settles "
                         "within its band from 2.568 s; Vdc settles within its band from 2.836 s; IsMag settles within "
                         "its band from 2.761 s\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("      not steady over 9.075-9.15 s: Pbus swings "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("      not steady over 12.25-12.5 s: Pbus drifts "), std::string::npos) << r.out;
}

// A stretch's means and swings, computed anew from the run's CSV: the mean of
// each quantity over the stretch's closing 50 ms (the rows from its end less
// 50 ms up to its end), and the largest less the smallest one-cycle mean (400
// rows at 50 Hz) over its span, and the least-squares line through those
// means (its slope per s, its R^2). The bus voltage is the magnitude of the
// bus phases' space vector, in pu of the rated phase peak.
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
            std::vector<double> means;
            for (size_t k = part; k + 400 <= end; ++k) {
                double m = 0;
                for (size_t j = k; j < k + 400; ++j) m += (*v)[j];
                means.push_back(m / 400);
            }
            ASSERT_GE(means.size(), 2u);
            const auto [lo, hi] = std::minmax_element(means.begin(), means.end());
            EXPECT_NEAR(value.at("swing").get<double>(), *hi - *lo, 1e-9 * scale) << name;
            // The least-squares line through them, a step apart: its slope per s and its R^2.
            double mean = 0, sxy = 0, sxx = 0, syy = 0;
            for (double m : means) mean += m / static_cast<double>(means.size());
            for (size_t i = 0; i < means.size(); ++i) {
                const double x = static_cast<double>(i) - static_cast<double>(means.size() - 1) / 2;
                const double y = means[i] - mean;
                sxy += x * y, sxx += x * x, syy += y * y;
            }
            EXPECT_NEAR(value.at("drift").get<double>(), sxy / sxx / 5e-5, 1e-7 * scale / 5e-5) << name;
            if (syy > 1e-18 * scale * scale) {
                EXPECT_NEAR(value.at("fit").get<double>(), sxy * sxy / (sxx * syy), 1e-6) << name;
            }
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

// What a quantity does is read back only where it is not steady, and the
// bound of a swing's period only of a swing, each kind's figures with it and
// only with it: the reader refuses any where the verdicts or the kind beside
// it say otherwise, naming the field.
TEST(SteadyValues, TheJsonsKindIsReadOnlyWhereTheVerdictsSayNotSteady) {
    Ran r = run("quellmark", "");
    const auto value = [](nlohmann::ordered_json& j, int stretch, int q) -> nlohmann::ordered_json& {
        return j["network"]["steady"]["stretches"][stretch]["values"][q];
    };
    const std::string at = "report.network.steady.stretches[";
    struct Case {
        const char* what;
        std::function<void(nlohmann::ordered_json&)> damage;
        std::string error;
    } cases[] = {
        {"a settling without its kind", [&](auto& j) { value(j, 0, 0)["kind"] = nullptr; },
         at + "0].values[0].kind is null, though settled or drifts says it is not steady"},
        {"a kind of a steady value", [&](auto& j) { value(j, 1, 0)["kind"] = "drift"; },
         at + "1].values[0].kind is given, though settled and drifts say it is steady or not judged"},
        {"a kind in its words", [&](auto& j) { value(j, 0, 0)["kind"] = "settles"; },
         at + "0].values[0].kind is not one of its tokens: settles"},
        {"a swing without its bound", [&](auto& j) { value(j, 4, 0)["period_at_least"] = nullptr; },
         at + "4].values[0].period_at_least is not true or false"},
        {"a bound of a settling", [&](auto& j) { value(j, 0, 0)["period_at_least"] = false; },
         at + "0].values[0].period_at_least is not null, as kind is no swing"},
        {"a value without its fit", [&](auto& j) { value(j, 0, 0).erase("fit"); }, at + "0].values[0].fit is missing"},
        // Each kind's figures, and only its: a swing's period, a step's size and time, a settling's time.
        {"a swing without its period", [&](auto& j) { value(j, 4, 0)["period"] = nullptr; },
         at + "4].values[0].period is not a number, as kind is swing"},
        {"a period of a settling", [&](auto& j) { value(j, 0, 0)["period"] = 0.5; },
         at + "0].values[0].period is not null, as kind is no swing"},
        {"a size of a settling", [&](auto& j) { value(j, 0, 0)["size"] = 3; },
         at + "0].values[0].size is not null, as kind is no step"},
        {"a step without its size", [&](auto& j) { value(j, 0, 0)["kind"] = "step"; },
         at + "0].values[0].size is not a number, as kind is step"},
        {"a step without its time",
         [&](auto& j) { value(j, 0, 0)["kind"] = "step", value(j, 0, 0)["size"] = 3, value(j, 0, 0)["at"] = nullptr; },
         at + "0].values[0].at is not a number, as kind is step"},
        {"a time of a drift", [&](auto& j) { value(j, 5, 3)["at"] = 10.5; },
         at + "5].values[3].at is not null, as kind is neither step nor settling"},
    };
    const simhost::ModelInfo& model = *simhost::findModel("quellmark");
    ASSERT_EQ(value(r.json, 0, 0)["kind"], "settling");
    ASSERT_EQ(value(r.json, 4, 0)["kind"], "swing");
    ASSERT_EQ(value(r.json, 5, 3)["kind"], "drift");
    // A settling not within its band by the end has no time: it reads back.
    {
        nlohmann::ordered_json j = r.json;
        value(j, 0, 0)["at"] = nullptr;
        simhost::RunReport back;
        std::string error;
        EXPECT_TRUE(simhost::reportFromJson(model, j, back, error)) << error;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nlohmann::ordered_json j = r.json;
        c.damage(j);
        simhost::RunReport back;
        std::string error;
        EXPECT_FALSE(simhost::reportFromJson(model, j, back, error));
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace

// A stretch whose span (its second half, at most its last second) holds
// under two cycles is not judged (no swing, no verdict, null in the JSON); a
// quantity that slides by more than 1 % of its rating per second drifts,
// named with its rate, though it stays within the band in a short span; one
// that holds still stays steady.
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

// The summary's lines of a stretch not judged and of stretches that are not
// steady, each quantity named as what it does, each figure with its unit: a
// drift with its rate, a swing with its peak-to-peak and period, a step with
// its size and time, a settling with the time it entered its band (or that it
// did not by the end), one that moves away, and an output that keeps toggling.
TEST(SteadyValues, TheSummaryNamesWhatEachQuantityDoesWithUnits) {
    simhost::RunReport r;
    r.model = "quellmark";
    r.probeNames = {"plant_Vdc"}, r.probeUnits = {"V"};
    r.probeFinal = {1}, r.probeMin = {1}, r.probeMax = {1}, r.probeNan = {0};
    r.steady.names = {"Vdc", "IsMag"}, r.steady.units = {"V", "A"}, r.steady.window = 0.05;
    using SV = simhost::plant::SteadyValues;
    SV::Value still;
    still.mean = 1780, still.swing = 2, still.drift = 0.5;
    SV::Value shortOne;
    shortOne.mean = 1780, shortOne.swing = NAN, shortOne.judged = false;
    SV::Value drift = still, swing = still, step = still, settles = still, notYet = still, slowSwing = still;
    drift.drifts = true, drift.drift = -41, drift.kind = SV::Kind::Drift;
    swing.settled = false, swing.swing = 123.4, swing.kind = SV::Kind::Swing, swing.period = 0.0492;
    slowSwing.settled = false, slowSwing.swing = 30.6, slowSwing.kind = SV::Kind::Swing, slowSwing.period = 1.0012;
    step.settled = false, step.swing = 20, step.kind = SV::Kind::Step, step.size = 20.004, step.at = 10.50012;
    settles.settled = false, settles.swing = 341, settles.kind = SV::Kind::Settling, settles.at = 2.76063;
    notYet.settled = false, notYet.swing = 341, notYet.kind = SV::Kind::Settling;
    SV::Value away = still;
    away.settled = false, away.swing = 341, away.kind = SV::Kind::MovingAway;
    SV::Value notFinite = still;
    notFinite.settled = false, notFinite.swing = NAN, notFinite.drift = NAN, notFinite.kind = SV::Kind::NotFinite;
    struct Case {
        SV::Value vdc, isMag;
        std::vector<SV::Toggle> toggles;
        const char* line;  // after "not steady over 10-11 s: ", or the line after the stretch's
    } cases[] = {
        {shortOne, shortOne, {}, "      not judged: its span, 10-11 s, holds under two cycles\n"},
        {drift, still, {}, "Vdc drifts -41 V/s\n"},
        {swing, slowSwing, {},
         "Vdc swings 123.4 V peak-to-peak, period 49.2 ms; IsMag swings 30.6 A peak-to-peak, period 1 s\n"},
        {step, settles, {}, "Vdc steps +20 V at 10.5 s; IsMag settles within its band from 2.761 s\n"},
        {still, notYet, {{"ChopperOn", 12, 21.5}},
         "IsMag settles but is not within its band by the end; oscillation: ChopperOn changed 12 times in the stretch "
         "(21.5 Hz)\n"},
        {still, still, {{"ChopperOn", 12, 21.5}}, "oscillation: ChopperOn changed 12 times in the stretch (21.5 Hz)\n"},
        {notFinite, drift, {}, "Vdc is not finite; IsMag drifts -41 A/s\n"},
        {still, away, {}, "IsMag moves away from where it was, not slowing by the end\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SV::Stretch t;
        t.from = 9.15, t.to = 11, t.partFrom = 10, t.label = "grid 1 pu";
        t.values = {c.vdc, c.isMag}, t.toggles = c.toggles;
        r.steady.stretches = {t};
        const std::string text = simhost::formatSummary(simhost::quellmarkModel(), r);
        const std::string head = "    9.15-11 s grid 1 pu: Vdc 1780 V IsMag 1780 A\n";
        const std::string line = c.line;
        EXPECT_NE(text.find(head + (line.rfind("      ", 0) == 0 ? line : "      not steady over 10-11 s: " + line)),
                  std::string::npos)
            << text;
    }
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

// Each steady quantity that samples a probe samples the probe of its name
// (the networks' enumerations of their probes and their probe tables in one
// order), and only network dfig's BusV is a quantity of the network's own.
TEST(SteadyValues, EachSteadyQuantitySamplesTheProbeOfItsName) {
    std::vector<std::string> own;
    for (const simhost::plant::NetworkEntry& n : simhost::plant::networkRegistry())
        for (const simhost::plant::SteadyQuantity& q : n.steady)
            if (*q.probe) EXPECT_EQ(q.probe, "plant_" + std::string(q.name)) << n.name;
            else own.push_back(std::string(n.name) + " " + q.name);
    EXPECT_EQ(own, std::vector<std::string>{"dfig BusV"});
}

// ---------------------------------------------------------------------------
// The judgement on synthetic series: one quantity rated `rated`, sampled
// every 50 us from t = 50 us to `seconds` (the stretch's end), with the
// grid's 50 Hz ripple on it (which the one-cycle means cancel).
namespace {

using SV = simhost::plant::SteadyValues;

struct Judged {
    SV::Stretch stretch;
    SV::Value value;
};

template <class F>
Judged judgedSeries(F&& x, double seconds, double rated) {
    simhost::plant::SegmentLog log({"x"}, {rated}, 1000, 5e-5, 50);
    log.start(0, "s");
    const long steps = std::lround(seconds / 5e-5);
    for (long k = 1; k <= steps; ++k) {
        const double t = static_cast<double>(k) * 5e-5;
        const double v = x(t) + 0.2 * rated * std::sin(2 * M_PI * 50 * t);
        log.add(&v);
    }
    const SV v = log.values(static_cast<double>(steps) * 5e-5);
    EXPECT_EQ(v.stretches.size(), 1u);
    if (v.stretches.size() != 1 || v.stretches[0].values.size() != 1) return {};
    return {v.stretches[0], v.stretches[0].values[0]};
}

}  // namespace

// A swing of the one-cycle means reads alike whatever its phase: one period
// of 1 s through the judged second of a 2 s stretch, at four phases a quarter
// period apart. Under the band (0.8 % of rating peak-to-peak) it is steady in
// each; over it (1.2 and 1.8 %) it swings in each, with its peak-to-peak and
// its period. (The slope of one period is proportional to its phase's sine:
// up to 1.15 and 1.72 % of rating per second, which a line does not explain,
// R^2 under 0.65; read as a drift, the 1.2 % swing had drifted at two
// phases and been steady at the others, and the 1.8 % one at 270 deg had been
// steady, its last 0.2 s within the band.) Of a swing slower than the span,
// the part the span holds is judged, as `help run` says.
TEST(SteadyJudgement, ASwingReadsAlikeWhateverItsPhase) {
    const double rated = 1700;
    for (const double percent : {0.8, 1.2, 1.8})
        for (const double phase : {0.0, 90.0, 180.0, 270.0}) {
            SCOPED_TRACE(std::to_string(percent) + " % at " + std::to_string(phase) + " deg");
            const double a = percent / 100 * rated / 2;
            const Judged j = judgedSeries(
                [&](double t) { return 1800 + a * std::sin(2 * M_PI * t + phase * M_PI / 180); }, 2.0, rated);
            EXPECT_NEAR(j.stretch.partFrom, 1.0, 1e-9);
            const bool over = percent > 1;
            EXPECT_EQ(j.stretch.steady(), !over);
            EXPECT_FALSE(j.value.drifts);
            EXPECT_LT(j.value.fit, 0.65);
            // The means of the judged second span nearly all of it (the last 20 ms of a period are a cycle's).
            EXPECT_NEAR(j.value.swing, 2 * a, 0.04 * a);
            EXPECT_EQ(j.value.kind, over ? SV::Kind::Swing : SV::Kind::Steady);
            // Its period: where the span holds two turns of it, 1 s; where it holds one, at least 0.97 s.
            if (!over) {
                EXPECT_TRUE(std::isnan(j.value.period));
                continue;
            }
            const bool turnsTwice = phase == 0.0 || phase == 180.0;
            EXPECT_EQ(j.value.periodAtLeast, !turnsTwice);
            if (turnsTwice) EXPECT_NEAR(j.value.period, 1.0, 0.01);
            else EXPECT_TRUE(j.value.period > 0.97 && j.value.period <= 1.0) << j.value.period;
        }
    // Of a slower swing the span holds a part only, and that part is judged:
    // 1.5 % peak-to-peak with a period of 4 s, its means over the judged
    // second 0.74 % of rating apart where they pass a peak (steady), 1.04 %
    // in a line where they cross its middle (a drift).
    struct Slow {
        double phase;
        bool steady;
        SV::Kind kind;
    } slow[] = {{0, true, SV::Kind::Steady}, {135, false, SV::Kind::Drift}};
    for (const Slow& c : slow) {
        SCOPED_TRACE("4 s at " + std::to_string(c.phase) + " deg");
        const Judged j = judgedSeries(
            [&](double t) { return 1800 + 0.0075 * rated * std::sin(2 * M_PI * t / 4 + c.phase * M_PI / 180); }, 3.0,
            rated);
        EXPECT_EQ(j.stretch.steady(), c.steady);
        EXPECT_EQ(j.value.kind, c.kind);
    }
}

// A swing's period: between two rises (or two falls, or twice between two
// turns) of its means where the span holds them; where it holds under one
// period, the least it can be by what the span shows: twice its longest leg.
// A swing of 5 Hz, 2 % of rating peak-to-peak, in stretches of 0.3 s to 2 s
// (spans of 0.15 to 1 s: 0.75 to 5 periods).
TEST(SteadyJudgement, ASwingsPeriodIsMeasuredOverTheSpan) {
    struct Case {
        double seconds;
        bool atLeast;
        double lo, hi;  // s
    } cases[] = {{2.0, false, 0.1996, 0.2004}, {1.0, false, 0.1996, 0.2004}, {0.6, false, 0.199, 0.201},
                 {0.3, true, 0.15, 0.2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        const auto swing = [](double t) { return 1 + 0.01 * std::sin(2 * M_PI * 5 * t + 0.3); };
        const Judged j = judgedSeries(swing, c.seconds, 1);
        EXPECT_EQ(j.value.kind, SV::Kind::Swing);
        EXPECT_EQ(j.value.periodAtLeast, c.atLeast);
        EXPECT_TRUE(j.value.period >= c.lo && j.value.period <= c.hi) << j.value.period;
    }
}

// Where the span holds under one period of a swing, its period is a bound
// that the true period meets whatever the phase: twice the longest leg the
// means move one way, from one extreme to the next (not from the span's
// start or to its end across a turn they made by less than a quarter of
// their range), or twice the time from a rise to a fall. Swings of 2 % of
// rating peak-to-peak with periods of 1 to 1.5 s through the judged second of
// a 2 s stretch, and of 0.2 s through the 0.15 s span of a 0.3 s one, at
// twelve phases. (A leg counted from the span's start or to its end across
// such a turn had given a 1 s swing "period over 1.23 s".)
TEST(SteadyJudgement, ASwingsPeriodBoundIsMetByItsPeriodWhateverItsPhase) {
    struct Case {
        double period, seconds;  // s
    } cases[] = {{1.0, 2.0}, {1.2, 2.0}, {1.5, 2.0}, {0.2, 0.3}};
    int bounds = 0;
    for (const Case& c : cases)
        for (int phase = 0; phase < 360; phase += 30) {
            SCOPED_TRACE(std::to_string(c.period) + " s at " + std::to_string(phase) + " deg");
            const auto swing = [&](double t) {
                return 1 + 0.01 * std::sin(2 * M_PI * t / c.period + phase * M_PI / 180);
            };
            const Judged j = judgedSeries(swing, c.seconds, 1);
            if (j.value.kind != SV::Kind::Swing) continue;  // the span holds a leg of it only: a slide or a settling
            if (!j.value.periodAtLeast) {
                EXPECT_NEAR(j.value.period, c.period, 0.02 * c.period);
                continue;
            }
            ++bounds;
            EXPECT_LE(j.value.period, c.period * 1.001);
            EXPECT_GE(j.value.period, c.period * 0.5);
        }
    EXPECT_GE(bounds, 12);
}

// A slide a straight line explains stays a drift with a small swing on it,
// though the swing turns the slope of a short stretch of its means: 1.2 to 4 %
// of rating per second with a swing of 0.2 % peak-to-peak (the means move out
// of the band around their last one at the rate of the slide; they had read
// as settling within it, their second quarter of the span no longer sliding
// by the swing's phase).
TEST(SteadyJudgement, ASlideWithASwingOnItIsADrift) {
    struct Case {
        double seconds, percent, period, phase;  // s, % of rating per s, s, deg
    } cases[] = {
        {2.0, 1.2, 0.3, 90}, {5.0, 1.2, 0.3, 90}, {1.0, 1.2, 0.1, 0}, {1.0, 2.0, 0.3, 180}, {0.5, 4.0, 0.1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.percent) + " %/s over " + std::to_string(c.seconds) + " s");
        const Judged j = judgedSeries(
            [&](double t) {
                return 1 + c.percent / 100 * t + 0.001 * std::sin(2 * M_PI * t / c.period + c.phase * M_PI / 180);
            },
            c.seconds, 1);
        EXPECT_TRUE(j.value.drifts);
        EXPECT_FALSE(j.stretch.steady());
        EXPECT_EQ(j.value.kind, SV::Kind::Drift);
    }
}

// A slide a straight line explains is judged by its rate, the same in a
// stretch of any length: at 1.05 % of rating per second it drifts, with that
// rate, in stretches of 0.5, 1, 2 and 5 s (over 0.25 s it stays within the
// band: it had read steady by its swing), at 0.95 % it is steady in each (in
// a 5 s stretch it moves by 4.75 % of rating, judged over its last second).
TEST(SteadyJudgement, ASlideDriftsByItsRateInAStretchOfAnyLength) {
    const double rated = 1700;
    for (const double percent : {0.95, 1.05})
        for (const double seconds : {0.5, 1.0, 2.0, 5.0}) {
            SCOPED_TRACE(std::to_string(percent) + " %/s over " + std::to_string(seconds) + " s");
            const double rate = -percent / 100 * rated;
            const Judged j = judgedSeries([&](double t) { return 1800 + rate * t; }, seconds, rated);
            EXPECT_NEAR(j.stretch.partFrom, seconds - std::min(1.0, seconds / 2), 1e-9);
            EXPECT_NEAR(j.value.drift, rate, 1e-6 * rated);
            EXPECT_GT(j.value.fit, 0.999);
            const bool drifts = percent > 1;
            EXPECT_EQ(j.value.drifts, drifts);
            EXPECT_EQ(j.stretch.steady(), !drifts);
            EXPECT_EQ(j.value.kind, drifts ? SV::Kind::Drift : SV::Kind::Steady);
        }
}

// A step inside the span, flat before and after it, is a step with its size
// and time, not a drift: +20 V on a rating of 1700 V (1.18 % of it) at the
// judged second's middle (read as a drift it had drifted +30.6 V/s) and at
// its three quarters, -20 V at a quarter; a step of 10 V (0.59 %) stays
// within the band: steady.
TEST(SteadyJudgement, AStepIsNamedWithItsSizeAndTime) {
    struct Case {
        double at, size;
        bool steady;
    } cases[] = {{1.5, 20, false}, {1.75, 20, false}, {1.25, -20, false}, {1.5, 10, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " V at " + std::to_string(c.at) + " s");
        const Judged j = judgedSeries([&](double t) { return t < c.at ? 1800 : 1800 + c.size; }, 2.0, 1700);
        EXPECT_EQ(j.stretch.steady(), c.steady);
        EXPECT_FALSE(j.value.drifts);
        if (c.steady) {
            EXPECT_EQ(j.value.kind, SV::Kind::Steady);
            continue;
        }
        EXPECT_EQ(j.value.kind, SV::Kind::Step);
        EXPECT_NEAR(j.value.size, c.size, 1e-6);
        EXPECT_NEAR(j.value.at, c.at, 1e-4);
    }
}

// A decay that finished within the span settles, with the time it entered
// the band around where it ends (half the band either way) and stayed: the
// stator current after the converter starts, 2 A + 928 A e^(-(t - 2.4 s) /
// 0.1 s) on a rating of 5013 A, 19 A at 2.8 s and 2.4 A at 3 s (it had
// drifted -260 A/s), within 25 A of its end from 2.761 s; one that finishes
// at the end of the span has not settled by it; a decay still going at the
// end slides as a line would, and drifts; a slide that stops (the DC link
// going down 23 V/s to its reference at 3.2 s and holding it) settles. A
// quantity that moves away faster at the span's end than at its start (it
// runs away, 250 A e^((t - 3.5 s) / 0.1 s)) does not settle: it moves away
// (it had read "settles but is not within its band by the end").
TEST(SteadyJudgement, AFinishedDecaySettlesWithTheTimeItEnteredItsBand) {
    struct Case {
        const char* what;
        double (*x)(double);
        double rated;
        SV::Kind kind;
        double at;  // s, NaN: not by the end
    } cases[] = {
        {"finished", [](double t) { return 2 + 928 * std::exp(-(t - 2.4) / 0.1); }, 5013, SV::Kind::Settling, 2.761},
        {"finishing at the end", [](double t) { return 2 + 928 * std::exp(-(t - 2.4) / 0.22); }, 5013,
         SV::Kind::Settling, NAN},
        {"still going", [](double t) { return 2 + 928 * std::exp(-(t - 2.4) / 0.6); }, 5013, SV::Kind::Drift, NAN},
        {"a slide that stops", [](double t) { return 1631 + 23 * std::max(0.0, 3.2 - t); }, 1700, SV::Kind::Settling,
         2.83},
        // Growing faster the nearer the end, which no line explains: it does not settle.
        {"running away", [](double t) { return 2 + 250 * std::exp((t - 3.5) / 0.1); }, 5013, SV::Kind::MovingAway,
         NAN},
        {"running away faster", [](double t) { return 2 + 250 * std::exp((t - 3.5) / 0.05); }, 5013,
         SV::Kind::MovingAway, NAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Judged j = judgedSeries(c.x, 3.5, c.rated);
        EXPECT_FALSE(j.stretch.steady());
        EXPECT_EQ(j.value.kind, c.kind);
        if (std::isnan(c.at)) EXPECT_TRUE(std::isnan(j.value.at)) << j.value.at;
        else EXPECT_NEAR(j.value.at, c.at, 0.002);
    }
}

// A quantity whose span holds a value that is not finite (the last step of a
// run that a network quantity stopped) is not steady, said to be not finite,
// and no figure of it is judged (it had read steady, its swing NaN); one that
// was not finite before the span only is judged on the span.
TEST(SteadyJudgement, AValueNotFiniteInTheSpanIsNotSteady) {
    struct Case {
        const char* what;
        double at;  // s, the one step that is not finite
        double value;
        bool steady;
    } cases[] = {{"NaN at the last step", 2.0, NAN, false},
                 {"infinite at the span's middle", 1.5, INFINITY, false},
                 {"NaN before the span", 0.5, NAN, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto x = [&](double t) { return std::fabs(t - c.at) < 2.5e-5 ? c.value : 1800.0; };
        const Judged j = judgedSeries(x, 2.0, 1700);
        EXPECT_EQ(j.stretch.steady(), c.steady);
        EXPECT_EQ(j.value.kind, c.steady ? SV::Kind::Steady : SV::Kind::NotFinite);
        EXPECT_EQ(std::isnan(j.value.swing), !c.steady);
    }
}
