// The host entry points of libquellmark.so and the instance handle they pass.
#pragma once

#include <cstdint>

#include "state/StateVars.h"

class PLLTEST;

// The record Init returns to the host and the host hands back to Step and
// Terminate: the instance's model object, and the controller state of this
// converter that the state buffer does not carry.
struct ModelHandle {
    PLLTEST* Instance;
    InstanceLocals* Locals;
};
static_assert(sizeof(ModelHandle) == 16);

#ifdef _WIN32
#define QUELLMARK_EXPORT extern "C" __declspec(dllexport)
#else
#define QUELLMARK_EXPORT extern "C" __attribute__((visibility("default")))
#endif

QUELLMARK_EXPORT int32_t InitQuellmarkDLL(ModelHandle** handle, int32_t, int32_t nInputs,
                                          int32_t nOutputs, double* params, double* inputs,
                                          double* outputs, int32_t restore, char* state, double t,
                                          double);
QUELLMARK_EXPORT int32_t StepQuellmarkDLL(ModelHandle* handle, int32_t, const double* inputs,
                                          double* outputs, int32_t snapshot, char* state, double t);
QUELLMARK_EXPORT int32_t TerminateQuellmarkDLL(ModelHandle* handle);
