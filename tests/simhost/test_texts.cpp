// What simhost tells a user about a model and its network is what the model
// and the network do: each channel's sign and unit, the inputs a network sets
// with their values and the network's copies of the controller's parameter
// values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <simhost/ChannelsCommand.h>
#include <simhost/ModelInfo.h>
#include <simhost/plant/DfigPlant.h>

#include "params/ParamBlock.h"
#include "host/testCode.h"
#include "QuellmarkLoadTime.h"

namespace {

using simhost::findModel;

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
