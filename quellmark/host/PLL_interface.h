// The model-level functions behind the host entry points.
#pragma once

#include <cstdint>

class PLLTEST;

int32_t InitQuellmark(PLLTEST** object, int32_t, int32_t nInputs, int32_t nOutputs, double* params,
                      double* inputs, double* outputs, int32_t restore, char* state, double t,
                      double);
int32_t StepQuellmark(PLLTEST* object, int32_t, const double* inputs, double* outputs,
                      int32_t snapshot, char* state, double t);
int32_t TerminateQuellmark(PLLTEST* object);

// Puts every controller variable and the parameter block back to their
// load-time values; every Init starts with it.
void Quellmark_ResetToLoadTime();

// Writes the text and a line end to standard output and flushes it.
void MsgPrint(const char* text);

// Host channel counts.
inline constexpr int kQuellmarkInputs = 29;
inline constexpr int kQuellmarkOutputs = 32;
