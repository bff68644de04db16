// Figures of the benchmark programs that end with a table: each benchmark
// records its figure once per run, with the run's iteration count, and the
// table quotes the median over the repetitions (--benchmark_repetitions)
// beside the range the READMEs give for it over every machine measured so far
// (ReadmeFigures.h) and beside its goal, so that a reader sees at once whether
// this machine lies inside.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "MachineLine.h"
#include "ReadmeFigures.h"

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

// A row of a closing table: a recorded figure in `unit` ("us" or "x"),
// `scale` times what was recorded, beside the README's range for it and
// beside its goal (a ceiling; 0: none).
struct Row {
    std::string figure;
    const char* unit;
    double scale;
    double goal;
};

// "  figure   1.55 x  README 0.90-2.86 x: inside  goal 2.50 x: met": `value`
// (in the row's unit) with the README's part where a README quotes the
// figure, the goal's where it has one.
inline void printValue(FILE* out, const char* program, const Row& row, double value) {
    std::fprintf(out, "  %-44s %7.2f %-2s", row.figure.c_str(), value, row.unit);
    if (const readmefigures::Figure* f = readmefigures::find(program, row.figure)) {
        const double shown = std::round(value * std::pow(10.0, f->digits)) / std::pow(10.0, f->digits);
        const char* where = shown < f->low ? "below" : shown > f->high ? "above" : "inside";
        std::fprintf(out, "  README %.*f-%.*f %s: %s", f->digits, f->low, f->digits, f->high, row.unit, where);
    }
    if (row.goal > 0.0)
        // judged on the figure as printed, as the README's range is
        std::fprintf(out, "  goal %.2f %s: %s", row.goal, row.unit,
                     std::round(value * 100.0) / 100.0 <= row.goal ? "met" : "not met");
    std::fprintf(out, "\n");
}

// The row of a recorded figure: the median of its repetitions; nothing where
// the benchmark did not run (filtered out).
inline void printRow(FILE* out, const char* program, const Row& row) {
    const std::vector<double> reps = repetitions(row.figure);
    if (!reps.empty()) printValue(out, program, row, median(reps) * row.scale);
}

// The closing table: its title, the machine's line, then the rows.
inline void printTable(FILE* out, const char* program, const char* title, const std::vector<Row>& rows) {
    std::fprintf(out, "\n%s (median of the repetitions; README: the range over every machine measured so far)\n  %s\n",
                 title, benchmachine::line().c_str());
    for (const Row& row : rows) printRow(out, program, row);
}

}  // namespace benchfigures
