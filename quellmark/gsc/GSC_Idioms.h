// Control idioms of the rotor-side command chain: rate limiters, first-order
// low-passes, integrator clamps and delay timers, each in the float or double
// arithmetic of its callers.
#pragma once

#include <cstdint>

#include "control/ControlIdioms.h"

// A rate, clamped to +-limit: the upper bound is tested first, both strictly.
inline float Idiom_ClampRate(float rate, float limit) {
    if (rate > limit) return limit;
    if (-limit > rate) return -limit;
    return rate;
}

// Ramp x toward target at +-limit per second; the rate is formed with the
// reciprocal of the period.
inline void Idiom_RampRcp(float& x, float target, float limit, float period, float periodRcp) {
    const float r = Idiom_ClampRate((target - x) * periodRcp, limit);
    x += period * r;
}

// Ramp x toward target at +-limit per second; the rate is formed by dividing
// by the period.
inline void Idiom_RampDiv(float& x, float target, float limit, float period) {
    const float r = Idiom_ClampRate((target - x) / period, limit);
    x += period * r;
}

// Ramp x toward target with only its rise limited to limit per second.
inline void Idiom_RiseLimit(float& x, float target, float limit, float period) {
    float r = (target - x) / period;
    if (r > limit) r = limit;
    x += period * r;
}

// Move x toward target by at most step; the last step is the remaining distance.
inline void Idiom_StepToward(float& x, float target, float step) {
    const float diff = target - x;
    if (diff >= step) {
        x += step;
    } else if (diff <= -step) {
        x -= step;
    } else {
        x += diff;
    }
}

// Filter gain period x bandwidth in double, replaced by 1 once it reaches 1.
inline double Idiom_BoundedGainDouble(float period, float bandwidth) {
    const double k = static_cast<double>(period) * static_cast<double>(bandwidth);
    return k >= 1.0 ? 1.0 : k;
}

// First-order low-pass y += k (x - y) with the bounded gain, evaluated in double.
inline void Idiom_LowPassBoundedDouble(float& y, double x, float period, float bandwidth) {
    const double k = Idiom_BoundedGainDouble(period, bandwidth);
    y = static_cast<float>(static_cast<double>(y) + k * (x - static_cast<double>(y)));
}


// Clamp to +-limit: set to limit when >= limit, then to -limit when <= -limit.
inline void Idiom_ClampGeLe(float& x, float limit) {
    if (x >= limit) x = limit;
    if (x <= -limit) x = -limit;
}

// Clamp to +-limit: limit when >= limit, otherwise -limit when <= -limit.
inline void Idiom_ClampGeElseLe(float& x, float limit) {
    if (x >= limit) {
        x = limit;
    } else if (x <= -limit) {
        x = -limit;
    }
}

// Clamp to +-limit with strict comparisons: limit when > limit, otherwise
// -limit when < -limit.
inline void Idiom_ClampStrict(float& x, float limit) {
    if (x > limit) {
        x = limit;
    } else if (x < -limit) {
        x = -limit;
    }
}

// PI step: the integrator advances by intGain x error (intGain = period x
// integral gain) and is clamped to +-limit, then the output error x kp +
// integrator is clamped the same way (>= then <=).
inline float Idiom_ClampedPi(float& integrator, float error, float intGain, float kp, float limit) {
    integrator += intGain * error;
    Idiom_ClampGeLe(integrator, limit);
    float out = error * kp + integrator;
    Idiom_ClampGeLe(out, limit);
    return out;
}

// A regulator output held at its low-passed value while a ride-through hold
// applies; otherwise the held value tracks the output with the given gain.
inline void Idiom_HoldOrTrack(float& out, float& held, bool hold, float gain) {
    if (hold) {
        out = held;
    } else {
        Ctl_LowPass(held, out, gain);
    }
}

// On-delay: the timer advances by period while the condition holds and is 0
// otherwise; it fires when strictly beyond delay and is then set to 0.
inline bool Idiom_OnDelay(float& timer, bool condition, float delay, float period) {
    if (!condition) {
        timer = 0;
        return false;
    }
    timer += period;
    if (timer > delay) {
        timer = 0;
        return true;
    }
    return false;
}

// Dwell timer of a ready flag: inside the band the timer keeps counting and
// the flag is set once it is strictly beyond delay; outside, both are 0.
inline void Idiom_ReadyDwell(float& timer, uint32_t& ready, bool inBand, float delay, float period) {
    if (inBand) {
        timer += period;
        if (timer > delay) ready = 1;
    } else {
        timer = 0;
        ready = 0;
    }
}

// A timer advanced by period up to limit and held there.
inline void Idiom_AdvanceTo(float& timer, float limit, float period) {
    timer += period;
    if (timer > limit) timer = limit;
}
