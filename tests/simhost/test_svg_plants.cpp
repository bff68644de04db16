// The SVG networks without a library: the shared bus (trapezoidal branches,
// algebraic bus voltage, energy balance), the channel tables and sign
// conventions of the Tarnveil and Morrowfen networks, and the cluster energy.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <simhost/ModelInfo.h>
#include <simhost/plant/AcBus.h>
#include <simhost/plant/MorrowfenPlant.h>
#include <simhost/plant/Network.h>
#include <simhost/plant/TarnveilPlant.h>

namespace {

using simhost::plant::AcBus;
using simhost::plant::AcBusParams;
using simhost::plant::cplx;
using simhost::plant::kPi;

constexpr double kH = 5e-5;

simhost::plant::PlantSpec spec(const char* network, std::vector<std::pair<std::string, double>> settings = {},
                               std::vector<simhost::plant::GridEvent> grid = {}) {
    simhost::plant::PlantSpec s;
    s.network = network;
    s.settings = std::move(settings);
    s.grid = std::move(grid);
    return s;
}

// A stiff bus at zero volts and a held converter voltage -u: the branch
// current rises as (u/R)(1 - rho^k), rho = (1 - hR/2L)/(1 + hR/2L).
TEST(AcBus, BranchStepFollowsTheTrapezoidalClosedFormAndTheExponential) {
    AcBusParams p;
    p.Lf = 0.2, p.Rf = 0.5;  // tau 0.4 s
    AcBus bus(p);
    bus.startSteady(0);
    const cplx u(300, -120);
    const double rho = (1 - kH * p.Rf / (2 * p.Lf)) / (1 + kH * p.Rf / (2 * p.Lf));
    for (int k = 1; k <= 4000; ++k) {
        bus.setSource(0);
        bus.step(0, -u, true);
        const cplx discrete = u / p.Rf * (1 - std::pow(rho, k));
        const cplx continuous = u / p.Rf * (1 - std::exp(-k * kH * p.Rf / p.Lf));
        ASSERT_LT(std::abs(bus.branchCurrent() - discrete), 1e-12 * std::abs(u / p.Rf)) << k;
        ASSERT_LT(std::abs(bus.branchCurrent() - continuous), 1e-9 * std::abs(u / p.Rf)) << k;
    }
}

// The bus behind the grid impedance with its load, converter open, starts
// in the sinusoidal steady state: it stays there, and it is the 50 Hz phasor
// solution of the circuit.
TEST(AcBus, StartsAndStaysInTheSinusoidalSteadyState) {
    AcBusParams p;
    p.Lg = 0.013, p.Rg = 0.408, p.RL = 136.1, p.LL = 0.65, p.Lf = 0.02, p.Rf = 2e-6;
    const double w = 2 * kPi * 50, E = 28577.89;
    AcBus bus(p);
    bus.startSteady(E);
    const cplx yLoad = 1 / p.RL + 1.0 / cplx(0, w * p.LL);
    const cplx vPhasor = E / (1.0 + cplx(p.Rg, w * p.Lg) * yLoad);
    for (int k = 1; k <= 20000; ++k) {
        const cplx e1 = std::polar(E, w * k * kH);
        bus.step(e1, 0, false);
        bus.setSource(e1);
        const cplx turn = std::polar(1.0, w * k * kH);
        ASSERT_LT(std::abs(bus.bus() - vPhasor * turn), 5e-5 * E) << k;
        ASSERT_LT(std::abs(bus.gridCurrent() - vPhasor * yLoad * turn), 5e-5 * std::abs(vPhasor * yLoad)) << k;
    }
}

// Energy balance of the bus under random converter voltages, branch
// switching and source steps, with and without grid impedance and load:
// stored change = source - converter - resistors - interruptions.
TEST(AcBus, EnergyBalanceClosesUnderRandomDriveAndSwitching) {
    struct Case {
        const char* name;
        double Lg, Rg, RL, LL;
    };
    const Case cases[] = {
        {"weak grid with load", 0.013, 0.408, 136.1, 0.65},
        {"weak grid, inductive load only", 0.013, 0.408, 0, 0.65},
        {"weak grid, nothing else at the bus", 0.013, 0.408, 0, 0},
        {"stiff bus with load", 0, 0, 136.1, 0.65},
    };
    for (const Case& c : cases) {
        AcBusParams p;
        p.Lg = c.Lg, p.Rg = c.Rg, p.RL = c.RL, p.LL = c.LL, p.Lf = 0.02, p.Rf = 0.05;
        AcBus bus(p);
        const double E = 28577.89, w = 2 * kPi * 50;
        bus.startSteady(E);
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> uni(-1, 1);
        const double G = c.RL > 0 ? 1 / c.RL : 0;
        auto stored = [&] {
            const cplx iL = bus.gridCurrent() - bus.branchCurrent() - G * bus.bus();
            return 0.75 * (c.Lg * std::norm(bus.gridCurrent()) + p.Lf * std::norm(bus.branchCurrent()) +
                           c.LL * std::norm(iL));
        };
        const double W0 = stored();
        double source = 0, converter = 0, resistors = 0, throughput = 0;
        double level = 1;
        bool branch = false;
        for (int k = 0; k < 20000; ++k) {
            if (k % 1500 == 0) level = 0.5 + 0.7 * (uni(rng) + 1) / 2;  // dips and swells at step boundaries
            if (k % 400 == 0) branch = uni(rng) > -0.3;
            const cplx e0 = level * std::polar(E, w * k * kH), e1 = level * std::polar(E, w * (k + 1) * kH);
            bus.setSource(e0);
            const cplx vc = bus.bus() + cplx(3000 * uni(rng), 3000 * uni(rng));
            bus.step(e1, vc, branch);
            const cplx ig = bus.gridMean(), i = bus.branchMean(), v = bus.busMean();
            const cplx iR = G * v;
            const double pS = 1.5 * std::real(0.5 * (e0 + e1) * std::conj(ig)) * kH;
            const double pC = 1.5 * std::real(vc * std::conj(i)) * kH;
            const double pR =
                1.5 * (c.Rg * std::norm(ig) + p.Rf * std::norm(i) + std::real(v * std::conj(iR))) * kH;
            source += pS, converter += pC, resistors += pR;
            throughput += std::fabs(pS) + std::fabs(pC) + pR;
        }
        const double residual = (stored() - W0) - (source - converter - resistors - bus.switchEnergy());
        EXPECT_LT(std::fabs(residual), 1e-9 * throughput) << c.name << ": " << residual << " of " << throughput;
        EXPECT_GE(bus.switchEnergy(), 0) << c.name;
    }
}

// Tarnveil's channel table at t = 0 on a stiff bus: the rated phase peak
// sqrt(2/3) at phase a, the network's default inputs, and a phase-a dip from
// t = 0 seen with its zero sequence at both voltage points.
TEST(TarnveilNetwork, ChannelTableAtTheStartOnAStiffBus) {
    simhost::plant::GridEvent dip;
    dip.t0 = 0, dip.duration = 1, dip.level[0] = 0.5;
    struct Case {
        const char* name;
        std::vector<simhost::plant::GridEvent> grid;
        double va, vb;
    };
    const double vn = std::sqrt(2.0 / 3.0);
    const Case cases[] = {{"healthy", {}, vn, -vn / 2}, {"phase a at half", {dip}, vn / 2, -vn / 2}};
    for (const Case& c : cases) {
        simhost::plant::TarnveilPlant net(spec("svg", {{"grid_X", 0}, {"load_P", 0}, {"load_Q", 0}}, c.grid), kH);
        std::vector<double> in(simhost::tarnveilModel().inputs.size(), -7.0);
        for (int ch = 0; ch < 49; ++ch) {
            double v;
            if (net.defaultInput(ch, v)) in[static_cast<size_t>(ch)] = v;
        }
        net.measure(in.data());
        for (int ch : {12, 15}) {
            EXPECT_NEAR(in[static_cast<size_t>(ch)], c.va, 1e-15) << c.name << " in" << ch;
            EXPECT_NEAR(in[static_cast<size_t>(ch) + 1], c.vb, 1e-15) << c.name;
            EXPECT_NEAR(in[static_cast<size_t>(ch) + 2], c.vb, 1e-15) << c.name;
        }
        for (int ch : {3, 5, 6, 8, 9, 10, 11}) EXPECT_EQ(in[static_cast<size_t>(ch)], 0.0) << c.name << " in" << ch;
        const double defaults[][2] = {{21, 0.9}, {22, 0.95}, {23, 1.1}, {24, 1.05}, {27, 0.5},
                                      {28, 10},  {29, 100},  {46, 1},   {47, 1},    {48, 1}};
        for (const auto& d : defaults) EXPECT_EQ(in[static_cast<size_t>(d[0])], d[1]) << "in" << d[0];
        EXPECT_EQ(in[0], -7.0) << "Start is the scenario's";
        EXPECT_NEAR(net.modulationUnit(), vn / (0.54 * 0.5), 1e-12);
    }
}

// Tarnveil's converter: open until the first references; then a modulation of
// v_B / k_m drives no current (converter voltage = +k_m m) and a zero
// modulation lets the bus drive current into the converter (in3 > 0 with
// phase a at its peak).
TEST(TarnveilNetwork, ConverterConnectsWithTheFirstReferencesAndFollowsPlusKmTimesM) {
    simhost::plant::TarnveilPlant net(spec("svg", {{"grid_X", 0}, {"load_P", 0}, {"load_Q", 0}}), kH);
    std::vector<double> in(simhost::tarnveilModel().inputs.size(), 0.0);
    std::vector<double> out(simhost::tarnveilModel().outputs.size(), 0.0);
    in[27] = 0.5;
    net.measure(in.data());
    net.apply(out.data());
    net.advance();
    EXPECT_FALSE(net.converterOn());
    EXPECT_EQ(net.bus().branchCurrent(), cplx{});

    for (int k = 0; k < 200; ++k) {  // modulation = bus voltage / k_m, one step ahead
        net.measure(in.data());
        const double th = 2 * kPi * 50 * (k + 1.5) * kH;
        for (int p = 0; p < 3; ++p) out[static_cast<size_t>(p)] =
            std::sqrt(2.0 / 3.0) * std::cos(th - 2 * kPi / 3 * p) / net.modulationUnit();
        net.apply(out.data());
        net.advance();
    }
    EXPECT_TRUE(net.converterOn());
    EXPECT_LT(std::abs(net.bus().branchCurrent()), 2e-3) << "the converter matches the bus";

    simhost::plant::TarnveilPlant zero(spec("svg", {{"grid_X", 0}, {"load_P", 0}, {"load_Q", 0}}), kH);
    std::fill(out.begin(), out.end(), 0.0);
    out[0] = 1e-300;  // references present, no voltage
    zero.measure(in.data());
    zero.apply(out.data());
    zero.advance();
    zero.measure(in.data());
    EXPECT_GT(in[3], 0.0) << "current into the converter is positive";
    EXPECT_NEAR(in[3], std::sqrt(2.0 / 3.0) * kH / zero.bus().params().Lf, 1e-3 * in[3]);
}

// Morrowfen's channel table: line voltages of the bus phases, currents out of
// the converter, cluster voltages in the order c, b, a, ratings by default.
TEST(MorrowfenNetwork, ChannelTableAndSignsOnAStiffBus) {
    simhost::plant::MorrowfenPlant net(spec("cascaded_svg", {{"grid_X", 0}, {"load_P", 0}, {"load_Q", 0}}), kH);
    std::vector<double> in(simhost::morrowfenModel().inputs.size(), 0.0);
    std::vector<double> out(simhost::morrowfenModel().outputs.size(), 0.0);
    double v;
    ASSERT_TRUE(net.defaultInput(21, v));
    EXPECT_EQ(v, 30e6);
    ASSERT_TRUE(net.defaultInput(22, v));
    EXPECT_EQ(v, 35000);
    net.measure(in.data());
    const double peak = std::sqrt(2.0 / 3.0) * 35000;
    EXPECT_NEAR(in[9], peak, 1e-9);
    EXPECT_NEAR(in[10], -peak / 2, 1e-9);
    EXPECT_NEAR(in[6], in[9] - in[10], 1e-9);
    EXPECT_NEAR(in[7], in[10] - in[11], 1e-9);
    EXPECT_NEAR(in[8], in[11] - in[9], 1e-9);
    for (int ch : {3, 4, 5}) EXPECT_EQ(in[static_cast<size_t>(ch)], 41 * 780.0);

    // Run permission with zero modulation: the bus drives current into the
    // converter, which the channels show negative (out of the converter).
    out[14] = 1;
    net.apply(out.data());
    net.advance();
    net.measure(in.data());
    EXPECT_LT(in[0], 0.0);
    EXPECT_NEAR(in[0] + in[1] + in[2], 0.0, 1e-9);
    EXPECT_NEAR(-in[0], peak * kH / 0.02, 1e-3 * peak * kH / 0.02);

    // Only cluster a modulates: channel 5 moves, 3 and 4 hold.
    out[17] = 0.5;
    for (int k = 0; k < 50; ++k) {
        net.apply(out.data());
        net.advance();
        net.measure(in.data());
    }
    EXPECT_NE(in[5], 41 * 780.0);
    EXPECT_EQ(in[3], 41 * 780.0);
    EXPECT_EQ(in[4], 41 * 780.0);
}

// The clusters book h v_p i_p per step with the step-mean current; a
// zero-sequence modulation moves energy between them and keeps the total;
// without run permission the branch is open and the cells hold.
TEST(MorrowfenNetwork, ClusterEnergyIsTheStepMeanPowerOfEachCluster) {
    simhost::plant::MorrowfenPlant net(spec("cascaded_svg"), kH);
    std::vector<double> in(simhost::morrowfenModel().inputs.size(), 0.0);
    std::vector<double> out(simhost::morrowfenModel().outputs.size(), 0.0);
    out[14] = 1;
    const double m[3] = {0.03, -0.01, 0.02};  // a, b, c
    out[17] = m[0], out[19] = m[1], out[18] = m[2];
    for (int k = 0; k < 100; ++k) {
        net.measure(in.data());
        double W0[3], v[3];
        for (int p = 0; p < 3; ++p) W0[p] = net.clusterEnergy(p), v[p] = m[p] * net.clusterVoltage(p);
        net.apply(out.data());
        net.advance();
        double i[3];
        simhost::plant::toPhases(-net.bus().branchMean(), 0, i);
        for (int p = 0; p < 3; ++p) {
            const double expected = W0[p] - kH * v[p] * i[p];
            ASSERT_EQ(net.clusterEnergy(p), expected) << "step " << k << " cluster " << p;
            ASSERT_NEAR(net.clusterVoltage(p), 41 * std::sqrt(2 * expected / (41 * 0.01)), 1e-9);
        }
    }

    // Common modulation on all three clusters: no current, no energy.
    simhost::plant::MorrowfenPlant common(spec("cascaded_svg", {{"grid_X", 0}}), kH);
    std::fill(out.begin(), out.end(), 0.0);
    out[14] = 1;
    out[17] = out[18] = out[19] = 0.4;
    const double W = common.clusterEnergy(0);
    common.measure(in.data());
    common.apply(out.data());
    common.advance();
    // The bus drives a current; the common voltage books + and - parts whose sum is zero.
    const double sum = common.clusterEnergy(0) + common.clusterEnergy(1) + common.clusterEnergy(2);
    EXPECT_NEAR(sum, 3 * W, 1e-9 * W);
    EXPECT_NE(common.clusterEnergy(0), W);

    // Blocked: the cells hold and nothing flows.
    simhost::plant::MorrowfenPlant blocked(spec("cascaded_svg"), kH);
    out[14] = 0;
    for (int k = 0; k < 100; ++k) {
        blocked.measure(in.data());
        blocked.apply(out.data());
        blocked.advance();
    }
    EXPECT_FALSE(blocked.modulating());
    EXPECT_EQ(blocked.bus().branchCurrent(), cplx{});
    for (int p = 0; p < 3; ++p) EXPECT_EQ(blocked.clusterVoltage(p), 41 * 780.0);
}

TEST(SvgNetworks, FactoryNamesAndChecksTheirParameters) {
    EXPECT_EQ(simhost::plant::networksFor("tarnveil"), std::vector<std::string>{"svg"});
    EXPECT_EQ(simhost::plant::networksFor("morrowfen"), std::vector<std::string>{"cascaded_svg"});
    std::string error;
    EXPECT_TRUE(simhost::plant::makeNetwork("tarnveil", spec("svg"), kH, error)) << error;
    EXPECT_TRUE(simhost::plant::makeNetwork("morrowfen", spec("cascaded_svg"), kH, error)) << error;
    EXPECT_FALSE(simhost::plant::makeNetwork("tarnveil", spec("cascaded_svg"), kH, error));
    EXPECT_NE(error.find("no network"), std::string::npos) << error;
    EXPECT_FALSE(simhost::plant::makeNetwork("morrowfen", spec("cascaded_svg", {{"cell_L", 1}}), kH, error));
    EXPECT_NE(error.find("cell_L"), std::string::npos) << error;
    // The per-unit network values of the study on the Morrowfen ratings.
    const auto& t = simhost::plant::MorrowfenPlant::params();
    simhost::plant::MorrowfenPlant net(spec("cascaded_svg"), kH);
    const auto& p = net.bus().params();
    EXPECT_NEAR(p.Lg, 0.013, 5e-5);
    EXPECT_NEAR(p.Rg, 0.408, 5e-4);
    EXPECT_NEAR(p.RL, 35000.0 * 35000 / 9e6, 1e-9);
    EXPECT_EQ(simhost::plant::paramValue(t, {}, "cell_C"), 0.01);
    simhost::plant::TarnveilPlant tv(spec("svg"), kH);
    EXPECT_NEAR(tv.bus().params().Lf, 2.7566e-4, 1e-8);
    EXPECT_NEAR(tv.bus().params().LL, 6.126e-3, 1e-6);
    EXPECT_NEAR(tv.bus().params().RL, 1.1547, 1e-4);
}

// ---------------------------------------------------------------------------
// Plant values of the SVG networks: refused outside what the network can
// have, warned about when possible but unusual, run as given otherwise.

struct SvgNet {
    const char* model;
    const char* network;
};
constexpr SvgNet kTarnveil{"tarnveil", "svg"}, kMorrowfen{"morrowfen", "cascaded_svg"};

// Steps the network with the converter on and references from the source
// (Tarnveil) or just below the bus voltage (Morrowfen); true when every state
// and probe quantity stays finite.
bool runsFinite(const SvgNet& n, const std::vector<std::pair<std::string, double>>& settings, int steps = 400) {
    std::string error;
    auto net = simhost::plant::makeNetwork(n.model, spec(n.network, settings), kH, error);
    if (!net) return false;
    const simhost::ModelInfo& m = *simhost::findModel(n.model);
    std::vector<double> in(m.inputs.size(), 0.0), out(m.outputs.size(), 0.0);
    for (size_t ch = 0; ch < in.size(); ++ch) net->defaultInput(static_cast<int>(ch), in[ch]);
    const bool tarnveil = std::string(n.model) == "tarnveil";
    for (int k = 0; k < steps; ++k) {
        net->measure(in.data());
        if (tarnveil) {
            for (int p = 0; p < 3; ++p) out[static_cast<size_t>(p)] = 0.3 * in[15 + static_cast<size_t>(p)];
        } else {
            out[14] = 1;  // run permission; references a, c, b of the bus phases over their clusters
            out[17] = 0.9 * in[9] / in[5], out[18] = 0.9 * in[11] / in[3], out[19] = 0.9 * in[10] / in[4];
        }
        net->apply(out.data());
        net->advance();
        if (net->firstNonFinite()) return false;
    }
    return true;
}

TEST(SvgPlantValues, ImpossibleValuesAreRefusedWithTheParameterItsRangeAndUnit) {
    struct Case {
        SvgNet net;
        const char* name;
        double value;
        const char* expect;  // part of the reason: the range (with its unit) or why
    } cases[] = {
        {kTarnveil, "filter_XR", 0, "(0, "},           {kTarnveil, "filter_X", 0, " pu"},
        {kTarnveil, "filter_X", -0.15, " pu"},          {kTarnveil, "grid_FreqRat", 0, " Hz"},
        {kTarnveil, "grid_XR", 0, "(0, "},              {kTarnveil, "grid_X", -0.1, " pu"},
        {kTarnveil, "load_P", -0.5, " pu"},             {kTarnveil, "load_Q", -0.3, " pu"},
        {kTarnveil, "grid_Voltage", -1, " pu"},         {kTarnveil, "grid_Voltage", 1e300, " pu"},
        {kTarnveil, "modulation_unit", -3, " pu"},      {kTarnveil, "grid_phase0", 1e300, " rad"},
        {kMorrowfen, "cell_C", 0, " F"},                {kMorrowfen, "cell_C", -0.01, " F"},
        {kMorrowfen, "rated_Power", 0, " VA"},          {kMorrowfen, "rated_Voltage", -35000, " V"},
        {kMorrowfen, "cluster_Cells", 1e10, "whole number"}, {kMorrowfen, "cluster_Cells", 40.5, "whole number"},
        {kMorrowfen, "cluster_Cells", 0, "whole number"},    {kMorrowfen, "cluster_Cells", -41, "whole number"},
        {kMorrowfen, "filter_L", 0, " H"},              {kMorrowfen, "filter_R", -1, " Ohm"},
        {kMorrowfen, "cell_Voltage", -780, " V"},       {kMorrowfen, "grid_XR", 0, "(0, "},
        {kMorrowfen, "grid_FreqRat", 0, " Hz"},
    };
    for (const Case& c : cases) {
        std::string warning;
        const std::string why = simhost::plant::checkPlantSetting(c.net.network, c.name, c.value, warning);
        EXPECT_NE(why.find(c.name), std::string::npos) << c.name << " " << c.value << ": " << why;
        EXPECT_NE(why.find(c.expect), std::string::npos) << c.name << " " << c.value << ": " << why;
        std::string error;
        EXPECT_FALSE(simhost::plant::makeNetwork(c.net.model, spec(c.net.network, {{c.name, c.value}}), kH, error))
            << c.name << " " << c.value;
        EXPECT_NE(error.find(why), std::string::npos) << error;
    }
    // The constructors refuse before they convert or divide by anything.
    EXPECT_THROW(simhost::plant::MorrowfenPlant(spec("cascaded_svg", {{"cluster_Cells", 1e10}}), kH),
                 std::invalid_argument);
    EXPECT_THROW(simhost::plant::TarnveilPlant(spec("svg", {{"filter_XR", 0}}), kH), std::invalid_argument);
}

TEST(SvgPlantValues, UnusualValuesAreWarnedAboutAndRun) {
    struct Case {
        SvgNet net;
        const char* name;
        double value;
    } cases[] = {
        {kTarnveil, "filter_X", 0.03},        // below what the current loop is stable with
        {kTarnveil, "modulation_unit", 50},   {kTarnveil, "grid_X", 2},
        {kTarnveil, "grid_Voltage", 1.5},     {kMorrowfen, "cell_C", 0.001},
        {kMorrowfen, "cluster_Cells", 20},    {kMorrowfen, "rated_Voltage", 66000},
        {kMorrowfen, "cell_Voltage", 100},    {kMorrowfen, "load_P", 3},
    };
    for (const Case& c : cases) {
        std::string warning;
        EXPECT_EQ(simhost::plant::checkPlantSetting(c.net.network, c.name, c.value, warning), "") << c.name;
        EXPECT_NE(warning.find(c.name), std::string::npos) << c.name << ": " << warning;
        EXPECT_NE(warning.find("unusual"), std::string::npos) << warning;
        EXPECT_TRUE(runsFinite(c.net, {{c.name, c.value}})) << c.name << " " << c.value;
    }
}

TEST(SvgPlantValues, UsualValuesPassWithoutAWarningAndRun) {
    struct Case {
        SvgNet net;
        std::vector<std::pair<std::string, double>> settings;
    } cases[] = {
        {kTarnveil, {}},
        {kTarnveil, {{"grid_X", 0}, {"load_P", 0}, {"load_Q", 0}}},
        {kTarnveil, {{"grid_FreqRat", 60}, {"filter_X", 0.2}, {"modulation_unit", 3}}},
        {kMorrowfen, {}},
        {kMorrowfen, {{"grid_X", 0}}},
        {kMorrowfen, {{"rated_Power", 20e6}, {"cluster_Cells", 45}, {"cell_C", 0.02}}},
    };
    for (const Case& c : cases) {
        for (const auto& [name, value] : c.settings) {
            std::string warning;
            EXPECT_EQ(simhost::plant::checkPlantSetting(c.net.network, name, value, warning), "") << name;
            EXPECT_EQ(warning, "") << name;
        }
        EXPECT_TRUE(runsFinite(c.net, c.settings)) << c.net.network;
    }
}

// A converter reference that is not a number: the network names the first
// quantity it spoiled after the step, and nothing before it.
TEST(SvgNetworks, FirstNonFiniteQuantityIsNamedAfterTheStep) {
    for (const SvgNet& n : {kTarnveil, kMorrowfen}) {
        std::string error;
        auto net = simhost::plant::makeNetwork(n.model, spec(n.network), kH, error);
        ASSERT_TRUE(net) << error;
        const simhost::ModelInfo& m = *simhost::findModel(n.model);
        std::vector<double> in(m.inputs.size(), 0.0), out(m.outputs.size(), 0.0);
        for (size_t ch = 0; ch < in.size(); ++ch) net->defaultInput(static_cast<int>(ch), in[ch]);
        net->measure(in.data());
        net->apply(out.data());
        net->advance();
        EXPECT_EQ(net->firstNonFinite(), nullptr) << n.network;
        const bool tarnveil = std::string(n.model) == "tarnveil";
        if (!tarnveil) out[14] = 1;
        out[tarnveil ? 0 : 17] = std::nan("");
        net->measure(in.data());
        net->apply(out.data());
        net->advance();
        ASSERT_NE(net->firstNonFinite(), nullptr) << n.network;
        EXPECT_STREQ(net->firstNonFinite(), tarnveil ? "converter voltage" : "cluster a voltage");
    }
}

}  // namespace
