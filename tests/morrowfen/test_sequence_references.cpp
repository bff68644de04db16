// Sequence current references: composition per phase, the common amplitude
// limit, the negative-sequence reference, the active current and the delays
// from the reactive current to the generated references.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ModelFixture.h"

namespace {

constexpr double kC = 2.0943951026666667;  // rad, 120 degrees of the composition
const double kNaN = std::numeric_limits<double>::quiet_NaN();

class SequenceStage : public ::testing::Test {
protected:
    std::unique_ptr<MorrowfenModelClass> m = morrowfentest::newModel();
    void SetUp() override {
        m->getRTM()->t = 0.05;
        m->B.CurrentLimit = 1e6;
        m->B.PositiveSequenceMagnitude = 20000.0;
    }
    void demands(double id, double iq, double nd, double nq, double phiV) {
        m->DW.ActiveCurrentDelay[1] = id;
        m->DW.ReactiveCurrentDelay = iq;
        m->DW.NegativeSequenceRefDelayD = nd;
        m->DW.NegativeSequenceRefDelayQ = nq;
        m->DW.PositiveSequenceAngleDelay = phiV;
    }
    void run() { m->outputSequenceCurrentReferences(); }
};

// Same angle modulo 2*pi, within `tolerance`.
void expectSameAngle(double expected, double actual, const char* what, double tolerance = 1e-12) {
    EXPECT_NEAR(std::cos(expected), std::cos(actual), tolerance) << what;
    EXPECT_NEAR(std::sin(expected), std::sin(actual), tolerance) << what;
}

TEST_F(SequenceStage, PositiveSequenceOnlyGivesABalancedSet) {
    demands(30.0, 400.0, 0.0, 0.0, 0.3);
    run();
    const double amplitude = std::sqrt(400.0 * 400.0 + 30.0 * 30.0);
    for (double a : m->B.Amplitude) EXPECT_DOUBLE_EQ(a, amplitude);
    EXPECT_EQ(m->B.AngleA, std::atan2(400.0, 30.0) + 0.3);
    EXPECT_NEAR(m->B.AngleB, m->B.AngleA - kC, 1e-15);
}

TEST_F(SequenceStage, NegativeSequenceOnlyLeadsPhaseBBy120Degrees) {
    m->getRTM()->t = 0.01;  // the positive sequence is ignored before 20 ms
    demands(100.0, 200.0, 30.0, 40.0, 0.3);
    run();
    EXPECT_EQ(m->B.PositiveSequenceCurrent, 0.0);
    for (double a : m->B.Amplitude) EXPECT_NEAR(a, 50.0, 1e-12);
    const double phiMinus = std::atan2(40.0, 30.0);
    expectSameAngle(phiMinus + 0.3, m->B.AngleA, "phase a");
    // By 2*(2*pi - 2.0943951026666667): 120 degrees within 1e-9 rad.
    expectSameAngle(m->B.AngleA + 2.0 * M_PI / 3.0, m->B.AngleB, "phase b leads a", 1e-9);
}

TEST_F(SequenceStage, OneFactorBringsTheLargestAmplitudeToTheLimit) {
    const double lim = 1.3 * 1.414 * 500.0;
    struct Case {
        double aa1, ab1, ac2;
        double la, lb;
    };
    const Case cases[] = {
        {1.5 * lim, lim, 0.0, lim, lim / 1.5},
        {lim, 0.5 * lim, 0.0, lim, 0.5 * lim},          // exactly at the limit: factor 1
        {0.5 * lim, 0.4 * lim, 2.0 * lim, 0.25 * lim, 0.2 * lim},  // phase c two steps back
        {0.5 * lim, 0.9 * lim, 0.1 * lim, 0.5 * lim, 0.9 * lim},   // below: unchanged
        {kNaN, 0.5 * lim, 0.1 * lim, kNaN, 0.5 * lim},  // NaN passes, no scaling
    };
    for (const Case& c : cases) {
        m->B.CurrentLimit = lim;
        m->DW.AmplitudeDelayA = c.aa1;
        m->DW.AmplitudeDelayB = c.ab1;
        m->DW.AmplitudeDelayC[1] = c.ac2;
        m->DW.AmplitudeDelayC[0] = 100.0 * lim;  // one step back: not compared
        run();
        if (std::isnan(c.la)) {
            EXPECT_TRUE(std::isnan(m->B.LimitedAmplitudeA));
        } else {
            EXPECT_DOUBLE_EQ(m->B.LimitedAmplitudeA, c.la) << c.aa1 << " " << c.ab1 << " " << c.ac2;
        }
        EXPECT_DOUBLE_EQ(m->B.LimitedAmplitudeB, c.lb) << c.aa1 << " " << c.ab1 << " " << c.ac2;
    }
}

TEST_F(SequenceStage, NegativeSequenceReferenceAndActiveCurrent) {
    m->B.NegativeSequenceVoltageMagnitude = 1000.0;
    m->B.NegativeSequenceAngle = 0.4;
    m->B.PositiveSequenceAngle = 0.1;
    m->DW.IqSourceDelay[1] = 300.0;  // Iq three steps back
    m->DW.ReactiveCurrentDelay = 123.0;
    m->B.TotalDcPower = 1.5e6;
    m->DW.NegativeSequenceCurrentDelay = 20.0;
    m->DW.NegativeSequenceCurrentAngleDelay = 0.4;  // in line with the voltage
    run();
    const double im = -1000.0 * 300.0 / 20000.0;
    const double phi = (0.4 - 0.1) - M_PI / 2.0;
    EXPECT_NEAR(m->B.NegativeSequenceRefD, im * std::cos(phi), 1e-12);
    EXPECT_NEAR(m->B.NegativeSequenceRefQ, im * std::sin(phi), 1e-12);
    EXPECT_EQ(m->B.NegativeSequenceIqSource, 123.0);  // Iq one step back feeds the delay
    // 1.5 MW over 1.5 |V+| is 50 A, less |V-| I- / |V+| = 1 A.
    EXPECT_NEAR(m->B.ActiveCurrentRef, 49.0, 1e-6);

    m->getRTM()->t = 0.0199;
    run();
    EXPECT_EQ(m->B.NegativeSequenceRefD, 0.0);
    EXPECT_EQ(m->B.NegativeSequenceRefQ, 0.0);
}

// Whole model steps with the sequence filters held, no negative-sequence
// gain and a small active current from the total DC control: a small step of the reactive current (inside the rate limit) turns
// the angle the generator uses four steps later and its amplitude five steps
// later.
TEST(SequenceDelays, ReactiveCurrentStepReachesTheGenerator) {
    auto setUp = [](MorrowfenModelClass& m) {
        m.U[MfIn::RatedReactivePower] = 30e6;
        m.U[MfIn::RatedLineVoltage] = 35000.0;
        m.U[MfIn::ReactiveCurrentMax] = 10.0;
        m.U[MfIn::ReactiveCurrentMin] = -10.0;
        m.U[MfIn::ReactivePowerSetpoint] = 0.1;
        m.U[MfIn::TotalDcProportionalGain] = 0.01;  // clusters at 0 V: a constant DC power demand
    };
    auto a = morrowfentest::newModel();
    auto b = morrowfentest::newModel();
    setUp(*a);
    setUp(*b);
    for (int k = 0; k < 1000; ++k) {
        a->step();
        b->step();
    }
    const double before = a->Y[MfOut::ReactiveCurrentRef];
    a->U[MfIn::ReactivePowerSetpoint] = 0.1 + 2.0 * (1.5 * std::sqrt(2.0) * 3700.0) / 30e6;  // +2 A
    int angleStep = -1, amplitudeStep = -1, outputStep = -1;
    for (int j = 0; j < 8; ++j) {
        if (angleStep < 0 && a->DW.GeneratorAngleA[2] != b->DW.GeneratorAngleA[2]) angleStep = j;
        if (amplitudeStep < 0 && a->DW.GeneratorAmplitudeA[2] != b->DW.GeneratorAmplitudeA[2])
            amplitudeStep = j;
        a->step();
        b->step();
        if (j == 0) {
            EXPECT_NEAR(a->Y[MfOut::ReactiveCurrentRef] - before, 2.0, 1e-9);  // the step itself
        }
        if (outputStep < 0 && a->Y[MfOut::CurrentRefA] != b->Y[MfOut::CurrentRefA]) outputStep = j;
    }
    EXPECT_EQ(angleStep, 4);
    EXPECT_EQ(amplitudeStep, 5);
    EXPECT_EQ(outputStep, 4);
}

}  // namespace
