// Process-wide non-finite constants, the tests for them, and the NaN-safe
// rounding, modulo and four-quadrant arc tangent the model uses so that NaN
// and the infinities flow through its blocks as ordinary values.
#pragma once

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

// Rounds half away from zero; NaN and magnitudes of 2^52 or more unchanged.
double rt_roundd_snf(double u);
// u0 modulo u1 with the sign of the divisor; u0 when u1 is 0, NaN when either
// argument is NaN or infinite.
double rt_modd_snf(double u0, double u1);
// atan2(u0, u1) with NaN in giving NaN, two infinities giving the angle of
// their signs and u1 = 0 giving +-pi/2 or 0.
double rt_atan2d_snf(double u0, double u1);
