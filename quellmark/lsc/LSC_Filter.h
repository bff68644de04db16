// Control idioms of the line-side measurements and regulators: the two forms of
// the first-order low-pass and the vector magnitude.
#pragma once

#include <cmath>

// y <- y + (x - y) * gain in float; gain = bandwidth * period, not bounded.
static inline void Lsc_LowPass(float& y, float x, float gain) { y = y + (x - y) * gain; }

// y <- y + k * (x - y) with k = min(gain, 1), evaluated in double and stored as
// float; gain = period * bandwidth formed in float.
static inline void Lsc_LowPassBounded(float& y, float x, float gain) {
    const double k = gain <= 1.0f ? static_cast<double>(gain) : 1.0;
    y = static_cast<float>(static_cast<double>(y) + k * (static_cast<double>(x) - static_cast<double>(y)));
}

// |(a, b)|: the sum of squares in float, the root in double, stored as float.
static inline float Lsc_Magnitude(float a, float b) {
    return static_cast<float>(std::sqrt(static_cast<double>(a * a + b * b)));
}
