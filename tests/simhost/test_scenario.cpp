// Scenario text: the sources, dips and parameter overrides, and one clear
// message for every malformed line.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ModelInfo.h"
#include "Runner.h"
#include "Scenario.h"
#include "Study.h"
#include "plant/Network.h"

namespace {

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

// A scenario text the reader refuses, and a part of the one-line reason.
struct Refusal {
    const char* text;
    const char* expect;
};

template <size_t N>
void expectRefused(const Refusal (&cases)[N]) {
    for (const Refusal& c : cases) {
        simhost::Scenario s;
        std::string error;
        EXPECT_FALSE(simhost::parseScenario(c.text, model(), s, error)) << c.text;
        EXPECT_NE(error.find(c.expect), std::string::npos) << c.text << " gave: " << error;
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
         "line 4: dip on 'VoltDCbus' overlaps its dip (line 3)"},
        {"duration 1\nnetwork dfig\nnetwork none\n", "line 3: network is already chosen (line 2)"},
        {"duration 1\nplant grid_VllRat 690\nplant grid_VllRat 1140\n",
         "line 3: plant parameter 'grid_VllRat' is already set (line 2)"},
        {"duration 1\nspeed = const 1750\nspeed = const 1500\n", "line 3: drive signal 'speed' is already set (line 2)"},
        {"duration 1\ngrid dip 0.2 0.1 0.5 ramp 0.1\ngrid dip 0.35 0.1 0.5\n",
         "line 3: grid event overlaps the one (line 2)"},
        {"duration 1\ngrid jump 0.2 10\ngrid jump 0.2 20\n", "line 3: grid event overlaps the one (line 2)"},
        {"duration 1\ngrid freq 0.2 51 ramp 1\ngrid freq 0.5 49\n", "line 3: grid event overlaps the one (line 2)"},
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
            EXPECT_TRUE(simhost::resolveChannels(*m, s, panel.channels, refs, bad)) << m->name << " " << bad;
        }
    }
}

// The ride-through set that ships with simhost: every case is a valid scenario.
TEST(Scenario, ShippedRideThroughStudyExpandsIntoValidCases) {
    simhost::StudySet set;
    std::string error;
    ASSERT_TRUE(simhost::readStudy(std::string(EMT_SOURCE_DIR) + "/simhost/studies/ride_through.study", set, error))
        << error;
    EXPECT_EQ(set.cases.size(), 16u + 7u);  // 4 depths x 4 lengths, 7 single cases
    EXPECT_EQ(set.cases.front().name, "dip_0.05pu_0.15s");
    EXPECT_EQ(set.cases.front().lines, (std::vector<std::string>{"grid dip 5 0.15 0.05"}));
    EXPECT_EQ(set.cases[15].name, "dip_0.9pu_3s");
    for (const simhost::StudyCase& c : set.cases) {
        std::string text = set.baseText;
        for (const std::string& l : c.lines) text += "\n" + l;
        simhost::Scenario s;
        EXPECT_TRUE(simhost::parseScenario(text, model(), s, error)) << c.name << ": " << error;
    }
}

}  // namespace
