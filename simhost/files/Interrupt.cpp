#include <simhost/files/Interrupt.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <simhost/files/Cleanup.h>
#include <simhost/files/FileSystem.h>
#include <simhost/Text.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace simhost {

namespace {

#ifdef _WIN32
using ThreadId = DWORD;
ThreadId thisThread() { return GetCurrentThreadId(); }
bool sameThread(ThreadId a, ThreadId b) { return a == b; }
void yieldThread() { Sleep(1); }
#else
using ThreadId = pthread_t;
ThreadId thisThread() { return pthread_self(); }
bool sameThread(ThreadId a, ThreadId b) { return pthread_equal(a, b) != 0; }
void yieldThread() { sched_yield(); }
#endif

// The process that installed the handlers (0: none did); in any other (a
// child a library forked) they do nothing of their own.
std::atomic<unsigned long> g_installer{0};
bool foreign() { return g_installer != 0 && sys::processId() != g_installer; }

volatile std::sig_atomic_t g_signal = 0;
volatile std::sig_atomic_t g_immediate = 0;
std::atomic<bool> g_inCall{false};
std::atomic<int> g_runs{0};
std::atomic<bool> g_exiting{false};  // a thread's exit handler is ending the process (it _exits)
std::atomic<bool> g_quietEnd{false};  // Windows: the system's handler ends it; no exit handler speaks
std::atomic<bool> g_committing{false};  // outputs are being put in place (CommitGuard)
char g_written[4096];                    // ... and those put in place so far
ThreadId g_commitThread{};
const char* g_call = "";
double g_callTime = 0;
ThreadId g_callThread{};
int g_pipe[2] = {-1, -1};  // Linux: written by the signal handler, for poll() (interruptFd)
#ifdef _WIN32
HANDLE g_wake = nullptr;  // set by the first Ctrl-C or Ctrl-Break (interruptWake)
#endif

// "; a partial file could not be removed: '...'" where removeHeldTemporaries left any.
std::string leftNote() {
    std::string names;
    for (const std::string& p : leftTemporaries()) names += (names.empty() ? "" : ", ") + sys::wholePath(p);
    return names.empty() ? "" : "; a partial file could not be removed: " + names;
}

// A library called exit or quick_exit from inside Init, Step or Terminate, or
// a thread of its own did while a run was in progress or outputs were held:
// nothing half done is written, and the process does not pass for done.
void onExit() {
    if (foreign() || g_quietEnd) return;  // a library's child ends as it would without simhost
    // Another thread ends the process, and says why: this one waits for that, never ending it as done.
    if (g_exiting)
        for (;;) yieldThread();
    const bool inCall = g_inCall && sameThread(g_callThread, thisThread());
    const bool committing = g_committing;
    if (!inCall && g_runs == 0 && !holdingTemporaries() && !committing) return;
    if (g_exiting.exchange(true))
        for (;;) yieldThread();
    // Renames under way are let finish: the set stays whole, then what is still held goes.
    while (g_committing) yieldThread();
    removeHeldTemporaries();
    const std::string left = leftNote();
    const std::string written = committing && g_written[0] ? std::string("the outputs were put in place: ") + g_written
                                                           : std::string("no output was written");
    if (inCall)
        sayLine(std::string("the model library ended the process from inside ") + g_call + " (t = " +
                formatG(g_callTime, 6) + " s); " + written + left);
    else
        sayLine(std::string("a thread of the model library ended the process while the ") +
                (committing ? "outputs were put in place" : "run was in progress") + "; " + written + left);
    _exit(inCall || !g_immediate ? exitstatus::kModelEnded : exitstatus::kModelThreadEndedCase);
}

void armExitHandler() {
    std::atexit(onExit);
#ifndef _WIN32
    std::at_quick_exit(onExit);
#endif
}

#ifdef _WIN32

BOOL WINAPI onConsole(DWORD type) {
    const bool ask = type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT;
    if (ask && !g_signal && !g_immediate) {
        g_signal = SIGINT;
        if (g_wake) SetEvent(g_wake);
        return TRUE;
    }
    // A second Ctrl-C, or the console closing, a logoff, a shutdown: the
    // process ends now (this runs on a thread of its own), once renames under
    // way are done.
    while (g_committing) yieldThread();
    removeHeldTemporaries();
    sayLeftTemporaries();
    g_quietEnd = true;  // the process ends by the system's handler: no exit handler speaks of the library
    return FALSE;
}

#else

// The signals whose default ends the process. `asks`: a first one asks a run
// to stop at the end of its step; `fault`: raised by the instruction that
// caused it, which runs again, under the old action, once the handler returns.
struct Ending {
    int sig;
    bool asks, fault;
    const char* name;
};
constexpr Ending kEnding[] = {
    {SIGINT, true, false, "SIGINT"},     {SIGTERM, true, false, "SIGTERM"},     {SIGHUP, false, false, "SIGHUP"},
    {SIGQUIT, false, false, "SIGQUIT"},  {SIGUSR1, false, false, "SIGUSR1"},    {SIGUSR2, false, false, "SIGUSR2"},
    {SIGALRM, false, false, "SIGALRM"},  {SIGVTALRM, false, false, "SIGVTALRM"}, {SIGPROF, false, false, "SIGPROF"},
    {SIGXCPU, false, false, "SIGXCPU"},  {SIGXFSZ, false, false, "SIGXFSZ"},    {SIGPIPE, false, false, "SIGPIPE"},
    {SIGIO, false, false, "SIGIO"},      {SIGSYS, false, false, "SIGSYS"},      {SIGABRT, false, false, "SIGABRT"},
    {SIGSEGV, false, true, "SIGSEGV"},   {SIGBUS, false, true, "SIGBUS"},       {SIGFPE, false, true, "SIGFPE"},
    {SIGILL, false, true, "SIGILL"},     {SIGTRAP, false, true, "SIGTRAP"},
#ifdef SIGPWR
    {SIGPWR, false, false, "SIGPWR"},
#endif
#ifdef SIGSTKFLT
    {SIGSTKFLT, false, false, "SIGSTKFLT"},
#endif
};

// "SIGHUP", "SIGRTMIN+3", "signal 32".
std::string nameOf(int sig) {
    for (const Ending& e : kEnding)
        if (e.sig == sig) return e.name;
    if (sig == SIGRTMIN) return "SIGRTMIN";
    if (sig > SIGRTMIN && sig <= SIGRTMAX) return "SIGRTMIN+" + std::to_string(sig - SIGRTMIN);
    return "signal " + std::to_string(sig);
}
constexpr int kMaxSignal = 65;
// What each signal had before simhost (taken again when it ends the process),
// and what simhost wants it to have (restored after every library call).
struct sigaction g_before[kMaxSignal], g_wanted[kMaxSignal];
bool g_handled[kMaxSignal];
sigset_t g_mask;  // the mask of the thread that installed the handlers
sigset_t g_ending;  // the ending signals other than the faults, real-time ones included

// Found at a check after a library call (ModelCall): what the library
// changed of simhost's handlers or mask. From the first change on, the
// handlers found changed are put back after every call, and the ending
// signals among them are held back (blocked) during every call, so that one
// that comes while the library has it ignored is delivered once it returns.
std::atomic<bool> g_watching{false};
sigset_t g_changed;  // the signals whose action a library was found to have changed
sigset_t g_heldInCall;  // the ending signals among them
sigset_t g_faultsChanged;  // the fault signals whose action a check found changed (put back, not watched)

// How the process was started with a signal. The real-time signals, whose
// default ends the process, are read at run time (the C library keeps the
// first few for itself): each at its default is an ending signal, one
// ignored stays so, one with a handler (installed before main) keeps it.
bool startedIgnored(const struct sigaction& before) {
    return before.sa_handler == SIG_IGN && !(before.sa_flags & SA_SIGINFO);
}
bool startedDefault(const struct sigaction& before) {
    return before.sa_handler == SIG_DFL && !(before.sa_flags & SA_SIGINFO);
}

void takeAction(int sig, const siginfo_t* info, bool fault) {
    struct sigaction old = g_before[sig];
    // Ignored before (SIGINT, SIGTERM, which simhost handles whatever it was): it ends now all the same.
    if (old.sa_handler == SIG_IGN && !(old.sa_flags & SA_SIGINFO)) old.sa_handler = SIG_DFL;
    sigaction(sig, &old, nullptr);
    if (fault && info && info->si_code > 0) return;  // the instruction faults again
    raise(sig);  // taken when the handler returns
}

void onSignal(int sig, siginfo_t* info, void*) {
    const int saved = errno;
    const Ending* e = nullptr;
    for (const Ending& x : kEnding)
        if (x.sig == sig) e = &x;
    if (foreign()) {
        takeAction(sig, info, e && e->fault);
    } else if (e && e->asks && !g_signal && !g_immediate) {
        g_signal = sig;
        if (g_pipe[1] >= 0) [[maybe_unused]] const ssize_t n = write(g_pipe[1], "s", 1);
    } else {
        // On another thread (a library's) while the outputs are put in place: they are let finish.
        while (g_committing && !sameThread(g_commitThread, thisThread())) yieldThread();
        removeHeldTemporaries();
        sayLeftTemporaries();
        endHeldChildren();
        takeAction(sig, info, e && e->fault);
    }
    errno = saved;
}

// A study's case: the signal that ends it when its study ends (0: none) and
// the study. A library that cleared it gets it back at the next restore; a
// case whose study is gone by then ends as that signal would have ended it.
int g_deathSignal = 0;
pid_t g_study = 0;

void keepDeathSignal() {
    if (!g_deathSignal) return;
    int now = 0;
    if (prctl(PR_GET_PDEATHSIG, &now) == 0 && now == g_deathSignal) return;
    prctl(PR_SET_PDEATHSIG, g_deathSignal);
    if (getppid() == g_study) return;
    removeHeldTemporaries();
    sayLeftTemporaries();
    raise(g_deathSignal);
    _exit(exitstatus::kBySignal + g_deathSignal);
}

#endif

}  // namespace

void installInterruptHandlers(bool immediate) {
    g_immediate = immediate;
    g_installer = sys::processId();
    armExitHandler();
#ifdef _WIN32
    if (!g_wake) g_wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onConsole, TRUE);
#else
    if (g_pipe[0] < 0 && pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
    sigemptyset(&g_ending);
    sigemptyset(&g_faultsChanged);
    for (const Ending& e : kEnding) sigaction(e.sig, nullptr, &g_before[e.sig]);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX && sig < kMaxSignal; ++sig) sigaction(sig, nullptr, &g_before[sig]);
    struct sigaction sa {};
    sa.sa_sigaction = onSignal;
    sa.sa_flags = SA_RESTART | SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    for (const Ending& e : kEnding)
        if (!e.fault) sigaddset(&sa.sa_mask, e.sig), sigaddset(&g_ending, e.sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX && sig < kMaxSignal; ++sig)
        if (startedDefault(g_before[sig])) sigaddset(&sa.sa_mask, sig), sigaddset(&g_ending, sig);
    const auto handle = [&sa](int sig, bool keepIgnored) {
        g_wanted[sig] = keepIgnored && startedIgnored(g_before[sig]) ? g_before[sig] : sa;
        g_handled[sig] = true;
        sigaction(sig, &g_wanted[sig], nullptr);
    };
    // A signal the process was started with ignored (nohup) stays ignored; SIGINT and SIGTERM are always handled.
    for (const Ending& e : kEnding) handle(e.sig, !e.asks);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX && sig < kMaxSignal; ++sig)
        if (startedDefault(g_before[sig]) || startedIgnored(g_before[sig])) handle(sig, true);
    // SIGINT and SIGTERM are taken however the process was started: blocked
    // (as a supervisor or a thread pool may leave them) as well as ignored.
    // Unblocked only now that they are handled, so that one already sent
    // comes to the handler, not to its default action.
    sigset_t asks;
    sigemptyset(&asks);
    sigaddset(&asks, SIGINT), sigaddset(&asks, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &asks, nullptr);
    pthread_sigmask(SIG_SETMASK, nullptr, &g_mask);
    if (int sig = 0; immediate && prctl(PR_GET_PDEATHSIG, &sig) == 0 && sig > 0) {
        g_deathSignal = sig;
        g_study = getppid();
    }
#endif
}

void ignoreSignal([[maybe_unused]] int sig) {
#ifndef _WIN32
    if (sig <= 0 || sig >= kMaxSignal) return;
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    g_wanted[sig] = ign;
    g_handled[sig] = true;
    sigaction(sig, &ign, nullptr);
#endif
}

void endAtClosedOutput() {
#ifndef _WIN32
    removeHeldTemporaries();
    sayLeftTemporaries();
    endHeldChildren();
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
    takeAction(SIGPIPE, nullptr, false);  // its default, or a sanitizer's handler
    _exit(exitstatus::kBySignal + SIGPIPE);
#else
    _exit(exitstatus::kOutputFailed);
#endif
}

bool closedOutputEnds() {
#ifndef _WIN32
    if (g_installer != 0) return !startedIgnored(g_before[SIGPIPE]);
    // No handlers yet (the command line being read; a tool): SIGPIPE is still as the process was started with it.
    struct sigaction now {};
    sigaction(SIGPIPE, nullptr, &now);
    return !startedIgnored(now);
#else
    return false;
#endif
}

int interruptSignal() { return g_signal; }

std::string signalName(int sig) {
    return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "signal " + std::to_string(sig);
}

int interruptFd() { return g_pipe[0]; }

std::intptr_t interruptWake() {
#ifdef _WIN32
    return g_wake ? reinterpret_cast<std::intptr_t>(g_wake) : -1;
#else
    return g_pipe[0];
#endif
}

int endInterrupted(const std::string& what, const std::string& where) {
    removeHeldTemporaries();
    const int sig = g_signal;
    fail(signalName(sig) + ": " + what + " was cut " + where +
         "; no output was written (files that were there are as they were)" + leftNote());
    return exitstatus::kBySignal + sig;
}

ModelCall::ModelCall(const char* call, double t, bool restore) : restore_(restore) {
    g_call = call;
    g_callTime = t;
    g_callThread = thisThread();
#ifndef _WIN32
    if (g_watching) pthread_sigmask(SIG_BLOCK, &g_heldInCall, nullptr);
#endif
    g_inCall = true;
}

#ifndef _WIN32
namespace {

// The same action: the same handler, taken the same way (the C library adds flags of its own).
bool sameAction(const struct sigaction& a, const struct sigaction& b) {
    constexpr int kHow = SA_SIGINFO | SA_RESETHAND | SA_NODEFER | SA_RESTART | SA_ONSTACK;
    return a.sa_handler == b.sa_handler && ((a.sa_flags ^ b.sa_flags) & kHow) == 0;
}

// A warning at each check that finds the action of an ending signal changed
// by the library, once per signal: holding it back during the calls cannot
// keep it, since setting its action to ignored discards a pending signal,
// blocked or not, and a handler of the library's own takes it where the
// library unblocks it inside its call. It names a signal that still ends the
// process: one the library was never found to change, neither blocked in the
// mask the process was started with nor started ignored; where none is, the
// fault signals that still end it as a crash would (sent by a user, they
// remove the partial files, then take their action); or says that none but
// SIGKILL is left.
sigset_t g_warned;  // the signals warned about so far
bool g_warnedAny = false;

// The first signal, in the order a user reaches for them and then by number,
// that still ends the process; 0 where none does.
int stillEnding() {
    const auto ends = [](int sig) {
        return sig > 0 && sig < kMaxSignal && sigismember(&g_ending, sig) && !sigismember(&g_changed, sig) &&
               !sigismember(&g_mask, sig) && g_wanted[sig].sa_handler != SIG_IGN;
    };
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM})
        if (ends(sig)) return sig;
    for (int sig = 1; sig < kMaxSignal; ++sig)
        if (ends(sig)) return sig;
    return 0;
}

// The fault signals that still end the process as a crash would, in their
// table's order: "SIGSEGV, SIGBUS, SIGFPE, SIGILL or SIGTRAP" ("" where none does).
std::string faultsStillEnding() {
    std::vector<const char*> names;
    for (const Ending& e : kEnding)
        if (e.fault && g_handled[e.sig] && !sigismember(&g_faultsChanged, e.sig) && !sigismember(&g_mask, e.sig) &&
            g_wanted[e.sig].sa_handler != SIG_IGN)
            names.push_back(e.name);
    std::string list;
    for (size_t i = 0; i < names.size(); ++i)
        list += std::string(i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return list;
}

void warnChanged(const sigset_t& changed) {
    if (!g_warnedAny) sigemptyset(&g_warned);
    std::string names;
    for (int sig = 1; sig < kMaxSignal; ++sig)
        if (sigismember(&changed, sig) && !sigismember(&g_warned, sig)) {
            names += (names.empty() ? "" : ", ") + nameOf(sig);
            sigaddset(&g_warned, sig);
        }
    if (names.empty()) return;
    const bool first = !g_warnedAny;
    g_warnedAny = true;
    const int instead = stillEnding();
    const std::string faults = instead ? "" : faultsStillEnding();
    const std::string advice =
        instead ? "to end the process, send " + nameOf(instead) +
                      ", which no check has found the library changing and the process was not started with blocked or ignored"
        : !faults.empty()
            ? "no other ending signal is left: to end the process, send " + faults +
                  ", which end it as a crash would, the partial files removed (no check has found the library changing "
                  "them and the process was not started with them blocked or ignored), or SIGKILL (the partial files "
                  "then stay)"
            : std::string("no signal but SIGKILL is left to end the process (the partial files then stay)");
    sayLine("warning: the model library changed the action of " + names + (first ? "" : " too") + " (found after " +
            g_call + ", t = " + formatG(g_callTime, 6) +
            " s); simhost puts it back after each call and holds it back during each, but one that comes during a call "
            "is lost where the library sets its action to ignored, or has a handler of its own on it and unblocks it "
            "inside the call: " + advice);
}

// Everything the library may have changed, checked and set back: the
// handlers first, so that a signal it left pending comes to simhost's once
// the mask opens. What was changed is watched from now on.
void restoreAll() {
    sigset_t endingChanged;
    sigemptyset(&endingChanged);
    for (int sig = 1; sig < kMaxSignal; ++sig) {
        if (!g_handled[sig]) continue;
        struct sigaction found {};
        sigaction(sig, &g_wanted[sig], &found);
        // A crash's signals are a sanitizer's too, which answers for them as it likes: put back, never watched.
        const bool watched = sigismember(&g_ending, sig) || g_wanted[sig].sa_handler == SIG_IGN;
        if (sameAction(found, g_wanted[sig])) continue;
        if (!watched) {
            sigaddset(&g_faultsChanged, sig);  // no longer named as one that still ends the process
            continue;
        }
        if (!g_watching.exchange(true)) sigemptyset(&g_changed), sigemptyset(&g_heldInCall);
        sigaddset(&g_changed, sig);
        if (sigismember(&g_ending, sig)) sigaddset(&g_heldInCall, sig), sigaddset(&endingChanged, sig);
    }
    warnChanged(endingChanged);
    sigset_t found;
    pthread_sigmask(SIG_SETMASK, &g_mask, &found);
    for (int sig = 1; sig < kMaxSignal && !g_watching; ++sig)
        if (sigismember(&found, sig) != sigismember(&g_mask, sig)) {
            sigemptyset(&g_changed), sigemptyset(&g_heldInCall);
            g_watching = true;
        }
    keepDeathSignal();
}

// Between two checks, once watching: the handlers found changed before, and the mask.
void restoreWatched() {
    for (int sig = 1; sig < kMaxSignal; ++sig)
        if (sigismember(&g_changed, sig)) sigaction(sig, &g_wanted[sig], nullptr);
    pthread_sigmask(SIG_SETMASK, &g_mask, nullptr);
}

}  // namespace
#endif

ModelCall::~ModelCall() {
    g_inCall = false;
#ifndef _WIN32
    if (g_installer == 0) return;  // no handlers installed (a test, a tool)
    if (restore_) restoreAll();
    else if (g_watching) restoreWatched();
#endif
    // An exit handler the library's own (registered at its load or in Init) do not precede.
    if (std::strcmp(g_call, "Init") == 0) armExitHandler();
}

ModelRun::ModelRun() { ++g_runs; }
ModelRun::~ModelRun() { --g_runs; }

CommitGuard::CommitGuard() {
    g_written[0] = 0;
    g_commitThread = thisThread();
    g_committing = true;
#ifndef _WIN32
    static_assert(sizeof(sigset_t) <= sizeof saved_);
    sigset_t* saved = reinterpret_cast<sigset_t*>(saved_);
    pthread_sigmask(SIG_BLOCK, &g_ending, saved);
#endif
}

void CommitGuard::written(const std::string& outputs) {
    const size_t n = std::min(outputs.size(), sizeof g_written - 1);
    std::memcpy(g_written, outputs.data(), n);
    g_written[n] = 0;
}

CommitGuard::~CommitGuard() {
    g_committing = false;
#ifndef _WIN32
    pthread_sigmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(saved_), nullptr);
#endif
}

}  // namespace simhost
