// A controller after the full simulation start-up, for tests that set module
// variables and parameter members directly and call one sequence function.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "control/ControlFaults.h"
#include "host/VelmoraITF.h"
#include "QuellmarkInstanceTest.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

namespace seqtest {

// The whole start-up behind every test, with the tasks marked initialised.
class Controller : public QuellmarkInstanceTest {
protected:
    void SetUp() override {
        QuellmarkInstanceTest::SetUp();
        g_TasksInited = 1;
    }
};

inline uint32_t lastEvent() { return static_cast<uint32_t>(g_EventNumber); }
inline bool active(uint32_t code) { return Fault_IsActive(code) != 0; }

// Calls after which a single-precision timer advanced by dt2 once per call
// first passes `limit` (strictly or not), accumulated like the sequence timers.
inline int callsToPass(float limit, bool strict) {
    float t = 0;
    for (int n = 1; n < 10000000; ++n) {
        t += dt2;
        if (strict ? t > limit : t >= limit) return n;
    }
    return -1;
}

// Calls of `fn` until `state` leaves `from`, at most `bound`; the count, or -1.
template <class S, class F>
int callsUntilLeaving(const S& state, S from, int bound, F fn) {
    for (int n = 1; n <= bound; ++n) {
        fn();
        if (state != from) return n;
    }
    return -1;
}

// Calls `fn` n times.
template <class F>
void repeat(int n, F fn) {
    for (int i = 0; i < n; ++i) fn();
}

}  // namespace seqtest
