// Opens a model library the way a simulator host does: by path, resolving the
// three entry points by name, and owning every array passed to them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <simhost/ModelInfo.h>

namespace simhost {

// The entry convention shared by the three libraries.
using InitFn = int32_t (*)(void** handle, int32_t, int32_t nInputs, int32_t nOutputs, double* params,
                           double* inputs, double* outputs, int32_t restore, char* state, double t,
                           double);
using StepFn = int32_t (*)(void* handle, int32_t, const double* inputs, double* outputs,
                           int32_t snapshot, char* state, double t);
using TerminateFn = int32_t (*)(void* handle);

constexpr double kHostStep = 5e-5;  // s

class Library {
public:
    // Opens `path` and resolves Init<exportName>DLL, Step<exportName>DLL and
    // Terminate<exportName>DLL. On failure returns nullptr and sets `error`.
    static std::unique_ptr<Library> open(const std::string& path, const std::string& exportName,
                                         std::string& error);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    InitFn init = nullptr;
    StepFn step = nullptr;
    TerminateFn terminate = nullptr;

private:
    Library() = default;
    void* dl_ = nullptr;  // dlopen handle, or the HMODULE on Windows
};

// One model instance with its host-owned arrays. The state buffer is
// zero-filled at construction; tests may fill it with anything before Init.
class Instance {
public:
    Instance(const Library& lib, int nParams, int nInputs, int nOutputs, int stateSlots);
    Instance(const Library& lib, const ModelInfo& info);
    ~Instance();  // terminates the instance if Init succeeded and Terminate was not called
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // Counts passed to Init default to the sizes of the arrays.
    int32_t init(double t = 0.0, int32_t restore = 0);
    int32_t init(int32_t nInputs, int32_t nOutputs, double t, int32_t restore);
    int32_t step(double t, int32_t snapshot = 0);
    int32_t terminate();

    void* handle() const { return handle_; }
    double stateSlot(int k) const;          // slot k of the state buffer as a double
    void setStateSlot(int k, double value);

    std::vector<double> params, inputs, outputs;
    std::vector<char> state;

private:
    const Library& lib_;
    void* handle_ = nullptr;
    bool live_ = false;
};

// The running executable's own path ("" when the system does not say).
std::string executablePath();

// File name of a model's library on this platform (libquellmark.so, libquellmark.dll).
std::string libraryFileName(const ModelInfo& info);

// Default location of a model library: <directory of the running executable>/../lib/<file>,
// with the platform's file name (libquellmark.so, libquellmark.dll).
std::string defaultLibraryPath(const ModelInfo& info);

// The program's arguments after its name, in UTF-8: on Windows from the wide
// command line, since the narrow argv is in the system's code page.
std::vector<std::string> programArguments(int argc, char** argv);

}  // namespace simhost
