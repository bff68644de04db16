// A channel of a run by name: a model output, a model input or a network probe.
#pragma once

#include <string>
#include <vector>

#include <simhost/ModelInfo.h>
#include <simhost/Scenario.h>

namespace simhost {

struct ChannelRef {
    enum class Source { Output, Input, Probe } source = Source::Output;
    int index = 0;
    std::string name, unit;
};

// Resolves names against the outputs, then the inputs, then the probes of the
// scenario's network. On failure returns false with the first unknown name in `bad`.
bool resolveChannels(const ModelInfo& model, const Scenario& scenario, const std::vector<std::string>& names,
                     std::vector<ChannelRef>& refs, std::string& bad);

// A declared unit as a plot writes it: "-" is none, a product is written with
// spaces (N*m as N m).
std::string plotUnit(std::string unit);
// The axis a channel of a declared unit is drawn on: channels of one plotUnit
// share one, and so do power units of one prefix (W, var, VA; kW, kvar, kVA; ...).
std::string plotAxisOf(const std::string& unit);

}  // namespace simhost
