// `simhost channels <model>`: the model's host channels and, from the network
// registry, each of its networks' drive signals, probes and plant parameters
// with their ranges.
#pragma once

#include <string>

#include <simhost/ModelInfo.h>

namespace simhost {

// The text `simhost channels <model>` prints.
std::string channelsText(const ModelInfo& model);

}  // namespace simhost
