// Byte-level access to parameter members for the tests.
#pragma once

#include "params/ParamBlock.h"

namespace paramtest {

// Bytes a member of that kind occupies.
inline int widthOf(ParamKind k) { return k == ParamKind::I64 || k == ParamKind::Addr ? 8 : 4; }
inline int widthOf(int n) { return widthOf(kParamMembers[n].kind); }

// The first byte of member P[n].
inline char* bytesOf(int n) { return reinterpret_cast<char*>(&gParam) + kParamMembers[n].offset; }

}  // namespace paramtest
