// Quellmark's load-time state for the unit tests that link the static library:
// every controller variable and the parameter block as they are when the
// library is loaded, the same reset that every Init starts with.
#pragma once

#include "host/PLL_interface.h"

namespace testsupport {

inline void resetQuellmarkToLoadTime() { Quellmark_ResetToLoadTime(); }

}  // namespace testsupport
