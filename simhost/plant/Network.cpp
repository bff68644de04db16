#include "Network.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "DfigPlant.h"
#include "MorrowfenPlant.h"
#include "TarnveilPlant.h"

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

SegmentLog::SegmentLog(std::vector<std::string> names, int window, double h)
    : names_(std::move(names)), window_(window), h_(h), ring_(names_.size() * static_cast<size_t>(window)) {}

void SegmentLog::start(double t, std::string label) {
    if (t0_ >= 0) closed_.push_back(close(t));
    t0_ = t;
    label_ = std::move(label);
    count_ = 0;
}

void SegmentLog::add(const double* values) {
    const size_t n = names_.size();
    std::copy(values, values + n, ring_.begin() + static_cast<long>(n * static_cast<size_t>(count_ % window_)));
    ++count_;
}

std::string SegmentLog::close(double tEnd) const {
    char buf[96];
    const long used = std::min<long>(count_, window_);
    std::snprintf(buf, sizeof buf, "%.6g-%.6g s", t0_, tEnd);
    std::string line = buf;
    line += " " + label_ + ":";
    const size_t n = names_.size();
    for (size_t q = 0; q < n; ++q) {
        double sum = 0;
        for (long r = 0; r < used; ++r) sum += ring_[static_cast<size_t>(r) * n + q];
        std::snprintf(buf, sizeof buf, " %s %.4g", names_[q].c_str(), used ? sum / static_cast<double>(used) : NAN);
        line += buf;
    }
    return line;
}

std::vector<std::string> SegmentLog::lines(double tEnd) const {
    if (names_.empty()) return {};
    char buf[96];
    std::snprintf(buf, sizeof buf, "steady values (means over the last %.6g ms of each stretch):", window_ * h_ * 1e3);
    std::vector<std::string> out = {buf};
    for (const std::string& l : closed_) out.push_back("  " + l);
    if (t0_ >= 0) out.push_back("  " + close(tEnd));
    return out;
}

double paramValue(const std::vector<ParamInfo>& table,
                  const std::vector<std::pair<std::string, double>>& settings, const char* name) {
    for (auto it = settings.rbegin(); it != settings.rend(); ++it)
        if (it->first == name) return it->second;
    for (const ParamInfo& p : table)
        if (std::string(p.name) == name) return p.value;
    return NAN;
}

std::vector<std::string> networksFor(const std::string& model) {
    if (model == "quellmark") return {"dfig"};
    if (model == "tarnveil") return {"svg"};
    if (model == "morrowfen") return {"cascaded_svg"};
    return {};
}

const std::vector<ParamInfo>& networkParams(const std::string& network) {
    static const std::vector<ParamInfo> none;
    if (network == "dfig") return DfigPlant::params();
    if (network == "svg") return TarnveilPlant::params();
    if (network == "cascaded_svg") return MorrowfenPlant::params();
    return none;
}

std::vector<std::string> networkSignals(const std::string& network) {
    if (network == "dfig") return DfigPlant::signalNames();
    return {};
}

std::string checkPlantSetting(const std::string& network, const std::string& name, double value,
                              std::string& warning) {
    (void)value;
    warning.clear();
    const auto& table = networkParams(network);
    if (std::none_of(table.begin(), table.end(), [&](const ParamInfo& p) { return name == p.name; }))
        return "network " + network + " has no parameter '" + name + "'";
    return "";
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
    if (spec.network == "svg") return std::make_unique<TarnveilPlant>(spec, h);
    if (spec.network == "cascaded_svg") return std::make_unique<MorrowfenPlant>(spec, h);
    error = "network '" + spec.network + "' is not built";
    return nullptr;
}

}  // namespace simhost::plant
