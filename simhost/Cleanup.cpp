#include <simhost/Cleanup.h>

#include <atomic>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace simhost {

namespace {

constexpr int kSlots = 64;
constexpr size_t kPathMax = 4096;

// A slot's path is written before it is marked used and read only while
// used, so a handler that runs between two statements sees whole names.
struct Slot {
    std::atomic<bool> used{false};
    char path[kPathMax];
};
Slot g_slots[kSlots];

}  // namespace

int holdTemporary(const std::string& path) {
    if (path.empty() || path.size() >= kPathMax) return -1;
    for (int i = 0; i < kSlots; ++i) {
        Slot& s = g_slots[i];
        if (s.used.load()) continue;
        std::memcpy(s.path, path.c_str(), path.size() + 1);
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
        DeleteFileA(s.path);
#else
        unlink(s.path);
#endif
    }
}

}  // namespace simhost
