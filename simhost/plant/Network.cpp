#include <simhost/plant/Network.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include <simhost/Text.h>

#include <simhost/plant/DfigPlant.h>
#include <simhost/plant/MorrowfenPlant.h>
#include <simhost/plant/TarnveilPlant.h>

namespace simhost::plant {

const char* Network::firstNonFiniteProbe() const {
    for (size_t i = 0; i < probes_.size(); ++i)
        if (!std::isfinite(probes_[i])) return probeNames_[i].c_str();
    return nullptr;
}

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

double paramValue(const std::vector<ParamInfo>& table, const Settings& settings, const char* name) {
    for (auto it = settings.rbegin(); it != settings.rend(); ++it)
        if (it->first == name) return it->second;
    if (const ParamInfo* p = findParam(table, name)) return p->value;
    return NAN;
}

const ParamInfo* findParam(const std::vector<ParamInfo>& table, const std::string& name) {
    for (const ParamInfo& p : table)
        if (name == p.name) return &p;
    return nullptr;
}

namespace {

std::string withUnit(const std::string& text, const char* unit) {
    return *unit ? text + " " + unit : text;
}

std::string bound(double v) { return formatG(v, 10); }

}  // namespace

std::string rangeText(const ParamInfo& p) {
    const ParamRange& r = p.range;
    if (!r.given) return "any finite number";
    std::string s = r.integer ? "whole number in " : "";
    s += r.loOpen ? "(" : "[";
    s += std::isfinite(r.lo) ? bound(r.lo) : "-inf";
    s += ", ";
    s += std::isfinite(r.hi) ? bound(r.hi) : "inf";
    s += r.hiOpen ? ")" : "]";
    return withUnit(s, p.unit);
}

std::string usualText(const ParamInfo& p) {
    const ParamRange& r = p.range;
    // A band that is the whole range says nothing more.
    if (!r.given || (r.usualLo <= r.lo && r.usualHi >= r.hi)) return "";
    return withUnit(bound(r.usualLo) + " .. " + bound(r.usualHi), p.unit);
}

namespace {

bool inRange(const ParamRange& r, double v) {
    const bool aboveLo = r.loOpen ? v > r.lo : v >= r.lo;
    const bool belowHi = r.hiOpen ? v < r.hi : v <= r.hi;
    return aboveLo && belowHi;
}

// "" when `p` can take `value`; `warning` when it can but rarely should.
std::string checkValue(const ParamInfo& p, double value, std::string& warning) {
    warning.clear();
    if (!std::isfinite(value)) return std::string(p.name) + " must be a finite number";
    const std::string given = std::string(p.name) + " " + formatG(value, 10);
    const std::string what = " (" + std::string(p.meaning) + ")";
    // A whole-number parameter is checked as a number, before anything converts it.
    const ParamRange& r = p.range;
    if (r.integer && (std::floor(value) != value || !inRange(r, value)))
        return given + " is not a " + rangeText(p) + what;
    if (!inRange(r, value)) return given + " is outside its range " + rangeText(p) + what;
    if (value < r.usualLo || value > r.usualHi)
        warning = withUnit(given, p.unit) + " is unusual: usually " + usualText(p) + what;
    return "";
}

// The parameters of the DFIG network that matter only together with others.
std::string dfigTogether(const Settings& s, double h) {
    const auto& t = DfigPlant::params();
    auto P = [&](const char* name) { return paramValue(t, s, name); };
    if (P("start_mode") > 0.5 && !(P("precharge_R") > 0))
        return "precharge_R " + formatG(P("precharge_R"), 10) +
               " is impossible with start_mode 1: a cold start charges the link through it (needs > 0 Ohm)";
    if (P("shaft_mode") > 0.5 && !(P("shaft_H") > 0))
        return "shaft_H " + formatG(P("shaft_H"), 10) +
               " is impossible with shaft_mode 1: the one-mass shaft needs an inertia (> 0 s)";
    if (P("shaft_mode") > 0.5) {
        // The shaft is integrated explicitly: its damping time constant J/D must exceed the step.
        const double omegaRat = P("gsc_SpeedRatRpm") * kPi / 30;
        const double J = 2 * P("shaft_H") * P("generator_PowerRat") / (omegaRat * omegaRat);
        if (P("shaft_D") * h >= J)
            return "shaft_D " + formatG(P("shaft_D"), 10) + " N m s is impossible with shaft_H " +
                   formatG(P("shaft_H"), 10) + " s: the shaft's damping time constant J/D (" +
                   formatG(J / P("shaft_D"), 4) + " s) must be longer than the step";
    }
    return "";
}

template <class Plant>
std::unique_ptr<Network> build(const PlantSpec& spec, double h) {
    return std::make_unique<Plant>(spec, h);
}

}  // namespace

std::span<const NetworkEntry> networkRegistry() {
    // Built on first use, so that it is there for any caller whatever the order of static initialisation.
    static const NetworkEntry registry[] = {
        {"dfig", "quellmark", DfigPlant::params, DfigPlant::kSignals, DfigPlant::probeTable(), build<DfigPlant>,
         dfigTogether},
        {"svg", "tarnveil", TarnveilPlant::params, {}, TarnveilPlant::probeTable(), build<TarnveilPlant>, nullptr},
        {"cascaded_svg", "morrowfen", MorrowfenPlant::params, {}, MorrowfenPlant::probeTable(),
         build<MorrowfenPlant>, nullptr},
    };
    return registry;
}

const NetworkEntry* findNetwork(const std::string& name) {
    for (const NetworkEntry& e : networkRegistry())
        if (name == e.name) return &e;
    return nullptr;
}

std::vector<std::string> networksFor(const std::string& model) {
    std::vector<std::string> names;
    for (const NetworkEntry& e : networkRegistry())
        if (model == e.model) names.emplace_back(e.name);
    return names;
}

const std::vector<ParamInfo>& networkParams(const std::string& network) {
    static const std::vector<ParamInfo> none;
    const NetworkEntry* e = findNetwork(network);
    return e ? e->params() : none;
}

std::vector<std::string> networkSignals(const std::string& network) {
    const NetworkEntry* e = findNetwork(network);
    if (!e) return {};
    return {e->signals.begin(), e->signals.end()};
}

std::string checkPlantSetting(const std::string& network, const std::string& name, double value,
                              std::string& warning) {
    warning.clear();
    const NetworkEntry* e = findNetwork(network);
    if (!e) return "no network '" + network + "'";
    const ParamInfo* p = findParam(e->params(), name);
    if (!p) return "network " + network + " has no parameter '" + name + "'";
    return checkValue(*p, value, warning);
}

std::string checkPlantSettings(const std::string& network, const Settings& settings, double h) {
    const NetworkEntry* e = findNetwork(network);
    if (!e) return "no network '" + network + "'";
    std::string warning;
    for (const auto& [name, value] : settings)
        if (std::string why = checkPlantSetting(network, name, value, warning); !why.empty()) return why;
    return e->checkTogether ? e->checkTogether(settings, h) : "";
}

void requirePlantSettings(const char* network, const Settings& settings, double h) {
    if (std::string why = checkPlantSettings(network, settings, h); !why.empty()) throw std::invalid_argument(why);
}

const PlantSpec& checkedPlant(const char* network, const PlantSpec& spec, double h) {
    requirePlantSettings(network, spec.settings, h);
    return spec;
}

std::unique_ptr<Network> makeNetwork(const std::string& model, const PlantSpec& spec, double h,
                                     std::string& error) {
    error.clear();
    if (spec.network == "none") return nullptr;
    const NetworkEntry* entry = findNetwork(spec.network);
    if (!entry || model != entry->model) {
        error = "model " + model + " has no network '" + spec.network + "'";
        return nullptr;
    }
    if (std::string why = GridSource::check(spec.grid); !why.empty()) {
        error = why;
        return nullptr;
    }
    if (std::string why = checkPlantSettings(spec.network, spec.settings, h); !why.empty()) {
        error = "network " + spec.network + ": " + why;
        return nullptr;
    }
    for (const auto& s : spec.signals)
        if (std::none_of(entry->signals.begin(), entry->signals.end(), [&](const char* n) { return s.first == n; })) {
            error = "network " + spec.network + " has no drive signal '" + s.first + "'";
            return nullptr;
        }
    return entry->make(spec, h);
}

}  // namespace simhost::plant
