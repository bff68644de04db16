// Every path a run or a study names is checked once, before anything is read
// or written: no output may be an input, a file the library writes itself or
// another output, however it is spelled and whether or not it exists yet; a
// FIFO or a device other than the null device is refused by name, never waited
// on; an output that cannot take a write stops the command before its first
// step or case; and closed standard descriptors are never taken by a file.
// A refusal is exit 2, one line, and no file in the folder changed or made.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Scratch.h"
#include "SimhostProcess.h"

namespace {

namespace fs = std::filesystem;
using testsupport::folderContents;
using testsupport::lineCount;
using testsupport::runSimhost;
using testsupport::SimhostCall;
using testsupport::SimhostResult;

// A short Quellmark run on its network: 400 steps.
constexpr const char* kBase = "network dfig\nduration 0.02\nspeed = const 1750\nStart = const 1\n";

// The test's own folder with the files of a small run and study: the base
// scenario, a study of it, a snapshot and a study that restores it, a copy of
// the library, a FIFO, a study of Tarnveil.
class CliPaths : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testsupport::scratchFile("work");
        fs::create_directories(dir + "/sub");
        fs::create_directories(dir + "/other/deep");
        put("base.scn", kBase);
        put("two.study", "model quellmark\nbase base.scn\ncase a: grid jump 0.01 5\n");
        put("tv.study", "model tarnveil\ncase a: grid jump 0.01 5\n");
        fs::copy_file(std::string(EMT_LIB_DIR) + "/libquellmark.so", dir + "/lib.so");
        ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
        ASSERT_EQ(mkfifo((dir + "/fifo.svg").c_str(), 0644), 0);
    }
    void put(const std::string& name, const std::string& text) { std::ofstream(dir + "/" + name) << text; }
    // A snapshot of the base at 0.005 s, and a study that restores it.
    void snapshot() {
        ASSERT_EQ(runSimhost({"run", "quellmark", "--quiet", "--scenario", "base.scn", "--save-state", "good.snap",
                              "--save-at", "0.005"},
                             dir)
                      .status,
                  0);
        put("rs.study", "model quellmark\nbase base.scn\nrestore good.snap\ncase a: grid jump 0.01 5\n");
    }
    // The base's run with more arguments after it.
    static std::vector<std::string> runWith(const std::vector<std::string>& tail) {
        std::vector<std::string> a = {"run", "quellmark", "--quiet", "--scenario", "base.scn"};
        a.insert(a.end(), tail.begin(), tail.end());
        return a;
    }
    std::string dir;
};

struct Refusal {
    std::vector<std::string> args;
    std::string expect;  // part of the one line on standard error
};

// Runs each refusal in the test's folder: exit 2, one line saying `expect`,
// nothing on standard output (no summary, no study table: nothing ran) and
// every file of the folder as it was (none made).
void expectRefused(const std::string& dir, const std::vector<Refusal>& refusals) {
    for (const Refusal& r : refusals) {
        std::string line;
        for (const std::string& a : r.args) line += a + " ";
        const auto before = folderContents(dir);
        const SimhostResult got = runSimhost(r.args, dir);
        const std::string err = got.err.substr(0, 400);
        EXPECT_EQ(got.status, 2) << line << "\n" << err;
        EXPECT_EQ(lineCount(got.err), 1u) << line << "\n" << err;
        EXPECT_NE(got.err.find(r.expect), std::string::npos) << line << "\n" << err;
        EXPECT_EQ(got.out.substr(0, 200), "") << line << ": nothing may run";
        EXPECT_TRUE(folderContents(dir) == before) << line << ": a file changed or was made";
    }
}

TEST_F(CliPaths, NoOutputMayNameAnInputOrAnotherOutputHoweverSpelled) {
    snapshot();
    put("out.json", "{}\n");
    ASSERT_EQ(link((dir + "/base.scn").c_str(), (dir + "/hard.scn").c_str()), 0);
    ASSERT_EQ(link((dir + "/out.json").c_str(), (dir + "/hard.json").c_str()), 0);
    fs::create_symlink("nowhere.json", dir + "/dangling.csv");
    const std::vector<std::string> run = {"run", "quellmark", "--quiet", "--scenario", "base.scn"};
    auto with = [&](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    expectRefused(dir, {
        // A study's inputs: the study file, its base, its restore snapshot, its library.
        {{"study", "two.study", "--json", "./two.study"}, "--json './two.study' is the study file"},
        {{"study", "two.study", "--json", "base.scn"}, "--json 'base.scn' is the study's base scenario"},
        {{"study", "two.study", "--json", dir + "/sub/../base.scn"}, "is the study's base scenario"},
        {{"study", "rs.study", "--json", "./good.snap"}, "--json './good.snap' is the study's restore snapshot"},
        {{"study", "two.study", "--lib", "lib.so", "--json", "./lib.so"}, "--json './lib.so' is the model library"},
        {{"study", "two.study", "--json", "hard.scn"}, "--json 'hard.scn' is the study's base scenario"},
        // A run's: its scenario by a hard link, its snapshot, its library.
        {with(run, {"--csv", "hard.scn"}), "--csv 'hard.scn' is the scenario file"},
        {with(run, {"--restore-state", "good.snap", "--save-state", "./good.snap"}), "is the snapshot it restores"},
        {with(run, {"--lib", "lib.so", "--plot", "sub/../lib.so"}), "--plot 'sub/../lib.so' is the model library"},
        // Two outputs that are one file: not there yet, by "..", by a hard
        // link, by a link to nothing that a write would create.
        {with(run, {"--csv", "o", "--json", "./o"}), "--csv and --json name the same file './o'"},
        {with(run, {"--csv", "sub/../x", "--json", "x"}), "--csv and --json name the same file 'x'"},
        {with(run, {"--json", "out.json", "--csv", "hard.json"}), "--csv and --json name the same file 'out.json'"},
        {with(run, {"--csv", "dangling.csv", "--json", "./nowhere.json"}),
         "--csv and --json name the same file './nowhere.json'"},
        // The files Tarnveil writes in the working directory.
        {{"run", "tarnveil", "--quiet", "--csv", "TarnveilDLLoutput.txt"},
         "--csv 'TarnveilDLLoutput.txt' is the library's own file TarnveilDLLoutput.txt"},
        {{"run", "tarnveil", "--quiet", "--json", "./TarnveilDLLinput.txt"}, "is the library's own file TarnveilDLLinput.txt"},
        {{"study", "tv.study", "--case", "1", "--csv", "TarnveilDLLoutput.txt"},
         "is the library's own file TarnveilDLLoutput.txt"},
        {{"study", "tv.study", "--case", "a", "--plot", dir + "/TarnveilDLLinput.txt"},
         "is the library's own file TarnveilDLLinput.txt"},
        {{"study", "tv.study", "--json", "./TarnveilDLLinput.txt"}, "is the library's own file TarnveilDLLinput.txt"},
    });
    EXPECT_EQ(testsupport::readWholeFile(dir + "/two.study"), "model quellmark\nbase base.scn\ncase a: grid jump 0.01 5\n");
}

// The normal form resolves links and ".." as the system does: "link/.." is
// the folder above the link's target, so with `link` a link to other/deep,
// link/../x is other/x, which may be written beside x and may not be written
// as other/x; ".." after a folder that does not exist names no folder.
TEST_F(CliPaths, TheNormalFormGoesThroughLinksAsTheSystemDoes) {
    fs::create_directory_symlink("other/deep", dir + "/link");
    const auto with = runWith;
    expectRefused(dir, {
        {with({"--csv", "link/../x", "--json", "other/x"}), "--csv and --json name the same file 'other/x'"},
        {with({"--csv", "link/../../base.scn"}), "--csv 'link/../../base.scn' is the scenario file"},
        {with({"--csv", "missing/../x"}), "--csv: the folder of 'missing/../x' does not exist"},
    });
    const SimhostResult both = runSimhost(with({"--csv", "link/../x", "--json", "x"}), dir);
    ASSERT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(testsupport::readWholeFile(dir + "/other/x").rfind("time,", 0), 0u);
    EXPECT_EQ(nlohmann::json::parse(testsupport::readWholeFile(dir + "/x"))["model"], "quellmark");
}

// A FIFO is refused at once wherever a file is named (but the scenario of a
// run, which is read to its end), and so is a device other than the null
// device as an output.
TEST_F(CliPaths, FifosAndDevicesAreRefusedByNameNeverWaitedOn) {
    snapshot();
    put("fifo-base.study", "model quellmark\nbase fifo\ncase a: grid jump 0.01 5\n");
    put("fifo-restore.study", "model quellmark\nbase base.scn\nrestore fifo\ncase a: grid jump 0.01 5\n");
    const auto with = runWith;
    expectRefused(dir, {
        {{"study", "fifo"}, "'fifo' is a FIFO or socket, not a file it can read"},
        {{"study", "fifo-base.study"}, "fifo-base.study: line 2: cannot read the base scenario: 'fifo' is a FIFO"},
        {{"study", "fifo-restore.study"}, "'fifo' is a FIFO or socket, not a file it can read"},
        {with({"--restore-state", "fifo"}), "--restore-state: 'fifo' is a FIFO or socket, not a file it can read"},
        {with({"--csv", "fifo"}), "--csv: 'fifo' is a FIFO or socket, not a file it can write"},
        {with({"--json", "fifo"}), "--json: 'fifo' is a FIFO or socket, not a file it can write"},
        {with({"--plot", "fifo.svg"}), "--plot: 'fifo.svg' is a FIFO or socket, not a file it can write"},
        {with({"--save-state", "fifo"}), "--save-state: 'fifo' is a FIFO or socket, not a file it can write"},
        {{"study", "two.study", "--json", "fifo"}, "--json: 'fifo' is a FIFO or socket, not a file it can write"},
        {{"study", "two.study", "--case", "1", "--csv", "fifo"}, "--csv: 'fifo' is a FIFO or socket"},
        {with({"--csv", "/dev/full"}), "--csv: '/dev/full' is a device, not a file it can write"},
        {with({"--json", "/dev/zero"}), "--json: '/dev/zero' is a device, not a file it can write"},
        {{"study", "two.study", "--json", "/dev/full"}, "--json: '/dev/full' is a device, not a file it can write"},
        {{"run", "quellmark", "--scenario", "/dev/zero"}, "--scenario: '/dev/zero' is a device, not a file it can read"},
    });
}

// A run's scenario from standard input ("-") or a FIFO, read once to its
// end, its lines named "<stdin>: line N" or by the FIFO's path; read only
// once every path is checked, so a refused run leaves the pipe unread; an
// output may not be the file standard input comes from; a study's base is a
// file (no pipe is read twice by its cases).
TEST_F(CliPaths, TheScenarioComesFromStandardInputOrAFifo) {
    const std::string bad = std::string(kBase) + "bogus\n";
    const SimhostResult fromFile = runSimhost(runWith({}), dir);
    ASSERT_EQ(fromFile.status, 0) << fromFile.err;
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string input;  // on the pipe of its standard input
        bool staysOpen;     // the pipe's writing end held open while it runs
        int status;
        std::string out, err;  // parts of them
        std::string unread;    // left on the pipe
    } kCases[] = {
        {"a scenario on standard input", {"run", "quellmark", "--quiet", "--scenario", "-"}, kBase, false, 0,
         fromFile.out, "", ""},
        {"a line refused", {"run", "quellmark", "--scenario", "-"}, bad, false, 2, "",
         "simhost: <stdin>: line 5: cannot read 'bogus'", ""},
        {"the CSV on standard output", {"run", "quellmark", "--quiet", "--scenario", "-", "--csv", "-"}, kBase, false,
         0, "time,", "quellmark: 400 steps of 50 us", ""},
        {"a refused output: nothing read", {"run", "quellmark", "--scenario", "-", "--csv", "nofolder/o.csv"}, kBase,
         true, 2, "", "--csv: the folder of 'nofolder/o.csv' does not exist", kBase},
        {"a study's base of '-'", {"study", "dash.study"}, kBase, true, 2, "", "dash.study: line 2: base -: ", kBase},
    };
    put("dash.study", "model quellmark\nbase -\ncase a: grid jump 0.01 5\n");
    for (const auto& c : kCases) {
        SimhostCall call;
        call.args = c.args;
        call.dir = dir;
        call.stdinPipe = true;
        call.input = c.input;
        call.inputStaysOpen = c.staysOpen;  // read, it would never end: the limit would say so
        const SimhostResult r = runSimhost(call);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << c.what << ": " << r.out.substr(0, 300);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(r.unread, c.unread) << c.what;
    }

    // A FIFO, its writer started beside the run; a bad line is named by the FIFO's path.
    ASSERT_EQ(mkfifo((dir + "/scn.fifo").c_str(), 0600), 0);
    for (const std::string& text : {std::string(kBase), bad}) {
        const pid_t writer = fork();
        if (writer == 0) {
            const int fd = open((dir + "/scn.fifo").c_str(), O_WRONLY);
            _exit(fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1);
        }
        const SimhostResult r = runSimhost({"run", "quellmark", "--quiet", "--scenario", "scn.fifo"}, dir);
        int rc = 0;
        EXPECT_TRUE(testsupport::waitForChild(writer, testsupport::kChildLimitSeconds, rc) && rc == 0);
        if (text == bad) {
            EXPECT_EQ(r.status, 2);
            EXPECT_NE(r.err.find("simhost: scn.fifo: line 5: cannot read 'bogus'"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, fromFile.out);
        }
    }

    // Standard input from a file that an output names.
    SimhostCall call;
    call.args = {"run", "quellmark", "--scenario", "-", "--csv", "base.scn"};
    call.dir = dir;
    call.stdinFile = dir + "/base.scn";
    const SimhostResult r = runSimhost(call);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--csv 'base.scn' is the scenario's standard input: an output may not overwrite an input"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(testsupport::readWholeFile(dir + "/base.scn"), kBase);
}

// The null device takes any number of outputs.
TEST_F(CliPaths, TheNullDeviceIsAnOutputAnyNumberOfTimes) {
    const SimhostResult r = runSimhost({"run", "quellmark", "--quiet", "--scenario", "base.scn", "--csv", "/dev/null",
                                        "--json", "/dev/null", "--save-state", "/dev/null"},
                                       dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("outputs written to /dev/null"), std::string::npos) << r.out;
}

// A study whose JSON cannot be written stops before its first case, so no
// case runs for nothing and the study's table is never printed.
TEST_F(CliPaths, AnUnwritableStudyJsonStopsItBeforeAnyCase) {
    put("ro.json", "keep\n");
    put("keep.csv", "keep me\n");
    ASSERT_EQ(chmod((dir + "/ro.json").c_str(), 0444), 0);
    std::vector<Refusal> refusals = {
        {{"study", "two.study", "--json", "/proc/version"}, "--json: cannot write '/proc/version'"},
        {{"study", "two.study", "--json", "nofolder/s.json"}, "--json: the folder of 'nofolder/s.json' does not exist"},
        // The outputs that could be written are neither made nor emptied.
        {{"run", "quellmark", "--quiet", "--scenario", "base.scn", "--csv", "c.csv", "--json", "/proc/version"},
         "--json: cannot write '/proc/version'"},
        {{"run", "quellmark", "--quiet", "--scenario", "base.scn", "--csv", "keep.csv", "--plot", "new.svg",
          "--save-state", "/proc/version"},
         "--save-state: cannot write '/proc/version'"},
    };
    // The superuser may write a read-only file: there it is made immutable, where the system allows it.
    bool immutable = false;
    if (geteuid() != 0) {
        refusals.push_back({{"study", "two.study", "--json", "ro.json"}, "--json: cannot write 'ro.json'"});
    } else if (testsupport::runShellCommand("chattr +i " + dir + "/ro.json 2>/dev/null").status == 0) {
        immutable = true;
        refusals.push_back({{"study", "two.study", "--json", "ro.json"}, "--json: cannot write 'ro.json'"});
    }
    expectRefused(dir, refusals);
    if (immutable) {
        EXPECT_EQ(testsupport::runShellCommand("chattr -i " + dir + "/ro.json").status, 0);
    }
}

// With standard output (and error) closed the CSV cannot take descriptor 1:
// the model's console text does not go into it, and it is whole (a CSV of
// several MB, so that rows are written while the library's console text is
// being captured). The summary, which nothing then takes, makes the exit
// status 5 (test_cli_standard_streams.cpp).
TEST_F(CliPaths, ClosedStandardDescriptorsTakeNoFilesPlace) {
    put("long.scn", "network dfig\nduration 0.2\nspeed = const 1750\nStart = const 1\n");
    struct Case {
        bool closeStderr;
    };
    for (const Case c : {Case{false}, Case{true}}) {
        SimhostCall call;
        call.args = {"run", "quellmark", "--quiet", "--scenario", "long.scn", "--csv", "c.csv"};
        call.dir = dir;
        call.closeStdout = true;
        call.closeStderr = c.closeStderr;
        call.timeout = false;
        const SimhostResult r = runSimhost(call);
        EXPECT_EQ(r.status, 5) << r.err;
        if (!c.closeStderr) {
            EXPECT_NE(r.err.find("quellmark: "), std::string::npos) << "the console text: " << r.err;
        }
        std::ifstream csv(dir + "/c.csv");
        std::string header, row;
        std::getline(csv, header);
        ASSERT_EQ(header.rfind("time,", 0), 0u) << header;
        const auto commas = std::count(header.begin(), header.end(), ',');
        size_t rows = 0;
        while (std::getline(csv, row)) {
            ++rows;
            ASSERT_TRUE(!row.empty() && (std::isdigit(static_cast<unsigned char>(row[0])) != 0)) << "row " << rows << ": " << row;
            ASSERT_EQ(std::count(row.begin(), row.end(), ','), commas) << "row " << rows;
        }
        EXPECT_EQ(rows, 4000u);
    }
}

// Standard output sent to a file (a shell's "> log") is a file no output may
// write as well: the summary and the rows would overwrite each other.
TEST_F(CliPaths, AnOutputMayNotBeTheFileStandardOutputGoesTo) {
    SimhostCall call;
    call.args = {"run", "quellmark", "--quiet", "--scenario", "base.scn", "--csv", "./log.txt"};
    call.dir = dir;
    call.stdoutFile = dir + "/log.txt";
    const SimhostResult r = runSimhost(call);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.substr(0, 200),
              "simhost: --csv './log.txt' is the file standard output goes to: an output may not take its place\n");
    EXPECT_EQ(testsupport::readWholeFile(dir + "/log.txt").substr(0, 200), "") << "nothing ran";
}

}  // namespace
