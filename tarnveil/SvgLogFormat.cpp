// Text of the two log files: every number as printf's "%.8e" and the time as
// "%.8f" would write it (C locale), built without printf.
#include "SvgLogFormat.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// 10^n for n = 0..308, each the nearest double.
constexpr double kPow10[309] = {
    1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23,
    1e24, 1e25, 1e26, 1e27, 1e28, 1e29, 1e30, 1e31, 1e32, 1e33, 1e34, 1e35,
    1e36, 1e37, 1e38, 1e39, 1e40, 1e41, 1e42, 1e43, 1e44, 1e45, 1e46, 1e47,
    1e48, 1e49, 1e50, 1e51, 1e52, 1e53, 1e54, 1e55, 1e56, 1e57, 1e58, 1e59,
    1e60, 1e61, 1e62, 1e63, 1e64, 1e65, 1e66, 1e67, 1e68, 1e69, 1e70, 1e71,
    1e72, 1e73, 1e74, 1e75, 1e76, 1e77, 1e78, 1e79, 1e80, 1e81, 1e82, 1e83,
    1e84, 1e85, 1e86, 1e87, 1e88, 1e89, 1e90, 1e91, 1e92, 1e93, 1e94, 1e95,
    1e96, 1e97, 1e98, 1e99, 1e100, 1e101, 1e102, 1e103, 1e104, 1e105, 1e106, 1e107,
    1e108, 1e109, 1e110, 1e111, 1e112, 1e113, 1e114, 1e115, 1e116, 1e117, 1e118, 1e119,
    1e120, 1e121, 1e122, 1e123, 1e124, 1e125, 1e126, 1e127, 1e128, 1e129, 1e130, 1e131,
    1e132, 1e133, 1e134, 1e135, 1e136, 1e137, 1e138, 1e139, 1e140, 1e141, 1e142, 1e143,
    1e144, 1e145, 1e146, 1e147, 1e148, 1e149, 1e150, 1e151, 1e152, 1e153, 1e154, 1e155,
    1e156, 1e157, 1e158, 1e159, 1e160, 1e161, 1e162, 1e163, 1e164, 1e165, 1e166, 1e167,
    1e168, 1e169, 1e170, 1e171, 1e172, 1e173, 1e174, 1e175, 1e176, 1e177, 1e178, 1e179,
    1e180, 1e181, 1e182, 1e183, 1e184, 1e185, 1e186, 1e187, 1e188, 1e189, 1e190, 1e191,
    1e192, 1e193, 1e194, 1e195, 1e196, 1e197, 1e198, 1e199, 1e200, 1e201, 1e202, 1e203,
    1e204, 1e205, 1e206, 1e207, 1e208, 1e209, 1e210, 1e211, 1e212, 1e213, 1e214, 1e215,
    1e216, 1e217, 1e218, 1e219, 1e220, 1e221, 1e222, 1e223, 1e224, 1e225, 1e226, 1e227,
    1e228, 1e229, 1e230, 1e231, 1e232, 1e233, 1e234, 1e235, 1e236, 1e237, 1e238, 1e239,
    1e240, 1e241, 1e242, 1e243, 1e244, 1e245, 1e246, 1e247, 1e248, 1e249, 1e250, 1e251,
    1e252, 1e253, 1e254, 1e255, 1e256, 1e257, 1e258, 1e259, 1e260, 1e261, 1e262, 1e263,
    1e264, 1e265, 1e266, 1e267, 1e268, 1e269, 1e270, 1e271, 1e272, 1e273, 1e274, 1e275,
    1e276, 1e277, 1e278, 1e279, 1e280, 1e281, 1e282, 1e283, 1e284, 1e285, 1e286, 1e287,
    1e288, 1e289, 1e290, 1e291, 1e292, 1e293, 1e294, 1e295, 1e296, 1e297, 1e298, 1e299,
    1e300, 1e301, 1e302, 1e303, 1e304, 1e305, 1e306, 1e307, 1e308,
};

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// |x| / 10^k, rounded at most three times (relative error below 4 * 2^-53).
double scaleByPow10(double ax, int k) {
    if (k <= 0) {
        const int n = -k;
        return n <= 308 ? ax * kPow10[n] : (ax * 1e100) * kPow10[n - 100];
    }
    return ax / kPow10[k];
}

// The nine significant digits of |x| rounded to nearest, and the decimal
// exponent; false when |x| lies too close to a rounding midpoint for the
// scaled double to decide it.
bool nineDigits(double ax, uint32_t& digits, int& exp10) {
    const int biased = static_cast<int>(std::bit_cast<uint64_t>(ax) >> 52);  // ax is positive
    int e2;
    if (biased == 0) {
        std::frexp(ax, &e2);  // denormal: ax = f * 2^e2, f in [0.5, 1)
        --e2;
    } else {
        e2 = biased - 1023;  // ax = 1.f * 2^e2
    }
    // floor(e2 * log10(2)): floor(log10(ax)) or one below it.
    int e10 = (e2 * 78913) >> 18;
    double y = scaleByPow10(ax, e10 - 8);
    if (y >= 1e9) {
        ++e10;
        y = scaleByPow10(ax, e10 - 8);
    }
    // 1e8 <= y <= 1e9 (up to rounding) < 2^30: its whole part and fraction are exact.
    uint32_t d = static_cast<uint32_t>(y);
    const double frac = y - static_cast<double>(d);
    if (std::fabs(frac - 0.5) < 1e-5) return false;
    if (frac > 0.5) ++d;
    if (d >= 1000000000U) {  // 9.999999995... rounds up to 1.00000000e(n+1)
        d /= 10U;
        ++e10;
    }
    digits = d;
    exp10 = e10;
    return true;
}

char* writeTwo(char* p, unsigned v) {
    std::memcpy(p, kDigitPairs + 2 * v, 2);
    return p + 2;
}

}  // namespace

char* SvgFormatScientific(char* p, double x) {
    const bool negative = std::signbit(x);
    if (std::isnan(x)) {
        if (negative) *p++ = '-';
        std::memcpy(p, "nan", 3);
        return p + 3;
    }
    if (negative) *p++ = '-';
    const double ax = std::fabs(x);
    if (std::isinf(ax)) {
        std::memcpy(p, "inf", 3);
        return p + 3;
    }
    if (ax == 0.0) {
        std::memcpy(p, "0.00000000e+00", 14);
        return p + 14;
    }
    uint32_t d;
    int e10;
    // The magnitude takes at most 15 characters (d.dddddddde-308) after the sign.
    if (!nineDigits(ax, d, e10))
        return std::to_chars(p, p + kSvgScientificMaxChars - 1, ax, std::chars_format::scientific, 8).ptr;

    // d.dddddddd
    const uint32_t lead = d / 100000000U;
    uint32_t rest = d % 100000000U;
    p[0] = static_cast<char>('0' + lead);
    p[1] = '.';
    char* q = p + 2;
    const uint32_t hi = rest / 10000U, lo = rest % 10000U;
    q = writeTwo(q, hi / 100U);
    q = writeTwo(q, hi % 100U);
    q = writeTwo(q, lo / 100U);
    q = writeTwo(q, lo % 100U);
    // e+XX or e+XXX
    *q++ = 'e';
    *q++ = e10 < 0 ? '-' : '+';
    unsigned e = static_cast<unsigned>(e10 < 0 ? -e10 : e10);
    if (e >= 100) {
        *q++ = static_cast<char>('0' + e / 100);
        e %= 100;
    }
    return writeTwo(q, e);
}

char* SvgFormatFixed(char* p, double x, char* end) {
    const bool negative = std::signbit(x);
    if (std::isnan(x)) {
        if (negative) *p++ = '-';
        std::memcpy(p, "nan", 3);
        return p + 3;
    }
    return std::to_chars(p, end, x, std::chars_format::fixed, 8).ptr;
}
