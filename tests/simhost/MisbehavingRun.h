// simhost started on misbehaving_model, in a folder of the test's own, with
// every signal at its default action and none blocked (but those a test asks
// to start ignored), and watched through the process's own state: the stamps
// the library writes to a FIFO when it reaches the point asked for, and (where
// a test asks) the system calls the process makes, seen by ptrace. No clock,
// no sleep; every wait ends at the launcher's limit (SimhostProcess.h), which
// only a process that never ends reaches.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <simhost/ModelInfo.h>
#include <simhost/Text.h>

#include "Scratch.h"
#include "SimhostProcess.h"

namespace testsupport {

// The library the tests start simhost on (its modes are in misbehaving_model.cpp).
inline const std::string kMisbehaving = MISBEHAVING_MODEL;

// The outputs the misbehaving library, loaded as Quellmark, sets from 5 ms on
// (SIMHOST_TEST_OUTPUTS, "<index>=<value>,..."), by name.
inline std::string outputsSet(const std::vector<std::pair<std::string, double>>& values) {
    const simhost::ModelInfo& m = *simhost::findModel("quellmark");
    std::string list;
    for (const auto& [name, v] : values) {
        const auto at = std::find(m.outputs.begin(), m.outputs.end(), name);
        EXPECT_NE(at, m.outputs.end()) << name;
        list += (list.empty() ? "" : ",") + std::to_string(at - m.outputs.begin()) + "=" + simhost::formatG(v, 17);
    }
    return list;
}

// The line bridge modulating at 1e300 through a converter with no voltage
// limit (kRunawayScenario): the network's line current is not finite.
inline const char* runawayOutputs() {
    static const std::string list = outputsSet({{"gCB_RunCmd", 1}, {"io_MainContactor_OnCmd", 1}, {"lsc_PwmEnb", 1},
                                                {"lineUa", 1e300}, {"lineUb", 1e300}, {"lineUc", -1e300}});
    return list.c_str();
}
inline constexpr const char* kRunawayScenario =
    "network dfig\nplant converter_VoltageLimit 0\nduration 0.1\nspeed = const 1750\nStart = const 1\n";

// A new folder of the running test, holding only what the test puts there,
// and beside it (not in it) the files of standard output and error.
inline std::string freshFolder() {
    static int n = 0;
    const std::string dir = scratchFile("m" + std::to_string(++n));
    std::filesystem::create_directories(dir + "/run");
    return dir + "/run";
}

inline std::string putFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Each name in the folder with its bytes.
inline std::map<std::string, std::string> filesIn(const std::string& dir) {
    std::map<std::string, std::string> all;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        all[e.path().filename().string()] = e.is_regular_file() ? readWholeFile(e.path().string()) : "(not a file)";
    return all;
}

// A FIFO the library writes its stamps to, each "<pid> <point>\n", beside
// the test's folder (never in it): its name holds no "..", so that it is
// removed though the test removed its folder first.
class Stamps {
public:
    explicit Stamps(const std::string& dir)
        : path_((std::filesystem::path(dir) / "../stamps").lexically_normal().string()) {
        EXPECT_EQ(mkfifo(path_.c_str(), 0600), 0);
        fd_ = open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);  // never waits for a writer
    }
    ~Stamps() {
        close(fd_);
        unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }
    // The next stamp's point; "" when none came while `pid` lived, or none
    // within the launcher's limit (kChildLimitSeconds without a stamp, which
    // only a process that hangs reaches: it is then killed, to be reaped by
    // finish(), and the test fails saying so). Woken once a minute to see
    // whether the process still lives.
    std::string next(pid_t pid) {
        std::string line;
        int waits = 0;
        const bool got = nextLine(60000, line, [pid, &waits] {
            siginfo_t ended{};
            if (waitid(P_PID, id_t(pid), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 || ended.si_pid != 0) return true;
            if (++waits * 60 < kChildLimitSeconds) return false;
            ADD_FAILURE() << "simhost (pid " << pid << ") wrote no stamp for " << kChildLimitSeconds
                          << " s, the test's limit for a process that never ends, and was killed";
            kill(pid, SIGKILL);
            return true;
        });
        if (!got) return "";
        const size_t sp = line.find(' ');
        return sp == std::string::npos ? line : line.substr(sp + 1);
    }
    // The next stamp's pid and point, whichever process wrote it (a study's
    // case); pid 0 when none came within five minutes, far beyond what load
    // makes of a start (a hang fails the test, never the suite).
    std::pair<pid_t, std::string> nextOfAny() {
        std::string line;
        if (!nextLine(300000, line, [] { return true; })) return {0, ""};
        const size_t sp = line.find(' ');
        return {static_cast<pid_t>(std::stol(line.substr(0, sp))), line.substr(sp + 1)};
    }

private:
    // The next whole line into `line`; false once a wait of `pollMs` passes
    // without one and `givesUp()` says to stop waiting.
    template <class GivesUp>
    bool nextLine(int pollMs, std::string& line, GivesUp givesUp) {
        for (size_t nl; (nl = buf_.find('\n')) == std::string::npos;) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, pollMs) != 1) {
                if (givesUp()) return false;
                continue;
            }
            char c[256];
            const ssize_t n = read(fd_, c, sizeof c);
            if (n > 0) buf_.append(c, static_cast<size_t>(n));
        }
        const size_t nl = buf_.find('\n');
        line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return true;
    }

    std::string path_, buf_;
    int fd_ = -1;
};

// Lets the library go on where it waits for a byte on the FIFO `go`: opens
// it for writing once the library has it open for reading, and writes one.
// The open never blocks: it is tried again every 10 ms while no reader has
// it, for at most kChildLimitSeconds (a library that died before opening it
// fails the test, never hangs it).
inline bool letGo(const std::string& go) {
    int fd = -1;
    for (long tries = 0; tries < kChildLimitSeconds * 100L; ++tries) {
        fd = open(go.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 || errno != ENXIO) break;
        poll(nullptr, 0, 10);
    }
    const bool written = fd >= 0 && write(fd, "g", 1) == 1;
    if (fd >= 0) close(fd);
    return written;
}

struct Launch {
    Launch(std::vector<std::string> a, std::string d, std::string m, std::string s, std::string g = "")
        : args(std::move(a)), dir(std::move(d)), mode(std::move(m)), stamps(std::move(s)), go(std::move(g)) {}
    std::vector<std::string> args;  // after "simhost"
    std::string dir, mode, stamps;
    bool traced = false;  // stopped at its exec for ptrace
    std::vector<int> ignored;  // signals it starts with ignored
    rlim_t fileLimit = RLIM_INFINITY;  // its file-size limit
    std::string go;  // the FIFO wait-init reads its byte from
    std::vector<int> blocked;  // signals it starts with blocked
    std::vector<int> pending;  // ... and of those, the ones already sent to it (pending across its exec)
    int stdinFd = -1, stdoutFd = -1;  // its standard input, output (else the null device, out.txt)
    int stderrFd = -1;                // its standard error (else err.txt)
    std::vector<int> closed;  // standard descriptors it starts with closed (0, 1)
    std::vector<std::pair<std::string, std::string>> env;  // more of its environment
};

struct Ended {
    int status = -1, signal = 0;  // the exit status, or the signal that ended it
    std::string out, err;
};

inline pid_t launch(const Launch& l) {
    std::vector<std::string> words = {std::string(EMT_BIN_DIR) + "/simhost"};
    words.insert(words.end(), l.args.begin(), l.args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        defaultSignals();
        const int o = open((l.dir + "/../out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open((l.dir + "/../err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = l.stdinFd >= 0 ? dup(l.stdinFd) : open("/dev/null", O_RDONLY);
        const int out = l.stdoutFd >= 0 ? dup(l.stdoutFd) : o;
        const int err = l.stderrFd >= 0 ? dup(l.stderrFd) : e;
        if (chdir(l.dir.c_str()) != 0 || out < 0 || err < 0 || in < 0) _exit(126);
        dup2(in, 0), dup2(out, 1), dup2(err, 2);
        for (int fd : l.closed) close(fd);
        const rlimit noCore{0, 0};  // a signal that dumps core leaves no file in the folder
        setrlimit(RLIMIT_CORE, &noCore);
        setenv("SIMHOST_TEST_MODEL", l.mode.c_str(), 1);
        if (!l.stamps.empty()) setenv("SIMHOST_TEST_STAMP", l.stamps.c_str(), 1);
        if (!l.go.empty()) setenv("SIMHOST_TEST_GO", l.go.c_str(), 1);
        for (int sig : l.ignored) signal(sig, SIG_IGN);
        for (const auto& [name, value] : l.env) setenv(name.c_str(), value.c_str(), 1);
        sigset_t blocked;
        sigemptyset(&blocked);
        for (int sig : l.blocked) sigaddset(&blocked, sig);
        sigprocmask(SIG_BLOCK, &blocked, nullptr);
        for (int sig : l.pending) raise(sig);
        const rlimit size{l.fileLimit, l.fileLimit};
        setrlimit(RLIMIT_FSIZE, &size);
        if (l.traced) {
            // The leak sanitizer, where simhost is built with it, cannot work under ptrace: it is left out.
            const char* asan = getenv("ASAN_OPTIONS");
            setenv("ASAN_OPTIONS", ((asan && *asan ? std::string(asan) + ":" : std::string()) + "detect_leaks=0").c_str(), 1);
            ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// How a process that ran in `dir` ended, from its wait status.
inline Ended endedBy(int rc, const std::string& dir) {
    Ended e;
    if (WIFEXITED(rc)) e.status = WEXITSTATUS(rc);
    if (WIFSIGNALED(rc)) e.signal = WTERMSIG(rc);
    e.out = readWholeFile(dir + "/../out.txt");
    e.err = readWholeFile(dir + "/../err.txt");
    return e;
}

// Waits for the process to end; one still running at the limit is killed, and the test fails saying so.
inline Ended finish(pid_t pid, const std::string& dir) {
    int rc = 0;
    if (!waitForChild(pid, kChildLimitSeconds, rc)) {
        ADD_FAILURE() << "simhost (pid " << pid << ") was still running after " << kChildLimitSeconds
                      << " s, the test's limit for a process that never ends, and was killed";
        return Ended{};
    }
    return endedBy(rc, dir);
}

// The run `l` whose library waits at its stamp `stamp` (its mode's; "": any)
// until let go: `meanwhile()` done there, then `sig` sent to it (0: none),
// and it let go where none was sent or `thenLetGo`; how it ended. A run that
// never stamps is killed and reaped.
template <class Meanwhile>
Ended endHeld(Launch l, const std::string& stamp, int sig, bool thenLetGo, const std::string& what,
              Meanwhile meanwhile) {
    l.go = l.dir + "/../go";
    EXPECT_EQ(mkfifo(l.go.c_str(), 0600), 0) << what;
    Stamps stamps(l.dir);
    l.stamps = stamps.path();
    const pid_t pid = launch(l);
    const std::string got = stamps.next(pid);
    const bool held = !got.empty() && (stamp.empty() || got == stamp);
    EXPECT_TRUE(held) << what << ": stamp '" << got << "', not '" << stamp << "'";
    if (held) {
        meanwhile();
        if (sig) kill(pid, sig);
        if (!sig || thenLetGo) {
            EXPECT_TRUE(letGo(l.go)) << what;
        }
    } else {
        kill(pid, SIGKILL);
    }
    const Ended e = finish(pid, l.dir);
    unlink(l.go.c_str());
    return e;
}

// Waits for the next stop or end of a traced process (`which`; -1: any
// thread of any, __WALL), for at most kChildLimitSeconds without one (its
// status in `rc`); the thread's id, or 0 when none came (the process `pid` is
// then killed) or there is no such child.
inline pid_t waitTraced(pid_t which, pid_t pid, int& rc) {
    sigset_t chld, old;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &chld, &old);
    pid_t got = 0;
    for (;;) {
        const pid_t w = waitpid(which, &rc, WNOHANG | __WALL);
        if (w > 0) {
            got = w;
            break;
        }
        if (w < 0 && errno != EINTR) break;
        const timespec limit{kChildLimitSeconds, 0};
        if (w == 0 && sigtimedwait(&chld, nullptr, &limit) < 0 && errno == EAGAIN) {
            ADD_FAILURE() << "the traced simhost (pid " << pid << ") did nothing for " << kChildLimitSeconds
                          << " s, the test's limit, and was killed";
            kill(pid, SIGKILL);
            waitpid(pid, &rc, 0);
            break;
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return got;
}

inline bool nextTraceStop(pid_t pid, int& rc) { return waitTraced(pid, pid, rc) == pid; }

inline Ended runToEnd(const Launch& l) { return finish(launch(l), l.dir); }

// A traced process (Launch::traced) run to its end; `onSyscall` is called at
// the entry of every system call it makes, with the call's number. Signals
// it receives are passed on.
template <class F>
Ended traceToEnd(pid_t pid, const std::string& dir, F onSyscall) {
    int rc = 0;
    if (!nextTraceStop(pid, rc)) return Ended{};
    if (!WIFSTOPPED(rc)) return endedBy(rc, dir);  // ended before its exec
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
    int pass = 0;
    for (;;) {
        if (ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(pass))) != 0) break;
        pass = 0;
        if (!nextTraceStop(pid, rc)) return Ended{};
        if (WIFEXITED(rc) || WIFSIGNALED(rc)) return endedBy(rc, dir);
        if (!WIFSTOPPED(rc)) continue;
        if (WSTOPSIG(rc) == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info info{};
            if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) > 0 &&
                info.op == PTRACE_SYSCALL_INFO_ENTRY)
                onSyscall(static_cast<long>(info.entry.nr));
        } else {
            pass = WSTOPSIG(rc);  // a signal for the process: delivered
        }
    }
    return finish(pid, dir);
}

}  // namespace testsupport
