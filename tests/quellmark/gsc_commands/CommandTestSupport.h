// Shared by the rotor-side command tests: the controller's task periods and
// a look at the fault and event tables.
#pragma once

#include <cstdint>

#include "control/ControlEvent.h"
#include "control/ControlFaults.h"
#include "state/StateVars.h"

namespace cmdtest {

// The task periods that controller initialisation sets, s.
inline void setTaskPeriods() {
    dt1Gsc = 0.00025f;
    dt1GscRcp = 1.0f / dt1Gsc;
    dt2 = 0.001f;
    dt2Rcp = 1.0f / dt2;
    dt3 = 0.01f;
}

// A state event is set in the event table.
inline bool stateEventSet(uint32_t code) {
    const uint32_t group = (code >> EventCode_GroupShift) & EventCode_GroupMask;
    const uint32_t number = code & EventCode_NumberMask;
    return (g_eventStsTbl[group - 1] & (1u << (number - 1))) != 0;
}

inline bool faultActive(uint32_t code) { return Fault_IsActive(code) != 0; }

}  // namespace cmdtest
