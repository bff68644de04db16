// The channel descriptions simhost takes from the libraries' channel tables:
// one per channel of the host arrays, each with a name, a unit and a meaning,
// and the name lists the scenarios and summaries use are exactly their names.
// The network registry describes each network's probes as a built network
// writes them, and `simhost channels` shows every plant parameter's range.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include <simhost/ChannelsCommand.h>
#include <simhost/Loader.h>
#include <simhost/ModelInfo.h>
#include <simhost/plant/Network.h>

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

// Each model's networks by name, with probes read from the registry that
// equal those of a network built with the defaults: names, units, meanings.
TEST(NetworkRegistry, ProbesFromTheRegistryAreThoseOfABuiltNetwork) {
    const struct {
        const char* model;
        const char* network;
    } cases[] = {{"quellmark", "dfig"}, {"tarnveil", "svg"}, {"morrowfen", "cascaded_svg"}};
    for (const auto& c : cases) {
        EXPECT_EQ(simhost::plant::networksFor(c.model), std::vector<std::string>{c.network});
        const simhost::plant::NetworkEntry* e = simhost::plant::findNetwork(c.network);
        ASSERT_NE(e, nullptr) << c.network;
        EXPECT_STREQ(e->model, c.model);
        EXPECT_FALSE(e->probes.empty()) << c.network;
        simhost::plant::PlantSpec spec;
        spec.network = c.network;
        std::string error;
        auto net = simhost::plant::makeNetwork(c.model, spec, simhost::kHostStep, error);
        ASSERT_TRUE(net) << error;
        ASSERT_EQ(net->probeNames().size(), e->probes.size()) << c.network;
        std::set<std::string> names;
        for (size_t i = 0; i < e->probes.size(); ++i) {
            const simhost::plant::ProbeInfo& p = e->probes[i];
            EXPECT_EQ(net->probeNames()[i], p.name) << c.network << " " << i;
            EXPECT_EQ(net->probeUnits()[i], p.unit) << p.name;
            EXPECT_EQ(net->probeMeanings()[i], p.meaning) << p.name;
            EXPECT_STRNE(p.meaning, "") << p.name;
            EXPECT_TRUE(names.insert(p.name).second) << p.name << " twice";
        }
    }
    EXPECT_EQ(simhost::plant::findNetwork("none"), nullptr);
    EXPECT_TRUE(simhost::plant::networksFor("nomodel").empty());
    std::string error;
    simhost::plant::PlantSpec spec;
    spec.network = "svg";
    EXPECT_FALSE(simhost::plant::makeNetwork("quellmark", spec, simhost::kHostStep, error));
    EXPECT_NE(error.find("no network 'svg'"), std::string::npos) << error;
}

// Every parameter of every network has a range, and its default is a value
// the network takes without a warning.
TEST(NetworkRegistry, EveryParameterHasARangeThatHoldsItsDefault) {
    for (const simhost::plant::NetworkEntry& e : simhost::plant::networkRegistry()) {
        for (const simhost::plant::ParamInfo& p : e.params()) {
            EXPECT_TRUE(p.range.given) << e.name << " " << p.name << " has no range";
            std::string warning;
            EXPECT_EQ(simhost::plant::checkPlantSetting(e.name, p.name, p.value, warning), "") << e.name << " " << p.name;
            EXPECT_EQ(warning, "") << e.name << " " << p.name;
        }
    }
}

// `simhost channels` shows the range (and the usual band) beside each plant
// parameter, and the probes' units and meanings from the registry.
TEST(NetworkRegistry, ChannelsShowEachParametersRangeAndEachProbesMeaning) {
    const struct {
        const char* model;
        std::vector<std::string> lines;  // parts of one line each: the parameter or probe first
    } cases[] = {
        {"quellmark",
         {"generator_PolePairs|whole number in [1, ", "lsc_DcLinkCap|range (0, |F|usually ", "shaft_mode|[0, 1]",
          "plant_Vdc|V|DC-link voltage"}},
        {"tarnveil", {"filter_XR|range (0, ", "load_P|range [0, |pu", "plant_ConvQ|pu|absorbed", "plant_BusV|pu|bus B"}},
        {"morrowfen",
         {"cell_C|range (0, |F", "cluster_Cells|whole number in [1, ", "rated_Power|range (0, |VA",
          "plant_CellA|V|mean cell voltage", "plant_Q|pu|absorbed"}},
    };
    for (const auto& c : cases) {
        const std::string text = simhost::channelsText(*simhost::findModel(c.model));
        for (const std::string& want : c.lines) {
            std::vector<std::string> parts;
            std::stringstream ss(want);
            for (std::string part; std::getline(ss, part, '|');) parts.push_back(part);
            // The line that lists the parameter or probe (its name between blanks).
            const size_t at = text.find("  " + parts[0] + " ");
            ASSERT_NE(at, std::string::npos) << c.model << ": " << parts[0];
            const std::string line = text.substr(at, text.find('\n', at) - at);
            for (const std::string& part : parts) EXPECT_NE(line.find(part), std::string::npos) << line << ": " << part;
        }
        // Every plant parameter line says its range.
        for (const std::string& net : simhost::plant::networksFor(c.model))
            for (const simhost::plant::ParamInfo& p : simhost::plant::networkParams(net)) {
                const size_t at = text.find("  " + std::string(p.name) + " ", text.find("plant parameters of network " + net));
                ASSERT_NE(at, std::string::npos) << p.name;
                EXPECT_NE(text.substr(at, text.find('\n', at) - at).find(", range "), std::string::npos) << p.name;
            }
    }
}

}  // namespace
