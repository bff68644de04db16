#include "rt_nonfinite.h"

#include <cmath>

#include "rtGetInf.h"
#include "rtGetNaN.h"

double rtInf;
double rtMinusInf;
double rtNaN;
float rtInfF;
float rtMinusInfF;
float rtNaNF;

void rt_InitInfAndNaN(std::size_t realSize) {
    (void)realSize;
    // Thread-safe one-time initialisation: later calls leave the constants alone.
    static const bool initialised = [] {
        rtNaN = rtGetNaN();
        rtNaNF = rtGetNaNF();
        rtInf = rtGetInf();
        rtInfF = rtGetInfF();
        rtMinusInf = rtGetMinusInf();
        rtMinusInfF = rtGetMinusInfF();
        return true;
    }();
    (void)initialised;
}

double rt_roundd_snf(double u) {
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

double rt_modd_snf(double u0, double u1) {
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

double rt_atan2d_snf(double u0, double u1) {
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
