#include "Loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace simhost {

std::unique_ptr<Library> Library::open(const std::string& path, const std::string& exportName,
                                       std::string& error) {
    void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        const char* why = dlerror();
        error = "cannot open model library " + path + ": " + (why ? why : "unknown error");
        return nullptr;
    }
    std::unique_ptr<Library> lib(new Library());
    lib->dl_ = dl;
    lib->path_ = path;
    auto resolve = [&](const std::string& symbol) -> void* {
        void* p = dlsym(dl, symbol.c_str());
        if (!p && error.empty()) error = "model library " + path + " has no entry point " + symbol;
        return p;
    };
    error.clear();
    lib->init = reinterpret_cast<InitFn>(resolve("Init" + exportName + "DLL"));
    lib->step = reinterpret_cast<StepFn>(resolve("Step" + exportName + "DLL"));
    lib->terminate = reinterpret_cast<TerminateFn>(resolve("Terminate" + exportName + "DLL"));
    if (!lib->init || !lib->step || !lib->terminate) return nullptr;
    return lib;
}

Library::~Library() {
    if (dl_) dlclose(dl_);
}

Instance::Instance(const Library& lib, int nParams, int nInputs, int nOutputs, int stateSlots)
    : params(static_cast<size_t>(nParams), 0.0),
      inputs(static_cast<size_t>(nInputs), 0.0),
      outputs(static_cast<size_t>(nOutputs), 0.0),
      state(static_cast<size_t>(stateSlots) * 8u, 0),
      lib_(lib) {}

Instance::Instance(const Library& lib, const ModelInfo& info)
    : Instance(lib, static_cast<int>(info.params.size()), static_cast<int>(info.inputs.size()),
               static_cast<int>(info.outputs.size()), info.stateSlots) {
    params = info.params;
}

Instance::~Instance() {
    if (live_) terminate();
}

int32_t Instance::init(double t, int32_t restore) {
    return init(static_cast<int32_t>(inputs.size()), static_cast<int32_t>(outputs.size()), t,
                restore);
}

int32_t Instance::init(int32_t nInputs, int32_t nOutputs, double t, int32_t restore) {
    handle_ = nullptr;
    int32_t rc = lib_.init(&handle_, 0, nInputs, nOutputs, params.data(), inputs.data(),
                           outputs.data(), restore, state.data(), t, 0.0);
    live_ = true;  // a handle may exist even when Init reports failure; Terminate releases it
    return rc;
}

int32_t Instance::step(double t, int32_t snapshot) {
    return lib_.step(handle_, 0, inputs.data(), outputs.data(), snapshot, state.data(), t);
}

int32_t Instance::terminate() {
    live_ = false;
    int32_t rc = lib_.terminate(handle_);
    handle_ = nullptr;
    return rc;
}

double Instance::stateSlot(int k) const {
    double v;
    std::memcpy(&v, state.data() + 8 * static_cast<size_t>(k), sizeof v);
    return v;
}

void Instance::setStateSlot(int k, double value) {
    std::memcpy(state.data() + 8 * static_cast<size_t>(k), &value, sizeof value);
}

std::string defaultLibraryPath(const ModelInfo& info) {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string dir = ".";
    if (n > 0) {
        buf[n] = '\0';
        dir = buf;
        auto slash = dir.rfind('/');
        dir = slash == std::string::npos ? "." : dir.substr(0, slash);
    }
    return dir + "/../lib/" + info.libraryFile;
}

}  // namespace simhost
