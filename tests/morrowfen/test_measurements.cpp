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
        for (int j : {3, 4, 5, 9, 10, 12}) ASSERT_EQ(m->Y[j], 0.0) << "Y[" << j << "] step " << k;
        ASSERT_TRUE(std::isnan(m->Y[13])) << "power factor 0/0";
        // A rated voltage of 0 makes the per-unit line voltages 0/0 as well.
        for (int j : {6, 7, 8}) ASSERT_TRUE(std::isnan(m->Y[j])) << "Y[" << j << "]";
        ASSERT_EQ(m->Y[15], smoothed) << "step " << k;
        ASSERT_EQ(m->Y[11], 1e-6 * m->Y[15]);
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
        for (int ph = 0; ph < 3; ++ph) m->U[12 + ph] = i * std::sin(kOmega * t - ph * 2.0 * M_PI / 3.0);
        m->step();
        if (k >= 400) {
            for (double rms : {m->B.GridVoltageRmsA, m->B.GridVoltageRmsB, m->B.GridVoltageRmsC})
                ASSERT_NEAR(rms, expectedRms, 1e-9 * expectedRms) << "step " << k;
            ASSERT_NEAR(m->Y[12], 0.001 * expectedRms, 1e-9 * expectedRms);
        }
        ASSERT_NEAR(m->Y[10], 1.5e-6 * v * i, 1e-9 * v * i);
        ASSERT_NEAR(m->Y[13], 1.0, 1e-9);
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
                m->U[ph] = i * std::sin(kOmega * t - ph * 2.0 * M_PI / 3.0 - M_PI / 2.0);
        }
        b->U[8] = 12345.0;  // the ca line voltage does not enter the reactive power
        a->step();
        b->step();
        for (int ph = 0; ph < 3; ++ph) ASSERT_EQ(a->Y[3 + ph], -a->U[ph]);
        ASSERT_EQ(a->Y[9], b->Y[9]) << "step " << k;
        ASSERT_NEAR(std::fabs(a->Y[9]), 1.5 * v * i * 0.99999, 1e-6 * v * i) << "step " << k;
    }
}

}  // namespace
