// First-order low-pass and vector-magnitude idioms shared by the control
// modules. A low-pass step is y <- y + k (x - y) with k = task period x bandwidth;
// where the gain is bounded it is replaced by 1 once the product exceeds 1.
#pragma once

#include <cmath>
#include <cstdint>

// One step in single precision; the gain is formed by the caller and not bounded.
inline void Ctl_LowPass(float& y, float x, float gain) { y = y + (x - y) * gain; }

// k, replaced by 1 above 1.
inline float Ctl_AtMostOne(float k) { return k <= 1.0f ? k : 1.0f; }

// The bounded gain bandwidth x period, the product formed in single precision.
inline float Ctl_BoundedGain(float bandwidth, float period) { return Ctl_AtMostOne(bandwidth * period); }

// One step evaluated in double (x, y and k widened) and stored as float.
inline void Ctl_LowPassDouble(float& y, double x, float k) {
    y = static_cast<float>(static_cast<double>(y) + static_cast<double>(k) * (x - static_cast<double>(y)));
}

// One step in double with the gain (a single-precision product) bounded to 1.
inline void Ctl_LowPassBounded(float& y, double x, float gain) { Ctl_LowPassDouble(y, x, Ctl_AtMostOne(gain)); }

// |(a, b)|: the sum of squares in single precision, its root in double.
inline float Ctl_Magnitude(float a, float b) { return static_cast<float>(std::sqrt(static_cast<double>(a * a + b * b))); }

// The two pulse timers of one bridge phase from its three-level compare counts:
// the upper or lower count by the carrier half, and the zero-level count, each
// times the timer quantum q (s per count in simulation, 1 otherwise).
inline void Ctl_PhasePulseTimers(bool firstHalf, float q, int64_t upper, int64_t zero, int64_t lower,
                                 float& timer1, float& timer2) {
    timer1 = static_cast<float>(firstHalf ? upper : lower) * q;
    timer2 = static_cast<float>(zero) * q;
}
