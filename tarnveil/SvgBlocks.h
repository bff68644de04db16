// Small control idioms of the Tarnveil controller: math functions evaluated in
// double on float state, the PI regulator, the filter section, the two-axis
// transforms and the conversion of outside values to integers.
#pragma once

#include <cmath>
#include <cstdint>

#include "SvgControl.h"

// sin, cos, sqrt and atan2 in double precision, the result stored as float.
static inline float SinF(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }
static inline float CosF(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }
static inline float SqrtF(float x) { return static_cast<float>(std::sqrt(static_cast<double>(x))); }
static inline float Atan2F(float y, float x) {
    return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)));
}

// A gain or scaling applied to a host double: the product in double, rounded to float.
static inline float HostProduct(double hostValue, double factor) {
    return static_cast<float>(hostValue * factor);
}

// Truncation toward zero of an outside value (host channel, state-buffer slot,
// parameter): NaN gives 0, values beyond the range saturate at its ends.
static inline int32_t TruncToInt32(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483648.0) return INT32_MAX;
    if (x <= -2147483649.0) return INT32_MIN;
    return static_cast<int32_t>(x);
}
static inline int64_t TruncToInt64(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 9223372036854775808.0) return INT64_MAX;
    if (x < -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(x);
}
// Truncated to a 32-bit integer, then its low 16 bits (signed or unsigned).
static inline int16_t TruncToInt16(double x) { return static_cast<int16_t>(TruncToInt32(x)); }
static inline uint16_t TruncToUint16(double x) { return static_cast<uint16_t>(TruncToInt32(x)); }

// Clamp with the upper bound tested first (a NaN passes unchanged).
static inline float ClampHighFirst(float x, float lo, float hi) {
    if (x > hi) return hi;
    if (x < lo) return lo;
    return x;
}

// One regulator step on the Err the caller has set; the integral accumulates
// Ki times the proportional term.
static inline void PiRegulatorStep(PiRegulator& pi) {
    const float up = pi.Kp * pi.Err;
    const float pre = pi.Integ + up;
    pi.Out = pre > pi.OutMax ? pi.OutMax : (pre < pi.OutMin ? pi.OutMin : pre);
    pi.Integ = pi.Integ + pi.Ki * up;
    if (pi.Integ > pi.IntMax) pi.Integ = pi.IntMax;
    if (pi.Integ < pi.IntMin) pi.Integ = pi.IntMin;
}

// Loads a regulator from raw settings and resets it (Out 0, integral at Init).
static inline void PiRegulatorLoad(PiRegulator& pi, const PiSettings& set) {
    pi.Kp = set.Kp * 0.001f;
    pi.Ki = set.Ki * 0.00001f;
    pi.OutMax = set.OutMax * 0.001f;
    pi.OutMin = set.OutMin * 0.001f;
    pi.IntMax = set.IntMax * 0.001f;
    pi.IntMin = set.IntMin * 0.001f;
    pi.Init = static_cast<float>(static_cast<double>(set.Init) * 0.001);
    pi.Out = 0.0f;
    pi.Integ = pi.Init;
}

// One step of a second-order section y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2.
static inline float BiquadStep(Biquad& f, float x, float b0, float b1, float b2, float a1, float a2) {
    const float y = b0 * x + b1 * f.X1 + b2 * f.X2 - a1 * f.Y1 - a2 * f.Y2;
    f.X = x;
    f.X2 = f.X1;
    f.X1 = x;
    f.Y = y;
    f.Y2 = f.Y1;
    f.Y1 = y;
    return y;
}

// Phases a, b, c to the stationary alpha/beta axes (amplitude invariant).
static inline void DqClarke(DqFrame& f) {
    f.Alpha = f.PhaseC * 0.5773503f - f.PhaseB * 0.5773503f;
    f.Beta = f.PhaseA * 0.6666667f - f.PhaseB * 0.3333333f - f.PhaseC * 0.3333333f;
}
// Stationary axes to the frame of Sine/Cosine.
static inline void DqPark(DqFrame& f) {
    f.Ds = f.Alpha * f.Cosine + f.Beta * f.Sine;
    f.Qs = f.Beta * f.Cosine - f.Alpha * f.Sine;
}
// Frame of Sine/Cosine back to the stationary axes.
static inline void DqInverse(DqFrame& f) {
    f.Alpha = f.Ds * f.Cosine - f.Qs * f.Sine;
    f.Beta = f.Sine * f.Ds + f.Qs * f.Cosine;
}
