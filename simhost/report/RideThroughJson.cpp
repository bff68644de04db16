// A ride-through entry as JSON and back: the figures' keys come from the
// figure table, the rest (times, verdict, stops, faults, peaks) are written
// here once; NaN and infinite numbers are null.
#include <simhost/RideThrough.h>

#include <cmath>

#include <nlohmann/json.hpp>

namespace simhost {

namespace {

using json = nlohmann::ordered_json;

json num(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }
json str(const std::string& s) { return s.empty() ? json(nullptr) : json(s); }

// The words of an enumeration in JSON, in its order.
template <class E, std::size_t N>
struct Words {
    const char* const (&words)[N];
    const char* of(E e) const { return words[std::size_t(e)]; }
    bool read(const std::string& w, E& e) const {
        for (std::size_t i = 0; i < N; ++i)
            if (w == words[i]) return e = E(i), true;
        return false;
    }
};
constexpr const char* kMissing[] = {"none", "why", "interrupted", "not running"};
constexpr const char* kWatchEnd[] = {"end of run", "next event", "run off", "set point", "stop"};
constexpr const char* kDisturbance[] = {"none", "no measurement", "not running", "start-up", "event", "set point"};
constexpr Words<Missing, 4> missingWords{kMissing};
constexpr Words<WatchEnd, 5> watchEndWords{kWatchEnd};
constexpr Words<Disturbance, 6> disturbanceWords{kDisturbance};

// A recovery's keys besides its time: "p_recovery_s" -> "p_recovery_missing".
std::string stem(const char* key, const char* suffix) {
    const std::string k = key;
    return k.substr(0, k.size() - 2) + suffix;
}

// A JSON object's members read one by one; the first that is missing or of
// the wrong kind gives the error.
class Reader {
public:
    Reader(const json& j, std::string where, std::string& error) : j_(j), where_(std::move(where)), error_(error) {
        if (!j_.is_object()) fail("", "is not an object");
    }
    bool ok() const { return error_.empty(); }
    const json* at(const char* key) {
        if (!ok()) return nullptr;
        auto it = j_.find(key);
        if (it == j_.end()) {
            fail(key, "is missing");
            return nullptr;
        }
        return &*it;
    }
    // A number or null (NaN).
    void number(const char* key, double& out) {
        const json* v = at(key);
        if (!v) return;
        if (v->is_null()) out = NAN;
        else if (v->is_number()) out = v->get<double>();
        else fail(key, "is not a number or null");
    }
    // A string; null reads as empty where `nullable`.
    void text(const char* key, std::string& out, bool nullable = true) {
        const json* v = at(key);
        if (!v) return;
        if (v->is_string()) out = v->get<std::string>();
        else if (nullable && v->is_null()) out.clear();
        else fail(key, nullable ? "is not a string or null" : "is not a string");
    }
    void flag(const char* key, bool& out) {
        const json* v = at(key);
        if (!v) return;
        if (v->is_boolean()) out = v->get<bool>();
        else fail(key, "is not true or false");
    }
    // One word of an enumeration.
    template <class E, std::size_t N>
    void word(const char* key, const Words<E, N>& words, E& out) {
        std::string w;
        text(key, w, false);
        if (ok() && !words.read(w, out)) fail(key, "is not one of its words");
    }
    // A list of places in another list (whole numbers, 0 or more).
    void places(const char* key, std::vector<std::size_t>& out) {
        const json* v = list(key);
        if (!v) return;
        for (const json& x : *v) {
            if (!x.is_number_unsigned()) return fail(key, "holds a value that is not a place in a list");
            out.push_back(x.get<std::size_t>());
        }
    }
    // A flag or null (false).
    void flagOrNull(const char* key, bool& out) {
        const json* v = at(key);
        if (!v) return;
        if (v->is_boolean()) out = v->get<bool>();
        else if (v->is_null()) out = false;
        else fail(key, "is not true, false or null");
    }
    const json* list(const char* key) {
        const json* v = at(key);
        if (v && !v->is_array()) {
            fail(key, "is not a list");
            return nullptr;
        }
        return v;
    }
    std::string where(const char* key) const { return where_ + (where_.empty() ? "" : ".") + key; }
    void fail(const std::string& key, const char* what) {
        if (!ok()) return;
        const std::string k = key.empty() ? where_ : where(key.c_str());
        error_ = "ride-through entry: " + (k.empty() ? std::string("the entry") : k) + " " + what;
    }

private:
    const json& j_;
    std::string where_;
    std::string& error_;
};

json peakToJson(const RideThroughPeak& p) {
    auto pu = [&](double v) { return std::isfinite(p.base) && p.base > 0 ? num(v / p.base) : json(nullptr); };
    return {{"name", p.name},
            {"unit", p.unit},
            {"of", p.vector ? "space-vector magnitude" : "largest value"},
            {"value", num(p.value)},
            {"value_pu", pu(p.value)},
            {"phase_value", num(p.phaseValue)},
            {"phase_value_pu", pu(p.phaseValue)},
            {"base", num(p.base)},
            {"base_of", str(p.baseName)}};
}

void readPeak(const json& j, const std::string& where, RideThroughPeak& p, std::string& error) {
    Reader r(j, where, error);
    std::string of;
    double ignored = NAN;  // the per-unit values follow from the base
    r.text("name", p.name, false);
    r.text("unit", p.unit, false);
    r.text("of", of, false);
    if (r.ok() && of != "space-vector magnitude" && of != "largest value")
        r.fail("of", "is neither \"space-vector magnitude\" nor \"largest value\"");
    p.vector = of == "space-vector magnitude";
    r.number("value", p.value);
    r.number("value_pu", ignored);
    r.number("phase_value", p.phaseValue);
    r.number("phase_value_pu", ignored);
    r.number("base", p.base);
    r.text("base_of", p.baseName);
}

// The items of a list, each read by `read` with its place in `where`.
template <class T, class Read>
void readList(Reader& r, const char* key, std::vector<T>& out, Read read, std::string& error) {
    const json* list = r.list(key);
    if (!list) return;
    for (std::size_t i = 0; i < list->size() && error.empty(); ++i)
        read((*list)[i], r.where(key) + "[" + std::to_string(i) + "]", out.emplace_back(), error);
}

}  // namespace

nlohmann::ordered_json rideThroughToJson(const RideThroughEntry& e) {
    json j = {{"kind", e.kind},
              {"t0", num(e.t0)},
              {"t1", num(e.t1)},
              {"mean_from", num(e.meanFrom)},
              {"held_to", num(e.heldTo)},
              {"window_to", num(e.windowTo)},
              {"span_to", num(e.spanTo)},
              {"next_kind", str(e.next.kind)},
              {"next_t0", num(e.next.t0)},
              {"verdict", verdictName(e.verdict.verdict)},
              {"verdict_why", str(e.verdict.why)},
              {"stops", e.verdict.stops},
              {"stopped_at", num(e.verdict.stoppedAt)},
              {"restarted_at", num(e.verdict.restartedAt)},
              {"faults", e.faults},
              {"figures_why", str(e.figuresWhy)},
              {"power_at", str(e.powerAt)},
              {"v_base", num(e.vBase)},
              {"i_base", num(e.iBase)},
              {"i_base_unit", str(e.iBaseUnit)}};
    for (const RideThroughFigure& f : rideThroughFigures()) {
        if (f.number) {
            j[f.key] = num(e.*f.number);
            if (f.why) j[f.whyKey] = str(e.*f.why);
        } else {
            const Recovery& r = e.*f.recovery;
            j[f.key] = num(r.seconds);
            j[f.recoveredKey] = std::isnan(r.seconds) ? json(nullptr) : json(r.recovered);
            j[f.whyKey] = str(r.why);
            j[stem(f.key, "_missing")] = missingWords.of(r.missing);
            j[stem(f.key, "_after_restart")] = num(r.afterRestart);
            j[stem(f.key, "_stopped_at")] = num(r.stoppedAt);
        }
    }
    j["disturbed"] = disturbanceWords.of(e.disturbed);
    j["disturbed_to"] = num(e.disturbedTo);
    j["peaks"] = json::array();
    for (const RideThroughPeak& p : e.peaks) j["peaks"].push_back(peakToJson(p));
    j["run_end"] = num(e.runEnd);
    j["measured_to"] = num(e.measuredTo);
    j["watch_end"] = watchEndWords.of(e.watchEnd);
    j["watch_channel"] = str(e.watchChannel);
    return j;
}

bool rideThroughFromJson(const nlohmann::ordered_json& j, RideThroughEntry& out, std::string& error) {
    error.clear();
    RideThroughEntry e;
    Reader r(j, "", error);
    std::string verdict;
    r.text("kind", e.kind, false);
    r.number("t0", e.t0);
    r.number("t1", e.t1);
    r.number("mean_from", e.meanFrom);
    r.number("held_to", e.heldTo);
    r.number("window_to", e.windowTo);
    r.number("span_to", e.spanTo);
    r.text("next_kind", e.next.kind);
    r.number("next_t0", e.next.t0);
    r.text("verdict", verdict, false);
    if (r.ok() && !verdictOfName(verdict, e.verdict.verdict)) r.fail("verdict", "is not a verdict");
    r.text("verdict_why", e.verdict.why);
    r.places("stops", e.verdict.stops);
    r.number("stopped_at", e.verdict.stoppedAt);
    r.number("restarted_at", e.verdict.restartedAt);
    r.places("faults", e.faults);
    r.text("figures_why", e.figuresWhy);
    r.text("power_at", e.powerAt);
    r.number("v_base", e.vBase);
    r.number("i_base", e.iBase);
    r.text("i_base_unit", e.iBaseUnit);
    for (const RideThroughFigure& f : rideThroughFigures()) {
        if (f.number) {
            r.number(f.key, e.*f.number);
            if (f.why) r.text(f.whyKey, e.*f.why);
        } else {
            Recovery& rec = e.*f.recovery;
            r.number(f.key, rec.seconds);
            r.flagOrNull(f.recoveredKey, rec.recovered);
            r.text(f.whyKey, rec.why);
            r.word(stem(f.key, "_missing").c_str(), missingWords, rec.missing);
            r.number(stem(f.key, "_after_restart").c_str(), rec.afterRestart);
            r.number(stem(f.key, "_stopped_at").c_str(), rec.stoppedAt);
        }
    }
    r.word("disturbed", disturbanceWords, e.disturbed);
    r.number("disturbed_to", e.disturbedTo);
    readList(r, "peaks", e.peaks, readPeak, error);
    r.number("run_end", e.runEnd);
    r.number("measured_to", e.measuredTo);
    r.word("watch_end", watchEndWords, e.watchEnd);
    r.text("watch_channel", e.watchChannel);
    if (!error.empty()) return false;
    out = std::move(e);
    return true;
}

}  // namespace simhost
