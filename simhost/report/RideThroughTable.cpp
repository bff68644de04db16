// The one table of ride-through verdicts and figures: what each means, with
// the thresholds and windows of RideThroughTable.h written into its words; and
// the words of a reason a figure is not measured and of a cut window, from
// their rows.
#include <simhost/report/RideThroughTable.h>

#include <algorithm>

#include <simhost/Text.h>

namespace simhost {

using namespace ridethrough;

namespace {

// Thresholds pass through here on their way into the table's sentences, so a definition changes
// along with its constant.
std::string n(double v) { return formatG(v, 6); }
// The argument is a fraction: 0.9 is printed as 90 %.
std::string pct(double fraction) { return formatG(100 * fraction, 6) + " %"; }

}  // namespace

const std::vector<RideThroughVerdictDef>& rideThroughVerdicts() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The sentences are put together at run time from thresholds such as
    // kWindowAfter.
    static const std::vector<RideThroughVerdictDef> table = {
        {Verdict::RideThrough,
         "the converter was running when the event began and did not leave its running state from the event's "
         "start to " + n(kWindowAfter) + " s after its end, the whole window observed (a blocked bridge without a "
         "stop is reported in blocked_s, still ride-through; a counted trip-class fault raised in the window, "
         "trips_in_window, makes it \"ride-through" + std::string(kTripRaisedWords) + "\", and so of any verdict)"},
        {Verdict::Incomplete,
         "the run ended inside the window with no stop before: the figures cover what was observed (measured_to), "
         "no ride-through is claimed"},
        {Verdict::StoppedByRunCommand,
         "it left its running state inside the window with its run command off, at every stop there: a commanded "
         "stop, none of the converter's own; the result names its time (stopped_at; restarted_at where the command "
         "ran it again)"},
        {Verdict::Restarted,
         "it left its running state inside the window (a stop with its run command on) and ran again before the end "
         "of the run (stops: each stop with the state and faults then; stopped_at the first, restarted_at when it ran "
         "again after the last)"},
        {Verdict::Stopped, "it left its running state inside the window with its run command on and did not run again"},
        {Verdict::NotRunning, "it was not running when the event began"},
        {Verdict::NotReached,
         "the event begins at or after the end of the run (or after a stop at a non-finite value), or before the "
         "restored start of a run resumed from a snapshot (the snapshot's time): no figures"},
    };
    return table;
}

// The rows carry more than text: entryFields in RideThroughJson.cpp walks them to write, read and
// compare entries, so renaming a key or moving a row changes the stored JSON, and a renamed key is
// not found in entries stored under the old one. The definitions build on each other: with
// v_pre_pu 1 and v_residual_pu 0.5, dv_pu is -0.5; if iq goes from 0 to 1, diq_pu is 1 and
// k_factor is 1 / 0.5 = 2.
const std::vector<RideThroughFigure>& rideThroughFigures() {
    using F = RideThroughFigure;
    using C = F::Column;
    using L = F::Line;
    using E = RideThroughEntry;
    // What a row must fill in depends on its kind, because entryFields follows the pointers by
    // kind: number for Number and Reference, recovery with whyKey and recoveredKey for Recovery. A
    // Recovery key must end in "_s", since stem cuts two characters to build its other keys. Where
    // a row has an "of", it repeats the key of another row, as v_pre_pu does with v_residual_pu,
    // so the two must be renamed together.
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
                       " pu or the converter was not running through the held part, nor where iq was already past "
                       "that at the event's first step (a chained event's, raised by the earlier one)"},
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
                       "no change of a setpoint or a drive signal; in a run resumed from a snapshot, " + n(kSettle) +
                       " s past its restored start), at most " + n(kPreWindow) + " s; where it is shorter than " +
                       n(kMinReference) + " s, no before-values (disturbed: what came before it, until disturbed_to), "
                       "nor where the restored start cut it (disturbed \"restored_start\": the " + n(kPreWindow) +
                       " s before the event reach into the resumed run's first " + n(kSettle) + " s or before its "
                       "start, which the run from the start takes and a resumed run does not see; an event at the "
                       "resumed run's first step has its span wholly before it)"},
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

// Gives the address of the stops row, with the faults row as the next element. That holds only
// while both rows stay next to each other, stops first.
const RideThroughFigure* placesRows() {
    // Looked up once; the pointer stays valid because the table is constant and lives as long as
    // the program. The search result is dereferenced at once, so the table must contain a Places
    // row.
    static const RideThroughFigure* rows = &*std::find_if(
        rideThroughFigures().begin(), rideThroughFigures().end(),
        [](const RideThroughFigure& f) { return f.kind == RideThroughFigure::Kind::Places; });
    return rows;
}

// The enumerator's own number is its rank, so moving or inserting an enumerator in Verdict changes
// the ranking.
int verdictSeverity(Verdict v) { return static_cast<int>(v); }

// Fills the blanks of the reason's row from left to right. A row reading "{} is below {} pu" with
// the value 0.03 as its data and 0.05 as its figure would give "0.03 is below 0.05 pu". The
// entry's JSON stores this sentence as the reason itself, and Reader::reason turns it back through
// reasonFromWords, so rewording a row also changes that stored form.
std::string reasonWords(const NotMeasured& r) {
    const ReasonRow& row = kReasonTokens[r.reason];
    // Each "{}" in turn: the data, where the reason has one, then its figures.
    const std::string data = row.data == ReasonRow::Data::Value ? n(r.value) : r.text;
    std::string out;
    size_t figure = 0;
    // A row without data starts as if its data had been placed, so its first "{}" already takes
    // figures[0].
    bool dataDone = row.data == ReasonRow::Data::None;
    for (const char* c = row.words; *c; ++c) {
        // Only the exact pair "{}" is a blank; a lone brace is copied like other text. At the last
        // character c[1] is the terminating zero, so the look ahead stays inside the string.
        if (c[0] != '{' || c[1] != '}') {
            out += *c;
            continue;
        }
        // Only a figure advances the index, so the row needs one figure for each "{}" left after
        // the data.
        out += dataDone ? n(row.figures[figure++]) : data;
        // This step passes the opening brace, the loop's own step the closing one.
        dataDone = true, ++c;
    }
    return out;
}

// On the wire: null for none, else {"reason": its token, "value" or "data"
// where it has them, "words": its sentence for people (never read)}.
Json NotMeasured::toJson() const {
    if (reason == Reason::None) return nullptr;
    const ReasonRow& row = kReasonTokens[reason];
    Json o = Json::object();
    // fromJson finds the row by this token, so changing a token breaks the reading of stored
    // reasons, while in this form the sentence under "words" can change without harm to reading.
    o["reason"] = row.token;
    // The row decides what is written: a value or text that it does not call for is dropped and
    // comes back at its default.
    if (row.data == ReasonRow::Data::Value) o["value"] = toJsonValue(value);
    if (row.data == ReasonRow::Data::Text) o["data"] = text;
    o["words"] = reasonWords(*this);
    return o;
}

// Everything is reset first, so null means no reason, members the row does not use stay at their
// defaults, and the former reason is gone even if a later check fails. The path in where is
// extended by ".reason", ".value" or ".data" to place an error.
void NotMeasured::fromJson(const Json& j, const std::string& where) {
    using fieldsDetail::need;
    *this = {};
    if (j.is_null()) return;
    need(j, j.is_object(), where, "is not a reason (an object) or null");
    const auto token = j.find("reason");
    // Must come before the token is dereferenced: the code below counts on need not returning when
    // its condition is false. The same holds for v and t.
    need(j, token != j.end(), where + ".reason", "is missing");
    // The row gives the enumerator and also says which further key is required: "value" for value
    // data, "data" for text, neither for a row without data. Other keys are not looked at.
    const ReasonRow& row = fieldsDetail::tokenRow(*token, kReasonTokens, where + ".reason");
    reason = row.value;
    if (row.data == ReasonRow::Data::Value) {
        const auto v = j.find("value");
        need(j, v != j.end(), where + ".value", "is missing");
        fromJsonValue(*v, value, where + ".value");
    } else if (row.data == ReasonRow::Data::Text) {
        const auto t = j.find("data");
        need(j, t != j.end(), where + ".data", "is missing");
        fromJsonValue(*t, text, where + ".data");
    }
}

// The words of the cut come first, then the time the run ended, then where that falls against the
// window. With runEnd 2.5 and windowTo 3, a cut that takes the last return inside the window gives
// its words followed by " 2.5 s, inside the window to 3 s".
std::string cutWords(const VerdictResult& v, double runEnd, double windowTo) {
    // For these two the words stand alone, without the time of the run's end.
    if (v.cut == RunCut::None || v.cut == RunCut::RestoredStart) return kRunCutTokens.words(v.cut);
    // With NotReached the event's window was never entered, so the text must place the end before
    // the event and not inside the window.
    const bool before = v.verdict == Verdict::NotReached;
    // The inner parentheses make a std::string of the right-hand side first, so the sum works
    // whether words gives a C string or a std::string.
    const std::string lead = kRunCutTokens.words(v.cut) + (" " + n(runEnd)) + " s";
    if (v.cut == RunCut::NonFinite)
        return lead + " on a non-finite value, " + (before ? "before the event" : "inside the window");
    // The wording says "at or before" because an event that begins exactly at the end of the run
    // is also not reached.
    return lead + (before ? ", at or before the event's start" : ", inside the window to " + n(windowTo) + " s");
}

}  // namespace simhost
