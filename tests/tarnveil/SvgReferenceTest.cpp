// Reactive reference shaping: limits, band hysteresis, the ride-through
// override and its ramp back, and the per-phase amplitudes and angles.
#include <cmath>

#include "SvgBlocks.h"
#include "SvgTestSupport.h"

using svgtest::Controller;
using svgtest::defaultParams;

namespace {

std::vector<double> shapingParams(double refMax, double band) {
    auto par = defaultParams();
    par[18] = refMax;   // x1.414 peak
    par[19] = -refMax;
    par[20] = band;
    return par;
}

// Runs one control period of shaping on the outer-loop reference r.
float shape(SvgControlState& s, float r) {
    s.ReactiveCurrentRef = r;
    SvgReferenceShaping(&s);
    return s.ReactiveCurrentCmd;
}

TEST(SvgReferenceShaping, BandHysteresisSettlesAtTheEdgeItWasEnteredFrom) {
    Controller c(shapingParams(1.0, 0.2));
    SvgControlState& s = *c.s;
    s.ConfigBits &= ~kRideThroughBit;
    const float high = s.RefBandHigh, low = s.RefBandLow;
    EXPECT_NEAR(high, 0.2828, 1e-6);
    const float refs[] = {0.5f, 0.1f, 0.0f, -0.1f, -0.5f, -0.1f};
    const float cmds[] = {0.5f, high, high, high, -0.5f, low};
    for (size_t k = 0; k < std::size(refs); ++k) EXPECT_EQ(shape(s, refs[k]), cmds[k]) << k;
    // A reference equal to the edge is inside: with the previous one inside too,
    // the command keeps its last value.
    shape(s, 0.7f);
    shape(s, 0.1f);
    s.ReactiveCurrentCmd = 0.7f;
    EXPECT_EQ(shape(s, high), 0.7f);
    EXPECT_EQ(s.RefPrev, high);
    EXPECT_EQ(s.ActiveCurrentRef, -0.54f);
    EXPECT_EQ(s.PhaseAmplitude[0], SqrtF(0.54f * 0.54f + 0.7f * 0.7f));
}

TEST(SvgReferenceShaping, OverrideDrivesTheLimitCurrentDuringEvents) {
    struct Case {
        int lv, hv;
        bool enabled;
        float expected;
    };
    const float refMax = 1000.0f * 0.001414f;
    const float lvCurrent = SqrtF(refMax * refMax - 0.54f * 0.54f);
    const Case cases[] = {
        {1, 0, true, lvCurrent}, {0, 1, true, -lvCurrent}, {1, 1, true, -lvCurrent},
        {1, 0, false, 0.5f},     {0, 1, false, 0.5f},
    };
    for (const Case& k : cases) {
        Controller c(shapingParams(1.0, 0.02));
        SvgControlState& s = *c.s;
        if (k.enabled) s.ConfigBits |= kRideThroughBit;
        else s.ConfigBits &= ~kRideThroughBit;
        s.LvActive = k.lv;
        s.HvActive = k.hv;
        s.VoltPi.Integ = 0.4f;
        for (int i = 0; i < 40; ++i) EXPECT_EQ(shape(s, 0.5f), k.expected);
        EXPECT_NEAR(std::fabs(k.expected), k.enabled ? 1.3068 : 0.5, 1e-4);
        EXPECT_EQ(s.RampCount, k.enabled ? 30 : 0);
        if (k.enabled) {
            EXPECT_EQ(s.VoltPi.Out, k.expected);
            EXPECT_EQ(s.VoltPi.Integ, 0.0f);
        }
    }
}

// Limits narrower than the fixed active current leave no reactive current to
// give during an event: the override holds 0 instead of a NaN command.
TEST(SvgReferenceShaping, OverrideWithLimitsBelowTheActiveCurrentHoldsZero) {
    for (int lv : {1, 0}) {
        Controller c(shapingParams(0.3, 0.02));  // 0.3 x 1.414 = 0.42 < 0.54
        SvgControlState& s = *c.s;
        s.ConfigBits |= kRideThroughBit;
        s.LvActive = lv;
        s.HvActive = 1 - lv;
        for (int i = 0; i < 5; ++i) EXPECT_EQ(shape(s, 0.2f), 0.0f) << "lv " << lv;
        EXPECT_FALSE(std::isnan(s.PhaseAmplitude[0]));
    }
}

// A limit equal to the active current leaves no room: the command is the
// square root of zero with the branch's sign, -0 during high voltage.
TEST(SvgReferenceShaping, OverrideWithALimitEqualToTheActiveCurrentGivesASignedZero) {
    for (int lv : {1, 0}) {
        Controller c(shapingParams(1.0, 0.02));
        SvgControlState& s = *c.s;
        s.ConfigBits |= kRideThroughBit;
        s.ReactiveRefMax = 0.54f;
        s.ReactiveRefMin = -0.54f;
        s.LvActive = lv;
        s.HvActive = 1 - lv;
        const float cmd = shape(s, 0.2f);
        EXPECT_EQ(cmd, 0.0f) << "lv " << lv;
        EXPECT_EQ(std::signbit(cmd), lv == 0) << "lv " << lv;
    }
}

TEST(SvgReferenceShaping, AfterAnEventTheCommandRampsBackOverThirtyPeriods) {
    Controller c(shapingParams(1.0, 0.02));
    SvgControlState& s = *c.s;
    s.ConfigBits |= kRideThroughBit;
    const float r = 0.5f;
    s.LvActive = 1;
    for (int i = 0; i < 50; ++i) shape(s, r);
    s.LvActive = 0;
    for (int k = 1; k <= 35; ++k) {
        const float cmd = shape(s, r);
        const double expected = k < 30 ? r + (30.0 - k) / 30.0 * (1.414 - r) : r;
        EXPECT_NEAR(cmd, expected, 2e-6) << "period " << k;
        EXPECT_EQ(s.RampCount, k < 30 ? 30 - k : 0);
    }
    // A short event gives a correspondingly short ramp.
    s.LvActive = 1;
    for (int i = 0; i < 5; ++i) shape(s, r);
    EXPECT_EQ(s.RampCount, 5);
}

TEST(SvgReferenceShaping, CommandAndMagnitudeAreLimited) {
    struct Case {
        double refMax;  // x1.414: limit of the reference and of the magnitude
        float command;
        float amplitude;
    };
    const float max1 = 1000.0f * 0.001414f;
    const Case cases[] = {
        {1.5, 1.5f, SqrtF(0.54f * 0.54f + 1.5f * 1.5f)},  // 2.0 limited to 1.5 first
        {1.0, max1, max1},                                 // clamped to the limit, magnitude too
    };
    for (const Case& k : cases) {
        Controller c(shapingParams(k.refMax, 0.02));
        c.s->ConfigBits &= ~kRideThroughBit;
        EXPECT_EQ(shape(*c.s, 2.0f), k.command) << k.refMax;
        EXPECT_EQ(c.s->PhaseAmplitude[1], k.amplitude) << k.refMax;
    }
    EXPECT_NEAR(SqrtF(0.54f * 0.54f + 1.5f * 1.5f), 1.5943, 1e-4);
}

TEST(SvgReferenceShaping, PhaseAnglesAreAThirdOfATurnApart) {
    Controller c(shapingParams(1.0, 0.0));
    SvgControlState& s = *c.s;
    s.ConfigBits &= ~kRideThroughBit;
    shape(s, 0.0f);
    EXPECT_EQ(s.PhaseAngle[0], Atan2F(0.0f, -0.54f));
    EXPECT_NEAR(s.PhaseAngle[0], svgtest::kPi, 1e-6);
    EXPECT_EQ(s.PhaseAngle[1], s.PhaseAngle[0] - 2.0943952f);
    EXPECT_EQ(s.PhaseAngle[2], s.PhaseAngle[0] + 2.0943952f);
    EXPECT_EQ(s.PhaseAmplitude[2], 0.54f);
    shape(s, -0.5f);
    EXPECT_EQ(s.PhaseAngle[0], Atan2F(-0.5f, -0.54f));
}

TEST(SvgReferenceShaping, CompensationOptionWithoutSignalsEqualsThePlainReferences) {
    for (float dsFil : {0.81f, 0.0f, -0.3f}) {
        Controller plain(shapingParams(1.0, 0.02)), comp(shapingParams(1.0, 0.02));
        plain.s->ConfigBits &= ~(kRideThroughBit | kPhaseCompBit);
        comp.s->ConfigBits = (comp.s->ConfigBits & ~kRideThroughBit) | kPhaseCompBit;
        comp.s->PllPosFrame.DsFil = dsFil;
        for (float r : {0.6f, -0.9f, 0.0f}) {
            shape(*plain.s, r);
            shape(*comp.s, r);
            for (int x = 0; x < 3; ++x) {
                EXPECT_NEAR(comp.s->PhaseAmplitude[x], plain.s->PhaseAmplitude[x], 1e-6);
                const double turn = std::remainder(comp.s->PhaseAngle[x] - plain.s->PhaseAngle[x],
                                                   2.0 * svgtest::kPi);
                EXPECT_NEAR(turn, 0.0, 2e-6) << "phase " << x << " DsFil " << dsFil;
            }
        }
    }
}

}  // namespace
