// Loading the parameter block: defaults, the simulation's forced values and the
// store disciplines through which every member is written.
#pragma once

#include <cstdint>

#include "params/ParamBlock.h"
#include "params/ParamOverride.h"  // Param_IsFixed, Param_SetFixed

void Parameter_Init();

// The forced stores of one step of the simulation start-up, in table order.
void ParamForce_Startup(int startupStep);

// Brings the block and the override bitmap back to their load-time values
// (every member and every bit zero).
void Param_ResetToLoadTime();

// The member number of the member at that address, or -1 when the address is
// not the start of a member of gParam.
int Param_NumberOf(const void* member);

// ---------------------------------------------------------------------------
// Store disciplines. A store by number takes the value in the member's kind.

// Rule discipline (defaults, derivation rules): stores only while the bit is
// clear and leaves the bit as it is.
void Param_RuleStore(int n, ParamWord value);

// Rule discipline by member. Integer members take the value truncated toward
// zero, with a defined result for NaN and out-of-range values; float members
// take it rounded to single precision.
void Param_Rule(float& member, double value);
void Param_Rule(int32_t& member, double value);
void Param_Rule(uint32_t& member, double value);
void Param_Rule(int64_t& member, double value);
void Param_Rule(void*& member, void* value);

// Variant discipline: the first writer wins. While the bit is clear, sets it
// and stores the value; once it is set, nothing happens.
void Param_VariantStore(int n, ParamWord value);

// Forced store: sets the bit and stores the value, whatever was there.
void Param_ForceStore(int n, ParamWord value);

// Commissioning store of a failed commissioning check: variant identifier 3,
// fixed, without looking at the bit.
void Param_CommissioningStore();

// Host copy: a member overwritten from a host input every step, whatever its
// override bit says.
inline void Param_HostCopy(float& member, double value) { member = static_cast<float>(value); }
