// The simhost command line: a run writes its CSV and summary; every bad use
// gives one line on standard error and a non-zero exit.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Result {
    int status;
    std::string out, err;
};

std::string readAll(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Files of one test case in one process; test cases run in parallel
// processes, the same case also inside the whole-binary runs.
std::string scratch(const std::string& name) {
    return ::testing::TempDir() + "/simhost_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
}

Result run(const std::string& args) {
    const std::string out = scratch("stdout"), err = scratch("stderr");
    const std::string cmd = std::string(EMT_BIN_DIR) + "/simhost " + args + " >" + out + " 2>" + err;
    int rc = std::system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, readAll(out), readAll(err)};
}

TEST(SimhostCli, BadUseGivesOneLineAndNonZeroExit) {
    {
        std::ofstream bad(scratch("bad.scn"));
        bad << "duration 0.01\nVoltDCbus = const\n";
    }
    const char* cases[] = {
        "", "frobnicate", "run", "run nosuchmodel", "run quellmark --csv",
        "run quellmark --bogus 1", "run quellmark --snapshot x",
        "run quellmark --scenario /nonexistent/file.scn",
        "run quellmark --lib /nonexistent/lib.so",
        "run quellmark --csv /nonexistent/dir/out.csv",
    };
    for (const char* args : cases) {
        Result r = run(args);
        EXPECT_NE(r.status, 0) << args;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << args << ": " << r.err;
    }
    Result r = run("run quellmark --scenario " + scratch("bad.scn"));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("line 2"), std::string::npos) << r.err;
}

TEST(SimhostCli, RunWritesOneCsvRowPerStepAtFullPrecision) {
    {
        std::ofstream scn(scratch("short.scn"));
        scn << "network none\nduration 0.001\nVoltDCbus = const 1700.1\nStart = const 1\n";
    }
    Result r = run("run quellmark --scenario " + scratch("short.scn") + " --csv " + scratch("out.csv"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("quellmark: 20 steps"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("g_FaultNumber"), std::string::npos);
    std::ifstream csv(scratch("out.csv"));
    std::string header, line, last;
    std::getline(csv, header);
    EXPECT_EQ(header.rfind("time,rotorUa,rotorUb,rotorUc,gsc_PwmEnb,", 0), 0u) << header;
    int rows = 0;
    while (std::getline(csv, line)) {
        ++rows;
        last = line;
    }
    EXPECT_EQ(rows, 20);
    EXPECT_EQ(last.rfind("0.001,", 0), 0u) << last;
    // Output 20 is the DC link narrowed to single precision, written with 17 digits.
    char expect[64];
    std::snprintf(expect, sizeof expect, ",%.17g,", double(float(1700.1)));
    EXPECT_NE(last.find(expect), std::string::npos) << last;
}

}  // namespace
