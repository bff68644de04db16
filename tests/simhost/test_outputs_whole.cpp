// Every output appears whole or not at all: it is written to a partial file
// beside its name and renamed onto it when the run is done, so a run that
// cannot complete it keeps the old file (exit 5, the system's reason) and two
// writers of one name leave one whole file. The file checked is the file used:
// the library's own files are no input, a file replaced after the check is
// refused when opened, --lib NAME is the file in the folder. '-' is standard
// output; a byte-order mark is skipped; a failed look-up says why.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <simhost/files/Cleanup.h>
#include <simhost/Loader.h>
#include <simhost/files/PathCheck.h>
#include <simhost/files/OutputFile.h>
#include <simhost/files/FileRead.h>
#include <simhost/Text.h>

#include "Scratch.h"
#include "SimhostProcess.h"

namespace {

namespace fs = std::filesystem;
using testsupport::folderContents;
using testsupport::readWholeFile;
using testsupport::runSimhost;

constexpr const char* kBase = "network dfig\nduration 0.02\nspeed = const 1750\nStart = const 1\n";
const std::string kLibDir = EMT_LIB_DIR;

// A simhost started in `dir` and not waited for: standard output and error to
// files, a file-size limit and LD_LIBRARY_PATH where asked.
struct Started {
    pid_t pid = -1;
    std::string out, err;
    // The exit status (-1 for a signal) once it ends.
    int wait() const {
        int rc = 0;
        if (!testsupport::waitForChild(pid, testsupport::kChildLimitSeconds, rc)) {
            ADD_FAILURE() << "simhost (pid " << pid << ") was still running after " << testsupport::kChildLimitSeconds
                          << " s, the test's limit for a process that never ends, and was killed";
            return -1;
        }
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
};

Started start(const std::vector<std::string>& args, const std::string& dir, rlim_t fileLimit = RLIM_INFINITY,
              const std::string& libraryPath = "") {
    static int n = 0;
    Started s;
    s.out = testsupport::scratchFile("out" + std::to_string(++n));
    s.err = testsupport::scratchFile("err" + std::to_string(n));
    std::vector<std::string> words = {std::string(EMT_BIN_DIR) + "/simhost"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    s.pid = fork();
    if (s.pid == 0) {
        testsupport::defaultSignals();
        const int o = open(s.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(s.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (chdir(dir.c_str()) != 0 || o < 0 || e < 0) _exit(126);
        dup2(o, 1), dup2(e, 2);
        if (!libraryPath.empty()) setenv("LD_LIBRARY_PATH", libraryPath.c_str(), 1);
        const rlimit limit{fileLimit, fileLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return s;
}

// The process holds open a file whose name contains `part` (its output, made
// before its first step): waited on by the process's own open files.
void waitForOpen(pid_t pid, const std::string& part) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (;;) {
        // An ended child stays a zombie, its fd folder empty: ask without reaping it.
        siginfo_t ended{};
        ASSERT_EQ(waitid(P_PID, id_t(pid), &ended, WEXITED | WNOHANG | WNOWAIT), 0);
        ASSERT_EQ(ended.si_pid, 0) << "the process ended before its output was seen open";
        DIR* d = opendir(fds.c_str());
        ASSERT_TRUE(d) << "the process ended before it opened its output";
        bool seen = false;
        for (dirent* e; !seen && (e = readdir(d));) {
            char target[4096];
            const ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
            seen = n > 0 && std::string(target, size_t(n)).find(part) != std::string::npos;
        }
        closedir(d);
        if (seen) return;
        sched_yield();
    }
}

// The names of the partial files in a folder.
std::vector<std::string> partials(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".simhost-partial-") != std::string::npos)
            found.push_back(e.path().filename().string());
    return found;
}

class OutputsWhole : public ::testing::Test {
protected:
    void SetUp() override {
        simhost::forgetCheckedFiles();
        dir = testsupport::scratchFile("w");
        fs::create_directories(dir + "/sub");
        fs::create_directories(dir + "/other");
        put("base.scn", kBase);
        put("long.scn", "network dfig\nduration 0.1\nspeed = const 1750\nStart = const 1\ngrid jump 0.03 5\n"
                        "grid dip 0.05 0.01 0.5\n");
        fs::copy_file(kLibDir + "/libquellmark.so", dir + "/lib.so");
    }
    void put(const std::string& name, const std::string& text) {
        std::ofstream(dir + "/" + name, std::ios::binary) << text;
    }
    std::string at(const std::string& name) const { return dir + "/" + name; }
    std::string dir;
};

// The library's own files (Tarnveil writes TarnveilDLLinput.txt and
// TarnveilDLLoutput.txt in the working folder) are no input of a run or a
// study, under their names or through a link: refused, nothing changed.
TEST_F(OutputsWhole, TheLibrarysOwnFilesAreNoInput) {
    put("TarnveilDLLinput.txt", kBase);
    put("tv.study", "model tarnveil\ncase a: grid jump 0.01 5\n");
    fs::copy_file(kLibDir + "/libtarnveil.so", at("tv.so"));
    struct Case {
        std::string what;
        std::function<void()> setup;
        std::vector<std::string> args;
        std::string expect;
    } cases[] = {
        {"the scenario is the library's input log", [] {}, {"run", "tarnveil", "--scenario", "TarnveilDLLinput.txt"},
         "--scenario 'TarnveilDLLinput.txt' is the library's own file TarnveilDLLinput.txt"},
        {"the library's output log is a link to the scenario",
         [&] { fs::create_symlink("base.scn", at("TarnveilDLLoutput.txt")); },
         {"run", "tarnveil", "--scenario", "base.scn"}, "is the library's own file TarnveilDLLoutput.txt"},
        {"the library's input log is a link to the library",
         [&] {
             fs::remove(at("TarnveilDLLinput.txt"));
             fs::create_symlink("tv.so", at("TarnveilDLLinput.txt"));
         },
         {"run", "tarnveil", "--lib", "tv.so"}, "--lib 'tv.so' is the library's own file TarnveilDLLinput.txt"},
        {"a study's library is the library's log", [] {}, {"study", "tv.study", "--lib", "tv.so"},
         "is the library's own file TarnveilDLLinput.txt"},
    };
    for (const Case& c : cases) {
        fs::remove(at("TarnveilDLLoutput.txt"));
        c.setup();
        const auto before = folderContents(dir);
        const auto r = runSimhost(c.args, dir);
        EXPECT_EQ(r.status, 2) << c.what;
        EXPECT_NE(r.err.find(c.expect), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(folderContents(dir), before) << c.what;
    }
    EXPECT_EQ(fs::file_size(at("tv.so")), fs::file_size(kLibDir + "/libtarnveil.so"));
}

// A file replaced after the check is refused when it is opened, and an output
// replaced by a link to an input replaces the link, never the input.
TEST_F(OutputsWhole, AFileReplacedAfterTheCheckIsNotTheFileUsed) {
    put("old.csv", "old\n");
    put("swap.scn", "another scenario\n");
    fs::copy_file(kLibDir + "/libtarnveil.so", at("tv.so"));
    using simhost::PathPlan;
    struct Case {
        std::string what;
        std::function<void(PathPlan&)> plan;
        std::function<void()> swap;
        std::function<std::string()> use;  // "" when used, else the refusal
        std::string expect;
    } cases[] = {
        {"a scenario replaced by another file", [&](PathPlan& p) { p.input("--scenario", "the scenario", at("base.scn")); },
         [&] { fs::rename(at("swap.scn"), at("base.scn")); },
         [&] {
             std::string text, error;
             return simhost::readFile(at("base.scn"), text, error) ? "" : error;
         },
         "is not the file that was checked: it was replaced since"},
        {"a library replaced by a link to another", [&](PathPlan& p) { p.input("--lib", "the model library", at("lib.so")); },
         [&] {
             fs::remove(at("lib.so"));
             fs::create_symlink("tv.so", at("lib.so"));
         },
         [&] {
             std::string error;
             return simhost::Library::open(at("lib.so"), "Quellmark", error) ? "" : error;
         },
         "model library '" + simhost::quotePath(at("lib.so")) + "' is not the file that was checked"},
        {"an output's folder replaced by a link to another", [&](PathPlan& p) { p.output("--csv", at("sub/o.csv")); },
         [&] {
             fs::rename(at("sub"), at("sub2"));
             fs::create_directory_symlink("other", at("sub"));
         },
         [&] {
             std::string error;
             return simhost::OutputFile::open("--csv", at("sub/o.csv"), error) ? "" : error;
         },
         "the folder of '" + simhost::quotePath(at("sub/o.csv")) + "' was replaced after it was checked"},
    };
    for (const Case& c : cases) {
        simhost::forgetCheckedFiles();
        PathPlan plan;
        c.plan(plan);
        ASSERT_EQ(plan.check(), "") << c.what;
        c.swap();
        EXPECT_NE(c.use().find(c.expect), std::string::npos) << c.what << ": " << c.use();
    }
    EXPECT_TRUE(fs::is_empty(at("other")));

    // The output is a link to the scenario by the time it is written: the link is replaced.
    simhost::forgetCheckedFiles();
    PathPlan plan;
    plan.input("--scenario", "the scenario", at("long.scn"));
    plan.output("--csv", at("old.csv"));
    ASSERT_EQ(plan.check(), "");
    fs::remove(at("old.csv"));
    fs::create_symlink("long.scn", at("old.csv"));
    std::string error;
    auto f = simhost::OutputFile::open("--csv", at("old.csv"), error);
    ASSERT_TRUE(f) << error;
    ASSERT_TRUE(f->write("new\n", error) && f->commit(error)) << error;
    EXPECT_FALSE(fs::is_symlink(at("old.csv")));
    EXPECT_EQ(readWholeFile(at("old.csv")), "new\n");
    EXPECT_EQ(readWholeFile(at("long.scn")).substr(0, 12), "network dfig");
}

// An input read before the plan (a study's base) that is another file by the
// time the plan is checked is refused.
TEST_F(OutputsWhole, AnInputReplacedAfterItWasReadIsRefused) {
    std::string text, error;
    ASSERT_TRUE(simhost::readFile(at("base.scn"), text, error)) << error;
    fs::rename(at("long.scn"), at("base.scn"));
    simhost::PathPlan plan;
    plan.input("the study's base", "the study's base scenario", at("base.scn"));
    EXPECT_NE(plan.check().find("was replaced after it was read"), std::string::npos) << plan.check();
}

// --lib NAME is the file NAME in the working folder, whatever the system's
// library search would find.
TEST_F(OutputsWhole, LibByNameIsTheFileInTheFolder) {
    fs::copy_file(kLibDir + "/libtarnveil.so", at("other/lib.so"));
    for (const std::string search : {"", "other"}) {
        const Started s = start({"run", "quellmark", "--quiet", "--scenario", "base.scn", "--lib", "lib.so", "--json",
                                 "j.json"},
                                dir, RLIM_INFINITY, search.empty() ? "" : at(search));
        EXPECT_EQ(s.wait(), 0) << "LD_LIBRARY_PATH '" << search << "': " << readWholeFile(s.err);
        const auto j = nlohmann::json::parse(readWholeFile(at("j.json")), nullptr, false);
        EXPECT_TRUE(j.is_object() && j.value("steps", 0) == 400) << "LD_LIBRARY_PATH '" << search << "'";
    }
}

// A run or a study whose output cannot be completed (past the file-size
// limit) exits 5 with the system's reason, keeps the old file and leaves no
// partial file.
TEST_F(OutputsWhole, AnOutputThatCannotBeCompletedKeepsTheOldFile) {
    put("two.study", "model quellmark\nbase long.scn\ncase a: grid jump 0.06 5\ncase b: grid jump 0.07 5\n");
    struct Case {
        std::string what;
        std::vector<std::string> args;
        rlim_t limit;
        std::string expect;
    } cases[] = {
        {"a run's CSV", {"run", "quellmark", "--quiet", "--scenario", "long.scn", "--csv", "old.out", "--json", "j.out"},
         64 << 10, "writing --csv file 'old.out' failed (File too large)"},
        {"a run's JSON", {"run", "quellmark", "--quiet", "--scenario", "long.scn", "--json", "old.out"}, 1 << 10,
         "writing --json file 'old.out' failed (File too large)"},
        {"a study's JSON", {"study", "two.study", "--json", "old.out"}, 1 << 10,
         "writing --json file 'old.out' failed (File too large)"},
        {"a case's CSV", {"study", "two.study", "--case", "a", "--csv", "old.out"}, 64 << 10,
         "writing --csv file 'old.out' failed (File too large)"},
    };
    for (const Case& c : cases) {
        put("old.out", "old\n");
        const Started s = start(c.args, dir, c.limit);
        EXPECT_EQ(s.wait(), simhost::exitstatus::kOutputFailed) << c.what;
        EXPECT_NE(readWholeFile(s.err).find(c.expect), std::string::npos) << c.what << ": " << readWholeFile(s.err);
        EXPECT_EQ(readWholeFile(at("old.out")), "old\n") << c.what;
        EXPECT_FALSE(fs::exists(at("j.out"))) << c.what;
        EXPECT_EQ(partials(dir), std::vector<std::string>{}) << c.what;
    }
}

// Two writers of one name: the first is held after it opened its output,
// the second runs whole, then the first ends. One whole file, the last one's.
TEST_F(OutputsWhole, TwoWritersOfOneNameLeaveOneWholeFile) {
    // The first writer idles for 5 s of run (a fraction of a second of work), so that
    // it is seen with its output open well before it could end; its JSON is the shorter.
    put("idle.scn", "network dfig\nduration 5\nspeed = const 1750\nStart = const 0\n");
    put("one.study", "model quellmark\nbase idle.scn\ncase a: grid jump 0.01 5\n");
    put("three.study", "model quellmark\nbase long.scn\ncase a: grid jump 0.06 5\ncase b: grid jump 0.07 5\n"
                       "case c: grid dip 0.08 0.01 0.5\n");
    struct Case {
        std::string what;
        std::vector<std::string> shortOne, longOne;
        std::string key;  // of the short one's JSON
    } cases[] = {
        {"two runs", {"run", "quellmark", "--quiet", "--scenario", "idle.scn", "--json", "j.json"},
         {"run", "quellmark", "--quiet", "--scenario", "long.scn", "--json", "j.json"}, "steps"},
        {"two studies", {"study", "one.study", "--json", "j.json"}, {"study", "three.study", "--json", "j.json"},
         "cases"},
    };
    for (const Case& c : cases) {
        const Started first = start(c.shortOne, dir);
        waitForOpen(first.pid, "j.json");
        kill(first.pid, SIGSTOP);
        const Started second = start(c.longOne, dir);
        EXPECT_EQ(second.wait(), 0) << c.what << ": " << readWholeFile(second.err);
        const std::string longText = readWholeFile(at("j.json"));
        kill(first.pid, SIGCONT);
        EXPECT_EQ(first.wait(), 0) << c.what << ": " << readWholeFile(first.err);
        const std::string text = readWholeFile(at("j.json"));
        const auto j = nlohmann::json::parse(text, nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << c.what << ": " << text.substr(text.size() > 200 ? text.size() - 200 : 0);
        EXPECT_LT(text.size(), longText.size()) << c.what << ": the short one's file, written last";
        EXPECT_TRUE(j.contains(c.key)) << c.what;
        EXPECT_EQ(partials(dir), std::vector<std::string>{}) << c.what;
    }
}

// An output not yet complete is a partial file beside its name, named so, and
// removed by what ends the process early; the old file stays until a commit.
TEST_F(OutputsWhole, APartialFileIsHeldForRemovalAndTheOldFileStays) {
    put("o.csv", "old\n");
    std::string error;
    auto f = simhost::OutputFile::open("--csv", at("o.csv"), error);
    ASSERT_TRUE(f) << error;
    ASSERT_TRUE(f->write("new\n", error) && f->close(error)) << error;
    const auto held = partials(dir);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].rfind(".o.csv.simhost-partial-", 0), 0u) << held[0];
    EXPECT_EQ(readWholeFile(at("o.csv")), "old\n");
    simhost::removeHeldTemporaries();
    EXPECT_EQ(partials(dir), std::vector<std::string>{});
    EXPECT_EQ(readWholeFile(at("o.csv")), "old\n");
    f.reset();
    EXPECT_EQ(readWholeFile(at("o.csv")), "old\n");

    // Committed, it replaces the old file and keeps its permissions.
    fs::permissions(at("o.csv"), fs::perms::owner_read | fs::perms::owner_write);
    f = simhost::OutputFile::open("--csv", at("o.csv"), error);
    ASSERT_TRUE(f && f->write("new\n", error) && f->commit(error)) << error;
    EXPECT_EQ(readWholeFile(at("o.csv")), "new\n");
    EXPECT_EQ(fs::status(at("o.csv")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(partials(dir), std::vector<std::string>{});
}

// '-' is standard output (the summary then on standard error, no file named
// '-'); a leading byte-order mark is skipped in a scenario, a study and its
// base; a failed look-up gives the system's reason.
TEST_F(OutputsWhole, StandardOutputByteOrderMarksAndLookUpReasons) {
    const std::string bom = "\xEF\xBB\xBF";
    put("bom.scn", bom + kBase);
    put("bom.study", bom + "model quellmark\nbase bom.scn\ncase a: grid jump 0.01 5\n");
    fs::create_symlink("loop2", at("loop1"));
    fs::create_symlink("loop1", at("loop2"));
    const std::vector<std::string> run = {"run", "quellmark", "--quiet", "--scenario", "base.scn"};
    auto with = [&](std::vector<std::string> tail) {
        std::vector<std::string> a = run;
        a.insert(a.end(), tail.begin(), tail.end());
        return a;
    };
    struct Case {
        std::string what;
        std::vector<std::string> args;
        int status;
        std::string out, err;  // the start of standard output, part of standard error
    } cases[] = {
        {"--csv -", with({"--csv", "-"}), 0, "time,", "outputs written to standard output"},
        {"--json -", with({"--json", "-"}), 0, "{", "quellmark: 400 steps"},
        {"a study's --json -", {"study", "bom.study", "--json", "-"}, 0, "{", "1 cases, 1 ran, 0 did not"},
        {"two outputs to standard output", with({"--csv", "-", "--json", "-"}), 2, "",
         "--csv and --json both name standard output ('-')"},
        {"a scenario with a byte-order mark", {"run", "quellmark", "--quiet", "--scenario", "bom.scn"}, 0,
         "quellmark: 400 steps", ""},
        {"a link loop as the scenario", {"run", "quellmark", "--scenario", "loop1"}, 2, "",
         "--scenario: 'loop1' cannot be looked up (Too many levels of symbolic links)"},
        {"a link loop as an output", with({"--json", "loop1"}), 2, "",
         "--json: 'loop1' cannot be looked up (Too many levels of symbolic links)"},
        {"a name too long", with({"--json", std::string(300, 'n')}), 2, "", "cannot be looked up (File name too long)"},
    };
    for (const Case& c : cases) {
        const auto r = runSimhost(c.args, dir);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << c.what << ": " << r.out.substr(0, 200);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.what << ": " << r.err;
        if (c.out == "{") {
            EXPECT_FALSE(nlohmann::json::parse(r.out, nullptr, false).is_discarded()) << c.what;
        }
        EXPECT_FALSE(fs::exists(at("-"))) << c.what;
    }
}

}  // namespace
