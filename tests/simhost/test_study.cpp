// Study processes: the children a study starts (their output read while they
// run, their input written as they read it, at most N at a time, their ends
// reported), and the study's refusals before any case runs. POSIX calls
// (sys/wait.h, the shell): Linux only.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Scratch.h"
#include "Study.h"

namespace {

using simhost::ChildJob;
using simhost::ChildOutcome;

std::string scratch(const std::string& name) { return testsupport::scratchFile(name); }

std::string file(const std::string& name, const std::string& text) {
    const std::string path = scratch(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

ChildJob shell(const std::string& script, std::string input = "") { return {{"/bin/sh", "-c", script}, std::move(input)}; }

// Runs the jobs, `parallel` at a time; the outcomes in job order.
std::vector<ChildOutcome> runAll(const std::vector<ChildJob>& jobs, size_t parallel) {
    std::vector<ChildOutcome> got(jobs.size());
    std::vector<int> calls(jobs.size(), 0);
    simhost::runChildren(
        jobs.size(), parallel, [&](size_t i) { return jobs[i]; },
        [&](size_t i, ChildOutcome& o) {
            ++calls[i];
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
    EXPECT_EQ(got[3].exitCode, 127);  // started, but the program could not be run
}

// No more than N children run at once: each marks its start and end in one
// log, so the log shows how many were between a start and an end.
TEST(ChildProcess, RunsAtMostNAtATime) {
    const std::string log = scratch("log");
    const std::string script = "echo s >>" + log + "; sleep 0.05; echo e >>" + log;
    for (size_t parallel : {1u, 3u}) {
        std::remove(log.c_str());
        const std::vector<ChildJob> jobs(8, shell(script));
        runAll(jobs, parallel);
        std::ifstream in(log);
        size_t now = 0, most = 0, lines = 0;
        for (std::string l; std::getline(in, l); ++lines) {
            now += l == "s" ? 1 : 0;
            now -= l == "e" ? 1 : 0;
            most = std::max(most, now);
        }
        EXPECT_EQ(lines, 16u);
        EXPECT_EQ(most, parallel);
    }
}

// A study of n cases: every case a grid jump.
std::string studyText(size_t n, const std::string& extra = "") {
    std::string text = "model quellmark\n" + extra;
    for (size_t i = 0; i < n; ++i) text += "case c" + std::to_string(i) + ": grid jump 0.01 " + std::to_string(i % 90) + "\n";
    return text;
}

double secondsToRead(const std::string& path, size_t expectCases) {
    simhost::StudySet set;
    std::string error;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(simhost::readStudy(path, set, error)) << error;
    const auto t1 = std::chrono::steady_clock::now();
    EXPECT_EQ(set.cases.size(), expectCases);
    return std::chrono::duration<double>(t1 - t0).count();
}

// Reading a study grows linearly with its cases (the duplicate-name check
// included): ten times the cases may take up to about ten times as long,
// nowhere near the hundred times of a pairwise check.
TEST(Study, ReadingGrowsLinearlyWithTheCases) {
    const std::string small = file("small.study", studyText(10'000));
    const std::string large = file("large.study", studyText(100'000));
    // The quickest of three reads of each: the machine is shared.
    double a = INFINITY, b = INFINITY;
    for (int i = 0; i < 3; ++i) {
        a = std::min(a, secondsToRead(small, 10'000));
        b = std::min(b, secondsToRead(large, 100'000));
    }
    EXPECT_LT(b, 40 * a) << a << " s for 10,000 cases, " << b << " s for 100,000";

    simhost::StudySet set;
    std::string error;
    EXPECT_FALSE(simhost::readStudy(file("dup.study", studyText(100'000) + "case c5: grid jump 1 2\n"), set, error));
    EXPECT_NE(error.find(": line 100002: case 'c5' is already given"), std::string::npos) << error;
}

struct Result {
    int status;
    std::string out, err;
};

// Runs simhost with `args`; `before` is put before the command (e.g. "cd DIR && ").
Result simhost(const std::string& args, const std::string& before = "") {
    const std::string out = scratch("stdout"), err = scratch("stderr");
    const std::string cmd = before + std::string(EMT_BIN_DIR) + "/simhost " + args + " >" + out + " 2>" + err;
    const int rc = std::system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, testsupport::readWholeFile(out), testsupport::readWholeFile(err)};
}

size_t lines(const std::string& s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

// The peaks and the recovery are those of the quantities the network
// describes: the DFIG network's stator, rotor and line currents, DC link and
// bus power.
TEST(Study, TheNetworkDescribesTheQuantitiesOfTheTable) {
    file("base.scn", "network dfig\nduration 0.05\nspeed = const 1750\nStart = const 1\n");
    const std::string study = file("dfig.study", "model quellmark\nbase " + scratch("base.scn") +
                                                     "\ncase short: grid jump 0.02 10\n");
    const Result r = simhost("study " + study + " -j 2");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out), 3u);
    const size_t at = r.out.find("\nshort ");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string row = r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
    // Five numbers after the result (Is, Ir, Iline and Vdc peaks; recovery): none is "-".
    EXPECT_EQ(row.find(" -"), std::string::npos) << row;

    // Tarnveil's network describes none of these quantities: its columns stay "-"
    // (in a folder of its own: the library writes its logs in the working directory).
    const std::string svg = file("svg.study", "model tarnveil\ncase j: grid jump 0.02 10\n");
    const std::string dir = scratch("svg");
    ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
    const Result t = simhost("study " + svg, "cd " + dir + " && ");
    ASSERT_EQ(t.status, 0) << t.err;
    EXPECT_NE(t.out.find("\nj                         ride-through"), std::string::npos) << t.out;
    const std::string tail = "          -          -             -           -          -\n";
    EXPECT_NE(t.out.find(tail), std::string::npos) << t.out;
}

// What every case shares is checked before any case runs: a base scenario that
// does not parse, a restore file that cannot be read or is of another model or
// of a model without snapshots stop the study with exit 2 and one line.
TEST(Study, RefusesABrokenBaseOrRestoreBeforeAnyCase) {
    file("bad.scn", "duration 0.05\nwobble 1\n");
    file("not.snap", "not a snapshot\n");
    struct Case {
        std::string text, expect;
    };
    const Case cases[] = {
        {"model quellmark\nbase " + scratch("bad.scn") + "\ncase a: grid jump 0.01 2\n", "base scenario: line 2:"},
        {"model quellmark\nrestore /nonexistent.snap\ncase a: grid jump 0.01 2\n", "restore: "},
        {"model quellmark\nrestore " + scratch("not.snap") + "\ncase a: grid jump 0.01 2\n", "restore: "},
        {"model tarnveil\nrestore " + scratch("not.snap") + "\ncase a: grid jump 0.01 2\n",
         "restore: snapshots are not available for tarnveil"},
    };
    for (const Case& c : cases) {
        const std::string path = file("refused.study", c.text);
        for (const char* args : {" -j 2", " --case 1"}) {
            const Result r = simhost("study " + path + args);
            EXPECT_EQ(r.status, 2) << c.text << args;
            EXPECT_EQ(r.out, "") << c.text << args;
            EXPECT_EQ(lines(r.err), 1u) << r.err;
            EXPECT_NE(r.err.find(c.expect), std::string::npos) << c.text << args << ": " << r.err;
        }
    }
}

}  // namespace
