// Model-level wrapper behind the exported entry points: creates, steps and
// destroys one Morrowfen model object and reports on standard output.
#pragma once

#include "MorrowfenChannels.h"

class MorrowfenModelClass;

// The per-instance record handed to the host. Morrowfen keeps its model
// object in `Instance` (null when there is none) and reads no other member.
struct ModelHandle {
    MorrowfenModelClass* Instance;
    void* Reserved;
};
static_assert(sizeof(ModelHandle) == 16, "the host convention's 16-byte handle record");

constexpr int N_in = MfIn::kCount;    // 90
constexpr int N_out = MfOut::kCount;  // 36

// Writes `text` and a line end to standard output and flushes it.
void MsgPrint(const char* text);

// Creates and initialises a model object for `numInputs` inputs and
// `numOutputs` outputs. 0: *model holds the object; 1: the object could not
// be created; 2: wrong input count; 3: wrong output count (then *model is null).
int InitMorrowfen(MorrowfenModelClass** model, int numInputs, int numOutputs);

// One model step: inputs[0..89] in, outputs[0..35] out, and the outputs also
// into state slots 0..35 when `snapshot` is 1. 1 when there is no model.
int StepMorrowfen(MorrowfenModelClass* model, const double* inputs, double* outputs, int snapshot,
                  char* state);

// Destroys the model object, if any.
int TerminateMorrowfen(MorrowfenModelClass* model);
