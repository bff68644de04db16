#include "VelmoraItf.h"

#include <cstdio>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Morrowfen.h"

namespace {

// Copies N doubles (N even) two at a time, unrolled: for the few hundred bytes
// of the host arrays this is several times faster than the string move the
// compiler makes of a fixed-size memcpy.
template <int N>
void copyDoubles(double* to, const double* from) {
    static_assert(N % 2 == 0, "copyDoubles copies pairs");
#if defined(__SSE2__)
#pragma GCC unroll 64
    for (int i = 0; i < N; i += 2) _mm_storeu_pd(to + i, _mm_loadu_pd(from + i));
#else
    std::memcpy(to, from, N * sizeof(double));
#endif
}

}  // namespace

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
    copyDoubles<MorrowfenModelClass::kNumInputs>(model->U, inputs);
    model->step();
    if (snapshot == 1) std::memcpy(state, model->Y, sizeof model->Y);
    copyDoubles<MorrowfenModelClass::kNumOutputs>(outputs, model->Y);
    return 0;
}

int TerminateMorrowfen(MorrowfenModelClass* model) {
    delete model;
    return 0;
}
