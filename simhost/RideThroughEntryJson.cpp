/*
 * Converts one ride-through entry to an ordered JSON object and reads it back, with the same keys
 * in both directions. Both ways share one convention: a figure that was not measured is NaN in
 * memory and null in JSON, so number() and num() mirror each other. The writer cannot report an
 * error, while the reader turns an absent key, a wrong type or an unknown verdict into false with
 * a message.
 */
#include <simhost/RideThroughEntryJson.h>

#include <cmath>

#include <nlohmann/json.hpp>

namespace simhost {

using json = nlohmann::ordered_json;

namespace {

// JSON has no NaN or infinity, so both become null; an infinite value therefore reads back as NaN.
json number(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

json recovery(const Recovery& r) { return std::isnan(r.seconds) ? json(nullptr) : json(r.recovered); }

// The key must be present: at() throws on an absent one, and get throws on a value that is neither
// null nor numeric.
double num(const json& j, const char* key) {
    const json& v = j.at(key);
    return v.is_null() ? NAN : v.get<double>();
}

Recovery readRecovery(const json& j, const char* key, const char* flag) {
    Recovery r;
    r.seconds = num(j, key);
    // The null flag of an unmeasured recovery reads as false, which matches the default of
    // Recovery.
    r.recovered = j.at(flag).is_boolean() && j.at(flag).get<bool>();
    return r;
}

}  // namespace

json rideThroughToJson(const RideThroughEntry& e) {
    json faults = json::array();
    for (const RideThroughFault& f : e.faults)
        faults.push_back({{"name", f.name}, {"number", number(f.number)}, {"class", f.trip ? "trip" : "alarm"},
                          {"raised", number(f.raised)}});
    json peaks = json::array();
    for (const RideThroughPeak& p : e.peaks)
        peaks.push_back({{"name", p.name}, {"unit", p.unit}, {"value", number(p.value)}});
    // Each inner pair starts with a string, so the library builds an object from the list; the
    // ordered type keeps the keys in this order.
    return {{"kind", e.kind},
            {"t0", number(e.t0)},
            {"t1", number(e.t1)},
            {"verdict", verdictName(e.verdict.verdict)},
            {"stopped_at", number(e.verdict.stoppedAt)},
            {"restarted_at", number(e.verdict.restartedAt)},
            {"stop_state", e.stopState},
            {"blocked_s", number(e.blockedS)},
            {"faults", std::move(faults)},
            {"v_residual_pu", number(e.vResidualPu)},
            {"iq_pu", number(e.iqPu)},
            {"iq_rise_s", number(e.iqRiseS)},
            {"p_recovery_s", number(e.pRecovery.seconds)},
            {"p_recovered", recovery(e.pRecovery)},
            {"vdc_recovery_s", number(e.vdcRecovery.seconds)},
            {"vdc_recovered", recovery(e.vdcRecovery)},
            {"peaks", std::move(peaks)},
            {"run_end", number(e.runEnd)},
            {"measured_to", number(e.measuredTo)},
            {"measured_to_why", e.measuredToWhy.empty() ? json(nullptr) : json(e.measuredToWhy)}};
}

bool rideThroughFromJson(const json& j, RideThroughEntry& e, std::string& error) {
    try {
        // Starts from defaults, so nothing of an earlier entry remains. After a failure e may hold
        // the fields read up to that point.
        e = RideThroughEntry{};
        e.kind = j.at("kind").get<std::string>();
        e.t0 = num(j, "t0");
        e.t1 = num(j, "t1");
        const std::string verdict = j.at("verdict").get<std::string>();
        // Needed because the default verdict is NotRunning, which would otherwise hide an unknown
        // name.
        bool known = false;
        for (Verdict v : {Verdict::RideThrough, Verdict::Stopped, Verdict::Restarted, Verdict::NotRunning})
            if (verdict == verdictName(v)) e.verdict.verdict = v, known = true;
        if (!known) {
            error = "unknown verdict '" + verdict + "'";
            return false;
        }
        e.verdict.stoppedAt = num(j, "stopped_at");
        e.verdict.restartedAt = num(j, "restarted_at");
        e.stopState = j.at("stop_state").get<std::string>();
        e.blockedS = num(j, "blocked_s");
        // Any class other than "trip" is read as an alarm.
        for (const json& f : j.at("faults"))
            e.faults.push_back({f.at("name").get<std::string>(), num(f, "number"),
                                f.at("class").get<std::string>() == "trip", num(f, "raised")});
        e.vResidualPu = num(j, "v_residual_pu");
        e.iqPu = num(j, "iq_pu");
        e.iqRiseS = num(j, "iq_rise_s");
        e.pRecovery = readRecovery(j, "p_recovery_s", "p_recovered");
        e.vdcRecovery = readRecovery(j, "vdc_recovery_s", "vdc_recovered");
        for (const json& p : j.at("peaks"))
            e.peaks.push_back({p.at("name").get<std::string>(), p.at("unit").get<std::string>(), num(p, "value")});
        e.runEnd = num(j, "run_end");
        e.measuredTo = num(j, "measured_to");
        // Null stands for an empty reason here, whereas stop_state is written as an empty string
        // and must be a string.
        e.measuredToWhy = j.at("measured_to_why").is_null() ? "" : j.at("measured_to_why").get<std::string>();
        return true;
    } catch (const json::exception& x) {
        error = x.what();
        return false;
    }
}

}  // namespace simhost
