// Scenarios: the host inputs of a run as functions of time, and the run length.
//
// Text format, one statement per line, '#' starts a comment, "a = b" and "a=b" read alike
// (`simhost help scenario` prints the same with an example of each line):
//   duration <s>                               run length (steps = round(duration / 5e-5)),
//                                              one step (5e-5 s) up to kMaxDuration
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
//   <channel> = pwl <t0> <v0> <t1> <v1> ...     piecewise linear, held before t0 and after the
//                                              last point; a time given twice is a step
// Networks (the plant closes the model's loops; see plant/Network.h):
//   network <name>                             "none" or one of the model's networks; a model
//                                              with a network runs in its first one by default
//   plant <name> <value>                       plant parameter (`simhost channels <model>` lists them)
//   <signal> = <source>                        drive signal of the network (speed in rpm, ...)
//   grid dip <t0> <duration> <level> [<level_b> <level_c>] [ramp <s>]
//                                              source voltage in pu of rated, one level for all
//                                              phases or one per phase; optional linear return
//   grid swell ...                             the same as dip, levels above 1
//   grid jump <t0> <deg>                       phase jump of the source
//   grid freq <t0> <hz> [ramp <s>]             frequency step, or ramp over s seconds
// Plots:
//   plot <channel> [<channel> ...]             one panel of `--plot` (outputs, inputs or
//                                              probes); plot lines replace the model's panels
// Strict: a channel, drive signal, parameter, plant parameter, network or
// duration given twice, overlapping dips on one channel or overlapping grid
// events of one kind, an unknown word and a NaN or infinite number are refused.
// A channel is a model input name or its index. Channels that no statement
// sets are 0 (or the network's default for them). With a network, a statement
// on a channel the network forms overrides the network's value. Step k
// (k = 1, 2, ...) is taken at time k * 5e-5 s.
#pragma once

#include <string>
#include <vector>

#include "ModelInfo.h"
#include "Signal.h"
#include "plant/Network.h"

namespace simhost {


// The longest run a scenario may ask for, s.
constexpr double kMaxDuration = 3600.0;

// A panel of the run's plot: its channels (outputs, inputs or network probes) by name.
struct PlotLine {
    int line = 0;
    std::vector<std::string> channels;
};

struct Scenario {
    double duration = 0.0;
    long steps() const;
    std::vector<ChannelPlan> inputs;                    // one per model input
    std::vector<std::pair<int, double>> params;         // overrides of the default parameters
    plant::PlantSpec plant;                             // the network and what drives it
    std::vector<PlotLine> plots;                        // empty: the model's default panels
    void fillInputs(double t, double* in) const;        // all inputs at time t
};

// Parses scenario text for `model`. On error returns false and sets `error`
// to one line naming the line number and the fault.
bool parseScenario(const std::string& text, const ModelInfo& model, Scenario& out,
                   std::string& error);

// Index of a channel given by name or number, or -1.
int channelIndex(const std::vector<std::string>& names, const std::string& token);

}  // namespace simhost
