/*
 * Builds the text listing of a model's channels as aligned tables, followed by a section for each
 * registry network of that model. Everything is appended to one string in print order:
 * channelsText writes the model's own tables, then appendNetwork adds a network's header, inputs,
 * probes and parameters. Probes and parameters are first turned into ChannelInfo rows, so that
 * appendTable lays out every table alike.
 */
#include <simhost/ChannelsCommand.h>

#include <algorithm>
#include <vector>

#include <simhost/Loader.h>
#include <simhost/measure/Operation.h>
#include <simhost/Text.h>
#include <simhost/plant/Network.h>

namespace simhost {

namespace {

// One table of channels: index (its place in the list, or `index`), name, unit, meaning.
void appendTable(std::string& out, const std::string& title, const std::vector<ChannelInfo>& channels,
                 const std::vector<size_t>& index = {}) {
    // An empty list prints no title either, so callers need not test for it.
    if (channels.empty()) return;
    // Both widths start at 4, so the "-" shown for a missing unit always fits and the padding
    // below cannot wrap.
    size_t nameW = 4, unitW = 4;
    for (const auto& c : channels) nameW = std::max(nameW, c.name.size()), unitW = std::max(unitW, c.unit.size());
    out += title + " (" + std::to_string(channels.size()) + "):\n";
    for (size_t i = 0; i < channels.size(); ++i) {
        const auto& c = channels[i];
        const std::string at = std::to_string(i < index.size() ? index[i] : i);
        const std::string unit = c.unit.empty() ? "-" : c.unit;
        // Indices are right-aligned in three places: "7" gets two spaces before it, and the min
        // keeps the unsigned subtraction from wrapping for "1000".
        out += "  " + std::string(3 - std::min<size_t>(3, at.size()), ' ') + at + "  " + c.name +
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

// The inputs the network forms every step and those it gives a value unless a scenario line does.
void appendNetworkInputs(std::string& out, const ModelInfo& m, const plant::NetworkEntry& net) {
    std::string error, formed;
    // The inputs a network forms or sets are asked of a built instance, made here with the other
    // spec fields empty and never stepped. If it cannot be built, this part is left out and
    // appendNetwork goes on with the probes.
    const auto built = plant::makeNetwork(m.name, plant::PlantSpec{net.name, {}, {}, {}}, kHostStep, error);
    if (!built) return;
    const std::vector<int>& owned = built->ownedInputs();
    std::vector<ChannelInfo> set;
    // The model's input number for each row of `set`, filled in step with it: defaults on inputs 4
    // and 9 are printed as 4 and 9, not as 0 and 1.
    std::vector<size_t> at;
    for (size_t i = 0; i < m.inputChannels.size(); ++i) {
        const ChannelInfo& c = m.inputChannels[i];
        double v = 0;
        // Ownership is tested first, so an input the network forms is not listed a second time
        // with a default.
        if (std::find(owned.begin(), owned.end(), static_cast<int>(i)) != owned.end())
            formed += (formed.empty() ? "" : ", ") + c.name;
        else if (built->defaultInput(static_cast<int>(i), v))
            set.push_back({c.name + " = " + formatG(v, 10), c.unit, c.meaning}), at.push_back(i);
    }
    out += "  inputs network " + std::string(net.name) + " forms from the plant every step: " +
           (formed.empty() ? "none" : formed) + "\n";
    appendTable(out, "  inputs network " + std::string(net.name) + " sets unless a scenario line does", set, at);
}

void appendNetwork(std::string& out, const ModelInfo& m, const plant::NetworkEntry& net) {
    std::vector<ChannelInfo> probes, params;
    for (const plant::ProbeInfo& p : net.probes) probes.push_back({p.name, p.unit, p.meaning});
    for (const plant::ParamInfo& p : net.params()) params.push_back({p.name, p.unit, describe(p)});
    std::string signals;
    for (const char* s : net.signals) signals += (signals.empty() ? "" : ", ") + std::string(s);
    out += "network " + std::string(net.name) + (signals.empty() ? "" : ": drive signals " + signals) + "\n";
    appendNetworkInputs(out, m, net);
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
        for (const ModelInfo::SignConvention& c : m.conventions) out += "  " + c.line() + "\n";
    }
    out += OperationWatch::rules(m);
    // Sections follow registry order; a model without a network ends after the rules above.
    for (const plant::NetworkEntry& net : plant::networkRegistry())
        if (m.name == net.model) appendNetwork(out, m, net);
    return out;
}

}  // namespace simhost
