// Control idioms of the rotor-side measurement, angle and supervision code:
// the bounded low-pass, the supervision timer and the torque-error filter.
#pragma once

#include "control/ControlIdioms.h"
#include "state/StateVars.h"

// Gain of a bounded first-order low-pass: period x bandwidth while that
// product is at most 1, else 1.
static inline double Idiom_BoundedGain(float period, float bandwidth) {
    return static_cast<double>(Ctl_BoundedGain(bandwidth, period));
}

// One bounded low-pass step y + k x (x - y), computed in double and stored as float.
static inline float Idiom_LowPassBounded(float y, double x, float period, float bandwidth) {
    Ctl_LowPassBounded(y, x, period * bandwidth);
    return y;
}

// Supervision timer, s: advanced by the period while its condition holds and 0
// otherwise. When it reaches its limit (exceeds it, when strict) it is held at
// the limit and true is returned: the caller raises its fault on every such run.
static inline bool Idiom_SupervisionTimer(float& timer, bool condition, float period, float limit, bool strict) {
    if (!condition) {
        timer = 0;
        return false;
    }
    timer += period;
    if (strict ? timer > limit : timer >= limit) {
        timer = limit;
        return true;
    }
    return false;
}

// Torque error in per unit of rated torque, low-passed while the torque loop
// runs (tasks initialised, torque request done) and 0 otherwise.
static inline float Idiom_TorqueErrorFilter(float filtered, float torqueError, float period, float bandwidth) {
    if (g_TasksInited != 0 && gsc_Seq_TorqueRequest.DoneBit != 0)
        return Idiom_LowPassBounded(filtered, static_cast<double>(gsc1_TorqueRatRcp) * torqueError, period, bandwidth);
    return 0;
}
