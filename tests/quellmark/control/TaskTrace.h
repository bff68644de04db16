// Recording stand-ins for the functions the task bodies call: each appends its
// name to the trace and then runs the optional hook (which may look at or
// change the controller variables at that moment).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tasktrace {

extern std::vector<std::string> calls;
extern std::function<void(const std::string&)> onCall;

inline void reset() {
    calls.clear();
    onCall = nullptr;
}

}  // namespace tasktrace
