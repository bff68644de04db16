// The children a study starts: their output read while they run, their input
// written as they read it, at most N at a time, their ends reported, each
// with what it starts as one process group. How many
// run at once is read from the children's own log, in the order they wrote
// it, with the children held by named pipes until the ones they wait for have
// started, so no load on the machine can change what the test sees. POSIX
// calls (mkfifo, open, the shell): Linux only.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <simhost/files/ChildProcess.h>
#include <simhost/Text.h>
#include "Scratch.h"
#include "SimhostProcess.h"

namespace {

using simhost::ChildJob;
using simhost::ChildOutcome;

std::string scratch(const std::string& name) { return testsupport::scratchFile(name); }

ChildJob shell(const std::string& script, std::string input = "") { return {{"/bin/sh", "-c", script}, std::move(input)}; }

// Runs the jobs, `parallel` at a time; the outcomes in job order. Each job is
// asked for once, in order, and never while `parallel` others still run; each
// ends once.
std::vector<ChildOutcome> runAll(const std::vector<ChildJob>& jobs, size_t parallel) {
    std::vector<ChildOutcome> got(jobs.size());
    std::vector<int> calls(jobs.size(), 0);
    size_t asked = 0, ended = 0;
    simhost::runChildren(
        jobs.size(), parallel,
        [&](size_t i) {
            EXPECT_EQ(i, asked) << "jobs are started in order";
            EXPECT_LT(asked - ended, std::max<size_t>(parallel, 1)) << "job " << i << " asked for too early";
            ++asked;
            return jobs[i];
        },
        [&](size_t i, ChildOutcome& o) {
            ++calls[i];
            ++ended;
            got[i] = o;
        });
    for (size_t i = 0; i < jobs.size(); ++i) EXPECT_EQ(calls[i], 1) << "job " << i;
    return got;
}

// A child may write far more than a pipe holds, and may write while it still
// reads its input: both are carried whole, for several children at once.
TEST(ChildProcess, CarriesAnyAmountEachWayWhileTheChildrenRun) {
    std::string input(3'000'000, '\0');
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>('a' + i % 23);
    const std::vector<ChildJob> jobs = {
        shell("head -c 2000000 /dev/zero"),
        shell("cat", input),                // echoes its input as it reads it
        shell("cat >/dev/null; echo done", input),
        shell("head -c 100000 /dev/zero; exec >&-; sleep 0.2; exit 5"),  // closes its output, then exits
    };
    for (size_t parallel : {1u, 2u, 4u}) {
        const std::vector<ChildOutcome> got = runAll(jobs, parallel);
        EXPECT_EQ(got[0].output, std::string(2'000'000, '\0')) << parallel;
        EXPECT_TRUE(got[1].output == input) << parallel << ": " << got[1].output.size() << " bytes";
        EXPECT_EQ(got[2].output, "done\n") << parallel;
        EXPECT_EQ(got[3].output.size(), 100'000u) << parallel;
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_TRUE(got[i].started && got[i].exited) << i;
            EXPECT_EQ(got[i].exitCode, 0) << i;
        }
        EXPECT_TRUE(got[3].exited);
        EXPECT_EQ(got[3].exitCode, 5);
    }
}

TEST(ChildProcess, ReportsHowEachChildEnded) {
    const std::vector<ChildJob> jobs = {
        shell("printf row; exit 3"),
        shell("kill -9 $$"),
        shell("exit 0", "input nobody reads, larger than a pipe holds: " + std::string(1 << 20, 'x')),
        {{"/nonexistent/program"}, ""},
    };
    const std::vector<ChildOutcome> got = runAll(jobs, 2);
    EXPECT_TRUE(got[0].exited);
    EXPECT_EQ(got[0].exitCode, 3);
    EXPECT_EQ(got[0].output, "row");
    EXPECT_FALSE(got[1].exited);
    EXPECT_EQ(got[1].stoppedBy, "signal 9");
    EXPECT_TRUE(got[2].exited);
    EXPECT_EQ(got[2].exitCode, 0);
    EXPECT_TRUE(got[3].exited);
    EXPECT_EQ(got[3].exitCode, simhost::exitstatus::kNotStarted);  // started, but the program could not be run
}

// `count` children, `parallel` at a time, each writing "s <i>" to one log as
// it starts and "e <i>" as it ends (appends of one short line, in the order
// they happen). Child i may end only once every child up to w(i) =
// min(i + parallel - 1, count - 1) has logged its start: each of them, once it
// has, writes a token to child i's named pipe, and child i reads w(i) tokens
// before it ends. The first child can end only once the first
// min(parallel, count) have all started, and no other child can end before
// it, whatever the load; and a child only waits for children started before
// it or that can start while it waits, so the run always ends.
struct HeldChildren {
    std::vector<ChildJob> jobs;
    std::vector<int> pipes;  // held open for reading and writing: tokens wait in them, no open blocks

    HeldChildren(size_t count, size_t parallel, const std::string& log) {
        auto waitsFor = [&](size_t i) { return std::min(i + parallel - 1, count - 1); };
        auto pipe = [&](size_t i) { return scratch("go." + std::to_string(i)); };
        for (size_t i = 0; i < count; ++i) {
            std::remove(pipe(i).c_str());
            EXPECT_EQ(mkfifo(pipe(i).c_str(), 0600), 0) << pipe(i);
            pipes.push_back(open(pipe(i).c_str(), O_RDWR | O_CLOEXEC));
            EXPECT_GE(pipes.back(), 0) << pipe(i);
        }
        for (size_t k = 0; k < count; ++k) {
            std::string script = "echo s " + std::to_string(k) + " >>'" + log + "'";
            for (size_t i = 0; i < count; ++i)
                if (i != k && k <= waitsFor(i)) script += "; echo t >'" + pipe(i) + "'";
            script += "; exec 3<'" + pipe(k) + "'";
            for (size_t n = 0; n < waitsFor(k); ++n) script += "; read t <&3";
            script += "; echo e " + std::to_string(k) + " >>'" + log + "'";
            jobs.push_back(shell(script));
        }
    }
    ~HeldChildren() {
        for (int fd : pipes)
            if (fd >= 0) close(fd);
    }
};

// No more than N children run at once, and N do: the log shows how many were
// between a start and an end at its busiest.
TEST(ChildProcess, RunsAtMostNAtATime) {
    struct Case {
        size_t count, parallel, most;
    };
    const Case cases[] = {{8, 1, 1}, {8, 3, 3}, {8, 8, 8}, {5, 12, 5}, {1, 4, 1}};
    const std::string log = scratch("log");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " children, " + std::to_string(c.parallel) + " at a time");
        std::remove(log.c_str());
        const HeldChildren held(c.count, c.parallel, log);
        const std::vector<ChildOutcome> got = runAll(held.jobs, c.parallel);
        for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i].exited && got[i].exitCode == 0) << i;
        std::ifstream in(log);
        std::vector<int> state(c.count, 0);  // 0 not started, 1 running, 2 ended
        size_t now = 0, most = 0, lines = 0;
        for (std::string l; std::getline(in, l); ++lines) {
            std::istringstream words(l);
            char what = 0;
            size_t i = c.count;
            words >> what >> i;
            ASSERT_LT(i, c.count) << l;
            EXPECT_EQ(state[i], what == 's' ? 0 : 1) << l;
            state[i] = what == 's' ? 1 : 2;
            now = what == 's' ? now + 1 : now - 1;
            most = std::max(most, now);
        }
        EXPECT_EQ(lines, 2 * c.count);
        EXPECT_EQ(most, c.most) << testsupport::readWholeFile(log);
    }
}

// Each child leads a process group of its own, apart from this process's (a
// Ctrl-C at the terminal reaches it only through simhost, which passes it on).
TEST(ChildProcess, EachChildLeadsAProcessGroupOfItsOwn) {
    const ChildJob group = shell("echo $$; cut -d' ' -f5 /proc/$$/stat; cat >/dev/null", "x");
    const std::vector<ChildOutcome> two = runAll({group, group}, 2);
    ASSERT_EQ(two.size(), 2u);
    for (const ChildOutcome& o : two) {
        std::istringstream words(o.output);
        long pid = 0, pgid = 0;
        ASSERT_TRUE(words >> pid >> pgid) << o.output;
        EXPECT_EQ(pgid, pid) << o.output;
        EXPECT_NE(pgid, long(getpgrp()));
        EXPECT_FALSE(o.timedOut);
    }
}

// How a process the child starts ends: waited for by this process (which
// becomes the subreaper of what its children leave), once runChildren has
// returned. A kill sent before that return decides its end: a SIGTERM sent
// now is then ignored, and it shows a process that nothing killed, without
// waiting for ever. -1 when it was not this process's to wait for.
int endOfLeftChild(pid_t pid) {
    kill(pid, SIGTERM);
    int status = 0;
    if (!testsupport::waitForChild(pid, testsupport::kChildLimitSeconds, status)) return -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 1000 + WEXITSTATUS(status);
}

// What a child leaves running is killed with it; a child is done when it has
// ended, though a process it left still holds its output pipe, and keeps what
// it wrote; a child killed is done as one that ends; only one still running
// at its deadline times out, and its whole group is killed then. Each child
// starts a process that would run for ever and writes its pid first. The
// deadline is the launcher's limit where it must not fire (no load makes
// these few lines of shell take that long), and already due for a child
// that never ends, which then times out whatever the load (its pid line is
// then seldom written: the left process is checked where it was).
TEST(ChildProcess, AChildAndWhatItStartsEndAsOneAndItsEndIsItsExit) {
    struct Case {
        const char* name;
        std::string script;
        double timeout;
        bool timedOut;
        int exitCode;        // -1: stopped by a signal
        std::string report;  // what it wrote after the pid line
    };
    const std::string left = "tail -f /dev/null & echo $!; ";
    const std::string leftQuiet = "tail -f /dev/null >/dev/null & echo $!; ";
    constexpr double kLong = testsupport::kChildLimitSeconds;
    constexpr double kDue = 1e-6;  // due as soon as the child starts, whatever the load
    const Case cases[] = {
        {"it leaves a process that holds its pipe", left + "printf report; exit 3", kLong, false, 3, "report"},
        {"it leaves a process, its pipe closed", leftQuiet + "printf report", kLong, false, 0, "report"},
        {"it writes more than a pipe holds, then leaves", left + "head -c 200000 /dev/zero", kLong, false, 0,
         std::string(200000, '\0')},
        {"it is killed, what it left holds its pipe", left + "kill -9 $$", kLong, false, -1, ""},
        {"it is killed, what it left writes elsewhere", leftQuiet + "kill -9 $$", kLong, false, -1, ""},
        {"it never ends, nor what it left", left + "exec tail -f /dev/null", kDue, true, -1, ""},
        {"it never ends, what it left writes elsewhere", leftQuiet + "exec tail -f /dev/null", kDue, true, -1, ""},
    };
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // This process reaps what the children leave only for this test, however it ends.
    struct Subreaper {
        ~Subreaper() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
    } subreaper;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ChildOutcome> got;
        simhost::runChildren(
            1, 1, [&](size_t) { return shell(c.script); }, [&](size_t, ChildOutcome& o) { got.push_back(o); },
            c.timeout);
        ASSERT_EQ(got.size(), 1u);
        const ChildOutcome& o = got[0];
        EXPECT_TRUE(o.started);
        EXPECT_EQ(o.timedOut, c.timedOut);
        EXPECT_EQ(o.exited, c.exitCode >= 0);
        if (c.exitCode >= 0) EXPECT_EQ(o.exitCode, c.exitCode);
        else EXPECT_EQ(o.stoppedBy, "signal 9");
        const size_t nl = o.output.find('\n');
        if (nl == std::string::npos) {
            EXPECT_TRUE(c.timedOut) << "no pid line: " << o.output;
            continue;
        }
        EXPECT_TRUE(o.output.substr(nl + 1) == c.report) << o.output.size() - nl - 1 << " bytes after the pid";
        EXPECT_EQ(endOfLeftChild(static_cast<pid_t>(std::stol(o.output.substr(0, nl)))), SIGKILL);
    }
}

}  // namespace

namespace {

// SIGPIPEs that reach this process, by whom they were sent: the kernel
// raises a write's as if this process had sent it (SI_USER, its own pid).
std::atomic<int> g_pipesSent{0}, g_pipesRaised{0};
void onPipe(int, siginfo_t* info, void*) {
    if (info && info->si_code == SI_USER && info->si_pid != getpid()) ++g_pipesSent;
    else ++g_pipesRaised;
}

// While the children run, SIGPIPE keeps this process's action: one sent to
// it (by a child, with kill) is taken by its handler. Only a write to a
// child that stopped reading is kept from raising it: the write fails, the
// child's outcome is its own, and the handler sees no SIGPIPE of the write.
TEST(ChildProcess, OnlyTheWritesToAChildAreKeptFromRaisingSigpipe) {
    struct sigaction handler {}, saved{};
    handler.sa_sigaction = onPipe;
    handler.sa_flags = SA_SIGINFO;
    sigemptyset(&handler.sa_mask);
    ASSERT_EQ(sigaction(SIGPIPE, &handler, &saved), 0);
    g_pipesSent = 0;
    g_pipesRaised = 0;
    const std::string big(1 << 20, 'x');  // far more than a pipe holds
    const std::vector<ChildOutcome> got = runAll({shell("exec 0<&-; exit 3", big), shell("kill -PIPE $PPID; exit 0")}, 2);
    sigaction(SIGPIPE, &saved, nullptr);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[0].exited && got[0].exitCode == 3) << got[0].stoppedBy;
    EXPECT_TRUE(got[1].exited && got[1].exitCode == 0) << got[1].stoppedBy;
    EXPECT_EQ(g_pipesSent, 1) << "the SIGPIPE a child sent";
    EXPECT_EQ(g_pipesRaised, 0) << "a SIGPIPE of a write to a child";
}

// Every exit status simhost gives is one of the named table in Text.h
// (exitstatus::), never a number written where the process ends: no exit,
// _exit, quick_exit or ExitProcess of a literal in simhost's sources.
TEST(ChildProcess, EveryExitStatusIsFromTheNamedTable) {
    // A call of one of those names, as a word, given a number: "_exit(127)".
    const auto literal = [](const std::string& line) {
        const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
        for (const char* name : {"_exit", "exit", "_Exit", "quick_exit", "ExitProcess"}) {
            const std::string n = name;
            for (size_t at = line.find(n); at != std::string::npos; at = line.find(n, at + 1)) {
                if ((at > 0 && word(line[at - 1])) || (at + n.size() < line.size() && word(line[at + n.size()])))
                    continue;
                size_t k = line.find_first_not_of(" \t", at + n.size());
                if (k == std::string::npos || line[k] != '(') continue;
                k = line.find_first_not_of(" \t", k + 1);
                if (k != std::string::npos && line[k] == '-') ++k;
                if (k < line.size() && std::isdigit(static_cast<unsigned char>(line[k]))) return true;
            }
        }
        return false;
    };
    std::vector<std::string> found;
    size_t sources = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(std::string(EMT_SOURCE_DIR) + "/simhost")) {
        const std::string ext = e.path().extension().string();
        if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        ++sources;
        std::ifstream in(e.path());
        int n = 0;
        for (std::string line; std::getline(in, line);)
            if (++n, literal(line)) found.push_back(e.path().string() + ":" + std::to_string(n));
    }
    EXPECT_GT(sources, 50u) << "simhost's sources not found";
    EXPECT_EQ(found, std::vector<std::string>{});
}

}  // namespace
