// The transformation and filter library: sine-cosine pair, amplitude-invariant
// transforms, angle wrap, bit count and the band-pass step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "control/BandPass.h"
#include "control/DqTransformation.h"

namespace {

// Checks the transforms, angle wrap, bit counter and band-pass step mostly against values worked
// out here with the standard maths functions. Each transform takes the sine-cosine pair that
// pairOf builds for the frame angle and returns its results through reference arguments.
// Comparison is exact where a test repeats the same arithmetic, and has a tolerance where two
// different formulas or float rounding are involved. The band-pass tests carry the past samples
// from call to call in BandPassHistory.
constexpr double kTwoPi = 6.283185307179586;

SinCosPair pairOf(double angle) {
    SinCosPair p;
    gSinCos_SinCos(p, angle);
    return p;
}

TEST(DqLibrary, SinCosPairHoldsSineThenCosine) {
    for (double angle : {0.0, 1.234, -2.5, 7.0}) {
        const SinCosPair p = pairOf(angle);
        // Exact equality needs the full double result: a value rounded to float would differ for
        // 1.234.
        EXPECT_EQ(p.Sin, std::sin(angle));
        EXPECT_EQ(p.Cos, std::cos(angle));
    }
}

TEST(DqLibrary, PhaseAOnTheFrameAxisIsPureD) {
    float d = -1, q = -1;
    // Phases 1 and -0.5 are a balanced set at the peak of phase A, because cos(-120 degrees) is
    // -0.5.
    math_Transformation_Phase2Dq(pairOf(0.0), d, q, 1.0, -0.5);
    EXPECT_NEAR(d, 1.0f, 1e-7f);
    EXPECT_NEAR(q, 0.0f, 1e-7f);
}

// A balanced set of amplitude A with phase a at angle phi, seen in a frame at
// theta: d = A cos(phi - theta), q = A sin(phi - theta) for every transform.
TEST(DqLibrary, TransformsAreAmplitudeInvariant) {
    struct Case {
        double amplitude, phi, theta;
    };
    // In the last case phi - theta is -5.6, so d is 25 cos(-5.6), about 19.39, and q is 25
    // sin(-5.6), about 15.78.
    const Case cases[] = {{1.0, 0.0, 0.0}, {563.4, 0.3, 0.3}, {1612.18, 2.0, -1.1}, {25.0, -0.7, 4.9}};
    for (const Case& c : cases) {
        const double a = c.amplitude * std::cos(c.phi);
        // The constant is a third of a turn: phase b lags a by it and the third phase leads by it.
        const double b = c.amplitude * std::cos(c.phi - 2.0943951023931953);
        const double cc = c.amplitude * std::cos(c.phi + 2.0943951023931953);
        const double dExp = c.amplitude * std::cos(c.phi - c.theta), qExp = c.amplitude * std::sin(c.phi - c.theta);
        // Float rounding grows with the value, so the tolerance does too: about 0.0032 at
        // amplitude 1612.18.
        const double tol = 2e-6 * c.amplitude;
        const SinCosPair p = pairOf(c.theta);
        float d, q, zero;
        math_Transformation_Phase2Dq(p, d, q, a, b);
        EXPECT_NEAR(d, dExp, tol);
        EXPECT_NEAR(q, qExp, tol);
        math_Transformation_Phase2Dq0(p, d, q, zero, a, b, cc);
        EXPECT_NEAR(d, dExp, tol);
        EXPECT_NEAR(q, qExp, tol);
        EXPECT_NEAR(zero, 0.0f, tol);
        // Line differences are larger than phase values by the root of three; the transform has to
        // take that out again.
        math_Transformation_Ll2Dq(p, d, q, a - b, b - cc);
        EXPECT_NEAR(d, dExp, tol);
        EXPECT_NEAR(q, qExp, tol);
        float pa, pb;
        math_Transformation_Dq2Phase(p, pa, pb, dExp, qExp);
        EXPECT_NEAR(pa, a, tol);
        EXPECT_NEAR(pb, b, tol);
    }
}

TEST(DqLibrary, EqualPhasesAreZeroSequenceOnly) {
    // Starting at 5 shows that all three outputs are really written.
    float d = 5, q = 5, zero = 5;
    math_Transformation_Phase2Dq0(pairOf(0.8), d, q, zero, 1.0, 1.0, 1.0);
    EXPECT_NEAR(d, 0.0f, 1e-9f);
    EXPECT_NEAR(q, 0.0f, 1e-9f);
    EXPECT_EQ(zero, 1.0f);
}

TEST(DqLibrary, PhaseThenFrameRoundTrip) {
    for (double theta : {0.0, 0.5, 2.7, -1.9, 6.0}) {
        for (double dIn : {-300.0, 0.0, 12.5, 900.0}) {
            // The offset keeps q away from zero even for d = 0, where it is -41.
            const double qIn = 0.37 * dIn - 41.0;
            const SinCosPair p = pairOf(theta);
            float a, b, d, q;
            math_Transformation_Dq2Phase(p, a, b, dIn, qIn);
            math_Transformation_Phase2Dq(p, d, q, a, b);
            // About 4.8e-4: a few float steps for vectors up to 1000, the longest here being about
            // 946.
            const float tol = 4.0f * std::numeric_limits<float>::epsilon() * 1000.0f;
            EXPECT_NEAR(d, dIn, tol) << theta << " " << dIn;
            EXPECT_NEAR(q, qIn, tol) << theta << " " << dIn;
        }
    }
}

TEST(DqLibrary, Modulo2PiTable) {
    struct Case {
        double x, expected, tolerance;
    };
    // The turn count is cut toward zero and a negative remainder gets one turn added. For -100 the
    // count is -15, leaving -5.752, and one more turn gives 0.531.
    const Case cases[] = {
        {0.0, 0.0, 0.0},
        {1.0, 1.0, 0.0},
        {-0.1, 6.18318530718, 1e-15},
        {7.0, 0.716814692820414, 1e-14},
        {kTwoPi, kTwoPi, 0.0},       // the factor below 1/(2 pi): one turn stays a turn
        {2 * kTwoPi, kTwoPi, 0.0},
        {-kTwoPi, 4.1e-13, 1e-13},   // about 4e-13
        {100.0, 100.0 - 15 * kTwoPi, 1e-12},
        {-100.0, 16 * kTwoPi - 100.0, 1e-12},
    };
    for (const Case& c : cases) EXPECT_NEAR(math_Modulo2Pi(c.x), c.expected, c.tolerance) << c.x;
    EXPECT_EQ(math_Modulo2Pi(kTwoPi), 6.283185307179586);
    EXPECT_EQ(math_Modulo2Pi(2 * kTwoPi), 6.283185307179586);
}

// Out of the reach of a 32-bit turn count (|x * 0.159154943| >= 2^31) the
// result is still an angle within one turn; NaN and the infinities give 0.
TEST(DqLibrary, Modulo2PiIsDefinedForEveryInput) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double x : {nan, inf, -inf}) EXPECT_EQ(math_Modulo2Pi(x), 0.0) << x;
    for (double x : {1.4e10, -1.4e10, 1e15, -1e15, 1e300, -1e300, std::numeric_limits<double>::max()}) {
        const double r = math_Modulo2Pi(x);
        EXPECT_TRUE(r >= 0.0 && r < 6.28318530718) << x << " -> " << r;
        // fmod keeps the sign of x, so a negative remainder is moved up by one turn while a zero
        // remainder stays zero.
        EXPECT_EQ(r, std::fmod(x, 6.28318530718) + (x < 0 && r != 0 ? 6.28318530718 : 0.0)) << x;
    }
}

// Within that reach the whole-turn formula holds as it stands, also where the
// turn count falls short by more than a turn and the result leaves [0, 2 pi].
TEST(DqLibrary, Modulo2PiKeepsTheTurnFormulaForLargeAngles) {
    for (double x : {1.3e10, -1.3e10, 2147483647.0 / 0.159154943 - 10.0, -2147483647.0 / 0.159154943 + 10.0}) {
        const int32_t n = static_cast<int32_t>(x * 0.159154943);
        // The turn is split in two: 6.28125 has few binary digits, so its product with n is exact,
        // and the small rest follows. Another grouping could round differently and fail the exact
        // comparison.
        double expected = (x + n * (-6.28125)) + n * (-0.001935307179586);
        if (expected < 0) expected = expected + 6.28318530718;
        EXPECT_EQ(math_Modulo2Pi(x), expected) << x;
    }
    // The factor is about 9.2e-11 too small, which at 1.3e10 loses about 1.2 turns.
    EXPECT_GT(math_Modulo2Pi(1.3e10), 6.28318530718);
}

TEST(DqLibrary, CountBitsTable) {
    struct Case {
        int32_t x, bits;
    };
    // The negative inputs check that the sign bit counts as one ordinary bit.
    const Case cases[] = {{0, 0}, {1, 1}, {0x7E, 6}, {-1, 32}, {INT32_MIN, 1}, {0x55555555, 16}, {INT32_MAX, 31}};
    for (const Case& c : cases) EXPECT_EQ(Util_CountBits(c.x), c.bits) << c.x;
}

struct BandPassHistory {
    float y = 0, y1 = 0, y2 = 0, x1 = 0, x2 = 0;
    float step(float x, float zeta, float omega, float T) {
        BandPassFilter(y, y1, y2, x, x1, x2, zeta, omega, T);
        return y;
    }
};

TEST(BandPass, FirstStepAndHistoryShift) {
    const float zeta = 0.7f, omega = 314.159f, T = 2.5e-4f;
    BandPassHistory h;
    h.y1 = 0.25f;
    h.y2 = -0.5f;
    h.x1 = 2.0f;
    h.x2 = 1.0f;
    h.step(3.0f, zeta, omega, T);
    // K1 is about 0.2199 and K2 about 0.00617, which makes the expected output about 1.025. The
    // grouping matters because the result is compared exactly in float.
    const float K1 = ((4.0f * zeta) * T) * omega, K2 = ((T * T) * omega) * omega;
    const float expected =
        (3.0f * K1 - 1.0f * K1 - (2.0f * K2 - 8.0f) * 0.25f - (K2 - K1 + 4.0f) * -0.5f) / (K2 + K1 + 4.0f);
    EXPECT_EQ(h.y, expected);
    EXPECT_EQ(h.y1, expected);
    EXPECT_EQ(h.y2, 0.25f);
    EXPECT_EQ(h.x1, 3.0f);
    EXPECT_EQ(h.x2, 2.0f);
}

TEST(BandPass, NoGainAtDcAndUnitGainAtItsCentre) {
    const float zeta = 0.5f, omega = 314.159265f, T = 2.5e-4f;
    BandPassHistory dc;
    float y = 0;
    // 8000 steps are two seconds; with a constant input x and x2 cancel and only the decaying
    // history is left.
    for (int k = 0; k < 8000; ++k) y = dc.step(10.0f, zeta, omega, T);
    EXPECT_NEAR(y, 0.0f, 1e-4f);

    // The bilinear transform moves the peak to (2/T) atan(omega T / 2).
    const double centre = (2.0 / T) * std::atan(omega * T / 2.0);
    struct Case {
        double freq, gainMin, gainMax;
    };
    // At three times or a third of the centre the gain is about 0.35, well under the 0.5 limit.
    const Case cases[] = {{centre, 0.998, 1.001}, {3.0 * centre, 0.0, 0.5}, {centre / 3.0, 0.0, 0.5}};
    for (const Case& c : cases) {
        BandPassHistory h;
        float peak = 0;
        for (int k = 0; k < 8000; ++k) {
            const float out = h.step(static_cast<float>(std::sin(c.freq * k * T)), zeta, omega, T);
            // The first 6000 steps let the start transient die out before the peak is taken.
            if (k >= 6000) peak = std::fmax(peak, std::fabs(out));
        }
        EXPECT_GE(peak, c.gainMin) << c.freq;
        EXPECT_LE(peak, c.gainMax) << c.freq;
    }
}

}  // namespace
