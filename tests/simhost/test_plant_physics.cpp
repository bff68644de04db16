// The networks' physics without a library: the converters' voltage limit from
// their DC side, the DC link of the DFIG network (precharge through the diode
// bridge, chopper and converter energy in one step, switching energy in the
// link voltage of the same step), the bus currents in a frame that survives a
// zero voltage, and the phases and ratings at the point of connection.
// Each network is driven as the host drives it: measure(in), apply(out), advance().
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "ModelInfo.h"
#include "plant/DfigPlant.h"
#include "plant/MorrowfenPlant.h"
#include "plant/TarnveilPlant.h"

namespace {

using simhost::plant::cplx;
using simhost::plant::DfigPlant;
using simhost::plant::GridEvent;
using simhost::plant::kPi;
using simhost::plant::kSqrt3;
using simhost::plant::MorrowfenPlant;
using simhost::plant::PlantSpec;
using simhost::plant::TarnveilPlant;
using Settings = std::vector<std::pair<std::string, double>>;

constexpr double kH = 50e-6;  // host step, s

PlantSpec spec(const char* network, Settings settings = {}, std::vector<GridEvent> grid = {}) {
    PlantSpec s;
    s.network = network;
    s.settings = std::move(settings);
    s.grid = std::move(grid);
    return s;
}

[[maybe_unused]] GridEvent dip(double t0, double duration, double level) {
    GridEvent e;
    e.kind = GridEvent::Kind::Dip;
    e.t0 = t0, e.duration = duration;
    e.level[0] = e.level[1] = e.level[2] = level;
    return e;
}

// A network and the host's arrays of its model, of the model's own sizes.
template <class Plant>
struct Rig {
    Rig(const simhost::ModelInfo& model, PlantSpec s)
        : plant(s, kH), in(model.inputs.size(), 0.0), out(model.outputs.size(), 0.0) {}
    void step() {
        plant.measure(in.data());
        plant.apply(out.data());
        plant.advance();
    }
    Plant plant;
    std::vector<double> in, out;
};

// Quellmark's channels the DFIG network reads.
enum {
    kOutRotorRef = 0, kOutRotorEnb = 3, kOutLineRef = 4, kOutLineEnb = 7, kOutLscSeq = 9, kOutBreaker = 12,
    kOutStatorContactor = 16, kOutChopper = 17, kOutMainContactor = 19
};
constexpr int kInVdc = 6, kInStart = 17;

Rig<DfigPlant> dfig(Settings settings = {}, std::vector<GridEvent> grid = {}) {
    PlantSpec s = spec("dfig", std::move(settings), std::move(grid));
    simhost::ChannelPlan speed;
    speed.source.kind = simhost::Source::Kind::Constant;
    speed.source.a = 1750;
    speed.given = true;
    s.signals.emplace_back("speed", speed);
    return Rig<DfigPlant>(simhost::quellmarkModel(), s);
}

// ---------------------------------------------------------------------------
// Converter voltage limit: a leg makes at most the DC side's half voltage, so
// a reference beyond +-1 acts as +-1 (times the setting), and the summary
// counts the steps at the limit.

struct LimitCase {
    const char* name;
    double factor;           // converter_VoltageLimit
    double given[3];         // references the controller writes
    double acting[3];        // references the converter can make of them
    long steps;              // steps counted
};
const LimitCase kLimitCases[] = {
    {"within the range", 1, {0.9, -0.3, -0.6}, {0.9, -0.3, -0.6}, 0},
    {"one leg beyond", 1, {1.5, -0.5, -1.0}, {1.0, -0.5, -1.0}, 1},
    {"two legs beyond", 1, {1.2, -1.3, 0.1}, {1.0, -1.0, 0.1}, 1},
    {"half the range", 0.5, {0.9, -0.3, -0.6}, {0.5, -0.3, -0.5}, 1},
    {"no limit", 0, {1.5, -0.5, -1.0}, {1.5, -0.5, -1.0}, 1},  // counted beyond the linear range
};

TEST(ConverterVoltageLimit, TarnveilLegsMakeAtMostTheStiffDcSidesHalfVoltage) {
    for (const LimitCase& c : kLimitCases) {
        SCOPED_TRACE(c.name);
        Rig<TarnveilPlant> given(simhost::tarnveilModel(),
                                 spec("svg", {{"grid_X", 0}, {"converter_VoltageLimit", c.factor}}));
        Rig<TarnveilPlant> acting(simhost::tarnveilModel(), spec("svg", {{"grid_X", 0}, {"converter_VoltageLimit", 0}}));
        for (int p = 0; p < 3; ++p) given.out[size_t(p)] = c.given[p], acting.out[size_t(p)] = c.acting[p];
        given.in[27] = acting.in[27] = 0.5;  // CurrentRegGain: the modulation unit
        given.step();
        acting.step();
        EXPECT_EQ(given.plant.bus().branchCurrent(), acting.plant.bus().branchCurrent());
        EXPECT_EQ(given.plant.voltageLimit().steps, c.steps);
    }
}

TEST(ConverterVoltageLimit, MorrowfenClustersMakeAtMostTheirOwnDcVoltage) {
    for (const LimitCase& c : kLimitCases) {
        SCOPED_TRACE(c.name);
        Rig<MorrowfenPlant> given(simhost::morrowfenModel(),
                                  spec("cascaded_svg", {{"grid_X", 0}, {"converter_VoltageLimit", c.factor}}));
        Rig<MorrowfenPlant> acting(simhost::morrowfenModel(),
                                   spec("cascaded_svg", {{"grid_X", 0}, {"converter_VoltageLimit", 0}}));
        for (auto* r : {&given, &acting}) r->out[14] = 1;  // run permission
        const int chan[3] = {17, 19, 18};                  // a, b, c
        for (int p = 0; p < 3; ++p) given.out[size_t(chan[p])] = c.given[p], acting.out[size_t(chan[p])] = c.acting[p];
        given.step();
        acting.step();
        EXPECT_EQ(given.plant.bus().branchCurrent(), acting.plant.bus().branchCurrent());
        for (int p = 0; p < 3; ++p) EXPECT_EQ(given.plant.clusterEnergy(p), acting.plant.clusterEnergy(p));
        EXPECT_EQ(given.plant.voltageLimit().steps, c.steps);
    }
}

TEST(ConverterVoltageLimit, DfigLineAndRotorLegsMakeAtMostHalfTheLinkVoltage) {
    for (const LimitCase& c : kLimitCases) {
        SCOPED_TRACE(c.name);
        auto given = dfig({{"converter_VoltageLimit", c.factor}});
        auto acting = dfig({{"converter_VoltageLimit", 0}});
        for (auto* r : {&given, &acting}) {
            r->out[kOutBreaker] = r->out[kOutMainContactor] = 1;
            r->out[kOutLineEnb] = r->out[kOutRotorEnb] = 1;
        }
        for (int p = 0; p < 3; ++p) {
            given.out[size_t(kOutLineRef + p)] = c.given[p], acting.out[size_t(kOutLineRef + p)] = c.acting[p];
            // The rotor gets the references in the other order, so each bridge is checked on its own.
            given.out[size_t(kOutRotorRef + p)] = c.given[2 - p], acting.out[size_t(kOutRotorRef + p)] = c.acting[2 - p];
        }
        given.step();
        acting.step();
        EXPECT_EQ(given.plant.lineCurrent(), acting.plant.lineCurrent());
        EXPECT_EQ(given.plant.machine().ir, acting.plant.machine().ir);
        EXPECT_EQ(given.plant.vdc(), acting.plant.vdc());
        EXPECT_EQ(given.plant.lineLimit().steps, c.steps);
        EXPECT_EQ(given.plant.rotorLimit().steps, c.steps);
    }
}

// A blocked bridge is not at its limit whatever its references say; the
// summary gives the time at the limit per converter.
TEST(ConverterVoltageLimit, OnlyModulatingBridgesCountAndTheSummaryGivesTheTime) {
    auto r = dfig();
    r.out[kOutBreaker] = r.out[kOutMainContactor] = 1;
    r.out[kOutLineRef] = 2;
    r.out[kOutRotorRef] = 2;
    r.step();  // both blocked
    r.out[kOutLineEnb] = 1;
    for (int k = 0; k < 4; ++k) r.step();
    EXPECT_EQ(r.plant.lineLimit().steps, 4);
    EXPECT_EQ(r.plant.rotorLimit().steps, 0);
    const auto lines = r.plant.summaryLines();
    auto has = [&](const std::string& text) {
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(has("line converter at its voltage limit (1 x the linear range) for 0.0002 s (4 steps)"));
    EXPECT_TRUE(has("rotor converter at its voltage limit (1 x the linear range) for 0 s (0 steps)"));
}

}  // namespace
