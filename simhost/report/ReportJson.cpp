#include <simhost/report/ReportJson.h>

#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include <simhost/RideThrough.h>

namespace simhost {

using json = nlohmann::ordered_json;

namespace {

// A number, null where it is NaN or infinite (JSON has neither).
json number(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

json nonFiniteAt(const char* key, const NonFiniteAt& f) {
    if (!f.seen()) return nullptr;
    return {{key, f.quantity}, {"kind", f.kind}, {"step", f.step}, {"time", number(f.time)}};
}

json stateChanges(const ModelInfo& model, const RunReport& r) {
    const SummarySpec& sum = model.summary;
    json states = json::array();
    for (size_t i = 0; i < sum.stateOutputs.size() && i < r.stateHistory.size(); ++i) {
        const StateNames* names = sum.codes ? sum.codes->statesOf(sum.stateOutputs[i]) : nullptr;
        json changes = json::array();
        for (const StateChange& c : r.stateHistory[i]) {
            json one = {{"time", number(c.time)}, {"value", number(c.value)}};
            if (names)
                for (const ValueName& n : names->values)
                    if (n.value == c.value) one["name"] = n.name;
            changes.push_back(std::move(one));
        }
        states.push_back({{"output", sum.stateOutputs[i]}, {"changes", std::move(changes)}});
    }
    return states;
}

json faultList(const RunReport& r) {
    json faults = json::array();
    for (const FaultRecord& f : r.faults)
        faults.push_back({{"output", f.output},
                          {"name", f.name},
                          {"value", number(f.value)},
                          {"trip", f.trip},
                          {"counted", f.trip && f.expected.empty()},
                          {"not_counted", f.expected.empty() ? json(nullptr) : json(f.expected)},
                          {"raised", number(f.raised)},
                          {"cleared", number(f.cleared)},
                          {"active_at_end", std::isnan(f.cleared) && !f.latched},
                          {"latched", f.latched},
                          {"converter_running", f.running}});
    return faults;
}

json stopList(const RunReport& r) {
    json stops = json::array();
    for (const ConverterStop& c : r.stops)
        stops.push_back({{"at", number(c.at)},
                         {"run_command", c.runCommand},
                         {"state", c.state},
                         {"faults_active", c.faultsActive},
                         {"running_again", number(c.runningAgain)}});
    return stops;
}

json finalValues(const ModelInfo& model, const RunReport& r) {
    json out = json::array();
    const auto& names = model.summary.finalOutputs;
    for (size_t i = 0; i < names.size() && i < r.finalValue.size(); ++i)
        out.push_back({{"output", names[i]},
                       {"final", number(r.finalValue[i])},
                       {"min", number(r.minValue[i])},
                       {"max", number(r.maxValue[i])},
                       {"nan_steps", r.nanSteps[i]}});
    return out;
}

// The stretches of the steady values, each with whether it settled (plant::SteadyValues).
json steadyPart(const plant::SteadyValues& v) {
    json stretches = json::array();
    for (const plant::SteadyValues::Stretch& t : v.stretches) {
        json values = json::array(), toggles = json::array();
        for (size_t q = 0; q < t.values.size() && q < v.names.size(); ++q)
            values.push_back({{"name", v.names[q]},
                              {"mean", number(t.values[q].mean)},
                              {"swing", number(t.values[q].swing)},
                              {"settled", t.values[q].settled}});
        for (const plant::SteadyValues::Toggle& g : t.toggles)
            toggles.push_back({{"output", g.output}, {"changes", g.changes}, {"frequency", number(g.frequency)}});
        stretches.push_back({{"from", number(t.from)}, {"to", number(t.to)}, {"label", t.label},
                             {"steady", t.steady()}, {"judged_from", number(t.partFrom)}, {"values", std::move(values)},
                             {"period", number(t.period)}, {"oscillations", std::move(toggles)}});
    }
    return {{"window", number(v.window)}, {"stretches", std::move(stretches)}};
}

json networkPart(const RunReport& r) {
    json probes = json::array();
    for (size_t i = 0; i < r.probeNames.size(); ++i)
        probes.push_back({{"name", r.probeNames[i]},
                          {"unit", i < r.probeUnits.size() ? r.probeUnits[i] : std::string()},
                          {"final", number(i < r.probeFinal.size() ? r.probeFinal[i] : NAN)},
                          {"min", number(i < r.probeMin.size() ? r.probeMin[i] : NAN)},
                          {"max", number(i < r.probeMax.size() ? r.probeMax[i] : NAN)},
                          {"nan_steps", i < r.probeNan.size() ? r.probeNan[i] : 0}});
    return {{"name", r.network},
            {"probes", std::move(probes)},
            {"lines", r.networkLines},
            {"steady", steadyPart(r.steady)}};
}

// ---- reading back ----

// A key that is missing or of the wrong kind: its path in the message.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

const json& at(const json& j, const char* key, const std::string& where) {
    if (!j.is_object()) throw Refused(where + " is not an object");
    const auto it = j.find(key);
    if (it == j.end()) throw Refused(where + "." + key + " is missing");
    return *it;
}

double num(const json& j, const char* key, const std::string& where, double null = NAN) {
    const json& v = at(j, key, where);
    if (v.is_null()) return null;
    if (!v.is_number()) throw Refused(where + "." + key + " is not a number");
    return v.get<double>();
}

long whole(const json& j, const char* key, const std::string& where) {
    const json& v = at(j, key, where);
    if (!v.is_number_integer()) throw Refused(where + "." + key + " is not a whole number");
    return v.get<long>();
}

bool flag(const json& j, const char* key, const std::string& where) {
    const json& v = at(j, key, where);
    if (!v.is_boolean()) throw Refused(where + "." + key + " is not true or false");
    return v.get<bool>();
}

std::string text(const json& j, const char* key, const std::string& where, bool nullable = false) {
    const json& v = at(j, key, where);
    if (nullable && v.is_null()) return "";
    if (!v.is_string()) throw Refused(where + "." + key + " is not a string");
    return v.get<std::string>();
}

const json& list(const json& j, const char* key, const std::string& where) {
    const json& v = at(j, key, where);
    if (!v.is_array()) throw Refused(where + "." + key + " is not a list");
    return v;
}

std::vector<std::string> texts(const json& j, const char* key, const std::string& where) {
    std::vector<std::string> out;
    const std::string w = where + "." + key;
    for (const json& v : list(j, key, where)) {
        if (!v.is_string()) throw Refused(w + " holds something other than strings");
        out.push_back(v.get<std::string>());
    }
    return out;
}

NonFiniteAt readNonFinite(const json& j, const char* key, const char* name, const std::string& where) {
    NonFiniteAt f;
    const json& v = at(j, key, where);
    if (v.is_null()) return f;
    const std::string w = where + "." + key;
    f.quantity = text(v, name, w);
    f.kind = text(v, "kind", w);
    f.step = whole(v, "step", w);
    f.time = num(v, "time", w);
    if (f.quantity.empty()) throw Refused(w + "." + name + " is empty");
    return f;
}

void readStates(const ModelInfo& model, const json& j, RunReport& r) {
    const json& states = list(j, "states", "report");
    const auto& outputs = model.summary.stateOutputs;
    r.stateHistory.assign(outputs.size(), {});
    for (size_t i = 0; i < states.size(); ++i) {
        const std::string w = "report.states[" + std::to_string(i) + "]";
        if (i >= outputs.size() || text(states[i], "output", w) != outputs[i])
            throw Refused(w + " is not the model's state output " + (i < outputs.size() ? outputs[i] : "(none)"));
        const json& changes = list(states[i], "changes", w);
        for (size_t k = 0; k < changes.size(); ++k) {
            const std::string wc = w + ".changes[" + std::to_string(k) + "]";
            r.stateHistory[i].push_back({num(changes[k], "time", wc), num(changes[k], "value", wc)});
        }
    }
}

void readFaults(const json& j, RunReport& r) {
    const json& faults = list(j, "faults", "report");
    for (size_t i = 0; i < faults.size(); ++i) {
        const std::string w = "report.faults[" + std::to_string(i) + "]";
        const json& f = faults[i];
        FaultRecord rec;
        rec.output = text(f, "output", w);
        rec.name = text(f, "name", w);
        rec.value = num(f, "value", w);
        rec.trip = flag(f, "trip", w);
        rec.expected = text(f, "not_counted", w, true);
        rec.raised = num(f, "raised", w);
        rec.cleared = num(f, "cleared", w);
        rec.running = flag(f, "converter_running", w);
        rec.latched = flag(f, "latched", w);
        r.faults.push_back(std::move(rec));
    }
}

void readStops(const json& j, RunReport& r) {
    const json& stops = list(j, "stops", "report");
    for (size_t i = 0; i < stops.size(); ++i) {
        const std::string w = "report.stops[" + std::to_string(i) + "]";
        ConverterStop c;
        c.at = num(stops[i], "at", w);
        c.runCommand = flag(stops[i], "run_command", w);
        c.state = text(stops[i], "state", w);
        c.faultsActive = texts(stops[i], "faults_active", w);
        c.runningAgain = num(stops[i], "running_again", w);
        r.stops.push_back(std::move(c));
    }
}

void readEvents(const json& j, RunReport& r) {
    const json& events = list(j, "events", "report");
    for (size_t i = 0; i < events.size(); ++i) {
        const std::string w = "report.events[" + std::to_string(i) + "]";
        r.events.push_back({whole(events[i], "code", w), text(events[i], "name", w), num(events[i], "time", w)});
    }
}

void readFinal(const ModelInfo& model, const json& j, RunReport& r) {
    const json& values = list(j, "final", "report");
    const auto& outputs = model.summary.finalOutputs;
    for (size_t i = 0; i < values.size(); ++i) {
        const std::string w = "report.final[" + std::to_string(i) + "]";
        if (i >= outputs.size() || text(values[i], "output", w) != outputs[i])
            throw Refused(w + " is not the model's final output " + (i < outputs.size() ? outputs[i] : "(none)"));
        r.finalValue.push_back(num(values[i], "final", w));
        r.minValue.push_back(num(values[i], "min", w));
        r.maxValue.push_back(num(values[i], "max", w));
        r.nanSteps.push_back(whole(values[i], "nan_steps", w));
    }
}

void readNetwork(const json& j, RunReport& r) {
    const json& net = at(j, "network", "report");
    r.network = text(net, "name", "report.network");
    const json& probes = list(net, "probes", "report.network");
    for (size_t i = 0; i < probes.size(); ++i) {
        const std::string w = "report.network.probes[" + std::to_string(i) + "]";
        r.probeNames.push_back(text(probes[i], "name", w));
        r.probeUnits.push_back(text(probes[i], "unit", w));
        r.probeFinal.push_back(num(probes[i], "final", w));
        r.probeMin.push_back(num(probes[i], "min", w));
        r.probeMax.push_back(num(probes[i], "max", w));
        r.probeNan.push_back(whole(probes[i], "nan_steps", w));
    }
    r.networkLines = texts(net, "lines", "report.network");
    const json& steady = at(net, "steady", "report.network");
    r.steady.window = num(steady, "window", "report.network.steady");
    const json& stretches = list(steady, "stretches", "report.network.steady");
    for (size_t i = 0; i < stretches.size(); ++i) {
        const std::string w = "report.network.steady.stretches[" + std::to_string(i) + "]";
        const json& s = stretches[i];
        plant::SteadyValues::Stretch t{num(s, "from", w), num(s, "to", w), num(s, "judged_from", w),
                                       text(s, "label", w), {}, num(s, "period", w), {}};
        const json& values = list(s, "values", w);
        for (size_t q = 0; q < values.size(); ++q) {
            const std::string wq = w + ".values[" + std::to_string(q) + "]";
            if (i == 0) r.steady.names.push_back(text(values[q], "name", wq));
            t.values.push_back(
                {num(values[q], "mean", wq), num(values[q], "swing", wq), flag(values[q], "settled", wq)});
        }
        if (t.values.size() != r.steady.names.size()) throw Refused(w + ".values is not one per quantity");
        const json& toggles = list(s, "oscillations", w);
        for (size_t k = 0; k < toggles.size(); ++k) {
            const std::string wk = w + ".oscillations[" + std::to_string(k) + "]";
            t.toggles.push_back({text(toggles[k], "output", wk), whole(toggles[k], "changes", wk),
                                 num(toggles[k], "frequency", wk)});
        }
        r.steady.stretches.push_back(std::move(t));
    }
}

void readRideThrough(const json& j, RunReport& r) {
    const auto it = j.find("ride_through");
    r.rideThroughMeasured = it != j.end();
    if (!r.rideThroughMeasured) return;
    if (!it->is_array()) throw Refused("report.ride_through is not a list");
    for (size_t i = 0; i < it->size(); ++i) {
        RideThroughEntry e;
        std::string why;
        if (!rideThroughFromJson((*it)[i], e, why))
            throw Refused("report.ride_through[" + std::to_string(i) + "]: " + why);
        r.rideThrough.push_back(std::move(e));
    }
}

void readReport(const ModelInfo& model, const json& j, RunReport& r) {
    r = RunReport{};
    r.model = text(j, "model", "report");
    if (r.model != model.name) throw Refused("report.model is " + r.model + ", not " + model.name);
    r.failure = text(j, "failure", "report", true);
    r.warnings = texts(j, "warnings", "report");
    r.steps = whole(j, "steps", "report");
    r.startTime = num(j, "start", "report");
    r.endTime = num(j, "end", "report");
    const json& window = list(j, "window", "report");
    if (window.size() != 2) throw Refused("report.window is not [from, to]");
    r.windowFrom = window[0].is_number() ? window[0].get<double>() : 0.0;
    r.windowTo = window[1].is_number() ? window[1].get<double>() : INFINITY;
    r.tripped = flag(j, "tripped", "report");
    readStates(model, j, r);
    readFaults(j, r);
    readStops(j, r);
    r.runningFrom = num(j, "running_from", "report");
    readEvents(j, r);
    readFinal(model, j, r);
    readNetwork(j, r);
    const json& nf = at(j, "non_finite_outputs", "report");
    r.nonFiniteOutputs = whole(nf, "count", "report.non_finite_outputs");
    r.firstNonFiniteOutput = readNonFinite(nf, "first", "channel", "report.non_finite_outputs");
    r.stoppedNonFinite = readNonFinite(j, "stopped_non_finite", "quantity", "report");
    readRideThrough(j, r);
    r.savedState = text(j, "saved_state", "report", true);
    r.console = texts(j, "console", "report");
}

}  // namespace

json reportToJson(const ModelInfo& model, const RunReport& r) {
    json j;
    j["model"] = model.name;
    j["failure"] = r.failure.empty() ? json(nullptr) : json(r.failure);
    j["warnings"] = r.warnings;
    j["steps"] = r.steps;
    j["start"] = number(r.startTime);
    j["end"] = number(r.endTime);
    j["window"] = {number(r.windowFrom), number(r.windowTo)};
    j["tripped"] = r.tripped;
    j["states"] = stateChanges(model, r);
    j["faults"] = faultList(r);
    j["stops"] = stopList(r);
    j["running_from"] = number(r.runningFrom);
    json events = json::array();
    for (const EventRecord& e : r.events) events.push_back({{"code", e.code}, {"name", e.name}, {"time", number(e.time)}});
    j["events"] = std::move(events);
    j["final"] = finalValues(model, r);
    j["network"] = networkPart(r);
    j["non_finite_outputs"] = {{"count", r.nonFiniteOutputs}, {"first", nonFiniteAt("channel", r.firstNonFiniteOutput)}};
    j["stopped_non_finite"] = nonFiniteAt("quantity", r.stoppedNonFinite);
    if (r.rideThroughMeasured) {
        json entries = json::array();
        for (const RideThroughEntry& e : r.rideThrough) entries.push_back(rideThroughToJson(e));
        j["ride_through"] = std::move(entries);
    }
    j["saved_state"] = r.savedState.empty() ? json(nullptr) : json(r.savedState);
    j["console"] = r.console;
    return j;
}

std::string formatJson(const ModelInfo& model, const RunReport& report) {
    // Text the model wrote that is not UTF-8 (its console lines are decoded
    // already) is replaced rather than refused.
    return reportToJson(model, report).dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

bool reportFromJson(const ModelInfo& model, const json& j, RunReport& report, std::string& error) {
    try {
        readReport(model, j, report);
        return true;
    } catch (const Refused& e) {
        error = e.what();
    } catch (const json::exception& e) {
        error = std::string("report: ") + e.what();
    }
    report = RunReport{};
    return false;
}

bool parseReportJson(const ModelInfo& model, const std::string& text, RunReport& report, std::string& error) {
    const json j = json::parse(text, nullptr, false);
    if (j.is_discarded()) {
        error = "the report is not JSON";
        return false;
    }
    return reportFromJson(model, j, report, error);
}

}  // namespace simhost
