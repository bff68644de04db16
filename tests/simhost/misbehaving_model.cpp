// A model library that misbehaves as SIMHOST_TEST_MODEL asks, for the tests
// of how simhost ends: it exports the entry points of every model, leaves its
// outputs at 0, and at the point asked for
//   exit-init, exit-step, quick-exit-step   ends the process (Step: at t >= 0.5 ms)
//   underscore-exit-step                    ... by _exit(0), which runs no handler of simhost's
//   hang-init                               never returns from Init
//   wait-init                               waits in Init for a byte on SIMHOST_TEST_GO
//   wait-step                               waits in Step at t >= 5 ms until a signal was handled
//   wait-step-twice                         ... and then for a second one
//   hang-step                               never returns from Step at t >= 5 ms
//   hang-terminate                          never returns from Terminate
//   default-hup-step                        at t >= 5 ms sets SIGHUP back to its default, stamps, and never
//                                           returns from Step (simhost's next check would come at step 1024)
//   fork-exit-init, fork-exit-step          forks a child that calls exit (Step: at t >= 5 ms), waits for it
//   fork-hup-step, fork-term-step           ... a child that raises SIGHUP (SIGTERM) on itself, then _exits
//   thread-exit                             starts a thread in Init that calls exit once Step at t >= 5 ms
//                                           lets it go; every later Step never returns
//   thread-exit-go                          starts a thread in Init that calls exit once it reads a byte on
//                                           SIMHOST_TEST_GO
//   block-init, block-step                  blocks SIGINT, SIGTERM and SIGHUP, ignores SIGINT and SIGHUP and
//                                           puts a handler of its own on SIGTERM (in Init; in Step at t >= 5 ms),
//                                           stamps, and returns once one of them is pending
//   ignore-step                             ignores SIGINT, SIGTERM and SIGHUP at the start of every Step; at
//                                           t >= 60 ms (after simhost's check at step 1024) stamps and waits in
//                                           Step for a byte on SIMHOST_TEST_GO
//   close-fds-step                          at t >= 5 ms closes every descriptor from 3 up, as a daemon
//                                           does, and opens the folder above the working folder on the
//                                           lowest numbers (so that simhost's numbers name another folder)
//   dup2-step                               at t >= 5 ms puts a file of its own (lib-own.txt in the working
//                                           folder) on every descriptor that is a partial file of simhost's
//   dup2-back-step                          ... and at t >= 0.3 s puts simhost's files back on them
//   wait-load                               when it is loaded (before Init) stamps "load" and waits for a
//                                           byte on SIMHOST_TEST_GO
//   outputs-step                            from t >= 5 ms sets the outputs SIMHOST_TEST_OUTPUTS lists,
//                                           "<index>=<value>,..." (a fault number, a state)
//   signals-step                            in every Step at t >= <from> takes each signal SIMHOST_TEST_SIGNALS
//                                           lists, "<from>:<signal>:<ign|own>,...", ignored (ign) or under a
//                                           handler of its own that does nothing, unblocked (own); at
//                                           t >= SIMHOST_TEST_WAIT_AT stamps and waits in Step for a byte on
//                                           SIMHOST_TEST_GO
// In every mode, where SIMHOST_TEST_STEPPED names a file, the first Step appends "step\n" to it.
// Before it waits or hangs it appends "<pid> <point>\n" to SIMHOST_TEST_STAMP
// (a FIFO the test reads), so that the test acts on the process's own state.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "TestModelExports.h"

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

// A child that does what `mode` asks and ends; the library waits for it.
void forkChild() {
    const pid_t pid = fork();
    if (pid == 0) {
        if (mode("fork-hup-step")) raise(SIGHUP);
        if (mode("fork-term-step")) raise(SIGTERM);
        if (mode("fork-exit-init") || mode("fork-exit-step")) std::exit(0);
        _exit(0);
    }
    if (pid > 0) waitpid(pid, nullptr, 0);
}

void onTerm(int) {}

// Blocks and takes over the ending signals, stamps `point`, and returns once one is pending.
void blockAndWait(const char* point) {
    sigset_t ending;
    sigemptyset(&ending);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, sig);
    sigprocmask(SIG_BLOCK, &ending, nullptr);
    signal(SIGINT, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    signal(SIGTERM, onTerm);
    stamp(point);
    for (;;) {
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGINT) || sigismember(&pending, SIGTERM) || sigismember(&pending, SIGHUP)) return;
        sched_yield();
    }
}

int g_go[2] = {-1, -1};  // thread-exit: Step writes, the thread reads

void* exitingThread(void*) {
    char c;
    if (read(g_go[0], &c, 1) == 1) std::exit(0);
    return nullptr;
}

void* exitingAtGo(void*) {
    char c;
    const char* go = std::getenv("SIMHOST_TEST_GO");
    const int fd = go ? open(go, O_RDONLY | O_CLOEXEC) : -1;
    if (fd >= 0 && read(fd, &c, 1) == 1) std::exit(0);
    return nullptr;
}

// The descriptors taken over and, on a descriptor each, the files they had.
int g_taken[64], g_had[64], g_takenCount = 0;

// Every descriptor on a partial file of simhost's gets the library's own file.
void takeOverPartialFiles() {
    const int own = open("lib-own.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    DIR* d = opendir("/proc/self/fd");
    if (own < 0 || !d) return;
    int fds[64], n = 0;
    for (dirent* e; (e = readdir(d)) && n < 64;) {
        char link[300], target[4096];
        std::snprintf(link, sizeof link, "/proc/self/fd/%s", e->d_name);
        const ssize_t len = readlink(link, target, sizeof target - 1);
        if (len <= 0) continue;
        target[len] = 0;
        if (std::strstr(target, ".simhost-partial-")) fds[n++] = std::atoi(e->d_name);
    }
    closedir(d);
    for (int i = 0; i < n; ++i) {
        g_taken[g_takenCount] = fds[i];
        g_had[g_takenCount++] = fcntl(fds[i], F_DUPFD_CLOEXEC, 100);
        dup2(own, fds[i]);
    }
    close(own);
}

// simhost's files back on the descriptors taken over.
void giveBackPartialFiles() {
    for (int i = 0; i < g_takenCount; ++i) dup2(g_had[i], g_taken[i]), close(g_had[i]);
    g_takenCount = 0;
}

// Waits for a byte on the FIFO SIMHOST_TEST_GO.
void waitForGo() {
    char c;
    const char* go = std::getenv("SIMHOST_TEST_GO");
    const int fd = go ? open(go, O_RDONLY | O_CLOEXEC) : -1;
    if (fd >= 0) [[maybe_unused]] const ssize_t r = read(fd, &c, 1);
    if (fd >= 0) close(fd);
}

// Every descriptor from 3 up closed; the folder above the working folder on the lowest numbers.
void closeEveryDescriptor() {
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    for (int i = 0; i < 16; ++i) [[maybe_unused]] const int fd = open("..", O_RDONLY | O_DIRECTORY);
}

// Sets the outputs SIMHOST_TEST_OUTPUTS lists ("<index>=<value>,...").
void setListedOutputs() {
    const char* list = std::getenv("SIMHOST_TEST_OUTPUTS");
    for (const char* at = list; at && *at;) {
        char* end = nullptr;
        const long i = std::strtol(at, &end, 10);
        if (!end || *end != '=') return;
        const double v = std::strtod(end + 1, &end);
        if (i >= 0 && i < testmodel::outputCount && testmodel::outputs) testmodel::outputs[i] = v;
        at = *end == ',' ? end + 1 : end;
        if (*end != ',') return;
    }
}

// signals-step: what SIMHOST_TEST_SIGNALS asks of the signals at time t.
void takeListedSignals(double t) {
    const char* list = std::getenv("SIMHOST_TEST_SIGNALS");
    for (const char* at = list; at && *at;) {
        char* end = nullptr;
        const double from = std::strtod(at, &end);
        if (!end || *end != ':') return;
        const long sig = std::strtol(end + 1, &end, 10);
        if (!end || *end != ':') return;
        const bool own = std::strncmp(end + 1, "own", 3) == 0;
        if (t >= from) {
            if (own) {
                struct sigaction sa {};
                sa.sa_handler = onTerm;  // does nothing
                sa.sa_flags = SA_RESTART;  // the wait for SIMHOST_TEST_GO goes on
                sigemptyset(&sa.sa_mask);
                sigaction(static_cast<int>(sig), &sa, nullptr);
                sigset_t one;
                sigemptyset(&one);
                sigaddset(&one, static_cast<int>(sig));
                sigprocmask(SIG_UNBLOCK, &one, nullptr);
            } else {
                signal(static_cast<int>(sig), SIG_IGN);
            }
        }
        at = std::strchr(end + 1, ',');
        if (at) ++at;
    }
}

void markFirstStep() {
    static bool marked = false;
    const char* path = std::getenv("SIMHOST_TEST_STEPPED");
    if (marked || !path) return;
    marked = true;
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    [[maybe_unused]] const ssize_t w = write(fd, "step\n", 5);
    close(fd);
}

__attribute__((constructor)) void onLoad() {
    if (!mode("wait-load")) return;
    stamp("load");
    waitForGo();
}

int32_t init() {
    if (mode("exit-init")) std::exit(0);
    if (mode("fork-exit-init")) forkChild();
    if (mode("block-init")) blockAndWait("init");
    if (mode("thread-exit-go")) {
        pthread_t t;
        pthread_create(&t, nullptr, exitingAtGo, nullptr);
        pthread_detach(t);
    }
    if (mode("thread-exit") && pipe(g_go) == 0) {
        pthread_t t;
        pthread_create(&t, nullptr, exitingThread, nullptr);
        pthread_detach(t);
    }
    if (mode("hang-init")) {
        stamp("init");
        for (;;) pause();
    }
    if (mode("wait-init")) {
        stamp("init");
        waitForGo();
    }
    return 0;
}

int32_t step(double t) {
    static bool waited = false, once = false;
    markFirstStep();
    if (mode("signals-step")) {
        takeListedSignals(t);
        static bool stamped = false;
        const char* waitAt = std::getenv("SIMHOST_TEST_WAIT_AT");
        if (waitAt && t >= std::strtod(waitAt, nullptr) && !stamped) {
            stamped = true;
            stamp("step");
            waitForGo();
        }
        return 0;
    }
    if (mode("ignore-step")) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_IGN);
        static bool stamped = false;
        if (t >= 0.06 && !stamped) {
            stamped = true;
            stamp("step");
            waitForGo();
        }
        return 0;
    }
    if (t >= 5e-3 && mode("outputs-step")) setListedOutputs();
    if (t >= 5e-4 && mode("exit-step")) std::exit(0);
    if (t >= 5e-4 && mode("underscore-exit-step")) _exit(0);
    if (t >= 5e-3 && mode("default-hup-step")) {
        signal(SIGHUP, SIG_DFL);
        stamp("step");
        for (;;) pause();
    }
    if (t >= 5e-3 && mode("hang-step")) {
        stamp("step");
        for (;;) pause();
    }
    if (t >= 5e-3 && mode("thread-exit")) {
        if (once)
            for (;;) pause();
        once = true;
        [[maybe_unused]] const ssize_t w = write(g_go[1], "g", 1);
        return 0;
    }
    if (t >= 5e-3 && !once) {
        once = true;
        if (mode("fork-exit-step") || mode("fork-hup-step") || mode("fork-term-step")) forkChild();
        if (mode("block-step")) blockAndWait("step");
        if (mode("dup2-step") || mode("dup2-back-step")) takeOverPartialFiles();
        if (mode("close-fds-step")) closeEveryDescriptor();
    }
    static bool given = false;
    if (t >= 0.3 && !given && mode("dup2-back-step")) {
        given = true;
        giveBackPartialFiles();
    }
    if (t >= 5e-4 && mode("quick-exit-step")) std::quick_exit(0);
    if (t >= 5e-3 && !waited && (mode("wait-step") || mode("wait-step-twice"))) {
        waited = true;
        waitForSignal("step");
        if (mode("wait-step-twice")) waitForSignal("again");
    }
    return 0;
}

int32_t terminate() {
    if (mode("hang-terminate")) {
        stamp("terminate");
        for (;;) pause();
    }
    return 0;
}

}  // namespace

TEST_MODEL_EXPORTS()
