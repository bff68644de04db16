// How a study's cases end when their library leaves processes behind or
// writes beside the report: a case is done when it has ended, not when the
// last holder of its report's pipe lets go; what it left running is killed
// with it; a case that finished keeps its report; only one still running at
// its time limit is timed out, and its whole process group goes then. The
// library is leaving_model, which writes the pids of the case and of the
// helper it leaves to a file; this process is the subreaper of what its
// children leave, so each helper's end is waited for here and its cause
// read, never timed. Linux only.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Scratch.h"
#include "SimhostProcess.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testsupport::readWholeFile;

const std::string kSimhost = std::string(EMT_BIN_DIR) + "/simhost";
const std::string kLeaving = LEAVING_MODEL;

struct Ended {
    int status = -1, signal = 0;  // the exit status, or the signal that ended it
    std::string out, err;
};

class StudyChildren : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        dir_ = testsupport::scratchFile("dir");
        fs::create_directories(dir_);
        fs::remove(stamps());
    }
    void TearDown() override {
        prctl(PR_SET_CHILD_SUBREAPER, 0);
        fs::remove_all(dir_);
        fs::remove(stamps());
    }

    // A study of `cases` short cases of Quellmark.
    std::string study(size_t cases) const {
        std::string text = "model quellmark\nvary d";
        for (size_t i = 0; i < cases; ++i) text += " 0.0" + std::to_string(i + 1);
        const std::string path = dir_ + "/cases.study";
        std::ofstream(path, std::ios::binary) << text << "\ncase c{d}: duration {d}\n";
        return path;
    }

    // simhost run to its end in the test's folder with the library in `mode`.
    Ended run(const std::string& mode, const std::vector<std::string>& args,
              const std::vector<std::pair<std::string, std::string>>& env = {}) const {
        return finish(start(mode, args, env));
    }

    pid_t start(const std::string& mode, const std::vector<std::string>& args,
                const std::vector<std::pair<std::string, std::string>>& env = {}) const {
        std::vector<std::string> words = {kSimhost};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        const std::string out = testsupport::scratchFile("out.txt"), err = testsupport::scratchFile("err.txt");
        const pid_t pid = fork();
        if (pid == 0) {
            testsupport::defaultSignals();
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int in = open("/dev/null", O_RDONLY);
            if (chdir(dir_.c_str()) != 0 || o < 0 || e < 0 || in < 0) _exit(126);
            dup2(in, 0), dup2(o, 1), dup2(e, 2);
            setenv("SIMHOST_TEST_MODEL", mode.c_str(), 1);
            setenv("SIMHOST_TEST_STAMP", stamps().c_str(), 1);
            for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
            execv(argv[0], argv.data());
            _exit(127);
        }
        return pid;
    }

    Ended finish(pid_t pid) const {
        const std::string out = testsupport::scratchFile("out.txt"), err = testsupport::scratchFile("err.txt");
        Ended r;
        int rc = 0;
        if (pid < 0) return r;
        if (!testsupport::waitForChild(pid, testsupport::kChildLimitSeconds, rc)) {
            ADD_FAILURE() << "the study was still running after " << testsupport::kChildLimitSeconds
                          << " s, the test's limit for a process that never ends, and was killed";
            return r;
        }
        if (WIFEXITED(rc)) r.status = WEXITSTATUS(rc);
        if (WIFSIGNALED(rc)) r.signal = WTERMSIG(rc);
        r.out = readWholeFile(out);
        r.err = readWholeFile(err);
        return r;
    }

    // The writing end of the FIFO `go`, opened once a case of the study `pid`
    // waits on it in its Init (looked for every 10 ms while the study runs, at
    // most for the launcher's limit); -1 when the study ended first or no case
    // came to wait within that limit.
    static int openOnceWaitedOn(pid_t pid, const std::string& go) {
        const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        if (ended < 0) return -1;
        int release = -1;
        pollfd p{ended, POLLIN, 0};
        for (int looks = 0; looks < testsupport::kChildLimitSeconds * 100; ++looks)
            if ((release = open(go.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0 || poll(&p, 1, 10) != 0) break;
        close(ended);
        return release;
    }

    // Beside the folder, out of the study's way; the test case's own.
    std::string stamps() const { return testsupport::scratchFile("stamps"); }

    // The pids the library wrote as `what`.
    std::vector<pid_t> stamped(const std::string& what) const {
        std::istringstream lines(readWholeFile(stamps()));
        std::vector<pid_t> pids;
        long pid = 0;
        for (std::string w; lines >> pid >> w;)
            if (w == what) pids.push_back(static_cast<pid_t>(pid));
        return pids;
    }

    std::string dir_;
};

// How a helper a case left ended: it is this process's to wait for once the
// case's group is gone. A SIGTERM sent now ends one that nothing killed, so
// the wait never lasts; SIGKILL says the study killed it. -1: not ours, or
// still there at the launcher's limit (then killed).
int endOfHelper(pid_t pid) {
    kill(pid, SIGTERM);
    int status = 0;
    if (!testsupport::waitForChild(pid, testsupport::kChildLimitSeconds, status)) return -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 1000 + WEXITSTATUS(status);
}

// True when no process `pid` exists (a case is the study's child, reaped by it).
bool gone(pid_t pid) { return !fs::exists("/proc/" + std::to_string(pid)); }

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

// Each case's Init leaves a helper that would run for ever and holds the
// pipe of the case's report: the study ends when its cases have ended, each
// row is the case's own result, and each helper was killed. The time limit
// is far beyond what the cases take, however slow the machine: only a study
// that waits for its helpers reaches it.
TEST_F(StudyChildren, ACaseThatLeavesAHelperEndsWithItsOwnReport) {
    const Ended e = run("leave-init", {"study", study(2), "--lib", kLeaving, "-j", "2", "--timeout", "120",
                                       "--json", "out.json"});
    EXPECT_EQ(e.status, 0) << e.out << e.err;
    EXPECT_EQ(count(e.out, "timed out"), 0u) << e.out;
    EXPECT_EQ(count(e.out, "error"), 0u) << e.out;
    const json study = json::parse(readWholeFile(dir_ + "/out.json"), nullptr, false);
    ASSERT_TRUE(study.is_object() && study["cases"].is_array()) << readWholeFile(dir_ + "/out.json");
    ASSERT_EQ(study["cases"].size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
        const json& c = study["cases"][k];
        ASSERT_TRUE(c.is_object() && c.contains("report") && c["report"].is_object()) << c.dump();
        EXPECT_EQ(c["result"], "not_reached") << c.dump();
        EXPECT_TRUE(c["report"]["failure"].is_null()) << c.dump();
        EXPECT_EQ(c["report"]["steps"], 200 * (k + 1)) << "its own run: " << c.dump();
    }
    const std::vector<pid_t> helpers = stamped("helper");
    ASSERT_EQ(helpers.size(), 2u) << readWholeFile(stamps());
    for (pid_t h : helpers) EXPECT_EQ(endOfHelper(h), SIGKILL) << "helper " << h;
}

// A case that never ends is timed out, and its helper goes with it: the
// whole group is killed at the deadline. The deadline comes whatever the
// load (the case waits for ever); a case the deadline found before its Init
// stamped anything has no helper to look for.
TEST_F(StudyChildren, ACaseStillRunningAtTheDeadlineIsKilledWithItsGroup) {
    const Ended e = run("leave-hang-init", {"study", study(2), "--lib", kLeaving, "-j", "2", "--timeout", "2"});
    EXPECT_EQ(e.status, 1) << e.err;
    EXPECT_EQ(count(e.out, "timed out after 2 s\n"), 2u) << e.out;
    const std::vector<pid_t> cases = stamped("case"), helpers = stamped("helper");
    ASSERT_EQ(cases.size(), helpers.size()) << readWholeFile(stamps());
    for (pid_t c : cases) EXPECT_TRUE(gone(c)) << "case " << c;
    for (pid_t h : helpers) EXPECT_EQ(endOfHelper(h), SIGKILL) << "helper " << h;
}

// A case that moves itself into the study's process group is ended all the
// same, at its time limit and by a signal passed on, each sent to its pid as
// well as to its group: the study does not wait for it.
TEST_F(StudyChildren, ACaseThatJoinsTheStudysGroupIsEndedByItsPid) {
    const struct {
        const char* way;
        std::vector<std::string> extra;
        int sig;  // sent to the study once its case waits in Init
        int status;
        const char* row;  // a part of standard output
    } kWays[] = {
        {"its time limit", {"--timeout", "2"}, 0, 1, "timed out after 2 s\n"},
        {"SIGTERM passed on", {}, SIGTERM, 143, ""},
    };
    for (const auto& w : kWays) {
        fs::remove(stamps());
        const std::string go = dir_ + "/go";
        ASSERT_EQ(mkfifo(go.c_str(), 0600), 0) << w.way;
        std::vector<std::string> args = {"study", study(1), "--lib", kLeaving};
        args.insert(args.end(), w.extra.begin(), w.extra.end());
        const pid_t pid = start("join-study-init", args, {{"SIMHOST_TEST_GO", go}});
        const int release = openOnceWaitedOn(pid, go);  // held open: the case waits on until it is ended
        EXPECT_GE(release, 0) << w.way;
        if (w.sig) kill(pid, w.sig);
        const Ended e = finish(pid);
        if (release >= 0) close(release);
        fs::remove(go);
        EXPECT_EQ(e.status, w.status) << w.way << ": " << e.err;
        EXPECT_NE(e.out.find(w.row), std::string::npos) << w.way << ": " << e.out;
        const std::vector<pid_t> cases = stamped("case");
        ASSERT_EQ(cases.size(), 1u) << w.way << ": " << readWholeFile(stamps());
        EXPECT_TRUE(gone(cases[0])) << w.way << ": case " << cases[0];
    }
}

// A case whose library clears its death signal (what ends it with its study)
// ends with its study all the same: a study ended by SIGHUP kills its cases
// before it ends, and a case whose study was killed by SIGKILL finds it gone
// once its library's call returns, and ends then. The case's scenario runs a
// minute: one that outlived its study would end long after, of its own.
TEST_F(StudyChildren, ACaseWhoseLibraryClearsItsDeathSignalEndsWithItsStudy) {
    const std::string file = dir_ + "/long.study";
    std::ofstream(file) << "model quellmark\ncase long: duration 60\n";
    for (int sig : {SIGHUP, SIGKILL}) {
        fs::remove(stamps());
        const std::string go = dir_ + "/go";
        ASSERT_EQ(mkfifo(go.c_str(), 0600), 0) << sig;
        const pid_t pid = start("clear-deathsig-init", {"study", file, "--lib", kLeaving}, {{"SIMHOST_TEST_GO", go}});
        const int release = openOnceWaitedOn(pid, go);
        ASSERT_GE(release, 0) << sig << ": the case did not wait: " << finish(pid).err;
        kill(pid, sig);
        const Ended e = finish(pid);
        EXPECT_EQ(e.signal, sig) << e.err;
        const std::vector<pid_t> cases = stamped("case");
        ASSERT_EQ(cases.size(), 1u) << sig << ": " << readWholeFile(stamps());
        // Killed by SIGKILL, the study could end nothing: its case still waits in Init, and is let go.
        if (sig == SIGKILL) {
            EXPECT_EQ(::write(release, "g", 1), 1);
        }
        close(release);
        fs::remove(go);
        int status = 0;
        ASSERT_TRUE(testsupport::waitForChild(cases[0], testsupport::kChildLimitSeconds, status))
            << sig << ": case " << cases[0] << " outlived its study";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << sig << ": the case ended " << (WIFSIGNALED(status) ? "by signal " : "with status ")
            << (WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
    }
}

// A report that cannot be read is described by the reader's own error, not as
// a report that was never written.
TEST_F(StudyChildren, AReportThatCannotBeReadGivesTheReadersError) {
    const Ended e = run("noise-load", {"study", study(1), "--lib", kLeaving});
    EXPECT_EQ(e.status, 1) << e.err;
    EXPECT_EQ(count(e.out, "wrote no report"), 0u) << e.out;
    EXPECT_EQ(count(e.out, "the case's report cannot be read (exit status 0): the report is not JSON"), 1u)
        << e.out;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) all.push_back(line);
    return all;
}

// The restore snapshot and the library a case uses are the files whose
// digests it compares: the second case finds the file replaced by another,
// which, as it is loaded, puts the file the study started with back under its
// name. A digest taken by the name again would find the old contents; the
// case refuses to run. The first case holds the study in its Init (a FIFO)
// while the test replaces the file.
TEST_F(StudyChildren, TheDigestsAreOfTheFilesTheCaseReadAndLoaded) {
    const std::string base = dir_ + "/base.scn";
    std::ofstream(base) << "network dfig\nduration 0.3\nspeed = const 1750\nStart = const 1\n";
    for (const char* at : {"0.05", "0.1"}) {
        const Ended made = run("", {"run", "quellmark", "--quiet", "--scenario", base, "--save-state",
                                    std::string("at") + at + ".snap", "--save-at", at});
        ASSERT_EQ(made.status, 0) << made.err;
    }
    const std::string other = dir_ + "/other.so";
    fs::copy_file(kLeaving, other);
    std::ofstream(other, std::ios::binary | std::ios::app) << '\0';  // another file, loaded just as well
    const struct {
        std::string name, original, replacement, refusal;
    } kCases[] = {
        {"restore.snap", dir_ + "/at0.05.snap", dir_ + "/at0.1.snap", "the restore snapshot '"},
        {"model.so", kLeaving, other, "the model library './model.so' "},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        fs::copy_file(dir_ + "/at0.05.snap", dir_ + "/restore.snap", fs::copy_options::overwrite_existing);
        fs::copy_file(kLeaving, dir_ + "/model.so", fs::copy_options::overwrite_existing);
        fs::copy_file(c.original, dir_ + "/orig", fs::copy_options::overwrite_existing);
        const std::string file = dir_ + "/cases.study", go = dir_ + "/go", armed = dir_ + "/armed";
        std::ofstream(file) << "model quellmark\nbase " << base << "\nrestore " << dir_
                            << "/restore.snap\nvary d 0.2 0.25\ncase c{d}: duration {d}\n";
        ASSERT_EQ(mkfifo(go.c_str(), 0600), 0);
        const pid_t pid = start("", {"study", file, "--lib", "./model.so", "-j", "1"},
                                {{"SIMHOST_TEST_GO", go},
                                 {"SIMHOST_TEST_SWAP_ARMED", armed},
                                 {"SIMHOST_TEST_SWAP_FROM", dir_ + "/orig"},
                                 {"SIMHOST_TEST_SWAP_TO", dir_ + "/" + c.name}});
        // The FIFO opens once the first case waits on it in its Init.
        const int release = openOnceWaitedOn(pid, go);
        if (release < 0) FAIL() << "the first case did not wait: " << finish(pid).err;
        fs::copy_file(c.replacement, dir_ + "/new", fs::copy_options::overwrite_existing);
        fs::rename(dir_ + "/new", dir_ + "/" + c.name);
        std::ofstream(armed) << "";
        ASSERT_EQ(::write(release, "g", 1), 1);
        close(release);
        const Ended e = finish(pid);
        EXPECT_FALSE(fs::exists(armed)) << "the second case did not load the library";
        EXPECT_EQ(e.status, 1) << e.err;
        const std::vector<std::string> rows = lines(e.out);
        // The header, two rows, the count, and the resume's line (the first case resumed).
        ASSERT_EQ(rows.size(), 5u) << e.out;
        EXPECT_EQ(rows[4].rfind("* resumed from ", 0), 0u) << rows[4];
        EXPECT_EQ(rows[1].find(" error "), std::string::npos) << rows[1];
        EXPECT_NE(rows[2].find(" error "), std::string::npos) << rows[2];
        EXPECT_NE(rows[2].find(c.refusal), std::string::npos) << rows[2];
        EXPECT_NE(rows[2].find("is not the file the study started with (its contents changed)"),
                  std::string::npos)
            << rows[2];
        fs::remove(go);
    }
}

}  // namespace
