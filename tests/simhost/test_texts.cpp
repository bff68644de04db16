// What simhost tells a user about a model and its network is what the model
// and the network do: each channel's sign and unit, the inputs a network sets
// with their values, the warnings of inputs left at 0 and of sources the step
// cannot carry, the run command as the model reads it, the open-loop scenario
// and the network's copies of the controller's parameter values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <simhost/ChannelsCommand.h>
#include <simhost/ModelInfo.h>
#include <simhost/Scenario.h>
#include <simhost/Text.h>
#include <simhost/plant/DfigPlant.h>

#include "ClosedLoopRun.h"
#include "SimhostProcess.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"
#include "host/testCode.h"
#include "QuellmarkLoadTime.h"

namespace {

using simhost::findModel;

testsupport::SimhostResult run(std::vector<std::string> args) {
    testsupport::SimhostCall c;
    c.args = std::move(args);
    return testsupport::runSimhost(c);
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const simhost::ChannelInfo& channel(const std::vector<simhost::ChannelInfo>& list, const std::string& name) {
    for (const auto& c : list)
        if (c.name == name) return c;
    static const simhost::ChannelInfo none{"", "?", ""};
    return none;
}

// Each channel's own sign, the units of the controller's per unit where the
// host's sensor scales put it, and every input a network sets with its value.
TEST(Texts, TheChannelListingSaysEachChannelsSignUnitAndTheNetworksValues) {
    const std::string q = simhost::channelsText(*findModel("quellmark"));
    EXPECT_TRUE(has(q, "TorqueCommand: > 0 generating")) << q;
    EXPECT_TRUE(has(q, "gsc_TorqueCmdIn: the controller's own sign, < 0 generating")) << q;
    EXPECT_FALSE(has(q, "TorqueCommand, gsc_TorqueCmdIn: > 0 generating")) << q;
    EXPECT_TRUE(has(q, "emulated breaker feedback follows its run request")) << q;
    EXPECT_TRUE(has(q, "inputs network dfig sets unless a scenario line does")) << q;
    // A probe and the channel it is compared with name their unit alike.
    const std::string torque = channel(findModel("quellmark")->outputChannels, "gsc_TorqueCmdIn").unit;
    for (const auto& p : simhost::plant::findNetwork("dfig")->probes)
        EXPECT_TRUE(std::string(p.name) != "plant_Te" || p.unit == torque) << p.unit;

    const simhost::ModelInfo& t = *findModel("tarnveil");
    for (const char* name : {"V1a", "V2c", "I1a", "I3b", "QCmd", "VoltCmd"})
        EXPECT_EQ(channel(t.inputChannels, name).unit, "pu") << name;
    for (const char* name : {"ConvP", "ConvQ", "PllPosDsFil"}) EXPECT_EQ(channel(t.outputChannels, name).unit, "pu") << name;
    EXPECT_EQ(channel(t.inputChannels, "Start").unit, "-");
    const std::string tt = simhost::channelsText(t);
    struct Row {
        const char* model;
        const char* line;  // index, name = value, unit
    } rows[] = {
        {"tarnveil", "   21  LvEnterLevel = 0.9 "},  {"tarnveil", "   27  CurrentRegGain = 0.5 "},
        {"tarnveil", "   48  RideThroughEnable = 1 "}, {"morrowfen", "   21  RatedReactivePower = 30000000 "},
        {"morrowfen", "   22  RatedLineVoltage = 35000 "},
    };
    for (const Row& r : rows) {
        const std::string text = simhost::channelsText(*findModel(r.model));
        EXPECT_TRUE(has(text, r.line)) << r.line << "\n" << text;
    }
    EXPECT_TRUE(has(tt, "inputs network svg forms from the plant every step: I1a, I1c, I2a")) << tt;
    EXPECT_TRUE(has(tt, "currents of the rated rms current, peaking at 1.414")) << tt;
}

struct Warned {
    const char* model;
    std::string text;
    std::vector<std::string> parts;  // each in one warning; empty: no warning at all
};

void expectWarnings(const Warned& c) {
    simhost::Scenario sc;
    std::string error, all;
    ASSERT_TRUE(simhost::parseScenario(c.text, *findModel(c.model), sc, error)) << c.text << error;
    for (const std::string& w : sc.warnings) all += w + "\n";
    if (c.parts.empty()) {
        EXPECT_EQ(all, "") << c.text;
    }
    for (const std::string& part : c.parts) EXPECT_TRUE(has(all, part)) << c.text << "\nwants: " << part << "\n" << all;
}

// A model input that a protection or regulator needs and nothing sets is
// named, at the network line (else the duration's), so the file is named too.
TEST(Texts, InputsTheModelNeedsLeftAtZeroAreWarnedAbout) {
    const std::string fromHelp =
        "network cascaded_svg\nduration 1\nRunCommand = step 0.1 0 1\nReactiveControlMode = const 0\n"
        "ReactivePowerSetpoint = const 0.5\ngrid dip 0.6 0.15 0.5\n";
    const Warned cases[] = {
        {"morrowfen", fromHelp,
         {"line 1: warning: inputs that morrowfen's protections and regulators need are left at 0 (no line sets "
          "them, nor network cascaded_svg): trip levels OverFrequencyTripLevel, UnderFrequencyTripLevel",
          "PLL DqVoltageFilterCutoff, PllProportionalGain, PllIntegralGain", "current loops CurrentLoopGain"}},
        {"morrowfen", findModel("morrowfen")->defaultScenario, {}},
        {"morrowfen", findModel("morrowfen")->openLoopScenario, {}},
        {"tarnveil", findModel("tarnveil")->defaultScenario, {}},
        {"tarnveil", findModel("tarnveil")->openLoopScenario, {}},
        {"tarnveil", "duration 1\nnetwork svg\nCurrentRegGain = const 0.5\n", {}},
        {"tarnveil", "duration 1\nnetwork none\nCurrentRegGain = const 0.5\n",
         {"line 2: warning: inputs that tarnveil's protections and regulators need are left at 0 (no line sets "
          "them): event levels LvEnterLevel, LvExitLevel, HvEnterLevel, HvExitLevel; regulator gains VoltRegKp, "
          "VoltRegKi;"}},
        {"quellmark", findModel("quellmark")->defaultScenario, {}},
    };
    for (const Warned& c : cases) expectWarnings(c);
}

// A sine or an angle the 50 us step cannot carry (10 kHz and above): the
// run samples an alias of it. Once per line, a drive signal too.
TEST(Texts, ASourceAtOrAboveHalfTheStepRateIsWarnedAbout) {
    const char* head = "duration 1\nnetwork none\n";
    const Warned cases[] = {
        {"quellmark", std::string(head) + "StatorVoltAB = sine 1612 9999 0\nMechAngle = angle 50\n", {}},
        {"quellmark", std::string(head) + "StatorVoltAB = sine 1612 10000 0\n",
         {"line 3: warning: StatorVoltAB: 10000 Hz is at or above half the step rate (10000 Hz)"}},
        {"quellmark", std::string(head) + "MechAngle = angle -25000\n",
         {"line 3: warning: MechAngle: |-25000 Hz| = 25000 Hz is at or above half the step rate"}},
        // Below the step's limit, a negative frequency by its magnitude too
        // (on an input that the firmware's tasks do not take).
        {"quellmark", std::string(head) + "StatorVoltAB = sine 1612 -9999 0\n", {}},
        // Tarnveil takes its voltages once per control period of 100 µs: a
        // 6 kHz sine on V1 reaches its PLL as an alias, one on V1 below 5 kHz
        // and one on an input taken every step do not.
        {"tarnveil", std::string(head) + "V1a = sine 100 6000 0\n",
         {"line 3: warning: V1a: 6000 Hz is at or above half the rate at which the model samples it (every 100 µs: "
          "5000 Hz), where it feeds its PLL, the RMS measurement of measuring point 1"}},
        // I2 feeds the load current and the power at point 1, not the PLL.
        {"tarnveil", std::string(head) + "I2c = sine 1 5000 0\n",
         {"line 3: warning: I2c: 5000 Hz is at or above half the rate at which the model samples it (every 100 µs: "
          "5000 Hz), where it feeds the load current (load compensation, mode 4) and the power at measuring point 1 "
          "(GridP1Fil): that sees an alias of it"}},
        // Quellmark's line side takes its grid voltage every 150 µs, its rotor
        // side the rotor angle every 250 µs.
        {"quellmark", std::string(head) + "CircBkrVoltBC = sine 1612 4000 0\n",
         {"line 3: warning: CircBkrVoltBC: 4000 Hz is at or above half the rate at which the model samples it (every "
          "150 µs: 3333.33 Hz), where it feeds the line side's grid voltage (its PLL, grid monitor and current loop; "
          "and, while the stator contactor is closed, the rotor side's stator voltage)"}},
        {"quellmark", std::string(head) + "MechAngle = angle -2500\n",
         {"line 3: warning: MechAngle: |-2500 Hz| = 2500 Hz is at or above half the rate at which the model samples it "
          "(every 250 µs: 2000 Hz), where it feeds the rotor side's speed and rotor angle"}},
        // Task2 takes one 1 ms mean of 250 µs picks of the line side's
        // values: from 500 Hz a tone reaches its grid monitor, grid power and
        // DC-link value.
        {"quellmark", std::string(head) + "CircBkrVoltAB = sine 100 3000 0\n",
         {"line 3: warning: CircBkrVoltAB: 3000 Hz is at or above half the rate at which the model samples it (every "
          "1000 µs: 500 Hz), where it feeds Task2's 1 ms values of the line side's voltage and current",
          "the grid monitor's RMS window"}},
        {"quellmark", std::string(head) + "LineCurB = sine 100 3000 0\n",
         {"line 3: warning: LineCurB: 3000 Hz", "(every 1000 µs: 500 Hz), where it feeds Task2's 1 ms values",
          "the grid power (grid_Power"}},
        {"quellmark", std::string(head) + "VoltDCbus = sine 20 3300 0 1700\n",
         {"line 3: warning: VoltDCbus: 3300 Hz", "(every 1000 µs: 500 Hz)", "Task2's 1 ms DC-link value lsc_VdcFbkT2"}},
        // Above both of the line side's rates: each named.
        {"quellmark", std::string(head) + "CircBkrVoltBC = sine 100 4000 0\n",
         {"(every 150 µs: 3333.33 Hz), where it feeds the line side's grid voltage",
          ". It is also at or above half the rate at which the model samples it (every 1000 µs: 500 Hz), where it "
          "feeds Task2's 1 ms values"}},
        // Tarnveil's phase current regulators take I1 every step: only its power and load current see the alias.
        {"tarnveil", std::string(head) + "I1a = sine 1 5000 0\n",
         {"where it feeds the converter power (ConvP, ConvQ) and the load current (not the phase current regulators, "
          "which take it every step and see the tone itself): that sees an alias of it"}},
        {"tarnveil", std::string(head) + "V2b = sine 100 -5000 0\n", {"line 3: warning: V2b: |-5000 Hz| = 5000 Hz"}},
        {"quellmark", std::string(head) + "sine3 GridVoltAB GridVoltBC StatorVoltAB 1612 12000 30\n",
         {"line 3: warning: StatorVoltAB: 12000 Hz"}},
        {"quellmark", "duration 1\nnetwork dfig\nspeed = sine 100 15000 0 1500\n", {"line 3: warning: speed: 15000 Hz"}},
    };
    for (const Warned& c : cases) expectWarnings(c);
    for (const char* below : {"V1a = sine 100 4999 0\n", "I3a = sine 10 6000 0\n", "V2c = sine 100 -4999 0\n"}) {
        simhost::Scenario sc;
        std::string error;
        ASSERT_TRUE(simhost::parseScenario(std::string(head) + below, *findModel("tarnveil"), sc, error)) << error;
        for (const std::string& w : sc.warnings) EXPECT_FALSE(has(w, "alias")) << below << w;
    }
    simhost::Scenario sc;
    std::string error;
    ASSERT_TRUE(simhost::parseScenario(std::string(head) + "sine3 GridVoltAB GridVoltBC StatorVoltAB 1612 12000 30\n",
                                       *findModel("quellmark"), sc, error));
    EXPECT_EQ(sc.warnings.size(), 1u);
}

// Every input a model's table says it samples more slowly than the step is
// warned about from half that rate on, naming what it feeds; just below, not.
// Where the model takes means of it, a value in a frame turning at the
// grid's f0 has the tone at f + f0 (the rotor current's frame at up to
// f0 / 3 over the speed range), a square at 2 f: the warning starts where
// the first of them reaches half the rate.
TEST(Texts, EverySampledInputIsWarnedAboutFromHalfItsRateNamingWhatItFeeds) {
    using Seen = simhost::ModelInfo::MeanValues::Seen;
    int rows = 0;
    for (const simhost::ModelInfo* m : simhost::allModels())
        for (const simhost::ModelInfo::SampledInputs& s : m->sampledInputs) {
            ASSERT_FALSE(s.inputs.empty()) << m->name;
            EXPECT_GT(s.period, simhost::kHostStep) << m->name;
            // A mean's picks, and the samples each is the latest of, fall on
            // whole host steps, one step apart at the least: the gain the
            // warning gives counts them in steps.
            const auto wholeSteps = [](double t) {
                const double n = t / simhost::kHostStep;
                return n >= 1 - 1e-9 && std::fabs(n - std::round(n)) < 1e-9;
            };
            if (s.picks > 0) {
                EXPECT_TRUE(wholeSteps(s.period / s.picks)) << m->name << " " << s.what;
                EXPECT_FALSE(s.values.empty()) << m->name << " " << s.what;  // a mean names what it yields
            }
            if (s.heldEvery > 0) {
                EXPECT_TRUE(wholeSteps(s.heldEvery)) << m->name << " " << s.what;
            }
            for (const std::string& input : s.inputs) {
                ASSERT_GE(simhost::channelIndex(m->inputs, input), 0) << m->name << " " << input;
                const double half = 0.5 / s.period;
                // Where the tone first reaches half the rate in what the row yields of this input.
                double from = s.picks > 0 ? INFINITY : half;
                int reached = 0;
                for (const auto& v : s.values) {
                    if (!v.only.empty() && std::find(v.only.begin(), v.only.end(), input) == v.only.end()) continue;
                    ++reached;
                    const double f0 = m->frameHz;
                    from = std::min(from, v.seen == Seen::AtTone         ? half
                                          : v.seen == Seen::InFrame      ? half - f0
                                          : v.seen == Seen::InRotorFrame ? half - f0 / 3
                                                                         : std::min(half - f0, half / 2));
                }
                if (s.picks > 0) {
                    EXPECT_GT(reached, 0) << m->name << " " << input << ": no value of " << s.what;
                }
                const std::string head = "duration 1\nnetwork none\n" + input + " = sine 1 ";
                const std::string feeds = ", where it feeds " + s.what;
                // The state in which the model samples it, after the rate.
                const std::string when = "Hz)" + (s.when.empty() ? "" : " " + s.when) + (s.picks == 0 ? "," : "");
                expectWarnings({m->name.c_str(), head + simhost::formatG(from * (1 + 1e-9), 12) + " 0\n",
                                {"line 3: warning: " + input + ": ", when,
                                 s.picks == 0 ? feeds + ": that sees an alias of it" : feeds + ". Each is the mean of "}});
                simhost::Scenario sc;
                std::string error;
                ASSERT_TRUE(simhost::parseScenario(head + simhost::formatG(from * 0.999, 9) + " 0\n", *m, sc, error))
                    << error;
                // Just below, only what takes the input more slowly still sees an alias.
                std::string slower;
                for (const auto& other : m->sampledInputs)
                    if (other.period > s.period &&
                        std::find(other.inputs.begin(), other.inputs.end(), input) != other.inputs.end())
                        slower = "where it feeds " + other.what;
                for (const std::string& w : sc.warnings)
                    EXPECT_FALSE(has(w, feeds) && (slower.empty() || !has(w, slower))) << w;
                ++rows;
            }
        }
    // Quellmark's inputs taken by its tasks (the DC link's by both sides and
    // by Task2's two means, every other input of either side also by Task2's
    // mean but the reactive-power command, which Task2 takes itself),
    // Tarnveil's by its control period.
    EXPECT_EQ(rows, 31 + 10);
    EXPECT_TRUE(findModel("morrowfen")->sampledInputs.empty());  // one model step per host step
}

// The slot of a Quellmark controller variable in its state buffer, from the
// library's slot map (-1 for a name it lacks).
int stateSlot(const std::string& name) {
    std::ifstream in(std::string(EMT_SOURCE_DIR) + "/quellmark/state/slot_map.csv");
    EXPECT_TRUE(in);
    for (std::string line; std::getline(in, line);) {
        std::stringstream row(line);
        std::string slot, kind, item;
        if (std::getline(row, slot, ',') && std::getline(row, kind, ',') && std::getline(row, item, ',') &&
            item == name)
            return std::stoi(slot);
    }
    return -1;
}

// The firmware takes an input at the period its table gives: a sine at
// exactly that rate reaches what it feeds as a constant (the same sample
// each time), one at 0.9 times it does not. What the task computes is an
// output, or a controller variable read from the state buffer (the rotor
// side's DC-link feedback). Every period of Quellmark's table is one of
// those shown.
TEST(Texts, QuellmarksTasksTakeTheirInputsAtThePeriodsOfItsTable) {
    const std::string open = "network none\nduration 0.3\nStart = const 1\n";
    const std::string closed = "network dfig\nduration 3.6\nspeed = const 1750\nStart = const 1\n";
    struct Case {
        const std::string* base;
        const char* input;
        const char* feeds;  // words of the table's row
        double amplitude, offset;
        const char* output;  // a value the task computes from the input alone
        bool state;          // `output` is a controller variable of the state buffer
    } cases[] = {
        {&open, "CircBkrVoltAB", "line side's grid voltage", 100, 0, "lsc_Vab", false},
        {&open, "VoltDCbus", "line side's modulation", 100, 1700, "lsc_VdcFbk", false},
        {&open, "VoltDCbus", "rotor side's modulation", 100, 1700, "gsc_VdcFbk", true},
        {&closed, "TorqueCommand", "torque command's ramp", 1000, 10000, "gsc_TorqueCmdIn", false},
        {&closed, "QPowerCommand", "reactive-power command", 1e5, 2e5, "command_QPower", false},
    };
    const simhost::ModelInfo& m = *findModel("quellmark");
    std::vector<double> shown;
    for (const Case& c : cases) {
        const simhost::ModelInfo::SampledInputs* row = nullptr;
        for (const auto& s : m.sampledInputs)
            if (std::find(s.inputs.begin(), s.inputs.end(), c.input) != s.inputs.end() && has(s.what, c.feeds)) row = &s;
        ASSERT_NE(row, nullptr) << c.input << ": " << c.feeds;
        shown.push_back(row->period);
        int at = -1;
        if (c.state) {
            at = stateSlot(c.output);
        } else {
            at = simhost::channelIndex(m.outputs, c.output);
        }
        ASSERT_GE(at, 0) << c.output;
        for (double share : {1.0, 0.9}) {
            const std::string text = *c.base + c.input + " = sine " + simhost::formatG(c.amplitude, 17) + " " +
                                     simhost::formatG(share / row->period, 17) + " 0 " +
                                     simhost::formatG(c.offset, 17) + "\n";
            // The values over the run's last 0.1 s.
            double lo = INFINITY, hi = -INFINITY, t1 = 0;
            simhost::RunReport report;
            testsupport::runClosedLoop(m, text, report, [&](const simhost::Scenario& sc, simhost::RunOptions& o) {
                t1 = static_cast<double>(sc.steps()) * simhost::kHostStep;
                o.observers.push_back([&](const simhost::StepView& v) {
                    if (v.t < t1 - 0.1) return;
                    const double x = c.state ? v.instance.stateSlot(at) : v.outputs[static_cast<size_t>(at)];
                    lo = std::min(lo, x), hi = std::max(hi, x);
                });
            });
            ASSERT_LE(lo, hi) << text;
            if (share == 1.0) {
                EXPECT_EQ(hi - lo, 0) << text;
            } else {
                EXPECT_GT(hi - lo, 0.1 * c.amplitude) << text;
            }
        }
    }
    for (const auto& s : m.sampledInputs)
        EXPECT_NE(std::find(shown.begin(), shown.end(), s.period), shown.end()) << s.what;
}

// Task2 reads the line side's DC-link value as a 1 ms mean of what the
// rotor-side tick picks of it every 250 µs: a 20 V tone from 500 Hz on
// reaches lsc_VdcFbkT2 as an alias whose swing the warning's largest gain of
// that mean bounds and all but reaches (at 1000 Hz, where picks of the input
// itself would cancel, the line side's older picks let some through). The
// rotor side's own values are the mean of its ticks' own samples: a speedPU
// tone reaches gsc_OmegaRotorT2 (rad/s, in proportion to speedPU) so, at
// frequencies whose alias passes through many phases over the window.
// (Every value of every row: test_task2_tones.cpp.)
TEST(Texts, QuellmarksTask2SeesAToneAsItsWarningSays) {
    const simhost::ModelInfo& m = *findModel("quellmark");
    struct Case {
        const char* input;
        double amplitude, offset;
        const char* value;  // what Task2 reads, named in the warning
        bool state;         // `value` is a controller variable of the state buffer, not an output
        std::vector<double> hz;
    } cases[] = {
        {"VoltDCbus", 20, 1700, "lsc_VdcFbkT2", false, {600, 1000, 1500, 3300}},
        {"speedPU", 0.01, 1, "gsc_OmegaRotorT2", true, {730, 1550, 3300}},
    };
    for (const Case& c : cases) {
        const int at = c.state ? stateSlot(c.value) : simhost::channelIndex(m.outputs, c.value);
        ASSERT_GE(at, 0) << c.value;
        for (const double hz : c.hz) {
            const std::string text = "network none\nduration 0.3\nStart = const 1\n" + std::string(c.input) +
                                     " = sine " + simhost::formatG(c.amplitude, 6) + " " + simhost::formatG(hz, 6) +
                                     " 0 " + simhost::formatG(c.offset, 6) + "\n";
            simhost::Scenario sc;
            std::string error;
            ASSERT_TRUE(simhost::parseScenario(text, m, sc, error)) << error;
            ASSERT_EQ(sc.warnings.size(), 1u) << text;
            // "... . <value>: gain <g> at <hz> Hz through the mean", or "gain <lo> to <hi> at ..."
            const std::string& w = sc.warnings[0];
            const size_t row = w.find(". " + std::string(c.value) + ": gain ");
            ASSERT_NE(row, std::string::npos) << w;
            const std::string figures = w.substr(row + std::string(c.value).size() + 9);
            const size_t where = figures.find(" at " + simhost::formatG(hz, 6) + " Hz through the mean");
            ASSERT_NE(where, std::string::npos) << w;
            const size_t to = figures.find(" to ");
            const double gain = std::stod(to != std::string::npos && to < where ? figures.substr(to + 4) : figures);
            double lo = INFINITY, hi = -INFINITY, sum = 0;
            int n = 0;
            simhost::RunReport report;
            testsupport::runClosedLoop(m, text, report, [&](const simhost::Scenario&, simhost::RunOptions& o) {
                o.observers.push_back([&](const simhost::StepView& v) {
                    if (v.t < 0.2 || (!c.state && static_cast<size_t>(at) >= v.outputs.size())) return;  // none: lo > hi below
                    const double x = c.state ? v.instance.stateSlot(at) : v.outputs[static_cast<size_t>(at)];
                    lo = std::min(lo, x), hi = std::max(hi, x), sum += x, ++n;
                });
            });
            ASSERT_LE(lo, hi) << text;
            // The value per unit of the input: its mean over the window against the input's.
            const double scale = c.state ? sum / n / c.offset : 1;
            const double swing = 2 * c.amplitude * scale * gain;  // peak to peak
            EXPECT_LE(hi - lo, swing * 1.002) << text << w;        // the gain has 3 digits
            EXPECT_GE(hi - lo, 0.8 * swing) << text << w;
        }
    }
}

// Tarnveil latches its run command the first time Start is exactly 1: a trip
// raised after Start falls again is a trip of a running converter.
TEST(Texts, TarnveilsRunCommandIsReadLatchedAsTheControllerReadsIt) {
    const std::string scn = testsupport::scratchFile("latched.scn");
    {
        FILE* f = std::fopen(scn.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("network svg\nduration 3\nStart = pwl 0 0 0.5 0 0.5 1 0.6 1 0.6 0\nControlMode = const 1\n"
                   "QCmd = const 0\ngrid swell 1 2 1.8\n",
                   f);
        std::fclose(f);
    }
    const auto r = run({"run", "tarnveil", "--scenario", scn, "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "tripped: TRIP-class fault OvTrip = 1 @2.50765 s")) << r.out;
    EXPECT_FALSE(has(r.out, "run command off")) << r.out;
    const std::string rules = simhost::channelsText(*findModel("tarnveil"));
    EXPECT_TRUE(has(rules, "run command: Start 1 once (latched")) << rules;
}

// The open-loop scenario of each model is printed by `simhost scenario
// <model> --network none`; its own network's name gives the default one.
TEST(Texts, TheOpenLoopScenariosArePrinted) {
    for (const char* model : {"quellmark", "tarnveil", "morrowfen"}) {
        const simhost::ModelInfo& m = *findModel(model);
        const auto open = run({"scenario", model, "--network", "none"});
        EXPECT_EQ(open.status, 0) << open.err;
        EXPECT_EQ(open.out, m.openLoopScenario) << model;
        const auto own = run({"scenario", model, "--network", simhost::plant::networksFor(model)[0]});
        EXPECT_EQ(own.out, m.defaultScenario) << model;
    }
    const auto bad = run({"scenario", "tarnveil", "--network", "dfig"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(has(bad.err, "model tarnveil has no scenario for network 'dfig' (--network none")) << bad.err;
}

// The DFIG network's rows named after a parameter member hold that member's
// value after the controller's start-up, so a change of the tables shows here.
TEST(Texts, TheDfigNetworksControllerValuesAreThoseOfTheParameterTables) {
    testsupport::resetQuellmarkToLoadTime();
    initForceParm();
    int checked = 0;
    for (const simhost::plant::ParamInfo& p : simhost::plant::DfigPlant::params()) {
        int n = -1;
        if (std::sscanf(p.meaning, "P[%d]", &n) != 1) continue;
        ASSERT_TRUE(n >= 0 && n < kParamCount) << p.name;
        const ParamMemberInfo& m = kParamMembers[n];
        EXPECT_STREQ(m.name, p.name) << "P[" << n << "]";
        const char* at = reinterpret_cast<const char*>(&gParam) + m.offset;
        double value = NAN;
        if (m.kind == ParamKind::F32) value = *reinterpret_cast<const float*>(at);
        else if (m.kind == ParamKind::I32) value = *reinterpret_cast<const int32_t*>(at);
        else if (m.kind == ParamKind::U32) value = *reinterpret_cast<const uint32_t*>(at);
        EXPECT_EQ(static_cast<float>(p.value), static_cast<float>(value)) << p.name << " P[" << n << "]";
        ++checked;
    }
    EXPECT_EQ(checked, 27);
}

// What the Task2 warnings give for what lies before a mean is the
// controller's own after the simulation's start-up: the speed's low-pass,
// the sequence decomposition's, the torque ramp's two rates.
TEST(Texts, WhatLiesBeforeATask2MeanIsTheControllersOwn) {
    testsupport::resetQuellmarkToLoadTime();
    initForceParm();
    int checked = 0;
    for (const auto& s : findModel("quellmark")->sampledInputs)
        for (const auto& v : s.values) {
            if (has(v.names, "gsc_SpeedFbkT2")) {
                EXPECT_EQ(static_cast<float>(v.lowPass), gParam.gsc_SpeedFilBw) << v.names;
                ++checked;
            }
            if (has(v.names, "the sequence parts")) {
                EXPECT_EQ(static_cast<float>(v.lowPass), gParam.grid_SeqDecoupFilBw) << v.names;
                ++checked;
            }
            if (v.ramp > 0) {
                EXPECT_NEAR(v.ramp, double(gsc_TorqueRat) * double(gParam.gsc_TorqueRampRate), 1e-3) << v.names;
                EXPECT_NEAR(v.slowRamp, double(gsc_TorqueRat) * double(gParam.gsc_TorqueLvrtRampRate), 1e-3) << v.names;
                ++checked;
            }
        }
    EXPECT_EQ(checked, 1 + 2 + 2);  // the speed; the line side's and the stator's sequence parts; the two torque values
}

}  // namespace
