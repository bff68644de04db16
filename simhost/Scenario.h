// Scenarios: the host inputs of a run as functions of time, the network that
// closes the model's loops and what drives it, the grid events and the run
// length. The text format, what is refused and what is warned about are
// described once, in `simhost help scenario`.
#pragma once

#include <string>
#include <vector>

#include <simhost/ModelInfo.h>
#include <simhost/Signal.h>
#include <simhost/plant/Network.h>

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
    // Lines that are possible but probably not meant ("line N: warning: ..."),
    // in line order, for the caller to print with the scenario's name.
    std::vector<std::string> warnings;
    void fillInputs(double t, double* in) const;        // all inputs at time t
};

// Parses scenario text for `model` and checks every plant setting against the
// network it selects. On error returns false and sets `error` to one line
// naming the line number and the fault.
bool parseScenario(const std::string& text, const ModelInfo& model, Scenario& out,
                   std::string& error);

// Writes the scenario's warnings to standard error, one line each:
// "simhost: <source>: line N: warning: ...".
void printWarnings(const Scenario& scenario, const std::string& source);

// Index of a channel given by name or by its number in plain decimal digits, or -1.
int channelIndex(const std::vector<std::string>& names, const std::string& token);

}  // namespace simhost
