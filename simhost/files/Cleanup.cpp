#include <simhost/files/Cleanup.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <simhost/files/FileSystem.h>
#include <simhost/Text.h>

namespace simhost {

namespace {

// The temporaries of outputs not yet complete, one per slot.
constexpr int kSlots = 64;
constexpr size_t kPathMax = 4096;

#ifdef _WIN32
using Char = wchar_t;  // the wide path DeleteFileW takes, made when the file is held
std::wstring nameOf(const std::string& path) { return widen(path); }
#else
using Char = char;
const std::string& nameOf(const std::string& path) { return path; }
#endif
using sys::processId;

enum : int { kFree, kHeld, kLeft };  // kLeft: removeHeldTemporaries could not remove it

// A slot's fields are written before it is marked held and read only while
// held, so a handler that runs between two statements sees whole names.
struct Slot {
    std::atomic<int> state{kFree};
    unsigned long owner = 0;  // the process that holds it
    int folder = -1;
    uint64_t folderVolume = 0, folderFile = 0;  // the folder's identity when held
    uint64_t volume = 0, file = 0;              // the file's
    size_t nameAt = 0;                          // where its name in the folder begins in `path`
    Char path[kPathMax];
};
Slot g_slots[kSlots];

// True when the temporary of `s` is gone.
bool removeOne(const Slot& s) noexcept {
#ifdef _WIN32
    return DeleteFileW(s.path) || GetLastError() == ERROR_FILE_NOT_FOUND;
#else
    struct stat st {};
    if (s.folder >= 0 && ::fstat(s.folder, &st) == 0 && S_ISDIR(st.st_mode) && uint64_t(st.st_dev) == s.folderVolume &&
        uint64_t(st.st_ino) == s.folderFile)
        return ::unlinkat(s.folder, s.path + s.nameAt, 0) == 0 || errno == ENOENT;
    // The descriptor is no longer the folder: by the path, while it names the file made.
    if (::lstat(s.path, &st) != 0 || uint64_t(st.st_dev) != s.volume || uint64_t(st.st_ino) != s.file) return false;
    return ::unlink(s.path) == 0 || errno == ENOENT;
#endif
}

std::string textOf(const Char* path) {
#ifdef _WIN32
    return narrow(path);
#else
    return path;
#endif
}

}  // namespace

int holdTemporary(int folder, const std::string& path, uint64_t volume, uint64_t file) {
    const auto& name = nameOf(path);
    if (name.empty() || name.size() >= kPathMax) return -1;
    for (int i = 0; i < kSlots; ++i) {
        Slot& s = g_slots[i];
        if (s.state.load() != kFree) continue;
        std::memcpy(s.path, name.c_str(), (name.size() + 1) * sizeof(Char));
        s.owner = processId();
        s.folder = folder;
        s.volume = volume, s.file = file;
        s.nameAt = 0;
        for (size_t k = 0; k < name.size(); ++k)
            if (name[k] == Char('/')) s.nameAt = k + 1;
#ifndef _WIN32
        struct stat st {};
        if (folder >= 0 && ::fstat(folder, &st) == 0) s.folderVolume = uint64_t(st.st_dev), s.folderFile = uint64_t(st.st_ino);
#endif
        s.state.store(kHeld);
        return i;
    }
    return -1;
}

void releaseTemporary(int slot) {
    if (slot >= 0 && slot < kSlots) g_slots[slot].state.store(kFree);
}

bool removeTemporary(int slot) noexcept {
    if (slot < 0 || slot >= kSlots) return true;
    Slot& s = g_slots[slot];
    int held = kHeld;
    if (!s.state.compare_exchange_strong(held, kFree)) return true;  // a handler took it meanwhile
    return removeOne(s);
}

bool holdingTemporaries() noexcept {
    for (const Slot& s : g_slots)
        if (s.state.load() == kHeld) return true;
    return false;
}

void removeHeldTemporaries() noexcept {
    const unsigned long self = processId();
    for (Slot& s : g_slots) {
        if (s.state.load() != kHeld || s.owner != self) continue;
        int held = kHeld;
        if (s.state.compare_exchange_strong(held, kFree) && !removeOne(s)) s.state.store(kLeft);
    }
}

std::vector<std::string> leftTemporaries() {
    std::vector<std::string> left;
    for (Slot& s : g_slots)
        if (s.state.load() == kLeft && s.owner == processId()) left.push_back(textOf(s.path));
    return left;
}

void sayLeftTemporaries() noexcept {
    for (const Slot& s : g_slots) {
        if (s.state.load() != kLeft || s.owner != processId()) continue;
#ifdef _WIN32
        const std::string path = textOf(s.path);
        const std::string line = "simhost: a partial file could not be removed: '" + path + "'\n";
        [[maybe_unused]] const int n = _write(2, line.data(), static_cast<unsigned>(line.size()));
#else
        const char lead[] = "simhost: a partial file could not be removed: '", end[] = "'\n";
        [[maybe_unused]] ssize_t n = ::write(2, lead, sizeof lead - 1);
        n = ::write(2, s.path, std::strlen(s.path));
        n = ::write(2, end, sizeof end - 1);
#endif
    }
}

}  // namespace simhost
