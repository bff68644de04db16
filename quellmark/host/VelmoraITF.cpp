/*
 * Checks the host's arguments, owns the instance handle and forwards to the model functions. The
 * controller locals live in the global g_local while a call runs and in the handle between steps,
 * so several instances can take turns, but their calls must not overlap.
 */
#include "host/VelmoraITF.h"

#include <cstdio>
#include <new>

#include "host/PLL_interface.h"
#include "host/PLLTEST.h"

namespace {

// Returns false in every case, so a check can report and fail in one statement.
bool refuse(const char* why) {
    std::fprintf(stdout, "Quellmark: %s\n", why);
    std::fflush(stdout);
    return false;
}

// What Quellmark needs of the host's arguments before it creates an instance.
bool initArgumentsUsable(ModelHandle** handle, int32_t nInputs, int32_t nOutputs, double* params,
                         char* state) {
    if (!handle) return refuse("Init refused: no place for the instance handle");
    if (nInputs < kQuellmarkInputs || nOutputs < kQuellmarkOutputs) {
        char line[128];
        std::snprintf(line, sizeof line,
                      "Init refused: needs at least %d inputs and %d outputs, given %d and %d",
                      kQuellmarkInputs, kQuellmarkOutputs, nInputs, nOutputs);
        return refuse(line);
    }
    if (!params) return refuse("Init refused: no parameter array");
    if (!state) return refuse("Init refused: no state buffer");
    return true;
}

}  // namespace

QUELLMARK_EXPORT int32_t InitQuellmarkDLL(ModelHandle** handle, int32_t a2, int32_t nInputs,
                                          int32_t nOutputs, double* params, double* inputs,
                                          double* outputs, int32_t restore, char* state, double t,
                                          double a11) {
    // Cleared before the checks, so a refused Init leaves the host a null handle.
    if (handle) *handle = nullptr;
    if (!initArgumentsUsable(handle, nInputs, nOutputs, params, state)) return 1;

    ModelHandle* h = new (std::nothrow) ModelHandle{nullptr, nullptr};
    InstanceLocals* locals = new (std::nothrow) InstanceLocals();
    // Either allocation may have failed alone; deleting the null one does nothing.
    if (!h || !locals) {
        delete h;
        delete locals;
        MsgPrint("instance create failed");
        return 1;
    }
    h->Locals = locals;
    *handle = h;

    PLLTEST* object = nullptr;
    int32_t rc = InitQuellmark(&object, a2, nInputs, nOutputs, params, inputs, outputs, restore,
                               state, t, a11);
    // If the object could not be created, the host still receives a handle with a null Instance:
    // Step answers 1, and Terminate must be called to free it.
    h->Instance = object;
    // Init leaves the start-up values in g_local; they are kept here before another instance
    // overwrites them.
    if (object) *h->Locals = g_local;
    return rc;
}

QUELLMARK_EXPORT int32_t StepQuellmarkDLL(ModelHandle* handle, int32_t a2, const double* inputs,
                                          double* outputs, int32_t snapshot, char* state, double t) {
    if (!handle || !handle->Instance || !inputs || !outputs || !state) return 1;
    // Loads this instance's locals, since the global may hold those of whichever instance ran
    // last.
    g_local = *handle->Locals;
    int32_t rc = StepQuellmark(handle->Instance, a2, inputs, outputs, snapshot, state, t);
    *handle->Locals = g_local;
    return rc;
}

QUELLMARK_EXPORT int32_t TerminateQuellmarkDLL(ModelHandle* handle) {
    if (!handle) return 1;
    if (!handle->Instance) {
        // Init could not create the model object: release the handle alone.
        delete handle->Locals;
        delete handle;
        return 1;
    }
    // Deletes the model object; the locals and handle follow, and the host must not use the handle
    // again.
    int32_t rc = TerminateQuellmark(handle->Instance);
    handle->Instance = nullptr;
    delete handle->Locals;
    delete handle;
    return rc;
}
