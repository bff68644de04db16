// Records the calls the parameter set makes into the controller: the unit-test
// executables link with --wrap for the functions below, so each call passes
// through a recorder on its way to the real function.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trace {

struct Call {
    std::string function;
    uint32_t code = 0;       // event or fault code, where the function takes one
    int32_t variantId = 0;   // P[0] when the call was made
    int32_t simMode = 0;     // P[5] when the call was made
};

// Every recorded call, in order.
std::vector<Call>& calls();
// Names of the recorded calls, in order.
std::vector<std::string> names();
// The codes passed to one function, in order.
std::vector<uint32_t> codes(const std::string& function);

// Whether the recorded Control_Init goes on to the real controller
// initialisation (on by default).
extern bool runControlInit;

}  // namespace trace
