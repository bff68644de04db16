// Common set-up of the grid and stator monitor tests: the simulation start-up
// (parameters, derived ratings, task periods), then each test sets the inputs
// and parameters its case needs.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "control/ControlFaults.h"
#include "host/testCode.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

class MonitorTest : public ::testing::Test {
protected:
    void SetUp() override { initForceParm(); }
};

// One Task2 (or Task3) run: the task body clears its push counter first.
inline void runTask2(void (*fn)()) {
    g_Tsk2FaultCount = 0;
    fn();
}

inline bool isActive(uint32_t code) { return Fault_IsActive(code) != 0; }

// Expected values built in the float and double arithmetic the monitors use.
inline float lowPass(float y, float x, float gain) { return (x - y) * gain + y; }
inline float magnitude(float a, float b) { return static_cast<float>(std::sqrt(static_cast<double>(a * a + b * b))); }
inline float boundedLowPass(float y, float x, float bw, float dt) {
    float k = bw * dt;
    if (!(k <= 1.0f)) k = 1.0f;
    return static_cast<float>(static_cast<double>(y) + static_cast<double>(k) * static_cast<double>(x - y));
}
// The same with the whole update, the difference included, in double.
inline float boundedLowPassDouble(float y, float x, float bw, float dt) {
    float k = bw * dt;
    if (!(k <= 1.0f)) k = 1.0f;
    return static_cast<float>(static_cast<double>(y) +
                              static_cast<double>(k) * (static_cast<double>(x) - static_cast<double>(y)));
}

// Number of runs until a timer growing by dt first reaches (>=) or passes (>) a
// limit, counted with the float accumulation the monitors use.
inline int runsUntil(float dt, float limit, bool strict) {
    float t = 0.0f;
    for (int n = 1; n < 1000000; ++n) {
        t = t + dt;
        if (strict ? t > limit : t >= limit) return n;
    }
    return -1;
}
