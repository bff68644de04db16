// Figures of the benchmark programs that end with a table: each benchmark
// records its figure once per run, with the run's iteration count, and the
// table quotes the median over the repetitions (--benchmark_repetitions) that
// Google Benchmark reports (runBenchmarks), each in a row beside the README's
// range and goal (ClosingRow.h).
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

// A figure's calls, and those of them its benchmark's report gave as its
// repetitions.
struct Calls {
    std::vector<Run> runs;
    bool sinceReport = false;  // called since the last report of any benchmark
    std::vector<double> repetitions;
};

inline std::map<std::string, Calls>& runs() {
    static std::map<std::string, Calls> r;
    return r;
}

// Records the figure of the run `state` has just ended.
inline void record(const std::string& figure, double value, const benchmark::State& state) {
    Calls& calls = runs()[figure];
    calls.runs.push_back({value, static_cast<int64_t>(state.iterations())});
    calls.sinceReport = true;
}

// Google Benchmark's own display (console, JSON or CSV, as
// --benchmark_format says), which tells each figure's repetitions from the
// benchmark's other runs: those by which it finds an iteration count for a
// benchmark that has none fixed, and those that warm it up
// (--benchmark_min_warmup_time), with a fixed count too. A benchmark is
// reported once its repetitions have run, before any other runs again (also
// interleaved, where the repetitions of others run between its own), so its
// figures are those called since the report before; their repetitions are
// their last calls with the reported runs' count, as many as it reports.
class ReportedRepetitions : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context& context) override { return shown().ReportContext(context); }
    void ReportRuns(const std::vector<benchmark::BenchmarkReporter::Run>& reports) override {
        size_t count = 0;
        int64_t iterations = -1;
        for (const benchmark::BenchmarkReporter::Run& r : reports)
            if (r.run_type == benchmark::BenchmarkReporter::Run::RT_Iteration && !r.error_occurred) {
                ++count;
                iterations = static_cast<int64_t>(r.iterations);
            }
        for (auto& [figure, calls] : runs()) {
            if (!calls.sinceReport) continue;
            calls.sinceReport = false;
            calls.repetitions.clear();
            for (auto it = calls.runs.rbegin(); it != calls.runs.rend() && calls.repetitions.size() < count; ++it)
                if (it->iterations == iterations) calls.repetitions.push_back(it->value);
            std::reverse(calls.repetitions.begin(), calls.repetitions.end());
        }
        shown().ReportRuns(reports);
    }
    void Finalize() override { shown().Finalize(); }

private:
    // Kept for the whole program: the library may hold it as its own default.
    static benchmark::BenchmarkReporter& shown() {
        static benchmark::BenchmarkReporter* const reporter = benchmark::CreateDefaultDisplayReporter();
        return *reporter;
    }
};

// Runs the benchmarks the command line selects, each figure's repetitions
// told from its other runs.
inline void runBenchmarks() {
    ReportedRepetitions reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
}

// The figure of every repetition, in order; none where its benchmark did not
// run (filtered out) or was not reported.
inline std::vector<double> repetitions(const std::string& figure) {
    const auto it = runs().find(figure);
    return it == runs().end() ? std::vector<double>{} : it->second.repetitions;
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
