// The one table of ride-through verdicts, figures and reasons a figure is not
// measured: what each means, with the thresholds and windows of RideThroughTable.h
// written into its words.
#include <simhost/report/RideThroughTable.h>

#include <algorithm>
#include <cstdlib>

#include <simhost/Text.h>

namespace simhost {

using namespace ridethrough;

namespace {

std::string n(double v) { return formatG(v, 6); }
std::string pct(double fraction) { return formatG(100 * fraction, 6) + " %"; }

}  // namespace

const std::vector<RideThroughVerdictDef>& rideThroughVerdicts() {
    static const std::vector<RideThroughVerdictDef> table = {
        {Verdict::RideThrough, "ride-through",
         "the converter was running when the event began and did not leave its running state from the event's "
         "start to " + n(kWindowAfter) + " s after its end, the whole window observed (a blocked bridge without a "
         "stop is reported in blocked_s, still ride-through; a counted trip-class fault raised in the window, "
         "trips_in_window, makes it \"ride-through, trip-class fault raised\")"},
        {Verdict::Incomplete, "incomplete",
         "the run ended inside the window with no stop before: the figures cover what was observed (measured_to), "
         "no ride-through is claimed"},
        {Verdict::Restarted, "restarted",
         "it left its running state inside the window and ran again before the end of the run (stops: each stop with "
         "the state and faults then; stopped_at the first, restarted_at when it ran again after the last)"},
        {Verdict::Stopped, "stopped", "it left its running state inside the window and did not run again"},
        {Verdict::NotRunning, "not running", "it was not running when the event began"},
        {Verdict::NotReached, "not reached",
         "the event begins at or after the end of the run (or after a stop at a non-finite value), or before the "
         "restored start of a run resumed from a snapshot (the snapshot's time): no figures"},
    };
    return table;
}

const std::vector<RideThroughFigure>& rideThroughFigures() {
    using F = RideThroughFigure;
    using C = F::Column;
    using L = F::Line;
    using E = RideThroughEntry;
    static const std::vector<RideThroughFigure> table = {
        {.key = "v_pre_pu", .unit = "pu", .label = "before", .line = L::Bus, .of = "v_residual_pu", .number = &E::vPrePu,
         .definition = "positive-sequence bus voltage, mean over the reference span (p_reference_from .. "
                       "p_reference_to)"},
        {.key = "v_residual_pu", .head = "V_res_pu", .unit = "pu", .label = "voltage", .column = C::Always,
         .line = L::Bus, .number = &E::vResidualPu, .why = &E::heldWhy, .whyKey = "held_why",
         .definition = "positive-sequence bus voltage (one-cycle DFT) during the event: mean over the second half of "
                       "its held part"},
        {.key = "dv_pu", .unit = "pu", .label = "change", .digits = 4, .line = L::Bus, .of = "v_residual_pu",
         .number = &E::dvPu, .definition = "v_residual_pu - v_pre_pu (< 0 in a dip)"},
        {.key = "iq_pre_pu", .unit = "pu", .label = "before", .line = L::Bus, .of = "iq_pu", .number = &E::iqPrePu,
         .definition = "iq, mean over the reference span"},
        {.key = "iq_pu", .head = "iq_pu", .unit = "pu", .label = "iq", .column = C::Always, .line = L::Bus,
         .number = &E::iqPu, .why = &E::heldWhy,
         .definition = "positive-sequence reactive current (one-cycle DFT) at the bus during the event, same mean, > 0 "
                       "capacitive (supporting the voltage: delivering reactive power), against the bus voltage's own "
                       "phase, held at its last phase (turning at the nominal frequency) where the voltage is below " +
                       n(kFrameFloor) + " pu, so a vanishing voltage does not lose it; of the currents power_at names"},
        {.key = "diq_pu", .head = "dIq_pu", .unit = "pu", .label = "change", .digits = 4, .column = C::Always,
         .line = L::Bus, .of = "iq_pu", .number = &E::diqPu,
         .definition = "iq_pu - iq_pre_pu: the reactive current the event added"},
        {.key = "k_factor", .head = "k", .label = "k-factor", .digits = 4, .decimals = 2, .column = C::Always,
         .line = L::Bus, .number = &E::kFactor, .why = &E::kFactorWhy, .whyKey = "k_factor_why",
         .definition = "diq_pu / -dv_pu: the reactive current added per unit of voltage lost, > 0 where it supports "
                       "the voltage; only for dips and swells; none where the voltage changed by less than the " +
                       n(kKFactorFloor) + " pu dead band or the converter was not running through the held part"},
        {.key = "iq_rise_s", .head = "iq_rise_s", .unit = "s", .label = "iq change " + pct(kIqRise) + " after",
         .digits = 4, .decimals = 4, .column = C::Always, .line = L::Bus, .number = &E::iqRiseS, .why = &E::iqRiseWhy,
         .whyKey = "iq_rise_why",
         .definition = "from the event start until the change of iq from iq_pre_pu first reaches " + pct(kIqRise) +
                       " of diq_pu; none where |diq_pu| is below " + n(kIqRiseFloor) +
                       " pu or the converter was not running through the held part"},
        {.key = "lv_mode_s", .unit = "s", .label = "low-voltage mode", .digits = 4, .line = L::Modes,
         .number = &E::lvModeS,
         .definition = "time the model's own low-voltage ride-through mode (its output) was active in the event's own "
                       "span"},
        {.key = "lv_mode_from", .unit = "s", .label = "from", .line = L::Modes, .of = "lv_mode_s",
         .number = &E::lvModeFrom, .definition = "when that mode was first active in the span, s (null: never)"},
        {.key = "hv_mode_s", .unit = "s", .label = "high-voltage mode", .digits = 4, .line = L::Modes,
         .number = &E::hvModeS, .definition = "the same of its high-voltage mode"},
        {.key = "hv_mode_from", .unit = "s", .label = "from", .line = L::Modes, .of = "hv_mode_s",
         .number = &E::hvModeFrom, .definition = "when that mode was first active in the span, s"},
        {.key = "p_reference_w", .unit = "W", .label = "to " + pct(kPowerBack) + " of", .digits = 4, .decimals = 0,
         .line = L::Back, .of = "p_recovery_s", .number = &E::pReferenceW,
         .definition = "one-cycle three-phase power at the bus, mean over the reference span, W (V times A)"},
        {.key = "p_reference_from", .unit = "s", .label = "over", .number = &E::pReferenceFrom,
         .definition = "the reference span's first step: the undisturbed time before the event (the converter "
                       "running, its start-up over and " + n(kSettle) + " s past its start, no earlier event's window, "
                       "no change of a set point or a drive signal; in a run resumed from a snapshot, " + n(kSettle) +
                       " s past its restored start), at most " + n(kPreWindow) + " s; where it is shorter than " +
                       n(kMinReference) + " s, no before-values (disturbed: what came before it, until disturbed_to)"},
        {.key = "p_reference_to", .unit = "s", .label = "..", .number = &E::pReferenceTo,
         .definition = "the reference span's end: the event's start (of the first event of its chain of windows), s"},
        {.kind = F::Kind::Recovery, .key = "p_recovery_s", .head = "P_back_s", .unit = "s",
         .label = "P", .column = C::GridPower, .line = L::Back, .recovery = &E::pRecovery, .whyKey = "p_recovery_why", .recoveredKey = "p_recovered",
         .definition = "from the event end until the one-cycle power at the bus stays at or above " + pct(kPowerBack) +
                       " of p_reference_w; only where the bus currents are the grid's (power_at \"grid\") and "
                       "p_reference_w is at least " + pct(kNoPower) + " of the rated power"},
        {.kind = F::Kind::Recovery, .key = "iq_recovery_s", .head = "iq_back_s", .unit = "s", .label = "iq",
         .column = C::ConverterPower, .line = L::Back, .recovery = &E::iqRecovery, .whyKey = "iq_recovery_why",
         .recoveredKey = "iq_recovered",
         .definition = "from the event end until iq stays within " + n(kIqBand) +
                       " pu of iq_pre_pu (an SVG's recovery: its bus currents are its own)"},
        {.kind = F::Kind::Recovery, .key = "vdc_recovery_s", .head = "Vdc_back_s", .unit = "s", .label = "DC link",
         .column = C::DcReference, .line = L::Back, .recovery = &E::vdcRecovery, .whyKey = "vdc_recovery_why",
         .recoveredKey = "vdc_recovered",
         .definition = "from the event end until the DC link stays within " + pct(kDcBand) +
                       " of the controller's own DC-link reference (models that have one)"},
        {.key = "blocked_s", .unit = "s", .label = "bridges blocked", .line = L::Back, .number = &E::blockedS,
         .why = &E::blockedWhy, .whyKey = "blocked_why",
         .definition = "time a bridge was blocked (its enable 0) in the event's own span; none for a model without a "
                       "bridge enable"},
        {.kind = F::Kind::Reference, .key = "disturbed", .label = "before", .line = L::Bus,
         .number = &E::disturbedTo, .whyKey = "disturbed_to", .definition = ""},
        {.kind = F::Kind::Peaks, .key = "peaks", .head = "*_peak_*", .label = "peaks", .decimals = 1,
         .line = L::Peaks,
         .definition = "over the event's own span: a current's space-vector magnitude (value) and its largest "
                       "instantaneous phase value (phase_value), a DC quantity's largest value; each with its per-unit "
                       "figure of the rated phase peak current or the network's rated DC voltage where it has one; the "
                       "study's column gives the value in its unit (pu where the network's own unit is a per-unit one)"},
        // The two lists of places, the stops first (placesRows).
        {.kind = F::Kind::Places, .key = "stops",
         .definition = "the stops in the window, as places in the run's own list of stops (the JSON report's stops: "
                       "when, with the run command on or off, the model's running conditions and the faults active "
                       "then, \"(held)\": an indication the model holds until reset, when it ran again)"},
        {.kind = F::Kind::Places, .key = "faults",
         .definition = "the faults raised in the event's own span, as places in the run's fault list (each with its "
                       "class, latched: held until reset, not_counted: why a trip does not count)"},
    };
    return table;
}

const RideThroughFigure* placesRows() {
    static const RideThroughFigure* rows = &*std::find_if(
        rideThroughFigures().begin(), rideThroughFigures().end(),
        [](const RideThroughFigure& f) { return f.kind == RideThroughFigure::Kind::Places; });
    return rows;
}

// The table lists the verdicts in their order.
const char* verdictName(Verdict v) { return rideThroughVerdicts()[std::size_t(v)].name; }

int verdictSeverity(Verdict v) { return static_cast<int>(v); }

const std::vector<const char*>& verdictNames() {
    static const std::vector<const char*> names = [] {
        std::vector<const char*> v;
        for (const RideThroughVerdictDef& d : rideThroughVerdicts()) v.push_back(d.name);
        return v;
    }();
    return names;
}

namespace {

// A reason: its token on the wire, its words (those before its data, and after it).
struct ReasonDef {
    Reason reason;
    const char* token;
    std::string before;
    enum class Data { None, Value, Text } data = Data::None;
    std::string after = "";
};

const std::vector<ReasonDef>& reasonDefs() {
    using R = Reason;
    using D = ReasonDef::Data;
    static const std::vector<ReasonDef> table = {
        {R::NoBusPhases, "no_bus_phases", "the network gives no bus phases"},
        {R::NoNetwork, "no_network", "the run has no network"},
        {R::FrequencyOutside, "frequency_outside", "the network's rated frequency ", D::Value,
         " Hz is outside the " + n(kMinFrequency) + " .. " + n(kMaxFrequency) + " Hz that the one-cycle measurement takes"},
        {R::NotReached, "not_reached", "not reached"},
        {R::NoReference, "no_reference", "no reference span before the event"},
        {R::NoHeldMeasurement, "no_held_measurement", "no measurement in the held part"},
        {R::LevelUnchanged, "level_unchanged", "the event does not change the voltage's level"},
        {R::SmallVoltageChange, "small_voltage_change", "the voltage changed less than the " + n(kKFactorFloor) + " pu dead band"},
        {R::NotRunningThrough, "not_running_through", "the converter was not running through the held part"},
        {R::SmallIqChange, "small_iq_change", "the change of iq is below " + n(kIqRiseFloor) + " pu of rated current"},
        {R::RiseNotReached, "rise_not_reached", "the change did not reach " + pct(kIqRise) + " of its mean"},
        {R::OwnCurrents, "own_currents", "the bus currents are the ", D::Text, "'s: its own power, not the grid's"},
        {R::LowPower, "low_power", "bus power below " + pct(kNoPower) + " of rating over the reference second"},
        {R::NoDcNetwork, "no_dc_network", "the network gives no DC link"},
        {R::RunEndedBefore, "run_ended_before", "the run ended before the event did"},
        {R::RunEndedWhen, "run_ended_when", "the run ended when the event did"},
        {R::NoBridgeEnable, "no_bridge_enable", "the model has no bridge enable"},
        {R::HeldCut, "held_cut", "the next event began in the held part, less than " + n(kMinHeldMean) + " s of its second half before it"},
        {R::ModelWords, "model_words", "", D::Text},  // the model's own words (its data)
    };
    return table;
}

const ReasonDef* reasonDef(Reason r) {
    for (const ReasonDef& d : reasonDefs())
        if (d.reason == r) return &d;
    return nullptr;
}

}  // namespace

std::string reasonWords(const NotMeasured& r) {
    const ReasonDef* d = reasonDef(r.reason);
    if (!d) return "";
    return d->before + (d->data == ReasonDef::Data::Value ? n(r.value) : d->data == ReasonDef::Data::Text ? r.text : "") +
           d->after;
}

const char* reasonToken(Reason r) {
    const ReasonDef* d = reasonDef(r);
    return d ? d->token : "none";
}

std::vector<const char*> reasonTokens() {
    std::vector<const char*> v;
    for (const ReasonDef& d : reasonDefs()) v.push_back(d.token);
    return v;
}

bool reasonFromWords(const std::string& words, NotMeasured& out) {
    for (const ReasonDef& d : reasonDefs()) {
        // Words of the model's own are any words: never read back from words alone.
        if (d.reason == Reason::ModelWords) continue;
        if (words.size() < d.before.size() + d.after.size() || words.rfind(d.before, 0) != 0 ||
            words.compare(words.size() - d.after.size(), d.after.size(), d.after) != 0)
            continue;
        using D = ReasonDef::Data;
        const std::string data = words.substr(d.before.size(), words.size() - d.before.size() - d.after.size());
        char* end = nullptr;
        const double value = d.data == D::Value ? std::strtod(data.c_str(), &end) : NAN;
        if (d.data == D::None ? !data.empty() : data.empty() || (d.data == D::Value && *end)) continue;
        out = {d.reason, value, d.data == D::Text ? data : ""};
        return true;
    }
    return false;
}

// On the wire: null for none, else {"reason": its token, "value" or "data"
// where it has them, "words": its sentence for people (never read)}.
Json NotMeasured::toJson() const {
    const ReasonDef* d = reasonDef(reason);
    if (!d) return nullptr;
    Json o = Json::object();
    o["reason"] = d->token;
    if (d->data == ReasonDef::Data::Value) o["value"] = toJsonValue(value);
    if (d->data == ReasonDef::Data::Text) o["data"] = text;
    o["words"] = reasonWords(*this);
    return o;
}

void NotMeasured::fromJson(const Json& j, const std::string& where) {
    using fieldsDetail::need;
    *this = {};
    if (j.is_null()) return;
    need(j, j.is_object(), where, "is not a reason (an object) or null");
    const auto token = j.find("reason");
    need(j, token != j.end(), where + ".reason", "is missing");
    need(*token, token->is_string(), where + ".reason", "is not a string");
    const ReasonDef* d = nullptr;
    for (const ReasonDef& x : reasonDefs())
        if (*token == x.token) d = &x;
    if (!d) throw fieldsDetail::Refused(where + ".reason is not one of its tokens: " + token->get<std::string>());
    reason = d->reason;
    if (d->data == ReasonDef::Data::Value) {
        const auto v = j.find("value");
        need(j, v != j.end(), where + ".value", "is missing");
        fromJsonValue(*v, value, where + ".value");
    } else if (d->data == ReasonDef::Data::Text) {
        const auto t = j.find("data");
        need(j, t != j.end(), where + ".data", "is missing");
        fromJsonValue(*t, text, where + ".data");
    }
}

namespace {

// The words of a cut before the time of the run's end, by RunCut.
constexpr const char* kCutLeads[] = {"", "the run ended at ", "the run stopped at ",
                                     "the event began before the restored start"};
// Its token on the wire, by RunCut.
constexpr const char* kCutTokens[] = {"none", "run_end", "non_finite", "restored_start"};

}  // namespace

std::string cutWords(const VerdictResult& v, double runEnd, double windowTo) {
    if (v.cut == RunCut::None) return "";
    if (v.cut == RunCut::RestoredStart) return kCutLeads[int(v.cut)];
    const bool before = v.verdict == Verdict::NotReached;
    const std::string lead = kCutLeads[int(v.cut)] + n(runEnd) + " s";
    if (v.cut == RunCut::NonFinite)
        return lead + " on a non-finite value, " + (before ? "before the event" : "inside the window");
    return lead + (before ? ", at or before the event's start" : ", inside the window to " + n(windowTo) + " s");
}

const char* cutToken(RunCut c) { return kCutTokens[int(c)]; }

bool cutFromToken(const std::string& token, RunCut& out) {
    for (RunCut c : {RunCut::RunEnd, RunCut::NonFinite, RunCut::RestoredStart})
        if (token == kCutTokens[int(c)]) {
            out = c;
            return true;
        }
    return false;
}

bool cutFromWords(const std::string& words, RunCut& out) {
    for (RunCut c : {RunCut::RunEnd, RunCut::NonFinite, RunCut::RestoredStart})
        if (words.rfind(kCutLeads[int(c)], 0) == 0) {
            out = c;
            return true;
        }
    return false;
}

}  // namespace simhost
