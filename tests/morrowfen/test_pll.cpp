// Double-synchronous-frame PLL: frequency, angle, PI limits, held filters and
// lock to a balanced grid.
#include <gtest/gtest.h>

#include <cmath>

#include "ModelFixture.h"

namespace {

using morrowfentest::kH;
using morrowfentest::kTwoPi;
using morrowfentest::ModelTest;

TEST_F(ModelTest, FirstStepFrequencyStartsFromTheSmootherState) {
    m->step();
    // Inputs 0: PQ = 1, error -1, gains 0, so omega = 100*pi.
    EXPECT_EQ(m->B.PllAngularFrequency, 314.1592653589793);
    EXPECT_EQ(m->B.PllFrequency.y, 0.004 * (0.15915494309189535 * 314.1592653589793) + 0.996);
    EXPECT_EQ(m->Y[MfOut::FrequencyPu], m->B.PllFrequency.y * 0.02);
}

// Gains 0: omega = 100*pi and the angle advances from 1.4 rad, wrapping at 2*pi.
TEST_F(ModelTest, ZeroGainsTurnTheAngleAtNominalSpeed) {
    m->U[MfIn::DqVoltageFilterCutoff] = 50.0;
    m->U[MfIn::LineVoltageAB] = 20000.0;
    m->U[MfIn::LineVoltageBC] = -5000.0;
    double theta = 1.4;
    int wraps = 0;
    double previous = 0.0;
    for (int k = 0; k < 3000; ++k) {
        m->step();
        ASSERT_EQ(m->B.PllAngularFrequency, 314.1592653589793);
        const double expected = std::fmod(theta, kTwoPi) / kTwoPi;
        ASSERT_NEAR(m->Y[MfOut::PllAnglePerTurn], expected, 1e-12) << "step " << k;
        ASSERT_GE(m->Y[MfOut::PllAnglePerTurn], 0.0);
        ASSERT_LT(m->Y[MfOut::PllAnglePerTurn], 1.0);
        if (m->Y[MfOut::PllAnglePerTurn] < previous) ++wraps;
        previous = m->Y[MfOut::PllAnglePerTurn];
        theta += 5e-5 * 314.1592653589793;
    }
    EXPECT_EQ(wraps, 7);  // 0.15 s at 50 Hz from 1.4 rad: 7.5 turns
}

// Cut-off 0 holds the four sequence filters at their start value 1.
TEST_F(ModelTest, HeldFiltersKeepTheirStartValue) {
    m->U[MfIn::RatedLineVoltage] = 35000.0;
    m->U[MfIn::DqVoltageFilterCutoff] = 0.0;
    for (int k = 0; k < 200; ++k) {
        morrowfentest::setBalancedGrid(*m, 28000.0, kH * k);
        m->step();
        ASSERT_EQ(m->B.PositiveSequenceQFiltered.y, 1.0);
        ASSERT_EQ(m->B.PositiveSequenceDFiltered.y, 1.0);
        ASSERT_EQ(m->B.NegativeSequenceQFiltered.y, 1.0);
        ASSERT_EQ(m->B.NegativeSequenceDFiltered.y, 1.0);
        ASSERT_EQ(m->B.PllError, -1.0);
        ASSERT_DOUBLE_EQ(m->Y[MfOut::PositiveSequenceVoltagePu], 3700.0 * std::sqrt(2.0) * 1.732 / 1.414 / 35000.0);
    }
}

// With the filters held the error is -1: a large proportional gain drives the
// PI output to its limit while the integral keeps growing; a negative omega
// stops the angle integral at 0.
TEST_F(ModelTest, PiOutputHeldAtItsLimits) {
    struct Case {
        double kp, ki, limit;
    };
    for (const Case& c : {Case{1e5, 100.0, -1800.0}, Case{-1e5, -100.0, 1800.0}}) {
        auto model = morrowfentest::newModel();
        model->U[MfIn::DqVoltageFilterCutoff] = 0.0;
        model->U[MfIn::PllProportionalGain] = c.kp;
        model->U[MfIn::PllIntegralGain] = c.ki;
        for (int k = 0; k < 100; ++k) {
            model->step();
            ASSERT_EQ(model->B.PllPiOutput, c.limit);
            ASSERT_EQ(model->B.PllAngularFrequency, 314.1592653589793 + c.limit);
        }
        EXPECT_NEAR(model->DW.PllIntegral, 100 * 5e-5 * (-c.ki), 1e-12);
        if (c.limit < 0.0) {
            EXPECT_EQ(model->DW.PllAngleIntegral, 0.0);
            EXPECT_EQ(model->Y[MfOut::PllAnglePerTurn], 0.0);
        } else {
            EXPECT_NEAR(model->DW.PllAngleIntegral, 1.4 + 100 * 5e-5 * (314.1592653589793 + 1800.0), 1e-9);
        }
    }
}

// A balanced positive-sequence grid of phase peak V: the loop holds PQ at 0,
// |PD| -> V/3700, the negative sequence -> 0 and the magnitude -> V.
TEST_F(ModelTest, LocksToABalancedGrid) {
    const double v = 28577.89;
    m->U[MfIn::RatedLineVoltage] = 35000.0;
    m->U[MfIn::DqVoltageFilterCutoff] = 100.0;
    m->U[MfIn::PllProportionalGain] = 9.0;
    m->U[MfIn::PllIntegralGain] = 300.0;
    for (int k = 0; k < 10000; ++k) {
        morrowfentest::setBalancedGrid(*m, v, kH * k);
        m->step();
    }
    EXPECT_NEAR(m->B.PositiveSequenceQFiltered.y, 0.0, 1e-3);
    EXPECT_NEAR(std::fabs(m->B.PositiveSequenceDFiltered.y), v / 3700.0, 1e-3 * v / 3700.0);
    EXPECT_NEAR(m->B.NegativeSequenceDFiltered.y, 0.0, 1e-2);
    EXPECT_NEAR(m->B.NegativeSequenceQFiltered.y, 0.0, 1e-2);
    EXPECT_NEAR(m->B.PositiveSequenceMagnitude, v, 1e-3 * v);
    EXPECT_NEAR(m->Y[MfOut::PositiveSequenceVoltagePu], v * 1.732 / (1.414 * 35000.0), 1e-3);
    EXPECT_NEAR(m->B.PllFrequency.y, 50.0, 1e-3);
    EXPECT_NEAR(m->Y[MfOut::FrequencyPu], 1.0, 1e-5);
}

}  // namespace
