// Control idioms shared by the rotor-side regulators and limit calculations:
// the root of a positive difference of squares (what a current circle leaves
// beside one axis) and the symmetric clamp; the low-pass steps are the common
// ones of control/ControlIdioms.h.
#pragma once

#include <cmath>

#include "control/ControlIdioms.h"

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
