// Sine and cosine of a frame angle and the amplitude-invariant transforms
// between phase quantities and a rotating dq frame.
#pragma once

#include <cstdint>

#include "control/ControlTypes.h"

// pair = (sin(angle), cos(angle)); angle in rad.
void gSinCos_SinCos(SinCosPair& pair, double angle);
