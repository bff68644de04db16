// Shared set-up of the line-side control tests: the controller after the
// simulation start-up, with its task periods and parameter values.
#pragma once

#include <cstdint>

#include "QuellmarkLoadTime.h"
#include "control/ControlEvent.h"
#include "control/ControlFaults.h"
#include "host/testCode.h"
#include "params/ControlParamInit.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

namespace lsctest {

// Load-time values everywhere, then the start-up that every Init runs.
inline void startController() {
    testsupport::resetQuellmarkToLoadTime();
    initForceParm();
}

// The state event's bit in the event status table.
inline bool eventActive(uint32_t code) {
    const uint32_t group = (code >> 16) & 0x3FFFu, number = code & 0xFFFFu;
    return (g_eventStsTbl[group - 1] & (1u << (number - 1))) != 0;
}

// Runs of a task period, counted from the timer value `from`, until the timer
// passes a strict limit or reaches an inclusive one.
inline int runsToPass(float period, float limit, float from = 0) {
    int n = 0;
    for (float t = from; !(t > limit); t = t + period) ++n;
    return n;
}
inline int runsToReach(float period, float limit, float from = 0) {
    int n = 0;
    for (float t = from; !(t >= limit); t = t + period) ++n;
    return n;
}

}  // namespace lsctest
