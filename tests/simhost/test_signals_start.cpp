// How simhost takes SIGINT and SIGTERM before its run's first step and
// whatever it was started with: while the scenario is read from a FIFO or
// standard input (no writer yet, or a writer that never closes), once it is
// read, before the library's Init and during it, when the process was started
// with them blocked; and the warnings a library gets that changes the action
// of ending signals in its calls. The library is misbehaving_model; each test acts
// on the process's own state (the library's stamps, the system calls seen by
// ptrace). Linux only.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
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
// while the library waits in Init cuts the run as Init returns.
// Another ending signal started blocked stays so: the run ends as done.
TEST(SignalsAtStart, SigintAndSigtermStartedBlockedAreTaken) {
    const struct {
        std::vector<int> blocked;
        int sig;
        int status;
        const char* err;  // the whole of standard error
        bool isNew;
    } kCases[] = {
        {{SIGINT}, SIGINT, 130, "SIGINT: the run was cut in its Init", false},
        {{SIGTERM}, SIGTERM, 143, "SIGTERM: the run was cut in its Init", false},
        {{SIGINT, SIGTERM, SIGHUP}, SIGTERM, 143, "SIGTERM: the run was cut in its Init", false},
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

// One warning of a check that finds the action of ending signals changed:
// `names` the signals first found at it, `t` the time of the call, `instead`
// the signal named as still ending the process ("": none but SIGKILL).
std::string warning(const std::string& names, bool first, const std::string& t, const std::string& instead) {
    return "simhost: warning: the model library changed the action of " + names + (first ? "" : " too") +
           " (found after Step, t = " + t +
           " s); simhost puts it back after each call and holds it back during each, but one that comes during a "
           "call is lost where the library sets its action to ignored, or has a handler of its own on it and "
           "unblocks it inside the call: " +
           (instead.empty() ? std::string("no signal but SIGKILL is left to end the process (the partial files then "
                                          "stay)")
                            : "to end the process, send " + instead +
                                  ", which no check has found the library changing and the process was not started with "
                                  "blocked or ignored") +
           "\n";
}

// "<from>:<signal>:<how>" for SIMHOST_TEST_SIGNALS.
std::string taken(const char* from, int sig, const char* how) {
    return std::string(from) + ":" + std::to_string(sig) + ":" + how;
}

// Every signal but SIGINT and SIGTERM (the system keeps SIGKILL, SIGSTOP and the C library's own unblocked).
std::vector<int> allButIntAndTerm() {
    std::vector<int> all;
    for (int sig = 1; sig <= SIGRTMAX; ++sig)
        if (sig != SIGINT && sig != SIGTERM) all.push_back(sig);
    return all;
}

// A library that changes the action of ending signals in its Steps, in a
// process started with some signals blocked or ignored: each check that finds
// an ending signal changed (after step 1024, then every 1024th) warns once
// for each signal it finds first, naming a signal that still ends the
// process given the mask and the actions it was started with, or saying that
// none but SIGKILL is left; the signal named does end it, a signal blocked
// at start stays pending, and one the library takes under its own handler,
// unblocked in its call, is lost.
TEST(SignalsAtStart, ALibraryThatChangesEndingSignalsIsWarnedOncePerSignal) {
    const std::string cut = "simhost: SIGINT: the run was cut at t = 0.06 s (step 1200); no output was written (files "
                            "that were there are as they were)\n";
    const struct {
        const char* what;
        std::vector<int> blocked, ignored;  // at start
        std::string signals;                // what the library does (SIMHOST_TEST_SIGNALS)
        const char* waitAt;                 // where the library waits in Step
        int sig;                            // sent there (0: none)
        bool letGo;                         // ... and then let go on
        int status, killedBy;
        bool isNew;
        std::string err;  // the whole of standard error
        const char* duration = "0.1";  // of the run
    } kCases[] = {
        {"SIGHUP, SIGINT, SIGTERM ignored in every Step", {}, {},
         taken("0", SIGHUP, "ign") + "," + taken("0", SIGINT, "ign") + "," + taken("0", SIGTERM, "ign"), "0.06",
         SIGQUIT, false, -1, SIGQUIT, false, warning("SIGHUP, SIGINT, SIGTERM", true, "0.0512", "SIGQUIT")},
        {"SIGHUP and SIGQUIT blocked at start, SIGTERM and SIGINT ignored in every Step", {SIGHUP, SIGQUIT}, {},
         taken("0", SIGTERM, "ign") + "," + taken("0", SIGINT, "ign"), "0.06", SIGUSR1, false, -1, SIGUSR1, false,
         warning("SIGINT, SIGTERM", true, "0.0512", "SIGUSR1")},
        {"... and SIGHUP sent: it stays pending", {SIGHUP, SIGQUIT}, {},
         taken("0", SIGTERM, "ign") + "," + taken("0", SIGINT, "ign"), "0.06", SIGHUP, true, 0, 0, true,
         warning("SIGINT, SIGTERM", true, "0.0512", "SIGUSR1")},
        {"SIGHUP blocked and SIGUSR1 ignored at start, SIGTERM, SIGINT and SIGQUIT ignored", {SIGHUP}, {SIGUSR1},
         taken("0", SIGTERM, "ign") + "," + taken("0", SIGINT, "ign") + "," + taken("0", SIGQUIT, "ign"), "0.06",
         SIGUSR2, false, -1, SIGUSR2, false, warning("SIGINT, SIGQUIT, SIGTERM", true, "0.0512", "SIGUSR2")},
        {"SIGTERM ignored in every Step, SIGINT and SIGUSR1 from 0.25 s", {}, {},
         taken("0", SIGTERM, "ign") + "," + taken("0.25", SIGINT, "ign") + "," + taken("0.25", SIGUSR1, "ign"), "0.26",
         SIGHUP, false, -1, SIGHUP, false,
         warning("SIGTERM", true, "0.0512", "SIGINT") + warning("SIGINT, SIGUSR1", false, "0.256", "SIGHUP"), "0.3"},
        {"a handler of its own on SIGTERM, unblocked in its Step: SIGTERM sent is lost", {}, {},
         taken("0", SIGTERM, "own"), "0.06", SIGTERM, true, 0, 0, true, warning("SIGTERM", true, "0.0512", "SIGINT")},
        {"... and SIGINT sent cuts the run", {}, {}, taken("0", SIGTERM, "own"), "0.06", SIGINT, true, 130, 0, false,
         warning("SIGTERM", true, "0.0512", "SIGINT") + cut},
        {"every signal but SIGINT and SIGTERM blocked at start, those two ignored in every Step", allButIntAndTerm(), {},
         taken("0", SIGTERM, "ign") + "," + taken("0", SIGINT, "ign"), "0.06", 0, true, 0, 0, true,
         warning("SIGINT, SIGTERM", true, "0.0512", "")},
    };
    for (const auto& c : kCases) {
        const std::string dir = freshFolder();
        const auto before = prepared(dir);
        putFile(dir + "/run.scn", std::string("network dfig\nduration ") + c.duration +
                                      "\nspeed = const 1750\nStart = const 1\n");
        Launch l{argsWith("run.scn"), dir, "signals-step", ""};
        l.blocked = c.blocked;
        l.ignored = c.ignored;
        l.env = {{"SIMHOST_TEST_SIGNALS", c.signals}, {"SIMHOST_TEST_WAIT_AT", c.waitAt}};
        const Ended e = endHeld(l, "step", c.sig, c.letGo, c.what, [] {});
        EXPECT_EQ(e.status, c.status) << c.what << ": " << e.err;
        EXPECT_EQ(e.signal, c.killedBy) << c.what;
        EXPECT_EQ(e.err, c.err) << c.what;
        expectOutCsv(dir, before, c.isNew, c.what);
    }
}

#ifdef __SANITIZE_ADDRESS__
constexpr bool kSanitized = true;  // simhost too is built with the address sanitizer, which takes some faults
#else
constexpr bool kSanitized = false;
#endif

// A library that ignores every ending signal in its Steps (every signal whose
// default ends the process, real-time ones too, but the faults): the warning
// says that no other ending signal is left and names the fault signals, which
// still end the process; each of them, sent, ends it as a crash would, the
// partial files removed and the old file kept. Where the faults too were
// blocked at start, none but SIGKILL is left (the table above).
TEST(SignalsAtStart, ALibraryThatIgnoresEveryEndingSignalIsToldWhatStillEndsTheProcess) {
    // Every ending signal but the faults, by number, as simhost names them.
    std::vector<std::pair<int, std::string>> ending = {
        {SIGHUP, "SIGHUP"},       {SIGINT, "SIGINT"},     {SIGQUIT, "SIGQUIT"},     {SIGABRT, "SIGABRT"},
        {SIGUSR1, "SIGUSR1"},     {SIGUSR2, "SIGUSR2"},   {SIGPIPE, "SIGPIPE"},     {SIGALRM, "SIGALRM"},
        {SIGTERM, "SIGTERM"},     {SIGSTKFLT, "SIGSTKFLT"}, {SIGXCPU, "SIGXCPU"},   {SIGXFSZ, "SIGXFSZ"},
        {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},   {SIGIO, "SIGIO"},         {SIGPWR, "SIGPWR"},
        {SIGSYS, "SIGSYS"}};
    ending.push_back({SIGRTMIN, "SIGRTMIN"});
    for (int sig = SIGRTMIN + 1; sig <= SIGRTMAX; ++sig) ending.push_back({sig, "SIGRTMIN+" + std::to_string(sig - SIGRTMIN)});
    ASSERT_TRUE(std::is_sorted(ending.begin(), ending.end()));
    std::string signals, names;
    for (const auto& [sig, name] : ending) {
        signals += (signals.empty() ? "" : ",") + taken("0", sig, "ign");
        names += (names.empty() ? "" : ", ") + name;
    }
    const std::string advice =
        "no other ending signal is left: to end the process, send SIGSEGV, SIGBUS, SIGFPE, SIGILL or SIGTRAP, which "
        "end it as a crash would, the partial files removed (no check has found the library changing them and the "
        "process was not started with them blocked or ignored), or SIGKILL (the partial files then stay)";
    const std::string line = "simhost: warning: the model library changed the action of " + names +
                             " (found after Step, t = 0.0512 s); simhost puts it back after each call and holds it "
                             "back during each, but one that comes during a call is lost where the library sets its "
                             "action to ignored, or has a handler of its own on it and unblocks it inside the call: " +
                             advice + "\n";
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP}) {
        const std::string what = sigName(sig);
        const std::string dir = freshFolder();
        const auto before = prepared(dir);
        Launch l{argsWith("run.scn"), dir, "signals-step", ""};
        l.env = {{"SIMHOST_TEST_SIGNALS", signals}, {"SIMHOST_TEST_WAIT_AT", "0.06"}};
        const Ended e = endHeld(l, "step", sig, false, what, [] {});
        ASSERT_GE(e.err.size(), line.size()) << what << ": " << e.err;
        EXPECT_EQ(e.err.substr(0, line.size()), line) << what;
        if (kSanitized && e.status == 1) {
            // The action before simhost's is the address sanitizer's: it reports the signal and exits 1.
            EXPECT_NE(e.err.find("AddressSanitizer"), std::string::npos) << what << ": " << e.err;
        } else {
            EXPECT_EQ(e.signal, sig) << what << ": status " << e.status << " " << e.err;
            EXPECT_EQ(e.err, line) << what;
        }
        expectOutCsv(dir, before, false, what);
    }
    const std::string help = runToEnd({{"help", "run"}, freshFolder(), "", ""}).out;
    EXPECT_NE(help.find("the fault signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP), which end it as a crash would"),
              std::string::npos);
}

// A SIGINT or SIGTERM that comes while the library is in its Init (waiting
// there, or blocking it there) ends the run as Init returns: no Step is
// called, nothing is made, and the line says the run was cut in its Init.
TEST(SignalsAtStart, ASignalDuringInitEndsTheRunBeforeAnyStep) {
    const struct {
        const char* what;
        const char* mode;
        int sig;
        std::vector<int> blocked;  // at start
    } kCases[] = {
        {"SIGINT while Init waits", "wait-init", SIGINT, {}},
        {"SIGTERM while Init waits", "wait-init", SIGTERM, {}},
        {"SIGTERM while Init waits, SIGTERM blocked at start", "wait-init", SIGTERM, {SIGTERM}},
        {"SIGINT while Init blocks it", "block-init", SIGINT, {}},
        {"SIGTERM while Init blocks it", "block-init", SIGTERM, {}},
    };
    for (const auto& c : kCases) {
        const std::string dir = freshFolder();
        const auto before = prepared(dir);
        // Outside the folder whose files are compared, one of each row's own.
        const std::string stepped = dir + "-stepped";
        std::filesystem::remove(stepped);
        Launch l{argsWith("run.scn"), dir, c.mode, ""};
        l.blocked = c.blocked;
        l.env = {{"SIMHOST_TEST_STEPPED", stepped}};
        const Ended e = endHeld(l, "init", c.sig, std::string(c.mode) == "wait-init", c.what, [] {});
        EXPECT_EQ(e.status, 128 + c.sig) << c.what << ": signal " << e.signal << " " << e.err;
        const std::string line = "simhost: " + sigName(c.sig) +
                                 ": the run was cut in its Init; no output was written (files that were there are "
                                 "as they were)\n";
        ASSERT_GE(e.err.size(), line.size()) << c.what << ": " << e.err;
        EXPECT_EQ(e.err.substr(e.err.size() - line.size()), line) << c.what;
        EXPECT_FALSE(std::filesystem::exists(stepped)) << c.what << ": the library's Step was called";
        EXPECT_EQ(filesIn(dir), before) << c.what;
    }
}

}  // namespace
