/*
 * Turns channel names and numbers into typed indices, and declared units into the labels and axes
 * of a plot. resolveChannels looks through outputs, inputs and probes in turn, using channelIndex,
 * which falls back on plainIndex for numbers. The unit helpers stand apart from that: plotAxisOf
 * starts from plotUnit, so labels and axes spell a unit alike.
 */
#include <simhost/ChannelRef.h>

#include <algorithm>
#include <cmath>

#include <simhost/Text.h>
#include <simhost/plant/Network.h>

namespace simhost {

int plainIndex(const std::string& token, size_t size) {
    // The digit test refuses an empty token, a sign or a space, whatever parseInt64 itself
    // accepts.
    if (token.empty() || !std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    int64_t k = 0;
    if (!parseInt64(token, k) || k >= static_cast<int64_t>(size)) return -1;
    return static_cast<int>(k);
}

int channelIndex(const std::vector<std::string>& names, const std::string& token) {
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == token) return static_cast<int>(i);
    return plainIndex(token, names.size());
}

bool resolveChannels(const ModelInfo& model, const std::string& network, const std::vector<std::string>& names,
                     std::vector<ChannelRef>& refs, std::string& bad) {
    // The probes of the network, from its registry entry (no plant is built).
    std::span<const plant::ProbeInfo> probes;
    if (const plant::NetworkEntry* e = plant::findNetwork(network); e && model.name == e->model)
        probes = e->probes;
    const auto probeNamed = [&](const std::string& n) {
        return std::find_if(probes.begin(), probes.end(), [&](const plant::ProbeInfo& p) { return n == p.name; });
    };
    refs.clear();
    for (const std::string& n : names) {
        ChannelRef c;
        c.name = n;
        // Only outputs can be given by number: with 5 outputs "3" takes the name of output 3,
        // while the number of an input is turned down by the name comparison below.
        if (int i = channelIndex(model.outputs, n); i >= 0) {
            c.source = ChannelRef::Source::Output, c.index = i, c.name = model.outputs[static_cast<size_t>(i)];
        } else if (int j = channelIndex(model.inputs, n); j >= 0 && n == model.inputs[static_cast<size_t>(j)]) {
            c.source = ChannelRef::Source::Input, c.index = j;
        } else if (auto p = probeNamed(n); p != probes.end()) {
            c.source = ChannelRef::Source::Probe, c.index = static_cast<int>(p - probes.begin());
            c.unit = p->unit;
        } else {
            bad = n;
            return false;
        }
        refs.push_back(c);
    }
    return true;
}

std::string plotUnit(std::string unit) {
    if (unit == "-") return "";
    std::replace(unit.begin(), unit.end(), '*', ' ');
    return unit;
}

std::string plotAxisOf(const std::string& declared) {
    const std::string unit = plotUnit(declared);
    for (const std::string power : {"W", "var", "VA"}) {
        // Wraps to a huge value when the unit is shorter than the power, which the tests below
        // reject before compare runs. "kvar" against "var" leaves prefix 1 and gives "kVA".
        const std::size_t prefix = unit.size() - power.size();  // k, M, G: one letter or none
        if (unit.size() >= power.size() && prefix <= 1 && unit.compare(prefix, power.size(), power) == 0)
            return unit.substr(0, prefix) + "VA";
    }
    return unit;
}

}  // namespace simhost
