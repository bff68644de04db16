#include "Network.h"

#include <algorithm>
#include <cstdio>

#include "DfigPlant.h"

namespace simhost::plant {

std::vector<std::string> Network::warnings() const {
    std::vector<std::string> lines;
    for (const Warned& w : warned_) {
        if (!w.what) continue;
        char at[48];
        std::snprintf(at, sizeof at, " (first at %.6g s)", w.t);
        lines.push_back(std::string(w.what) + at);
    }
    return lines;
}

std::vector<std::string> networksFor(const std::string& model) {
    if (model == "quellmark") return {"dfig"};
    return {};
}

const std::vector<ParamInfo>& networkParams(const std::string& network) {
    static const std::vector<ParamInfo> none;
    if (network == "dfig") return DfigPlant::params();
    return none;
}

std::vector<std::string> networkSignals(const std::string& network) {
    if (network == "dfig") return DfigPlant::signalNames();
    return {};
}

std::unique_ptr<Network> makeNetwork(const std::string& model, const PlantSpec& spec, double h,
                                     std::string& error) {
    error.clear();
    if (spec.network == "none") return nullptr;
    const auto kinds = networksFor(model);
    if (std::find(kinds.begin(), kinds.end(), spec.network) == kinds.end()) {
        error = "model " + model + " has no network '" + spec.network + "'";
        return nullptr;
    }
    if (std::string why = GridSource::check(spec.grid); !why.empty()) {
        error = why;
        return nullptr;
    }
    const auto& table = networkParams(spec.network);
    for (const auto& [name, value] : spec.settings) {
        bool known = std::any_of(table.begin(), table.end(), [&](const ParamInfo& p) { return name == p.name; });
        if (!known) {
            error = "network " + spec.network + " has no parameter '" + name + "'";
            return nullptr;
        }
    }
    const auto signals = networkSignals(spec.network);
    for (const auto& s : spec.signals)
        if (std::find(signals.begin(), signals.end(), s.first) == signals.end()) {
            error = "network " + spec.network + " has no drive signal '" + s.first + "'";
            return nullptr;
        }
    if (spec.network == "dfig") return std::make_unique<DfigPlant>(spec, h);
    error = "network '" + spec.network + "' is not built";
    return nullptr;
}

}  // namespace simhost::plant
