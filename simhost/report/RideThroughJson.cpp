// A ride-through entry as JSON and back. One field list (entryFields, with
// the figures' keys from the figure table) is visited by the writer and by
// the reader, so that neither is a mirror of the other; NaN and infinite
// numbers are null, stops and faults places in the run's lists.
#include <simhost/RideThrough.h>

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

namespace simhost {

namespace {

using json = nlohmann::ordered_json;

// NaN and both infinities go to null, as JSON has no number for them. Reader::number turns null
// into NaN, so an infinite figure comes back as NaN.
json num(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// The words of an enumeration in JSON: its values 0 .. n-1 and their names.
template <class E>
struct Words {
    // Reader::word tries the values 0 to n-1 and calls name on each, so n must not exceed the
    // number of words that name can look up.
    int n;
    const char* (*name)(E);
};
// The enumerator's value is the index into its word list, so the words must stand in the order of
// the enumeration.
constexpr const char* kMissing[] = {"none", "why", "interrupted", "not running"};
constexpr const char* kWatchEnd[] = {"end of run", "next event", "run off", "set point", "stop"};
constexpr const char* kDisturbance[] = {"none", "no measurement", "not running", "start-up", "event", "set point"};
constexpr Words<Verdict> kVerdictWords{6, verdictName};
constexpr Words<Missing> kMissingWords{4, [](Missing m) { return kMissing[int(m)]; }};
constexpr Words<WatchEnd> kWatchEndWords{5, [](WatchEnd w) { return kWatchEnd[int(w)]; }};
constexpr Words<Disturbance> kDisturbanceWords{6, [](Disturbance d) { return kDisturbance[int(d)]; }};

// A recovery's keys besides its time: "p_recovery_s" -> "p_recovery_missing".
std::string stem(const char* key, const char* suffix) {
    // Cuts the last two characters, so a key given here must end in "_s" or the like:
    // "vdc_recovery_s" has 14, the first 12 stay, and "_missing" makes "vdc_recovery_missing".
    const std::string k = key;
    return k.substr(0, k.size() - 2) + suffix;
}

// The fields of a peak and of an entry, in their JSON order, for a visitor
// `v` with number, text, flag, word, reason, places, extra (written, only checked
// when read) and list.
template <class V, class P>
void peakFields(V& v, P& p) {
    // A base that is zero, negative or not finite becomes NaN, so the per-unit values below divide
    // to NaN and are written as null, not as infinity. A value of 1500 on a base of 1000 is
    // written as 1.5. While reading, p.base is not yet filled at this point, which does not matter
    // because Reader::extra drops the number it is given.
    const double base = std::isfinite(p.base) && p.base > 0 ? p.base : NAN;
    v.text("name", p.name, false);
    v.text("unit", p.unit, false);
    v.flag("of", p.vector, "space-vector magnitude", "largest value");
    v.number("value", p.value);
    v.extra("value_pu", p.value / base);
    v.number("phase_value", p.phaseValue);
    v.extra("phase_value_pu", p.phaseValue / base);
    v.number("base", p.base);
    v.text("base_of", p.baseName);
}

// Each visitor offers the same method names, so this one list fixes the JSON order, the keys the
// reader asks for and the sequence that Values compares. E is const for the writer and the
// comparison and mutable for the reader, which fills the fields through the same expressions. A
// field left out here is neither stored nor compared.
template <class V, class E>
void entryFields(V& v, E& e) {
    v.text("kind", e.kind, false);
    v.number("t0", e.t0);
    v.number("t1", e.t1);
    v.number("mean_from", e.meanFrom);
    v.number("held_to", e.heldTo);
    v.number("window_to", e.windowTo);
    v.number("span_to", e.spanTo);
    v.text("next_kind", e.next.kind);
    v.number("next_t0", e.next.t0);
    v.word("verdict", kVerdictWords, e.verdict.verdict);
    v.text("verdict_why", e.verdict.why);
    v.places("stops", e.verdict.stops);
    v.number("stopped_at", e.verdict.stoppedAt);
    v.number("restarted_at", e.verdict.restartedAt);
    v.places("faults", e.faults);
    v.reason("figures_why", e.figuresWhy);
    v.text("power_at", e.powerAt);
    v.number("v_base", e.vBase);
    v.number("i_base", e.iBase);
    v.text("i_base_unit", e.iBaseUnit);
    // The figures follow the table row by row, so its order is their order in the JSON. Rows of
    // kind Places match no case: their keys, stops and faults, are visited by name above.
    for (const RideThroughFigure& f : rideThroughFigures()) {
        switch (f.kind) {
        case RideThroughFigure::Kind::Number:
            v.number(f.key, e.*f.number);
            if (f.why) v.reason(f.whyKey, e.*f.why);
            break;
        case RideThroughFigure::Kind::Recovery: {
            auto& r = e.*f.recovery;
            v.number(f.key, r.seconds);
            // Without a time there is no answer to whether it recovered, so the writer puts null
            // when seconds is NaN. The reader ignores this last argument and takes null as false.
            v.flagOrNull(f.recoveredKey, r.recovered, std::isnan(r.seconds));
            v.reason(f.whyKey, r.why);
            v.word(stem(f.key, "_missing").c_str(), kMissingWords, r.missing);
            v.number(stem(f.key, "_after_restart").c_str(), r.afterRestart);
            v.number(stem(f.key, "_stopped_at").c_str(), r.stoppedAt);
            break;
        }
        case RideThroughFigure::Kind::Reference:
            // In this row whyKey is not the key of a reason: it names the number, disturbed_to,
            // that goes with the word.
            v.word(f.key, kDisturbanceWords, e.disturbed);
            v.number(f.whyKey, e.*f.number);
            break;
        case RideThroughFigure::Kind::Peaks: v.list(f.key, e.peaks); break;
        }
    }
    v.number("run_end", e.runEnd);
    v.number("measured_to", e.measuredTo);
    v.word("watch_end", kWatchEndWords, e.watchEnd);
    v.text("watch_channel", e.watchChannel);
}

struct Writer {
    json& j;
    void number(const char* key, double x) { j[key] = num(x); }
    void extra(const char* key, double x) { number(key, x); }
    // Empty text is null where it is `nullable`.
    void text(const char* key, const std::string& s, bool nullable = true) {
        j[key] = nullable && s.empty() ? json(nullptr) : json(s);
    }
    void flag(const char* key, bool b, const char* yes, const char* no) { j[key] = b ? yes : no; }
    void flagOrNull(const char* key, bool b, bool null) { j[key] = null ? json(nullptr) : json(b); }
    template <class E>
    void word(const char* key, const Words<E>& w, E x) { j[key] = w.name(x); }
    void reason(const char* key, const NotMeasured& r) { text(key, reasonWords(r)); }
    void places(const char* key, const std::vector<std::size_t>& p) { j[key] = p; }
    void list(const char* key, const std::vector<RideThroughPeak>& peaks) {
        // Set before the loop so that an entry without peaks gets an empty list; Reader::array
        // would refuse null.
        j[key] = json::array();
        for (const RideThroughPeak& p : peaks) {
            Writer w{j[key].emplace_back(json::object())};
            peakFields(w, p);
        }
    }
};

// A JSON object's members read one by one; the first that is missing or of
// the wrong kind gives the error.
class Reader {
public:
    // The error string is shared with the caller and with the readers of nested objects, and its
    // being empty is what counts as success, so it must be empty before the first reader is made.
    // Only a reference to the JSON is kept, so j has to outlive the reader.
    Reader(const json& j, std::string where, std::string& error) : j_(j), where_(std::move(where)), error_(error) {
        if (!j_.is_object()) fail("", "is not an object");
    }
    bool ok() const { return error_.empty(); }
    // A number or null (NaN).
    void number(const char* key, double& out) {
        if (const json* v = at(key)) {
            if (v->is_null()) out = NAN;
            else if (v->is_number()) out = v->get<double>();
            else fail(key, "is not a number or null");
        }
    }
    // The per-unit figures must be present and well formed, but their value is dropped: it follows
    // from the figure and its base.
    void extra(const char* key, double) {
        double ignored;
        number(key, ignored);
    }
    // A string; null reads as empty where `nullable`.
    void text(const char* key, std::string& out, bool nullable = true) {
        if (const json* v = at(key)) {
            if (v->is_string()) out = v->get<std::string>();
            else if (nullable && v->is_null()) out.clear();
            else fail(key, nullable ? "is not a string or null" : "is not a string");
        }
    }
    void flag(const char* key, bool& out, const char* yes, const char* no) {
        std::string w;
        text(key, w, false);
        if (ok() && w != yes && w != no) fail(key, (std::string("is neither \"") + yes + "\" nor \"" + no + "\"").c_str());
        out = w == yes;
    }
    // A flag or null (false).
    void flagOrNull(const char* key, bool& out, bool) {
        if (const json* v = at(key)) {
            if (v->is_boolean()) out = v->get<bool>();
            else if (v->is_null()) out = false;
            else fail(key, "is not true, false or null");
        }
    }
    // One word of an enumeration.
    template <class E>
    void word(const char* key, const Words<E>& words, E& out) {
        std::string w;
        text(key, w, false);
        for (int i = 0; i < words.n; ++i)
            if (w == words.name(E(i))) return void(out = E(i));
        fail(key, "is not one of its words");
    }
    // A reason's words or null (none).
    void reason(const char* key, NotMeasured& out) {
        std::string w;
        text(key, w);
        out = {};
        // An unknown sentence is an error and does not pass for no reason; null has already left
        // out at its default.
        if (ok() && !w.empty() && !reasonFromWords(w, out)) fail(key, "is not one of its reasons");
    }
    // A list of places in another list (whole numbers, 0 or more).
    void places(const char* key, std::vector<std::size_t>& out) {
        if (const json* v = array(key))
            for (const json& x : *v) {
                // A parsed 3 is unsigned and passes; -1 and 3.0 are other number kinds and stop
                // the read.
                if (!x.is_number_unsigned()) return fail(key, "holds a value that is not a place in a list");
                out.push_back(x.get<std::size_t>());
            }
    }
    void list(const char* key, std::vector<RideThroughPeak>& out) {
        const json* v = array(key);
        for (std::size_t i = 0; v && i < v->size() && ok(); ++i) {
            // The nested reader reports into the same error string under a path such as peaks[0],
            // so a missing value reads "ride-through entry: peaks[0].value is missing" and ends
            // the loop.
            Reader r((*v)[i], where(key) + "[" + std::to_string(i) + "]", error_);
            peakFields(r, out.emplace_back());
        }
    }

private:
    const json* at(const char* key) {
        if (!ok()) return nullptr;
        auto it = j_.find(key);
        if (it != j_.end()) return &*it;
        fail(key, "is missing");
        return nullptr;
    }
    const json* array(const char* key) {
        const json* v = at(key);
        if (v && !v->is_array()) fail(key, "is not a list");
        return v && v->is_array() ? v : nullptr;
    }
    std::string where(const char* key) const { return where_ + (where_.empty() ? "" : ".") + key; }
    void fail(const std::string& key, const char* what) {
        if (!ok()) return;
        const std::string k = key.empty() ? where_ : where(key.c_str());
        error_ = "ride-through entry: " + (k.empty() ? std::string("the entry") : k) + " " + what;
    }

    const json& j_;
    std::string where_;
    std::string& error_;
};

// An entry's fields as values in field-list order, for comparing two entries.
struct Values {
    std::vector<double> numbers;
    std::vector<std::string> texts;
    void number(const char*, double x) { numbers.push_back(x); }
    void extra(const char*, double) {}
    void text(const char*, const std::string& s, bool = true) { texts.push_back(s); }
    void flag(const char*, bool b, const char*, const char*) { numbers.push_back(b); }
    void flagOrNull(const char*, bool b, bool) { numbers.push_back(b); }
    template <class E>
    void word(const char*, const Words<E>&, E x) { numbers.push_back(int(x)); }
    void reason(const char*, const NotMeasured& r) {
        numbers.insert(numbers.end(), {double(r.reason), r.value});
        texts.push_back(r.text);
    }
    void places(const char*, const std::vector<std::size_t>& p) {
        // The count goes in before the items so that the items of one list cannot pass for those
        // of another: places 4 and 7 become 2, 4, 7, and an empty list is 0.
        numbers.push_back(double(p.size()));
        numbers.insert(numbers.end(), p.begin(), p.end());
    }
    void list(const char*, const std::vector<RideThroughPeak>& peaks) {
        numbers.push_back(double(peaks.size()));
        for (const RideThroughPeak& p : peaks) peakFields(*this, p);
    }
    bool operator==(const Values& o) const {
        // A figure without a value is NaN, so two NaNs must count as equal here although == says
        // otherwise. The four-iterator form of std::equal also makes sequences of different length
        // unequal.
        return texts == o.texts && std::equal(numbers.begin(), numbers.end(), o.numbers.begin(), o.numbers.end(),
                                              [](double a, double b) { return a == b || (a != a && b != b); });
    }
};

}  // namespace

nlohmann::ordered_json rideThroughToJson(const RideThroughEntry& e) {
    json j = json::object();
    Writer w{j};
    entryFields(w, e);
    return j;
}

bool rideThroughFromJson(const nlohmann::ordered_json& j, RideThroughEntry& out, std::string& error) {
    // Reader::ok looks at this string, so text left from an earlier call would stop the read
    // before its first key.
    error.clear();
    // Read into a fresh entry and moved out only on success, so a failed read leaves out
    // untouched. Reader::places and Reader::list append, so they too need the entry to start
    // fresh.
    RideThroughEntry e;
    Reader r(j, "", error);
    entryFields(r, e);
    if (!error.empty()) return false;
    out = std::move(e);
    return true;
}

bool rideThroughEqual(const RideThroughEntry& a, const RideThroughEntry& b) {
    // Compared as fields and not as JSON, so NaN and infinity, both null in the JSON, still
    // differ.
    Values x, y;
    entryFields(x, a);
    entryFields(y, b);
    return x == y;
}

}  // namespace simhost
