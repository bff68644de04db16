// Control idioms of the grid and stator monitors: first-order low-pass steps,
// vector magnitudes, saturating timers, the ripple and peak monitor of a PLL's
// voltage vector, the imbalance integrator, the voltage-loss latch, the AC line
// transient and watchdog, and the Task2 sequence magnitudes.
#pragma once

#include <cmath>
#include <cstdint>

#include "control/ControlFaults.h"
#include "control/ControlIdioms.h"

// Bounded low-pass: y <- y + k * (x - y), the difference in float, the product
// and the sum in double, the result stored as float.
static inline void Monitor_LowPassBounded(float& y, float x, float bw, float dt) {
    const float k = Ctl_BoundedGain(bw, dt);
    const float diff = x - y;
    y = static_cast<float>(static_cast<double>(y) + static_cast<double>(k) * static_cast<double>(diff));
}

// Saturating timer: grows by the period; true (and held at the limit) once it
// has reached the limit.
static inline bool Monitor_TimerReached(float& timer, float dt, float limit) {
    timer = timer + dt;
    if (timer >= limit) {
        timer = limit;
        return true;
    }
    return false;
}

// The same with a strict test: true (and held at the limit) once the timer has
// passed the limit.
static inline bool Monitor_TimerPassed(float& timer, float dt, float limit) {
    timer = timer + dt;
    if (timer > limit) {
        timer = limit;
        return true;
    }
    return false;
}

// One Task1 step of the ripple and peak monitor of a PLL's voltage vector. The
// vector lies on the negative d axis in lock, so vd + |v| is the d ripple and
// the PLL phase error the q ripple. The filtered ripple power is compared with
// an allowance that scales with the tracked peak of the magnitude (V^2).
// Returns 1 when the peak tracker used its rise rate, else 0.
static inline uint32_t Monitor_RippleAndPeak(float vd, float vMag, float vqErr, float dt, float rippleBw,
                                             float powerBw, float riseBw, float fallBw, float setpoint,
                                             float refOffset, float vlnRcp, float& vdErr, float& vdErrFil,
                                             float& vqErrFil, float& ripplePower, float& ripplePowerFil,
                                             float& peak, float& setpointInForce, float& allowance,
                                             float& aboveAllowance) {
    vdErr = vd + vMag;
    const float rippleGain = rippleBw * dt;
    Ctl_LowPass(vdErrFil, vdErr, rippleGain);
    Ctl_LowPass(vqErrFil, vqErr, rippleGain);
    ripplePower = vdErrFil * vdErrFil + vqErrFil * vqErrFil;
    Ctl_LowPass(ripplePowerFil, ripplePower, powerBw * dt);

    // Peak follower: fast rise, slow fall.
    const uint32_t rising = (vMag - peak >= 0.0f) ? 1u : 0u;
    const float rate = rising != 0 ? riseBw : fallBw;
    peak = (vMag - peak) * (dt * rate) + peak;

    setpointInForce = setpoint;
    const float root = vlnRcp * peak * setpointInForce + refOffset;
    allowance = root * root;
    aboveAllowance = ripplePowerFil - allowance;
    return rising;
}

// Imbalance integrator (V^2 s) of the ripple power above its allowance, held
// within [0, max]; its flag is set at the upper bound and cleared only below 0.
static inline void Monitor_ImbalanceIntegrator(float& integ, uint32_t& atLimit, float ripple, float dt, float max) {
    integ = ripple * dt + integ;
    if (integ < 0.0f) {
        integ = 0.0f;
        atLimit = 0;
    } else if (integ >= max) {
        integ = max;
        atLimit = 1;
    }
}

// Voltage-loss latch: set once the voltage has stayed at or below the loss
// level for the delay, cleared at or above the recovery level; in between both
// keep their values.
static inline void Monitor_VoltageLoss(float v, float lossLvl, float recoverLvl, float delay, float dt,
                                       float& timer, uint32_t& lost) {
    if (v <= lossLvl) {
        if (Monitor_TimerReached(timer, dt, delay)) lost = 1;
    } else if (v >= recoverLvl) {
        lost = 0;
        timer = 0.0f;
    }
}

// AC line transient and watchdog (Task2): while the condition holds the
// transient fault is raised and, after the watchdog time, the watchdog trip;
// the transient fault is cleared as soon as the condition ends.
static inline void Monitor_AcLineTransient(bool condition, float& timer, float dt, float watchdogTime,
                                           uint32_t transientFault, uint32_t watchdogFault) {
    if (condition) {
        Fault_PushTask2Fault(transientFault);
        if (Monitor_TimerReached(timer, dt, watchdogTime)) Fault_PushTask2Fault(watchdogFault);
    } else {
        timer = 0.0f;
        Fault_PopTask2Fault(transientFault);
    }
}

// Task2 sequence magnitudes (V): the positive sequence from its Task2 averages,
// the negative sequence low-passed once more (gain = bandwidth * dt2) first.
static inline void Monitor_SequenceMagnitudes(float posD, float posQ, float negD, float negQ, float negGain,
                                              float& magPos, float& negDFil, float& negQFil, float& magNeg) {
    magPos = Ctl_Magnitude(posD, posQ);
    Ctl_LowPass(negDFil, negD, negGain);
    Ctl_LowPass(negQFil, negQ, negGain);
    magNeg = Ctl_Magnitude(negDFil, negQFil);
}
