// How simhost takes SIGINT and SIGTERM before its run's first step and
// whatever it was started with: while the scenario is read from a FIFO or
// standard input (no writer yet, or a writer that never closes), once it is
// read and before the library's Init, when the process was started with them
// blocked; and the one warning a library gets that changes the action of an
// ending signal in its calls. The library is misbehaving_model; each test acts
// on the process's own state (the library's stamps, the system calls seen by
// ptrace). Linux only.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "MisbehavingRun.h"

namespace {

using namespace testsupport;  // the runs on the misbehaving library

const char kScenario[] = "network dfig\nduration 0.1\nspeed = const 1750\nStart = const 1\n";

// A folder with an old output and the scenario's FIFO; what it holds.
std::map<std::string, std::string> prepared(const std::string& dir) {
    putFile(dir + "/out.csv", "old out.csv\n");
    putFile(dir + "/run.scn", kScenario);
    EXPECT_EQ(mkfifo((dir + "/scn.fifo").c_str(), 0600), 0);
    return filesIn(dir);
}

std::vector<std::string> argsWith(const std::string& scenario) {
    return {"run", "quellmark", "--lib", kMisbehaving, "--quiet", "--scenario", scenario, "--csv", "out.csv"};
}

std::string sigName(int sig) { return sigabbrev_np(sig) ? std::string("SIG") + sigabbrev_np(sig) : std::to_string(sig); }

// The folder holds what `before` held, out.csv new or (not `isNew`) the old one.
void expectOutCsv(const std::string& dir, const std::map<std::string, std::string>& before, bool isNew,
                  const std::string& what) {
    const auto now = filesIn(dir);
    ASSERT_EQ(now.size(), before.size()) << what << ": a partial file left";
    ASSERT_EQ(now.count("out.csv"), 1u) << what;
    EXPECT_EQ(now.at("out.csv") != "old out.csv\n", isNew) << what;
}

// A SIGINT or SIGTERM that comes while the scenario is read (sent at the
// process's first poll, where it waits for the scenario's bytes) ends the
// run at once with 130 or 143, before anything is made, and says it came
// while the scenario was read: from a FIFO with no writer, or one whose
// writer sent a part and never closes; from standard input whose writer
// neither writes nor closes, or sent a part and never closes.
TEST(SignalsAtStart, ASignalWhileTheScenarioIsReadEndsTheRunAtOnce) {
    const struct {
        const char* what;
        bool fromStdin;
        const char* sent;  // what the writer sent before the signal (nullptr: no writer)
    } kSources[] = {
        {"a FIFO with no writer", false, nullptr},
        {"a FIFO whose writer never closes", false, "network dfig\nduration 0.1\n"},
        {"standard input whose writer neither writes nor closes", true, ""},
        {"standard input whose writer never closes", true, "network dfig\nduration 0.1\n"},
    };
    for (const auto& s : kSources)
        for (int sig : {SIGINT, SIGTERM}) {
            const std::string what = std::string(s.what) + ", " + sigName(sig);
            const std::string dir = freshFolder();
            const auto before = prepared(dir);
            int writer = -1, reader = -1;
            if (s.fromStdin) {
                int p[2];
                ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
                reader = p[0], writer = p[1];
            } else if (s.sent) {
                writer = open((dir + "/scn.fifo").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);  // holds it open
                ASSERT_GE(writer, 0);
            }
            if (s.sent && *s.sent) {
                ASSERT_GT(write(writer, s.sent, strlen(s.sent)), 0);
            }
            Launch l{argsWith(s.fromStdin ? "-" : "scn.fifo"), dir, "", ""};
            l.traced = true;
            l.stdinFd = reader;
            const pid_t pid = launch(l);
            if (reader >= 0) close(reader);
            bool sent = false;
            const Ended e = traceToEnd(pid, dir, [&](long nr) {
                if (!sent && (nr == SYS_poll || nr == SYS_ppoll)) {
                    sent = true;
                    kill(pid, sig);
                }
            });
            if (writer >= 0) close(writer);
            EXPECT_TRUE(sent) << what;
            EXPECT_EQ(e.status, 128 + sig) << what << ": signal " << e.signal << " " << e.err;
            const std::string line = "simhost: " + sigName(sig) +
                                     ": the run was cut while its scenario was read; no output was written (files "
                                     "that were there are as they were)\n";
            EXPECT_EQ(e.err, line) << what;
            EXPECT_EQ(filesIn(dir), before) << what;
        }
}

// A SIGINT or SIGTERM that comes once the scenario is read, before the
// library's Init (here while the library is being loaded), ends the run
// there: no Init, no step, nothing made, and the line says so.
TEST(SignalsAtStart, ASignalBeforeInitEndsTheRunBeforeIt) {
    for (int sig : {SIGINT, SIGTERM}) {
        const std::string dir = freshFolder();
        const auto before = prepared(dir);
        const Ended e = endHeld({argsWith("run.scn"), dir, "wait-load", ""}, "load", sig, true, sigName(sig), [] {});
        EXPECT_EQ(e.status, 128 + sig) << sigName(sig) << ": " << e.err;
        EXPECT_EQ(e.err, "simhost: " + sigName(sig) +
                             ": the run was cut before its Init; no output was written (files that were there are "
                             "as they were)\n")
            << sigName(sig);
        EXPECT_EQ(filesIn(dir), before) << sigName(sig);
    }
}

// Started with SIGINT or SIGTERM blocked (as a supervisor or a thread pool
// may leave them across exec), simhost takes them all the same: one sent
// while the library waits in Init cuts the run at the end of its first step.
// Another ending signal started blocked stays so: the run ends as done.
TEST(SignalsAtStart, SigintAndSigtermStartedBlockedAreTaken) {
    const struct {
        std::vector<int> blocked;
        int sig;
        int status;
        const char* err;  // the whole of standard error
        bool isNew;
    } kCases[] = {
        {{SIGINT}, SIGINT, 130, "SIGINT: the run was cut at t = 5e-05 s (step 1)", false},
        {{SIGTERM}, SIGTERM, 143, "SIGTERM: the run was cut at t = 5e-05 s (step 1)", false},
        {{SIGINT, SIGTERM, SIGHUP}, SIGTERM, 143, "SIGTERM: the run was cut at t = 5e-05 s (step 1)", false},
        {{SIGHUP}, SIGHUP, 0, "", true},
    };
    for (const auto& c : kCases) {
        const std::string what = "blocked at start, " + sigName(c.sig) + " sent";
        const std::string dir = freshFolder();
        const auto before = prepared(dir);
        Launch l{argsWith("run.scn"), dir, "wait-init", ""};
        l.blocked = c.blocked;
        const Ended e = endHeld(l, "init", c.sig, true, what, [] {});
        EXPECT_EQ(e.status, c.status) << what << ": signal " << e.signal << " " << e.err;
        if (*c.err)
            EXPECT_EQ(e.err, std::string("simhost: ") + c.err +
                                 "; no output was written (files that were there are as they were)\n")
                << what;
        else
            EXPECT_EQ(e.err, "") << what;
        expectOutCsv(dir, before, c.isNew, what);
    }
}

// Started with SIGINT or SIGTERM blocked and already sent (pending across
// the exec, as a supervisor that sends it at once leaves it), simhost takes
// it as any other: its handler, not the signal's default, gets it when it is
// unblocked at start, and the run is cut before its Init with its line.
TEST(SignalsAtStart, ASigintOrSigtermPendingAtStartIsTakenBeforeInit) {
    for (int sig : {SIGINT, SIGTERM}) {
        const std::string dir = freshFolder();
        const auto before = prepared(dir);
        Launch l{argsWith("run.scn"), dir, "", ""};
        l.blocked = {sig};
        l.pending = {sig};
        const Ended e = finish(launch(l), dir);
        EXPECT_EQ(e.status, 128 + sig) << sigName(sig) << ": signal " << e.signal << " " << e.err;
        EXPECT_EQ(e.signal, 0) << sigName(sig);
        EXPECT_EQ(e.err, "simhost: " + sigName(sig) +
                             ": the run was cut before its Init; no output was written (files that were there are "
                             "as they were)\n")
            << sigName(sig);
        EXPECT_EQ(filesIn(dir), before) << sigName(sig);
    }
}

// A library that sets SIGINT, SIGTERM and SIGHUP to ignored in every Step:
// at simhost's first check that finds it (after step 1024) one warning says
// which signals it changed, that one may be lost, and which signal still ends
// the process; that signal does, and a run let go ends as done, warned once.
TEST(SignalsAtStart, ALibraryThatChangesAnEndingSignalIsWarnedAboutOnce) {
    const std::string warning =
        "simhost: warning: the model library changed the action of SIGHUP, SIGINT, SIGTERM (found after Step, t = "
        "0.0512 s); simhost puts it back after each call, but one that comes while the library has it ignored is "
        "lost: to end the process, send SIGQUIT, which it has not changed\n";
    const struct {
        int sig;  // sent once the library waits (0: it is let go at once)
        int status, killedBy;
        bool isNew;
    } kCases[] = {
        {0, 0, 0, true},
        {SIGQUIT, -1, SIGQUIT, false},
    };
    for (const auto& c : kCases) {
        const std::string what = c.sig ? sigName(c.sig) : std::string("let go");
        const std::string dir = freshFolder();
        const auto before = prepared(dir);
        // A signal sent is not held back during the call: it ends the process at once.
        const Ended e = endHeld({argsWith("run.scn"), dir, "ignore-step", ""}, "step", c.sig, false, what, [] {});
        EXPECT_EQ(e.status, c.status) << what << ": " << e.err;
        EXPECT_EQ(e.signal, c.killedBy) << what;
        EXPECT_EQ(e.err, warning) << what;
        expectOutCsv(dir, before, c.isNew, what);
    }
}

}  // namespace
