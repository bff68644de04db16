// Scenarios: the host inputs of a run as functions of time, and the run length.
//
// Text format, one statement per line, '#' starts a comment:
//   duration <s>                               run length (steps = round(duration / 5e-5))
//   param <index> <value>                      parameter array element
//   <channel> = const <v>
//   <channel> = step <t> <before> <after>      value jumps at t
//   <channel> = ramp <t0> <t1> <v0> <v1>       v0 before t0, linear to v1 at t1, v1 after
//   <channel> = sine <amplitude> <freq_hz> <phase_deg> [<offset>]
//   <channel> = angle <freq_hz> [<phase_deg>]   rotating angle in rad, wrapped into [0, 2*pi)
//   sine3 <chA> <chB> <chC> <amplitude> <freq_hz> <phase_deg>
//                                              balanced set: B lags A by 120 deg, C leads by 120
//   dip <t0> <duration> <level> <channel> [<channel> ...]
//                                              those channels are scaled by level in [t0, t0+duration)
// A channel is a model input name or its index. Channels that no statement
// sets are 0. Step k (k = 1, 2, ...) is taken at time k * 5e-5 s.
#pragma once

#include <string>
#include <vector>

#include "ModelInfo.h"

namespace simhost {

struct Source {
    enum class Kind { Constant, Step, Ramp, Sine, Angle };
    Kind kind = Kind::Constant;
    double a = 0, b = 0, c = 0, d = 0;  // meaning by kind, see value()
    double value(double t) const;
};

struct Dip {
    double t0 = 0, duration = 0, level = 1;
};

struct ChannelPlan {
    Source source;
    std::vector<Dip> dips;
    double value(double t) const;
};

struct Scenario {
    double duration = 0.0;
    long steps() const;
    std::vector<ChannelPlan> inputs;                    // one per model input
    std::vector<std::pair<int, double>> params;         // overrides of the default parameters
    void fillInputs(double t, double* in) const;        // all inputs at time t
};

// Parses scenario text for `model`. On error returns false and sets `error`
// to one line naming the line number and the fault.
bool parseScenario(const std::string& text, const ModelInfo& model, Scenario& out,
                   std::string& error);

// Index of a channel given by name or number, or -1.
int channelIndex(const std::vector<std::string>& names, const std::string& token);

}  // namespace simhost
