// Scenario text: the sources, dips and parameter overrides, and one clear
// message for every malformed line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <simhost/ChannelRef.h>
#include <simhost/Loader.h>
#include <simhost/ModelInfo.h>
#include <simhost/Runner.h>
#include <simhost/Scenario.h>
#include <simhost/study/Study.h>
#include <simhost/Text.h>
#include <simhost/plant/Grid.h>
#include <simhost/plant/Network.h>

namespace {

using namespace std::literals;

const simhost::ModelInfo& model() { return simhost::quellmarkModel(); }

simhost::Scenario parse(const std::string& text) {
    simhost::Scenario s;
    std::string error;
    EXPECT_TRUE(simhost::parseScenario(text, model(), s, error)) << error;
    return s;
}

TEST(Scenario, SourcesGiveTheirValuesOverTime) {
    auto s = parse("duration 1\n"
                   "VoltDCbus = const 1700\n"
                   "Start = step 0.1 0 1\n"
                   "speedPU = ramp 0.2 0.4 0.8 1.2   # comment\n"
                   "StatorVoltAB = sine 100 50 90\n"
                   "MechAngle = angle 50\n"
                   "sine3 13 14 LineCurA 10 50 0\n");
    EXPECT_EQ(s.steps(), 20000);
    std::vector<double> in(model().inputs.size());
    s.fillInputs(0.0, in.data());
    EXPECT_EQ(in[6], 1700.0);
    EXPECT_EQ(in[17], 0.0);
    EXPECT_EQ(in[15], 0.8);
    EXPECT_DOUBLE_EQ(in[0], 100.0);
    EXPECT_NEAR(in[14], 10 * std::sin(-2 * M_PI / 3), 1e-12);
    EXPECT_NEAR(in[11], 10 * std::sin(2 * M_PI / 3), 1e-12);
    s.fillInputs(0.3, in.data());
    EXPECT_EQ(in[17], 1.0);
    EXPECT_DOUBLE_EQ(in[15], 1.0);
    EXPECT_NEAR(in[16], std::fmod(2 * M_PI * 50 * 0.3, 2 * M_PI), 1e-9);
    s.fillInputs(0.5, in.data());
    EXPECT_EQ(in[15], 1.2);
    EXPECT_EQ(in[5], 0.0);  // channels nobody sets are 0
}

TEST(Scenario, DipScalesItsChannelsDuringItsWindow) {
    auto s = parse("duration 1\nVoltDCbus = const 100\nStart = const 2\ndip 0.5 0.2 0.25 VoltDCbus\n");
    std::vector<double> in(model().inputs.size());
    for (auto [t, v] : {std::pair{0.49, 100.0}, {0.5, 25.0}, {0.69, 25.0}, {0.7, 100.0}}) {
        s.fillInputs(t, in.data());
        EXPECT_EQ(in[6], v) << t;
        EXPECT_EQ(in[17], 2.0);
    }
}

TEST(Scenario, ParameterOverrides) {
    auto s = parse("duration 0.1\nparam 0 60\n");
    ASSERT_EQ(s.params.size(), 1u);
    EXPECT_EQ(s.params[0].first, 0);
    EXPECT_EQ(s.params[0].second, 60.0);
}

// A scenario text the reader refuses, and parts of the one-line reason.
struct Refusal {
    std::string_view text;
    const char* expect;
    const char* alsoExpect = "";
};

template <size_t N>
void expectRefused(const Refusal (&cases)[N]) {
    for (const Refusal& c : cases) {
        simhost::Scenario s;
        std::string error;
        const std::string text(c.text);
        EXPECT_FALSE(simhost::parseScenario(text, model(), s, error)) << text;
        EXPECT_NE(error.find(c.expect), std::string::npos) << text << " gave: " << error;
        EXPECT_NE(error.find(c.alsoExpect), std::string::npos) << text << " gave: " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

TEST(Scenario, MalformedLinesAreRefusedWithTheirLineNumber) {
    const Refusal cases[] = {
        {"VoltDCbus = const 1\n", "no duration"},
        {"duration 1\nNoSuchInput = const 1\n", "line 2: unknown channel 'NoSuchInput'"},
        {"duration 1\n29 = const 1\n", "unknown channel '29'"},
        {"duration 1\nVoltDCbus = const\n", "line 2: const needs one number"},
        {"duration 1\nVoltDCbus = const 1x\n", "const needs one number"},
        {"duration 1\nVoltDCbus = sine 1 2\n", "sine needs"},
        {"duration 1\nVoltDCbus = ramp 1 1 0 1\n", "ramp needs t0 < t1"},
        {"duration 1\nVoltDCbus = wobble 1\n", "unknown source 'wobble'"},
        {"duration -1\n", "duration needs one positive number"},
        {"duration nan\n", "duration needs one positive number"},
        {"duration 1\nparam 1 3\n", "parameter index '1' is outside 0..0"},
        {"duration 1\ndip 0 1 0.5\n", "dip needs"},
        {"duration 1\ndip 0 1 0.5 Nope\n", "unknown channel 'Nope'"},
        {"duration 1\nsine3 0 1 1 1 50\n", "sine3 needs"},
        {"duration 1\nhello world\n", "line 2: cannot read 'hello world'"},
    };
    expectRefused(cases);
}

// A strict reader: what a second statement, a bad number or a bad length would
// silently change is refused with the line and what is wrong.
TEST(Scenario, StrictReaderRefusesRepeatsNonFiniteNumbersAndBadLengths) {
    const Refusal cases[] = {
        {"duration 1\nduration 2\n", "line 2: duration is already given (line 1)"},
        {"duration 0.00004\n", "line 1: duration is shorter than one step"},
        {"duration 3600.5\n", "line 1: duration is longer than the limit of 3600 s"},
        {"duration inf\n", "'inf' is not a finite number"},
        {"duration 1\nStart = const 1\nStart = step 1 0 1\n", "line 3: channel 'Start' is already set (line 2)"},
        {"duration 1\nStart = const 1\n17 = const 0\n", "line 3: channel 'Start' is already set (line 2)"},
        {"duration 1\nStatorVoltAB = const 1\nsine3 StatorVoltAB StatorVoltBC GridVoltAB 1 50 0\n",
         "line 3: channel 'StatorVoltAB' is already set (line 2)"},
        {"duration 1\nVoltDCbus = const nan\n", "line 2: 'nan' is not a finite number"},
        {"duration 1\nVoltDCbus = pwl 0 1 1 -inf\n", "line 2: '-inf' is not a finite number"},
        {"duration 1\nVoltDCbus = const 1e999\n", "line 2: '1e999' is not a finite number"},
        {"duration 1\nparam 0 50\nparam 0 60\n", "line 3: parameter 0 is already set (line 2)"},
        {"duration 1\nVoltDCbus = const 1\ndip 0.1 0.2 0.5 VoltDCbus\ndip 0.25 0.1 0.5 VoltDCbus\n",
         "line 4: dip 0.25..0.35 s on 'VoltDCbus' overlaps dip 0.1..0.3 s (line 3)"},
        {"duration 1\nnetwork dfig\nnetwork none\n", "line 3: network is already chosen (line 2)"},
        {"duration 1\nplant grid_VllRat 690\nplant grid_VllRat 1140\n",
         "line 3: plant parameter 'grid_VllRat' is already set (line 2)"},
        {"duration 1\nspeed = const 1750\nspeed = const 1500\n", "line 3: drive signal 'speed' is already set (line 2)"},
        {"duration 1\ngrid dip 0.2 0.1 0.5 ramp 0.1\ngrid swell 0.35 0.1 1.2\n",
         "line 3: grid swell 0.35..0.45 s overlaps grid dip 0.2..0.4 s (line 2)"},
        {"duration 1\ngrid jump 0.2 10\ngrid jump 0.2 20\n", "line 3: grid jump at 0.2 s overlaps grid jump at 0.2 s (line 2)"},
        {"duration 1\ngrid freq 0.2 51 ramp 1\ngrid freq 0.5 49\n",
         "line 3: grid freq step at 0.5 s overlaps grid freq ramp 0.2..1.2 s (line 2)"},
        {"duration 1\ngrid dip 0.2 0.1 nan\n", "line 2: 'nan' is not a finite number"},
        {"duration 1\nwobble 3\n", "line 2: cannot read 'wobble 3': unknown keyword or channel 'wobble'"},
        {"duration 1\nplot\n", "line 2: plot needs at least one channel"},
        {"network none\nduration 1\ngrid jump 0.2 10\n", "line 3: plant and grid lines need a network"},
    };
    expectRefused(cases);
}

TEST(Scenario, EqualsSignsNeedNoSpacesAndEventsOfDifferentKindsMayCoincide) {
    auto s = parse("duration=0.5\nStart=const 1\nspeed=const 1750\nVoltDCbus =const 3\n"
                   "grid dip 0.1 0.1 0.5\ngrid jump 0.15 10\ngrid dip 0.2 0.1 0.5\ngrid freq 0.1 51\n"
                   "dip 0 0.1 0.5 VoltDCbus\ndip 0.1 0.1 0.5 VoltDCbus\nplot lsc_VdcFbk plant_Vdc\n");
    EXPECT_EQ(s.steps(), 10000);
    std::vector<double> in(model().inputs.size());
    s.fillInputs(0.15, in.data());
    EXPECT_EQ(in[17], 1.0);
    EXPECT_EQ(in[6], 1.5);
    ASSERT_EQ(s.plots.size(), 1u);
    EXPECT_EQ(s.plots[0].line, 11);
    EXPECT_EQ(s.plots[0].channels, (std::vector<std::string>{"lsc_VdcFbk", "plant_Vdc"}));
    EXPECT_EQ(s.plant.grid.size(), 4u);
}

// With a network the plant forms the measured channels; a statement on one of
// them overrides the plant, the command channels come from the scenario, and the
// network's defaults fill the channels the scenario leaves unset.
TEST(Scenario, NetworkChannelsCanBeOverriddenAndUnsetOnesTakeTheNetworksDefaults) {
    const simhost::ModelInfo& q = simhost::quellmarkModel();
    auto inputsAt = [&](const std::string& text, double t) {
        simhost::Scenario sc;
        std::string error;
        EXPECT_TRUE(simhost::parseScenario(text, q, sc, error)) << error;
        simhost::ClosedLoop loop;
        loop.net = simhost::plant::makeNetwork(q.name, sc.plant, simhost::kHostStep, error);
        EXPECT_TRUE(loop.net) << error;
        std::vector<double> in(q.inputs.size(), -1.0);
        if (loop.net) loop.inputs(sc, t, in.data());
        return in;
    };
    const std::string base = "network dfig\nduration 1\nspeed = const 1500\nStart = const 1\n";
    const std::vector<double> plain = inputsAt(base, 0.0);
    EXPECT_NEAR(plain[6], 1612.2, 0.05);  // the precharged link
    EXPECT_EQ(plain[15], 1.0);            // 1500 rpm is 1.0 pu
    EXPECT_EQ(plain[17], 1.0);            // Start from the scenario
    EXPECT_EQ(plain[22], 1.14);           // the network's ride-through default
    EXPECT_EQ(plain[28], 30.0);
    const std::vector<double> over =
        inputsAt(base + "VoltDCbus = const 1234\nspeedPU = const 0.5\nfrt_AsymHvrtOnLvl = const 25\n", 0.0);
    EXPECT_EQ(over[6], 1234.0);
    EXPECT_EQ(over[15], 0.5);
    EXPECT_EQ(over[28], 25.0);
    for (size_t i = 0; i < plain.size(); ++i)
        if (i != 6 && i != 15 && i != 28) {
            EXPECT_EQ(over[i], plain[i]) << i;
        }
}

TEST(Scenario, EveryModelsDefaultScenarioAndSummaryNamesAreValid) {
    for (const simhost::ModelInfo* m : simhost::allModels()) {
        simhost::Scenario s;
        std::string error;
        EXPECT_TRUE(simhost::parseScenario(m->defaultScenario, *m, s, error)) << m->name << ": " << error;
        EXPECT_EQ(s.warnings, std::vector<std::string>{}) << m->name;
        if (!m->openLoopScenario.empty()) {
            simhost::Scenario open;
            EXPECT_TRUE(simhost::parseScenario(m->openLoopScenario, *m, open, error)) << m->name << ": " << error;
            EXPECT_EQ(open.plant.network, "none") << m->name;
        }
        for (const auto& n : m->summary.stateOutputs)
            EXPECT_GE(simhost::channelIndex(m->outputs, n), 0) << m->name << " " << n;
        for (const auto& f : m->summary.faultOutputs)
            EXPECT_GE(simhost::channelIndex(m->outputs, f.output), 0) << m->name << " " << f.output;
        for (const auto& n : m->summary.finalOutputs)
            EXPECT_GE(simhost::channelIndex(m->outputs, n), 0) << m->name << " " << n;
        // Every channel of the default plot panels exists in the default run.
        for (const auto& panel : m->plotPanels) {
            std::vector<simhost::ChannelRef> refs;
            std::string bad;
            EXPECT_TRUE(simhost::resolveChannels(*m, s.plant.network, panel.channels, refs, bad)) << m->name << " " << bad;
        }
    }
}

// The ride-through set that ships with simhost: every case is a valid scenario.
TEST(Scenario, ShippedRideThroughStudyExpandsIntoValidCases) {
    simhost::StudySet set;
    std::string error;
    ASSERT_TRUE(simhost::readStudy(std::string(EMT_SOURCE_DIR) + "/simhost/studies/ride_through.study", set, error))
        << error;
    EXPECT_EQ(set.cases.size(), 16u + 8u);  // 4 depths x 4 lengths, 8 single cases
    EXPECT_EQ(set.cases.front().name, "dip_0.05pu_0.15s");
    EXPECT_EQ(set.cases.front().lines, (std::vector<std::string>{"grid dip 5 0.15 0.05"}));
    EXPECT_EQ(set.cases[15].name, "dip_0.9pu_3s");
    for (const simhost::StudyCase& c : set.cases) {
        std::string text = set.baseText;
        for (const std::string& l : c.lines) text += "\n" + l;
        simhost::Scenario s;
        EXPECT_TRUE(simhost::parseScenario(text, model(), s, error)) << c.name << ": " << error;
        // Laid over the base as a case, the same scenario, its events named by file.
        std::vector<simhost::ScenarioLine> lines = simhost::scenarioLines(set.baseText, "base.scn");
        const size_t from = lines.size();
        for (const std::string& l : c.lines) lines.push_back({l, "ride_through.study", 40});
        simhost::Scenario layered;
        ASSERT_TRUE(simhost::parseScenarioLines(lines, model(), layered, error, from)) << c.name << ": " << error;
        EXPECT_EQ(layered.duration, s.duration);
        ASSERT_EQ(layered.plant.grid.size(), s.plant.grid.size()) << c.name;
        EXPECT_EQ(layered.at(layered.plant.grid.back().line), "ride_through.study: line 40") << c.name;
        EXPECT_EQ(layered.plant.grid.back().t0, s.plant.grid.back().t0) << c.name;
    }
}

// Input no scenario means: control bytes, a signed channel number, grid events
// that no grid can have or whose unit was typed wrong, plant lines the network
// lacks (also when the network line comes after them).
TEST(Scenario, RefusesControlBytesSignedIndexesImpossibleGridEventsAndUnknownPlantNames) {
    const Refusal cases[] = {
        {"duration 0.3\0"
         "999\n"sv,
         "line 1: control byte \\x00"},
        {"duration 1\nStart = const 1\x01\n"sv, "line 2: control byte \\x01"},
        {"duration 1\nStart =\vconst 1\n"sv, "line 2: control byte \\x0B"},
        {"duration 1\nStart = const 1 # a note\x7f\n"sv, "line 2: control byte \\x7F"},
        {"duration 1\n+20 = const 0\n", "line 2: unknown channel '+20'"},
        {"duration 1\n-0 = const 0\n", "line 2: unknown channel '-0'"},
        {"duration 1\nparam +0 5\n", "line 2: parameter index '+0' is outside 0..0"},
        {"duration 10\ngrid dip 8 0.15 20\n", "line 2: grid dip level 20 is above 1 pu"},
        {"duration 10\ngrid dip 8 0.15 0.5 1.2 1\n", "line 2: grid dip level 1.2 is above 1 pu"},
        {"duration 10\ngrid swell 8 0.1 0.8\n", "line 2: grid swell level 0.8 is below 1 pu"},
        {"duration 10\ngrid swell 8 0.1 1.2 0.9 1.2 ramp 0.1\n", "line 2: grid swell level 0.9 is below 1 pu"},
        {"duration 10\ngrid swell 8 0.1 1e300\n", "line 2: grid level 1e+300 pu is outside 0..2 pu"},
        {"duration 10\ngrid swell 8 0.1 2.5\n", "line 2: grid level 2.5 pu is outside 0..2 pu"},
        {"duration 10\ngrid dip 8 0.1 -0.1\n", "line 2: grid level -0.1 pu is outside 0..2 pu"},
        {"duration 10\ngrid freq 5 0\n", "line 2: grid frequency 0 Hz is outside 25..100 Hz"},
        {"duration 10\ngrid freq 5 -50\n", "line 2: grid frequency -50 Hz is outside 25..100 Hz"},
        {"duration 10\ngrid freq 5 1e6 ramp 1\n", "line 2: grid frequency 1e+06 Hz is outside 25..100 Hz"},
        {"duration 10\ngrid jump 5 400\n", "line 2: phase jump 400 deg is outside -180..180 deg"},
        {"duration 1\nplant no_such_parameter 1\n", "line 2: ", "no_such_parameter"},
        {"duration 1\nplant no_such_parameter 1\nnetwork dfig\n", "line 2: ", "no_such_parameter"},
    };
    expectRefused(cases);
}

// What must still read: tabs and carriage returns between words, bytes above
// ASCII in a comment, a number that underflows to a subnormal, a channel by
// its number, grid events at their bounds, a plant line before the network
// line, an event after the end of the run (a run that stops before the events
// of the study resuming from its snapshot).
TEST(Scenario, StillReadsTabsSubnormalsChannelNumbersAndGridEventsAtTheirBounds) {
    const char* texts[] = {
        "duration 1\r\nVoltDCbus\t=\tconst 1e-310\r\n",
        "duration 1\n6 = const 2  # V, \xc2\xb1 5 %\n",
        "duration 10\ngrid dip 1 0.1 1\ngrid swell 2 0.1 1 2 1.5 ramp 0.2\ngrid dip 3 0.1 0 0.5 1\n"
        "grid freq 4 25\ngrid freq 5 100 ramp 1\ngrid jump 7 -180\ngrid jump 8 180\n",
        "duration 1\nplant grid_VllRat 690\nnetwork dfig\n",
        "duration 1\ngrid dip 5 0.15 0.5\n",
    };
    for (const char* text : texts) {
        simhost::Scenario s;
        std::string error;
        EXPECT_TRUE(simhost::parseScenario(text, model(), s, error)) << text << " gave: " << error;
    }
    simhost::Scenario s = parse("duration 1\r\nVoltDCbus\t=\tconst 1e-310\r\n5 = const 2\n");
    EXPECT_EQ(s.inputs[6].value(0.5), 1e-310);
    EXPECT_EQ(std::fpclassify(s.inputs[6].value(0.5)), FP_SUBNORMAL);
    EXPECT_EQ(s.inputs[5].value(0.5), 2.0);
}

// A long bad line is quoted cut to 80 characters, wherever the message echoes it.
TEST(Scenario, ABadLineIsEchoedCutTo80Characters) {
    const std::string junk(1 << 20, 'x');
    for (const std::string& bad :
         {junk, junk + " = const 1", "Start = " + junk + " 1", "grid " + junk, "plant " + junk + " 1"}) {
        simhost::Scenario s;
        std::string error;
        EXPECT_FALSE(simhost::parseScenario("duration 1\n" + bad + "\n", model(), s, error));
        EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error.substr(0, 200);
        EXPECT_LT(error.size(), 300u) << error.substr(0, 200);
        EXPECT_NE(error.find(std::string(77, 'x') + "..."), std::string::npos) << error.substr(0, 200);
    }
    // A parameter index of a million digits is named by its value.
    const std::string index = "param " + std::string(1 << 20, '0') + " 5\n";
    simhost::Scenario s;
    std::string error;
    EXPECT_FALSE(simhost::parseScenario("duration 1\n" + index + index, model(), s, error));
    EXPECT_EQ(error, "line 3: parameter 0 is already set (line 2)") << error.substr(0, 200);
}

// Lines that run but are probably not meant are warned about with their line:
// events after the end of the run and a speed outside the machine's range
// (a doubly fed machine at 50 Hz with two pole pairs: 1000..2000 rpm).
TEST(Scenario, WarnsWithTheLineOfEventsAfterTheEndAndOfASpeedOutsideTheMachinesRange) {
    struct Case {
        const char* text;
        std::vector<std::string> expect;  // a part of each warning, in line order
    } cases[] = {
        {"duration 10\nspeed = const 1750\ngrid dip 12 0.15 0.5\ngrid jump 10.5 20\n",
         {"line 3: warning: the grid event starts at 12 s, after the end of the run (10 s)",
          "line 4: warning: the grid event starts at 10.5 s"}},
        {"duration 10\nspeed = const 1750\nStart = const 1\ndip 11 0.1 0.5 Start\n",
         {"line 4: warning: the dip starts at 11 s, after the end of the run (10 s)"}},
        {"duration 10\nspeed = const 183.3\n",
         {"line 2: warning: speed 183.3 rpm is outside the operating range of network dfig, 1000..2000 rpm"}},
        {"duration 10\nspeed = ramp 1 2 1750 2200\n", {"line 2: warning: speed 2200 rpm"}},
        {"duration 10\nspeed = pwl 0 1750 5 900 6 1750\n", {"line 2: warning: speed 900 rpm"}},
        {"duration 10\nspeed = sine 300 1 0 1750\n", {"line 2: warning: speed 2050 rpm"}},
        {"duration 10\nplant generator_PolePairs 3\nspeed = const 1750\n", {"speed 1750 rpm", "666.667..1333.33 rpm"}},
        {"duration 10\nspeed = const 1750\ngrid dip 5 0.15 0.5\ngrid dip 9.9 1 0\n", {}},
        {"duration 10\nspeed = const 1000\n", {}},
        {"duration 10\nspeed = const 2000\n", {}},
        {"duration 10\nspeed = step 12 1750 100\n", {}},  // the step comes after the end
        {"duration 10\n", {}},
    };
    for (const Case& c : cases) {
        const simhost::Scenario s = parse(c.text);
        if (c.expect.empty()) {
            EXPECT_EQ(s.warnings, std::vector<std::string>{}) << c.text;
        }
        std::string all;
        for (const std::string& w : s.warnings) {
            EXPECT_EQ(w.find('\n'), std::string::npos) << w;
            all += w + "\n";
        }
        size_t at = 0;
        for (const std::string& part : c.expect) {
            at = all.find(part, at);
            EXPECT_NE(at, std::string::npos) << c.text << " warned: " << all << " missing: " << part;
            if (at == std::string::npos) break;
        }
    }
    testing::internal::CaptureStderr();
    simhost::printWarnings(parse("duration 10\nspeed = const 183.3\n"), "x.scn");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("simhost: x.scn: line 2: warning: speed 183.3 rpm", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// A time-ordered table reads the same whichever order its times are asked in.
simhost::Source points(std::vector<double> p) {
    simhost::Source s;
    s.kind = simhost::Source::Kind::Points;
    s.points = std::move(p);
    return s;
}

// The times of `times` in increasing, decreasing and shuffled order.
std::vector<std::vector<double>> orders(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    std::vector<double> down(times.rbegin(), times.rend()), shuffled = times;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    return {times, down, shuffled};
}

// Task2 takes one value per 1 ms of each input it reads through the rotor
// side's ticks, on both sides: a tone from 500 Hz on (half that rate) is
// warned about, naming each of Task2's values and the gain at the tone of
// the 4-pick mean it is, and at 499 Hz it is not; where a value turns the
// tone into the grid's frame (at f - 50 and f + 50 Hz) or squares it (at
// 2 f), from where that reaches 500 Hz. What lies before a mean (the speed's
// low-pass, the torque ramp and the size it passes whole, the torque
// estimate) is in its words; a value the mean cancels the tone in is not
// said to see an alias; "at most" where the tone's phase sets the alias.
TEST(Scenario, ATaskTwoInputIsWarnedAboutFromHalfTaskTwosRateWithTheMeansGain) {
    struct Case {
        const char* input;
        double hz;
        std::vector<std::string> expect;  // parts of the one warning, in order; empty: no Task2 warning
        const char* cancelled = nullptr;  // a value whose words end in the mean's cancelling the tone, with no alias
    } cases[] = {
        {"VoltDCbus", 499, {}},
        {"VoltDCbus", 500,
         {"VoltDCbus: 500 Hz is at or above half the rate at which the model samples it (every 1000 µs: 500 Hz), "
          "where it feeds Task2's 1 ms DC-link value lsc_VdcFbkT2",
          ". Each is the mean of 4 picks 250 µs apart, each the latest of the samples taken every 150 µs. lsc_VdcFbkT2: "
          "gain 0.633 to 0.678 at 500 Hz through the mean, from frame to frame, an alias at 500 Hz with at most this gain",
          "gsc_VdcFbkT2: gain 0.653 at 500 Hz through the mean",
          ". The tone's phase against the frames sets how much of its gains an alias at 0 Hz, at half the rate or with "
          "another at its frequency carries"}},
        {"VoltDCbus", 1000, {"lsc_VdcFbkT2: gain 0.0919 to 0.162 at 1000 Hz", "an alias at 0 Hz (an offset) with at most this gain"},
         "gsc_VdcFbkT2: gain 0 at 1000 Hz through the mean: the mean cancels it"},
        {"VoltDCbus", 1500,
         {"VoltDCbus: 1500 Hz", "lsc_VdcFbkT2: gain 0.0817 to 0.406 at 1500 Hz", "gsc_VdcFbkT2: gain 0.271 at 1500 Hz"}},
        {"CircBkrVoltAB", 449, {}},
        {"CircBkrVoltAB", 499,
         {"CircBkrVoltAB: 499 Hz is below half the rate at which the model samples it (every 1000 µs: 500 Hz) but "
          "reaches it in a frame or a square, where it feeds Task2's 1 ms values of the line side's voltage and current",
          "a frame turning at the grid's 50 Hz puts it at f - 50 and f + 50 Hz. Each part in a frame carries a third of "
          "the tone's amplitude (a tone on one line voltage is, after the phases' transform, a single axis of two "
          "thirds of it, half of that turning each way), which the gains count",
          "lsc_VdFbkT2, lsc_VqFbkT2, lsc_AcVoltMagT2, grid_VMagPosPuT2 and lsc_PllOmegaT2 (in the grid PLL's frame, the "
          "frequency through the PLL's proportional gain): gains 0.233 to 0.245 at 449 Hz and 0.189 to 0.207 at 549 Hz",
          "the part at 549 Hz an alias at 451 Hz",
          ". The stator voltage's values stator_VdFbkT2, stator_VqFbkT2, stator_VMagT2 and stator_PllOmegaT2 (in the "
          "stator PLL's frame), while the stator contactor is closed: gains"}},
        {"CircBkrVoltAB", 500, {"where it feeds Task2's 1 ms values", "lsc_VabT2 and lsc_VbcT2: gain 0.633 to 0.678 at 500 Hz"}},
        {"CircBkrVoltAB", 1500, {"Task2's 1 ms values", "the grid power", "lsc_VabT2 and lsc_VbcT2: gain 0.0817 to 0.406"}},
        {"LineCurA", 449, {}},
        {"LineCurA", 500,
         {"Task2's 1 ms values", "lsc_IdFbkT2 and lsc_IqFbkT2 (in the grid PLL's frame): gains 0.402 to 0.423 at 450 Hz"}},
        {"LineCurA", 1500,
         {"Task2's 1 ms values", "Each part in a frame carries 1/sqrt(3) of the tone's amplitude",
          "gains 0.054 to 0.235 at 1450 Hz and 0.0368 to 0.229 at 1550 Hz",
          "aliases both at 450 Hz with at most these gains"}},
        // The rotor side's own values: the mean of the 4 values its ticks take.
        {"StatorABFilt", 449, {}},
        {"StatorABFilt", 500,
         {"(every 1000 µs: 500 Hz) while the stator contactor is open (closed, the rotor side takes CircBkrVoltAB and "
          "CircBkrVoltBC for it), where it feeds Task2's 1 ms values of the stator voltage",
          "stator_VdFbkT2, stator_VqFbkT2, stator_VMagT2 and stator_PllOmegaT2",
          "gains 0.237 to 0.238 at 450 Hz and 0.196 to 0.198 at 550 Hz"}},
        {"StatorABFilt", 1500,
         {"StatorABFilt: 1500 Hz is at or above half the rate at which the model samples it (every 1000 µs: 500 Hz) "
          "while the stator contactor is open",
          "where it feeds Task2's 1 ms values of the stator voltage",
          "grid power (stator_Power, grid_Power)", "gains 0.0895 to 0.093 at 1450 Hz and 0.0853 to 0.089 at 1550 Hz",
          "The sequence parts stator_VdPosFilT2 to stator_VqNegFilT2",
          "through the decomposition's low-pass (157.1 1/s) and the mean"}},
        {"StatorBCFilt", 1500, {"Task2's 1 ms values of the stator voltage", "at 1450 Hz"}},
        {"StatorCurA", 249, {}},
        {"StatorCurA", 251,
         {"a phase current's square puts it at f - 50 and f + 50 Hz with the current's own 50 Hz and at 2 f",
          ". The phases' squares stator_Ia2T2 to stator_Ic2T2: gains 0.939 at 201 Hz, 0.866 at 301 Hz and 0.651 at 502 Hz",
          "the part at 502 Hz an alias at 498 Hz"}},
        {"StatorCurB", 1500,
         {"Task2's 1 ms values of the stator current",
          "stator_IdFbkT2 and stator_IqFbkT2 (in the grid PLL's frame): gains 0.155 to 0.161 at 1450 Hz"}},
        {"RotorCurA", 483, {}},
        {"RotorCurA", 1500,
         {"Task2's 1 ms values of the rotor current", "gsc_IaT2 to gsc_IcT2: gain 0.271 at 1500 Hz",
          "gsc_IdFbkT2 and gsc_IqFbkT2 (in the control frame): gains", "over the speed range"}},
        {"MechAngle", 1500,
         {"Task2's 1 ms values of the rotor current",
          "gsc_IdFbkT2 and gsc_IqFbkT2 (in proportion to the rotor current, whose control frame the angle turns): gain "
          "0.271 at 1500 Hz"}},
        {"speedPU", 499, {}},
        {"speedPU", 1500,
         {"Task2's 1 ms speed values", "gsc_OmegaRotorT2: gain 0.271 at 1500 Hz through the mean",
          "gsc_SpeedFbkT2 and gsc_SpeedRpmT2: gain 0.00184 at 1500 Hz through the speed's low-pass (50 1/s) and the "
          "mean"}},
        {"TorqueCommand", 499, {}},
        {"TorqueCommand", 1500,
         {"Task2's 1 ms torque values",
          ". Each is the mean of 4 picks 250 µs apart, after the torque command's ramp (5 pu/s of its rated 38197 "
          "N*m), which passes a tone up to 25.8 N*m (up to 1.72 N*m after a low-voltage ride-through, at 0.333 pu/s) "
          "whole (a larger one slews). gsc_TorqueCmdInT2: gain 0.271 at 1500 Hz",
          ". gsc_TorqueErrT2: gain 0.271 at 1500 Hz through the mean, and 0.638 to 1.34 times that with the torque "
          "estimate, which the rotor current loop moves with the command (measured on network dfig at 1300, 1750 and "
          "1950 rpm and 10000 and 35000 N*m, for tones the 250 µs samples see at 430 to 1900 Hz, as this one at 1500 Hz)"}},
        // Where the rotor side's ticks see the tone near 0 Hz the loop follows the command; outside the bands
        // its share was measured in, the warning says so.
        {"TorqueCommand", 3993,
         {"gsc_TorqueErrT2: gain 1 at 3993 Hz through the mean, and 0.069 to 1.19 times that", "as this one at 7 Hz, "
          "where the loop follows the command"}},
        {"TorqueCommand", 3999,
         {"gsc_TorqueErrT2: gain 1 at 3999 Hz through the mean, and the torque estimate, which the rotor current loop "
          "moves with the command, adds to or takes from that by a share not measured where the 250 µs samples see the "
          "tone, at 1 Hz (measured at 7 to 1994 Hz)"}},
    };
    for (const Case& c : cases) {
        const std::string text =
            "duration 1\nnetwork none\n" + std::string(c.input) + " = sine 20 " + simhost::formatG(c.hz, 6) + " 0\n";
        const simhost::Scenario s = parse(text);
        if (c.expect.empty()) {
            for (const std::string& w : s.warnings) EXPECT_EQ(w.find("Task2"), std::string::npos) << w;
            continue;
        }
        ASSERT_EQ(s.warnings.size(), 1u) << text;
        size_t at = 0;
        for (const std::string& part : c.expect) {
            at = s.warnings[0].find(part, at);
            EXPECT_NE(at, std::string::npos) << text << " warned: " << s.warnings[0] << " missing: " << part;
            if (at == std::string::npos) break;
        }
        if (c.cancelled) {
            const size_t from = s.warnings[0].find(c.cancelled);
            ASSERT_NE(from, std::string::npos) << s.warnings[0];
            const std::string rest = s.warnings[0].substr(from);
            EXPECT_EQ(rest.substr(0, rest.find(". ")).find("alias"), std::string::npos) << s.warnings[0];
        }
    }
}

TEST(Scenario, PwlAndDipsGiveTheirValuesInAnyOrderOfTime) {
    // Held before the first point and after the last; a time given twice is a step.
    const std::pair<double, double> expected[] = {{-1, 0}, {0, 0}, {0.5, 5}, {0.999, 9.99}, {1, 20},
                                                  {1.5, 10}, {2, 0},  {3, 0}};
    std::vector<double> ts;
    for (auto [t, v] : expected) ts.push_back(t);
    const simhost::Source small = points({0, 0, 1, 10, 1, 20, 2, 0});
    for (const auto& order : orders(ts))
        for (double t : order) {
            const auto* e =
                std::find_if(std::begin(expected), std::end(expected), [&](auto x) { return x.first == t; });
            EXPECT_DOUBLE_EQ(small.value(t), e->second) << t;
        }
    // A long table against a direct reading: a fresh source, whose cursor starts at the first point.
    std::vector<double> p;
    for (int i = 0; i < 2000; ++i) p.push_back(i / 1000.0 - (i % 5 == 0 ? 0.001 : 0)), p.push_back(std::sin(i));
    const simhost::Source big = points(p);
    std::vector<double> at;
    for (int j = -10; j < 2100; ++j) at.push_back(j * 1e-3 + 3e-4);
    for (const auto& order : orders(at))
        for (double t : order) ASSERT_EQ(big.value(t), points(p).value(t)) << t;
    // Dips given out of order, one of them empty: each scales its window only.
    const simhost::Scenario s = parse("duration 1\nVoltDCbus = const 100\ndip 0.5 0.1 0.5 VoltDCbus\n"
                                      "dip 0.1 0.1 0.25 VoltDCbus\ndip 0.25 0 0 VoltDCbus\n"
                                      "dip 0.3 0.1 0.75 VoltDCbus\n");
    const simhost::ChannelPlan& plan = s.inputs[6];
    auto direct = [](double t) {
        if (t >= 0.1 && t < 0.2) return 25.0;
        if (t >= 0.3 && t < 0.4) return 75.0;
        if (t >= 0.5 && t < 0.6) return 50.0;
        return 100.0;
    };
    std::vector<double> dt;
    for (int j = 0; j < 800; ++j) dt.push_back(j * 1e-3 + 1e-4);
    for (double t : {0.1, 0.2, 0.25, 0.3, 0.4, 0.5, 0.6}) dt.push_back(t);
    for (const auto& order : orders(dt))
        for (double t : order) ASSERT_EQ(plan.value(t), direct(t)) << t;
}

// Grid events read the same at a step whichever steps were asked before: one
// source asked in increasing, decreasing and shuffled order against a fresh
// source per step.
TEST(Scenario, GridEventsGiveTheSameStateInAnyOrderOfSteps) {
    using simhost::plant::GridEvent;
    using simhost::plant::GridSource;
    auto ev = [](GridEvent::Kind kind, double t0, double duration, double value, double ramp, double la, double lb,
                 double lc) {
        GridEvent e;
        e.kind = kind, e.t0 = t0, e.duration = duration, e.value = value, e.ramp = ramp;
        e.level[0] = la, e.level[1] = lb, e.level[2] = lc;
        return e;
    };
    using K = GridEvent::Kind;
    const std::vector<GridEvent> events = {
        ev(K::Dip, 0.02, 0.01, 0, 0.005, 0.5, 0.8, 1), ev(K::Jump, 0.025, 0, 0.3, 0, 1, 1, 1),
        ev(K::FreqRamp, 0.03, 0.02, 51, 0, 1, 1, 1),   ev(K::Dip, 0.04, 0.005, 0, 0, 1.3, 1.3, 1.3),
        ev(K::Jump, 0.045, 0, -0.1, 0, 1, 1, 1),       ev(K::FreqStep, 0.06, 0, 49.5, 0, 1, 1, 1),
        ev(K::Dip, 0.07, 0, 0, 0.01, 0, 0, 0),         ev(K::Dip, 0.085, 0.002, 0, 0, 0.2, 0.2, 0.2),
    };
    std::vector<double> ks;
    for (long k = 0; k < 2000; k += 3) ks.push_back(static_cast<double>(k));
    const GridSource asked(1.0, 50, 0.1, simhost::kHostStep, events);
    for (const auto& order : orders(ks))
        for (double kd : order) {
            const long k = static_cast<long>(kd);
            const GridSource::Sample a = asked.sample(k);
            const GridSource::Sample b = GridSource(1.0, 50, 0.1, simhost::kHostStep, events).sample(k);
            for (int p = 0; p < 3; ++p) ASSERT_EQ(a.level[p], b.level[p]) << k;
            ASSERT_EQ(a.jump, b.jump) << k;
            ASSERT_EQ(a.omega, b.omega) << k;
            ASSERT_EQ(a.turn, b.turn) << k;
        }
}

// Overlapping dips on one channel and overlapping grid events of one kind are
// refused at the first line that overlaps an earlier one, naming one it
// overlaps: random sets on a coarse time grid (so that starts, ends and empty
// windows coincide) against the pairwise rule. Windows are half-open; an empty
// one overlaps a window that holds its start; two empty grid events at one
// time clash, two empty dips do not.
TEST(Scenario, OverlapsAreFoundAtTheirFirstLineWhateverTheOrder) {
    auto clash = [](double a0, double a1, double b0, double b1, bool emptiesClash) {
        if (a0 == a1 && b0 == b1) return emptiesClash && a0 == b0;
        if (a0 == a1) return b0 <= a0 && a0 < b1;
        if (b0 == b1) return a0 <= b0 && b0 < a1;
        return a0 < b1 && b0 < a1;
    };
    std::mt19937 rng(11);
    for (int trial = 0; trial < 400; ++trial) {
        const bool grid = trial % 2 == 1;
        const int n = 2 + static_cast<int>(rng() % 8);
        std::vector<std::pair<double, double>> spans;
        std::string text = "duration 1\n";
        for (int i = 0; i < n; ++i) {
            const double t0 = static_cast<double>(rng() % 12) / 16, len = static_cast<double>(rng() % 4) / 16;
            spans.emplace_back(t0, t0 + len);
            text += (grid ? "grid dip " : "dip ") + simhost::formatG(t0, 17) + " " + simhost::formatG(len, 17) +
                    (grid ? " 0.5\n" : " 0.5 VoltDCbus\n");
        }
        int first = -1;
        std::vector<int> with;  // lines the first clashing one overlaps
        for (int i = 0; i < n && first < 0; ++i)
            for (int j = 0; j < i; ++j)
                if (clash(spans[i].first, spans[i].second, spans[j].first, spans[j].second, grid))
                    first = i, with.push_back(j + 2);
        simhost::Scenario s;
        std::string error;
        const bool ok = simhost::parseScenario(text, model(), s, error);
        ASSERT_EQ(ok, first < 0) << text << error;
        if (ok) continue;
        ASSERT_EQ(error.rfind("line " + std::to_string(first + 2) + ": ", 0), 0u) << text << error;
        bool named = false;
        for (int line : with) named = named || error.find("(line " + std::to_string(line) + ")") != std::string::npos;
        EXPECT_TRUE(named) << text << error;
    }
}

std::string lines(int n, const std::string& head, std::string (*line)(int i)) {
    std::string text = head;
    for (int i = 0; i < n; ++i) text += line(i);
    return text;
}

// Reading counts its work: the comparisons its indexes and sorts make. Ten
// times the lines cost about ten times as many (n log n: 13 times from 1,000
// to 10,000), a reader that checks each line against every earlier one a
// hundred times; bounded at 20. The count is the same on any machine.
TEST(Scenario, ReadingCostGrowsLinearlyWithTheLines) {
    struct Case {
        const char* what;
        std::string (*line)(int i);
        bool reads;
    } cases[] = {
        {"unknown plant lines", [](int i) { return "plant unknown_" + std::to_string(i) + " 1\n"; }, false},
        {"dips on one channel",
         [](int i) { return "dip " + simhost::formatG(i * 1e-3, 12) + " 0.0005 0.5 VoltDCbus\n"; }, true},
        {"dips given backwards",
         [](int i) { return "dip " + simhost::formatG(20 - i * 1e-3, 12) + " 0.0005 0.5 VoltDCbus\n"; }, true},
        {"grid events of one kind", [](int i) { return "grid jump " + simhost::formatG(i * 1e-3, 12) + " 1\n"; },
         true},
        {"grid dips and swells",
         [](int i) {
             return (i % 2 ? "grid swell " : "grid dip ") + simhost::formatG(i * 1e-3, 12) + " 0.0005 " +
                    (i % 2 ? "1.1\n" : "0.5\n");
         },
         true},
    };
    for (const Case& c : cases) {
        auto read = [&](int n) {
            const std::string text = lines(n, "duration 30\n", c.line);
            simhost::Scenario s;
            std::string error;
            EXPECT_EQ(simhost::parseScenario(text, model(), s, error), c.reads) << c.what << ": " << error;
            return simhost::scenarioReadComparisons();
        };
        const uint64_t small = read(1000), large = read(10000);
        EXPECT_LT(static_cast<double>(large), 20.0 * static_cast<double>(std::max<uint64_t>(small, 1)))
            << c.what << ": " << small << " comparisons for 1,000 lines, " << large << " for 10,000";
    }
    // A case that replaces every plant line of its base: each replacement is a lookup.
    auto layered = [](int n) {
        std::vector<simhost::ScenarioLine> ls = {{"duration 1", "base.scn", 1}};
        for (int i = 0; i < n; ++i) ls.push_back({"plant unknown_" + std::to_string(i) + " 1", "base.scn", i + 2});
        const size_t from = ls.size();
        for (int i = 0; i < n; ++i) ls.push_back({"plant unknown_" + std::to_string(i) + " 2", "two.study", i + 1});
        simhost::Scenario s;
        std::string error;
        EXPECT_FALSE(simhost::parseScenarioLines(ls, model(), s, error, from));
        EXPECT_EQ(error.rfind("two.study: line 1: network dfig has no parameter 'unknown_0'", 0), 0u) << error;
        return simhost::scenarioReadComparisons();
    };
    const uint64_t small = layered(1000), large = layered(10000);
    EXPECT_LT(static_cast<double>(large), 20.0 * static_cast<double>(std::max<uint64_t>(small, 1)))
        << "replaced plant lines: " << small << " comparisons for 1,000 lines, " << large << " for 10,000";
}

// A run whose time increases pays a constant cost per step for a pwl source
// and for the dips of a channel, however long their tables are: the cursor
// walks past each entry once over the whole run (a search per step would move
// it some 17 times per step, a scan from the start thousands of times). A time
// before the last one is found by bisection, in about log2(n) moves.
TEST(Scenario, PwlAndDipCursorsMoveOncePerEntryOverARun) {
    constexpr long kSteps = 1000000;
    const double h = simhost::kHostStep;
    for (const int n : {10000, 100000}) {
        std::vector<double> p;
        for (int i = 0; i < n; ++i) p.push_back(static_cast<double>(i) * kSteps / n * h), p.push_back(i % 7);
        simhost::ChannelPlan plan;
        plan.source = points(p);
        for (int i = 0; i < n; ++i)
            plan.dips.push_back({static_cast<double>(i) * kSteps / n * h, 0.4 * kSteps / n * h, 0.5, 0});
        double sum = 0;
        for (long k = 0; k < kSteps; ++k) sum += plan.value(static_cast<double>(k) * h);
        EXPECT_GT(sum, 0);
        const uint64_t walked = plan.cursorMoves();
        EXPECT_LE(walked, 2u * static_cast<uint64_t>(n)) << n << " entries";
        EXPECT_LE(plan.source.cursorMoves(), static_cast<uint64_t>(n)) << n << " entries";
        // Back to the start: one bisection of each table.
        EXPECT_EQ(plan.value(0.0), 0.0);
        EXPECT_LE(plan.cursorMoves() - walked, 2u * 18u) << n << " entries";
    }
}

// The values the sources, dips and grid events gave before they kept cursors,
// recorded at every step of a scenario with steps, ramps, sines, angles, pwl
// tables with steps in them and dips (one empty) on several channels, of the
// default Quellmark scenario, and of a grid source with every kind of event.
// FNV-1a over the bit patterns of the values.
struct Digest {
    uint64_t h = 1469598103934665603ull;
    void add(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int i = 0; i < 8; ++i) h = (h ^ ((bits >> (8 * i)) & 0xff)) * 1099511628211ull;
    }
};

constexpr const char* kRecordedScenario =
    "network none\n"
    "duration 2\n"
    "StatorVoltAB = sine 1612.1836 50 30\n"
    "StatorVoltBC = sine 1612.1836 50 -90 3\n"
    "VoltDCbus = pwl 0 0 0.1 1700 0.1 1650 0.7 1650 1.5 1800 1.5 1700 1.9 1725\n"
    "TorqueCommand = pwl 0.05 0 0.05 100 0.3 -50 0.3 0 0.31 7 1.2 7 1.20005 9 1.3 0\n"
    "Start = step 0.5 0 1\n"
    "speedPU = ramp 0.2 1.2 0.8 1.2\n"
    "MechAngle = angle 50 10\n"
    "dip 1.0 0.1 0.25 StatorVoltAB\n"
    "dip 0.3 0.2 0.5 StatorVoltAB StatorVoltBC\n"
    "dip 0.6 0.05 0 VoltDCbus\n"
    "dip 0.65 0 0.3 VoltDCbus\n"
    "dip 0.65 0.1 0.3 TorqueCommand\n";

std::vector<simhost::plant::GridEvent> recordedGridEvents() {
    using simhost::plant::GridEvent;
    using K = GridEvent::Kind;
    auto ev = [](K kind, double t0, double duration, double value, double ramp, double la, double lb, double lc) {
        GridEvent e;
        e.kind = kind, e.t0 = t0, e.duration = duration, e.value = value, e.ramp = ramp;
        e.level[0] = la, e.level[1] = lb, e.level[2] = lc;
        return e;
    };
    return {
        ev(K::Dip, 0.3, 0.15, 0, 0, 0.5, 0.5, 0.5),      ev(K::Jump, 0.55, 0, 0.3490658503988659, 0, 1, 1, 1),
        ev(K::Dip, 0.6, 0.1, 0, 0.25, 0.2, 0.7, 1),      ev(K::FreqRamp, 0.7, 0.4, 51.3, 0, 1, 1, 1),
        ev(K::Dip, 1.0, 0.1, 0, 0.05, 1.2, 1.2, 1.3),    ev(K::Jump, 1.05, 0, -0.2, 0, 1, 1, 1),
        ev(K::FreqStep, 1.2, 0, 49.2, 0, 1, 1, 1),       ev(K::Dip, 1.3, 0.00005, 0, 0, 0, 0, 0),
        ev(K::FreqRamp, 1.4, 0.3, 50, 0, 1, 1, 1),       ev(K::Dip, 1.5, 0, 0, 0.1, 0.05, 0.05, 0.05),
    };
}

// Every input of the scenario at every step, and the grid source's state at every step.
uint64_t recordedDigest(const simhost::ModelInfo& model) {
    Digest d;
    for (const std::string& text : {std::string(kRecordedScenario), model.defaultScenario}) {
        simhost::Scenario s;
        std::string error;
        if (!simhost::parseScenario(text, model, s, error)) return 0;
        std::vector<double> in(s.inputs.size());
        for (long k = 0; k <= s.steps(); ++k) {
            const double t = static_cast<double>(k) * simhost::kHostStep;
            s.fillInputs(t, in.data());
            for (double v : in) d.add(v);
            for (const auto& sig : s.plant.signals) d.add(sig.second.value(t));
        }
    }
    simhost::plant::GridSource g(1.0, 50, 0.37, simhost::kHostStep, recordedGridEvents());
    for (long k = 0; k <= 40000; ++k) {
        const simhost::plant::GridSource::Sample s = g.sample(k);
        for (double l : s.level) d.add(l);
        d.add(s.jump), d.add(s.omega), d.add(s.turn.real()), d.add(s.turn.imag()), d.add(g.theta());
        g.advance();
    }
    return d.h;
}

TEST(Scenario, SourcesDipsAndGridEventsGiveTheRecordedValuesAtEveryStep) {
    EXPECT_EQ(recordedDigest(model()), 0x4032f3505e24aad3ull);
}


// Finite numbers whose source is not finite over the run (to its last step):
// refused at the source's line with the quantity that overflows, so that no
// model input or drive signal is NaN or infinite from the scenario.
TEST(Scenario, SourcesWhoseValuesWouldNotBeFiniteOverTheRunAreRefused) {
    const Refusal cases[] = {
        {"duration 1\nVoltDCbus = ramp 0 1 -1e308 1e308\n", "line 2: ramp from -1e+308 to 1e+308: v1 - v0 overflows"},
        {"duration 1\nVoltDCbus = ramp -1e308 1e308 0 1\n", "line 2: ramp over -1e+308..1e+308 s: t1 - t0 overflows"},
        {"duration 1\nVoltDCbus = pwl 0.1 1e308 0.2 -1e308\n",
         "line 2: pwl from 1e+308 at 0.1 s to -1e+308 at 0.2 s: v1 - v0 overflows"},
        {"duration 1\nVoltDCbus = pwl 0 1 0.5 1 0.5 -1.5e308 0.7 1.5e308\n",
         "line 2: pwl from -1.5e+308 at 0.5 s to 1.5e+308 at 0.7 s: v1 - v0 overflows"},
        {"duration 1\nVoltDCbus = pwl -1e308 0 1e308 1\n", "line 2: pwl from 0 at -1e+308 s to 1 at 1e+308 s: t1 - t0"},
        {"duration 1\nVoltDCbus = sine 1e308 50 0 1e308\n",
         "line 2: sine of amplitude 1e+308 and offset 1e+308: offset + amplitude overflows"},
        {"duration 1\nVoltDCbus = sine 1e308 50 0 -1e308\n", "offset + amplitude overflows"},
        {"duration 1\nVoltDCbus = sine 1 1e308 0\n", "line 2: sine of 1e+308 Hz: 2 pi f overflows"},
        {"duration 10\nVoltDCbus = sine 1 1e307 0\n", "line 2: sine of 1e+307 Hz: 2 pi f t overflows within the run"},
        {"duration 1\nMechAngle = angle 1e308\n", "line 2: angle of 1e+308 Hz: 2 pi f overflows"},
        {"duration 1\nMechAngle = angle -3e307 10\n", "line 2: angle of -3e+307 Hz: 2 pi f overflows"},
        {"duration 1\nsine3 GridVoltAB GridVoltBC StatorVoltAB 1 1e308 0\n", "line 2: sine of 1e+308 Hz"},
        {"duration 1\nspeed = ramp 0 1 -1e308 1e308\n", "line 2: ramp from -1e+308 to 1e+308"},
        {"duration 1\nStart = const 1e308\ndip 0.1 0.1 10 Start\n",
         "line 3: dip to 10 of 'Start': its source reaches 1e+308, and the dipped value overflows"},
        {"duration 1\ndip 1e308 1e308 0.5 Start\n", "line 2: dip: its end, start + duration, overflows"},
        {"duration 1\ngrid dip 1e308 1e308 0.5\n", "line 2: grid dip: its end, start + duration (+ ramp), overflows"},
        {"duration 1\ngrid jump 0.5 1e308\n", "line 2: phase jump 1e+308 deg is outside -180..180 deg"},
    };
    expectRefused(cases);
}

// Sources that are finite over the run although a step of the old evaluation
// overflowed: a change near the largest number spread over more than a second
// (taken as the fraction of the way first), phases beyond 2^53 degrees (taken
// modulo a turn first, exactly), a ramp the run never reaches. Every input is
// finite at each of 100,001 steps spread over the run, and the values are the
// ones the numbers mean.
TEST(Scenario, LargeButFiniteSourcesGiveFiniteValuesAtEveryStep) {
    const double kPi = 3.14159265358979323846;
    struct Case {
        const char* text;
        int channel;
        double t, expect, tolerance;
    } cases[] = {
        {"duration 3600\nVoltDCbus = ramp 0 3600 0 1.5e308\n", 6, 1800, 0.75e308, 1e293},
        {"duration 3600\nVoltDCbus = pwl 0 0 3600 1.5e308\n", 6, 900, 0.375e308, 1e293},
        {"duration 1\nStatorVoltAB = sine 1 50 1e308\n", 0, 0, std::sin(std::fmod(1e308, 360.0) * kPi / 180), 0},
        {"duration 1\nMechAngle = angle 50 1e308\n", 16, 0, std::fmod(1e308, 360.0) * kPi / 180, 0},
        {"duration 1\nsine3 GridVoltAB GridVoltBC StatorVoltAB 1 50 1e300\n", 5, 0,
         std::sin((std::fmod(1e300, 360.0) - 120) * kPi / 180), 0},
        {"duration 1\nVoltDCbus = ramp 5 6 -1e308 1e308\n", 6, 0.5, -1e308, 0},
    };
    for (const Case& c : cases) {
        const simhost::Scenario s = parse(c.text);
        std::vector<double> in(model().inputs.size());
        const long steps = s.steps();
        for (long i = 0; i <= 100000; ++i) {
            const long k = steps / 100000 * i + (i == 100000 ? steps % 100000 : 0);
            s.fillInputs(static_cast<double>(k) * simhost::kHostStep, in.data());
            for (size_t j = 0; j < in.size(); ++j) ASSERT_TRUE(std::isfinite(in[j])) << c.text << " input " << j << " step " << k;
        }
        s.fillInputs(c.t, in.data());
        EXPECT_NEAR(in[static_cast<size_t>(c.channel)], c.expect, c.tolerance) << c.text;
    }
}

// A stated maximum of grid events and of dips per run (a dip line counts once
// per channel), refused with one line that names it before anything runs.
TEST(Scenario, ARunTakesAtMost10000GridEventsAndDips) {
    auto text = [](size_t n, std::string (*line)(size_t i)) {
        std::string t = "duration 30\n";
        for (size_t i = 0; i < n; ++i) t += line(i);
        return t;
    };
    auto jump = [](size_t i) { return "grid jump " + simhost::formatG(static_cast<double>(i) * 1e-3, 12) + " 1\n"; };
    auto dip = [](size_t i) {
        return "dip " + simhost::formatG(static_cast<double>(i) * 1e-3, 12) + " 0.0005 0.5 VoltDCbus\n";
    };
    auto dip3 = [](size_t i) {
        return "dip " + simhost::formatG(static_cast<double>(i) * 1e-3, 12) + " 0.0005 0.5 VoltDCbus Start 3\n";
    };
    EXPECT_EQ(parse(text(simhost::kMaxGridEvents, jump)).plant.grid.size(), 10000u);
    EXPECT_EQ(parse(text(simhost::kMaxDips, dip)).inputs[6].dips.size(), 10000u);
    const std::pair<std::string, std::string> cases[] = {
        {text(10001, jump), "line 10002: more than 10000 grid events: a run takes at most 10000"},
        {text(10001, dip),
         "line 10002: more than 10000 dips: a run takes at most 10000 (a dip line counts once per channel)"},
        {text(3334, dip3),
         "line 3335: more than 10000 dips: a run takes at most 10000 (a dip line counts once per channel)"},
    };
    for (const auto& [scenario, expect] : cases) {
        simhost::Scenario s;
        std::string error;
        EXPECT_FALSE(simhost::parseScenario(scenario, model(), s, error));
        EXPECT_EQ(error, expect);
    }
}

// Windows whose end t0 + duration rounds a little past the next one's start
// (0.2 + 0.1 is 0.30000000000000004) follow each other without overlapping,
// as the grid source and the dips treat them; 1e-9 s of overlap still clashes.
// A dip given before its channel's source acts on it.
TEST(Scenario, WindowsThatMeetAfterRoundingFollowEachOtherAndDipsKeepTheirChannel) {
    const simhost::Scenario s = parse("duration 1\ngrid dip 0.2 0.1 0.5\ngrid dip 0.3 0.1 0.5\n"
                                      "dip 0.2 0.1 0.5 VoltDCbus\ndip 0.3 0.1 0.25 VoltDCbus\n"
                                      "VoltDCbus = const 100\n");
    EXPECT_EQ(s.plant.grid.size(), 2u);
    for (auto [t, v] : {std::pair{0.1, 100.0}, {0.25, 50.0}, {0.3, 25.0}, {0.35, 25.0}, {0.4, 100.0}})
        EXPECT_EQ(s.inputs[6].value(t), v) << t;
    const Refusal cases[] = {
        {"duration 1\ngrid dip 0.2 0.100000001 0.5\ngrid dip 0.3 0.1 0.5\n",
         "line 3: grid dip 0.3..0.4 s overlaps grid dip 0.2..0.300000001 s (line 2)"},
        {"duration 1\ndip 0.3 0.1 0.5 Start\ndip 0.2 0.100000001 0.5 Start\n",
         "line 3: dip 0.2..0.300000001 s on 'Start' overlaps dip 0.3..0.4 s (line 2)"},
    };
    expectRefused(cases);
}

// A number of any length reads (a 506-character 1, a 503-character overflow
// refused as not finite); a plot line names channels the run has, checked when
// the scenario is read (with or without --plot), with the names the run
// resolves: outputs by name or number, inputs by name, the network's probes.
TEST(Scenario, LongNumbersReadAndPlotLinesAreCheckedWhenRead) {
    const std::string one = "0." + std::string(500, '0') + "1e501";
    EXPECT_EQ(parse("duration 1\nVoltDCbus = const " + one + "\n").inputs[6].value(0), 1.0);
    const std::string big = "1" + std::string(502, '0');
    const struct {
        std::string text, expect, alsoExpect;
    } cases[] = {
        {"duration 1\nVoltDCbus = const " + big + "\n", "line 2: '1000000000", "' is not a finite number"},
        {"duration 1\nplot Bogus\n", "line 2: plot: no output, input or probe named 'Bogus'", ""},
        {"duration 1\nplot lsc_VdcFbk plant_Vdc\nplot lsc_VdcFbk Bogus\n",
         "line 3: plot: no output, input or probe named 'Bogus'", ""},
        {"network none\nduration 1\nplot plant_Vdc\n", "line 3: plot: no output, input or probe named 'plant_Vdc'", ""},
        {"duration 1\nplot 32\n", "line 2: plot: no output, input or probe named '32'", ""},
        {"duration 1\nplot " + std::string(1000, 'y') + "\n", "line 2: plot: no output, input or probe named 'yyy",
         "y...'"},
    };
    for (const auto& c : cases) {
        simhost::Scenario s;
        std::string error;
        EXPECT_FALSE(simhost::parseScenario(c.text, model(), s, error)) << c.text.substr(0, 80);
        EXPECT_EQ(error.rfind(c.expect, 0), 0u) << error.substr(0, 200);
        EXPECT_NE(error.find(c.alsoExpect), std::string::npos) << error.substr(0, 200);
        EXPECT_LT(error.size(), 200u);
    }
    // The reader takes exactly the names the run resolves, for every model and network.
    for (const simhost::ModelInfo* m : simhost::allModels()) {
        std::vector<std::string> networks = simhost::plant::networksFor(m->name);
        networks.push_back("none");
        for (const std::string& net : networks) {
            std::vector<std::string> names = m->outputs;
            names.insert(names.end(), m->inputs.begin(), m->inputs.end());
            for (const auto& e : simhost::plant::networkRegistry())
                for (const auto& probe : e.probes) names.emplace_back(probe.name);
            for (const char* more : {"0", "1", "31", "32", "007", "Bogus", "-1"}) names.emplace_back(more);
            for (const std::string& name : names) {
                simhost::Scenario s;
                std::string error, bad;
                const bool reads =
                    simhost::parseScenario("network " + net + "\nduration 1\nplot " + name + "\n", *m, s, error);
                simhost::Scenario plain;
                ASSERT_TRUE(simhost::parseScenario("network " + net + "\nduration 1\n", *m, plain, error)) << error;
                std::vector<simhost::ChannelRef> refs;
                EXPECT_EQ(reads, simhost::resolveChannels(*m, plain.plant.network, {name}, refs, bad))
                    << m->name << " " << net << " " << name << ": " << error;
            }
        }
    }
}

// The lines of a base and of a case, each with its file.
std::vector<simhost::ScenarioLine> layers(const std::string& base, const std::string& study, int from,
                                          const std::vector<std::string>& caseLines, size_t& overlayFrom) {
    std::vector<simhost::ScenarioLine> lines = simhost::scenarioLines(base, "base.scn");
    overlayFrom = lines.size();
    for (const std::string& l : caseLines) lines.push_back({l, study, from++});
    return lines;
}

simhost::Scenario layered(const std::string& base, const std::vector<std::string>& caseLines) {
    size_t from;
    const auto lines = layers(base, "two.study", 4, caseLines, from);
    simhost::Scenario s;
    std::string error;
    EXPECT_TRUE(simhost::parseScenarioLines(lines, model(), s, error, from)) << error;
    return s;
}

// A case laid over its base: each case line replaces the base line of its key
// (duration, a channel's source, each channel of a sine3, a param index, a
// plant setting, a drive signal, the network), and with it that line's claim,
// checks and warnings; dip, grid and plot lines add.
TEST(Scenario, ACaseLineReplacesTheBaseLineOfItsKey) {
    const std::string base = "network dfig\n"
                             "duration 10\n"
                             "speed = const 183.3\n"
                             "TorqueCommand = const 100\n"
                             "sine3 StatorVoltAB StatorVoltBC GridVoltAB 1612 50 30\n"
                             "param 0 50\n"
                             "plant encoder_offset 0.5\n"
                             "plant grid_VllRat -5\n"
                             "VoltDCbus = ramp 0 1 -1e308 1e308\n"
                             "grid dip 5 0.15 0.5\n"
                             "dip 2 0.1 0.5 TorqueCommand\n"
                             "plot lsc_VdcFbk\n";
    const simhost::Scenario s =
        layered(base, {"duration 12", "speed = const 1750", "TorqueCommand = const 200", "StatorVoltBC = const 7",
                       "param 0 60", "plant grid_VllRat 690", "VoltDCbus = const 1700", "grid dip 8 0.15 0.5",
                       "dip 4 0.1 0.5 TorqueCommand", "plot plant_Vdc"});
    EXPECT_EQ(s.duration, 12.0);
    EXPECT_EQ(s.warnings, std::vector<std::string>{});  // the base's speed warning went with its line
    ASSERT_EQ(s.plant.signals.size(), 1u);
    EXPECT_EQ(s.plant.signals[0].second.value(1), 1750.0);
    for (auto [t, v] : {std::pair{1.0, 200.0}, {2.05, 100.0}, {3.0, 200.0}, {4.05, 100.0}})
        EXPECT_EQ(s.inputs[18].value(t), v) << t;
    EXPECT_NEAR(s.inputs[0].value(0), 1612 * std::sin(30 * M_PI / 180), 1e-9);   // the base's sine3
    EXPECT_EQ(s.inputs[1].value(0), 7.0);                                         // replaced
    EXPECT_NEAR(s.inputs[4].value(0), 1612 * std::sin(150 * M_PI / 180), 1e-9);
    EXPECT_EQ(s.inputs[6].value(0.5), 1700.0);
    EXPECT_EQ(s.params, (std::vector<std::pair<int, double>>{{0, 60.0}}));
    EXPECT_EQ(s.plant.settings, (simhost::plant::Settings{{"encoder_offset", 0.5}, {"grid_VllRat", 690}}));
    ASSERT_EQ(s.plant.grid.size(), 2u);
    EXPECT_EQ(s.at(s.plant.grid[1].line), "two.study: line 11");
    ASSERT_EQ(s.plots.size(), 2u);
    EXPECT_EQ(s.at(s.plots[1].line), "two.study: line 13");
    EXPECT_EQ(layered("network none\nduration 1\n", {"network dfig"}).plant.network, "dfig");

    // Two lines of one key within the base, or within the case, still clash;
    // so do base and case lines read without an overlay.
    struct Case {
        std::string base;
        std::vector<std::string> lines;
        size_t from;  // SIZE_MAX: no overlay
        const char* expect;
    } cases[] = {
        {"duration 1\nduration 2\n", {}, 0, "base.scn: line 2: duration is already given (base.scn: line 1)"},
        {"duration 1\n", {"duration 2", "duration 3"}, 0, "two.study: line 5: duration is already given (two.study: line 4)"},
        {"duration 1\n", {"duration 2"}, SIZE_MAX, "two.study: line 4: duration is already given (base.scn: line 1)"},
        {"duration 1\nsine3 StatorVoltAB StatorVoltBC GridVoltAB 1 50 0\n",
         {"StatorVoltAB = const 1", "sine3 StatorVoltAB StatorVoltBC GridVoltAB 1 50 0"}, 0,
         "two.study: line 5: channel 'StatorVoltAB' is already set (two.study: line 4)"},
        {"duration 1\nspeed = const 1500\n", {"speed = const 1600", "speed = const 1700"}, 0,
         "two.study: line 5: drive signal 'speed' is already set (two.study: line 4)"},
        {"duration 1\nplant encoder_offset 0.5\n", {"plant encoder_offset 0.1", "plant encoder_offset 0.2"}, 0,
         "two.study: line 5: plant parameter 'encoder_offset' is already set (two.study: line 4)"},
        {"duration 1\nparam 0 5\n", {"param 0 6", "param 0 7"}, 0,
         "two.study: line 5: parameter 0 is already set (two.study: line 4)"},
        {"duration 1\nnetwork dfig\n", {"network none", "network dfig"}, 0,
         "two.study: line 5: network is already chosen (two.study: line 4)"},
        {"duration 1\ngrid dip 1 1 0.5\n", {"network none"}, 0,
         "base.scn: line 2: plant and grid lines need a network"},
    };
    for (const Case& c : cases) {
        size_t from;
        auto lines = layers(c.base, "two.study", 4, c.lines, from);
        simhost::Scenario out;
        std::string error;
        EXPECT_FALSE(simhost::parseScenarioLines(lines, model(), out, error, c.from == SIZE_MAX ? SIZE_MAX : from));
        EXPECT_EQ(error.rfind(c.expect, 0), 0u) << error;
    }
}

// Errors, warnings and the lines of events and dips name the file and line
// that the user wrote, in each layer; an overlap names both events.
TEST(Scenario, MessagesNameTheFileAndLineOfEachLayer) {
    const std::string base = "network dfig\n"
                             "speed = const 183.3  # a slip\n"
                             "\n"
                             "duration 10\n"
                             "dip 3 0.1 0.5 TorqueCommand\n"
                             "TorqueCommand = const 1\n"
                             "grid dip 4.9 0.3 0.5\n";
    const std::vector<simhost::ScenarioLine> lines = simhost::scenarioLines(base, "base.scn");
    ASSERT_EQ(lines.size(), 6u);  // the blank line says nothing
    EXPECT_EQ(lines[2].line, 4);
    const Refusal cases[] = {
        {"grid dip 5 0.15 0.5", "two.study: line 12: grid dip 5..5.15 s overlaps grid dip 4.9..5.2 s (base.scn: line 7)"},
        {"dip 3.05 0.1 0.5 TorqueCommand",
         "two.study: line 12: dip 3.05..3.15 s on 'TorqueCommand' overlaps dip 3..3.1 s (base.scn: line 5)"},
        {"wobble 3", "two.study: line 12: cannot read 'wobble 3'"},
        {"StatorVoltAB = ramp 0 1 -1e308 1e308", "two.study: line 12: ramp from -1e+308 to 1e+308: v1 - v0 overflows"},
        {"plot Bogus", "two.study: line 12: plot: no output, input or probe named 'Bogus'"},
        {"plant no_such_parameter 1", "two.study: line 12: network dfig has no parameter 'no_such_parameter'"},
    };
    for (const Refusal& c : cases) {
        auto all = lines;
        all.push_back({std::string(c.text), "two.study", 12});
        simhost::Scenario s;
        std::string error;
        EXPECT_FALSE(simhost::parseScenarioLines(all, model(), s, error, lines.size()));
        EXPECT_EQ(error.rfind(c.expect, 0), 0u) << error;
    }
    auto all = lines;
    all.push_back({"grid jump 12 10", "two.study", 12});
    all.push_back({"wobble", "", 3});  // a line without an origin
    simhost::Scenario s;
    std::string error;
    EXPECT_FALSE(simhost::parseScenarioLines(all, model(), s, error, lines.size()));
    EXPECT_EQ(error.rfind("line 3: cannot read 'wobble'", 0), 0u) << error;
    all.pop_back();
    ASSERT_TRUE(simhost::parseScenarioLines(all, model(), s, error, lines.size())) << error;
    ASSERT_EQ(s.warnings.size(), 2u);
    EXPECT_EQ(s.warnings[0].rfind("base.scn: line 2: warning: speed 183.3 rpm", 0), 0u) << s.warnings[0];
    EXPECT_EQ(s.warnings[1].rfind("two.study: line 12: warning: the grid event starts at 12 s", 0), 0u) << s.warnings[1];
    ASSERT_GE(s.plant.grid.size(), 2u);
    ASSERT_GE(s.inputs.size(), 19u);
    ASSERT_GE(s.inputs[18].dips.size(), 1u);
    EXPECT_EQ(s.at(s.plant.grid[0].line), "base.scn: line 7");
    EXPECT_EQ(s.at(s.plant.grid[1].line), "two.study: line 12");
    EXPECT_EQ(s.at(s.inputs[18].dips[0].line), "base.scn: line 5");
    // The origin names the warning's file; one without is prefixed with the caller's name.
    testing::internal::CaptureStderr();
    simhost::printWarnings(s, "ignored.scn");
    simhost::printWarnings(parse("duration 10\nspeed = const 183.3\n"), "x.scn");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("simhost: base.scn: line 2: warning: speed 183.3 rpm", 0), 0u) << err;
    EXPECT_NE(err.find("\nsimhost: two.study: line 12: warning: the grid event"), std::string::npos) << err;
    EXPECT_NE(err.find("\nsimhost: x.scn: line 2: warning: speed 183.3 rpm"), std::string::npos) << err;
    EXPECT_EQ(err.find("ignored.scn"), std::string::npos) << err;
    // An origin is shown as quoted input: control bytes escaped.
    EXPECT_FALSE(simhost::parseScenarioLines({{"wobble", "a\x1b[2J.scn", 1}}, model(), s, error));
    EXPECT_EQ(error.rfind("a\\x1B[2J.scn: line 1: ", 0), 0u) << error;
    // Text read line by line and whole give the same scenario, with the same line names.
    for (const simhost::ModelInfo* m : simhost::allModels()) {
        simhost::Scenario whole, split;
        ASSERT_TRUE(simhost::parseScenario(m->defaultScenario, *m, whole, error)) << error;
        ASSERT_TRUE(simhost::parseScenarioLines(simhost::scenarioLines(m->defaultScenario, ""), *m, split, error))
            << error;
        ASSERT_EQ(whole.plant.grid.size(), split.plant.grid.size()) << m->name;
        for (size_t i = 0; i < whole.plant.grid.size(); ++i)
            EXPECT_EQ(whole.at(whole.plant.grid[i].line), split.at(split.plant.grid[i].line)) << m->name;
        EXPECT_EQ(whole.duration, split.duration);
        EXPECT_EQ(whole.warnings, split.warnings);
    }
}

}  // namespace
