// Signals of a scenario: a value as a function of time, with optional dips.
// Scenario channels and the plant's drive signals (speed, turbine torque) are
// both signals. A signal may be asked for any time in any order; it keeps a
// cursor on its time table, so that a run whose time increases pays a
// constant cost per step however long the table is (one signal is therefore
// read by one thread at a time).
#pragma once

#include <cstddef>
#include <vector>

namespace simhost {

struct Source {
    enum class Kind { Constant, Step, Ramp, Sine, Angle, Points };
    Kind kind = Kind::Constant;
    double a = 0, b = 0, c = 0, d = 0;  // meaning by kind, see value()
    std::vector<double> points;         // Points: t0, v0, t1, v1, ... (times not decreasing)
    double value(double t) const;

private:
    mutable size_t at_ = 0;  // Points: the pair the last value() used
};

struct Dip {
    double t0 = 0, duration = 0, level = 1;
};

struct ChannelPlan {
    Source source;
    // Sorted by start, none overlapping another (the scenario reader refuses
    // overlaps and sorts them), so at most one holds a time.
    std::vector<Dip> dips;
    bool given = false;  // a scenario statement sets this signal
    double value(double t) const;

private:
    mutable size_t dipAt_ = 0;  // the dip the last value() looked at
};

}  // namespace simhost
