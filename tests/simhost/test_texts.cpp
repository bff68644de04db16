// What simhost tells a user about a model and its network is what the model
// and the network do: each channel's sign and unit, the inputs a network sets
// with their values, the warnings of inputs left at 0 and of sources the step
// cannot carry, the run command as the model reads it, the open-loop scenario
// and the network's copies of the controller's parameter values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <simhost/ChannelsCommand.h>
#include <simhost/ModelInfo.h>
#include <simhost/Scenario.h>
#include <simhost/plant/DfigPlant.h>

#include "SimhostProcess.h"
#include "params/ParamBlock.h"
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
        // Below the step's limit, a negative frequency by its magnitude too.
        {"quellmark", std::string(head) + "MechAngle = angle -9999\n", {}},
        // Tarnveil takes its voltages once per control period of 100 µs: a
        // 6 kHz sine on V1 reaches its PLL as an alias, one on V1 below 5 kHz
        // and one on an input taken every step do not.
        {"tarnveil", std::string(head) + "V1a = sine 100 6000 0\n",
         {"line 3: warning: V1a: 6000 Hz is at or above half the rate at which the model samples it (every 100 µs: "
          "5000 Hz): its PLL and RMS measurement sees an alias of it"}},
        {"tarnveil", std::string(head) + "V2b = sine 100 -5000 0\n", {"line 3: warning: V2b: |-5000 Hz| = 5000 Hz"}},
        {"quellmark", std::string(head) + "sine3 GridVoltAB GridVoltBC StatorVoltAB 1612 12000 30\n",
         {"line 3: warning: StatorVoltAB: 12000 Hz"}},
        {"quellmark", "duration 1\nnetwork dfig\nspeed = sine 100 15000 0 1500\n", {"line 3: warning: speed: 15000 Hz"}},
    };
    for (const Warned& c : cases) expectWarnings(c);
    for (const char* below : {"V1a = sine 100 4999 0\n", "I1a = sine 10 6000 0\n", "V2c = sine 100 -4999 0\n"}) {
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

}  // namespace
