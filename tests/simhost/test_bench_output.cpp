// Every benchmark program says which machine its figures were measured on:
// its first line, and again beside its closing figures, names the
// processor's model as /proc/cpuinfo gives it, the cores and the load
// average at its start. A closing table quotes the median of the repetitions
// only, beside the range a README gives for the figure. Read from the
// programs' output, never judged by their figures.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ReadmeFigures.h"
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
    const std::string model = cpuModel().empty() ? "unknown processor" : cpuModel();
    const std::regex machine("machine: " + escaped(model) +
                             "( \\([^()]*\\))?, [1-9][0-9]* cores, load average [0-9.]+ [0-9.]+ [0-9.]+ at the start");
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
    const std::string model = cpuModel().empty() ? "unknown processor" : cpuModel();
    const std::vector<std::string> names = benches();
    ASSERT_GE(names.size(), 8u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // No benchmark matches: the run reports none, and its JSON is empty.
        const testsupport::SimhostResult r =
            runBench(name, {"--benchmark_format=json", "--benchmark_filter=^no benchmark has this name$"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find("machine: "), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("machine: " + model), std::string::npos) << r.err;
    }
}

// The fields of /proc/cpuinfo that tell two processors of one model name
// apart are in the line, where the system gives them.
TEST(BenchOutput, TheMachineLineTellsProcessorsOfOneModelNameApart) {
    const testsupport::SimhostResult r = runBench("bench_study", {"--benchmark_list_tests=true"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string first = r.out.substr(0, r.out.find('\n'));
    std::ifstream in("/proc/cpuinfo");
    std::string family, modelNumber, stepping, microcode;
    for (std::string line; std::getline(in, line) && line.find_first_not_of(" \t") != std::string::npos;) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon + 2 > line.size()) continue;
        std::string key = line.substr(0, colon);
        key.erase(key.find_last_not_of(" \t") + 1);
        const std::string value = line.substr(colon + 2);
        if (key == "cpu family") family = value;
        if (key == "model") modelNumber = value;
        if (key == "stepping") stepping = value;
        if (key == "microcode") microcode = value;
    }
    if (!family.empty() && !modelNumber.empty() && !stepping.empty()) {
        EXPECT_NE(first.find("family " + family + " model " + modelNumber + " stepping " + stepping), std::string::npos)
            << first;
    }
    if (!microcode.empty()) {
        // the whole value: another detail or the end of the list follows it
        const bool listed = first.find("microcode " + microcode + ",") != std::string::npos ||
                            first.find("microcode " + microcode + ")") != std::string::npos;
        EXPECT_TRUE(listed) << first;
    }
}

// Google Benchmark prints its context as "key: value"; the machine's entry
// says "machine:" once.
TEST(BenchOutput, TheContextNamesTheMachineOnce) {
    const testsupport::SimhostResult r =
        runBench("bench_morrowfen", {"--benchmark_filter=^BM_MorrowfenStateBufferCopy$", "--benchmark_min_time=0.01"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("machine: machine:"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("machine: machine:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\nmachine: " + cpuModel()), std::string::npos) << r.err;
}

// Every figure the READMEs quote has its range over the machines measured so
// far in the README the table names, written as the table has it, which is
// what the programs print beside their figures.
TEST(BenchOutput, EachReadmeQuotesTheRangeItsBenchPrints) {
    for (const readmefigures::Figure& f : readmefigures::kFigures) {
        SCOPED_TRACE(std::string(f.program) + ": " + f.figure);
        std::ifstream in(std::string(EMT_SOURCE_DIR) + "/" + f.readme);
        ASSERT_TRUE(in) << f.readme;
        std::ostringstream text;
        text << in.rdbuf();
        char range[64];
        std::snprintf(range, sizeof range, "%.*f-%.*f", f.digits, f.low, f.digits, f.high);
        EXPECT_LT(f.low, f.high);
        // as a range of its own, not inside another number ("10.53-1.012" does not quote 0.53-1.01)
        const std::string all = text.str(), r = range;
        const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.'; };
        bool quoted = false;
        for (size_t at = all.find(r); at != std::string::npos && !quoted; at = all.find(r, at + 1))
            quoted = (at == 0 || !digit(all[at - 1])) && (at + r.size() == all.size() || !digit(all[at + r.size()]) ||
                                                          (all[at + r.size()] == '.' && at + r.size() + 1 < all.size() &&
                                                           !std::isdigit(static_cast<unsigned char>(all[at + r.size() + 1]))));
        EXPECT_TRUE(quoted) << f.readme << " does not quote " << range;
    }
}

// The figure a closing table quotes for `row` ("  <row>   0.48 us  README
// ..."), as printed; "" where the table has no such row.
std::string closingFigure(const std::string& err, const std::string& row) {
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("  " + row + " ", 0) != 0) continue;
        std::istringstream rest(line.substr(2 + row.size()));
        std::string figure;
        rest >> figure;
        return figure;
    }
    return "";
}

// The closing figures are the medians of the repetitions the benchmark
// library reports, never of the shorter runs by which it finds an iteration
// count: each repetition's figure is its row's step_ns, and with one
// repetition the closing figure is that row's.
TEST(BenchOutput, ClosingFiguresAreTheMediansOfTheRepetitions) {
    struct Figure {
        const char* row;        // of the closing table
        const char* benchmark;  // whose repetitions' step_ns it quotes
        double scale;           // from ns to the row's unit
    };
    struct Case {
        const char* program;
        const char* filter;
        std::vector<Figure> figures;
    };
    const Case cases[] = {
        {"bench_tarnveil",
         "^BM_(TarnveilHostStep|TarnveilHostStepLogging/iterations:20000|StateBufferCopy)$",
         {{"step after the first second", "BM_TarnveilHostStep", 1e-3},
          {"step in the first second (both logs written)", "BM_TarnveilHostStepLogging/iterations:20000", 1e-3},
          {"state buffer copy", "BM_StateBufferCopy", 1.0}}},
        {"bench_morrowfen",
         "^BM_Morrowfen(HostStep|HostStepOneCycle|StateBufferCopy)$",
         {{"host step, a second of inputs", "BM_MorrowfenHostStep", 1e-3},
          {"host step, one cycle of inputs", "BM_MorrowfenHostStepOneCycle", 1e-3},
          {"state buffer copy", "BM_MorrowfenStateBufferCopy", 1.0}}},
    };
    for (const Case& c : cases) {
        for (const int repetitions : {1, 3}) {
            SCOPED_TRACE(std::string(c.program) + ", " + std::to_string(repetitions) + " repetitions");
            const testsupport::SimhostResult r =
                runBench(c.program, {"--benchmark_format=json", std::string("--benchmark_filter=") + c.filter,
                                     "--benchmark_repetitions=" + std::to_string(repetitions),
                                     "--benchmark_min_time=0.02"});
            ASSERT_EQ(r.status, 0) << r.err;
            const nlohmann::json report = nlohmann::json::parse(r.out, nullptr, false);
            ASSERT_TRUE(report.is_object() && report.contains("benchmarks")) << r.out;
            ASSERT_TRUE(report.contains("context") && report["context"].contains("machine")) << r.out;
            EXPECT_EQ(report["context"]["machine"].get<std::string>().rfind("machine:", 0), std::string::npos);
            for (const Figure& f : c.figures) {
                SCOPED_TRACE(f.row);
                std::vector<double> runs;
                for (const auto& b : report["benchmarks"])
                    if (b.value("run_type", "") == "iteration" && b.value("name", "") == f.benchmark) {
                        ASSERT_TRUE(b.contains("step_ns")) << b.dump();
                        runs.push_back(b["step_ns"].get<double>());
                    }
                ASSERT_EQ(runs.size(), size_t(repetitions)) << r.out;
                std::sort(runs.begin(), runs.end());
                char expected[32];
                std::snprintf(expected, sizeof expected, "%.2f", runs[runs.size() / 2] * f.scale);
                EXPECT_EQ(closingFigure(r.err, f.row), expected) << r.err;
            }
        }
    }
}

// Beside each figure a README quotes, the closing table prints that README's
// range for it.
TEST(BenchOutput, ClosingRowsPrintTheReadmesRange) {
    const testsupport::SimhostResult r =
        runBench("bench_morrowfen", {"--benchmark_filter=^BM_MorrowfenHostStepOneCycle$", "--benchmark_min_time=0.01"});
    ASSERT_EQ(r.status, 0) << r.err;
    const readmefigures::Figure* f = readmefigures::find("bench_morrowfen", "host step, one cycle of inputs");
    ASSERT_NE(f, nullptr);
    char range[64];
    std::snprintf(range, sizeof range, " us  README %.*f-%.*f us: ", f->digits, f->low, f->digits, f->high);
    std::istringstream in(r.out);
    bool found = false;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("  host step, one cycle of inputs ", 0) == 0) {
            found = true;
            EXPECT_NE(line.find(range), std::string::npos) << line;
            EXPECT_TRUE(std::regex_search(line, std::regex(": (inside|below|above)  goal 1\\.00 us: (met|not met)$")))
                << line;
        }
    EXPECT_TRUE(found) << r.out;
}

}  // namespace
