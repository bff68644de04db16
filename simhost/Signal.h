// Signals of a scenario: a value as a function of time, with optional dips.
// Scenario channels and the plant's drive signals (speed, turbine torque) are
// both signals. A signal may be asked for any time in any order; it keeps a
// cursor on its time table, so that a run whose time increases pays a
// constant cost per step however long the table is (one signal is therefore
// read by one thread at a time).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace simhost {

struct Source {
    enum class Kind { Constant, Step, Ramp, Sine, Angle, Points };
    Kind kind = Kind::Constant;
    double a = 0, b = 0, c = 0, d = 0;  // meaning by kind, see value()
    std::vector<double> points;         // Points: t0, v0, t1, v1, ... (times not decreasing)
    double value(double t) const;
    // Entries of the time table the cursor has walked past or bisected over
    // since the source was made: a run whose time increases moves it at most
    // once past each point, whatever the number of steps.
    uint64_t cursorMoves() const { return moves_; }

private:
    mutable size_t at_ = 0;  // Points: the pair the last value() used
    mutable uint64_t moves_ = 0;
};

struct Dip {
    double t0 = 0, duration = 0, level = 1;
    int line = 0;  // scenario line that gave it (Scenario::at names it)
};

struct ChannelPlan {
    Source source;
    // Sorted by start, none overlapping another (the scenario reader refuses
    // overlaps and sorts them), so at most one holds a time.
    std::vector<Dip> dips;
    bool given = false;  // a scenario statement sets this signal
    double value(double t) const;
    // Moves of the dip cursor and of the source's own (see Source::cursorMoves).
    uint64_t cursorMoves() const { return dipMoves_ + source.cursorMoves(); }

private:
    mutable size_t dipAt_ = 0;  // the dip the last value() looked at
    mutable uint64_t dipMoves_ = 0;
};

// The lowest and highest value `s` takes for t in [0, tEnd] (a sine: its
// peaks; an angle: 0 and 2 pi), found without overflow and without moving the
// source's cursor. False, with the reason in `why` when given ("v1 - v0
// overflows"), where a value, or a quantity that value() computes on the way
// to one, is not a finite number for some t in [0, tEnd].
bool sourceRange(const Source& s, double tEnd, double& lo, double& hi, std::string* why = nullptr);

}  // namespace simhost
