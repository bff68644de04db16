// Every way a run can be ended from outside, or by its library, leaves whole
// files: each signal whose default ends the process at each phase of a run,
// a library that forks, exits from a thread of its own or takes the signals
// over in Init, and a signal that comes while the outputs are put in place.
// The library is misbehaving_model; each test acts on the process's own
// state (the library's stamps, the system calls seen by ptrace). Linux only.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "MisbehavingRun.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;  // the runs on the misbehaving library
#ifdef __SANITIZE_ADDRESS__
constexpr bool kSanitized = true;  // simhost too is built with the address sanitizer, which takes SIGSEGV
#else
constexpr bool kSanitized = false;
#endif
const std::vector<std::string> kOutputs = {"out.csv", "out.json", "out.svg", "out.snap"};

// A folder with the old outputs ("old <name>") and the scenario; what it holds.
std::map<std::string, std::string> prepared(const std::string& dir) {
    for (const std::string& f : kOutputs) putFile(dir + "/" + f, "old " + f + "\n");
    putFile(dir + "/run.scn", "network dfig\nduration 0.1\nspeed = const 1750\nStart = const 1\n");
    return filesIn(dir);
}

std::vector<std::string> runArgs() {
    return {"run", "quellmark", "--lib", kMisbehaving, "--quiet", "--scenario", "run.scn", "--csv", "out.csv",
            "--json", "out.json", "--plot", "out.svg", "--save-state", "out.snap"};
}

std::string sigName(int sig) { return sigabbrev_np(sig) ? sigabbrev_np(sig) : std::to_string(sig); }

// The files of a run that a library did not disturb, made once per process.
const std::map<std::string, std::string>& wholeRun() {
    static const std::map<std::string, std::string> files = [] {
        const std::string dir = testsupport::freshFolder();
        prepared(dir);
        const Ended e = testsupport::runToEnd({runArgs(), dir, "", ""});
        EXPECT_EQ(e.status, 0) << e.err;
        return filesIn(dir);
    }();
    return files;
}

// Each signal whose default ends the process, real-time ones too (their
// numbers read at run time), sent while the library waits in Init, in Step or
// in Terminate: the partial files are removed, the old files kept, and the
// process ends as the signal ends it.
TEST(EndingSignals, EachRemovesThePartialFilesAndTakesItsDefaultAction) {
    const int kSignals[] = {SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,  SIGVTALRM,    SIGPROF,  SIGXCPU,
                            SIGPIPE, SIGIO,   SIGSYS,  SIGABRT, SIGPWR,   SIGSEGV,      SIGRTMIN, SIGRTMIN + 1,
                            SIGRTMAX};
    for (const char* phase : {"hang-init", "hang-step", "hang-terminate"})
        for (int sig : kSignals) {
            const std::string what = sigName(sig) + std::string(" in ") + phase;
            const std::string dir = testsupport::freshFolder();
            const auto before = prepared(dir);
            Stamps stamps(dir);
            const pid_t pid = testsupport::launch({runArgs(), dir, phase, stamps.path()});
            ASSERT_EQ(stamps.next(pid), phase + 5) << what;  // "init", "step", "terminate"
            kill(pid, sig);
            const Ended e = testsupport::finish(pid, dir);
            if (kSanitized && sig == SIGSEGV) {
                // The action before simhost's is the address sanitizer's: it reports the signal and exits 1.
                EXPECT_EQ(e.status, 1) << what << ": signal " << e.signal << " " << e.err;
                EXPECT_NE(e.err.find("AddressSanitizer: SEGV"), std::string::npos) << what << ": " << e.err;
            } else {
                EXPECT_EQ(e.signal, sig) << what << ": status " << e.status << " " << e.err;
            }
            EXPECT_EQ(filesIn(dir), before) << what << ": a partial file left or an old file changed";
        }
}

// Signals 32 and 33, which the C library keeps for itself (no program can
// handle or block them): they end the process at once, by their default, and
// leave the partial files, as SIGKILL does (the README and the help say so).
TEST(EndingSignals, TheCLibrarysOwnSignalsLeaveThePartialFiles) {
    for (int sig : {32, 33}) {
        ASSERT_LT(sig, SIGRTMIN) << "the C library keeps fewer signals than 32 and 33";
        const std::string dir = testsupport::freshFolder();
        const auto before = prepared(dir);
        Stamps stamps(dir);
        const pid_t pid = testsupport::launch({runArgs(), dir, "hang-step", stamps.path()});
        ASSERT_EQ(stamps.next(pid), "step") << sig;
        kill(pid, sig);
        const Ended e = testsupport::finish(pid, dir);
        EXPECT_EQ(e.signal, sig) << "status " << e.status << " " << e.err;
        const auto now = filesIn(dir);
        size_t partials = 0;
        for (const auto& [name, bytes] : now) partials += name.find(".simhost-partial-") != std::string::npos;
        EXPECT_EQ(partials, kOutputs.size()) << sig;
        EXPECT_EQ(now.size(), before.size() + partials) << sig;
        for (const std::string& f : kOutputs) EXPECT_EQ(now.count(f) ? now.at(f) : "", before.at(f)) << sig << ": " << f;
    }
}

// A study hit by SIGHUP while its cases run leaves its JSON as it was, and no partial file.
TEST(EndingSignals, AStudyHitBySighupKeepsItsOldJson) {
    const std::string dir = testsupport::freshFolder();
    putFile(dir + "/out.json", "old\n");
    putFile(dir + "/s.study", "model quellmark\nvary d 0.31 0.32\ncase c{d}: duration {d}\n");
    const auto before = filesIn(dir);
    Stamps stamps(dir);
    const pid_t pid = testsupport::launch(
        {{"study", "s.study", "--lib", kMisbehaving, "-j", "2", "--json", "out.json"}, dir, "hang-init", stamps.path()});
    ASSERT_EQ(stamps.next(pid), "init");
    kill(pid, SIGHUP);
    const Ended e = testsupport::finish(pid, dir);
    EXPECT_EQ(e.signal, SIGHUP) << e.err;
    EXPECT_EQ(filesIn(dir), before);
}

// A -j 2 study hit by any other signal whose default ends the process, a
// real-time one too, while its cases run: its JSON as it was, no partial
// file. SIGPIPE too: only the study's writes to its cases' pipes are kept
// from raising it.
TEST(EndingSignals, AStudyHitByAnEndingSignalKeepsItsOldJson) {
    for (int sig : {SIGUSR1, SIGALRM, SIGPIPE, SIGRTMIN, SIGRTMAX}) {
        const std::string dir = testsupport::freshFolder();
        putFile(dir + "/out.json", "old\n");
        putFile(dir + "/s.study", "model quellmark\nvary d 0.31 0.32\ncase c{d}: duration {d}\n");
        const auto before = filesIn(dir);
        Stamps stamps(dir);
        const pid_t pid = testsupport::launch({{"study", "s.study", "--lib", kMisbehaving, "-j", "2", "--json",
                                                "out.json"},
                                               dir, "hang-init", stamps.path()});
        ASSERT_NE(stamps.nextOfAny().first, 0) << sigName(sig);
        kill(pid, sig);
        const Ended e = testsupport::finish(pid, dir);
        EXPECT_EQ(e.signal, sig) << sigName(sig) << ": status " << e.status << " " << e.err;
        EXPECT_EQ(filesIn(dir), before) << sigName(sig);
    }
}

// A signal the process was started with ignored (nohup) stays ignored: the
// run goes on, and SIGTERM then cuts it.
TEST(EndingSignals, IgnoredWhereTheyShouldBe) {
    const struct {
        const char* what;
        int sig;
        std::vector<int> ignored;
    } kCases[] = {
        {"SIGHUP under nohup", SIGHUP, {SIGHUP}},
        {"SIGUSR1 started ignored", SIGUSR1, {SIGUSR1}},
        {"SIGRTMIN started ignored", SIGRTMIN, {SIGRTMIN}},
    };
    for (const auto& c : kCases) {
        const std::string dir = testsupport::freshFolder();
        const auto before = prepared(dir);
        const std::vector<std::string> args = runArgs();
        Stamps stamps(dir);
        Launch l{args, dir, "wait-step", stamps.path()};
        l.ignored = c.ignored;
        const pid_t pid = testsupport::launch(l);
        ASSERT_EQ(stamps.next(pid), "step") << c.what;
        kill(pid, c.sig);  // discarded at once, before the next is sent
        kill(pid, SIGTERM);
        const Ended e = testsupport::finish(pid, dir);
        EXPECT_EQ(e.status, 143) << c.what << ": signal " << e.signal << " " << e.err;
        EXPECT_NE(e.err.find("SIGTERM: the run was cut at t = 0.005 s (step 100)"), std::string::npos) << c.what;
        EXPECT_EQ(filesIn(dir), before) << c.what;
    }
}

// What a library does in its own process that must not end simhost's run
// wrongly: a child it forks ends (exit, a signal) without touching the
// parent's files or printing its lines; a thread that calls exit ends the
// run with status 6 and a line; signals it blocks or takes over in Init or
// Step are simhost's again once the call returns.
TEST(EndingSignals, WhatALibraryDoesInItsProcess) {
    const std::string thread = "simhost: a thread of the model library ended the process while the run was in "
                               "progress; no output was written\n";
    const std::string cut = ": the run was cut at t = ";
    const std::string changed = "simhost: warning: the model library changed the action of SIGHUP, SIGINT, SIGTERM";
    const struct {
        const char* mode;
        int sig;             // sent once the library stamps (0: none)
        int status, killedBy;
        std::string err;     // the whole of standard error; "*..." : a part of it
        bool whole;          // the outputs are the undisturbed run's, else the old ones
    } kCases[] = {
        {"fork-exit-init", 0, 0, 0, "", true},
        {"fork-exit-step", 0, 0, 0, "", true},
        {"fork-hup-step", 0, 0, 0, "", true},
        {"fork-term-step", 0, 0, 0, "", true},
        {"thread-exit", 0, 6, 0, thread, false},
        {"block-init", SIGINT, 130, 0, "*SIGINT: the run was cut in its Init", false},
        {"block-init", SIGTERM, 143, 0, "*SIGTERM: the run was cut in its Init", false},
        {"block-init", SIGHUP, -1, SIGHUP, "*" + changed, false},
        {"block-step", SIGINT, 130, 0, "*SIGINT" + cut + "0.0512 s (step 1024)", false},
        {"block-step", SIGTERM, 143, 0, "*SIGTERM" + cut + "0.0512 s (step 1024)", false},
        {"block-step", SIGHUP, -1, SIGHUP, "*" + changed, false},
    };
    for (const auto& c : kCases) {
        const std::string what = c.mode + (c.sig ? " " + sigName(c.sig) : std::string());
        const std::string dir = testsupport::freshFolder();
        const auto before = prepared(dir);
        Stamps stamps(dir);
        const pid_t pid = testsupport::launch({runArgs(), dir, c.mode, stamps.path()});
        if (c.sig) {
            ASSERT_NE(stamps.next(pid), "") << what;
            kill(pid, c.sig);
        }
        const Ended e = testsupport::finish(pid, dir);
        EXPECT_EQ(e.status, c.status) << what << ": " << e.err;
        EXPECT_EQ(e.signal, c.killedBy) << what;
        if (c.err.rfind("*", 0) == 0)
            EXPECT_NE(e.err.find(c.err.substr(1)), std::string::npos) << what << ": " << e.err;
        else
            EXPECT_EQ(e.err, c.err) << what;
        auto now = filesIn(dir);
        if (c.whole) {
            for (const std::string& f : kOutputs) EXPECT_EQ(now[f], wholeRun().at(f)) << what << ": " << f;
            EXPECT_EQ(now.size(), before.size()) << what << ": a partial file left";
        } else {
            EXPECT_EQ(now, before) << what;
        }
    }
}

// A library that ignores SIGINT, SIGTERM and SIGHUP at the start of every
// Step: simhost finds its handlers changed at its check after step 1024, and
// from then on puts them back after every Step and holds those signals back
// during it, so that one sent while the library waits in Step (after step
// 1200), after its ignoring them in that Step, is delayed to the end of the
// step.
TEST(EndingSignals, ALibraryThatIgnoresTheSignalsInEveryStepOnlyDelaysThem) {
    const struct {
        int sig;
        int status, killedBy;
        std::string err;  // a part of standard error
    } kCases[] = {
        {SIGTERM, 143, 0, "SIGTERM: the run was cut at t = 0.06 s (step 1200)"},
        {SIGINT, 130, 0, "SIGINT: the run was cut at t = 0.06 s (step 1200)"},
        {SIGHUP, -1, SIGHUP, ""},
    };
    for (const auto& c : kCases) {
        const std::string dir = testsupport::freshFolder();
        const auto before = prepared(dir);
        const std::string go = dir + "/../go";
        ASSERT_EQ(mkfifo(go.c_str(), 0600), 0);
        Stamps stamps(dir);
        const pid_t pid = testsupport::launch({runArgs(), dir, "ignore-step", stamps.path(), go});
        ASSERT_EQ(stamps.next(pid), "step") << sigName(c.sig);
        kill(pid, c.sig);
        ASSERT_TRUE(testsupport::letGo(go)) << sigName(c.sig);  // the library opens it after its stamp
        const Ended e = testsupport::finish(pid, dir);
        unlink(go.c_str());
        EXPECT_EQ(e.status, c.status) << sigName(c.sig) << ": " << e.err;
        EXPECT_EQ(e.signal, c.killedBy) << sigName(c.sig);
        EXPECT_NE(e.err.find(c.err), std::string::npos) << sigName(c.sig) << ": " << e.err;
        EXPECT_EQ(filesIn(dir), before) << sigName(c.sig);
    }
}

// simhost puts its handlers back after Init, after Terminate and after
// every 1024th Step, not after every Step, while the library leaves them as
// they are: a run of 2000 steps changes signal actions far fewer times than
// it has steps (counted by ptrace).
TEST(EndingSignals, TheHandlersArePutBackOnlyEvery1024thStepOfAnUndisturbedRun) {
    const std::string dir = testsupport::freshFolder();
    prepared(dir);
    Launch l{runArgs(), dir, "", ""};
    l.traced = true;
    long actions = 0;
    const Ended e = testsupport::traceToEnd(testsupport::launch(l), dir, [&](long nr) { actions += nr == SYS_rt_sigaction; });
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_GT(actions, 0);
    EXPECT_LT(actions, 1000) << "signal actions set in a run of 2000 steps";
}

// A signal that comes while the outputs are put in place (at the first
// rename) waits until they all are: the set is all new, never part new, part
// old. SIGTERM then asks an ended run to end: it ends as done.
TEST(EndingSignals, ASignalDuringTheCommitLeavesAWholeSet) {
    const struct {
        int sig;
        int status, killedBy;
    } kCases[] = {{SIGHUP, -1, SIGHUP},     {SIGQUIT, -1, SIGQUIT},   {SIGUSR1, -1, SIGUSR1},
                  {SIGRTMIN, -1, SIGRTMIN}, {SIGRTMAX, -1, SIGRTMAX}, {SIGTERM, 0, 0}};
    for (const auto& c : kCases) {
        const std::string dir = testsupport::freshFolder();
        prepared(dir);
        Launch l{runArgs(), dir, "", ""};
        l.traced = true;
        const pid_t pid = testsupport::launch(l);
        bool sent = false;
        const Ended e = testsupport::traceToEnd(pid, dir, [&](long nr) {
            if (!sent && (nr == SYS_rename || nr == SYS_renameat || nr == SYS_renameat2)) {
                sent = true;
                kill(pid, c.sig);
            }
        });
        EXPECT_TRUE(sent) << sigName(c.sig);
        EXPECT_EQ(e.status, c.status) << sigName(c.sig) << ": " << e.err;
        EXPECT_EQ(e.signal, c.killedBy) << sigName(c.sig);
        const auto now = filesIn(dir);
        for (const std::string& f : kOutputs)
            EXPECT_EQ(now.count(f) ? now.at(f) : "", wholeRun().at(f)) << sigName(c.sig) << ": " << f;
        EXPECT_EQ(now.size(), kOutputs.size() + 1) << sigName(c.sig) << ": a partial file left";
    }
}

// The test process started with SIGHUP and SIGQUIT ignored (nohup, a
// script's background job) and SIGUSR1 blocked: the simhost it starts has
// every signal at its default and none blocked, so each one ends it as its
// default does instead of leaving the wait to the launcher's limit.
TEST(EndingSignals, TheTestsStartSimhostWithEverySignalAtItsDefault) {
    struct Inherited {
        struct sigaction hup {}, quit {};
        sigset_t mask;
        Inherited() {
            struct sigaction ign {};
            ign.sa_handler = SIG_IGN;
            sigemptyset(&ign.sa_mask);
            sigaction(SIGHUP, &ign, &hup);
            sigaction(SIGQUIT, &ign, &quit);
            sigset_t usr1;
            sigemptyset(&usr1);
            sigaddset(&usr1, SIGUSR1);
            sigprocmask(SIG_BLOCK, &usr1, &mask);
        }
        ~Inherited() {
            sigaction(SIGHUP, &hup, nullptr);
            sigaction(SIGQUIT, &quit, nullptr);
            sigprocmask(SIG_SETMASK, &mask, nullptr);
        }
    } inherited;
    for (int sig : {SIGHUP, SIGQUIT, SIGUSR1}) {
        const std::string dir = testsupport::freshFolder();
        const auto before = prepared(dir);
        Stamps stamps(dir);
        const pid_t pid = testsupport::launch({runArgs(), dir, "hang-step", stamps.path()});
        ASSERT_EQ(stamps.next(pid), "step") << sigName(sig);
        kill(pid, sig);
        const Ended e = testsupport::finish(pid, dir);
        EXPECT_EQ(e.signal, sig) << sigName(sig) << ": status " << e.status << " " << e.err;
        EXPECT_EQ(filesIn(dir), before) << sigName(sig);
    }
}

// A thread of the library that calls exit while the outputs are put in
// place: the renames are let finish, so the set is whole and new, and the
// line of exit status 6 says so and names them. Traced with its threads: the
// main thread is held at its first rename until the library's thread, let go
// then, waits in simhost's exit handler (its first sched_yield).
TEST(EndingSignals, AThreadThatExitsDuringTheCommitSaysTheOutputsAreWritten) {
    const std::string dir = testsupport::freshFolder();
    prepared(dir);
    const std::string go = dir + "/../go";
    ASSERT_EQ(mkfifo(go.c_str(), 0600), 0);
    Launch l{runArgs(), dir, "thread-exit-go", "", go};
    l.traced = true;
    const pid_t pid = testsupport::launch(l);
    int rc = 0;
    ASSERT_TRUE(testsupport::nextTraceStop(pid, rc) && WIFSTOPPED(rc));  // at its exec
    ptrace(PTRACE_SETOPTIONS, pid, nullptr,
           reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACECLONE));
    ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr);
    pid_t held = 0;  // the main thread, at its first rename
    bool released = false, waited = false;
    for (pid_t tid; (tid = testsupport::waitTraced(-1, pid, rc)) > 0;) {
        if (WIFEXITED(rc) || WIFSIGNALED(rc)) {
            if (tid == pid) break;
            continue;
        }
        long pass = 0;
        if (WSTOPSIG(rc) == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info info{};
            const bool entry = ptrace(PTRACE_GET_SYSCALL_INFO, tid, reinterpret_cast<void*>(sizeof info), &info) > 0 &&
                               info.op == PTRACE_SYSCALL_INFO_ENTRY;
            const long nr = entry ? static_cast<long>(info.entry.nr) : -1;
            if (tid == pid && !released && (nr == SYS_rename || nr == SYS_renameat || nr == SYS_renameat2)) {
                const int fd = open(go.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                EXPECT_GE(fd, 0) << "the library's thread does not wait";
                EXPECT_EQ(write(fd, "g", 1), 1);
                close(fd);
                released = true;
                held = tid;
                continue;  // held there
            }
            if (tid != pid && held && nr == SYS_sched_yield) {
                waited = true;
                ptrace(PTRACE_SYSCALL, held, nullptr, nullptr);
                held = 0;
            }
        } else if (WSTOPSIG(rc) != SIGSTOP && (rc >> 16) == 0) {
            pass = WSTOPSIG(rc);  // a signal for the process: delivered
        }
        ptrace(PTRACE_SYSCALL, tid, nullptr, reinterpret_cast<void*>(pass));
    }
    unlink(go.c_str());
    const Ended e = testsupport::endedBy(rc, dir);
    EXPECT_TRUE(released && waited);
    EXPECT_EQ(e.status, 6) << e.err;
    EXPECT_NE(e.err.find("simhost: a thread of the model library ended the process while the outputs were put in "
                         "place; the outputs were put in place: --csv 'out.csv', --json 'out.json', --plot 'out.svg', "
                         "--save-state 'out.snap'\n"),
              std::string::npos)
        << e.err;
    const auto now = filesIn(dir);
    for (const std::string& f : kOutputs) EXPECT_EQ(now.count(f) ? now.at(f) : "", wholeRun().at(f)) << f;
    EXPECT_EQ(now.size(), kOutputs.size() + 1) << "a partial file left";
}

TEST(EndingSignals, TheHelpSaysWhatLeavesAPartialFile) {
    const Ended e = testsupport::runToEnd({{"--help"}, testsupport::freshFolder(), "", ""});
    for (const char* part :
         {"Only what no process can act\non leaves a partial file: SIGKILL, signals 32 and 33 (which the C library keeps "
          "for itself: they\nend the process at once, status 160 and 161), a library that calls _exit",
          "Where its reader closes it (`| head`), the command ends at that write as Unix tools do: no line,\n"
          "ended by SIGPIPE (status 141)",
          "started with SIGPIPE\nignored (and on Windows) the write fails instead: exit 5 and one line with the reason \"Broken pipe\"",
          "refused where\nstandard output was closed when simhost started (as '--scenario -' is where standard input was)",
          "and as\nits Init returns, before any Step, where it came during Init",
          "is warned once per signal, by the check that finds it changed:\none that comes during a call is lost "
          "where the library sets its action to ignored, or has a\nhandler of its own on it and unblocks it inside "
          "the call",
          "or says that none but SIGKILL is left",
          "Every other signal whose default ends the process (SIGHUP, SIGQUIT",
          "A target\nthat is a hard link is replaced by a new file: its other links keep the old contents",
          "or a thread of it did while the run was in progress: one\nline on stderr, no output written",
          "or a power cut, unless the model library itself defeats these safeguards from inside simhost's\nprocess",
          "SIGABRT, the real-time signals, ...",
          "a thread's exit while the outputs are put in place waits\nfor them, and its line names them"})
        EXPECT_NE(e.out.find(part), std::string::npos) << part;
}

}  // namespace
