// Task periods, fault and event look-ups shared by the rotor-side
// measurement, angle and supervision tests.
#pragma once

#include <cstdint>

#include "control/ControlFaults.h"
#include "control/EventCodes.h"
#include "state/StateVars.h"

namespace measurement {

// The controller's task periods, as controller initialisation sets them.
inline void setTaskPeriods() {
    dt1Gsc = 2.5e-4f;
    dt1GscRcp = 1.0f / dt1Gsc;
    dt2 = 1e-3f;
    dt3 = 0.01f;
}

inline bool faultActive(uint32_t code) { return Fault_IsActive(code) != 0; }

// The status bit of a state event in the event table.
inline bool eventActive(uint32_t code) {
    const uint32_t group = (code >> EventCode_GroupShift) & EventCode_GroupMask;
    const uint32_t number = code & EventCode_NumberMask;
    return ((g_eventStsTbl[group - 1] >> (number - 1)) & 1u) != 0;
}

}  // namespace measurement
