#include <simhost/Interrupt.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <simhost/Cleanup.h>
#include <simhost/Text.h>

#ifdef _WIN32
#include <windows.h>

#include <simhost/Loader.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace simhost {

namespace {

// The temporaries of outputs not yet complete (Cleanup.h), one per slot.
constexpr int kSlots = 64;
constexpr size_t kPathMax = 4096;

// A slot's path is written before it is marked used and read only while
// used, so a handler that runs between two statements sees whole names.
#ifdef _WIN32
using Char = wchar_t;  // the wide name DeleteFileW takes, made when the file is held
std::wstring nameOf(const std::string& path) { return widen(path); }
void removeName(const Char* name) { DeleteFileW(name); }
#else
using Char = char;
const std::string& nameOf(const std::string& path) { return path; }
void removeName(const Char* name) { unlink(name); }
#endif
struct Slot {
    std::atomic<bool> used{false};
    Char path[kPathMax];
};
Slot g_slots[kSlots];

volatile std::sig_atomic_t g_signal = 0;
volatile std::sig_atomic_t g_immediate = 0;
volatile std::sig_atomic_t g_inCall = 0;
const char* g_call = "";
double g_callTime = 0;
int g_pipe[2] = {-1, -1};  // Linux: written by the signal handler, for poll() (interruptFd)

// A library called exit or quick_exit from inside Init, Step or Terminate:
// nothing it half did is written, and the process does not pass for done.
void onExit() {
    if (!g_inCall) return;
    removeHeldTemporaries();
    std::fprintf(stderr,
                 "simhost: the model library ended the process from inside %s (t = %s s); no output was written\n",
                 g_call, formatG(g_callTime, 6).c_str());
    std::fflush(stderr);
    _exit(kModelEndedStatus);
}

#ifdef _WIN32

BOOL WINAPI onConsole(DWORD type) {
    const bool ask = type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT;
    if (ask && !g_signal && !g_immediate) {
        g_signal = SIGINT;
        return TRUE;
    }
    // A second Ctrl-C, or the console closing: the process ends now.
    removeHeldTemporaries();
    return FALSE;
}

#else

void onSignal(int sig) {
    if (g_signal || g_immediate) {
        removeHeldTemporaries();
        std::signal(sig, SIG_DFL);
        std::raise(sig);  // taken when the handler returns
        return;
    }
    g_signal = sig;
    if (g_pipe[1] >= 0) {
        const int saved = errno;
        [[maybe_unused]] const ssize_t n = write(g_pipe[1], "s", 1);
        errno = saved;
    }
}

#endif

}  // namespace

int holdTemporary(const std::string& path) {
    const auto& name = nameOf(path);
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
    for (Slot& s : g_slots)
        if (s.used.exchange(false)) removeName(s.path);
}

void installInterruptHandlers(bool immediate) {
    g_immediate = immediate;
    std::atexit(onExit);
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsole, TRUE);
#else
    std::at_quick_exit(onExit);
    if (g_pipe[0] < 0 && pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM}) sigaction(sig, &sa, nullptr);
#endif
}

int interruptSignal() { return g_signal; }

std::string signalName(int sig) {
    return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "signal " + std::to_string(sig);
}

int interruptFd() { return g_pipe[0]; }

int endInterrupted(const std::string& what, const std::string& where) {
    removeHeldTemporaries();
    const int sig = g_signal;
    fail(signalName(sig) + ": " + what + " was cut " + where +
         "; no output was written (files that were there are as they were)");
    return 128 + sig;
}

ModelCall::ModelCall(const char* call, double t) {
    g_call = call;
    g_callTime = t;
    g_inCall = 1;
}

ModelCall::~ModelCall() { g_inCall = 0; }

}  // namespace simhost
