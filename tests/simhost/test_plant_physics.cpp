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

#include <simhost/ModelInfo.h>
#include <simhost/plant/DfigPlant.h>
#include <simhost/plant/MorrowfenPlant.h>
#include <simhost/plant/TarnveilPlant.h>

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

GridEvent dip(double t0, double duration, double level) {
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
// Converter voltage limit: a leg of the DFIG network's bridges (a cluster of
// Morrowfen's) makes at most the DC side's half voltage (its own DC voltage),
// so a reference beyond +-1 acts as +-1 (times the setting), and the summary
// counts the steps at the limit (a reference within 1e-5 of it or beyond).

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
    // A reference the controller holds just inside the limit: at the limit, unchanged.
    {"held at the limit", 1, {0.999999, -0.4, -0.599999}, {0.999999, -0.4, -0.599999}, 1},
    {"just inside", 1, {0.9999, -0.4, -0.5999}, {0.9999, -0.4, -0.5999}, 0},
};

// Tarnveil's two-level converter on its DC side: the line voltages reach at
// most V_dc (dc_Voltage x the rated phase peak), so its references, in the
// modulation unit k_m, may spread by at most V_dc / k_m; beyond that the
// voltage vector keeps its direction at the edge. A leg beyond +-V_dc/2 with
// the spread inside acts in full (the common part is not seen), 15.5 % more
// than a sine within +-V_dc/2 per leg.
struct ThreeWireCase {
    const char* name;
    double factor;    // converter_VoltageLimit
    double given[3];  // references, in units of the spread limit V_dc / k_m
    double scale;     // how much of their three-wire part acts
    long steps;
};
const ThreeWireCase kThreeWireCases[] = {
    {"within the range", 1, {0.5, -0.2, -0.3}, 1, 0},
    {"a leg beyond V_dc/2, the spread within", 1, {0.55, -0.3, -0.25}, 1, 0},
    // A sine of phase peak V_dc / sqrt(3) at 30 deg: its largest spread, at the edge.
    {"a sine at the range's edge", 1, {0.5, 0, -0.5}, 1, 1},
    {"beyond", 1, {0.9, -0.45, -0.45}, 1 / 1.35, 1},
    {"beyond, with a common part", 1, {1.9, 0.55, 0.6}, 1 / 1.35, 1},
    {"a common part alone", 1, {3.0, 2.8, 2.9}, 1, 0},
    {"half the range", 0.5, {0.5, -0.2, -0.3}, 0.5 / 0.8, 1},
    {"no limit", 0, {0.9, -0.45, -0.45}, 1, 1},  // counted beyond the range
    {"just inside", 1, {0.6, -0.3999, 0}, 1, 0},
};

TEST(ConverterVoltageLimit, TarnveilLineVoltagesReachAtMostTheDcSidesVoltage) {
    for (const ThreeWireCase& c : kThreeWireCases) {
        SCOPED_TRACE(c.name);
        for (double dc : {2.4, 1.9}) {
            Rig<TarnveilPlant> given(simhost::tarnveilModel(), spec("svg", {{"grid_X", 0}, {"dc_Voltage", dc},
                                                                           {"converter_VoltageLimit", c.factor}}));
            Rig<TarnveilPlant> acting(simhost::tarnveilModel(),
                                      spec("svg", {{"grid_X", 0}, {"converter_VoltageLimit", 0}}));
            given.in[27] = acting.in[27] = 0.5;  // CurrentRegGain: the modulation unit
            given.plant.measure(given.in.data());
            const double unit = dc * std::sqrt(2.0 / 3.0) / given.plant.modulationUnit();  // V_dc / k_m
            EXPECT_NEAR(given.plant.dcVoltage(), dc * std::sqrt(2.0 / 3.0), 1e-15);
            for (int p = 0; p < 3; ++p) {
                given.out[size_t(p)] = c.given[p] * unit;
                acting.out[size_t(p)] = c.given[p] * unit * c.scale;  // the common part changes nothing
            }
            given.plant.apply(given.out.data());
            given.plant.advance();
            acting.step();
            const cplx a = acting.plant.bus().branchCurrent(), g = given.plant.bus().branchCurrent();
            EXPECT_NEAR(std::abs(g - a), 0.0, 1e-12 * std::abs(a)) << dc;
            EXPECT_EQ(given.plant.voltageLimit().steps, c.steps) << dc;
        }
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
    EXPECT_TRUE(has("rotor converter never at its voltage limit (1 x the linear range)"));
    EXPECT_FALSE(has("(0 steps)"));
}

// A converter's limit lines: the time at the limit, or that it never was
// there; and the steps at the limit whose current exceeded the rated peak,
// counted only where the references reached the limit.
TEST(ConverterVoltageLimit, TheLinesSayWhetherItWasThereAndWithWhatCurrent) {
    using simhost::plant::VoltageLimit;
    struct Case {
        double factor;
        std::vector<std::pair<double, double>> steps;  // the reference's size, the current after the step
        const char* line;
        const char* beyond;  // "" for no such line
    } cases[] = {
        {1, {{0.5, 2}, {0.9, 0.5}}, "c never at its voltage limit (1 x the linear range)", ""},
        {1, {{1, 0.5}, {2, 1.2}}, "c at its voltage limit (1 x the linear range) for 0.0001 s (2 steps)",
         "c at its voltage limit with its current beyond its rated peak (1 A) for 5e-05 s (1 steps) from 0.0001 s, at most 1.2 A"},
        {1, {{0.5, 3}, {1, 1.5}, {1, 2}, {1, 0.9}},
         "c at its voltage limit (1 x the linear range) for 0.00015 s (3 steps)",
         "for 0.0001 s (2 steps) from 0.0001 s, at most 2 A (2 x rated)"},
        {0, {{0.5, 1}}, "c without a voltage limit: never at or beyond the linear range", ""},
        {0, {{3, 5}}, "c without a voltage limit: at or beyond the linear range for 5e-05 s (1 steps)", ""},
    };
    for (const Case& c : cases) {
        VoltageLimit limit;
        limit.factor = c.factor;
        double t = 0;
        for (const auto& [m, current] : c.steps) {
            double refs[3] = {m, -m / 2, -m / 2};
            limit.apply(refs);
            limit.noteCurrent(current, 1.0, t += 5e-5);
        }
        EXPECT_EQ(limit.line("c", 5e-5), c.line);
        const std::string beyond = limit.beyondLine("c", 1.0, "A", 5e-5);
        if (*c.beyond == 0) {
            EXPECT_EQ(beyond, "") << c.line;
        } else {
            EXPECT_NE(beyond.find(c.beyond), std::string::npos) << beyond;
        }
    }
}

// ---------------------------------------------------------------------------
// The point of connection: phases over the last step and the ratings.

double sum3(const double x[3]) { return x[0] + x[1] + x[2]; }
double power3(const simhost::plant::BusPhases& b) {
    return b.v[0] * b.i[0] + b.v[1] * b.i[1] + b.v[2] * b.i[2];
}

TEST(PointOfConnection, RatingsOfEachNetwork) {
    struct Case {
        const char* name;
        simhost::plant::BusRating r;
        double vPeak, iPeak, frequency, power;
    };
    const Case cases[] = {
        // 1140 V, 7 MW at unity power factor.
        {"dfig", dfig().plant.busRating(), std::sqrt(2.0 / 3.0) * 1140, 7e6 / (std::sqrt(3.0) * 1140) * std::sqrt(2.0),
         50, 7e6},
        // The controller's per unit: phase peak sqrt(2/3), current peak sqrt(2), rated power sqrt(3).
        {"svg", TarnveilPlant(spec("svg"), kH).busRating(), std::sqrt(2.0 / 3.0), std::sqrt(2.0), 50, std::sqrt(3.0)},
        {"cascaded_svg", MorrowfenPlant(spec("cascaded_svg"), kH).busRating(), std::sqrt(2.0 / 3.0) * 35000,
         30e6 / (std::sqrt(3.0) * 35000) * std::sqrt(2.0), 50, 30e6},
        {"svg 60 Hz", TarnveilPlant(spec("svg", {{"grid_FreqRat", 60}}), kH).busRating(), std::sqrt(2.0 / 3.0),
         std::sqrt(2.0), 60, std::sqrt(3.0)},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.r.vPeak, c.vPeak, 1e-12 * c.vPeak) << c.name;
        EXPECT_NEAR(c.r.iPeak, c.iPeak, 1e-12 * c.iPeak) << c.name;
        EXPECT_EQ(c.r.frequency, c.frequency) << c.name;
        EXPECT_NEAR(c.r.power, c.power, 1e-12 * c.power) << c.name;
    }
}

// Before the switchgear closes the DFIG bus is the source alone: the phases
// are the step mean of E cos(wt - shift), and no current flows.
TEST(PointOfConnection, DfigBusIsTheSourceOverTheStep) {
    auto r = dfig();
    const double E = std::sqrt(2.0 / 3.0) * 1140, w = 2 * kPi * 50;
    for (int k = 0; k < 3; ++k) r.step();
    simhost::plant::BusPhases b{};
    ASSERT_TRUE(r.plant.busPhases(b));
    for (int p = 0; p < 3; ++p) {
        const double shift = 2 * kPi / 3 * p;
        const double mean = 0.5 * E * (std::cos(w * 2 * kH - shift) + std::cos(w * 3 * kH - shift));
        EXPECT_NEAR(b.v[p], mean, 1e-9 * E) << p;
        EXPECT_EQ(b.i[p], 0.0) << p;
    }
}

// With the line bridge conducting, the three-phase power of the phases is the
// bus power the network reports, and the currents have no zero sequence.
TEST(PointOfConnection, DfigPhasesCarryTheBusPower) {
    auto r = dfig();
    r.out[kOutBreaker] = r.out[kOutMainContactor] = 1;
    r.out[kOutLineEnb] = 1;
    for (int k = 0; k < 200; ++k) {
        const double th = 2 * kPi * 50 * (k + 0.5) * kH;
        for (int p = 0; p < 3; ++p) r.out[size_t(kOutLineRef + p)] = 1.02 * std::cos(th - 2 * kPi / 3 * p + 0.05) * 1140 *
                                                                     std::sqrt(2.0 / 3.0) / (0.5 * r.plant.vdc());
        r.step();
    }
    simhost::plant::BusPhases b{};
    ASSERT_TRUE(r.plant.busPhases(b));
    const double pBus = r.plant.probes()[1];
    EXPECT_GT(std::fabs(pBus), 1e4);
    EXPECT_NEAR(power3(b), pBus, 1e-9 * std::fabs(pBus));
    EXPECT_NEAR(sum3(b.i), 0.0, 1e-9);
}

// Bus B of the SVG networks: the converter's current delivered into the bus
// (negative of the current the bus drives into a converter at zero voltage),
// and the bus voltage without the source's zero sequence.
TEST(PointOfConnection, SvgBusGivesTheConverterCurrentIntoTheBus) {
    Rig<TarnveilPlant> t(simhost::tarnveilModel(), spec("svg", {{"grid_X", 0}, {"load_P", 0}, {"load_Q", 0}}));
    t.in[27] = 0.5;
    t.out[0] = 1e-300;  // references present, no voltage
    t.step();
    simhost::plant::BusPhases b{};
    ASSERT_TRUE(t.plant.busPhases(b));
    // Phase a at its peak: the bus drives current into the converter, so it is delivered negative.
    EXPECT_LT(b.i[0], 0.0);
    EXPECT_NEAR(-b.i[0], 0.5 * std::sqrt(2.0 / 3.0) * kH / t.plant.bus().params().Lf, -1e-3 * b.i[0]);
    EXPECT_NEAR(b.v[0], std::sqrt(2.0 / 3.0) * 0.5 * (1 + std::cos(2 * kPi * 50 * kH)), 1e-12);
    EXPECT_NEAR(sum3(b.v), 0.0, 1e-12);

    // An asymmetric dip on a stiff bus: the bus's phase-to-ground values carry
    // a zero sequence, the phases at the point of connection do not.
    GridEvent a = dip(0, 1, 1);
    a.level[0] = 0.5;
    Rig<MorrowfenPlant> md(simhost::morrowfenModel(), spec("cascaded_svg", {{"grid_X", 0}}, {a}));
    md.step();
    ASSERT_TRUE(md.plant.busPhases(b));
    EXPECT_NEAR(sum3(b.v), 0.0, 1e-6);
    // Phases b and c are undisturbed: their difference is sqrt(3) E sin(wt), here its step mean.
    EXPECT_NEAR(b.v[1] - b.v[2], std::sqrt(2.0 / 3.0) * 35000 * kSqrt3 * 0.5 * std::sin(2 * kPi * 50 * kH), 1e-9 * 35000);
}

// ---------------------------------------------------------------------------
// Bus currents in the source's frame: a dip to zero leaves the frame running,
// so the line and grid currents keep their d and q parts where a projection
// on the (vanished) bus voltage would give zero.

TEST(BusCurrentFrame, DfigCurrentsKeepTheirDqPartsThroughAZeroVoltageDip) {
    struct Case {
        const char* name;
        double level;  // of the dip from 20 ms on
    };
    const Case cases[] = {{"full voltage", 1.0}, {"dip to 0.5", 0.5}, {"dip to zero", 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = dfig({}, {dip(0.02, 1, c.level)});
        r.out[kOutBreaker] = r.out[kOutMainContactor] = 1;
        r.out[kOutLineEnb] = 1;
        const double w = 2 * kPi * 50, E = std::sqrt(2.0 / 3.0) * 1140;
        int checked = 0;
        for (int k = 0; k < 600; ++k) {
            // A converter voltage 5 % above the rated EMF, 0.1 rad ahead of it.
            const double th = w * (k + 0.5) * kH + 0.1;
            for (int p = 0; p < 3; ++p)
                r.out[size_t(kOutLineRef + p)] = 1.05 * E * std::cos(th - 2 * kPi / 3 * p) / (0.5 * r.plant.vdc());
            const cplx i0 = r.plant.lineCurrent();
            r.step();
            if (k < 500) continue;
            // Frame: the undisturbed source angle at mid-step.
            const cplx inFrame = 0.5 * (i0 + r.plant.lineCurrent()) * std::polar(1.0, -w * (k + 0.5) * kH);
            const auto& pr = r.plant.probes();
            ASSERT_GT(std::abs(inFrame), 100.0);
            EXPECT_NEAR(pr[3], inFrame.real(), 1e-6 * std::abs(inFrame));  // plant_IlineD
            EXPECT_NEAR(pr[4], inFrame.imag(), 1e-6 * std::abs(inFrame));  // plant_IlineQ
            ++checked;
            if (c.level != 0) continue;
            // No stator, no capacitor current at zero voltage: the grid gets the line current.
            EXPECT_NEAR(pr[19], inFrame.real(), 1e-6 * std::abs(inFrame));   // plant_IgridD
            EXPECT_NEAR(pr[20], -inFrame.imag(), 1e-6 * std::abs(inFrame));  // plant_IgridQ, lagging
        }
        EXPECT_EQ(checked, 100);
    }
}

// Delivered reactive power is a positive reactive current (it lags the
// voltage): at full voltage Q_bus = 1.5 |v| I_q and P_bus = 1.5 |v| I_d at every step.
TEST(BusCurrentFrame, DfigGridCurrentsGiveTheBusPowers) {
    auto r = dfig();
    r.out[kOutBreaker] = r.out[kOutMainContactor] = 1;
    r.out[kOutLineEnb] = 1;
    const double w = 2 * kPi * 50, E = std::sqrt(2.0 / 3.0) * 1140;
    for (int k = 0; k < 2000; ++k) {
        const double th = w * (k + 0.5) * kH + 0.05;
        for (int p = 0; p < 3; ++p)
            r.out[size_t(kOutLineRef + p)] = 1.03 * E * std::cos(th - 2 * kPi / 3 * p) / (0.5 * r.plant.vdc());
        r.step();
    }
    const auto& pr = r.plant.probes();
    const double vMean = E * std::cos(0.5 * w * kH);  // |chord mean| of the source over a step
    ASSERT_GT(std::fabs(pr[2]), 1e4);
    EXPECT_NEAR(pr[1], 1.5 * vMean * pr[19], 1e-9 * std::fabs(pr[1]));
    EXPECT_NEAR(pr[2], 1.5 * vMean * pr[20], 1e-9 * std::fabs(pr[2]));
    EXPECT_EQ(r.plant.probeNames()[19], "plant_IgridD");
    EXPECT_EQ(r.plant.probeNames()[20], "plant_IgridQ");
}

// ---------------------------------------------------------------------------
// The breaker against the controller's emulated feedback: that feedback
// follows the run request, which rises 0.1 s after Start does; the summary
// says which way each interval differs.

TEST(BreakerFeedback, IntervalsAreNamedByWhatReallyDiffers) {
    auto r = dfig();
    auto has = [](const std::vector<std::string>& lines, const std::string& head, const std::string& interval) {
        for (const auto& l : lines)
            if (l.rfind(head, 0) == 0 && l.find(interval) != std::string::npos) return true;
        return false;
    };
    for (int k = 0; k < 24000; ++k) {  // 1.2 s
        const double t = k * kH;
        r.in[kInStart] = t >= 0.5 ? 1 : 0;                      // Start from 0.5 s
        r.out[kOutBreaker] = t >= 0.05 && !(t >= 0.8 && t < 1.0);  // opened 0.8-1 s with Start high
        r.step();
    }
    const auto lines = r.plant.summaryLines();
    // Closed from 0.05 s, the feedback from 0.6 s (Start + 0.1 s): the
    // feedback's own lag, not a finding (the conventions say it).
    EXPECT_TRUE(has(lines, "breaker open while the controller's emulated feedback reads closed (Start high",
                    " 0.80005-1.00005 s"));
    for (const auto& l : lines) EXPECT_EQ(l.find("0.05005"), std::string::npos) << l;
    for (const auto& l : lines) EXPECT_EQ(l.find("expected"), std::string::npos) << l;
}

// ---------------------------------------------------------------------------
// Precharge through the six-pulse diode bridge and R_pre: over each 60-degree
// segment the bridge output is sqrt(3) E cos(phi), |phi| <= 30 deg, and the
// current flows only while it is above the link voltage, so the cycle-mean
// current is (3/pi)(2 U sin(phi_c) - 2 V phi_c)/R with cos(phi_c) = min(1, V/U)
// (3 sqrt(3)/pi E - V while V <= U cos 30 deg), U = sqrt(3) E.

double bridgeMeanCurrentTimesR(double U, double V) {
    const double phiC = V <= U * std::cos(kPi / 6) ? kPi / 6 : std::acos(std::min(1.0, V / U));
    return 3 / kPi * (2 * U * std::sin(phiC) - 2 * V * phiC);
}

// Time for the averaged law dV/dt = mean(i)/C to charge from 0 to `target`.
double averagedPrechargeTime(double E, double R, double C, double target) {
    const double U = kSqrt3 * E, dt = 1e-5;
    double V = 0, t = 0;
    auto f = [&](double v) { return bridgeMeanCurrentTimesR(U, v) / (R * C); };
    while (V < target) {  // RK4
        const double k1 = f(V), k2 = f(V + 0.5 * dt * k1), k3 = f(V + 0.5 * dt * k2), k4 = f(V + dt * k3);
        V += dt / 6 * (k1 + 2 * k2 + 2 * k3 + k4);
        t += dt;
    }
    return t;
}

TEST(Precharge, DiodeBridgeChargesTheLinkAtItsMeanAndOnlyAboveTheLinkVoltage) {
    struct Case {
        const char* name;
        double R;       // precharge_R, Ohm
        double target;  // V
    };
    const Case cases[] = {{"to the precharge level", 33, 1370}, {"into the conduction gap", 33, 1550},
                          {"faster path", 10, 1370}};
    const double E = std::sqrt(2.0 / 3.0) * 1140, C = 0.01512;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = dfig({{"start_mode", 1}, {"precharge_R", c.R}});
        r.out[kOutLscSeq] = 1;  // the line sequence in its precharge state
        int k = 0;
        for (; r.plant.vdc() < c.target && k < 200000; ++k) r.step();
        const double expected = averagedPrechargeTime(E, c.R, C, c.target);
        EXPECT_NEAR(k * kH, expected, 2e-3) << "plant " << k * kH << " s, averaged law " << expected << " s";
    }
    // The precharge level 1370 V with 33 Ohm: 1.10 s (a constant sqrt(3)|e| would take 0.947 s).
    EXPECT_NEAR(averagedPrechargeTime(E, 33, C, 1370), 1.10, 0.005);
}

// The energies of the averaged law up to `target`: what the bridge delivers
// (u i), what the resistor loses (R i^2) and what the link stores, from the
// cycle means over the 60-degree segments where u = U cos(phi) > V.
struct PrechargeEnergies {
    double drawn, lost, stored;
};
PrechargeEnergies averagedPrechargeEnergies(double E, double R, double C, double target) {
    const double U = kSqrt3 * E, dt = 1e-5;
    auto phiC = [&](double v) { return v <= U * std::cos(kPi / 6) ? kPi / 6 : std::acos(std::min(1.0, v / U)); };
    // Cycle means of i R, u i R and (i R)^2.
    auto iR = [&](double v) { return bridgeMeanCurrentTimesR(U, v); };
    auto uiR = [&](double v) {
        const double p = phiC(v);
        return 3 / kPi * (U * U * (p + std::sin(p) * std::cos(p)) - 2 * U * v * std::sin(p));
    };
    auto iR2 = [&](double v) { return uiR(v) - v * iR(v); };
    double V = 0, drawn = 0, lost = 0;
    while (V < target) {  // RK4 on (V, drawn, lost)
        auto f = [&](double v) { return iR(v) / (R * C); };
        const double k1 = f(V), k2 = f(V + 0.5 * dt * k1), k3 = f(V + 0.5 * dt * k2), k4 = f(V + dt * k3);
        const double v2 = V + 0.5 * dt * k1, v3 = V + 0.5 * dt * k2, v4 = V + dt * k3;
        drawn += dt / 6 * (uiR(V) + 2 * uiR(v2) + 2 * uiR(v3) + uiR(v4)) / R;
        lost += dt / 6 * (iR2(V) + 2 * iR2(v2) + 2 * iR2(v3) + iR2(v4)) / R;
        V += dt / 6 * (k1 + 2 * k2 + 2 * k3 + k4);
    }
    return {drawn, lost, 0.5 * C * V * V};
}

// A cold start books what the grid delivers through the bridge, and the
// precharge resistor's loss as its own term: the link stores less than half
// of what is drawn, and the ledger closes with the loss on its own line.
TEST(Precharge, TheResistorsLossIsItsOwnLedgerTerm) {
    const double E = std::sqrt(2.0 / 3.0) * 1140, C = 0.01512;
    for (double R : {33.0, 10.0}) {
        SCOPED_TRACE(R);
        auto r = dfig({{"start_mode", 1}, {"precharge_R", R}});
        r.out[kOutLscSeq] = 1;  // the line sequence in its precharge state
        while (r.plant.vdc() < 1370) r.step();
        const DfigPlant::Ledger l = r.plant.ledger();
        const PrechargeEnergies a = averagedPrechargeEnergies(E, R, C, r.plant.vdc());
        EXPECT_NEAR(l.stored, 0.5 * C * r.plant.vdc() * r.plant.vdc(), 1e-9 * l.stored);
        EXPECT_NEAR(l.grid, a.drawn, 2e-3 * a.drawn) << "booked " << l.grid << " J";
        EXPECT_NEAR(l.precharge, a.lost, 2e-3 * a.lost);
        EXPECT_GT(l.precharge, l.stored) << "the ripple of the bridge costs more than the stored energy";
        EXPECT_EQ(l.resistors + l.chopper + l.switching + l.mechanical, 0.0);
        EXPECT_LT(std::fabs(r.plant.ledgerResidual()), 1e-12);
        // The summary's ledger line names the term.
        bool named = false;
        for (const std::string& line : r.plant.summaryLines())
            named |= line.find("- precharge resistor ") != std::string::npos;
        EXPECT_TRUE(named);
    }
}

// ---------------------------------------------------------------------------
// DC link: converters and chopper act together over a step. The link energy
// follows dW/dt = -2W/(R_ch C) - p with the converters drawing p; splitting
// the two (converter energy first, then the chopper's decay) misses about
// 0.9 % of the converter's energy per chopping step at these values.

// W after h by RK4 on a fine grid, and the energy the resistor took.
double linkByRk4(double W, double p, double h, double decay, double& chopped) {
    const int n = 1000;
    const double dt = h / n;
    auto f = [&](double w) { return -decay * w - p; };
    chopped = 0;
    for (int i = 0; i < n; ++i) {
        const double k1 = f(W), k2 = f(W + 0.5 * dt * k1), k3 = f(W + 0.5 * dt * k2), k4 = f(W + dt * k3);
        const double next = W + dt / 6 * (k1 + 2 * k2 + 2 * k3 + k4);
        chopped += decay * dt * 0.5 * (W + next);  // trapezoid on the segment
        W = next;
    }
    return W;
}

TEST(DcLink, ConvertersAndChopperActTogetherOverTheStep) {
    struct Case {
        const char* name;
        double vdc, p;  // V, W drawn by the converters
        bool chopper;
    };
    const Case cases[] = {{"2 MW drawn, chopping", 2000, 2e6, true}, {"3 MW fed in, chopping", 2050, -3e6, true},
                          {"no chopper", 1900, 1e6, false}};
    const double C = 0.01512, R = 0.36, h = kH;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double W = 0.5 * C * c.vdc * c.vdc, decay = c.chopper ? 2 / (R * C) : 0.0;
        double chopped;
        const double exact = linkByRk4(W, c.p, h, decay, chopped);
        const double W1 = DfigPlant::stepLink(W, c.p, h, decay);
        EXPECT_NEAR(W1, exact, 1e-9 * W);
        EXPECT_NEAR(W - c.p * h - W1, chopped, 1e-6 * std::fabs(c.p * h));
        if (c.chopper) {
            const double split = (W - c.p * h) * std::exp(-decay * h);
            EXPECT_GT(std::fabs(split - exact), 5e-3 * std::fabs(c.p * h)) << "the split step differs";
        }
    }
}

// A bridge that blocks returns its branch's field energy to the link at t_k+;
// the other bridge's voltage over that same step comes from the link voltage
// with that energy in it.
TEST(DcLink, EnergyABlockingBridgeReturnsSetsTheOtherBridgesVoltageInTheSameStep) {
    auto r = dfig();
    r.out[kOutBreaker] = r.out[kOutMainContactor] = 1;
    r.out[kOutLineEnb] = r.out[kOutRotorEnb] = 1;
    const double line[3] = {0.3, -0.1, -0.2};
    for (int p = 0; p < 3; ++p) r.out[size_t(kOutLineRef + p)] = line[p];
    r.out[kOutRotorRef] = 0.2, r.out[kOutRotorRef + 1] = -0.1, r.out[kOutRotorRef + 2] = -0.1;
    const int n = 400;
    for (int k = 0; k < n; ++k) r.step();

    // Step n: the rotor bridge blocks (stator open: the rotor field collapses into the link).
    const auto& c = r.plant.k();
    const double fieldEnergy = 0.75 * c.Lr * std::norm(r.plant.machine().ir);
    ASSERT_GT(fieldEnergy, 10.0);
    const double vdc = std::sqrt(r.plant.vdc() * r.plant.vdc() + 2 * fieldEnergy / c.C);
    const cplx i0 = r.plant.lineCurrent();
    r.out[kOutRotorEnb] = 0;
    r.step();
    const double w = 2 * kPi * 50;
    const cplx e0 = c.E * std::polar(1.0, w * n * kH), e1 = c.E * std::polar(1.0, w * (n + 1) * kH);
    const cplx u = 0.5 * vdc * simhost::plant::clarke(line[0], line[1], line[2]);
    // L di/dt = u - e - R i over the step, trapezoidal.
    const cplx expected = ((c.LT - 0.5 * kH * c.RT) * i0 + 0.5 * kH * (2.0 * u - e0 - e1)) / (c.LT + 0.5 * kH * c.RT);
    EXPECT_NEAR(std::abs(r.plant.lineCurrent() - expected), 0.0, 1e-9 * std::abs(expected));
}

}  // namespace
