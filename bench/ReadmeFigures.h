// The benchmark figures the READMEs quote, one row each: the program and the
// row of its closing table, the README that quotes it, the range the README
// gives over every machine measured so far (bench/README.md gives each
// machine's range, with its dates and loads) and the figure's goal. The
// closing tables print each range and goal beside the figure just measured,
// with their verdicts; tests check that each README quotes its rows' ranges
// and goals, and that each range is the hull of the machines' ranges.
#pragma once

#include <string_view>

namespace readmefigures {

struct Figure {
    const char* program;  // "bench_quellmark"
    const char* figure;   // its row in the program's closing table
    const char* readme;   // the README quoting it, from the source root
    double low, high;     // over every machine measured so far, in the row's unit
    int digits;           // decimals as the README writes them
    double goal;          // the most the figure may read, in the row's unit, as the README gives it; 0: no goal
};

inline constexpr Figure kFigures[] = {
    {"bench_quellmark", "state restore + save", "quellmark/README.md", 0.90, 1.87, 2, 1.5},
    {"bench_quellmark", "host step, mean", "quellmark/README.md", 1.31, 3.06, 2, 2.5},
    {"bench_quellmark", "host step, mean time", "quellmark/README.md", 1.30, 2.72, 2, 0},
    {"bench_quellmark", "host step with a Task3 tick, median", "quellmark/README.md", 2.39, 7.08, 2, 4},
    {"bench_quellmark", "state buffer copy in and out", "quellmark/README.md", 0.48, 1.42, 2, 0},
    {"bench_tarnveil", "step in the first second (both logs written)", "tarnveil/README.md", 1.67, 4.15, 2, 5},
    {"bench_tarnveil", "step after the first second", "tarnveil/README.md", 0.21, 0.35, 2, 0},
    {"bench_tarnveil", "mean step over a 10 s run", "tarnveil/README.md", 0.36, 0.82, 2, 1},
    {"bench_tarnveil", "logged step / unlogged step", "tarnveil/README.md", 6.5, 12.6, 1, 0},
    {"bench_morrowfen", "host step, a second of inputs", "morrowfen/README.md", 0.53, 1.01, 2, 1},
    {"bench_morrowfen", "host step, one cycle of inputs", "morrowfen/README.md", 0.40, 0.79, 2, 1},
    {"bench_morrowfen", "a second of inputs / state buffer copy", "morrowfen/README.md", 92, 184, 0, 0},
    {"bench_study", "reading 100,000 cases / 10,000 cases", "bench/README.md", 12.1, 19.0, 1, 30},
    {"bench_ride_through", "per step, 10,000 events / 1,000 events", "bench/README.md", 0.78, 1.17, 2, 1.5},
    {"bench_ride_through", "per step, 1,000 events", "bench/README.md", 2.5, 4.1, 1, 0},
    {"bench_ride_through", "per step, 10,000 events", "bench/README.md", 2.5, 4.1, 1, 0},
};

// The row of `program`'s closing table named `figure`, or null where no README quotes it.
constexpr const Figure* find(std::string_view program, std::string_view figure) {
    for (const Figure& f : kFigures)
        if (program == f.program && figure == f.figure) return &f;
    return nullptr;
}

// The goal of a figure a README quotes, for a program's own counters; a
// figure no README quotes, or one without a goal, does not compile.
consteval double goal(std::string_view program, std::string_view figure) {
    const Figure* f = find(program, figure);
    if (f == nullptr) throw "no README quotes this figure";
    if (f->goal <= 0.0) throw "the README gives this figure no goal";
    return f->goal;
}

}  // namespace readmefigures
