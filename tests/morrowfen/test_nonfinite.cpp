// Non-finite constants and the NaN-safe rounding, modulo and arc tangent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "rtGetInf.h"
#include "rtGetNaN.h"
#include "rt_nonfinite.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Copying the bytes avoids the undefined behaviour of reading a double through an integer pointer.
// The float overload does the same with 32 bits.
uint64_t bitsOf(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}
uint32_t bitsOf(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// Equal including the sign of zero; NaN equals NaN.
void expectSame(double expected, double actual, const char* what) {
    // EXPECT_EQ fails for two NaNs, so NaN is tested by class, whatever its sign or payload.
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << what << " gave " << actual;
    } else {
        EXPECT_EQ(expected, actual) << what;
        // 0.0 == -0.0 holds, so the sign needs a check of its own.
        EXPECT_EQ(std::signbit(expected), std::signbit(actual)) << what << " sign of zero";
    }
}

class NonFinite : public ::testing::Test {
protected:
    // The global constants get their values from this call, so it has to run before any test reads
    // them.
    void SetUp() override { rt_InitInfAndNaN(sizeof(double)); }
};

TEST_F(NonFinite, ConstantsHaveTheirBitPatterns) {
    EXPECT_EQ(bitsOf(rtGetInf()), 0x7FF0000000000000ULL);
    EXPECT_EQ(bitsOf(rtGetMinusInf()), 0xFFF0000000000000ULL);
    // This NaN has its sign bit set. Only a comparison of bits can pin that, since NaN is unequal
    // to itself.
    EXPECT_EQ(bitsOf(rtGetNaN()), 0xFFF8000000000000ULL);  // little-endian machine
    EXPECT_EQ(bitsOf(rtGetInfF()), 0x7F800000U);
    EXPECT_EQ(bitsOf(rtGetMinusInfF()), 0xFF800000U);
    EXPECT_EQ(bitsOf(rtGetNaNF()), 0xFFC00000U);

    EXPECT_EQ(bitsOf(rtInf), bitsOf(rtGetInf()));
    EXPECT_EQ(bitsOf(rtMinusInf), bitsOf(rtGetMinusInf()));
    EXPECT_EQ(bitsOf(rtNaN), bitsOf(rtGetNaN()));
    EXPECT_EQ(bitsOf(rtInfF), bitsOf(rtGetInfF()));
    EXPECT_EQ(bitsOf(rtMinusInfF), bitsOf(rtGetMinusInfF()));
    EXPECT_EQ(bitsOf(rtNaNF), bitsOf(rtGetNaNF()));
}

TEST_F(NonFinite, LaterInitialisationsKeepTheConstants) {
    const uint64_t nan = bitsOf(rtNaN);
    rt_InitInfAndNaN(8);
    // The argument 4 instead of 8 must make no difference to the constants.
    rt_InitInfAndNaN(4);
    EXPECT_EQ(bitsOf(rtNaN), nan);
    EXPECT_EQ(rtInf, kInf);
    EXPECT_EQ(rtMinusInf, -kInf);
}

TEST_F(NonFinite, Tests) {
    EXPECT_FALSE(rtIsInf(rtNaN));
    EXPECT_TRUE(rtIsNaN(rtNaN));
    EXPECT_TRUE(rtIsInf(rtInf));
    EXPECT_TRUE(rtIsInf(rtMinusInf));
    EXPECT_FALSE(rtIsInf(1e308));
    EXPECT_FALSE(rtIsNaN(rtInf));
    EXPECT_TRUE(rtIsNaNF(rtNaNF));
    EXPECT_TRUE(rtIsInfF(rtMinusInfF));
    EXPECT_FALSE(rtIsInfF(rtNaNF));
}

TEST_F(NonFinite, RoundHalfAwayFromZero) {
    struct Case {
        double u, expected;
    };
    // 4503599627370496 is 2^52, from where doubles have no fraction left. Adding 0.5 to
    // 4503599627370497 would round to the even neighbour ending in 498, so large values must be
    // returned as they are. The case -0.49 must give negative zero.
    const Case cases[] = {
        {2.5, 3.0},           {-2.5, -3.0},          {0.49, 0.0},   {-0.49, -0.0},
        {0.5, 1.0},           {-0.5, -1.0},          {1.49, 1.0},   {-1.51, -2.0},
        {4503599627370496.0, 4503599627370496.0},    {-4503599627370497.0, -4503599627370497.0},
        {kInf, kInf},         {-kInf, -kInf},        {kNaN, kNaN},
    };
    for (const Case& c : cases) expectSame(c.expected, rt_roundd_snf(c.u), "rt_roundd_snf");
}

TEST_F(NonFinite, ModuloWithTheSignOfTheDivisor) {
    struct Case {
        double u0, u1, expected, tolerance;
    };
    // A zero divisor returns the dividend. Otherwise the result takes the divisor's sign: -7 mod 2
    // is -7 + 4 * 2 = 1, and -1 mod 2 * pi is about 5.283. In doubles 0.3 / 0.1 falls just below 3
    // and is treated as 3, so the result is 0 and not nearly 0.1. An infinite divisor gives NaN,
    // where fmod would return the dividend.
    const Case cases[] = {
        {7.0, 0.0, 7.0, 0.0},
        {kNaN, 0.0, kNaN, 0.0},
        {-1.0, 6.283185307179586, 6.283185307179586 - 1.0, 1e-15},
        {7.0, 2.0, 1.0, 0.0},
        {-7.0, 2.0, 1.0, 0.0},
        {0.3, 0.1, 0.0, 0.0},  // quotient within 2^-52 of 3
        {7.5, 2.5, 0.0, 0.0},
        {kNaN, 2.0, kNaN, 0.0},
        {1.0, kInf, kNaN, 0.0},
        {kInf, 2.0, kNaN, 0.0},
        {1.4, 6.283185307179586, 1.4, 0.0},
    };
    for (const Case& c : cases) {
        const double y = rt_modd_snf(c.u0, c.u1);
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(y)) << c.u0 << " mod " << c.u1;
        } else {
            // Tolerance 0 demands equality, but unlike expectSame this does not look at the sign
            // of a zero.
            EXPECT_NEAR(c.expected, y, c.tolerance) << c.u0 << " mod " << c.u1;
        }
    }
}

TEST_F(NonFinite, ArcTangent) {
    struct Case {
        double u0, u1, expected;
    };
    // Two infinite arguments are reduced to their signs, so (inf, -inf) gives 3 * pi / 4. With a
    // zero second argument the result is +-pi / 2 by the sign of the first. Two negative zeros
    // must give +0.0, where std::atan2 returns -pi, so the function cannot simply be replaced by
    // the library call.
    const Case cases[] = {
        {kInf, -kInf, std::atan2(1.0, -1.0)},
        {-kInf, -kInf, std::atan2(-1.0, -1.0)},
        {kInf, kInf, std::atan2(1.0, 1.0)},
        {-3.0, 0.0, -1.5707963267948966},
        {3.0, 0.0, 1.5707963267948966},
        {0.0, 0.0, 0.0},
        {-0.0, -0.0, 0.0},
        {kNaN, 1.0, kNaN},
        {1.0, kNaN, kNaN},
        {1.0, -1.0, std::atan2(1.0, -1.0)},
        {kInf, 1.0, std::atan2(kInf, 1.0)},
    };
    for (const Case& c : cases) expectSame(c.expected, rt_atan2d_snf(c.u0, c.u1), "rt_atan2d_snf");
}

}  // namespace
