#include <simhost/ChannelRef.h>

#include <algorithm>
#include <cmath>

#include <simhost/StepView.h>
#include <simhost/plant/Network.h>

namespace simhost {

namespace {

// The probes of the scenario's network, from its registry entry (no plant is built).
std::vector<std::string> probeNamesOf(const ModelInfo& model, const Scenario& scenario,
                                      std::vector<std::string>* units = nullptr) {
    const plant::NetworkEntry* e = plant::findNetwork(scenario.plant.network);
    if (!e || model.name != e->model) return {};
    std::vector<std::string> names;
    for (const plant::ProbeInfo& p : e->probes) {
        names.emplace_back(p.name);
        if (units) units->emplace_back(p.unit);
    }
    return names;
}

}  // namespace

bool resolveChannels(const ModelInfo& model, const Scenario& scenario, const std::vector<std::string>& names,
                     std::vector<ChannelRef>& refs, std::string& bad) {
    std::vector<std::string> units;
    const std::vector<std::string> probes = probeNamesOf(model, scenario, &units);
    refs.clear();
    for (const std::string& n : names) {
        ChannelRef c;
        c.name = n;
        if (int i = channelIndex(model.outputs, n); i >= 0) {
            c.source = ChannelRef::Source::Output, c.index = i, c.name = model.outputs[static_cast<size_t>(i)];
        } else if (int j = channelIndex(model.inputs, n); j >= 0 && n == model.inputs[static_cast<size_t>(j)]) {
            c.source = ChannelRef::Source::Input, c.index = j;
        } else if (auto p = std::find(probes.begin(), probes.end(), n); p != probes.end()) {
            c.source = ChannelRef::Source::Probe, c.index = static_cast<int>(p - probes.begin());
            c.unit = units[static_cast<size_t>(c.index)];
        } else {
            bad = n;
            return false;
        }
        refs.push_back(c);
    }
    return true;
}

double StepView::value(const ChannelRef& c) const {
    const auto i = static_cast<size_t>(c.index);
    switch (c.source) {
    case ChannelRef::Source::Output: return outputs[i];
    case ChannelRef::Source::Input: return inputs[i];
    case ChannelRef::Source::Probe: return i < probes.size() ? probes[i] : NAN;
    }
    return NAN;
}

std::string plotUnit(std::string unit) {
    if (unit == "-") return "";
    std::replace(unit.begin(), unit.end(), '*', ' ');
    return unit;
}

std::string plotAxisOf(const std::string& declared) {
    const std::string unit = plotUnit(declared);
    for (const std::string power : {"W", "var", "VA"}) {
        const std::size_t prefix = unit.size() - power.size();  // k, M, G: one letter or none
        if (unit.size() >= power.size() && prefix <= 1 && unit.compare(prefix, power.size(), power) == 0)
            return unit.substr(0, prefix) + "VA";
    }
    return unit;
}

}  // namespace simhost
