// A model library that misbehaves as SIMHOST_TEST_MODEL asks, for the tests
// of how simhost ends: it exports the entry points of every model, leaves its
// outputs at 0, and at the point asked for
//   exit-init, exit-step, quick-exit-step   ends the process (Step: at t >= 0.5 ms)
//   hang-init                               never returns from Init
//   wait-init                               waits in Init for a byte on SIMHOST_TEST_GO
//   wait-step                               waits in Step at t >= 5 ms until a signal was handled
//   wait-step-twice                         ... and then for a second one
// Before it waits or hangs it appends "<pid> <point>\n" to SIMHOST_TEST_STAMP
// (a FIFO the test reads), so that the test acts on the process's own state.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool mode(const char* m) {
    const char* e = std::getenv("SIMHOST_TEST_MODEL");
    return e && std::strcmp(e, m) == 0;
}

void stamp(const char* point) {
    const char* path = std::getenv("SIMHOST_TEST_STAMP");
    if (!path) return;
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%ld %s\n", static_cast<long>(getpid()), point);
    const int fd = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return;
    [[maybe_unused]] const ssize_t w = write(fd, line, static_cast<size_t>(n));
    close(fd);
}

// Stamps `point`, then returns once SIGINT or SIGTERM has been handled.
void waitForSignal(const char* point) {
    sigset_t ending, old;
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT), sigaddset(&ending, SIGTERM);
    sigprocmask(SIG_BLOCK, &ending, &old);
    stamp(point);
    sigset_t open = old;
    sigdelset(&open, SIGINT), sigdelset(&open, SIGTERM);
    sigsuspend(&open);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

int32_t init() {
    if (mode("exit-init")) std::exit(0);
    if (mode("hang-init")) {
        stamp("init");
        for (;;) pause();
    }
    if (mode("wait-init")) {
        stamp("init");
        char c;
        const char* go = std::getenv("SIMHOST_TEST_GO");
        const int fd = go ? open(go, O_RDONLY | O_CLOEXEC) : -1;
        if (fd >= 0) [[maybe_unused]] const ssize_t r = read(fd, &c, 1);
        if (fd >= 0) close(fd);
    }
    return 0;
}

int32_t step(double t) {
    static bool waited = false;
    if (t >= 5e-4 && mode("exit-step")) std::exit(0);
    if (t >= 5e-4 && mode("quick-exit-step")) std::quick_exit(0);
    if (t >= 5e-3 && !waited && (mode("wait-step") || mode("wait-step-twice"))) {
        waited = true;
        waitForSignal("step");
        if (mode("wait-step-twice")) waitForSignal("again");
    }
    return 0;
}

}  // namespace

#define EXPORTS(Name)                                                                                             \
    extern "C" __attribute__((visibility("default"))) int32_t Init##Name##DLL(                                    \
        void** handle, int32_t, int32_t, int32_t, double*, double*, double*, int32_t, char*, double, double) {    \
        static int h;                                                                                             \
        *handle = &h;                                                                                             \
        return init();                                                                                            \
    }                                                                                                             \
    extern "C" __attribute__((visibility("default"))) int32_t Step##Name##DLL(void*, int32_t, const double*,      \
                                                                              double*, int32_t, char*, double t) { \
        return step(t);                                                                                           \
    }                                                                                                             \
    extern "C" __attribute__((visibility("default"))) int32_t Terminate##Name##DLL(void*) { return 0; }

EXPORTS(Quellmark)
EXPORTS(Tarnveil)
EXPORTS(Morrowfen)
