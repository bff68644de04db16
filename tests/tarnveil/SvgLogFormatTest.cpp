// The number text of the logs against printf's "%.8e" and "%.8f": special
// values, values at and beside every kind of rounding boundary, and millions
// of random bit patterns and ordinary numbers.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "SvgLogFormat.h"

namespace {

std::string printfText(const char* format, double x) {
    char buf[512];
    std::snprintf(buf, sizeof buf, format, x);
    return buf;
}

std::string scientific(double x) {
    char buf[64];
    char* end = SvgFormatScientific(buf, x);
    EXPECT_LE(end - buf, kSvgScientificMaxChars);
    return std::string(buf, end);
}

std::string fixed(double x) {
    char buf[512];
    return std::string(buf, SvgFormatFixed(buf, x, buf + sizeof buf));
}

double fromBits(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Stops at the first mismatch so that a fault shows one value, not millions.
#define EXPECT_SAME_TEXT(x)                                                               \
    do {                                                                                  \
        const double v_ = (x);                                                            \
        const std::string want_ = printfText("%.8e", v_);                                 \
        ASSERT_EQ(scientific(v_), want_) << "bits 0x" << std::hex << std::bit_cast<uint64_t>(v_); \
    } while (0)

TEST(SvgLogFormat, SpecialValuesReadAsPrintfWritesThem) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    const double cases[] = {0.0, -0.0, 1.0, -1.0, kInf, -kInf, kNaN, -kNaN,
                            std::numeric_limits<double>::signaling_NaN(),
                            std::numeric_limits<double>::denorm_min(),
                            -std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::min(),
                            std::nextafter(std::numeric_limits<double>::min(), 0.0),
                            std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::epsilon(), 1e300, 1e-300, 1e-310, 5e-324,
                            1e100, 1e-100, 123456789.0, 0.1, 0.5, 2.5e-5, 12345678.25, 9.999999995,
                            9.9999999949999, 99999999.95, 1e22, 1e23};
    for (double x : cases) EXPECT_SAME_TEXT(x);
    for (double x : cases) EXPECT_EQ(fixed(x), printfText("%.8f", x)) << x;
}

// Powers of ten, decimal midpoints of nine digits (exact ties and their
// neighbours) and values that round up into the next decade.
TEST(SvgLogFormat, RoundingBoundariesReadAsPrintfWritesThem) {
    for (int e = -324; e <= 308; ++e) {
        for (const char* mantissa : {"1", "9.999999995", "9.9999999949999999", "1.000000005",
                                     "1.234567885", "5.000000005", "2.5", "9.99999999"}) {
            const double x = std::strtod((std::string(mantissa) + "e" + std::to_string(e)).c_str(), nullptr);
            for (double y : {x, std::nextafter(x, 0.0), std::nextafter(x, HUGE_VAL)}) {
                EXPECT_SAME_TEXT(y);
                EXPECT_SAME_TEXT(-y);
            }
        }
    }
    // Exact ties: integers and binary fractions whose tenth digit is a final 5.
    for (double x : {123456782.5, 12345678.25, 1234567.125, 100000000.5, 999999999.5, 2.0000000025,
                     1.00000000500000000000001, 4294967296.5, 0.125, 1152921504606846976.0})
        EXPECT_SAME_TEXT(x);
    std::mt19937_64 g(7);
    for (int i = 0; i < 200000; ++i) {
        // n + 0.5 over a power of two: exact binary ties at the ninth digit.
        const double n = static_cast<double>(100000000 + g() % 900000000) + 0.5;
        const int shift = static_cast<int>(g() % 60) - 30;
        EXPECT_SAME_TEXT(std::ldexp(n, shift));
    }
}

TEST(SvgLogFormat, RandomValuesReadAsPrintfWritesThem) {
    std::mt19937_64 g(2024);
    for (int i = 0; i < 1000000; ++i) EXPECT_SAME_TEXT(fromBits(g()));
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int i = 0; i < 500000; ++i) EXPECT_SAME_TEXT(std::ldexp(unit(g), static_cast<int>(g() % 80) - 40));
    for (int i = 0; i < 100000; ++i) {
        const double t = std::ldexp(unit(g), static_cast<int>(g() % 40) - 20);
        ASSERT_EQ(fixed(t), printfText("%.8f", t)) << t;
    }
}

}  // namespace
