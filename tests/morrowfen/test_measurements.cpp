// Measurements: converter currents, per-unit and phase voltages, powers,
// the RMS chains and the power factor.
#include <gtest/gtest.h>

#include <cmath>

#include "ModelFixture.h"

namespace {

using morrowfentest::kH;
using morrowfentest::kOmega;
using morrowfentest::ModelTest;

TEST_F(ModelTest, AllInputsZero) {
    double smoothed = 1.0;
    for (int k = 0; k < 50; ++k) {
        m->step();
        smoothed = 0.004 * 0.0 + smoothed * 0.996;
        for (int j : {MfOut::SvgCurrentOutA, MfOut::SvgCurrentOutB, MfOut::SvgCurrentOutC, MfOut::SvgReactivePower,
                      MfOut::GridActivePower, MfOut::GridVoltageRmsKv})
            ASSERT_EQ(m->Y[j], 0.0) << "Y[" << j << "] step " << k;
        ASSERT_TRUE(std::isnan(m->Y[MfOut::GridPowerFactor])) << "power factor 0/0";
        // A rated voltage of 0 makes the per-unit line voltages 0/0 as well.
        for (int j : {MfOut::LineVoltagePuAB, MfOut::LineVoltagePuBC, MfOut::LineVoltagePuCA})
            ASSERT_TRUE(std::isnan(m->Y[j])) << "Y[" << j << "]";
        ASSERT_EQ(m->Y[MfOut::GridReactivePower], smoothed) << "step " << k;
        ASSERT_EQ(m->Y[MfOut::GridReactivePowerMvar], 1e-6 * m->Y[MfOut::GridReactivePower]);
    }
    EXPECT_NEAR(smoothed, std::pow(0.996, 50), 1e-12);
}

// Balanced grid of phase peak V and in-phase currents of peak I at the
// metering point: line RMS sqrt(3)*V/sqrt(2) after 20 ms, P = 1.5*V*I,
// power factor 1.
TEST_F(ModelTest, BalancedSine) {
    const double v = 28577.89;
    const double i = 400.0;
    const double expectedRms = std::sqrt(3.0) * v / std::sqrt(2.0);
    for (int k = 0; k < 1000; ++k) {
        const double t = kH * k;
        morrowfentest::setBalancedGrid(*m, v, t);
        for (int ph = 0; ph < 3; ++ph) m->U[MfIn::GridCurrentA + ph] = i * std::sin(kOmega * t - ph * 2.0 * M_PI / 3.0);
        m->step();
        if (k >= 400) {
            for (double rms : {m->B.GridVoltageRmsA, m->B.GridVoltageRmsB, m->B.GridVoltageRmsC})
                ASSERT_NEAR(rms, expectedRms, 1e-9 * expectedRms) << "step " << k;
            ASSERT_NEAR(m->Y[MfOut::GridVoltageRmsKv], 0.001 * expectedRms, 1e-9 * expectedRms);
        }
        ASSERT_NEAR(m->Y[MfOut::GridActivePower], 1.5e-6 * v * i, 1e-9 * v * i);
        ASSERT_NEAR(m->Y[MfOut::GridPowerFactor], 1.0, 1e-9);
    }
    EXPECT_LT(m->B.GridVoltageRmsA, expectedRms * 1.000001);
}

TEST(Measurements, ConverterCurrentsAndReactivePower) {
    auto a = morrowfentest::newModel();
    auto b = morrowfentest::newModel();
    const double v = 28577.89;
    const double i = 300.0;
    for (int k = 0; k < 100; ++k) {
        const double t = kH * k;
        for (auto* m : {a.get(), b.get()}) {
            morrowfentest::setBalancedGrid(*m, v, t);
            // Currents 90 degrees behind the phase voltages of the terminals.
            for (int ph = 0; ph < 3; ++ph)
                m->U[MfIn::SvgCurrentA + ph] = i * std::sin(kOmega * t - ph * 2.0 * M_PI / 3.0 - M_PI / 2.0);
        }
        b->U[MfIn::LineVoltageCA] = 12345.0;  // the ca line voltage does not enter the reactive power
        a->step();
        b->step();
        for (int ph = 0; ph < 3; ++ph) ASSERT_EQ(a->Y[MfOut::SvgCurrentOutA + ph], -a->U[ph]);
        ASSERT_EQ(a->Y[MfOut::SvgReactivePower], b->Y[MfOut::SvgReactivePower]) << "step " << k;
        ASSERT_NEAR(std::fabs(a->Y[MfOut::SvgReactivePower]), 1.5 * v * i * 0.99999, 1e-6 * v * i) << "step " << k;
    }
}

}  // namespace
