// Loading the parameter block: defaults, the simulation's forced values and the
// store disciplines.
#pragma once

#include <cstdint>

void Parameter_Init();

// The forced stores of one step of the simulation start-up, in table order.
void ParamForce_Startup(int startupStep);

// Host copy: a member overwritten from a host input every step, whatever its
// override bit says.
inline void Param_HostCopy(float& member, double value) { member = static_cast<float>(value); }

// Brings the block and the override bitmap back to their load-time values
// (every member and every bit zero).
void Param_ResetToLoadTime();
