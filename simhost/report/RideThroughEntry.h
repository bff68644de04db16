// One grid event's ride-through entry, as RideThroughCollector measures it and
// as every rendering reads it (the summary text, the JSON, a study's row), with
// the table that defines each figure (rideThroughFigures) and the field list
// that its JSON writer, its reader and its comparison walk, keyed by that table.
#pragma once

#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <simhost/report/Fields.h>

namespace simhost {

// What the converter did through an event, worst last (verdictSeverity); its
// words are its name in the summary, a study's table and the help. A stop of
// its run command (every stop in the window with the command off) is none of
// the converter's own: StoppedByRunCommand.
enum class Verdict { RideThrough, Incomplete, StoppedByRunCommand, Restarted, Stopped, NotRunning, NotReached };
inline constexpr auto kVerdictTokens = tokenSet<TokenRow<Verdict>>({
    {Verdict::RideThrough, "ride_through", "ride-through"},
    {Verdict::Incomplete, "incomplete", "incomplete"},
    {Verdict::StoppedByRunCommand, "stopped_by_run_command", "stopped by the run command"},
    {Verdict::Restarted, "restarted", "restarted"},
    {Verdict::Stopped, "stopped", "stopped"},
    {Verdict::NotRunning, "not_running", "not running"},
    {Verdict::NotReached, "not_reached", "not reached"},
});
static_assert(completeTokenSet(kVerdictTokens));
inline const char* verdictName(Verdict v) { return kVerdictTokens.words(v); }
// What an entry's result adds to its verdict where a counted trip-class fault
// was raised in its window: its words, and its token after the verdict's in a
// study's result ("ride_through_trip_raised").
inline constexpr const char* kTripRaisedWords = ", trip-class fault raised";
inline constexpr const char* kTripRaisedToken = "_trip_raised";
// Worse verdicts higher: a study row shows its events' worst.
int verdictSeverity(Verdict v);

// What cut an event's window short (its verdict not reached or incomplete):
// the end of the run, or a stop at a non-finite value, at RideThroughEntry::runEnd;
// or, for an event not reached, its start before that of a run resumed from a snapshot.
// Its words lead its sentence (cutWords), before the run's end where it has one.
enum class RunCut { None, RunEnd, NonFinite, RestoredStart };
inline constexpr auto kRunCutTokens = nullableTokenSet<TokenRow<RunCut>>({
    {RunCut::None, "none", ""},
    {RunCut::RunEnd, "run_end", "the run ended at"},
    {RunCut::NonFinite, "non_finite", "the run stopped at"},
    {RunCut::RestoredStart, "restored_start", "the event began before the restored start"},
});
static_assert(completeTokenSet(kRunCutTokens));

struct RideThroughFigure;

struct VerdictResult {
    Verdict verdict = Verdict::NotRunning;
    // The first stop in the window, and when the converter ran again after the
    // last (NaN: it did not).
    double stoppedAt = NAN, restartedAt = NAN;
    std::vector<std::size_t> stops;  // the stops in the window: their places in the run's stops (RunReport::stops)
    // The counted trip-class faults raised in the window (places in
    // RunReport::faults): a ride-through with one says so in its result.
    std::vector<std::size_t> trips;
    RunCut cut = RunCut::None;       // not reached, incomplete: why
    // The first stop lies in a later event's own span (its window shared
    // with it): that event's kind and start ("": in the event's own span).
    std::string stopSpanKind;
    double stopSpanT0 = NAN;
    // Its fields; the words of `cut` name the run's end and the window's end (the entry's).
    template <class R, class F>
    static void fields(R& r, F&& f, double runEnd, double windowTo);
};

// Why a recovery is missing: for its `why`, or for the next event or the
// converter's state (the words of the reason, or of the next event, are made
// by the summary).
enum class Missing {
    None,         // measured
    Why,          // for the reason in `why`
    Interrupted,  // the next event began before (or as) this one ended: no recovery to watch
    NotRunning,   // the converter did not run from the event on
    NoWatchedStep,  // what ended the watch (watch_end, measured_to) ended it at its first step
};
inline constexpr auto kMissingTokens = tokenSet<TokenRow<Missing>>({
    {Missing::None, "none", ""},
    {Missing::Why, "why", ""},
    {Missing::Interrupted, "interrupted", ""},
    {Missing::NotRunning, "not_running", "the converter was not running after the event"},
    {Missing::NoWatchedStep, "no_watched_step", "its watch ended at its first step"},
});
static_assert(completeTokenSet(kMissingTokens));

// Why a figure is not measured, with its data: `value` the network's rated
// frequency (FrequencyOutside, Hz), `text` whose currents the bus's are
// (OwnCurrents) or the model's own words (ModelWords). Its token and words:
// kReasonTokens (RideThroughTable.h), with the thresholds in its words.
enum class Reason {
    None, NoBusPhases, NoNetwork, FrequencyOutside, NotReached, NoReference, NoHeldMeasurement, LevelUnchanged,
    SmallVoltageChange, NotRunningThrough, SmallIqChange, RiseNotReached, OwnCurrents, LowPower, NoDcNetwork,
    RunEndedBefore, RunEndedWhen, NoBridgeEnable, HeldCut, NoSample, RiseAtStart, ModelWords,
    NoReferenceRestoredCut, NoReferenceChainBeforeStart,
};
struct NotMeasured {
    NotMeasured(Reason r = Reason::None, double v = NAN, std::string t = "") : reason(r), value(v), text(std::move(t)) {}
    Reason reason;
    double value;
    std::string text;
    // As a field: its token with its data and words, null for none.
    Json toJson() const;
    void fromJson(const Json& j, const std::string& where);
};

// A time to recover after the event's end, counted only while the converter
// runs (a stopped converter is never back). Measured: `seconds` is finite;
// recovered false: not back when the watch ended (RideThroughEntry::watchEnd),
// `seconds` is then the time from the event end to there; `stoppedAt`: the
// converter was down then, since this stop. Recovered after a restart:
// `afterRestart` is when it ran again.
struct Recovery {
    double seconds = NAN;
    bool recovered = false;
    Missing missing = Missing::Why;
    NotMeasured why;
    double afterRestart = NAN, stoppedAt = NAN;
    // Its fields, under the keys of its figure's row: the time under its key,
    // "p_recovery_s" -> "p_recovery_missing" and the like for the others.
    template <class R, class F>
    static void fields(R& r, F&& f, const RideThroughFigure& row);
};

// What ended the watch of the recoveries (at RideThroughEntry::measuredTo);
// its words are those of a study's cell of a recovery not back ("not by 7.6 s,
// run off"; "not by end 9 s").
enum class WatchEnd {
    RunEnd,     // the end of the run
    NextEvent,  // the next grid event (RideThroughEntry::next)
    RunOff,     // the run command went off, at measuredTo
    Setpoint,   // a change of a set point or a drive signal (watchChannel)
    Stop,       // a stop of the converter after the window, at measuredTo
};
inline constexpr auto kWatchEndTokens = tokenSet<TokenRow<WatchEnd>>({
    {WatchEnd::RunEnd, "end_of_run", "end"},
    {WatchEnd::NextEvent, "next_event", "event"},
    {WatchEnd::RunOff, "run_off", "run off"},
    {WatchEnd::Setpoint, "set_point", "setpoint"},
    {WatchEnd::Stop, "stop", "stop"},
});
static_assert(completeTokenSet(kWatchEndTokens));

// What disturbed the span before an event last (its before-values come from
// the undisturbed span after it). RestoredStart: a run resumed from a snapshot
// sees nothing before its first step, and takes its first kSettle s (with the
// meter's first cycle) as no reference, though the converter ran through it;
// a span that it cut is none (the run from the start would take one reaching
// before it). BeforeRestoredStart: the first event of the chain of windows an
// event begins in began before the restored start, and has no before-values
// to give it. Its words say what came before the span in the summary ("before
// not measured (its start-up until 0.3 s: ...)").
enum class Disturbance {
    None, NoMeasurement, NotRunning, StartUp, Event, Setpoint, Drive, RestoredStart, BeforeRestoredStart
};
inline constexpr auto kDisturbanceTokens = tokenSet<TokenRow<Disturbance>>({
    {Disturbance::None, "none", ""},
    {Disturbance::NoMeasurement, "no_measurement", "no measurement"},
    {Disturbance::NotRunning, "not_running", "the converter not running"},
    {Disturbance::StartUp, "start_up", "its start-up"},
    {Disturbance::Event, "event", "an earlier event's window"},
    {Disturbance::Setpoint, "set_point", "a change of a setpoint"},
    {Disturbance::Drive, "drive", "a change of a drive signal"},
    {Disturbance::RestoredStart, "restored_start", "the restored start"},
    {Disturbance::BeforeRestoredStart, "before_restored_start", "an earlier event that began before the restored start"},
});
static_assert(completeTokenSet(kDisturbanceTokens));
// Why an event has no reference span, by what disturbed it: the restored
// start cut it, or its chain began before the restored start; else none was found.
inline Reason noReferenceReason(Disturbance d) {
    return d == Disturbance::RestoredStart         ? Reason::NoReferenceRestoredCut
           : d == Disturbance::BeforeRestoredStart ? Reason::NoReferenceChainBeforeStart
                                                   : Reason::NoReference;
}

// What a peak's value is of (RideThroughPeak::vector).
inline constexpr auto kPeakOfTokens = tokenSet<TokenRow<bool>>({
    {false, "largest_value", "largest value"},
    {true, "space_vector_magnitude", "space-vector magnitude"},
});
static_assert(completeTokenSet(kPeakOfTokens));

// A peak from the event start to 1 s after its end: `value` is the space-vector
// magnitude of a current (`vector`) or the largest value of a DC quantity, in
// `unit`; `phaseValue` the largest instantaneous phase value (magnitude; NaN
// where the peak has no phases); `base` what 1 pu is in `unit` (NaN: no
// per-unit figure) and `baseName` what it is.
struct RideThroughPeak {
    std::string name, unit;
    bool vector = false;
    double value = NAN, phaseValue = NAN;
    double base = NAN;
    std::string baseName;
    template <class R, class F>
    static void fields(R& r, F&& f) {
        const double pu = std::isfinite(r.base) && r.base > 0 ? r.base : NAN;
        f("name", r.name), f("unit", r.unit), f("of", word(r.vector, kPeakOfTokens)), f("value", r.value);
        f("value_pu", writeOnly(r.value / pu)), f("phase_value", r.phaseValue);
        f("phase_value_pu", writeOnly(r.phaseValue / pu)), f("base", r.base), f("base_of", orNull(r.baseName));
    }
};

struct RideThroughEntry {
    std::string kind;                   // dip, swell, jump, freq
    double t0 = 0, t1 = 0;              // s: the event's start and end
    double heldTo = 0, meanFrom = 0;    // s: its held part ends at heldTo; figures "during" it are means over meanFrom .. heldTo
    double windowTo = 0;                // s: the verdict's window ends here (1 s after t1)
    // The event's own span, which its modes, faults, peaks and blocked time
    // cover: t0 to the next event's start or window_to, cut by the run's end.
    double spanTo = 0;
    struct Next {
        std::string kind;  // "" where no later event starts before window_to
        double t0 = NAN;
    } next;
    // The first event of the chain of windows it begins in, whose before-values
    // it takes (kind "": it begins in no earlier event's window, its own).
    Next referenceOf;
    VerdictResult verdict;
    double blockedS = NAN;              // s a bridge was blocked in the span
    NotMeasured blockedWhy;             // why it is not measured (the model has no bridge enable)
    std::vector<std::size_t> faults;    // raised in the span: their places in the run's faults (RunReport::faults)
    NotMeasured figuresWhy;             // why the bus figures are missing (no bus phases), else None
    // Bus figures, pu of the rated phase peak (iBase, vBase): before the event
    // (means over the reference second), during it, their changes.
    double vPrePu = NAN, iqPrePu = NAN, vResidualPu = NAN, iqPu = NAN, dvPu = NAN, diqPu = NAN;
    NotMeasured heldWhy;  // why the means during the event (vResidualPu, iqPu) are missing
    double kFactor = NAN;
    NotMeasured kFactorWhy;
    double iqRiseS = NAN;
    NotMeasured iqRiseWhy;
    // The model's own low- and high-voltage modes in the window: first time
    // active (NaN: never) and time active (NaN: the model has no such output).
    double lvModeFrom = NAN, lvModeS = NAN, hvModeFrom = NAN, hvModeS = NAN;
    std::string powerAt;                // whose currents the bus phases are: "grid", "converter" ("": none measured)
    double vBase = NAN, iBase = NAN;    // the rated phase peak voltage and current (the network's units)
    std::string iBaseUnit;
    // The reference span of the before-values: the undisturbed span that ends
    // at the event's start, at most kPreWindow long; where it is shorter than
    // kMinReference, none (the before-values NaN); `disturbed` is what came
    // before it, until `disturbedTo`.
    double pReferenceW = NAN, pReferenceFrom = NAN, pReferenceTo = NAN;
    Disturbance disturbed = Disturbance::None;
    double disturbedTo = NAN;
    // The stops between the reference span's end and the event's start (a
    // chained event's span, before the first event of its chain: places in
    // the run's stops): its before-values are of the converter before them.
    std::vector<std::size_t> referenceAcross;
    // The reference span lies in the closing part of a stretch that the
    // summary's steady values judge not steady (plant::SteadyValues): that
    // part, notSteadyFrom .. notSteadyTo; the before-values are means over a
    // quantity still moving.
    bool beforeNotSteady = false;
    double notSteadyFrom = NAN, notSteadyTo = NAN;
    Recovery pRecovery, iqRecovery, vdcRecovery;
    std::vector<RideThroughPeak> peaks;
    double runEnd = 0;      // s, the end of the run
    double measuredTo = 0;  // s, recoveries measured up to here: the end of the run or what ended the watch
    WatchEnd watchEnd = WatchEnd::RunEnd;
    std::string watchChannel;  // the set point whose change ended the watch
    // Its fields, the figures' keys and their companions' from the figure table.
    template <class R, class F>
    static void fields(R& r, F&& f);
};

// One row of an entry's figures: its JSON key (and those of its companions),
// its study columns, unit and formats, where the summary shows it and with
// what words, its definition, and where the entry keeps it. Every rendering
// (summary, JSON, study columns and cells, help) goes through these rows.
struct RideThroughFigure {
    // A number with the reason it is missing; a recovery; the span before the event
    // that the before-values come from (disturbed: what came before it, its
    // definition among p_reference_from's); the model's peaks (a column each);
    // places in a run's list (the stops, then the faults).
    enum class Kind { Number, Recovery, Reference, Peaks, Places } kind = Kind::Number;
    const char* key;
    const char* head = "";  // study column, "" for none
    const char* unit = "";  // of the value; "" for none
    std::string label = "";  // the summary's words before the value (of a recovery: its quantity, "P")
    int digits = 6;         // significant digits in the summary
    int decimals = 3;       // decimals in a study cell
    // Which models have the column: none, every one, those whose bus currents
    // are the grid's or a converter's, those with a DC-link reference.
    enum class Column { None, Always, GridPower, ConverterPower, DcReference } column = Column::None;
    // The summary's line of the entry that shows it, and the figure it follows
    // (in brackets after a number, after a recovery's time); null: a part of its own.
    enum class Line { None, Bus, Modes, Back, Peaks } line = Line::None;
    const char* of = nullptr;
    double RideThroughEntry::*number = nullptr;
    NotMeasured RideThroughEntry::*why = nullptr;  // why the number is missing
    Recovery RideThroughEntry::*recovery = nullptr;
    const char* whyKey = nullptr;        // JSON key of its companion: `why`, the recovery's why, disturbed_to
    const char* recoveredKey = nullptr;  // JSON key of the recovery's flag
    std::string definition;              // "": defined in another row's words
};
const std::vector<RideThroughFigure>& rideThroughFigures();

// A reason's words with its data and figures ("" for none; its row in
// kReasonTokens, RideThroughTable.h).
std::string reasonWords(const NotMeasured& r);

// Why a verdict's window was cut (v.cut), in words: "the run ended at 3 s, inside
// the window to 3.2 s" ("" for none), led by its row's words.
std::string cutWords(const VerdictResult& v, double runEnd, double windowTo);

// The table's two rows of places in a run's list: [0] the stops, [1] the faults.
const RideThroughFigure* placesRows();

// Why a verdict's window was cut as a field: null for none, else {"cut": its
// token, "words": its sentence from the verdict and the entry's times (for
// people, never read)}; read back by its token.
template <class V>
struct CutField {
    V& v;
    double runEnd, windowTo;
    Json toJson() const {
        if (v.cut == RunCut::None) return nullptr;
        Json o = Json::object();
        o["cut"] = kRunCutTokens.token(v.cut);
        o["words"] = cutWords(v, runEnd, windowTo);
        return o;
    }
    void fromJson(const Json& j, const std::string& where) {
        using fieldsDetail::need;
        if (j.is_null()) return void(v.cut = RunCut::None);
        need(j, j.is_object(), where, "is not why a window was cut (an object) or null");
        const auto t = j.find("cut");
        need(j, t != j.end(), where + ".cut", "is missing");
        v.cut = fieldsDetail::tokenRow(*t, kRunCutTokens, where + ".cut").value;
    }
};

template <class R, class F>
void VerdictResult::fields(R& r, F&& f, double runEnd, double windowTo) {
    f("verdict", word(r.verdict, kVerdictTokens)), f("verdict_why", CutField<R>{r, runEnd, windowTo});
    f(placesRows()[0].key, r.stops), f("stopped_at", r.stoppedAt), f("restarted_at", r.restartedAt);
    f("stop_in_span_of_kind", orNull(r.stopSpanKind)), f("stop_in_span_of_t0", r.stopSpanT0);
    f("trips_in_window", r.trips);
}

// A recovery's key with `suffix` for its "_s": "p_recovery_s" -> "p_recovery_missing".
inline std::string recoveryKey(const char* key, const char* suffix) {
    const std::string k = key;
    return k.substr(0, k.size() - 2) + suffix;
}

template <class R, class F>
void Recovery::fields(R& r, F&& f, const RideThroughFigure& row) {
    f(row.key, r.seconds), f(row.recoveredKey, nullAs(r.recovered, false, std::isnan(r.seconds)));
    f(row.whyKey, r.why), f(recoveryKey(row.key, "_missing").c_str(), word(r.missing, kMissingTokens));
    f(recoveryKey(row.key, "_after_restart").c_str(), r.afterRestart);
    f(recoveryKey(row.key, "_stopped_at").c_str(), r.stoppedAt);
}

template <class R, class F>
void RideThroughEntry::fields(R& r, F&& f) {
    using K = RideThroughFigure::Kind;
    f("kind", r.kind), f("t0", r.t0), f("t1", r.t1), f("mean_from", r.meanFrom), f("held_to", r.heldTo);
    f("window_to", r.windowTo), f("span_to", r.spanTo), f("next_kind", orNull(r.next.kind)), f("next_t0", r.next.t0);
    f("reference_of_kind", orNull(r.referenceOf.kind)), f("reference_of_t0", r.referenceOf.t0);
    VerdictResult::fields(r.verdict, f, r.runEnd, r.windowTo);
    f(placesRows()[1].key, r.faults), f("figures_why", r.figuresWhy), f("power_at", orNull(r.powerAt));
    f("v_base", r.vBase), f("i_base", r.iBase), f("i_base_unit", orNull(r.iBaseUnit));
    for (const RideThroughFigure& x : rideThroughFigures()) {
        switch (x.kind) {
        case K::Number:
            f(x.key, r.*x.number);
            if (x.why && x.whyKey) f(x.whyKey, r.*x.why);  // a companion shared by rows is written at the first
            break;
        case K::Recovery: Recovery::fields(r.*x.recovery, f, x); break;
        case K::Reference:
            f(x.key, word(r.disturbed, kDisturbanceTokens)), f(x.whyKey, r.*x.number);
            f("reference_across_stops", r.referenceAcross);
            f("before_not_steady", r.beforeNotSteady), f("not_steady_from", r.notSteadyFrom);
            f("not_steady_to", r.notSteadyTo);
            break;
        case K::Peaks: f(x.key, r.peaks); break;
        case K::Places: break;
        }
    }
    f("run_end", r.runEnd), f("measured_to", r.measuredTo), f("watch_end", word(r.watchEnd, kWatchEndTokens));
    f("watch_channel", orNull(r.watchChannel));
}

}  // namespace simhost
