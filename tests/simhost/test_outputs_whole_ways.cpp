// Every row of the run's output list is a whole file, or absent with the old
// file kept, however a run or a study's single case ends; the partial files
// never take a name another output is to take; a rename that fails after
// others says which files are new; a descriptor a library replaced is caught
// before the rename; runScenario writes its outputs as a command does.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <simhost/ModelInfo.h>
#include <simhost/files/PathCheck.h>
#include <simhost/files/OutputFile.h>
#include <simhost/Runner.h>
#include <simhost/Text.h>

#include "MisbehavingRun.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;  // the runs on the misbehaving library

// The rows of the run's output list a surface takes (a study's cases take
// no --save-state: their snapshot is the study's restore).
std::vector<simhost::OutputSpec> rowsOf(const std::string& surface) {
    std::vector<simhost::OutputSpec> rows;
    for (const simhost::OutputSpec& kind : simhost::runOutputs())
        if (surface == "run" || kind.path != &simhost::RunOptions::savePath) rows.push_back(kind);
    return rows;
}

// The file each row of the run's output list is written to here.
std::string fileOf(const simhost::OutputSpec& kind) {
    const std::string option = kind.option + 2;  // "--csv" -> "csv"
    return "out-" + option + (option == "plot" ? ".svg" : ".out");
}

// The old files, the scenario and the study; what the folder holds.
std::map<std::string, std::string> prepared(const std::string& dir) {
    for (const simhost::OutputSpec& kind : simhost::runOutputs()) putFile(dir + "/" + fileOf(kind), "old\n");
    putFile(dir + "/run.scn", "network dfig\nduration 0.1\nspeed = const 1750\nStart = const 1\n");
    putFile(dir + "/one.study", "model quellmark\nbase run.scn\ncase a: grid jump 0.03 5\n");
    return filesIn(dir);
}

std::vector<std::string> argsFor(const std::string& surface, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> a = surface == "run"
                                     ? std::vector<std::string>{"run", "quellmark", "--scenario", "run.scn"}
                                     : std::vector<std::string>{"study", "one.study", "--case", "a"};
    for (const std::string& w : {std::string("--lib"), kMisbehaving, std::string("--quiet")}) a.push_back(w);
    for (const simhost::OutputSpec& kind : rowsOf(surface)) a.push_back(kind.option), a.push_back(fileOf(kind));
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
}

// The files of an undisturbed run (or case), made once per surface.
const std::map<std::string, std::string>& whole(const std::string& surface) {
    static std::map<std::string, std::map<std::string, std::string>> made;
    auto& files = made[surface];
    if (files.empty()) {
        const std::string dir = testsupport::freshFolder();
        prepared(dir);
        const Ended e = testsupport::runToEnd({argsFor(surface), dir, "", ""});
        EXPECT_EQ(e.status, 0) << surface << ": " << e.err;
        files = filesIn(dir);
    }
    return files;
}

// The ways a run (or a study's single case) can end, each with what it
// gives: its exit status or signal, and every row new, or old with no
// partial file left (or, for what no process can act on and what a library
// in simhost's process can defeat, the partial files left). simhost's
// README, "The ways out", is this table with what each way gives on Linux and
// on Windows; a test reads it against this one.
struct Way {
    const char* way;
    const char* mode;
    int sig;  // sent at the library's stamp
    std::vector<std::string> extra;
    rlim_t fileLimit;
    int status, killedBy;
    bool isNew;
    bool partialsLeft = false;
    const char* outputs = "";   // the outputs the library sets (SIMHOST_TEST_OUTPUTS)
    bool runOnly = false;       // a run's way (an option a study does not take)
    const char* scenario = "";  // the scenario of the row ("": prepared()'s)
    const char* keptOld = "";   // an output that stays old where the others are new (one the run never reached)
    bool closedStdout = false;  // --csv goes to standard output, a pipe whose reader has closed it
    bool stdoutClosedAtStart = false;  // --csv goes to standard output, which was closed when simhost started
    bool stdoutFull = false;  // standard output, which takes the summary, is the full device
};

// Quellmark's trip: a trip-class fault number while its sequence is past start-up.
const char* tripOutputs() {
    static const std::string list = [] {
        const simhost::ModelInfo& m = *simhost::findModel("quellmark");
        int trip = -1;
        for (int n = 0; n < 65536 && trip < 0; ++n)
            if (const simhost::FaultName* f = m.summary.codes->fault(n); f && f->trip) trip = n;
        EXPECT_GE(trip, 0) << "Quellmark has no trip-class fault";
        return outputsSet(
            {{m.summary.faultOutputs.at(0).output, trip}, {m.operation.readyOutput, m.operation.readyValue}});
    }();
    return list.c_str();
}

const std::vector<Way>& ways() {
    static const std::vector<Way> kWays = {
        {"success", "", 0, {}, RLIM_INFINITY, 0, 0, true},
        {"tripped", "outputs-step", 0, {"--fail-on-trip"}, RLIM_INFINITY, 3, 0, true, false, tripOutputs(), true},
        {"non-finite", "outputs-step", 0, {}, RLIM_INFINITY, 4, 0, true, false, runawayOutputs(), false,
         kRunawayScenario, "--save-state"},
        {"refusal", "", 0, {"--save-at", "99"}, RLIM_INFINITY, 2, 0, false},
        {"write failure", "", 0, {}, 4096, 5, 0, false},
        {"standard output lost", "", 0, {}, RLIM_INFINITY, 5, 0, true, false, "", false, "", "", false, false, true},
        {"SIGTERM", "wait-step", SIGTERM, {}, RLIM_INFINITY, 143, 0, false},
        {"SIGHUP", "hang-step", SIGHUP, {}, RLIM_INFINITY, -1, SIGHUP, false},
        {"closed standard output", "", 0, {}, RLIM_INFINITY, -1, SIGPIPE, false, false, "", false, "", "", true},
        {"standard descriptor closed at start", "", 0, {}, RLIM_INFINITY, 2, 0, false, false, "", false, "", "", false,
         true},
        {"real-time signal", "hang-step", SIGRTMIN, {}, RLIM_INFINITY, -1, SIGRTMIN, false},
        {"library exit", "exit-step", 0, {}, RLIM_INFINITY, 6, 0, false},
        {"library thread exit", "thread-exit", 0, {}, RLIM_INFINITY, 6, 0, false},
        {"descriptor replaced", "dup2-step", 0, {}, RLIM_INFINITY, 5, 0, false},
        {"descriptors closed", "close-fds-step", 0, {}, RLIM_INFINITY, 5, 0, false},
        {"forked child's exit", "fork-exit-step", 0, {}, RLIM_INFINITY, 0, 0, true},
        {"SIGKILL", "hang-step", SIGKILL, {}, RLIM_INFINITY, -1, SIGKILL, false, true},
        {"library _exit", "underscore-exit-step", 0, {}, RLIM_INFINITY, 0, 0, false, true},
        {"handler reset between checks", "default-hup-step", SIGHUP, {}, RLIM_INFINITY, -1, SIGHUP, false, true},
    };
    return kWays;
}

TEST(OutputsWholeWays, EveryRowIsWholeOrTheOldFileOnEveryWayOut) {
    for (const char* surface : {"run", "study --case"})
        for (const Way& w : ways()) {
            if (w.runOnly && std::string(surface) != "run") continue;
            const std::string what = std::string(surface) + ", " + w.way;
            const std::string dir = testsupport::freshFolder();
            const auto before = prepared(dir);
            Stamps stamps(dir);
            Launch l{argsFor(surface, w.extra), dir, w.mode, stamps.path()};
            l.fileLimit = w.fileLimit;
            if (*w.outputs) l.env = {{"SIMHOST_TEST_OUTPUTS", w.outputs}};
            if (*w.scenario) putFile(dir + "/run.scn", w.scenario);
            int pipeFds[2] = {-1, -1};
            if (w.closedStdout || w.stdoutClosedAtStart) {
                const auto csv = std::find(l.args.begin(), l.args.end(), "--csv");
                ASSERT_NE(csv, l.args.end()) << what;
                *(csv + 1) = "-";
            }
            if (w.stdoutClosedAtStart) l.closed = {1};
            const int full = w.stdoutFull ? open("/dev/full", O_WRONLY | O_CLOEXEC) : -1;
            if (w.stdoutFull) {
                ASSERT_GE(full, 0) << what;
                l.stdoutFd = full;
            }
            if (w.closedStdout) {
                ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0) << what;
                close(pipeFds[0]);
                l.stdoutFd = pipeFds[1];
            }
            const pid_t pid = testsupport::launch(l);
            if (pipeFds[1] >= 0) close(pipeFds[1]);
            if (full >= 0) close(full);
            if (w.sig) {
                ASSERT_EQ(stamps.next(pid), "step") << what;
                kill(pid, w.sig);
            }
            const Ended e = testsupport::finish(pid, dir);
            EXPECT_EQ(e.status, w.status) << what << ": " << e.err;
            EXPECT_EQ(e.signal, w.killedBy) << what;
            auto now = filesIn(dir);
            now.erase("lib-own.txt");  // the descriptor-replacing library's own file
            size_t partials = 0;
            for (const auto& [name, bytes] : now) partials += name.find(".simhost-partial-") != std::string::npos;
            EXPECT_EQ(partials, w.partialsLeft ? rowsOf(surface).size() : 0u) << what << ": partial files";
            EXPECT_EQ(now.size() - partials, before.size()) << what;
            for (const simhost::OutputSpec& kind : rowsOf(surface)) {
                const std::string f = fileOf(kind);
                ASSERT_EQ(now.count(f), 1u) << what << ": " << f;
                if (kind.option == std::string(w.keptOld)) {
                    EXPECT_EQ(now[f], "old\n") << what << ": " << kind.option;
                } else if (*w.mode && w.isNew && w.mode != std::string("fork-exit-step")) {
                    // The run the library disturbed: its own new files.
                    EXPECT_NE(now[f], "old\n") << what << ": " << kind.option;
                    EXPECT_NE(now[f], "") << what << ": " << kind.option;
                } else {
                    EXPECT_EQ(now[f], w.isNew ? whole(surface).at(f) : "old\n") << what << ": " << kind.option;
                }
            }
        }
}

// simhost's README holds the table of the ways out: one row for each of the
// table above, in its order, and no other.
TEST(OutputsWholeWays, TheReadmesTableOfTheWaysOutIsTheTestsTable) {
    const std::string readme = readWholeFile(std::string(EMT_SOURCE_DIR) + "/simhost/README.md");
    const size_t from = readme.find("\n## The ways out\n");
    ASSERT_NE(from, std::string::npos) << "simhost/README.md has no section \"The ways out\"";
    const size_t to = readme.find("\n## ", from + 1);
    std::vector<std::string> rows;
    std::istringstream lines(readme.substr(from, to == std::string::npos ? std::string::npos : to - from));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("| ", 0) == 0 && line.find("---") == std::string::npos && line.rfind("| way |", 0) != 0)
            rows.push_back(line.substr(2, line.find(" |", 2) - 2));
    std::vector<std::string> expected;
    for (const Way& w : ways()) expected.push_back(w.way);
    EXPECT_EQ(rows, expected);
}

// A partial file of one output never takes the name another output is to take.
TEST(OutputsWholeWays, NoTemporaryNameIsATargetOfThePlan) {
    const std::string pid = std::to_string(getpid());
    const struct {
        std::string first, second;  // the --csv and --json targets
    } kCases[] = {
        {".a.json.simhost-partial-" + pid + "-0", "a.json"},
        {"a.csv", ".a.csv.simhost-partial-" + pid + "-0"},
        {".b.simhost-partial-" + pid + "-1", ".b.simhost-partial-" + pid + "-0"},
    };
    for (const auto& c : kCases) {
        simhost::forgetCheckedFiles();
        const std::string dir = testsupport::freshFolder();
        simhost::PathPlan plan;
        plan.output("--csv", dir + "/" + c.first);
        plan.output("--json", dir + "/" + c.second);
        ASSERT_EQ(plan.check(), "") << c.first;
        std::unique_ptr<simhost::OutputFile> csv, json;
        std::string error;
        ASSERT_TRUE(simhost::OutputFile::openAll(
            {{"--csv", dir + "/" + c.first, &csv}, {"--json", dir + "/" + c.second, &json}}, error))
            << error;
        ASSERT_TRUE(csv->write("the csv\n", error) && json->write("the json\n", error)) << error;
        ASSERT_TRUE(simhost::OutputFile::commitAll({csv.get(), json.get()}, error)) << error;
        const std::map<std::string, std::string> expected = {{c.first, "the csv\n"}, {c.second, "the json\n"}};
        EXPECT_EQ(filesIn(dir), expected) << c.first << " / " << c.second;
    }
}

// A rename that fails after others were done names the files already new;
// one output that cannot be completed puts none in place.
TEST(OutputsWholeWays, ACommitThatFailsSaysWhichFilesAreNew) {
    const struct {
        const char* what;
        std::string blocked;  // made a non-empty folder after the outputs were opened
        std::string error;    // a part of the message
        std::map<std::string, std::string> after;
    } kCases[] = {
        {"the second rename fails", "b.json",
         "--json: cannot put the finished file in place as 'B' (Is a directory); already replaced by their new "
         "files: --csv 'A'",
         {{"a.csv", "new a\n"}, {"b.json", "(not a file)"}, {"c.svg", "old\n"}}},
        {"the first rename fails", "a.csv", "--csv: cannot put the finished file in place as 'A' (Is a directory)",
         {{"a.csv", "(not a file)"}, {"b.json", "old\n"}, {"c.svg", "old\n"}}},
    };
    for (const auto& c : kCases) {
        simhost::forgetCheckedFiles();
        const std::string dir = testsupport::freshFolder();
        for (const char* f : {"a.csv", "b.json", "c.svg"}) putFile(dir + "/" + f, "old\n");
        std::unique_ptr<simhost::OutputFile> a, b, s;
        std::string error;
        ASSERT_TRUE(simhost::OutputFile::openAll(
            {{"--csv", dir + "/a.csv", &a}, {"--json", dir + "/b.json", &b}, {"--plot", dir + "/c.svg", &s}}, error))
            << error;
        ASSERT_TRUE(a->write("new a\n", error) && b->write("new b\n", error) && s->write("new c\n", error)) << error;
        fs::remove(dir + "/" + c.blocked);
        fs::create_directories(dir + "/" + c.blocked + "/inside");
        EXPECT_FALSE(simhost::OutputFile::commitAll({a.get(), b.get(), s.get()}, error)) << c.what;
        std::string expected = c.error;
        for (auto [from, to] : {std::pair{"'A'", dir + "/a.csv"}, {"'B'", dir + "/b.json"}})
            if (const size_t at = expected.find(from); at != std::string::npos)
                expected.replace(at, 3, "'" + simhost::quotePath(to) + "'");
        EXPECT_NE(error.find(expected), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(c.blocked == "a.csv", error.find("already replaced") == std::string::npos) << c.what << ": " << error;
        a.reset(), b.reset(), s.reset();
        EXPECT_EQ(filesIn(dir), c.after) << c.what;
    }
}

// The message of a library that put a file of its own on the outputs' descriptors.
TEST(OutputsWholeWays, AReplacedDescriptorIsCaughtBeforeTheRename) {
    const std::string dir = testsupport::freshFolder();
    const auto before = prepared(dir);
    const Ended e = testsupport::runToEnd({argsFor("run"), dir, "dup2-step", ""});
    EXPECT_EQ(e.status, simhost::exitstatus::kOutputFailed);
    // The first output completed after the library's act says so (the snapshot, written at the run's end).
    EXPECT_NE(e.err.find("simhost: --save-state: the partial file of 'out-save-state.out' is no longer the file "
                         "written to (its descriptor was replaced while the run ran); the old file is kept\n"),
              std::string::npos)
        << e.err;
    auto now = filesIn(dir);
    now.erase("lib-own.txt");
    EXPECT_EQ(now, before);
}

// runScenario, which tools and benches call, writes every output its options
// name through the partial files, after the same check as a command, and a
// run prepared by hand with an output named but not opened is refused.
TEST(OutputsWholeWays, RunScenarioWritesItsOutputsAsACommandDoes) {
    const simhost::ModelInfo& m = *simhost::findModel("quellmark");
    simhost::Scenario scenario;
    std::string error;
    ASSERT_TRUE(simhost::parseScenario("network dfig\nduration 0.02\nspeed = const 1750\nStart = const 1\n", m,
                                       scenario, error))
        << error;
    const struct {
        const char* what;
        std::string csv, json, plot, save;
        bool ok;
        std::string error;  // a part of it
    } kCases[] = {
        {"every output", "o.csv", "o.json", "o.svg", "o.snap", true, ""},
        {"one output twice", "o.csv", "o.csv", "", "", false, "--csv and --json name the same file"},
        {"a folder that does not exist", "missing/o.csv", "", "", "", false, "--csv: the folder of"},
    };
    for (const auto& c : kCases) {
        simhost::forgetCheckedFiles();
        const std::string dir = testsupport::freshFolder();
        simhost::RunOptions o;
        o.libraryPath = testsupport::libraryPath(m.libraryFile);
        auto at = [&](const std::string& f) { return f.empty() ? f : dir + "/" + f; };
        o.csvPath = at(c.csv), o.jsonPath = at(c.json), o.plotPath = at(c.plot), o.savePath = at(c.save);
        simhost::RunReport report;
        bool ok;
        {
            testsupport::StdoutCapture quiet;
            ok = simhost::runScenario(m, scenario, o, report, error);
        }
        EXPECT_EQ(ok, c.ok) << c.what << ": " << error;
        if (!c.ok) {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
            EXPECT_TRUE(fs::is_empty(dir)) << c.what;
            continue;
        }
        const auto files = filesIn(dir);
        ASSERT_EQ(files.size(), 4u) << c.what;
        EXPECT_EQ(std::count(files.at("o.csv").begin(), files.at("o.csv").end(), '\n'), 401)  << c.what;
        EXPECT_FALSE(nlohmann::json::parse(files.at("o.json"), nullptr, false).is_discarded()) << c.what;
        EXPECT_EQ(files.at("o.svg").substr(files.at("o.svg").size() - 7), "</svg>\n") << c.what;
        EXPECT_FALSE(files.at("o.snap").empty()) << c.what;
    }

    simhost::RunOptions o;
    o.libraryPath = testsupport::libraryPath(m.libraryFile);
    o.csvPath = testsupport::freshFolder() + "/o.csv";
    simhost::PreparedRun run;
    ASSERT_TRUE(simhost::prepareRun(m, scenario, o, run, error)) << error;
    simhost::RunReport report;
    EXPECT_FALSE(simhost::runPrepared(run, simhost::RunOutputs{}, report, error));
    EXPECT_NE(error.find("--csv '" + simhost::quotePath(o.csvPath) + "': the run's outputs were not opened"),
              std::string::npos)
        << error;
    EXPECT_FALSE(fs::exists(o.csvPath));
}

}  // namespace

namespace {

// A JSON that cannot be completed (past the file-size limit, the CSV within
// it) keeps every old file, in a run and in a study's single case alike.
TEST(OutputsWholeWays, AJsonThatFailsKeepsEveryOldFile) {
    for (const std::string surface : {"run", "study"}) {
        const std::string dir = testsupport::freshFolder();
        prepared(dir);
        putFile(dir + "/c.csv", "old\n");
        putFile(dir + "/j.json", "old\n");
        const auto before = filesIn(dir);
        std::vector<std::string> args = surface == "run"
                                            ? std::vector<std::string>{"run", "quellmark", "--scenario", "run.scn"}
                                            : std::vector<std::string>{"study", "one.study", "--case", "a"};
        for (const char* w : {"--quiet", "--csv", "c.csv", "--every", "100", "--outputs", "plant_Vdc", "--json", "j.json"})
            args.push_back(w);
        Launch l{args, dir, "", ""};
        l.fileLimit = 8192;  // the CSV of 21 rows fits, the JSON does not
        const Ended e = testsupport::runToEnd(l);
        EXPECT_EQ(e.status, simhost::exitstatus::kOutputFailed) << surface << ": " << e.err;
        EXPECT_NE(e.err.find("writing --json file 'j.json' failed (File too large)"), std::string::npos)
            << surface << ": " << e.err;
        EXPECT_EQ(filesIn(dir), before) << surface;
    }
}

}  // namespace

namespace {

// The outputs' folder sub moved away to moved, another sub made in its place.
void moveAndRemake(const std::string& dir) {
    fs::rename(dir + "/sub", dir + "/moved");
    fs::create_directories(dir + "/sub");
}

// The outputs' folder moved away while the run runs, another made in its
// place: the partial files are made, removed and renamed in the folder that
// was checked (now the moved one), never by a path that now names the new
// folder. A cut run leaves no partial file in either; a run that ends puts
// its outputs in the folder checked.
TEST(OutputsWholeWays, AMovedFolderKeepsItsPartialFiles) {
    const struct {
        const char* way;
        const char* mode;
        int sig;  // sent once the folder is moved; 0: the library is let go
        int status, killedBy;
        bool isNew;
    } kWays[] = {
        {"SIGTERM", "wait-step", SIGTERM, 143, 0, false},
        {"SIGHUP", "hang-step", SIGHUP, -1, SIGHUP, false},
        {"run to its end", "wait-init", 0, 0, 0, true},
    };
    for (const auto& w : kWays) {
        const std::string dir = testsupport::freshFolder();
        fs::create_directories(dir + "/sub");
        putFile(dir + "/sub/o.csv", "old\n");
        putFile(dir + "/sub/o.json", "old\n");
        putFile(dir + "/run.scn", "network dfig\nduration 0.02\nspeed = const 1750\nStart = const 1\n");
        const Ended e = testsupport::endHeld(
            {{"run", "quellmark", "--lib", kMisbehaving, "--quiet", "--scenario", "run.scn", "--csv", "sub/o.csv",
              "--json", "sub/o.json"},
             dir, w.mode, ""},
            "", w.sig, false, w.way, [&] { moveAndRemake(dir); });
        EXPECT_EQ(e.status, w.status) << w.way << ": " << e.err;
        EXPECT_EQ(e.signal, w.killedBy) << w.way;
        EXPECT_TRUE(fs::is_empty(dir + "/sub")) << w.way;
        const auto moved = filesIn(dir + "/moved");
        ASSERT_EQ(moved.size(), 2u) << w.way << ": a partial file left";
        ASSERT_EQ(moved.count("o.csv") + moved.count("o.json"), 2u) << w.way;
        for (const char* f : {"o.csv", "o.json"})
            EXPECT_EQ(moved.at(f) != "old\n", w.isNew) << w.way << ": " << f;
        if (w.isNew) {
            EXPECT_EQ(moved.at("o.csv").rfind("time,", 0), 0u) << moved.at("o.csv").substr(0, 40);
        }
    }
}

// The outputs' folder moved away while the run runs (another made in its
// place): the outputs go with it, and the lines naming them say where they
// are, not where they were asked for.
TEST(OutputsWholeWays, AMovedFolderIsNamedWhereTheOutputsWent) {
    const std::string dir = testsupport::freshFolder();
    fs::create_directories(dir + "/sub");
    putFile(dir + "/run.scn", "network dfig\nduration 0.02\nspeed = const 1750\nStart = const 1\n");
    const Ended e = testsupport::endHeld(
        {{"run", "quellmark", "--lib", kMisbehaving, "--quiet", "--scenario", "run.scn", "--csv", "sub/o.csv", "--json",
          "sub/o.json", "--save-state", "sub/o.snap"},
         dir, "wait-init", ""},
        "init", 0, false, "moved", [&] { moveAndRemake(dir); });
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_TRUE(fs::is_empty(dir + "/sub"));
    const std::string moved = fs::canonical(dir + "/moved").string();
    const struct {
        const char* line;
    } kLines[] = {
        {"outputs written to {moved}/o.csv: the folder of sub/o.csv was moved there while the run ran\n"},
        {"summary written to {moved}/o.json: the folder of sub/o.json was moved there while the run ran\n"},
        {"state saved to {moved}/o.snap (at 0.02 s)"},
    };
    for (const auto& k : kLines) {
        std::string line = k.line;
        const size_t at = line.find("{moved}/");
        const size_t end = line.find_first_of(": ", at);
        const std::string file = moved + line.substr(at + 7, end - at - 7);
        line.replace(at, end - at, simhost::quotePath(file));
        EXPECT_NE(e.out.find(line), std::string::npos) << line << "\nnot in:\n" << e.out;
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
    }
}

// The outputs' folder moved away, and another made in its place, at the
// commit's first rename: the renames put the files in the folder checked
// (now the moved one), and the folders compared again once they are done
// name the files where they are.
TEST(OutputsWholeWays, AFolderMovedBetweenTheRenamesIsNamedWhereTheOutputsAre) {
    const std::string dir = testsupport::freshFolder();
    fs::create_directories(dir + "/sub");
    putFile(dir + "/sub/o.csv", "old\n");
    putFile(dir + "/sub/o.json", "old\n");
    putFile(dir + "/run.scn", "network dfig\nduration 0.02\nspeed = const 1750\nStart = const 1\n");
    Launch l{{"run", "quellmark", "--lib", kMisbehaving, "--quiet", "--scenario", "run.scn", "--csv", "sub/o.csv",
              "--json", "sub/o.json"},
             dir, "", ""};
    l.traced = true;
    const pid_t pid = testsupport::launch(l);
    int renames = 0;
    const Ended e = testsupport::traceToEnd(pid, dir, [&](long nr) {
        if ((nr == SYS_rename || nr == SYS_renameat || nr == SYS_renameat2) && ++renames == 1) {
            fs::rename(dir + "/sub", dir + "/sub.old");
            fs::create_directories(dir + "/sub");
        }
    });
    EXPECT_EQ(renames, 2);
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_TRUE(fs::is_empty(dir + "/sub"));
    const auto moved = filesIn(dir + "/sub.old");
    ASSERT_EQ(moved.size(), 2u) << "a partial file left";
    ASSERT_EQ(moved.count("o.csv") + moved.count("o.json"), 2u);
    EXPECT_EQ(moved.at("o.csv").rfind("time,", 0), 0u) << moved.at("o.csv").substr(0, 40);
    EXPECT_NE(moved.at("o.json"), "old\n");
    const std::string at = fs::canonical(dir + "/sub.old").string();
    for (const std::string& line :
         {"outputs written to " + simhost::quotePath(at + "/o.csv") + ": the folder of sub/o.csv was moved there",
          "summary written to " + simhost::quotePath(at + "/o.json") + ": the folder of sub/o.json was moved there"})
        EXPECT_NE(e.out.find(line), std::string::npos) << line << "\nnot in:\n" << e.out;
}

// The outputs' folder removed with all it holds while the run runs, at the
// commit's first rename, between its renames, or once they are done: exit 5
// and one line that says the folder was removed and, from the commit on, that
// neither the old nor the new files are left (never that the old file is
// kept, nor that some were replaced).
TEST(OutputsWholeWays, ARemovedFolderIsSaidToBeRemovedAtEachPhaseOfTheCommit) {
    const std::string atCommit = "was removed as the outputs were put in place; neither the old nor the new files of "
                                 "--csv, --json are left\n";
    const struct {
        const char* phase;
        int renames;  // removed at the entry of this rename (0: while the library waits in Init)
        bool after;   // ... or at the first system call after it
        std::string err;
    } kPhases[] = {
        {"during the steps", 0, false,
         "simhost: --csv: the folder of 'sub/o.csv' was removed while the run ran; no output was put in place\n"},
        {"at the first rename", 1, false, "simhost: --csv: the folder of 'sub/o.csv' " + atCommit},
        {"just after the first rename", 1, true, "simhost: --json: the folder of 'sub/o.json' " + atCommit},
        {"at the second rename", 2, false, "simhost: --json: the folder of 'sub/o.json' " + atCommit},
        {"after the last rename", 2, true, "simhost: --csv: the folder of 'sub/o.csv' " + atCommit},
    };
    for (const auto& p : kPhases) {
        const std::string dir = testsupport::freshFolder();
        fs::create_directories(dir + "/sub");
        putFile(dir + "/sub/o.csv", "old\n");
        putFile(dir + "/sub/o.json", "old\n");
        putFile(dir + "/run.scn", "network dfig\nduration 0.02\nspeed = const 1750\nStart = const 1\n");
        const std::vector<std::string> args = {"run",    "quellmark", "--lib",     kMisbehaving, "--quiet", "--scenario",
                                               "run.scn", "--csv",    "sub/o.csv", "--json",     "sub/o.json"};
        Ended e;
        if (p.renames == 0) {
            e = testsupport::endHeld({args, dir, "wait-init", ""}, "init", 0, false, p.phase,
                                     [&] { fs::remove_all(dir + "/sub"); });
        } else {
            Launch l{args, dir, "", ""};
            l.traced = true;
            const pid_t pid = testsupport::launch(l);
            int renames = 0;
            bool removed = false, next = false;
            e = testsupport::traceToEnd(pid, dir, [&](long nr) {
                if (removed) return;
                const bool rename = nr == SYS_rename || nr == SYS_renameat || nr == SYS_renameat2;
                if (next || (rename && ++renames == p.renames && !p.after)) {
                    fs::remove_all(dir + "/sub");
                    removed = true;
                }
                next = p.after && renames == p.renames;
            });
            EXPECT_TRUE(removed) << p.phase;
        }
        EXPECT_EQ(e.status, simhost::exitstatus::kOutputFailed) << p.phase << ": " << e.err;
        EXPECT_EQ(e.err, p.err) << p.phase;
        EXPECT_FALSE(fs::exists(dir + "/sub")) << p.phase;
    }
}

// Standard descriptors closed, or SIGPIPE ignored, when simhost starts: '-'
// as an output on a standard output that was closed, or as the scenario on a
// standard input that was closed, is refused before anything is opened (exit
// 2); started with SIGPIPE ignored, a write to a standard output whose reader
// has closed it fails as a Unix tool's does then (EPIPE): exit 5 and one
// line, the partial files removed and the old files kept.
TEST(OutputsWholeWays, StandardDescriptorsClosedOrSigpipeIgnoredAtStart) {
    const struct {
        const char* what;
        const char* surface;
        std::vector<int> closed;  // standard descriptors closed at start
        bool readerGone;          // standard output a pipe whose reader has closed it
        bool sigpipeIgnored;      // at start
        bool scenarioFromStdin;   // --scenario -
        int status;
        std::string err;  // the whole of standard error ("*...": the end of its last line)
    } kCases[] = {
        {"standard output closed, --csv -", "run", {1}, false, false, false, 2,
         "simhost: --csv: standard output is closed (it was closed when simhost started)\n"},
        {"standard output closed, a study's case with --csv -", "study --case", {1}, false, false, false, 2,
         "simhost: --csv: standard output is closed (it was closed when simhost started)\n"},
        {"standard input closed, --scenario -", "run", {0}, false, false, true, 2,
         "simhost: --scenario: standard input is closed (it was closed when simhost started)\n"},
        {"SIGPIPE ignored, standard output's reader gone", "run", {}, true, true, false, 5, "*(Broken pipe)\n"},
        {"SIGPIPE ignored, a study's case whose standard output's reader has gone", "study --case", {}, true, true,
         false, 5, "*(Broken pipe)\n"},
    };
    for (const auto& c : kCases) {
        const std::string dir = testsupport::freshFolder();
        prepared(dir);
        std::vector<std::string> args = argsFor(c.surface);
        const auto csv = std::find(args.begin(), args.end(), "--csv");
        ASSERT_NE(csv, args.end());
        *(csv + 1) = "-";
        if (c.scenarioFromStdin) {
            const auto scn = std::find(args.begin(), args.end(), "run.scn");
            ASSERT_NE(scn, args.end()) << c.what;
            *scn = "-";
        }
        const auto before = filesIn(dir);
        Launch l{args, dir, "", ""};
        l.closed = c.closed;
        if (c.sigpipeIgnored) l.ignored = {SIGPIPE};
        int p[2] = {-1, -1};
        if (c.readerGone) {
            ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
            close(p[0]);
            l.stdoutFd = p[1];
        }
        const pid_t pid = testsupport::launch(l);
        if (p[1] >= 0) close(p[1]);
        const Ended e = testsupport::finish(pid, dir);
        EXPECT_EQ(e.status, c.status) << c.what << ": signal " << e.signal << " " << e.err;
        if (c.err.rfind("*", 0) == 0) {
            const std::string end = c.err.substr(1);
            // A run says only that line; a study's case says it after the case's summary and row.
            if (std::string(c.surface) == "run") {
                EXPECT_EQ(std::count(e.err.begin(), e.err.end(), '\n'), 1) << c.what << ": " << e.err;
            }
            EXPECT_TRUE(e.err.size() >= end.size() && e.err.substr(e.err.size() - end.size()) == end)
                << c.what << ": " << e.err;
        } else {
            EXPECT_EQ(e.err, c.err) << c.what;
        }
        EXPECT_EQ(filesIn(dir), before) << c.what;
    }
}

// Standard output closed by its reader under --csv - (`| head`): the run
// ends as a Unix tool ends there, with no line and by SIGPIPE (status 141 in
// a shell), its other outputs as a cut run leaves them (old, no partial
// file); so does a SIGPIPE sent to it, as any ending signal.
TEST(OutputsWholeWays, AClosedStandardOutputEndsTheRunAsSigpipeDoes) {
    const struct {
        const char* what;
        const char* mode;
        bool readerGone;  // standard output is a pipe whose reader has closed it
        int sig;          // sent at the library's stamp
    } kWays[] = {
        {"a run whose standard output's reader has gone", "", true, 0},
        {"a study's case whose standard output's reader has gone", "", true, 0},
        {"SIGPIPE sent to a run with --csv -", "hang-step", false, SIGPIPE},
    };
    for (const auto& w : kWays) {
        const bool study = std::string(w.what).find("study") != std::string::npos;
        const std::string dir = testsupport::freshFolder();
        prepared(dir);
        std::vector<std::string> args = argsFor(study ? "study --case" : "run");
        const auto csv = std::find(args.begin(), args.end(), "--csv");
        ASSERT_NE(csv, args.end());
        *(csv + 1) = "-";
        const auto before = filesIn(dir);
        Stamps stamps(dir);
        Launch l{args, dir, w.mode, stamps.path()};
        int p[2] = {-1, -1};
        if (w.readerGone) {
            ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
            close(p[0]);
            l.stdoutFd = p[1];
        }
        const pid_t pid = testsupport::launch(l);
        if (p[1] >= 0) close(p[1]);
        if (w.sig) {
            ASSERT_EQ(stamps.next(pid), "step") << w.what;
            kill(pid, w.sig);
        }
        const Ended e = testsupport::finish(pid, dir);
        EXPECT_EQ(e.signal, SIGPIPE) << w.what << ": status " << e.status << " " << e.err;
        EXPECT_EQ(e.err, "") << w.what;
        EXPECT_EQ(filesIn(dir), before) << w.what;
    }
}

// A partial file that cannot be removed when a run is cut (its folder made
// unwritable meanwhile: immutable for the superuser) is named, in SIGTERM's
// line or, for a signal that ends the process at once, in a line of its own,
// so that it is not left unseen.
TEST(OutputsWholeWays, APartialFileThatCannotBeRemovedIsNamed) {
    const struct {
        int sig;
        const char* mode;
        int status, killedBy;
        const char* says;
    } kCases[] = {
        {SIGTERM, "wait-step", 143, 0, "no output was written (files that were there are as they were); a partial file "
                                       "could not be removed: '"},
        {SIGHUP, "hang-step", -1, SIGHUP, "simhost: a partial file could not be removed: '"},
    };
    for (const auto& c : kCases) {
        const std::string dir = testsupport::freshFolder();
        const std::string sub = dir + "/sub";
        fs::create_directories(sub);
        putFile(sub + "/o.csv", "old\n");
        putFile(sub + "/o.json", "old\n");
        putFile(dir + "/run.scn", "network dfig\nduration 0.1\nspeed = const 1750\nStart = const 1\n");
        Stamps stamps(dir);
        const pid_t pid = testsupport::launch({{"run", "quellmark", "--lib", kMisbehaving, "--quiet", "--scenario",
                                                "run.scn", "--csv", "sub/o.csv", "--json", "sub/o.json"},
                                               dir, c.mode, stamps.path()});
        ASSERT_EQ(stamps.next(pid), "step") << c.sig;
        const bool root = geteuid() == 0;
        const bool locked = root ? testsupport::runShellCommand("chattr +i '" + sub + "' 2>/dev/null").status == 0
                                 : chmod(sub.c_str(), 0555) == 0;
        kill(pid, c.sig);
        const Ended e = testsupport::finish(pid, dir);
        if (root && locked) {
            EXPECT_EQ(testsupport::runShellCommand("chattr -i '" + sub + "'").status, 0);
        } else if (!root) {
            chmod(sub.c_str(), 0755);
        }
        if (!locked) GTEST_SKIP() << "the folder cannot be made unwritable here";
        EXPECT_EQ(e.status, c.status) << c.sig << ": " << e.err;
        EXPECT_EQ(e.signal, c.killedBy) << c.sig;
        EXPECT_NE(e.err.find(c.says), std::string::npos) << c.sig << ": " << e.err;
        size_t partials = 0;
        for (const auto& f : fs::directory_iterator(sub)) {
            const std::string name = f.path().filename().string();
            if (name.find(".simhost-partial-") == std::string::npos) continue;
            ++partials;
            const std::string named = "'" + (fs::canonical(sub) / name).string() + "'";
            EXPECT_NE(e.err.find(named), std::string::npos) << c.sig << ": " << named << " not in: " << e.err;
        }
        EXPECT_EQ(partials, 2u) << c.sig;
        EXPECT_EQ(readWholeFile(sub + "/o.csv") + readWholeFile(sub + "/o.json"), "old\nold\n") << c.sig;
    }
}

// The folder made unwritable before the commit (immutable for the
// superuser): the finished files can be neither put in place nor removed,
// and the message names each, so that their data is not lost unseen.
TEST(OutputsWholeWays, AFinishedFileThatCannotBePutInPlaceIsNamed) {
    simhost::forgetCheckedFiles();
    const std::string dir = testsupport::freshFolder();
    const std::string sub = dir + "/sub";
    fs::create_directories(sub);
    std::unique_ptr<simhost::OutputFile> a, b;
    std::string error;
    ASSERT_TRUE(simhost::OutputFile::openAll({{"--csv", sub + "/a.csv", &a}, {"--json", sub + "/b.json", &b}}, error))
        << error;
    ASSERT_TRUE(a->write("new a\n", error) && b->write("new b\n", error)) << error;
    const bool root = geteuid() == 0;
    if (root ? testsupport::runShellCommand("chattr +i '" + sub + "' 2>/dev/null").status != 0 : chmod(sub.c_str(), 0555) != 0)
        GTEST_SKIP() << "the folder cannot be made unwritable here";
    const bool ok = simhost::OutputFile::commitAll({a.get(), b.get()}, error);
    a.reset(), b.reset();
    if (root) {
        EXPECT_EQ(testsupport::runShellCommand("chattr -i '" + sub + "'").status, 0);
    } else {
        chmod(sub.c_str(), 0755);
    }
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find("--csv: cannot put the finished file in place as '"), std::string::npos) << error;
    // Each finished file named where it is, with the bytes written.
    const struct {
        const char* lead;
        const char* bytes;
    } kLeft[] = {{"; the finished file is left as '", "new a\n"}, {"; the finished file of --json is left as '", "new b\n"}};
    for (const auto& k : kLeft) {
        const size_t at = error.find(k.lead);
        ASSERT_NE(at, std::string::npos) << k.lead << ": " << error;
        const size_t from = at + std::strlen(k.lead), to = error.find('\'', from);
        ASSERT_NE(to, std::string::npos) << error;
        const std::string left = error.substr(from, to - from);
        EXPECT_NE(left.find(".simhost-partial-"), std::string::npos) << left;
        EXPECT_EQ(readWholeFile(left), k.bytes) << left;
    }
    EXPECT_EQ(filesIn(sub).size(), 2u);
}

}  // namespace

namespace {

// A library that puts a file of its own on the CSV's descriptor and, after
// simhost wrote through it, puts the partial file back: the CSV would lack
// what went to the library's file, so it is refused at that write.
TEST(OutputsWholeWays, ADescriptorTakenForAWhileIsCaughtAtTheWrite) {
    const std::string dir = testsupport::freshFolder();
    putFile(dir + "/o.csv", "old\n");
    putFile(dir + "/o.json", "old\n");
    // 8000 rows, 2.8 MB: written 1 MB at a time, the first of them while the library holds the descriptor.
    putFile(dir + "/run.scn", "network dfig\nduration 0.4\nspeed = const 1750\nStart = const 1\n");
    const auto before = filesIn(dir);
    const Ended e = testsupport::runToEnd({{"run", "quellmark", "--lib", kMisbehaving, "--quiet", "--scenario",
                                            "run.scn", "--csv", "o.csv", "--json", "o.json"},
                                           dir, "dup2-back-step", ""});
    EXPECT_EQ(e.status, simhost::exitstatus::kOutputFailed) << e.err;
    EXPECT_NE(e.err.find("simhost: --csv: the partial file of 'o.csv' is no longer the file written to (its "
                         "descriptor was replaced while the run ran); the old file is kept"),
              std::string::npos)
        << e.err;
    auto now = filesIn(dir);
    now.erase("lib-own.txt");
    ASSERT_EQ(now.size(), before.size()) << "a partial file left";
    for (const char* f : {"o.csv", "o.json"})
        EXPECT_TRUE(now[f] == "old\n") << f << " was replaced, by " << now[f].size() << " bytes";
}

}  // namespace
