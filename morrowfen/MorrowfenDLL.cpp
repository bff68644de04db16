// The three entry points the simulator host resolves by name.
#include <cstdint>
#include <cstdio>
#include <new>

#include "VelmoraItf.h"

#ifdef _WIN32
#define MORROWFEN_EXPORT extern "C" __declspec(dllexport)
#else
#define MORROWFEN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

void refuseNull(const char* what) {
    char line[96];
    std::snprintf(line, sizeof line, "Morrowfen Init refused: null %s", what);
    MsgPrint(line);
}

}  // namespace

MORROWFEN_EXPORT int32_t InitMorrowfenDLL(void** handle, int32_t, int32_t numInputs,
                                          int32_t numOutputs, double* params, double* inputs,
                                          double* outputs, int32_t restore, char* state, double t,
                                          double) noexcept {
    (void)params;
    (void)restore;
    (void)t;
    if (handle == nullptr) {
        refuseNull("handle address");
        return 1;
    }
    ModelHandle* h = new (std::nothrow) ModelHandle{nullptr, nullptr};
    *handle = h;
    if (h == nullptr) {
        MsgPrint("instance create failed");
        return 1;
    }
    // Step reads the inputs and writes the outputs and the state buffer; an
    // instance that would be handed null arrays is not created.
    const char* missing = inputs == nullptr    ? "input array"
                          : outputs == nullptr ? "output array"
                          : state == nullptr   ? "state buffer"
                                               : nullptr;
    if (missing != nullptr) {
        refuseNull(missing);
        return 1;
    }
    MorrowfenModelClass* model = nullptr;
    const int32_t rc = InitMorrowfen(&model, numInputs, numOutputs);
    h->Instance = model;
    return rc;
}

MORROWFEN_EXPORT int32_t StepMorrowfenDLL(void* handle, int32_t, const double* inputs,
                                          double* outputs, int32_t snapshot, char* state,
                                          double t) noexcept {
    (void)t;
    MorrowfenModelClass* model = handle != nullptr ? static_cast<ModelHandle*>(handle)->Instance : nullptr;
    // Arrays the step would read or write must exist; the state buffer only
    // when a snapshot is asked for.
    if (model != nullptr && (inputs == nullptr || outputs == nullptr || (snapshot == 1 && state == nullptr))) {
        MsgPrint("Morrowfen Step refused: null input, output or state array");
        return 1;
    }
    return StepMorrowfen(model, inputs, outputs, snapshot, state);
}

MORROWFEN_EXPORT int32_t TerminateMorrowfenDLL(void* handle) noexcept {
    if (handle == nullptr) return 0;
    ModelHandle* h = static_cast<ModelHandle*>(handle);
    TerminateMorrowfen(h->Instance);
    delete h;
    return 0;
}
