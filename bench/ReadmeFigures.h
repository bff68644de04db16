// The benchmark figures the READMEs quote, one row each: the program and the
// row of its closing table, the README that quotes it, and the range the
// README gives over every machine measured so far (bench/README.md tells the
// machines apart). The closing tables print each range beside the figure just
// measured; a test checks that each README quotes its rows' ranges.
#pragma once

#include <cstring>
#include <string>

namespace readmefigures {

struct Figure {
    const char* program;  // "bench_quellmark"
    const char* figure;   // its row in the program's closing table
    const char* readme;   // the README quoting it, from the source root
    double low, high;     // over every machine measured so far, in the row's unit
    int digits;           // decimals as the README writes them
};

inline constexpr Figure kFigures[] = {
    {"bench_quellmark", "state restore + save", "quellmark/README.md", 0.90, 1.87, 2},
    {"bench_quellmark", "host step, mean", "quellmark/README.md", 1.34, 3.06, 2},
    {"bench_quellmark", "host step, mean time", "quellmark/README.md", 1.30, 1.97, 2},
    {"bench_quellmark", "host step with a Task3 tick, median", "quellmark/README.md", 2.41, 7.08, 2},
    {"bench_quellmark", "state buffer copy in and out", "quellmark/README.md", 0.48, 1.11, 2},
    {"bench_tarnveil", "step in the first second (both logs written)", "tarnveil/README.md", 1.67, 3.01, 2},
    {"bench_tarnveil", "step after the first second", "tarnveil/README.md", 0.21, 0.30, 2},
    {"bench_tarnveil", "mean step over a 10 s run", "tarnveil/README.md", 0.36, 0.82, 2},
    {"bench_tarnveil", "logged step / unlogged step", "tarnveil/README.md", 6.6, 12.4, 1},
    {"bench_morrowfen", "host step, a second of inputs", "morrowfen/README.md", 0.53, 1.01, 2},
    {"bench_morrowfen", "host step, one cycle of inputs", "morrowfen/README.md", 0.40, 0.79, 2},
    {"bench_morrowfen", "a second of inputs / state buffer copy", "morrowfen/README.md", 110, 184, 0},
    {"bench_study", "reading 100,000 cases / 10,000 cases", "bench/README.md", 12.1, 19.0, 1},
    {"bench_ride_through", "per step, 10,000 events / 1,000 events", "bench/README.md", 0.78, 1.13, 2},
    {"bench_ride_through", "per step, 1,000 events", "bench/README.md", 2.5, 4.1, 1},
    {"bench_ride_through", "per step, 10,000 events", "bench/README.md", 2.5, 4.1, 1},
};

// The row of `program`'s closing table named `figure`, or null where no README quotes it.
inline const Figure* find(const char* program, const std::string& figure) {
    for (const Figure& f : kFigures)
        if (std::strcmp(f.program, program) == 0 && figure == f.figure) return &f;
    return nullptr;
}

}  // namespace readmefigures
