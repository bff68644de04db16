// A child process of a test: started with every signal at its default and
// none blocked, and waited for on its own end (a pidfd, else SIGCHLD), never
// on a sleep, for at most a limit that only a child that never ends reaches.
#pragma once

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace testsupport {

// In a child between fork and exec: every signal at its default action and
// none blocked, so that nothing of the test process's settings reaches the
// command. (The system refuses SIGKILL, SIGSTOP and the C library's own, as
// it should.) Only calls that are safe after a fork.
inline void defaultSignals() {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Waits for `pid` to end and reaps it, its status in `rc`: true when it ended
// by itself within `limitSeconds`, false when it was still running then and
// was killed (SIGKILL) and reaped. The wait is on the process's own end (a
// pidfd), never a sleep; where the system has no pidfd, on SIGCHLD.
inline bool waitForChild(pid_t pid, int limitSeconds, int& rc) {
    bool ended = true;
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    int n = -1;  // the pidfd's poll: 1 ended, 0 at the limit, -1 failed (then waited for on SIGCHLD)
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        do n = poll(&p, 1, limitSeconds * 1000);
        while (n < 0 && errno == EINTR);
        close(fd);
        if (n == 0) {
            kill(pid, SIGKILL);
            ended = false;
        }
    }
    if (n < 0) {
        sigset_t chld, old;
        sigemptyset(&chld);
        sigaddset(&chld, SIGCHLD);
        pthread_sigmask(SIG_BLOCK, &chld, &old);
        for (siginfo_t info{}; waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;) {
            const timespec limit{limitSeconds, 0};
            if (sigtimedwait(&chld, nullptr, &limit) < 0 && errno == EAGAIN) {
                kill(pid, SIGKILL);
                ended = false;
                break;
            }
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    pid_t got;
    do got = waitpid(pid, &rc, 0);
    while (got < 0 && errno == EINTR);
    return got == pid && ended;
}

}  // namespace testsupport
