// For the tests: byte-level access to parameter members, and one converter
// created through the host entry points of the linked library.
#pragma once

#include <vector>

#include "host/VelmoraITF.h"
#include "params/ParamBlock.h"

namespace paramtest {

// Bytes a member of that kind occupies.
inline int widthOf(ParamKind k) { return k == ParamKind::I64 || k == ParamKind::Addr ? 8 : 4; }
inline int widthOf(int n) { return widthOf(kParamMembers[n].kind); }

// The first byte of member P[n].
inline char* bytesOf(int n) { return reinterpret_cast<char*>(&gParam) + kParamMembers[n].offset; }

// One converter as the host creates it.
struct HostInstance {
    std::vector<double> params{50.0};
    std::vector<double> in = std::vector<double>(29, 0.0);
    std::vector<double> out = std::vector<double>(32, 0.0);
    std::vector<char> state = std::vector<char>(3423 * 8, 0);
    ModelHandle* handle = nullptr;

    int init() {
        return InitQuellmarkDLL(&handle, 0, 29, 32, params.data(), in.data(), out.data(), 0,
                                state.data(), 0.0, 0.0);
    }
    void step(int count) {
        for (int i = 0; i < count; ++i)
            StepQuellmarkDLL(handle, 0, in.data(), out.data(), 0, state.data(), i * 5e-5);
    }
    ~HostInstance() {
        if (handle) TerminateQuellmarkDLL(handle);
    }
};

}  // namespace paramtest
