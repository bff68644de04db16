// The loop around a library: scenario -> network -> inputs -> library ->
// outputs -> network. Without a network the inputs are the scenario's.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <simhost/Scenario.h>
#include <simhost/plant/Network.h>

namespace simhost {

struct ClosedLoop {
    std::unique_ptr<plant::Network> net;
    // Inputs at time t: the scenario's values, then the network's channels,
    // then the scenario's overrides of those.
    void inputs(const Scenario& scenario, double t, double* in) const;
    // The library's outputs of this step act on the network, which advances one step.
    void outputs(const double* out) const;

private:
    // Gathered at the first inputs() call: the network's default inputs on the
    // channels the scenario leaves unset, and which channels the scenario gives.
    mutable std::vector<std::pair<int, double>> defaults_;
    mutable std::vector<int> scenarioChannels_;  // channels the network does not form
    mutable std::vector<int> overrides_;         // channels it forms that the scenario overrides
    mutable bool haveDefaults_ = false;
};

}  // namespace simhost
