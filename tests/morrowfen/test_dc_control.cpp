// DC side: mean cell voltages and their flags, cluster balancing, total DC
// control and the modulation references.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ModelFixture.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(DcControl, FlagsLookAtClusterAOnly) {
    struct Case {
        double ua, ub;
        double over, under;
    };
    const Case cases[] = {
        {1300.0, 780.0, 0.0, 0.0}, {1300.000001, 780.0, 1.0, 0.0}, {300.0, 780.0, 0.0, 0.0},
        {299.999999, 780.0, 0.0, 1.0}, {780.0, 1400.0, 0.0, 0.0}, {780.0, 100.0, 0.0, 0.0},
        {kNaN, 780.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        auto m = morrowfentest::newModel();
        m->DW.MeanCellVoltageDelayA = c.ua;
        m->DW.MeanCellVoltageDelayB = c.ub;
        m->step();
        EXPECT_EQ(m->Y[MfOut::DcOverVoltageFlag], c.over) << "Ua " << c.ua << " Ub " << c.ub;
        EXPECT_EQ(m->Y[MfOut::DcUnderVoltageFlag], c.under) << "Ua " << c.ua << " Ub " << c.ub;
        // OverFrequencyTripLevel is 0: the over-frequency flag (4) is up as well.
        EXPECT_EQ(m->Y[MfOut::FaultWord], c.over * 1.0 + c.under * 2.0 + 4.0);
    }
}

// Each lag moves 1 % of the way per step and the delayed value one step later.
TEST(DcControl, MeanCellVoltageLagsTheClusterSum) {
    auto m = morrowfentest::newModel();
    m->U[MfIn::ClusterDcVoltageA] = 780.0 * 41.0;
    m->U[MfIn::ClusterDcVoltageB] = 700.0 * 41.0;
    for (int n = 0; n < 600; ++n) {
        m->step();
        const double ua = m->Y[MfOut::MeanCellVoltageA] * 780.0;
        const double expected = n < 2 ? 0.0 : 780.0 * (1.0 - std::pow(0.99, n - 1));
        ASSERT_NEAR(ua, expected, 1e-9) << "step " << n;
        ASSERT_NEAR(m->Y[MfOut::MeanCellVoltageB] * 780.0, expected * 700.0 / 780.0, 1e-9) << "step " << n;
        ASSERT_EQ(m->Y[MfOut::MeanCellVoltageC], 0.0);
    }
}

TEST(DcControl, BalancingTermsAndTotalDcDemand) {
    auto m = morrowfentest::newModel();
    m->DW.MeanCellVoltageDelayA = 700.0;
    m->DW.MeanCellVoltageDelayB = 800.0;
    m->DW.MeanCellVoltageDelayC = 780.0;
    m->DW.BalancingIntegral[0] = 100.0;
    m->DW.BalancingIntegral[1] = -50.0;
    m->DW.PerUnitCurrentDelay[0] = 0.5;
    m->DW.PerUnitCurrentDelay[1] = -0.3;
    m->DW.PerUnitCurrentDelay[2] = 1.0;
    m->U[MfIn::BalancingProportionalGain] = 2.0;

    m->U[MfIn::BalancingGain] = 0.0;  // no balancing gain: no term, whatever the integrators hold
    m->outputModulation();
    for (double b : m->B.BalancingTerm) EXPECT_EQ(b, 0.0);

    m->U[MfIn::BalancingGain] = 0.001;
    m->outputModulation();
    EXPECT_DOUBLE_EQ(m->B.BalancingTerm[0], 0.5 * 0.001 * std::min(2.0 * 80.0 + 100.0, 250.0));
    EXPECT_DOUBLE_EQ(m->B.BalancingTerm[1], -0.3 * 0.001 * (2.0 * -20.0 - 50.0));
    EXPECT_EQ(m->B.BalancingTerm[2], 0.0);  // at 780 V with an empty integrator

    // All clusters at 780 V and the total-DC integrators empty: no demand.
    m->DW.MeanCellVoltageDelayA = m->DW.MeanCellVoltageDelayB = 780.0;
    m->U[MfIn::TotalDcProportionalGain] = 0.3;
    m->outputDcControl();
    EXPECT_EQ(m->B.TotalDcPower, 0.0);
}

TEST(DcControl, TotalDcControllersStartAtTheirLimits) {
    auto m = morrowfentest::newModel();
    m->U[MfIn::TotalDcProportionalGain] = 1.0;
    m->U[MfIn::TotalDcIntegralGain] = 2.0;
    m->step();
    EXPECT_EQ(m->B.TotalDcPower, -3.0 * 1800.0);
    for (double j : m->DW.TotalDcIntegral) EXPECT_DOUBLE_EQ(j, 5e-5 * 2.0 * 31980.0);
}

// The loop part is clamped to +-5 and the balancing term to +-0.6; their sum
// is not clamped again. Outputs in the order a, c, b.
TEST(DcControl, ModulationReferences) {
    struct Case {
        double loopPart, balancing, expected;
    };
    for (const Case& c : {Case{100.0, 1.0, 5.6}, Case{-100.0, -1.0, -5.6}, Case{0.25, 0.0, 0.25}}) {
        auto m = morrowfentest::newModel();
        for (double& lm : m->B.LoopModulation) lm = c.loopPart;
        m->U[MfIn::BalancingGain] = 1.0;
        m->U[MfIn::BalancingProportionalGain] = 1.0;
        m->DW.MeanCellVoltageDelayA = m->DW.MeanCellVoltageDelayB = m->DW.MeanCellVoltageDelayC = 780.0;
        for (double& w : m->DW.PerUnitCurrentDelay) w = c.balancing;
        for (double& i : m->DW.BalancingIntegral) i = 1e6;  // PI output at its limit 250
        m->outputModulation();
        EXPECT_DOUBLE_EQ(m->Y[MfOut::ModulationRefA], c.expected);
        EXPECT_DOUBLE_EQ(m->Y[MfOut::ModulationRefC], c.expected);
        EXPECT_DOUBLE_EQ(m->Y[MfOut::ModulationRefB], c.expected);
    }
    auto m = morrowfentest::newModel();
    m->B.LoopModulation[0] = 1.0;
    m->B.LoopModulation[1] = 2.0;
    m->B.LoopModulation[2] = 3.0;
    m->outputModulation();
    EXPECT_EQ(m->Y[MfOut::ModulationRefA], 1.0);  // a
    EXPECT_EQ(m->Y[MfOut::ModulationRefC], 3.0);  // c
    EXPECT_EQ(m->Y[MfOut::ModulationRefB], 2.0);  // b
}

}  // namespace
