#include <simhost/ChannelsCommand.h>

#include <algorithm>
#include <vector>

#include <simhost/Operation.h>
#include <simhost/Text.h>
#include <simhost/plant/Network.h>

namespace simhost {

namespace {

// One table of channels: index, name, unit, meaning.
void appendTable(std::string& out, const std::string& title, const std::vector<ChannelInfo>& channels) {
    if (channels.empty()) return;
    size_t nameW = 4, unitW = 4;
    for (const auto& c : channels) nameW = std::max(nameW, c.name.size()), unitW = std::max(unitW, c.unit.size());
    out += title + " (" + std::to_string(channels.size()) + "):\n";
    for (size_t i = 0; i < channels.size(); ++i) {
        const auto& c = channels[i];
        const std::string index = std::to_string(i);
        const std::string unit = c.unit.empty() ? "-" : c.unit;
        out += "  " + std::string(3 - std::min<size_t>(3, index.size()), ' ') + index + "  " + c.name +
               std::string(nameW - c.name.size(), ' ') + "  " + unit + std::string(unitW - unit.size(), ' ') + "  " +
               c.meaning + "\n";
    }
}

// A plant parameter's meaning with its default, its range and its usual band.
std::string describe(const plant::ParamInfo& p) {
    std::string s = std::string(p.meaning) + " (default " + formatG(p.value, 10) + "), range " + plant::rangeText(p);
    if (std::string usual = plant::usualText(p); !usual.empty()) s += ", usually " + usual;
    return s;
}

void appendNetwork(std::string& out, const plant::NetworkEntry& net) {
    std::vector<ChannelInfo> probes, params;
    for (const plant::ProbeInfo& p : net.probes) probes.push_back({p.name, p.unit, p.meaning});
    for (const plant::ParamInfo& p : net.params()) params.push_back({p.name, p.unit, describe(p)});
    std::string signals;
    for (const char* s : net.signals) signals += (signals.empty() ? "" : ", ") + std::string(s);
    out += "network " + std::string(net.name) + (signals.empty() ? "" : ": drive signals " + signals) + "\n";
    appendTable(out, "  probes of network " + std::string(net.name) + " (CSV columns after the outputs)", probes);
    appendTable(out, "  plant parameters of network " + std::string(net.name) +
                         " (plant <name> <value>; refused outside the range, warned about outside the usual band)",
                params);
}

}  // namespace

std::string channelsText(const ModelInfo& m) {
    std::string out;
    appendTable(out, "inputs", m.inputChannels);
    appendTable(out, "outputs", m.outputChannels);
    appendTable(out, "host parameters", m.parameterChannels);
    if (!m.conventions.empty()) {
        out += "sign conventions:\n";
        for (const std::string& c : m.conventions) out += "  " + c + "\n";
    }
    out += OperationWatch::rules(m);
    for (const plant::NetworkEntry& net : plant::networkRegistry())
        if (m.name == net.model) appendNetwork(out, net);
    return out;
}

}  // namespace simhost
