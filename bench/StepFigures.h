// Figures of the benchmark programs that end with a table: each benchmark
// records its figure once per run, with the run's iteration count, and the
// table quotes the median over the repetitions (--benchmark_repetitions),
// each in a row beside the README's range and goal (ClosingRow.h).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "ClosingRow.h"
#include "MachineLine.h"

namespace benchfigures {

using Clock = std::chrono::steady_clock;

// Nanoseconds per iteration since `start`.
inline double nsPerIteration(Clock::time_point start, long iterations) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
           static_cast<double>(iterations);
}

// Median of the runs, 0 when the benchmark did not run (filtered out).
inline double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One call of a benchmark: its figure and the iterations it ran.
struct Run {
    double value;
    int64_t iterations;
};

inline std::map<std::string, std::vector<Run>>& runs() {
    static std::map<std::string, std::vector<Run>> r;
    return r;
}

// Records the figure of the run `state` has just ended.
inline void record(const std::string& figure, double value, const benchmark::State& state) {
    runs()[figure].push_back({value, static_cast<int64_t>(state.iterations())});
}

// The figure of every repetition, in order. Google Benchmark first runs a
// benchmark that has no fixed iteration count with growing counts until a
// run lasts long enough; that run is the first repetition and every other
// repetition runs with its count. The repetitions are the runs with the last
// run's count: the shorter runs before them, which the library reports
// nowhere, are left out.
inline std::vector<double> repetitions(const std::string& figure) {
    std::vector<double> values;
    const auto it = runs().find(figure);
    if (it == runs().end() || it->second.empty()) return values;
    const int64_t counted = it->second.back().iterations;
    for (const Run& r : it->second)
        if (r.iterations == counted) values.push_back(r.value);
    return values;
}

// The median of the repetitions, 0 when the benchmark did not run.
inline double figure(const std::string& name) { return median(repetitions(name)); }

// The row of a recorded figure: the median of its repetitions; nothing where
// the benchmark did not run (filtered out).
inline void printRow(FILE* out, const char* program, const Row& row) {
    const std::vector<double> reps = repetitions(row.figure);
    if (!reps.empty()) printValue(out, program, row, median(reps) * row.scale);
}

// The closing table: its title, the machine's line, then the rows.
inline void printTable(FILE* out, const char* program, const char* title, const std::vector<Row>& rows) {
    std::fprintf(out,
                 "\n%s (median of the repetitions; README: the range over every machine measured so far; "
                 "goal: the most the figure may read)\n  %s\n",
                 title, benchmachine::line().c_str());
    for (const Row& row : rows) printRow(out, program, row);
}

}  // namespace benchfigures
