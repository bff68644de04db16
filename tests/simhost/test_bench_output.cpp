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
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ClosingRow.h"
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

// The file `relative` of the source tree, whole ("" where it cannot be read).
std::string sourceFile(const std::string& relative) {
    std::ifstream in(std::string(EMT_SOURCE_DIR) + "/" + relative);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// True where `text` holds `quote` as a number of its own, not inside another
// ("10.53-1.012" does not quote 0.53-1.01, "goal 1.5" does not quote goal 1);
// a full stop may end it, and a line may break where `quote` has a blank.
bool quotesAlone(const std::string& text, const std::string& quote) {
    std::string all;
    for (char c : text)
        if (c != '\n') all += c;
        else if (all.empty() || all.back() != ' ') all += ' ';
    const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.'; };
    for (size_t at = all.find(quote); at != std::string::npos; at = all.find(quote, at + 1)) {
        const size_t end = at + quote.size();
        const bool before = at == 0 || !digit(all[at - 1]);
        const bool after = end == all.size() || !digit(all[end]) ||
                           (all[end] == '.' && (end + 1 == all.size() ||
                                                !std::isdigit(static_cast<unsigned char>(all[end + 1]))));
        if (before && after) return true;
    }
    return false;
}

// "0.90-1.87": a figure's range as its README writes it.
std::string rangeText(const readmefigures::Figure& f) {
    char range[64];
    std::snprintf(range, sizeof range, "%.*f-%.*f", f.digits, f.low, f.digits, f.high);
    return range;
}

// "1.5": a goal as the READMEs write it.
std::string goalText(double goal) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", goal);
    return text;
}

// Every figure the READMEs quote has its range over the machines measured so
// far in the README the table names, written as the table has it, which is
// what the programs print beside their figures.
TEST(BenchOutput, EachReadmeQuotesTheRangeItsBenchPrints) {
    for (const readmefigures::Figure& f : readmefigures::kFigures) {
        SCOPED_TRACE(std::string(f.program) + ": " + f.figure);
        const std::string text = sourceFile(f.readme);
        ASSERT_FALSE(text.empty()) << f.readme;
        EXPECT_LT(f.low, f.high);
        EXPECT_TRUE(quotesAlone(text, rangeText(f))) << f.readme << " does not quote " << rangeText(f);
    }
}

// ... and its goal where it has one, which the programs judge their figures by.
TEST(BenchOutput, EachReadmeQuotesTheGoalItsBenchJudges) {
    for (const readmefigures::Figure& f : readmefigures::kFigures) {
        if (f.goal <= 0.0) continue;
        SCOPED_TRACE(std::string(f.program) + ": " + f.figure);
        const std::string text = sourceFile(f.readme);
        ASSERT_FALSE(text.empty()) << f.readme;
        EXPECT_TRUE(quotesAlone(text, "goal " + goalText(f.goal))) << f.readme << " gives no goal " << f.goal;
    }
}

// Every program with a closing table judges at least one of its figures by a goal.
TEST(BenchOutput, EveryClosingTableJudgesAGoal) {
    std::vector<std::string> programs, judged;
    for (const readmefigures::Figure& f : readmefigures::kFigures) {
        programs.push_back(f.program);
        if (f.goal > 0.0) judged.push_back(f.program);
    }
    ASSERT_FALSE(programs.empty());
    for (const std::string& p : programs)
        EXPECT_NE(std::find(judged.begin(), judged.end(), p), judged.end()) << p << " judges no figure by a goal";
}

// A row of a closing table for each figure a README quotes, at `value`, as printed.
std::string closingRow(const readmefigures::Figure& f, const char* unit, double value) {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (out == nullptr) return "";
    benchfigures::printValue(out, f.program, {f.figure, unit, 1.0, 0.0}, value);
    std::fclose(out);
    std::string row(text, size);
    std::free(text);
    return row;
}

// Beside each figure a README quotes, the closing row prints the README's
// range and whether the figure lies inside it, and its goal with the verdict
// where it has one, judged as printed (two decimals), at the edges of each.
TEST(BenchOutput, ClosingRowsJudgeEachFigureByTheReadmesRangeAndGoal) {
    for (const readmefigures::Figure& f : readmefigures::kFigures) {
        SCOPED_TRACE(std::string(f.program) + ": " + f.figure);
        const double step = std::pow(10.0, -f.digits);
        struct Case {
            double value;
            const char* where;
        };
        for (const Case& c : {Case{f.low, "inside"}, Case{f.high, "inside"}, Case{f.low - step, "below"},
                              Case{f.high + step, "above"}}) {
            const std::string row = closingRow(f, "x", c.value);
            EXPECT_NE(row.find("  README " + rangeText(f) + " x: " + c.where), std::string::npos) << row;
            if (f.goal > 0.0) EXPECT_NE(row.find("  goal "), std::string::npos) << row;
            else EXPECT_EQ(row.find("goal"), std::string::npos) << row;
        }
        if (f.goal <= 0.0) continue;
        char goal[32];
        std::snprintf(goal, sizeof goal, "  goal %.2f x: ", f.goal);
        EXPECT_NE(closingRow(f, "x", f.goal + 0.004).find(std::string(goal) + "met\n"), std::string::npos);
        EXPECT_NE(closingRow(f, "x", f.goal + 0.006).find(std::string(goal) + "not met\n"), std::string::npos);
    }
}

// The figure a closing row prints, read back as a reader reads it (NaN where
// the row has none).
double printedFigure(const std::string& row, const readmefigures::Figure& f) {
    const size_t at = row.find(f.figure);
    if (at == std::string::npos) return NAN;
    const char* from = row.c_str() + at + std::strlen(f.figure);
    char* end = nullptr;
    const double value = std::strtod(from, &end);
    return end == from ? NAN : value;
}

// A figure half a last digit from a range's end or from a goal, where the
// decimals written and a rounding of its own can part (2.505 is written
// 2.50): each verdict is the one of the figure as written, the range's at the
// README's decimals, the goal's at the row's two.
TEST(BenchOutput, ClosingRowsJudgeAFigureHalfADigitFromAnEdgeAsWritten) {
    for (const readmefigures::Figure& f : readmefigures::kFigures) {
        SCOPED_TRACE(std::string(f.program) + ": " + f.figure);
        const double half = 0.5 * std::pow(10.0, -f.digits);
        std::vector<double> values;
        for (const double edge : {f.low - half, f.high + half, f.goal + 0.005}) {
            // the edge and the two figures on either side of it
            double v = std::nextafter(std::nextafter(edge, 0.0), 0.0);
            for (int k = 0; k < 5; ++k, v = std::nextafter(v, 1e9)) values.push_back(v);
        }
        for (const double value : values) {
            SCOPED_TRACE(testing::Message() << std::setprecision(17) << value);
            const std::string row = closingRow(f, "x", value);
            char atDigits[64];
            std::snprintf(atDigits, sizeof atDigits, "%.*f", f.digits, value);
            const double inRange = std::strtod(atDigits, nullptr);
            const char* where = inRange < f.low ? "below" : inRange > f.high ? "above" : "inside";
            EXPECT_NE(row.find(" x: " + std::string(where)), std::string::npos) << row;
            if (f.goal <= 0.0) continue;
            const double printed = printedFigure(row, f);
            ASSERT_FALSE(std::isnan(printed)) << row;
            EXPECT_NE(row.find(printed <= f.goal ? "x: met\n" : "x: not met\n"), std::string::npos) << row;
        }
    }
}

// A study the benchmark cannot write (its working folder takes no new file,
// or holds a file of its name, which is left as it was) gives no figure: the
// error names the file and why, and the closing table has no row to judge,
// where a ratio of two failed readings would read as a goal met.
TEST(BenchOutput, AStudyNotWrittenGivesNoFigure) {
    struct Case {
        std::string dir;
        const char* held;  // a file of the folder that is not the benchmark's ("": none)
        const char* error;
    };
    const std::string own = testsupport::scratchFile("folder");
    ASSERT_TRUE(std::filesystem::create_directory(own));
    for (const Case& c : {Case{"/proc", "", "cannot write bench_study_10000.study in the working folder: "},
                          Case{own, "bench_study_10000.study",
                               "cannot write bench_study_10000.study in the working folder: File exists"},
                          Case{own, "bench_study_100000.study",
                               "cannot write bench_study_100000.study in the working folder: File exists"}}) {
        SCOPED_TRACE(c.dir + ", " + c.held);
        const std::string held = c.dir + "/" + c.held;
        if (*c.held != '\0') std::ofstream(held) << "a study of someone else's\n";
        testsupport::SimhostCall call;
        call.program = std::string(EMT_BIN_DIR) + "/bench_study";
        call.dir = c.dir;
        const testsupport::SimhostResult r = testsupport::runSimhost(call);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("ERROR OCCURRED: '" + std::string(c.error)), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("  reading 100,000 cases / 10,000 cases "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("machine: "), r.out.rfind("machine: ")) << "the closing table: " << r.out;
        if (*c.held == '\0') continue;
        EXPECT_EQ(testsupport::readWholeFile(held), "a study of someone else's\n");
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(c.dir)) left.push_back(e.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{c.held}) << "only the file that was there";
        std::filesystem::remove(held);
    }
}

// TMPDIR set to `value` for the commands a test starts, and put back as it was.
class TmpdirFor {
public:
    explicit TmpdirFor(const std::string& value) {
        const char* old = std::getenv("TMPDIR");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TMPDIR", value.c_str(), 1);
    }
    ~TmpdirFor() {
        if (had_) setenv("TMPDIR", old_.c_str(), 1);
        else unsetenv("TMPDIR");
    }
    TmpdirFor(const TmpdirFor&) = delete;
    TmpdirFor& operator=(const TmpdirFor&) = delete;

private:
    bool had_ = false;
    std::string old_;
};

// bench_tarnveil runs in a folder of its own in the temporary folder (the
// library writes its logs into the working folder); where it can make none,
// it says so, naming the folder and why, and ends with status 1.
TEST(BenchOutput, TarnveilsBenchWithoutATemporaryFolderSaysWhy) {
    const std::string scratch = testsupport::ScratchDir::path();  // made before TMPDIR is changed
    ASSERT_FALSE(scratch.empty());
    const std::string file = testsupport::scratchFile("a_file");
    std::ofstream(file) << "not a folder\n";
    struct Case {
        std::string tmpdir;
        const char* why;
    };
    for (const Case& c : {Case{file, "Not a directory"}, Case{scratch + "/missing", "No such file or directory"}}) {
        SCOPED_TRACE(c.tmpdir);
        const TmpdirFor tmpdir(c.tmpdir);
        testsupport::SimhostCall call;
        call.program = std::string(EMT_BIN_DIR) + "/bench_tarnveil";
        call.args = {"--benchmark_list_tests=true"};
        call.dir = scratch;
        const testsupport::SimhostResult r = testsupport::runSimhost(call);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err, "bench_tarnveil: no folder of its own for the library's logs in the temporary folder TMPDIR " +
                             c.tmpdir + ": " + c.why + "\n");
        EXPECT_EQ(r.out, "");
    }
}

// bench/README.md's tables of the figures by machine: a table a program
// (its head "| `bench_quellmark` | unit | goal | all machines | 1 | ..."),
// a row a figure its README quotes, a column a machine; a cell is "-" (not
// measured or not recorded), a range "0.90-1.03" or a figure "2.2", either
// maybe after "about " and before the median of the runs, "(1.82)", or the
// median alone.
struct MachineTable {
    std::string program;
    std::vector<std::string> head;                // the columns' names
    std::vector<std::vector<std::string>> rows;   // the cells, a row's first its figure
};

std::vector<std::string> tableCells(const std::string& line) {
    std::vector<std::string> cells;
    size_t from = 1;
    for (size_t bar = line.find('|', from); bar != std::string::npos; bar = line.find('|', from)) {
        std::string cell = line.substr(from, bar - from);
        cell.erase(0, cell.find_first_not_of(' '));
        cell.erase(cell.find_last_not_of(' ') + 1);
        cells.push_back(cell);
        from = bar + 1;
    }
    return cells;
}

std::vector<MachineTable> machineTables(const std::string& readme) {
    std::vector<MachineTable> tables;
    std::istringstream in(readme);
    bool inTable = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("| `bench_", 0) == 0) {
            MachineTable t;
            t.head = tableCells(line);
            t.program = t.head.front().substr(1, t.head.front().size() - 2);
            tables.push_back(t);
            inTable = true;
        } else if (inTable && line.rfind("| ---", 0) == 0) {
        } else if (inTable && line.rfind("| ", 0) == 0) {
            tables.back().rows.push_back(tableCells(line));
        } else {
            inTable = false;
        }
    }
    return tables;
}

// The numbers of a machine's cell, in order ("1.72-1.87 (1.82)" gives 1.72,
// 1.87, 1.82), and whether the cell is well formed: a range's low end not above
// its high end, a median inside its range.
bool cellFigures(const std::string& cell, std::vector<double>& numbers) {
    numbers.clear();
    if (cell == "-") return true;
    std::string rest = cell.rfind("about ", 0) == 0 ? cell.substr(6) : cell;
    if (rest.empty()) return false;
    double median = -1.0;
    const size_t open = rest.front() == '(' ? 0 : rest.find(" (");
    if (open != std::string::npos) {
        const size_t paren = rest.find('(', open);
        if (rest.back() != ')') return false;
        char* end = nullptr;
        median = std::strtod(rest.c_str() + paren + 1, &end);
        if (end == rest.c_str() + paren + 1 || end != rest.c_str() + rest.size() - 1) return false;
        rest = rest.substr(0, open);
    }
    if (!rest.empty()) {
        char* end = nullptr;
        const double low = std::strtod(rest.c_str(), &end);
        if (end == rest.c_str()) return false;
        double high = low;
        if (*end == '-') {
            const char* from = end + 1;
            high = std::strtod(from, &end);
            if (end == from || high < low) return false;
        }
        if (*end != '\0') return false;
        numbers = {low, high};
        if (median >= 0.0 && (median < low || median > high)) return false;
    }
    if (median >= 0.0) numbers.push_back(median);
    return true;
}

// Each figure a README quotes has its row in bench/README.md's tables by
// machine, with its goal and its range over all machines, which is the hull
// of the machines' cells as the README rounds it: a figure measured again on
// any machine listed lies inside the range the closing table prints.
TEST(BenchOutput, EachReadmeRangeIsTheHullOfTheMachinesRanges) {
    const std::vector<MachineTable> tables = machineTables(sourceFile("bench/README.md"));
    ASSERT_FALSE(tables.empty());
    std::vector<std::string> rowsSeen;
    for (const MachineTable& t : tables) {
        SCOPED_TRACE(t.program);
        ASSERT_GE(t.head.size(), 5u);
        EXPECT_EQ(t.head[1], "unit");
        EXPECT_EQ(t.head[2], "goal");
        EXPECT_EQ(t.head[3], "all machines");
        for (const std::vector<std::string>& row : t.rows) {
            SCOPED_TRACE(row.front());
            ASSERT_EQ(row.size(), t.head.size());
            const readmefigures::Figure* f = readmefigures::find(t.program, row.front());
            ASSERT_NE(f, nullptr) << "no README quotes this figure";
            rowsSeen.push_back(t.program + ": " + row.front());
            EXPECT_EQ(row[2], f->goal > 0.0 ? goalText(f->goal) : "-");
            EXPECT_EQ(row[3], rangeText(*f));
            const double scale = std::pow(10.0, f->digits);
            double low = 1e300, high = -1e300;
            for (size_t c = 4; c < row.size(); ++c) {
                std::vector<double> numbers;
                EXPECT_TRUE(cellFigures(row[c], numbers)) << "machine " << t.head[c] << ": " << row[c];
                for (double n : numbers) low = std::min(low, n), high = std::max(high, n);
            }
            EXPECT_EQ(std::round(low * scale) / scale, f->low) << "the lowest machine's figure";
            EXPECT_EQ(std::round(high * scale) / scale, f->high) << "the highest machine's figure";
        }
    }
    for (const readmefigures::Figure& f : readmefigures::kFigures)
        EXPECT_EQ(std::count(rowsSeen.begin(), rowsSeen.end(), std::string(f.program) + ": " + f.figure), 1)
            << f.program << ": " << f.figure << " has not one row in bench/README.md's tables by machine";
}

// bench/README.md's table of one machine's runs by date (its head "| machine
// 6 | unit | <a date> | <another> |", a row "<program>: <figure>") gives the
// figures its column in the tables by machine gives again: each of the
// machine's figures has its row, and the column's range is the hull of the
// dates' ranges, its median between theirs.
TEST(BenchOutput, AMachinesRangesByDateAreItsRangesByMachine) {
    const std::string readme = sourceFile("bench/README.md");
    const std::vector<MachineTable> byMachine = machineTables(readme);
    ASSERT_FALSE(byMachine.empty());
    std::vector<std::vector<std::vector<std::string>>> byDate;  // each table's head, then its rows
    std::istringstream in(readme);
    bool inTable = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("| machine ", 0) == 0) {
            byDate.push_back({tableCells(line)});
            inTable = true;
        } else if (inTable && line.rfind("| ---", 0) == 0) {
        } else if (inTable && line.rfind("| ", 0) == 0) {
            byDate.back().push_back(tableCells(line));
        } else {
            inTable = false;
        }
    }
    ASSERT_FALSE(byDate.empty()) << "no table of one machine's runs by date";
    for (const std::vector<std::vector<std::string>>& table : byDate) {
        const std::vector<std::string>& head = table.front();
        ASSERT_EQ(head.size(), 4u);
        EXPECT_EQ(head[1], "unit");
        const std::string machine = head[0].substr(std::string("machine ").size());
        SCOPED_TRACE("machine " + machine);
        ASSERT_GE(table.size(), 2u);
        std::vector<std::string> rowsSeen;
        for (size_t r = 1; r < table.size(); ++r) {
            const std::vector<std::string>& row = table[r];
            SCOPED_TRACE(row.front());
            ASSERT_EQ(row.size(), head.size());
            rowsSeen.push_back(row.front());
            const size_t colon = row.front().find(": ");
            ASSERT_NE(colon, std::string::npos);
            const std::string program = row.front().substr(0, colon), figure = row.front().substr(colon + 2);
            const std::vector<std::string>* cells = nullptr;
            size_t column = 0;
            for (const MachineTable& t : byMachine)
                for (size_t c = 0; t.program == program && c < t.head.size(); ++c)
                    for (const std::vector<std::string>& figureRow : t.rows)
                        if (t.head[c] == machine && figureRow.front() == figure) cells = &figureRow, column = c;
            ASSERT_NE(cells, nullptr) << "no such row and machine in the tables by machine";
            EXPECT_EQ(row[1], (*cells)[1]) << "the unit";
            std::vector<double> whole, first, second;
            ASSERT_TRUE(cellFigures((*cells)[column], whole) && whole.size() == 3) << (*cells)[column];
            ASSERT_TRUE(cellFigures(row[2], first) && first.size() == 3) << row[2];
            ASSERT_TRUE(cellFigures(row[3], second) && second.size() == 3) << row[3];
            EXPECT_EQ(whole[0], std::min(first[0], second[0])) << "the lowest of its runs";
            EXPECT_EQ(whole[1], std::max(first[1], second[1])) << "the highest of its runs";
            EXPECT_GE(whole[2], std::min(first[2], second[2])) << "the median of its runs";
            EXPECT_LE(whole[2], std::max(first[2], second[2])) << "the median of its runs";
        }
        for (const MachineTable& t : byMachine)
            for (size_t c = 0; c < t.head.size(); ++c)
                for (const std::vector<std::string>& row : t.rows)
                    if (t.head[c] == machine && c < row.size() && row[c] != "-") {
                        EXPECT_EQ(std::count(rowsSeen.begin(), rowsSeen.end(), t.program + ": " + row.front()), 1)
                            << t.program << ": " << row.front() << " has not one row in the machine's table by date";
                    }
    }
}

// The range of a cell of bench/README.md's tables by machine as written, its
// median dropped ("1.72-1.87 (1.82)" gives "1.72-1.87"); "" where the table
// has no such cell.
std::string machineRange(const std::vector<MachineTable>& tables, const std::string& program,
                         const std::string& figure, const std::string& machine) {
    for (const MachineTable& t : tables)
        for (size_t c = 0; t.program == program && c < t.head.size(); ++c)
            for (const std::vector<std::string>& row : t.rows)
                if (t.head[c] == machine && row.front() == figure && c < row.size())
                    return row[c].substr(0, row[c].find(" ("));
    return "";
}

// `text`'s words, each after one blank: a README's sentence as one line.
std::string inWords(const std::string& text) {
    std::istringstream in(text);
    std::string all;
    for (std::string word; in >> word;) all += (all.empty() ? "" : " ") + word;
    return all;
}

// How far a range "1.31-1.97" spans, as the ratio of its ends.
double spanOf(const std::string& range) {
    char* end = nullptr;
    const double low = std::strtod(range.c_str(), &end);
    return *end == '-' ? std::strtod(end + 1, nullptr) / low : NAN;
}

// bench/README.md says how Quellmark's floor and the work beside it move
// between runs with the figures of its tables by machine, and the table bears
// it out: the host step's ratio spans less than its time on each machine
// named, more than the copy on machine 6.
TEST(BenchOutput, TheFloorsMovementIsTheTablesByMachine) {
    const std::string readme = sourceFile("bench/README.md");
    const std::vector<MachineTable> tables = machineTables(readme);
    const std::string words = inWords(readme);
    const auto cell = [&](const char* figure, const char* machine) {
        return machineRange(tables, "bench_quellmark", figure, machine);
    };
    const std::string time5 = cell("host step, mean time", "5"), ratio5 = cell("host step, mean", "5"),
                      time6 = cell("host step, mean time", "6"), ratio6 = cell("host step, mean", "6"),
                      copy6 = cell("state buffer copy in and out", "6");
    for (const std::string& c : {time5, ratio5, time6, ratio6, copy6}) ASSERT_FALSE(std::isnan(spanOf(c))) << c;
    const std::string said = "the ratio less than the work's time (machine 5 on its first date: the host step " +
                             time5 + " µs, " + ratio5 + " x; machine 6: " + time6 + " µs, " + ratio6 +
                             " x), but not always less than the copy (machine 6: " + copy6 + " µs)";
    EXPECT_NE(words.find(said), std::string::npos) << said;
    EXPECT_LT(spanOf(ratio5), spanOf(time5));
    EXPECT_LT(spanOf(ratio6), spanOf(time6));
    EXPECT_GT(spanOf(ratio6), spanOf(copy6));
}

// The closing row bench/README.md shows as an example is the one the programs
// print for its figure, blanks aside.
TEST(BenchOutput, TheReadmesExampleRowIsTheOneAProgramPrints) {
    const std::string readme = sourceFile("bench/README.md");
    size_t examples = 0;
    for (size_t open = readme.find('`'); open != std::string::npos; open = readme.find('`', open + 1)) {
        const size_t close = readme.find('`', open + 1);
        ASSERT_NE(close, std::string::npos);
        const std::string example = inWords(readme.substr(open + 1, close - open - 1));
        open = close;
        if (example.find(" README ") == std::string::npos) continue;
        ++examples;
        SCOPED_TRACE(example);
        const readmefigures::Figure* shown = nullptr;
        for (const readmefigures::Figure& f : readmefigures::kFigures)
            if (example.rfind(std::string(f.figure) + " ", 0) == 0) shown = &f;
        ASSERT_NE(shown, nullptr) << "no README quotes the example's figure";
        std::istringstream rest(example.substr(std::strlen(shown->figure)));
        double value = NAN;
        std::string unit;
        ASSERT_TRUE(rest >> value >> unit);
        EXPECT_EQ(example, inWords(closingRow(*shown, unit.c_str(), value)));
    }
    EXPECT_GE(examples, 1u);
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
// count nor of those that warm it up: each repetition's figure is its row's
// step_ns, and with one repetition the closing figure is that row's.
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
    // Warm-up runs, which a fixed iteration count makes as long as the
    // repetitions, are not repetitions either.
    struct Runs {
        int repetitions;
        const char* warmUp;  // --benchmark_min_warmup_time
    };
    for (const Case& c : cases) {
        for (const Runs& runs : {Runs{1, "0"}, Runs{3, "0"}, Runs{1, "0.05"}}) {
            const int repetitions = runs.repetitions;
            SCOPED_TRACE(std::string(c.program) + ", " + std::to_string(repetitions) + " repetitions, warm-up " +
                         runs.warmUp + " s");
            const testsupport::SimhostResult r =
                runBench(c.program, {"--benchmark_format=json", std::string("--benchmark_filter=") + c.filter,
                                     "--benchmark_repetitions=" + std::to_string(repetitions),
                                     "--benchmark_min_time=0.02",
                                     std::string("--benchmark_min_warmup_time=") + runs.warmUp});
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
