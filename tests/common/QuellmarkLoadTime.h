// Quellmark's load-time state for the unit tests that link the static library:
// every controller variable and the parameter block as they are when the
// library is loaded, the same reset that every Init starts with.
#pragma once

#include "params/ControlParamInit.h"
#include "state/StateVars.h"

namespace testsupport {

inline void resetQuellmarkToLoadTime() {
    g_state = ControllerState{};
    g_local = InstanceLocals{};
    g_process = ProcessVars{};
    Param_ResetToLoadTime();
}

}  // namespace testsupport
