// The summary's steady values and channel ranges say what the run showed: a
// stretch that keeps swinging is not steady (its swing, period and the mode
// that keeps toggling named), a settled one reads as before, and a channel
// that was NaN reads as not a number; the JSON holds the same facts and reads
// back to the same summary.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <simhost/Runner.h>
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
        EXPECT_NE(next.find("(one-cycle means; more than 10 % of the rms), period 49"), std::string::npos) << next;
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

// The default runs settle in every stretch: their lines read as they always did.
TEST(SteadyValues, TheDefaultRunsAreSteadyAndReadAsBefore) {
    struct Case {
        const char* model;
        std::vector<std::string> lines;
    } cases[] = {
        {"tarnveil",
         {"  steady values (means over the last 50 ms of each stretch):\n"
          "    0-0.5 s not started, grid 1 pu: ConvQ 0 ConvP 0 GridQ1 0.2795 GridP1 0.4658 BusV 0.9652 ConvI 0\n"
          "    0.5-1.5 s mode 1 QCmd 0.3, grid 1 pu: ConvQ 0.3297 ConvP -0.007618 GridQ1 0.59 GridP1 0.426 BusV "
          "0.9313 ConvI 0.5009\n",
          "    6.9-8 s mode 4 QCmd 0, grid 1 pu: ConvQ -0.2584 ConvP -0.01926 GridQ1 0.03477 GridP1 0.475 BusV 0.9905 "
          "ConvI 0.3699\nride-through"}},
        {"morrowfen",
         {"    1-1.15 s setpoint 0.5, grid 0.5/1/1 pu: Q -0.4112 GridQ -0.268 BusV 0.8709 I 349.2 CellA 690.1 CellB "
          "790.2 CellC 1028\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const Ran r = run(c.model, "");
        for (const std::string& l : c.lines) EXPECT_NE(r.out.find(l), std::string::npos) << l << "\n" << r.out;
        EXPECT_EQ(r.out.find("not steady"), std::string::npos) << r.out;
        for (const auto& s : r.json.at("network").at("steady").at("stretches")) EXPECT_TRUE(s.at("steady")) << s.dump();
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
