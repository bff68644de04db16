#include <simhost/files/ChildProcess.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

#include <simhost/files/Cleanup.h>
#include <simhost/files/FileSystem.h>
#include <simhost/files/Interrupt.h>
#include <simhost/Text.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#else
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#endif

namespace simhost {

using Clock = std::chrono::steady_clock;

#ifdef _WIN32

namespace {

// One argument as the C runtime's command-line parser reads it back.
std::wstring quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring q = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        q.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        q.push_back(c);
    }
    q.append(2 * backslashes, L'\\');
    q.push_back(L'"');
    return q;
}

struct Running {
    size_t index;
    HANDLE process = nullptr, job = nullptr, toChild = nullptr, fromChild = nullptr;
    Clock::time_point deadline = Clock::time_point::max();
    ChildOutcome outcome;
    std::thread writer, reader, watcher;
};

// A job of the child's own: what it starts is in it too, the job is killed as
// one, and its only handle, simhost's, closes when simhost ends, however it
// ends, and the system then kills every process in it.
HANDLE killOnClose() {
    HANDLE j = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (j && !SetInformationJobObject(j, JobObjectExtendedLimitInformation, &info, sizeof info)) {
        CloseHandle(j);
        j = nullptr;
    }
    return j;
}

// Kills the child and everything in its job.
void killAll(Running& r, UINT code) {
    if (!r.job || !TerminateJobObject(r.job, code)) TerminateProcess(r.process, code);
}

bool start(const ChildJob& job, Running& r, std::string& error) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr, err = nullptr;
    auto fail = [&](const std::string& why) {
        for (HANDLE h : {inRead, inWrite, outRead, outWrite, err})
            if (h) CloseHandle(h);
        return refuseWith(error, why);
    };
    if (!CreatePipe(&inRead, &inWrite, &inherit, 0) || !CreatePipe(&outRead, &outWrite, &inherit, 0))
        return fail("cannot make a pipe (error " + std::to_string(GetLastError()) + ")");
    // The child's standard error is simhost's (none when simhost has none).
    if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_ERROR_HANDLE), GetCurrentProcess(), &err, 0, TRUE,
                         DUPLICATE_SAME_ACCESS))
        err = nullptr;
    // simhost's own ends stay out of every child.
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    std::wstring cmd;
    for (const std::string& a : job.argv) cmd += (cmd.empty() ? L"" : L" ") + quoted(widen(a));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = inRead;
    si.hStdOutput = outWrite;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    // Suspended until it is in its job, so that nothing it starts escapes it.
    const BOOL ok = CreateProcessW(widen(job.argv[0]).c_str(), cmd.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                                   nullptr, nullptr, &si, &pi);
    CloseHandle(inRead), CloseHandle(outWrite);
    if (err) CloseHandle(err);
    inRead = outWrite = err = nullptr;
    if (!ok) return fail("cannot start " + job.argv[0] + " (error " + std::to_string(GetLastError()) + ")");
    r.job = killOnClose();
    if (r.job && !AssignProcessToJobObject(r.job, pi.hProcess)) {
        CloseHandle(r.job);
        r.job = nullptr;
    }
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    r.process = pi.hProcess;
    r.toChild = inWrite;
    r.fromChild = outRead;
    return true;
}

// The child's end, put in its outcome.
void finish(Running& r) {
    DWORD code = 0;
    GetExitCodeProcess(r.process, &code);
    // An NTSTATUS error code is an exception that stopped the process.
    if (code >= 0xC0000000u) {
        char hex[32];
        std::snprintf(hex, sizeof hex, "exception 0x%08lX", static_cast<unsigned long>(code));
        r.outcome.stoppedBy = hex;
    } else if (r.outcome.timedOut) {
        r.outcome.stoppedBy = "the time limit";
    } else {
        r.outcome.exited = true;
        r.outcome.exitCode = static_cast<int>(code);
    }
}

}  // namespace

int runChildren(size_t count, size_t parallel, const std::function<ChildJob(size_t)>& job,
                const std::function<void(size_t, ChildOutcome&)>& done, double timeout) {
    parallel = std::max<size_t>(parallel, 1);
    const auto limit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
    // The children that have ended, queued by their watcher threads.
    std::mutex m;
    std::condition_variable cv;
    std::deque<Running*> ended;
    size_t next = 0;
    std::vector<Running*> live;
    int cut = 0;  // the signal that ended the runs
    while ((next < count && !cut) || !live.empty()) {
        if (!cut && (cut = interruptSignal()) != 0)
            for (Running* q : live) killAll(*q, static_cast<UINT>(exitstatus::kBySignal + cut));
        while (!cut && next < count && live.size() < parallel) {
            const size_t i = next++;
            ChildJob j = job(i);
            auto r = std::make_unique<Running>();
            r->index = i;
            ChildOutcome failed;
            if (!start(j, *r, failed.error)) {
                done(i, failed);
                continue;
            }
            r->outcome.started = true;
            if (timeout > 0) r->deadline = Clock::now() + limit;
            Running* p = r.release();
            live.push_back(p);
            p->writer = std::thread([p, input = std::move(j.input)] {
                DWORD n = 0;
                for (size_t at = 0; at < input.size(); at += n) {
                    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(input.size() - at, 1u << 16));
                    if (!WriteFile(p->toChild, input.data() + at, chunk, &n, nullptr) || n == 0) break;
                }
                CloseHandle(p->toChild);
            });
            p->reader = std::thread([p] {
                char buf[4096];
                DWORD n = 0;
                while (ReadFile(p->fromChild, buf, sizeof buf, &n, nullptr) && n > 0) p->outcome.output.append(buf, n);
            });
            // The child is done when it has ended: what it left running is
            // then killed, which closes their ends of its output pipe.
            p->watcher = std::thread([p, &m, &cv, &ended] {
                WaitForSingleObject(p->process, INFINITE);
                if (p->job) TerminateJobObject(p->job, 1);
                p->reader.join();
                std::lock_guard<std::mutex> lock(m);
                ended.push_back(p);
                cv.notify_one();
            });
        }
        if (live.empty()) continue;
        Running* p = nullptr;
        {
            // Woken by a child's end, its time limit, or every 0.1 s to see a Ctrl-C.
            Clock::time_point until = Clock::now() + std::chrono::milliseconds(100);
            for (Running* q : live)
                if (!q->outcome.timedOut) until = std::min(until, q->deadline);
            std::unique_lock<std::mutex> lock(m);
            if (cv.wait_until(lock, until, [&] { return !ended.empty(); })) {
                p = ended.front();
                ended.pop_front();
            }
        }
        if (!p) {
            for (Running* q : live)
                if (!q->outcome.timedOut && Clock::now() >= q->deadline &&
                    WaitForSingleObject(q->process, 0) == WAIT_TIMEOUT) {
                    q->outcome.timedOut = true;
                    killAll(*q, 1);
                }
            continue;
        }
        p->watcher.join();
        p->writer.join();
        finish(*p);
        CloseHandle(p->fromChild);
        CloseHandle(p->process);
        if (p->job) CloseHandle(p->job);
        live.erase(std::find(live.begin(), live.end(), p));
        std::unique_ptr<Running> owned(p);
        done(owned->index, owned->outcome);
    }
    return cut;
}

void binaryStdio() {
    std::fflush(stdout);
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

void endHeldChildren() noexcept {}

#else

namespace {

struct Running {
    size_t index;
    pid_t pid;               // the child, and the id of its process group
    int toChild, fromChild;  // -1 once closed
    int ended = -1;          // readable once the child has ended (a pidfd); -1: none, polled
    std::string input;
    size_t written = 0;
    Clock::time_point deadline = Clock::time_point::max();
    ChildOutcome outcome;
};

void closeFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// The children running, one pid per slot (0: free), for endHeldChildren in a
// signal handler: the slots are made before the first child starts and freed
// after the last is reaped.
std::atomic<pid_t>* g_children = nullptr;
std::atomic<size_t> g_childSlots{0};

class HeldChildren {
public:
    explicit HeldChildren(size_t n) : slots_(new std::atomic<pid_t>[n]), n_(n) {
        for (size_t i = 0; i < n; ++i) slots_[i] = 0;
        g_children = slots_.get();
        g_childSlots = n;
    }
    ~HeldChildren() {
        g_childSlots = 0;
        g_children = nullptr;
    }
    HeldChildren(const HeldChildren&) = delete;
    HeldChildren& operator=(const HeldChildren&) = delete;
    void hold(pid_t pid) {
        for (size_t i = 0; i < n_; ++i)
            if (slots_[i] == 0) {
                slots_[i] = pid;
                return;
            }
    }
    void release(pid_t pid) {
        for (size_t i = 0; i < n_; ++i)
            if (slots_[i] == pid) slots_[i] = 0;
    }

private:
    std::unique_ptr<std::atomic<pid_t>[]> slots_;
    size_t n_;
};

// `sig` to the child's process group and to the child itself: one that moved
// itself into another group is reached all the same.
void signalChild(pid_t pid, int sig) {
    kill(-pid, sig);
    kill(pid, sig);
}

// A descriptor that becomes readable when `pid` has ended; -1 where the
// system has none (the child's end is then looked for at short intervals).
int endedFd(pid_t pid) {
#ifdef SYS_pidfd_open
    const long fd = syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(fd);
    }
#endif
    (void)pid;
    return -1;
}

// Starts the child as the leader of a process group of its own, killed when
// simhost ends however it ends.
bool start(const ChildJob& job, Running& r, std::string& error) {
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    auto fail = [&](const char* doing, int code) {
        for (int* fd : {&in[0], &in[1], &out[0], &out[1]}) closeFd(*fd);
        return refuseWith(error, std::string(doing) + ": " + std::strerror(code));
    };
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return fail("cannot make a pipe", errno);
    std::vector<char*> argv;
    for (const std::string& a : job.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // SIGINT and SIGTERM wait until the child is in its group and has the
    // default actions, so that a signal passed on to the group reaches it.
    sigset_t ending, saved;
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT), sigaddset(&ending, SIGTERM);
    sigprocmask(SIG_BLOCK, &ending, &saved);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(exitstatus::kNotStarted);  // simhost ended before the line above
        for (int sig : {SIGINT, SIGTERM, SIGPIPE}) signal(sig, SIG_DFL);
        signal(SIGTTOU, SIG_IGN);  // out of the terminal's group, it still writes there under `stty tostop`
        sigprocmask(SIG_SETMASK, &saved, nullptr);
        // dup2 leaves the new descriptors open across exec; every pipe end is closed by it.
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(exitstatus::kNotStarted);
    }
    const int forkError = errno;
    if (pid > 0) setpgid(pid, pid);  // whichever of the two runs first
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    if (pid < 0) return fail("cannot start a process", forkError);
    close(in[0]), close(out[1]);
    fcntl(in[1], F_SETFL, fcntl(in[1], F_GETFL) | O_NONBLOCK);
    r.pid = pid;
    r.toChild = in[1];
    r.fromChild = out[0];
    r.ended = endedFd(pid);
    r.input = job.input;
    if (r.input.empty()) closeFd(r.toChild);
    return true;
}

// Writes what the child's input pipe takes now; closes it when all is written
// or the child no longer reads (a child that stops reading does not stop
// simhost: the write fails with EPIPE, and raises no SIGPIPE).
void feed(Running& r) {
    while (r.written < r.input.size()) {
        const long n = sys::writeToPipe(r.toChild, r.input.data() + r.written, r.input.size() - r.written);
        if (n > 0) {
            r.written += static_cast<size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            return;  // the pipe is full: the rest when it takes more
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    closeFd(r.toChild);
    r.input.clear();
}

// Reads what the child has written; closes the pipe at its end. False when
// nothing more can be read now (its end, or an empty non-blocking pipe).
bool drain(Running& r) {
    char buf[65536];
    const ssize_t n = read(r.fromChild, buf, sizeof buf);
    if (n > 0) {
        r.outcome.output.append(buf, static_cast<size_t>(n));
        return true;
    }
    if (n < 0 && errno == EINTR) return true;
    if (n < 0 && errno == EAGAIN) return false;
    closeFd(r.fromChild);
    return false;
}

// True when the child has ended; it is left unreaped, so that its pid still
// names its group.
bool hasEnded(const Running& r) {
    siginfo_t info{};
    int got;
    do got = waitid(P_PID, static_cast<id_t>(r.pid), &info, WEXITED | WNOHANG | WNOWAIT);
    while (got < 0 && errno == EINTR);
    return got < 0 || info.si_pid == r.pid;  // (a lost child is as good as ended)
}

// The child has ended: what it left running is killed, what its output pipe
// holds is taken (without waiting for an end of file a process it left could
// hold back), and its status is put in the outcome. It is no longer held
// once it is reaped, when its pid may name another process.
void reap(Running& r, HeldChildren& held) {
    signalChild(r.pid, SIGKILL);
    closeFd(r.toChild);
    if (r.fromChild >= 0) {
        fcntl(r.fromChild, F_SETFL, fcntl(r.fromChild, F_GETFL) | O_NONBLOCK);
        while (drain(r)) {
        }
        closeFd(r.fromChild);
    }
    closeFd(r.ended);
    held.release(r.pid);
    int status = 0;
    pid_t got;
    do got = waitpid(r.pid, &status, 0);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        r.outcome.stoppedBy = "a lost process";
    } else if (WIFEXITED(status)) {
        r.outcome.exited = true;
        r.outcome.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        r.outcome.stoppedBy = "signal " + std::to_string(WTERMSIG(status));
    }
    // Only the kill at its time limit times a child out: one that ended
    // otherwise just then keeps its own end.
    if (r.outcome.timedOut && !(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) r.outcome.timedOut = false;
}

}  // namespace

int runChildren(size_t count, size_t parallel, const std::function<ChildJob(size_t)>& job,
                const std::function<void(size_t, ChildOutcome&)>& done, double timeout) {
    parallel = std::max<size_t>(parallel, 1);
    const auto limit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
    std::vector<Running> running;
    HeldChildren held(std::min(parallel, std::max<size_t>(count, 1)));
    size_t next = 0;
    int cut = 0;  // the signal that ended the runs
    while ((next < count && !cut) || !running.empty()) {
        if (!cut && (cut = interruptSignal()) != 0)
            for (const Running& r : running) signalChild(r.pid, cut);
        while (!cut && next < count && running.size() < parallel) {
            const size_t i = next++;
            Running r{};
            r.index = i;
            ChildOutcome failed;
            if (!start(job(i), r, failed.error)) {
                done(i, failed);
                continue;
            }
            r.outcome.started = true;
            if (timeout > 0) r.deadline = Clock::now() + limit;
            held.hold(r.pid);
            running.push_back(std::move(r));
        }
        if (running.empty()) continue;
        std::vector<pollfd> fds;
        bool unwatched = false;  // a child whose end has no descriptor: looked for every 10 ms
        Clock::time_point due = Clock::time_point::max();
        for (const Running& r : running) {
            if (r.fromChild >= 0) fds.push_back({r.fromChild, POLLIN, 0});
            if (r.toChild >= 0) fds.push_back({r.toChild, POLLOUT, 0});
            if (r.ended >= 0) fds.push_back({r.ended, POLLIN, 0});
            else unwatched = true;
            if (!r.outcome.timedOut) due = std::min(due, r.deadline);
        }
        int wait = unwatched ? 10 : -1;
        if (due != Clock::time_point::max()) {
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
            wait = int(std::clamp<long long>(ms, 0, wait < 0 ? 3'600'000 : wait));
        }
        if (!cut && interruptFd() >= 0) fds.push_back({interruptFd(), POLLIN, 0});
        if (poll(fds.data(), fds.size(), wait) < 0 && errno != EINTR) usleep(10000);
        for (const pollfd& p : fds) {
            if (!p.revents) continue;
            for (Running& r : running) {
                if (p.fd == r.fromChild) drain(r);
                else if (p.fd == r.toChild) feed(r);
            }
        }
        for (size_t k = 0; k < running.size();) {
            Running& r = running[k];
            const bool ended = hasEnded(r);
            // One still running at its time is killed with its group, and then reaped.
            if (!ended && !r.outcome.timedOut && Clock::now() >= r.deadline) {
                r.outcome.timedOut = true;
                signalChild(r.pid, SIGKILL);
            }
            if (ended) {
                reap(r, held);
                done(r.index, r.outcome);
                running.erase(running.begin() + static_cast<long>(k));
            } else {
                ++k;
            }
        }
    }
    return cut;
}

void binaryStdio() {}

void endHeldChildren() noexcept {
    std::atomic<pid_t>* slots = g_children;
    const size_t n = g_childSlots;
    for (size_t i = 0; slots && i < n; ++i)
        if (const pid_t pid = slots[i]; pid > 0) signalChild(pid, SIGKILL);
}

#endif

// The descriptors of the stdio streams (on Windows, the C runtime's POSIX names).
StdoutToStderr::StdoutToStderr() {
    std::fflush(stdout);
    saved_ = dup(fileno(stdout));
    dup2(fileno(stderr), fileno(stdout));
}

StdoutToStderr::~StdoutToStderr() {
    std::fflush(stdout);
    if (saved_ >= 0) {
        dup2(saved_, fileno(stdout));
        close(saved_);
    }
}

}  // namespace simhost
