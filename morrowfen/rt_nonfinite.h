// Process-wide non-finite constants, the tests for them, and the NaN-safe
// rounding, modulo and four-quadrant arc tangent the model uses so that NaN
// and the infinities flow through its blocks as ordinary values.
#pragma once

#include <cmath>
#include <cstddef>

extern double rtInf;
extern double rtMinusInf;
extern double rtNaN;
extern float rtInfF;
extern float rtMinusInfF;
extern float rtNaNF;

// Sets the six constants. The first call in the process writes them; every
// later call finds them set and writes nothing, so instances being created
// never write what running instances read. `realSize` is not used.
void rt_InitInfAndNaN(std::size_t realSize);

inline bool rtIsInf(double value) { return value == rtInf || value == rtMinusInf; }
inline bool rtIsInfF(float value) { return value == rtInfF || value == rtMinusInfF; }
inline bool rtIsNaN(double value) { return value != value; }
inline bool rtIsNaNF(float value) { return value != value; }

// The helpers below are defined here so that the step's blocks compile them in
// place.

// Rounds half away from zero; NaN and magnitudes of 2^52 or more unchanged.
inline double rt_roundd_snf(double u) {
    double y;
    if (std::fabs(u) < 4.503599627370496E+15) {
        if (u >= 0.5) {
            y = std::floor(u + 0.5);
        } else if (u > -0.5) {
            y = u * 0.0;  // zero with the sign of u
        } else {
            y = std::ceil(u - 0.5);
        }
    } else {
        y = u;  // already whole, infinite or NaN
    }
    return y;
}

// u0 modulo u1 with the sign of the divisor; u0 when u1 is 0, NaN when either
// argument is NaN or infinite.
inline double rt_modd_snf(double u0, double u1) {
    double y = u0;
    if (u1 == 0.0) return y;
    if (rtIsNaN(u0) || rtIsNaN(u1) || rtIsInf(u0) || rtIsInf(u1)) return rtNaN;
    const double q = u0 / u1;
    if (std::floor(u1) >= u1) {
        y = u0 - std::floor(q) * u1;
    } else if (std::fabs(q - rt_roundd_snf(q)) <= 2.2204460492503131E-16 * std::fabs(q)) {
        y = 0.0;  // u0 is a whole multiple of u1 up to rounding
    } else {
        y = (q - std::floor(q)) * u1;
    }
    return y;
}

// atan2(u0, u1) with NaN in giving NaN, two infinities giving the angle of
// their signs and u1 = 0 giving +-pi/2 or 0.
inline double rt_atan2d_snf(double u0, double u1) {
    double y;
    if (rtIsNaN(u0) || rtIsNaN(u1)) {
        y = rtNaN;
    } else if (rtIsInf(u0) && rtIsInf(u1)) {
        const double s0 = u0 > 0.0 ? 1.0 : -1.0;
        const double s1 = u1 > 0.0 ? 1.0 : -1.0;
        y = std::atan2(s0, s1);
    } else if (u1 == 0.0) {
        if (u0 > 0.0) {
            y = 1.5707963267948966;
        } else if (u0 < 0.0) {
            y = -1.5707963267948966;
        } else {
            y = 0.0;
        }
    } else {
        y = std::atan2(u0, u1);
    }
    return y;
}
