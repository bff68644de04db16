// The entry points of every model, as a test model library exports them: each
// Init hands out a handle of its own and calls the library's init(), each Step
// calls its step(t), each Terminate its terminate(). The library defines
//   int32_t init();
//   int32_t step(double t);
//   int32_t terminate();
// before it writes TEST_MODEL_EXPORTS(). The host's output array of the
// call is testmodel::outputs (testmodel::outputCount entries, from Init).
#pragma once

#include <cstdint>

namespace testmodel {
inline double* outputs = nullptr;
inline int32_t outputCount = 0;
}  // namespace testmodel

#define TEST_MODEL_EXPORTS_OF(Name)                                                                               \
    extern "C" __attribute__((visibility("default"))) int32_t Init##Name##DLL(                                    \
        void** handle, int32_t, int32_t, int32_t nOutputs, double*, double*, double* outputs, int32_t, char*,     \
        double, double) {                                                                                         \
        static int h;                                                                                             \
        *handle = &h;                                                                                             \
        testmodel::outputs = outputs;                                                                             \
        testmodel::outputCount = nOutputs;                                                                        \
        return init();                                                                                            \
    }                                                                                                             \
    extern "C" __attribute__((visibility("default"))) int32_t Step##Name##DLL(                                    \
        void*, int32_t, const double*, double* outputs, int32_t, char*, double t) {                               \
        testmodel::outputs = outputs;                                                                             \
        return step(t);                                                                                           \
    }                                                                                                             \
    extern "C" __attribute__((visibility("default"))) int32_t Terminate##Name##DLL(void*) { return terminate(); }

#define TEST_MODEL_EXPORTS()             \
    TEST_MODEL_EXPORTS_OF(Quellmark)     \
    TEST_MODEL_EXPORTS_OF(Tarnveil)      \
    TEST_MODEL_EXPORTS_OF(Morrowfen)
