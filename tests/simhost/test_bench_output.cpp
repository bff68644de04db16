// Every benchmark program says which machine its figures were measured on:
// its first line, and again beside its closing figures, names the
// processor's model as /proc/cpuinfo gives it, the cores and the load
// average at its start. Read from the programs' output, never their figures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "SimhostProcess.h"

namespace {

// The first "model name" of /proc/cpuinfo ("" where it has none).
std::string cpuModel() {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("model name", 0) == 0) {
            const size_t colon = line.find(':');
            if (colon == std::string::npos) return "";
            const size_t from = line.find_first_not_of(" \t", colon + 1);
            return from == std::string::npos ? "" : line.substr(from);
        }
    return "";
}

std::string escaped(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

// The benchmark programs, one per bench_<name>.cpp.
std::vector<std::string> benches() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(std::string(EMT_SOURCE_DIR) + "/bench")) {
        const std::string file = e.path().filename().string();
        if (file.rfind("bench_", 0) == 0 && e.path().extension() == ".cpp") names.push_back(e.path().stem().string());
    }
    return names;
}

// The bench program `name` of the build, run with `args`.
testsupport::SimhostResult runBench(const std::string& name, std::vector<std::string> args) {
    testsupport::SimhostCall call;
    call.program = std::string(EMT_BIN_DIR) + "/" + name;
    call.args = std::move(args);
    return testsupport::runSimhost(call);
}

TEST(BenchOutput, EveryBenchNamesItsMachineBeforeAndBesideItsFigures) {
    const std::string model = cpuModel();
    ASSERT_FALSE(model.empty()) << "this system's /proc/cpuinfo names no processor model";
    const std::regex machine("machine: " + escaped(model) +
                             ", [1-9][0-9]* cores, load average [0-9.]+ [0-9.]+ [0-9.]+ at the start");
    const std::vector<std::string> names = benches();
    ASSERT_GE(names.size(), 8u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const testsupport::SimhostResult r = runBench(name, {"--benchmark_list_tests=true"});
        ASSERT_EQ(r.status, 0) << r.err;
        std::istringstream out(r.out);
        std::vector<std::string> lines;
        for (std::string line; std::getline(out, line);) lines.push_back(line);
        ASSERT_GE(lines.size(), 2u) << r.out;
        EXPECT_TRUE(std::regex_match(lines.front(), machine)) << lines.front();
        // Again after the figures (the benchmarks' names when only listed), the line itself or in the closing table.
        size_t again = 0;
        for (size_t i = 1; i < lines.size(); ++i)
            if (std::regex_search(lines[i], machine)) again = i;
        EXPECT_GT(again, 1u) << r.out;
        EXPECT_NE(lines[again].find(lines.front()), std::string::npos) << r.out;
    }
}

// Where the figures are JSON on standard output (--benchmark_format=json),
// standard output holds nothing else, so that a reader can parse it; the
// machine's line and a closing table go to standard error (the line also
// into the JSON's context).
TEST(BenchOutput, AJsonReportOnStandardOutputHoldsNoMachineLine) {
    const std::string model = cpuModel();
    ASSERT_FALSE(model.empty()) << "this system's /proc/cpuinfo names no processor model";
    const std::vector<std::string> names = benches();
    ASSERT_GE(names.size(), 8u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // No benchmark matches: the run reports none, and its JSON is empty.
        const testsupport::SimhostResult r =
            runBench(name, {"--benchmark_format=json", "--benchmark_filter=^no benchmark has this name$"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find("machine: "), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("machine: " + model + ", "), std::string::npos) << r.err;
    }
}

}  // namespace
