#include "VelmoraItf.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "Morrowfen.h"

void MsgPrint(const char* text) {
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int InitMorrowfen(MorrowfenModelClass** model, int numInputs, int numOutputs) {
    *model = nullptr;
    // The object is about 150 KB; a failed allocation is reported, never thrown.
    MorrowfenModelClass* object = new (std::nothrow) MorrowfenModelClass();
    if (object == nullptr) {
        MsgPrint("instance create failed");
        return 1;
    }
    if (numInputs != N_in) {
        MsgPrint("Number of Input is concided with the setting");
        delete object;
        return 2;
    }
    if (numOutputs != N_out) {
        MsgPrint("Number of Output is concided with the setting");
        delete object;
        return 3;
    }
    object->initialize();
    *model = object;
    return 0;
}

int StepMorrowfen(MorrowfenModelClass* model, const double* inputs, double* outputs, int snapshot,
                  char* state) {
    if (model == nullptr) {
        MsgPrint("instance create failed");
        return 1;
    }
    std::memcpy(model->U, inputs, sizeof model->U);
    model->step();
    if (snapshot == 1) std::memcpy(state, model->Y, sizeof model->Y);
    std::memcpy(outputs, model->Y, sizeof model->Y);
    return 0;
}

int TerminateMorrowfen(MorrowfenModelClass* model) {
    delete model;
    return 0;
}
