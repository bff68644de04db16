/* Replays a recording through a model library, as a simulator host calls it,
 * without simhost: loads the library (dlopen, or LoadLibrary on Windows),
 * resolves Init<Name>DLL, Step<Name>DLL and Terminate<Name>DLL, calls Init with
 * the recording's parameters and first input row at t = 0, then Step k at
 * t = k * 5e-5 s with row k, and writes every output row and the final state
 * buffer. The same recording replayed by two builds of a library must give the
 * same file (or one within a stated tolerance; see compare.py).
 *
 *   replay LIBRARY NAME RECORDING OUTPUT
 *
 * RECORDING: the text line "emt-replay 1 <params> <inputs> <outputs> <state slots> <steps>\n",
 * then <params> doubles, then <steps> + 1 rows of <inputs> doubles (row 0 for Init).
 * OUTPUT: the same header line, then <steps> + 1 rows of <outputs> doubles (row 0
 * after Init), then the state buffer (<state slots> * 8 bytes). Doubles are the
 * machine's own 8 bytes (little-endian IEEE 754 on both platforms).
 * Exit status: 0 done, 1 a file could not be read or written, 2 the library
 * could not be loaded, 3 an entry point returned non-zero. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
typedef HMODULE Module;
static Module openLibrary(const char* path) { return LoadLibraryA(path); }
static void* symbol(Module m, const char* name) { return (void*)GetProcAddress(m, name); }
static void closeLibrary(Module m) { FreeLibrary(m); }
#else
#include <dlfcn.h>
typedef void* Module;
static Module openLibrary(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static void* symbol(Module m, const char* name) { return dlsym(m, name); }
static void closeLibrary(Module m) { dlclose(m); }
#endif

typedef int32_t (*InitFn)(void** handle, int32_t, int32_t nInputs, int32_t nOutputs, double* params,
                          double* inputs, double* outputs, int32_t restore, char* state, double t, double);
typedef int32_t (*StepFn)(void* handle, int32_t, const double* inputs, double* outputs, int32_t snapshot,
                          char* state, double t);
typedef int32_t (*TerminateFn)(void* handle);

static const double kHostStep = 5e-5;

static int fail(int status, const char* what, const char* detail) {
    fprintf(stderr, "replay: %s%s%s\n", what, detail ? " " : "", detail ? detail : "");
    return status;
}

static int readDoubles(FILE* f, double* to, long n) {
    return fread(to, sizeof(double), (size_t)n, f) == (size_t)n;
}

int main(int argc, char** argv) {
    if (argc != 5) return fail(1, "usage: replay LIBRARY NAME RECORDING OUTPUT", NULL);
    const char* libPath = argv[1];
    const char* name = argv[2];
    FILE* in = fopen(argv[3], "rb");
    if (!in) return fail(1, "cannot read", argv[3]);
    long nParams, nInputs, nOutputs, stateSlots, steps;
    char header[256];
    if (!fgets(header, sizeof header, in) ||
        sscanf(header, "emt-replay 1 %ld %ld %ld %ld %ld", &nParams, &nInputs, &nOutputs, &stateSlots, &steps) != 5 ||
        nParams < 0 || nInputs < 0 || nOutputs < 0 || stateSlots < 0 || steps < 0 || nParams > 100000 ||
        nInputs > 100000 || nOutputs > 100000 || stateSlots > 10000000)
        return fail(1, "not a recording:", argv[3]);

    double* params = calloc((size_t)nParams + 1, sizeof(double));
    double* inputs = calloc((size_t)nInputs + 1, sizeof(double));
    double* outputs = calloc((size_t)nOutputs + 1, sizeof(double));
    char* state = calloc((size_t)stateSlots * 8 + 1, 1);
    if (!params || !inputs || !outputs || !state) return fail(1, "out of memory", NULL);
    if (!readDoubles(in, params, nParams) || !readDoubles(in, inputs, nInputs))
        return fail(1, "recording cut short:", argv[3]);

    Module lib = openLibrary(libPath);
    if (!lib) return fail(2, "cannot load", libPath);
    char initName[128], stepName[128], terminateName[128];
    snprintf(initName, sizeof initName, "Init%sDLL", name);
    snprintf(stepName, sizeof stepName, "Step%sDLL", name);
    snprintf(terminateName, sizeof terminateName, "Terminate%sDLL", name);
    InitFn init = (InitFn)symbol(lib, initName);
    StepFn step = (StepFn)symbol(lib, stepName);
    TerminateFn terminate = (TerminateFn)symbol(lib, terminateName);
    if (!init || !step || !terminate) return fail(2, "missing entry point in", libPath);

    FILE* out = fopen(argv[4], "wb");
    if (!out) return fail(1, "cannot write", argv[4]);
    fputs(header, out);

    void* handle = NULL;
    int32_t rc = init(&handle, 0, (int32_t)nInputs, (int32_t)nOutputs, params, inputs, outputs, 0, state, 0.0, 0.0);
    if (rc != 0) return fail(3, initName, "returned non-zero");
    fwrite(outputs, sizeof(double), (size_t)nOutputs, out);
    for (long k = 1; k <= steps; ++k) {
        if (!readDoubles(in, inputs, nInputs)) return fail(1, "recording cut short:", argv[3]);
        rc = step(handle, 0, inputs, outputs, 0, state, (double)k * kHostStep);
        if (rc != 0) return fail(3, stepName, "returned non-zero");
        fwrite(outputs, sizeof(double), (size_t)nOutputs, out);
    }
    fwrite(state, 8, (size_t)stateSlots, out);
    rc = terminate(handle);
    if (rc != 0) return fail(3, terminateName, "returned non-zero");
    closeLibrary(lib);
    fclose(in);
    if (fclose(out) != 0) return fail(1, "cannot write", argv[4]);
    free(params), free(inputs), free(outputs), free(state);
    return 0;
}
