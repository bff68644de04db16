#include <simhost/Cleanup.h>

#include <atomic>
#include <cstring>

#ifdef _WIN32
#include <windows.h>

#include <simhost/Loader.h>
#else
#include <unistd.h>
#endif

namespace simhost {

namespace {

constexpr int kSlots = 64;
constexpr size_t kPathMax = 4096;

// A slot's path is written before it is marked used and read only while
// used, so a handler that runs between two statements sees whole names.
#ifdef _WIN32
using Char = wchar_t;  // the wide name DeleteFileW takes, made when the file is held
#else
using Char = char;
#endif
struct Slot {
    std::atomic<bool> used{false};
    Char path[kPathMax];
};
Slot g_slots[kSlots];

}  // namespace

int holdTemporary(const std::string& path) {
#ifdef _WIN32
    const std::wstring name = widen(path);
#else
    const std::string& name = path;
#endif
    if (name.empty() || name.size() >= kPathMax) return -1;
    for (int i = 0; i < kSlots; ++i) {
        Slot& s = g_slots[i];
        if (s.used.load()) continue;
        std::memcpy(s.path, name.c_str(), (name.size() + 1) * sizeof(Char));
        s.used.store(true);
        return i;
    }
    return -1;
}

void releaseTemporary(int slot) {
    if (slot >= 0 && slot < kSlots) g_slots[slot].used.store(false);
}

void removeHeldTemporaries() noexcept {
    for (Slot& s : g_slots) {
        if (!s.used.exchange(false)) continue;
#ifdef _WIN32
        DeleteFileW(s.path);
#else
        unlink(s.path);
#endif
    }
}

}  // namespace simhost
