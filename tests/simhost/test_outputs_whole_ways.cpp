// Every row of the run's output list is a whole file, or absent with the old
// file kept, however a run or a study's single case ends; the partial files
// never take a name another output is to take; a rename that fails after
// others says which files are new; a descriptor a library replaced is caught
// before the rename; runScenario writes its outputs as a command does.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <simhost/ModelInfo.h>
#include <simhost/Paths.h>
#include <simhost/Runner.h>
#include <simhost/Text.h>

#include "MisbehavingRun.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Ended;
using testsupport::filesIn;
using testsupport::Launch;
using testsupport::putFile;
using testsupport::readWholeFile;
using testsupport::Stamps;

const std::string kMisbehaving = MISBEHAVING_MODEL;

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

TEST(OutputsWholeWays, EveryRowIsWholeOrTheOldFileOnEveryWayOut) {
    const struct {
        const char* way;
        const char* mode;
        int sig;  // sent at the library's stamp
        std::vector<std::string> extra;
        rlim_t fileLimit;
        int status, killedBy;
        bool isNew;
    } kWays[] = {
        {"success", "", 0, {}, RLIM_INFINITY, 0, 0, true},
        {"refusal", "", 0, {"--save-at", "99"}, RLIM_INFINITY, 2, 0, false},
        {"write failure", "", 0, {}, 4096, 5, 0, false},
        {"SIGTERM", "wait-step", SIGTERM, {}, RLIM_INFINITY, 143, 0, false},
        {"SIGHUP", "hang-step", SIGHUP, {}, RLIM_INFINITY, -1, SIGHUP, false},
        {"library exit", "exit-step", 0, {}, RLIM_INFINITY, 6, 0, false},
        {"library thread exit", "thread-exit", 0, {}, RLIM_INFINITY, 6, 0, false},
        {"descriptor replaced", "dup2-step", 0, {}, RLIM_INFINITY, 5, 0, false},
        {"forked child's exit", "fork-exit-step", 0, {}, RLIM_INFINITY, 0, 0, true},
    };
    for (const char* surface : {"run", "study --case"})
        for (const auto& w : kWays) {
            const std::string what = std::string(surface) + ", " + w.way;
            const std::string dir = testsupport::freshFolder();
            const auto before = prepared(dir);
            Stamps stamps(dir);
            Launch l{argsFor(surface, w.extra), dir, w.mode, stamps.path()};
            l.fileLimit = w.fileLimit;
            const pid_t pid = testsupport::launch(l);
            if (w.sig) {
                ASSERT_EQ(stamps.next(pid), "step") << what;
                kill(pid, w.sig);
            }
            const Ended e = testsupport::finish(pid, dir);
            EXPECT_EQ(e.status, w.status) << what << ": " << e.err;
            EXPECT_EQ(e.signal, w.killedBy) << what;
            auto now = filesIn(dir);
            now.erase("lib-own.txt");  // the descriptor-replacing library's own file
            EXPECT_EQ(now.size(), before.size()) << what << ": a partial file left";
            for (const simhost::OutputSpec& kind : rowsOf(surface)) {
                const std::string f = fileOf(kind);
                ASSERT_EQ(now.count(f), 1u) << what << ": " << f;
                EXPECT_EQ(now[f], w.isNew ? whole(surface).at(f) : "old\n") << what << ": " << kind.option;
            }
        }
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
    EXPECT_EQ(e.status, simhost::kOutputFailed);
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
