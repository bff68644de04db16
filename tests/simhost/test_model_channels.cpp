// The channel descriptions simhost takes from the libraries' channel tables:
// one per channel of the host arrays, each with a name, a unit and a meaning,
// and the name lists the scenarios and summaries use are exactly their names.
#include <gtest/gtest.h>

#include <set>

#include "ModelInfo.h"

namespace {

struct Expected {
    const char* model;
    size_t inputs, outputs, parameters;
};

constexpr Expected kModels[] = {
    {"quellmark", 29, 32, 0},
    {"tarnveil", 49, 20, 40},
    {"morrowfen", 90, 36, 0},
};

void expectDescribed(const std::vector<simhost::ChannelInfo>& channels, const char* what) {
    std::set<std::string> names;
    for (const auto& c : channels) {
        EXPECT_FALSE(c.name.empty()) << what;
        EXPECT_FALSE(c.unit.empty()) << what << " " << c.name;
        EXPECT_FALSE(c.meaning.empty()) << what << " " << c.name;
        EXPECT_TRUE(names.insert(c.name).second) << what << ": " << c.name << " twice";
    }
}

TEST(ModelChannels, EveryHostChannelHasANameUnitAndMeaning) {
    for (const Expected& e : kModels) {
        const simhost::ModelInfo* m = simhost::findModel(e.model);
        ASSERT_NE(m, nullptr) << e.model;
        EXPECT_EQ(m->inputChannels.size(), e.inputs) << e.model;
        EXPECT_EQ(m->outputChannels.size(), e.outputs) << e.model;
        EXPECT_EQ(m->parameterChannels.size(), e.parameters) << e.model;
        EXPECT_EQ(m->inputs, simhost::channelNames(m->inputChannels)) << e.model;
        EXPECT_EQ(m->outputs, simhost::channelNames(m->outputChannels)) << e.model;
        expectDescribed(m->inputChannels, e.model);
        expectDescribed(m->outputChannels, e.model);
        expectDescribed(m->parameterChannels, e.model);
        if (e.parameters > 0) {
            EXPECT_EQ(m->params.size(), e.parameters) << e.model;
        }
    }
}

// A few channels read back by index, name and unit as the libraries number them.
TEST(ModelChannels, ChannelsSitAtTheLibrarysIndices) {
    struct Case {
        const char* model;
        const char* kind;
        size_t index;
        const char* name;
        const char* unit;
    };
    const Case cases[] = {
        {"quellmark", "input", 6, "VoltDCbus", "V"},
        {"quellmark", "output", 31, "grid_VMagPosPuT2", "pu"},
        {"tarnveil", "input", 48, "RideThroughEnable", "-"},
        {"tarnveil", "output", 8, "FrequencyHz", "Hz"},
        {"tarnveil", "parameter", 34, "V1SensorScale", "-"},
        {"morrowfen", "input", 22, "RatedLineVoltage", "V"},
        {"morrowfen", "output", 12, "GridVoltageRmsKv", "kV"},
    };
    for (const Case& c : cases) {
        const simhost::ModelInfo& m = *simhost::findModel(c.model);
        const std::string kind = c.kind;
        const auto& list = kind == "input" ? m.inputChannels
                           : kind == "output" ? m.outputChannels
                                              : m.parameterChannels;
        ASSERT_LT(c.index, list.size()) << c.model << " " << c.kind;
        EXPECT_EQ(list[c.index].name, c.name) << c.model << " " << c.kind << " " << c.index;
        EXPECT_EQ(list[c.index].unit, c.unit) << c.model << " " << c.kind << " " << c.index;
    }
}

}  // namespace
