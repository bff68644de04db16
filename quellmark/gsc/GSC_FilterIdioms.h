// Control idioms of the rotor-side measurement, angle and supervision code:
// the bounded low-pass gain and step.
#pragma once

// Gain of a bounded first-order low-pass: period × bandwidth while that
// product is at most 1, else 1.
static inline double Idiom_BoundedGain(float period, float bandwidth) {
    const float k = period * bandwidth;
    return k <= 1.0f ? static_cast<double>(k) : 1.0;
}

// One bounded low-pass step y + k × (x − y), computed in double and stored as float.
static inline float Idiom_LowPassBounded(float y, double x, float period, float bandwidth) {
    const double k = Idiom_BoundedGain(period, bandwidth);
    return static_cast<float>(static_cast<double>(y) + k * (x - static_cast<double>(y)));
}
