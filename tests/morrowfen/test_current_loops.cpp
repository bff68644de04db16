// Current loops: the feed-forward select, the rotations with their enables,
// the feed-forward sections and the resonant term.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

#include "ModelFixture.h"

namespace {

using morrowfentest::kH;
using morrowfentest::kOmega;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(CurrentLoops, FeedForwardSelectAndRotations) {
    auto m = morrowfentest::newModel();
    const double theta = 0.7;
    m->B.PllAngle = theta;
    m->DW.PhaseVoltageDelay2[0] = 100.0;
    m->DW.PhaseVoltageDelay2[1] = -40.0;
    m->DW.PhaseVoltageDelay2[2] = -60.0;
    m->U[MfIn::FeedForwardDqCutoff] = 0.0;  // dq filters held at 1
    m->U[MfIn::FeedForwardDqSelect] = 0.49;
    m->outputCurrentLoops();
    EXPECT_EQ(m->B.FeedForwardVoltage[0], 100.0);
    EXPECT_EQ(m->B.FeedForwardVoltage[1], -40.0);
    EXPECT_EQ(m->B.FeedForwardVoltage[2], -60.0);

    // alpha = 100, beta = 20*sqrt(3)/2*2/3 on the a-axis rotation; the form
    // 90 degrees behind is not enabled and keeps its initial outputs.
    const double alpha = 100.0, beta = 0.8660254037844386 * 20.0 * 2.0 / 3.0;
    EXPECT_NEAR(m->B.RotationAAxisD, alpha * std::cos(theta) + beta * std::sin(theta), 1e-12);
    EXPECT_NEAR(m->B.RotationAAxisQ, -alpha * std::sin(theta) + beta * std::cos(theta), 1e-12);
    EXPECT_EQ(m->B.Rotation90BehindD, 0.0);
    EXPECT_EQ(m->B.Rotation90BehindQ, 0.0);
    EXPECT_EQ(m->B.BackRotation2Alpha, 0.0);

    // At 0.5 the filtered frame: with df = qf = 1 and no zero sequence,
    // fa = cos - sin, fb and fc through the inverse Clarke matrix.
    m->U[MfIn::FeedForwardDqSelect] = 0.5;
    m->outputCurrentLoops();
    const double af = std::cos(theta) - std::sin(theta);
    const double bf = std::cos(theta) + std::sin(theta);
    EXPECT_DOUBLE_EQ(m->B.FeedForwardVoltage[0], af);
    EXPECT_DOUBLE_EQ(m->B.FeedForwardVoltage[1], -0.5 * af + 0.8660254037844386 * bf);
    EXPECT_DOUBLE_EQ(m->B.FeedForwardVoltage[2], -0.5 * af - 0.8660254037844386 * bf);
}

TEST(CurrentLoops, FirstStepNormalisesByTheNominalClusterVoltage) {
    auto m = morrowfentest::newModel();
    m->U[MfIn::CurrentLoopGain] = 0.5;
    m->U[MfIn::FilterInductance] = 0.02;
    m->U[MfIn::SvgCurrentA] = 10.0;
    m->DW.CurrentRefDelayA = 200.0;  // as if a reference were already there
    m->DW.ConverterCurrentDelayA = -150.0;
    m->step();
    EXPECT_NE(m->B.VoltageRefA, 0.0);
    EXPECT_EQ(m->B.LoopModulation[0], m->B.VoltageRefA / 31980.0);
    EXPECT_EQ(m->B.LoopModulation[1], (3.0 * 0.0 - m->B.VoltageRefA - m->B.VoltageRefC) / 31980.0);
}

// With FeedForwardFilter1B0 = 1, FeedForwardFilter1B1 and 1A1 = 0 (and the same
// for section 2 with gain 1) the sections pass their input, clamped to +-0.2;
// the A0 coefficients (FeedForwardFilter1A0, 2A0) have no effect.
TEST(CurrentLoops, PassThroughFeedForwardSections) {
    struct Case {
        double x, expected;
    };
    const Case cases[] = {{0.1, 0.1}, {0.5, 0.2}, {-0.3, -0.2}, {0.0, 0.0}, {kNaN, kNaN}};
    for (double unused : {0.0, 123.0}) {
        for (const Case& c : cases) {
            auto m = morrowfentest::newModel();
            m->U[MfIn::LineVoltageFilterCutoff] = 0.0;  // line-voltage filters hold their state
            m->U[MfIn::FeedForwardFilter1B0] = 1.0;
            m->U[MfIn::FeedForwardFilter2B0] = 1.0;
            m->U[MfIn::FeedForwardGain] = 1.0;
            m->U[MfIn::FeedForwardFilter1A0] = unused;
            m->U[MfIn::FeedForwardFilter2A0] = -unused;
            for (DW_LPF1_Morrowfen_T& lpf : m->DW.LpfLineFeedForward) lpf.state = c.x;
            m->outputModulation();
            for (int ph = 0; ph < 3; ++ph) {
                if (std::isnan(c.expected)) {
                    EXPECT_TRUE(std::isnan(m->B.LineFeedForward[ph]));
                } else {
                    EXPECT_EQ(m->B.LineFeedForward[ph], c.expected) << c.x;
                }
            }
        }
    }
}

// A 50 Hz current error of amplitude E drives the resonant voltage in phase
// with it. With the model's explicit Euler step of 5e-5 s the band-pass
// 2*pi*s/(s^2 + 2*pi*s + (100*pi)^2) keeps little of its damping, so its
// 50 Hz gain is that of the discrete system, about 4.66, not the
// continuous-time 1.
TEST(CurrentLoops, ResonantTermAtFiftyHertz) {
    const double h = kH;
    const std::complex<double> z = std::polar(1.0, kOmega * h);
    const double a11 = 1.0 - h * 6.283185307179586, a12 = -h * 98696.04401089359;
    const std::complex<double> x1 = (z - 1.0) * h / ((z - a11) * (z - 1.0) - a12 * h);
    const double discreteGain = std::abs(6.283185307179586 * x1);
    EXPECT_NEAR(discreteGain, 4.66, 0.01);

    auto m = morrowfentest::newModel();
    const double e = 50.0, kr = 2.0;
    m->U[MfIn::ResonantGain] = kr;
    m->U[MfIn::FilterInductance] = 1.0;  // inductance of the predictive term, whose gain is 0
    const int n = 160000;  // 8 s: the transient has decayed below 0.5 %
    double peak = 0.0, ye = 0.0, ee = 0.0;
    for (int k = 0; k < n; ++k) {
        m->U[MfIn::SvgCurrentA] = e * std::sin(kOmega * h * k);  // error of phase a is -SvgCurrentA, one step late
        m->step();
        if (k >= n - 400) {
            const double resonant = m->B.VoltageRefA;
            peak = std::max(peak, std::fabs(resonant));
            ye += resonant * m->B.CurrentErrorA;
            ee += m->B.CurrentErrorA * m->B.CurrentErrorA;
        }
    }
    EXPECT_NEAR(peak, discreteGain * kr * e, 0.01 * discreteGain * kr * e);
    EXPECT_GT(ye / ee, 0.99 * discreteGain);  // in phase with the error
}

}  // namespace
