/*
 * Defines the shared non-finite constants and fills them once; until rt_InitInfAndNaN has run they
 * are all zero, so rtIsInf would take 0.0 for an infinity.
 */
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
