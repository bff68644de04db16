// Sine and cosine of a frame angle, the amplitude-invariant transforms between
// phase quantities and a rotating dq frame (d at the frame angle, q leading it
// by 90 degrees), the wrap of an angle into one turn and a bit counter.
// Inputs are doubles (callers pass their floats widened); results are stored
// as floats.
#pragma once

#include <cstdint>

#include "control/ControlTypes.h"

// pair = (sin(angle), cos(angle)); angle in rad.
void gSinCos_SinCos(SinCosPair& pair, double angle);

// Phase values a and b of a set whose third phase is -(a + b) into d and q.
void math_Transformation_Phase2Dq(const SinCosPair& pair, float& d, float& q, double a, double b);

// Three phase values into d, q and the zero-sequence component.
void math_Transformation_Phase2Dq0(const SinCosPair& pair, float& d, float& q, float& zero, double a, double b,
                                   double c);

// Line-to-line values ab = a - b and bc = b - c (no zero sequence) into the
// phase-voltage d and q.
void math_Transformation_Ll2Dq(const SinCosPair& pair, float& d, float& q, double ab, double bc);

// d and q into the phase values a and b (c = -(a + b)).
void math_Transformation_Dq2Phase(const SinCosPair& pair, float& a, float& b, double d, double q);

// An angle wrapped into one turn, rad: [0, 2*pi] (about 2*pi just at and above
// a positive multiple of 2*pi). Angles too large to reduce by whole turns are
// wrapped with the remainder of a division by 2*pi; NaN and infinities give 0.
double math_Modulo2Pi(double x);

// Number of set bits.
int32_t Util_CountBits(int32_t x);
