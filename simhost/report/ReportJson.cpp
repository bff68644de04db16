/*
 * Turns a run report into JSON and back through one field list, ModelReport::fields, which
 * writing, reading and comparing all walk, so a field added there takes part in all three. Rows,
 * States and Steady stand between the report's parallel vectors and JSON lists of objects, holding
 * references to the vectors rather than copies. Writing goes from formatJson through reportToJson
 * to the field list; reading goes from parseReportJson through reportFromJson to the same list,
 * with the report not const. Reading also checks names and places against the model and against
 * the report's own lists, and a mismatch throws Refused with the path of the offending value.
 */
#include <simhost/report/ReportJson.h>

#include <algorithm>
#include <cmath>
#include <tuple>

#include <simhost/Text.h>

namespace simhost {

namespace {

using fieldsDetail::need;
using fieldsDetail::Refused;

// What a list shorter than its rows gives: null for a number, else the empty value.
template <class L>
Json missing(const L&) {
    // A default-constructed number would be 0 and read as a measured value, so a floating-point
    // column gives null. An integer column still gives 0 and a string column "".
    if constexpr (std::is_floating_point_v<typename L::value_type>) return nullptr;
    else return typename L::value_type{};
}

// Parallel lists written as one list of `n` objects, a member per list (a
// list shorter than n gives `missing`); read back, every list has a value per object.
template <class... V>
struct Rows {
    // Used by toJson only: fromJson takes its count from the JSON list, which is why callers that
    // only read pass 0.
    size_t n;
    // References to the caller's vectors, which must outlive this object.
    std::tuple<std::pair<const char*, V&>...> cols;
    Json toJson() const {
        Json a = Json::array();
        for (size_t i = 0; i < n; ++i) {
            Json o = Json::object();
            // Members come out in the order of `cols`. With n = 2 and lists of 2 and 1 values, the
            // second object holds `missing` for the second list; values past n in a longer list
            // are not written.
            std::apply([&](const auto&... c) { ((o[c.first] = i < c.second.size() ? toJsonValue(c.second[i]) : Json(missing(c.second))), ...); }, cols);
            a.push_back(std::move(o));
        }
        return a;
    }
    void fromJson(const Json& j, const std::string& where) {
        need(j, j.is_array(), where, "is not a list");
        // Cleared first, so that reading into lists already filled replaces their values instead
        // of appending to them.
        std::apply([](auto&... c) { (c.second.clear(), ...); }, cols);
        for (size_t i = 0; i < j.size(); ++i) {
            const std::string w = where + "[" + std::to_string(i) + "]";
            need(j[i], j[i].is_object(), w, "is not an object");
            // Each object appends one value to every list, and a missing key is refused, so after
            // a full read all lists have the length of `j`. Callers rely on this when they index
            // several lists with one i. Keys that are not in `cols` are ignored.
            std::apply([&](auto&... c) {
                ((fromJsonValue(need(j[i], j[i].contains(c.first), w + "." + c.first, "is missing")[c.first],
                                c.second.emplace_back(), w + "." + c.first)),
                 ...);
            }, cols);
        }
    }
};
template <class... V>
Rows<V...> rows(size_t n, std::pair<const char*, V&>... cols) {
    return {n, {cols...}};
}
// For a const report V is deduced as a const vector. Rows::fromJson, which clears and appends,
// would not compile for it, but is not instantiated as long as only toJson is called.
template <class V>
std::pair<const char*, V&> col(const char* key, V& v) {
    return {key, v};
}

// The outputs a list belongs to are the model's: written from its table, and
// checked against it when read back.
template <class L>
void checkOutputs(const L& read, const std::vector<std::string>& model, const std::string& where, const char* what) {
    // A list shorter than the model's passes, since the writers stop at the shorter of names and
    // values. For a model with outputs a and b, {a} passes, {b} is refused at [0], and {a, b, c}
    // is refused at [2] with "(none)".
    for (size_t i = 0; i < read.size(); ++i)
        if (i >= model.size() || read[i] != model[i])
            throw Refused(where + "[" + std::to_string(i) + "] is not the model's " + what + " output " +
                          (i < model.size() ? model[i] : "(none)"));
}

// The state changes per state output, each with its name where the model names its values.
template <class H>
struct States {
    const SummarySpec& sum;
    H& history;
    Json toJson() const {
        Json states = Json::array();
        for (size_t i = 0; i < sum.stateOutputs.size() && i < history.size(); ++i) {
            // Null where the model has no codes at all; the inner loop is then skipped and the
            // changes carry no name.
            const StateNames* names = sum.codes ? sum.codes->statesOf(sum.stateOutputs[i]) : nullptr;
            Json changes = Json::array();
            for (const StateChange& c : history[i]) {
                // The name added below is for people: fromJson reads time and value only. A value
                // that matches none of the names gets no "name" member.
                Json one = {{"time", toJsonValue(c.time)}, {"value", toJsonValue(c.value)}};
                if (names)
                    for (const ValueName& n : names->values)
                        if (n.value == c.value) one["name"] = n.name;
                changes.push_back(std::move(one));
            }
            states.push_back({{"output", sum.stateOutputs[i]}, {"changes", std::move(changes)}});
        }
        return states;
    }
    void fromJson(const Json& j, const std::string& where) {
        std::vector<std::string> outputs;
        std::vector<Json> changes;
        // The inner lists are kept as raw JSON in this pass, because each has its own number of
        // rows; the loop below reads them one output at a time.
        rows(0, col("output", outputs), col("changes", changes)).fromJson(j, where);
        checkOutputs(outputs, sum.stateOutputs, where, "state");
        // Sized before the loop, so that an output without changes still keeps its place and
        // history[i] stays the history of state output i.
        history.assign(changes.size(), {});
        for (size_t i = 0; i < changes.size(); ++i) {
            std::vector<double> t, v;
            rows(0, col("time", t), col("value", v)).fromJson(changes[i], where + "[" + std::to_string(i) + "].changes");
            for (size_t k = 0; k < t.size(); ++k) history[i].push_back({t[k], v[k]});
        }
    }
};

// Where a value first was not finite, under `key` its quantity; null: none was.
template <class N>
struct FirstNonFinite {
    // The JSON key that at.quantity goes under: "quantity" for the value that stopped the run,
    // "channel" for the first non-finite output.
    const char* key;
    N& at;
    bool empty() const { return !at.seen(); }
    void clear() { at = {}; }
    template <class R, class F>
    static void fields(R& r, F&& f) {
        f(r.key, r.at.quantity), f("kind", word(r.at.kind, kNonFiniteTokens));
        // Derived from the kind, so it is written for people and not taken from the JSON when
        // reading.
        f("kind_words", writeOnly(std::string(kNonFiniteTokens.words(r.at.kind))));
        f("step", r.at.step), f("time", r.at.time);
    }
};

// The network's steady values: each stretch with whether it is steady
// (plant::SteadyValues), each value under its quantity's name with what it
// does where it is not steady (its kind, and the figures of that kind).
template <class S>
struct Steady {
    S& v;
    Json toJson() const {
        Json stretches = Json::array();
        for (const plant::SteadyValues::Stretch& t : v.stretches) {
            Json values = Json::array(), toggles = Json::array();
            // A quantity not judged: null for its swing, whether it settled, its drift and its line's fit;
            // whether a swing's period is a bound: null of anything but a swing.
            for (size_t q = 0; q < t.values.size() && q < v.names.size(); ++q) {
                plant::SteadyValues::Value x = t.values[q];
                const auto judged = [&](Json j) { return x.judged ? j : Json(nullptr); };
                const bool swings = x.kind == plant::SteadyValues::Kind::Swing;
                values.push_back({{"name", v.names[q]}, {"unit", q < v.units.size() ? v.units[q] : std::string()},
                                  {"mean", toJsonValue(x.mean)}, {"swing", judged(toJsonValue(x.swing))},
                                  {"settled", judged(x.settled)}, {"drift", judged(toJsonValue(x.drift))},
                                  {"drifts", judged(x.drifts)}, {"fit", judged(toJsonValue(x.fit))},
                                  {"kind", word(x.kind, kSteadyKindTokens).toJson()}, {"period", toJsonValue(x.period)},
                                  {"period_at_least", swings ? Json(x.periodAtLeast) : Json(nullptr)},
                                  {"size", toJsonValue(x.size)}, {"at", toJsonValue(x.at)}});
            }
            for (const plant::SteadyValues::Toggle& g : t.toggles)
                toggles.push_back({{"output", g.output}, {"changes", g.changes}, {"frequency", toJsonValue(g.frequency)}});
            // "steady" has three states: true, false, and null where the stretch is neither steady
            // nor not steady. fromJson does not read it; it restores the values that carry the
            // verdicts.
            stretches.push_back({{"from", toJsonValue(t.from)}, {"to", toJsonValue(t.to)}, {"label", t.label},
                                 {"steady", t.steady() ? Json(true) : t.notSteady() ? Json(false) : Json(nullptr)},
                                 {"judged_from", toJsonValue(t.partFrom)}, {"values", std::move(values)},
                                 {"oscillations", std::move(toggles)}});
        }
        return {{"window", toJsonValue(v.window)}, {"stretches", std::move(stretches)}};
    }
    void fromJson(const Json& j, const std::string& where) {
        need(j, j.is_object() && j.contains("window") && j.contains("stretches"), where, "is not the steady values");
        // Reset first, as the stretches are appended below and the old names and units must not
        // remain.
        v = {};
        fromJsonValue(j["window"], v.window, where + ".window");
        std::vector<double> from, to, partFrom;
        std::vector<std::string> label;
        std::vector<Json> values, toggles;
        rows(0, col("from", from), col("to", to), col("label", label), col("judged_from", partFrom),
             col("values", values), col("oscillations", toggles))
            .fromJson(j["stretches"], where + ".stretches");
        for (size_t i = 0; i < from.size(); ++i) {
            const std::string w = where + ".stretches[" + std::to_string(i) + "]";
            plant::SteadyValues::Stretch& t = v.stretches.emplace_back();
            t.from = from[i], t.to = to[i], t.partFrom = partFrom[i];
            t.label = label[i];
            std::vector<std::string> names, units, outputs;
            std::vector<double> mean, swing, drift, fit, period, size, at, frequency;
            std::vector<Json> settled, drifts, kind, periodAtLeast;
            std::vector<long> changes;
            rows(0, col("name", names), col("unit", units), col("mean", mean), col("swing", swing),
                 col("settled", settled), col("drift", drift), col("drifts", drifts), col("fit", fit),
                 col("kind", kind), col("period", period), col("period_at_least", periodAtLeast), col("size", size),
                 col("at", at))
                .fromJson(values[i], w + ".values");
            // Names and units are stored once for all stretches but written in each, so the first
            // stretch sets them and every later one must repeat them in the same order. With no
            // stretches they stay empty.
            if (i == 0) v.names = names, v.units = units;
            if (names != v.names || units != v.units) throw Refused(w + ".values is not one per quantity");
            for (size_t q = 0; q < names.size(); ++q) {
                // Judged: both verdicts true or false; not judged: both null.
                const std::string path = w + ".values[" + std::to_string(q) + "]";
                // There is no "judged" key: the type of "settled" tells it, and "drifts" must then
                // agree. Settled true with drifts null is refused, as is settled null with drifts
                // false.
                const bool judged = settled[q].is_boolean();
                need(settled[q], judged || settled[q].is_null(), path + ".settled", "is not true, false or null");
                need(drifts[q], judged ? drifts[q].is_boolean() : drifts[q].is_null(), path + ".drifts",
                     judged ? "is not true or false" : "is not null, as settled is");
                plant::SteadyValues::Value x;
                x.mean = mean[q], x.swing = swing[q], x.judged = judged, x.drift = drift[q], x.fit = fit[q];
                // A quantity not judged gets settled true and drifts false, so neither verdict
                // speaks against it. The test of `judged` also comes first because get<bool>()
                // throws on null.
                x.settled = !judged || settled[q].get<bool>();
                x.drifts = judged && drifts[q].get<bool>();
                x.period = period[q], x.size = size[q], x.at = at[q];
                // Read after judged, settled and drifts are set, because the check that follows
                // compares the kind with x.notSteady(). Settled false with a null kind is refused,
                // and so is a swing on a quantity that is settled and does not drift.
                word(x.kind, kSteadyKindTokens).fromJson(kind[q], path + ".kind");
                // What it does, where and only where it is not steady.
                need(kind[q], (x.kind != plant::SteadyValues::Kind::Steady) == x.notSteady(), path + ".kind",
                     x.notSteady() ? "is null, though settled or drifts says it is not steady"
                                   : "is given, though settled and drifts say it is steady or not judged");
                // Whether a swing's period is a bound: given of a swing, null of anything else.
                const bool swings = x.kind == plant::SteadyValues::Kind::Swing;
                need(periodAtLeast[q], swings ? periodAtLeast[q].is_boolean() : periodAtLeast[q].is_null(),
                     path + ".period_at_least", swings ? "is not true or false" : "is not null, as kind is no swing");
                // `swings` is tested first, since for any other kind the JSON value is null and
                // get<bool>() would throw.
                x.periodAtLeast = swings && periodAtLeast[q].get<bool>();
                // Its kind's figures, and no other kind's: a swing's period, a step's size and time, a
                // settling's time (null: not within its band by the end).
                using Kind = plant::SteadyValues::Kind;
                // `of` says that the figure belongs to this kind, `needed` that it must then be
                // finite. A figure that does not belong must be NaN, which is what null reads as;
                // `no` words that refusal.
                const auto figure = [&](double f, const char* key, bool of, bool needed, const char* no) {
                    const std::string field = path + "." + key;
                    if (of && needed && !std::isfinite(f))
                        throw Refused(field + " is not a number, as kind is " + kSteadyKindTokens.token(x.kind));
                    if (!of && !std::isnan(f)) throw Refused(field + " is not null, as kind is " + no);
                };
                const bool steps = x.kind == Kind::Step;
                // So a swing needs its period and may have neither size nor time; a step needs
                // size and time and no period; a settling may have a time or null, and nothing
                // else. A steady quantity has all three null.
                figure(x.period, "period", swings, true, "no swing");
                figure(x.size, "size", steps, true, "no step");
                figure(x.at, "at", steps || x.kind == Kind::Settling, steps, "neither step nor settling");
                t.values.push_back(x);
            }
            rows(0, col("output", outputs), col("changes", changes), col("frequency", frequency))
                .fromJson(toggles[i], w + ".oscillations");
            for (size_t k = 0; k < outputs.size(); ++k) t.toggles.push_back({outputs[k], changes[k], frequency[k]});
        }
    }
};

// An entry's stops and faults are places in the report's own lists.
void checkPlaces(const RunReport& r) {
    for (size_t i = 0; i < r.rideThrough.size(); ++i) {
        // Places count from 0: with 2 stops, 0 and 1 pass and 2 is refused. Any place works only
        // as an index, so one out of range would reach past the end of the list in whatever uses
        // it.
        auto check = [&](const std::vector<size_t>& places, size_t n, const std::string& list) {
            for (size_t k : places)
                if (k >= n)
                    throw Refused("report.ride_through[" + std::to_string(i) + "]." + list + " holds " +
                                  std::to_string(k) + ", not a place in report." + list);
        };
        check(r.rideThrough[i].verdict.stops, r.stops.size(), "stops");
        check(r.rideThrough[i].verdict.trips, r.faults.size(), "faults");
        check(r.rideThrough[i].faults, r.faults.size(), "faults");
    }
}

// The report of `model` as one record: its field list.
template <class R>
struct ModelReport {
    const ModelInfo& model;
    // R is const RunReport when writing or comparing and plain RunReport when reading; the field
    // list tests this constness to run its checks only on a read.
    R& r;
    template <class M, class F>
    static void fields(M& m, F&& f) {
        R& r = m.r;
        const SummarySpec& sum = m.model.summary;
        f("format_version", FormatVersion{});
        f("model", r.model), f("failure", orNull(r.failure)), f("warnings", r.warnings), f("steps", r.steps);
        f("start", r.startTime), f("end", r.endTime);
        f("resume_caveat", tokenOrNull(r.resumeCaveat, kResumeCaveatTokens));
        // The held state's words name what the model's snapshot leaves out.
        f("resume_caveat_words",
          writeOnly(r.resumeCaveat == ResumeCaveat::None ? Json(nullptr)
                    : r.resumeCaveat == ResumeCaveat::HeldState
                        ? Json(std::string(kResumeCaveatTokens.words(r.resumeCaveat)) + ": " + m.model.snapshotCaveat)
                        : Json(std::string(kResumeCaveatTokens.words(r.resumeCaveat)))));
        f("window", both(nullAs(r.windowFrom, 0.0), nullAs(r.windowTo, INFINITY))), f("tripped", r.tripped);
        f("first_running", r.firstRunning), f("first_run_command", r.firstRunCommand);
        f("states", States{sum, r.stateHistory}), f("faults", r.faults);
        f("fault_record", tokenOrNull(r.faultRecord, kFaultRecordTokens));
        f("fault_record_words", writeOnly(orNull(std::string(kFaultRecordTokens.words(r.faultRecord)))));
        f("tripped_before_restored_start", orNull(r.trippedBefore));
        f("stops", r.stops), f("events", r.events);
        // A copy, because a read overwrites the list it is given and the model's own is const. The
        // check after the read compares this copy with the model's.
        std::vector<std::string> outputs(sum.finalOutputs);
        // With 5 output names and 3 final values, 3 rows are written; the min and max lists may be
        // shorter still and then give `missing`.
        f("final", rows(std::min(outputs.size(), r.finalValue.size()), col("output", outputs),
                        col("final", r.finalValue), col("min", r.minValue), col("max", r.maxValue),
                        col("nan_steps", r.nanSteps)));
        if constexpr (!std::is_const_v<R>) checkOutputs(outputs, sum.finalOutputs, "report.final", "final");
        f("network", NetworkPart<R>{r});
        f("non_finite_outputs", NonFiniteCount<R>{r});
        f("stopped_non_finite", orNull(FirstNonFinite{"quantity", r.stoppedNonFinite}));
        f("ride_through", whenGiven(r.rideThroughMeasured, r.rideThrough));
        f("saved_state", orNull(r.saved)), f("console", r.console);
        // Last in the list on purpose: checkPlaces needs the stops, faults and ride-through
        // entries to be read already. When writing, a differing model name is not refused, as
        // reportToJson puts the model's in its place.
        if constexpr (!std::is_const_v<R>) {
            if (r.model != m.model.name) throw Refused("report.model is " + r.model + ", not " + m.model.name);
            checkPlaces(r);
        }
    }
    // The network's name, its probes (final, min, max in the window, steps
    // not a number), its lines and its steady values.
    template <class Q>
    struct NetworkPart {
        // The whole report, not a part of it: the network's values lie flat in the report and are
        // only grouped under "network" in the JSON.
        Q& r;
        template <class M, class F>
        static void fields(M& m, F&& f) {
            f("name", m.r.network);
            f("probes", rows(m.r.probeNames.size(), col("name", m.r.probeNames), col("unit", m.r.probeUnits),
                             col("final", m.r.probeFinal), col("min", m.r.probeMin), col("max", m.r.probeMax),
                             col("nan_steps", m.r.probeNan)));
            f("lines", m.r.networkLines), f("steady", Steady{m.r.steady});
        }
    };
    template <class Q>
    struct NonFiniteCount {
        Q& r;
        template <class M, class F>
        static void fields(M& m, F&& f) {
            f("count", m.r.nonFiniteOutputs), f("first", orNull(FirstNonFinite{"channel", m.r.firstNonFiniteOutput}));
        }
    };
};

}  // namespace

Json reportToJson(const ModelInfo& model, const RunReport& report) {
    Json j = toJsonValue(ModelReport<const RunReport>{model, report});
    // Overwrites the report's own name in place, so that reportFromJson, which refuses any other
    // name, accepts the result for the same model.
    j["model"] = model.name;
    return j;
}

std::string formatJson(const ModelInfo& model, const RunReport& report) {
    // Text the model wrote that is not UTF-8 (its console lines are decoded
    // already) is replaced rather than refused.
    return jsonText(reportToJson(model, report));
}

bool reportFromJson(const ModelInfo& model, const Json& j, RunReport& report, std::string& error) {
    // Read into a local report, so a refusal halfway leaves no half-filled one with the caller:
    // `report` is replaced either way, by the full result or by an empty report.
    RunReport r;
    ModelReport<RunReport> m{model, r};
    // The root name "report" begins the paths in refusals; ReportField cuts these six letters off
    // to put the outer record's path there, so the two must change together.
    const bool ok = fromJson(j, m, error, "report");
    report = ok ? std::move(r) : RunReport{};
    return ok;
}

bool sameReport(const ModelInfo& model, const RunReport& a, const RunReport& b) {
    // Goes to the field list directly and not through reportToJson, which would overwrite both
    // model names and hide a difference between them.
    return toJsonValue(ModelReport<const RunReport>{model, a}, true) ==
           toJsonValue(ModelReport<const RunReport>{model, b}, true);
}

bool parseReportJson(const ModelInfo& model, const std::string& text, RunReport& report, std::string& error) {
    // With exceptions off, bad text gives a discarded value instead of a throw, so it must be
    // tested before use. On that path `report` keeps what it held, unlike after a refusal by
    // reportFromJson.
    const Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded()) return refuseWith(error, "the report is not JSON");
    return reportFromJson(model, j, report, error);
}

}  // namespace simhost
