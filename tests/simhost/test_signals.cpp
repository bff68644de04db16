// How simhost ends: a run cut by SIGINT or SIGTERM, a library that ends the
// process from inside a call, a study's cases that end with it however it
// ends, a case past --timeout, and a study's restore snapshot or library
// replaced while it runs. The library is misbehaving_model, which stamps a
// FIFO of the test's when it has reached the point the test acts at, so each
// test acts on the process's own state, never on a sleep. Linux only.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <simhost/files/Digest.h>
#include "MisbehavingRun.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Ended;
using testsupport::finish;
using testsupport::launch;
using testsupport::putFile;
using testsupport::readWholeFile;
using testsupport::kMisbehaving;
using testsupport::Stamps;

// A folder of the test's own, holding only what the test puts there.
std::string folder() {
    const std::string dir = testsupport::scratchFile("dir");
    fs::create_directories(dir);
    return dir;
}

std::set<std::string> names(const std::string& dir) {
    std::set<std::string> all;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) all.insert(e.path().filename().string());
    return all;
}

// simhost run to its end in `dir` with the library in `mode`.
Ended runToEnd(const std::string& dir, const std::string& mode, const std::vector<std::string>& args) {
    return testsupport::runToEnd({args, dir, mode, ""});
}

// True once `pid` no longer exists: an orphan this process inherited (it is
// the subreaper of what it starts) is waited for, for at most five minutes.
bool gone(pid_t pid) {
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 300000);
        close(fd);
        waitpid(pid, nullptr, WNOHANG);
    }
    return kill(pid, 0) != 0 && errno == ESRCH;
}

const std::vector<std::string> kOutputs = {"out.csv", "out.json", "out.svg", "out.snap"};

std::vector<std::string> runArgs(const std::string& model = "quellmark") {
    return {"run", model, "--lib", kMisbehaving, "--quiet", "--csv", "out.csv", "--json", "out.json",
            "--plot", "out.svg", "--save-state", "out.snap"};
}

// Every output still holds what it held before the run (put by the test as
// "old <name>"), and nothing else is left in the folder (no temporary file).
void expectNothingWritten(const std::string& dir, const std::set<std::string>& before) {
    EXPECT_EQ(names(dir), before);
    for (const std::string& f : kOutputs) EXPECT_EQ(readWholeFile(dir + "/" + f), "old " + f + "\n") << f;
}

TEST(Signals, SigintAndSigtermCutARunAtTheEndOfItsStep) {
    for (auto [sig, name] : {std::pair{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}}) {
        const std::string dir = folder();
        for (const std::string& f : kOutputs) putFile(dir + "/" + f, "old " + f + "\n");
        Stamps stamps(dir);
        const std::set<std::string> before = names(dir);
        const pid_t pid = launch({runArgs(), dir, "wait-step", stamps.path()});
        ASSERT_EQ(stamps.nextOfAny(), std::pair(pid, std::string("step"))) << name;
        kill(pid, sig);
        const Ended e = finish(pid, dir);
        EXPECT_EQ(e.status, 128 + sig) << name;
        EXPECT_EQ(e.out, "") << name;
        EXPECT_EQ(e.err, "simhost: " + std::string(name) +
                             ": the run was cut at t = 0.005 s (step 100); no output was written (files that were "
                             "there are as they were)\n")
            << name;
        expectNothingWritten(dir, before);
        fs::remove_all(dir);
    }
}

TEST(Signals, ASecondSignalWhileEndingTakesItsDefaultAction) {
    for (int sig : {SIGINT, SIGTERM}) {
        const std::string dir = folder();
        Stamps stamps(dir);
        for (const std::string& f : kOutputs) putFile(dir + "/" + f, "old\n");
        const std::set<std::string> before = names(dir);
        const pid_t pid = launch({runArgs(), dir, "wait-step-twice", stamps.path()});
        ASSERT_EQ(stamps.nextOfAny().second, "step");
        kill(pid, sig);
        ASSERT_EQ(stamps.nextOfAny().second, "again");
        kill(pid, sig);
        const Ended e = finish(pid, dir);
        EXPECT_EQ(e.signal, sig);
        EXPECT_EQ(names(dir), before) << "a temporary left";
        fs::remove_all(dir);
    }
}

TEST(Signals, ALibraryThatEndsTheProcessEndsTheRunWithAStatusOfItsOwn) {
    const struct {
        const char* mode;
        std::string where;
    } kCases[] = {
        {"exit-init", "Init (t = 0 s)"},
        {"exit-step", "Step (t = 0.0005 s)"},
        {"quick-exit-step", "Step (t = 0.0005 s)"},
    };
    for (const auto& c : kCases) {
        const std::string dir = folder();
        for (const std::string& f : kOutputs) putFile(dir + "/" + f, "old " + f + "\n");
        const std::set<std::string> before = names(dir);
        const Ended e = runToEnd(dir, c.mode, runArgs());
        EXPECT_EQ(e.status, 6) << c.mode;
        EXPECT_EQ(e.out, "") << c.mode;
        EXPECT_EQ(e.err, "simhost: the model library ended the process from inside " + c.where +
                             "; no output was written\n")
            << c.mode;
        expectNothingWritten(dir, before);
        fs::remove_all(dir);
    }
    const std::string help = runToEnd(folder(), "", {"--help"}).out;
    EXPECT_NE(help.find("6 the model library ended the process from inside a call"), std::string::npos);
}

std::string study(const std::string& dir, size_t cases, const std::string& head = "") {
    std::string text = "model quellmark\n" + head + "vary d";
    for (size_t i = 0; i < cases; ++i) text += " 0.3" + std::to_string(i);
    return putFile(dir + "/cases.study", text + "\ncase c{d}: duration {d}\n");
}

// A study's row says how the library ended its case, as the case's own line
// on standard error does: from inside a call, or from a thread of its own.
TEST(Signals, AStudysRowSaysTheModelEndedItsCase) {
    const struct {
        const char* mode;
        std::string row, line;  // parts of the row and of the case's line on standard error
    } kCases[] = {
        {"exit-step", "the model library ended the case process from inside a call (exit status 6)",
         "simhost: the model library ended the process from inside Step"},
        {"thread-exit", "a thread of the model library ended the case process while its run was in progress (exit "
                        "status 7)",
         "simhost: a thread of the model library ended the process while the run was in progress"},
    };
    for (const auto& c : kCases) {
        const std::string dir = folder();
        const Ended e = runToEnd(dir, c.mode, {"study", study(dir, 1), "--lib", kMisbehaving});
        EXPECT_EQ(e.status, 1) << c.mode;
        EXPECT_NE(e.out.find(c.row), std::string::npos) << c.mode << ": " << e.out;
        EXPECT_NE(e.err.find(c.line), std::string::npos) << c.mode << ": " << e.err;
        fs::remove_all(dir);
    }
}

// Four cases of a -j 4 study wait in Init for ever; whatever ends the study,
// none of them outlives it.
TEST(Signals, AStudysCasesEndWithItHoweverItEnds) {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    for (int sig : {SIGINT, SIGTERM, SIGKILL}) {
        const std::string dir = folder();
        Stamps stamps(dir);
        const pid_t pid = launch(
            {{"study", study(dir, 6), "--lib", kMisbehaving, "-j", "4", "--json", "out.json"}, dir, "hang-init",
             stamps.path()});
        std::vector<pid_t> cases;
        for (int i = 0; i < 4; ++i) cases.push_back(stamps.nextOfAny().first);
        ASSERT_EQ(std::count(cases.begin(), cases.end(), 0), 0) << sig;
        kill(pid, sig);
        const Ended e = finish(pid, dir);
        if (sig == SIGKILL) {
            EXPECT_EQ(e.signal, SIGKILL);
        } else {
            EXPECT_EQ(e.status, 128 + sig);
            EXPECT_NE(e.err.find(": the study was cut with 4 of its 6 cases started; no output was written"),
                      std::string::npos)
                << e.err;
            EXPECT_EQ(readWholeFile(dir + "/out.json").find("cases"), std::string::npos);
        }
        for (pid_t c : cases) EXPECT_TRUE(gone(c)) << "case process " << c << " outlived a study ended by " << sig;
        fs::remove_all(dir);
    }
}

TEST(Signals, ACasePastTheTimeLimitIsEndedAndItsRowSaysSo) {
    const std::string dir = folder();
    const Ended e = runToEnd(dir, "hang-init",
                             {"study", study(dir, 3), "--lib", kMisbehaving, "-j", "2", "--timeout", "0.01"});
    EXPECT_EQ(e.status, 1) << e.err;
    size_t rows = 0;
    for (size_t at = 0; (at = e.out.find("timed out after 0.01 s\n", at)) != std::string::npos; ++at) ++rows;
    EXPECT_EQ(rows, 3u) << e.out;
    const std::string help = runToEnd(dir, "", {"help", "study"}).out;
    EXPECT_NE(help.find("without it a case may run for ever"), std::string::npos);
}

// The digest the study fixes its files by is SHA-256 (the standard's vectors,
// across the block boundaries of its padding).
TEST(Signals, TheDigestIsSha256) {
    const struct {
        std::string bytes, digest;
    } kCases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : kCases) EXPECT_EQ(simhost::sha256Hex(c.bytes), c.digest) << c.bytes.size() << " bytes";
}

// The first case waits in Init while the test replaces the study's restore
// snapshot (by another sound one, taken later) or its library; the cases
// after it find other contents and refuse to run.
TEST(Signals, AStudysRestoreAndLibraryAreTheFilesItStartedWith) {
    const std::string dir = folder();
    const std::string base =
        putFile(dir + "/base.scn", "network dfig\nduration 0.3\nspeed = const 1750\nStart = const 1\n");
    for (const char* at : {"0.05", "0.1"}) {
        const Ended made = runToEnd(dir, "",
                                    {"run", "quellmark", "--quiet", "--scenario", base, "--save-state",
                                     std::string("at") + at + ".snap", "--save-at", at});
        ASSERT_EQ(made.status, 0) << made.err;
    }
    fs::copy_file(kMisbehaving, dir + "/model.so");
    const struct {
        std::string replaced, by, refusal;
    } kCases[] = {
        {"at0.05.snap", dir + "/at0.1.snap", "the restore snapshot '"},
        {"model.so", std::string(EMT_LIB_DIR) + "/libquellmark.so", "the model library './model.so' "},
    };
    for (const auto& c : kCases) {
        fs::copy_file(dir + "/at0.05.snap", dir + "/restore.snap", fs::copy_options::overwrite_existing);
        fs::copy_file(kMisbehaving, dir + "/model.so", fs::copy_options::overwrite_existing);
        const std::string file = study(dir, 3, "base " + base + "\nrestore " + dir + "/at0.05.snap\n");
        Stamps stamps(dir);
        const std::string go = dir + "/go";
        mkfifo(go.c_str(), 0600);
        const int release = open(go.c_str(), O_RDWR | O_CLOEXEC);
        const pid_t pid = launch({{"study", file, "--lib", "./model.so"}, dir, "wait-init", stamps.path(), go});
        if (stamps.nextOfAny().second != "init") {
            kill(pid, SIGKILL);
            FAIL() << c.replaced << ": the first case did not start: " << finish(pid, dir).err;
        }
        fs::copy_file(c.by, dir + "/new", fs::copy_options::overwrite_existing);
        fs::rename(dir + "/new", dir + "/" + c.replaced);
        ASSERT_EQ(::write(release, "g", 1), 1);
        const Ended e = finish(pid, dir);
        close(release);
        fs::remove(go);
        EXPECT_EQ(e.status, 1) << c.replaced << e.err;
        std::vector<std::string> rows;
        for (std::string line; const char ch : e.out)
            if (ch != '\n') line += ch;
            else rows.push_back(line), line.clear();
        // The header, three rows, the count, and the resume's line (the first case resumed).
        ASSERT_EQ(rows.size(), 6u) << e.out;
        EXPECT_EQ(rows[5].rfind("* resumed from ", 0), 0u) << rows[5];
        EXPECT_EQ(rows[1].find(" error "), std::string::npos) << rows[1];
        for (size_t k : {2u, 3u}) {
            EXPECT_NE(rows[k].find(" error "), std::string::npos) << rows[k];
            EXPECT_NE(rows[k].find(c.refusal), std::string::npos) << rows[k];
            EXPECT_NE(
                rows[k].find("' is not the file the study started with (its contents changed); the case was not run"),
                std::string::npos)
                << rows[k];
        }
        fs::copy_file(dir + "/restore.snap", dir + "/at0.05.snap", fs::copy_options::overwrite_existing);
    }
}

// A pipe whose reader never reads: its reading end held by the test, and a
// writing end of the test's own to see it full by (no room for a byte).
class UnreadPipe {
public:
    explicit UnreadPipe(int bytes) {
        EXPECT_EQ(pipe2(fds_, O_CLOEXEC), 0);
        if (bytes) {
            EXPECT_EQ(fcntl(fds_[1], F_SETPIPE_SZ, bytes), bytes);
        }
    }
    ~UnreadPipe() {
        for (int fd : fds_) close(fd);
    }
    int writer() const { return fds_[1]; }
    bool full() const {
        pollfd p{fds_[1], POLLOUT, 0};
        return poll(&p, 1, 0) == 0;
    }

private:
    int fds_[2] = {-1, -1};
};

// One ending signal ends a command whatever its write waits on: '--csv -' on
// a pipe its reader never reads (the run cut at the step it waits in: the
// partial files removed, the old files kept), the summary on such a pipe once
// it has filled it (standard output, or standard error where '--csv -' takes
// standard output: the outputs were put in place before it), a study's
// table (its JSON not yet put in place: the old one kept) and a model's list
// of channels. The process is
// traced, and the signal sent at its first system call once the pipe is full,
// so that the wait it then makes is the one the signal must end; a process
// that waits on regardless meets the launcher's limit and fails the test.
TEST(Signals, OneSignalEndsACommandWhateverItsWriteWaitsOn) {
    const std::string cut = "; no output was written (files that were there are as they were)\n";
    const std::vector<std::string> csv = {"run", "quellmark", "--lib", kMisbehaving, "--quiet", "--scenario",
                                          "long.scn", "--csv", "-", "--json", "out.json"};
    const std::vector<std::string> summary = {"run", "morrowfen", "--quiet", "--json", "out.json"};
    const std::vector<std::string> summaryOnError = {"run", "morrowfen", "--quiet", "--csv", "-", "--json", "out.json"};
    const std::vector<std::string> table = {"study", "cases.study", "--lib", kMisbehaving, "-j", "4", "--json",
                                            "out.json"};
    const struct {
        const char* what;
        std::vector<std::string> args;
        int pipeBytes;  // the pipe's size (0: the system's)
        bool onError;   // the pipe is standard error, standard output a file
        int sig;
        int status, killedBy;
        std::string err;  // standard error ("*...": its end; "": not read)
        bool jsonNew;
    } kCases[] = {
        {"--csv -, SIGTERM", csv, 0, false, SIGTERM, 143, 0, "*" + cut, false},
        {"--csv -, SIGINT", csv, 0, false, SIGINT, 130, 0, "*" + cut, false},
        {"--csv -, SIGHUP", csv, 0, false, SIGHUP, -1, SIGHUP, "", false},
        {"--csv -, SIGQUIT", csv, 0, false, SIGQUIT, -1, SIGQUIT, "", false},
        {"--csv -, SIGUSR1", csv, 0, false, SIGUSR1, -1, SIGUSR1, "", false},
        {"--csv -, SIGALRM", csv, 0, false, SIGALRM, -1, SIGALRM, "", false},
        {"the summary, SIGTERM", summary, 4096, false, SIGTERM, 143, 0,
         "simhost: SIGTERM: the summary was cut as it waited for the reader of standard output; the outputs named by "
         "--json were written\n",
         true},
        {"the summary, SIGINT", summary, 4096, false, SIGINT, 130, 0,
         "simhost: SIGINT: the summary was cut as it waited for the reader of standard output; the outputs named by "
         "--json were written\n",
         true},
        {"the summary, SIGHUP", summary, 4096, false, SIGHUP, -1, SIGHUP, "", true},
        {"the summary on standard error, SIGTERM", summaryOnError, 4096, true, SIGTERM, 143, 0, "", true},
        {"a study's table, SIGTERM", table, 4096, false, SIGTERM, 143, 0,
         "simhost: SIGTERM: the study was cut as its table was written" + cut, false},
        {"a study's table, SIGINT", table, 4096, false, SIGINT, 130, 0,
         "simhost: SIGINT: the study was cut as its table was written" + cut, false},
        {"a model's channels, SIGTERM", {"channels", "quellmark"}, 4096, false, SIGTERM, 143, 0,
         "simhost: SIGTERM: the list of channels of quellmark was cut as it waited for the reader of standard output\n",
         false},
    };
    for (const auto& c : kCases) {
        const std::string dir = folder();
        putFile(dir + "/out.json", "old\n");
        putFile(dir + "/long.scn", "network dfig\nduration 1\nspeed = const 1750\nStart = const 1\n");
        // Twenty rows of a line each, the table longer than a page.
        putFile(dir + "/cases.study",
                "model quellmark\nvary d 0.01 0.011 0.012 0.013 0.014 0.015 0.016 0.017 0.018 0.019 0.02 0.021 0.022 "
                "0.023 0.024 0.025 0.026 0.027 0.028 0.029\ncase c{d}_a_name_long_enough_to_make_the_rows_of_the_table_fill_"
                "a_page: duration {d}\n");
        const std::set<std::string> before = names(dir);
        UnreadPipe pipe(c.pipeBytes);
        testsupport::Launch l{c.args, dir, "", ""};
        l.traced = true;
        (c.onError ? l.stderrFd : l.stdoutFd) = pipe.writer();
        const pid_t pid = launch(l);
        bool sent = false;
        const Ended e = testsupport::traceToEnd(pid, dir, [&](long) {
            if (!sent && pipe.full()) {
                sent = true;
                kill(pid, c.sig);
            }
        });
        EXPECT_TRUE(sent) << c.what << ": no system call of the process came with the pipe full (it waited in a write begun before)";
        EXPECT_EQ(e.status, c.status) << c.what << ": signal " << e.signal << " " << e.err;
        EXPECT_EQ(e.signal, c.killedBy) << c.what;
        if (c.err.rfind("*", 0) == 0) {
            const std::string end = c.err.substr(1);
            EXPECT_TRUE(e.err.size() >= end.size() && e.err.substr(e.err.size() - end.size()) == end)
                << c.what << ": " << e.err;
        } else if (!c.err.empty()) {
            EXPECT_EQ(e.err, c.err) << c.what;
        }
        EXPECT_EQ(names(dir), before) << c.what << ": a partial file left";
        EXPECT_EQ(readWholeFile(dir + "/out.json") != "old\n", c.jsonNew) << c.what;
        fs::remove_all(dir);
    }
}

}  // namespace
