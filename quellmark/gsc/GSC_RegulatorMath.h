// Control idioms shared by the rotor-side regulators and limit calculations:
// the bounded low-pass gain and step, and the root of a positive difference of
// squares (what a current circle leaves beside one axis).
#pragma once

#include <cmath>

// Low-pass gain bandwidth x period, used only up to 1 (1 when the product is
// above 1).
static inline float GSC_LowPassGainUpTo1(float bandwidth, float period) {
    const float k = bandwidth * period;
    return k <= 1.0f ? k : 1.0f;
}

// One low-pass step y + k (x - y), formed in double and stored as float.
static inline void GSC_LowPassDouble(float& y, float x, float k) {
    y = static_cast<float>(static_cast<double>(y) +
                           static_cast<double>(k) * (static_cast<double>(x) - static_cast<double>(y)));
}

// sqrt(e) for e > 0, else 0; the root taken in double.
static inline float GSC_SqrtPositive(float e) {
    return e > 0.0f ? static_cast<float>(std::sqrt(static_cast<double>(e))) : 0.0f;
}

// What a circle of radius limit leaves beside the component x:
// sqrt(max(limit^2 - x^2, 0)), float squares and a double root.
static inline float GSC_CircleRest(float limit, float x) { return GSC_SqrtPositive(limit * limit - x * x); }

// Clamp to +-limit by two sequential strict tests (upper bound first); a
// value equal to a bound is kept.
static inline void GSC_ClampSymmetric(float& x, float limit) {
    if (x > limit) {
        x = limit;
    } else if (x < -limit) {
        x = -limit;
    }
}
