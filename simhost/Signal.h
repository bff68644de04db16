// Signals of a scenario: a value as a function of time, with optional dips.
// Scenario channels and the plant's drive signals (speed, turbine torque) are
// both signals.
#pragma once

#include <vector>

namespace simhost {

struct Source {
    enum class Kind { Constant, Step, Ramp, Sine, Angle, Points };
    Kind kind = Kind::Constant;
    double a = 0, b = 0, c = 0, d = 0;  // meaning by kind, see value()
    std::vector<double> points;         // Points: t0, v0, t1, v1, ... (times not decreasing)
    double value(double t) const;
};

struct Dip {
    double t0 = 0, duration = 0, level = 1;
};

struct ChannelPlan {
    Source source;
    std::vector<Dip> dips;
    bool given = false;  // a scenario statement sets this signal
    double value(double t) const;
};

}  // namespace simhost
