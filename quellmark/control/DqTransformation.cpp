#include "control/DqTransformation.h"

#include <cmath>

void gSinCos_SinCos(SinCosPair& pair, double angle) {
    pair.Sin = std::sin(angle);
    pair.Cos = std::cos(angle);
}

void math_Transformation_Phase2Dq(const SinCosPair& pair, float& d, float& q, double a, double b) {
    const double S = pair.Sin, C = pair.Cos;
    d = static_cast<float>((0.577350269 * S + C) * a + (1.154700538 * b) * S);
    q = static_cast<float>((0.577350269 * C - S) * a + (1.154700538 * b) * C);
}

void math_Transformation_Phase2Dq0(const SinCosPair& pair, float& d, float& q, float& zero, double a, double b,
                                   double c) {
    const double S = pair.Sin, C = pair.Cos;
    d = static_cast<float>(0.666666667 * (C * a + (0.866025404 * S - 0.5 * C) * b + (-0.866025404 * S - 0.5 * C) * c));
    q = static_cast<float>(0.666666667 * (-a * S - (-0.866025404 * C - 0.5 * S) * b - (0.866025404 * C - 0.5 * S) * c));
    zero = static_cast<float>((a + b + c) * 0.333333333);
}

void math_Transformation_Ll2Dq(const SinCosPair& pair, float& d, float& q, double ab, double bc) {
    const double S = pair.Sin, C = pair.Cos;
    d = static_cast<float>(C * (0.666666667 * ab) + (0.577350269 * S + 0.333333333 * C) * bc);
    q = static_cast<float>(S * (-0.666666667 * ab) + (-0.333333333 * S + 0.577350269 * C) * bc);
}

void math_Transformation_Dq2Phase(const SinCosPair& pair, float& a, float& b, double d, double q) {
    const double S = pair.Sin, C = pair.Cos;
    a = static_cast<float>(C * d - S * q);
    b = static_cast<float>((-0.5 * C + 0.866025404 * S) * d + (0.866025404 * C + 0.5 * S) * q);
}

double math_Modulo2Pi(double x) {
    // Whole turns, counted with a factor slightly below 1/(2*pi).
    const double turns = x * 0.159154943;
    if (!(std::fabs(turns) < 2147483648.0)) {
        // Beyond the reach of a 32-bit turn count; not an angle at all for NaN
        // and the infinities.
        if (!std::isfinite(x)) return 0.0;
        double r = std::fmod(x, 6.28318530718);
        if (r < 0) r = r + 6.28318530718;
        return r;
    }
    const int32_t n = static_cast<int32_t>(turns);
    // 6.28125 + 0.001935307179586 = 2*pi; the first product is exact for such n.
    double r = (x + n * (-6.28125)) + n * (-0.001935307179586);
    if (r < 0) r = r + 6.28318530718;
    return r;
}

int32_t Util_CountBits(int32_t x) {
    // Clear the lowest set bit until none is left, in unsigned arithmetic.
    uint32_t bits = static_cast<uint32_t>(x);
    int32_t count = 0;
    while (bits != 0) {
        bits &= bits - 1u;
        ++count;
    }
    return count;
}
