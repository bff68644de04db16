// A channel of a run by name: a model output, a model input or a network probe.
#pragma once

#include <string>
#include <vector>

#include <simhost/ModelInfo.h>

namespace simhost {

// An index written as plain decimal digits, below `size`; -1 otherwise.
int plainIndex(const std::string& token, size_t size);
// Index of a channel given by name or by its number in plain decimal digits, or -1.
int channelIndex(const std::vector<std::string>& names, const std::string& token);

struct ChannelRef {
    enum class Source { Output, Input, Probe } source = Source::Output;
    int index = 0;
    std::string name, unit;
};

// Resolves names against the outputs, then the inputs, then the probes of the
// network of that name (a scenario's plant.network). On failure returns false
// with the first unknown name in `bad`.
bool resolveChannels(const ModelInfo& model, const std::string& network, const std::vector<std::string>& names,
                     std::vector<ChannelRef>& refs, std::string& bad);

// A declared unit as a plot writes it: "-" is none, a product is written with
// spaces (N*m as N m).
std::string plotUnit(std::string unit);
// The axis a channel of a declared unit is drawn on: channels of one plotUnit
// share one, and so do power units of one prefix (W, var, VA; kW, kvar, kVA; ...).
std::string plotAxisOf(const std::string& unit);

}  // namespace simhost
