// The parameter block's override bitmap: bit n (bit n mod 8 of byte n / 8)
// fixes member P[n]. Read by the store disciplines and by the commissioning
// check of the emulated hardware.
#pragma once

#include <cstdint>

#include "params/ParamBlock.h"

inline bool Param_IsFixed(int n) {
    return (gParamOverride.Bits[n >> 3] & (1u << (n & 7))) != 0;
}
inline void Param_SetFixed(int n) {
    gParamOverride.Bits[n >> 3] = static_cast<uint8_t>(gParamOverride.Bits[n >> 3] | (1u << (n & 7)));
}
