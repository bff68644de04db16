// The summary's steady values and channel ranges say what the run showed: a
// stretch that keeps swinging is not steady (its swing, period and the mode
// that keeps toggling named), a settled one reads as before, and a channel
// that was NaN reads as not a number; the JSON holds the same facts and reads
// back to the same summary.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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
// stretch: their lines read as they always did. Morrowfen's cells, judged
// against their nominal voltage, still charge or discharge in its short
// stretches of a dip and the quarter second after, and are said to.
TEST(SteadyValues, TheDefaultRunsAreSteadyAndReadAsBefore) {
    struct Case {
        const char* model;
        std::vector<std::string> lines;
        std::vector<std::string> drifting;  // the stretches whose cells have not settled
    } cases[] = {
        {"tarnveil",
         {"  steady values (means over the last 50 ms of each stretch):\n"
          "    0-0.5 s not started, grid 1 pu: ConvQ 0 ConvP 0 GridQ1 0.2795 GridP1 0.4658 BusV 0.9652 ConvI 0\n"
          "    0.5-1.5 s mode 1 QCmd 0.3, grid 1 pu: ConvQ 0.3297 ConvP -0.007618 GridQ1 0.59 GridP1 0.426 BusV "
          "0.9313 ConvI 0.5009\n",
          "    6.9-8 s mode 4 QCmd 0, grid 1 pu: ConvQ -0.2584 ConvP -0.01926 GridQ1 0.03477 GridP1 0.475 BusV 0.9905 "
          "ConvI 0.3699\nride-through"},
         {}},
        {"morrowfen",
         {"    1-1.15 s setpoint 0.5, grid 0.5/1/1 pu: Q -0.4112 GridQ -0.268 BusV 0.8709 I 349.2 CellA 690.1 CellB "
          "790.2 CellC 1028\n"},
         {"0.675-0.75", "0.875-1", "1.075-1.15", "1.275-1.4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const Ran r = run(c.model, "");
        for (const std::string& l : c.lines) EXPECT_NE(r.out.find(l), std::string::npos) << l << "\n" << r.out;
        std::vector<std::string> drifting;
        for (size_t at = r.out.find("not steady over "); at != std::string::npos;
             at = r.out.find("not steady over ", at + 1)) {
            const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
            drifting.push_back(line.substr(16, line.find(" s:") - 16));
            // Only cells: "CellA swings 44.52, CellC swings ..."
            for (size_t w = line.find(" swings "); w != std::string::npos; w = line.find(" swings ", w + 1))
                EXPECT_EQ(line.substr(line.rfind(' ', w - 1) + 1, 4), "Cell") << line;
        }
        EXPECT_EQ(drifting, c.drifting) << r.out;
        for (const auto& s : r.json.at("network").at("steady").at("stretches"))
            for (const auto& v : s.at("values"))
                if (std::string(v.at("name")).rfind("Cell", 0) != 0) {
                    EXPECT_TRUE(v.at("settled")) << s.dump();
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
    EXPECT_EQ(text.substr(text.find(said) + said.size(), 50), "1 % of the quantity's rating (1 pu for powers and ");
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
        EXPECT_DOUBLE_EQ(v.stretches[1].values[0].swing, 0.0);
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

// What the JSON holds renders the same summary as the run printed.
TEST(SteadyValues, TheJsonReadsBackToTheSameSummary) {
    struct Case {
        const char* model;
        std::string scenario;
    } cases[] = {{"tarnveil", svgStep("0.6")},
                 {"morrowfen", "duration 0.05\nRatedReactivePower = const 0\nRunCommand = const 0\n"}};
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
