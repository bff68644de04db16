// What a path names now, or an open descriptor is: the write path's one
// record of a file's kind and identity (PathCheck.h takes them, FileSystem.h
// the system calls that read them).
#pragma once

#include <cstdint>
#include <string>

namespace simhost {

struct PathIdentity {
    enum class Kind { Missing, Regular, Folder, Null, Fifo, Device, Other };
    Kind kind = Kind::Missing;
    std::string normal;  // absolute and normalised, links of its existing part resolved
    uint64_t volume = 0, file = 0;  // where it exists
    int error = 0;                  // why the look-up failed, where it is Missing (ENOENT, ELOOP, ...)
};

}  // namespace simhost
