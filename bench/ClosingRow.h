// A row of a closing table: a figure just measured beside the range a README
// gives for it over every machine measured so far and beside its goal
// (ReadmeFigures.h), each with its verdict, so that a reader sees at once
// whether this machine lies inside and meets the goal. Apart from Google
// Benchmark, so that the tests can print rows.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

#include "ReadmeFigures.h"

namespace benchfigures {

// A row of a closing table: a recorded figure in `unit` ("us" or "x"),
// `scale` times what was recorded, beside the README's range and goal for it
// where a README quotes it (ReadmeFigures.h). `goal` is the goal of a figure
// no README quotes (a ceiling; 0: none).
struct Row {
    std::string figure;
    const char* unit;
    double scale;
    double goal;
};

// "  figure   1.55 x  README 0.90-2.86 x: inside  goal 2.50 x: met": `value`
// (in the row's unit) with the README's part where a README quotes the
// figure, the goal's where it has one: the README's goal for a quoted
// figure, else the row's.
inline void printValue(FILE* out, const char* program, const Row& row, double value) {
    std::fprintf(out, "  %-44s %7.2f %-2s", row.figure.c_str(), value, row.unit);
    double goal = row.goal;
    if (const readmefigures::Figure* f = readmefigures::find(program, row.figure)) {
        const double shown = std::round(value * std::pow(10.0, f->digits)) / std::pow(10.0, f->digits);
        const char* where = shown < f->low ? "below" : shown > f->high ? "above" : "inside";
        std::fprintf(out, "  README %.*f-%.*f %s: %s", f->digits, f->low, f->digits, f->high, row.unit, where);
        goal = f->goal;
    }
    if (goal > 0.0)
        // judged on the figure as printed, as the README's range is
        std::fprintf(out, "  goal %.2f %s: %s", goal, row.unit,
                     std::round(value * 100.0) / 100.0 <= goal ? "met" : "not met");
    std::fprintf(out, "\n");
}

}  // namespace benchfigures
