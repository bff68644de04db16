// A row of a closing table: a figure just measured beside the range a README
// gives for it over every machine measured so far and beside its goal
// (ReadmeFigures.h), each with its verdict, so that a reader sees at once
// whether this machine lies inside and meets the goal. Apart from Google
// Benchmark, so that the tests can print rows.
#pragma once

#include <cstdio>
#include <cstdlib>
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

// `value` as "%.*f" writes it with `digits` decimals, read back: the figure a
// reader sees (2.505, the double nearest it a little below, is written 2.50).
inline double asWritten(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return std::strtod(text, nullptr);
}

// "  host step, mean   2.52 x  README 1.31-3.06 x: inside  goal 2.50 x: not
// met": `value` (in the row's unit) with the README's part where a README
// quotes the figure, the goal's where it has one: the README's goal for a
// quoted figure, else the row's. The range's verdict is that of the figure
// written with the README's decimals, as the README wrote its machines'
// figures; the goal's that of the figure as the row prints it.
inline void printValue(FILE* out, const char* program, const Row& row, double value) {
    constexpr int kDecimals = 2;  // of the figure as the row prints it
    std::fprintf(out, "  %-44s %7.*f %-2s", row.figure.c_str(), kDecimals, value, row.unit);
    double goal = row.goal;
    if (const readmefigures::Figure* f = readmefigures::find(program, row.figure)) {
        const double shown = asWritten(value, f->digits);
        const char* where = shown < f->low ? "below" : shown > f->high ? "above" : "inside";
        std::fprintf(out, "  README %.*f-%.*f %s: %s", f->digits, f->low, f->digits, f->high, row.unit, where);
        goal = f->goal;
    }
    if (goal > 0.0)
        std::fprintf(out, "  goal %.2f %s: %s", goal, row.unit, asWritten(value, kDecimals) <= goal ? "met" : "not met");
    std::fprintf(out, "\n");
}

}  // namespace benchfigures
