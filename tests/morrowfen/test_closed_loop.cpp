// Morrowfen on its network (simhost network "cascaded_svg"): the run
// permission, the PLL, the setpoint mode in both directions, the cluster DC
// voltages where the current loop holds them, the ride-through laws, and
// what the line-voltage feed-forward and the cluster balancing do there.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ClosedLoopRun.h"

namespace {

using testsupport::ClosedLoopRun;

constexpr double kS = 30e6;                                  // VA
constexpr double kPeak = 28577.89391;                        // rated phase peak, V
constexpr double kXf = 2 * 3.14159265358979323846 * 50 * 0.02;  // converter reactor, Ohm

const std::string& defaultScenario() { return simhost::findModel("morrowfen")->defaultScenario; }

// The default scenario with `from` replaced by `to` (a whole line).
std::string changed(const std::string& from, const std::string& to) {
    std::string s = defaultScenario();
    const size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, s.find('\n', at) - at, to);
    return s;
}

double spread(const ClosedLoopRun& r, double t0, double t1) {
    const double a = r.mean(t0, t1, "plant_CellA"), b = r.mean(t0, t1, "plant_CellB"), c = r.mean(t0, t1, "plant_CellC");
    return std::max({a, b, c}) - std::min({a, b, c});
}

// Where the current loop holds the clusters: V_dc / 780 V = 1 - X_f I / V+
// (absorbing, I > 0) or 1 + X_f I / V+ (delivering).
double cellEquilibrium(const ClosedLoopRun& r, double t0, double t1, double sign) {
    const double i = r.mean(t0, t1, "plant_I"), v = r.mean(t0, t1, "PositiveSequenceVoltagePu") * kPeak;
    return 780 * (1 - sign * kXf * i / v);
}

// The study's first stretch: run from 0.1 s, absorbing 0.5 pu.
TEST(MorrowfenClosedLoop, SetpointModeAbsorbsWithTheClustersAtTheLoopsEquilibrium) {
    ClosedLoopRun r("morrowfen", defaultScenario(), 0.59);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.first(0, 0.59, "RunPermission", [](double v) { return v == 1; }), 0.1);
    EXPECT_EQ(r.max(0.1, 0.59, "FaultWord"), 0.0);
    EXPECT_EQ(r.min(0.1, 0.59, "FaultWord"), 0.0);

    // PLL locked from 0.25 s; its positive-sequence magnitude is the bus's.
    EXPECT_NEAR(r.min(0.25, 0.59, "FrequencyPu"), 1.0, 0.001);
    EXPECT_NEAR(r.max(0.25, 0.59, "FrequencyPu"), 1.0, 0.001);
    for (double t = 0.25; t < 0.59; t += 0.01)
        EXPECT_NEAR(r.at(t, "PositiveSequenceVoltagePu"), r.at(t, "plant_BusV"), 0.005) << t;

    // 0.5 pu absorbed less the current loop's error: |i| = 0.96 Iq; the bus sags below the source.
    EXPECT_NEAR(r.mean(0.4, 0.59, "SvgReactivePower") / kS, 0.48, 0.48 * 0.02);
    EXPECT_NEAR(r.mean(0.4, 0.59, "plant_Q"), r.mean(0.4, 0.59, "SvgReactivePower") / kS, 0.005);
    EXPECT_LT(r.mean(0.4, 0.59, "plant_BusV"), r.mean(0.4, 0.59, "plant_SourceV"));

    // Clusters below 780 V, where the loop's fixed divisor leaves them, and equal.
    EXPECT_NEAR(r.mean(0.4, 0.59, "plant_CellA"), cellEquilibrium(r, 0.4, 0.59, +1), 7.8);
    EXPECT_LT(spread(r, 0.3, 0.59), 1.0);
    EXPECT_NEAR(r.mean(0.4, 0.59, "MeanCellVoltageA") * 780, r.mean(0.4, 0.59, "plant_CellA"), 1.0);
}

// The whole study: dips and a swell while absorbing, then 0.5 pu delivered.
TEST(MorrowfenClosedLoop, RideThroughLawsActAndTheSetpointReturns) {
    ClosedLoopRun r("morrowfen", defaultScenario());
    ASSERT_TRUE(r.ok()) << r.error();
    auto rises = [&](double t0, const char* flag) { return r.first(t0, t0 + 0.15, flag, [](double v) { return v == 1; }) - t0; };
    auto falls = [&](double t0, const char* flag) { return r.first(t0, t0 + 0.1, flag, [](double v) { return v == 0; }) - t0; };
    const double absorbing = r.mean(0.4, 0.59, "SvgReactivePower") / kS;

    // Symmetric dip: law 1 delivers 0.4 pu through the rate limiter.
    EXPECT_LE(rises(0.6, "LvrtActive"), 0.002);
    const double iq = -0.4 * kS / (1.5 * r.mean(0.7, 0.75, "PositiveSequenceVoltagePu") * kPeak);
    EXPECT_NEAR(r.mean(0.7, 0.75, "ReactiveCurrentRef"), iq, 0.02 * std::fabs(iq));
    EXPECT_NEAR(r.mean(0.7, 0.75, "SvgReactivePower") / kS, -0.40, 0.02);
    EXPECT_GT(r.mean(0.7, 0.75, "plant_BusV"), 0.5) << "voltage support";
    EXPECT_LE(falls(0.75, "LvrtActive"), 0.02);
    // Back 30 ms after the recovery, the clusters recharging from the dip.
    for (double t = 0.78; t < 1.0; t += 0.002)
        EXPECT_NEAR(r.at(t, "SvgReactivePower") / kS, absorbing, (t < 0.85 ? 0.03 : 0.02) * absorbing) << t;

    // Phase-a dip: any-phase detection; the clusters part during it and come back together.
    EXPECT_LE(rises(1.0, "LvrtActive"), 0.002);
    EXPECT_GT(spread(r, 1.1, 1.15), 100.0);
    EXPECT_LT(spread(r, 1.85, 1.9), 1.0);

    // Swell: law 1 absorbs 0.4 pu.
    EXPECT_LE(rises(1.4, "HvrtActive"), 0.02);
    const double swell = r.mean(1.5, 1.55, "SvgReactivePower") / kS;
    EXPECT_GT(swell, 0.36);
    EXPECT_LE(swell, 0.40);
    EXPECT_EQ(r.max(0.6, 1.39, "HvrtActive"), 0.0);

    // Delivering 0.5 pu: |i| = 1.05 Iq, the clusters above 780 V.
    EXPECT_NEAR(r.mean(2.2, 2.5, "SvgReactivePower") / kS, -0.52, 0.52 * 0.02);
    EXPECT_NEAR(r.mean(2.2, 2.5, "plant_CellA"), cellEquilibrium(r, 2.2, 2.5, -1), 8.4);
    EXPECT_LT(spread(r, 2.2, 2.5), 1.0);
    EXPECT_EQ(r.max(0.1, 2.5, "FaultWord"), 0.0);
    EXPECT_FALSE(r.report().steady.stretches.empty());
    for (const auto& line : r.report().networkLines) EXPECT_EQ(line.find("warning"), std::string::npos) << line;
}

// The line-voltage feed-forward and today's cluster balancing, each on in the first stretch.
TEST(MorrowfenClosedLoop, FeedForwardAndBalancingChangeTheClustersAndTheCurrent) {
    // Feed-forward gain 1: the clusters drift apart.
    const ClosedLoopRun ff("morrowfen", changed("FeedForwardGain = const 0", "FeedForwardGain = const 1"), 0.59);
    ASSERT_TRUE(ff.ok()) << ff.error();
    EXPECT_GT(spread(ff, 0.5, 0.59), 200.0);

    // Balancing with its default gains: the 780 V reference disagrees with the
    // loop's equilibrium, the integrators wind up and throttle the current.
    const ClosedLoopRun on("morrowfen", changed("BalancingGain = const 0", "BalancingGain = const 1"), 0.59);
    ASSERT_TRUE(on.ok()) << on.error();
    EXPECT_LT(on.mean(0.4, 0.59, "plant_I"), 0.2 * std::fabs(on.mean(0.4, 0.59, "ReactiveCurrentRef")));

    // Small proportional gain, no integral: equal clusters, 70 % of the current.
    std::string text = changed("BalancingGain = const 0", "BalancingGain = const 1");
    text.replace(text.find("BalancingProportionalGain = const 0.5"), 37, "BalancingProportionalGain = const 0.01");
    text.replace(text.find("BalancingIntegralGain = const 5"), 31, "BalancingIntegralGain = const 0");
    const ClosedLoopRun soft("morrowfen", text, 0.59);
    ASSERT_TRUE(soft.ok()) << soft.error();
    const double ratio = soft.mean(0.4, 0.59, "plant_I") / std::fabs(soft.mean(0.4, 0.59, "ReactiveCurrentRef"));
    EXPECT_GT(ratio, 0.6);
    EXPECT_LT(ratio, 0.8);
    EXPECT_LT(spread(soft, 0.4, 0.59), 1.0);
}

// Run command high from t = 0: the permission rises with the frequency above
// the under-frequency level while the PLL is still far from locked.
TEST(MorrowfenClosedLoop, RunPermissionFromTheStartRisesBeforeThePllLocks) {
    const ClosedLoopRun r("morrowfen", changed("RunCommand = step 0.1 0 1", "RunCommand = const 1"), 0.03);
    ASSERT_TRUE(r.ok()) << r.error();
    const double up = r.first(0, 0.03, "RunPermission", [](double v) { return v == 1; });
    EXPECT_NEAR(up, 0.01855, 1e-9);
    EXPECT_LT(r.at(up, "FrequencyPu"), 0.96);
    EXPECT_GT(r.max(up, 0.03, "plant_I"), 0.0) << "the converter modulates";
}

}  // namespace
