// What a run shows: states, faults, events, values in the window, the
// network's probes, non-finite values and the snapshot it wrote.
#pragma once

#include <cmath>
#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include <simhost/plant/Network.h>
#include <simhost/report/Fields.h>
#include <simhost/report/RideThroughEntry.h>

namespace simhost {

struct StateChange {
    double time;
    double value;
};

// How a fault output shows its faults: by its value (any but the no-fault
// one), by a fault number the model's table names, or by a bit of a word
// (faultLabel words it with the fault).
enum class FaultKind { Value, Number, Bit };
inline constexpr auto kFaultKindTokens = tokenSet<TokenRow<FaultKind>>({
    {FaultKind::Value, "value", ""},
    {FaultKind::Number, "number", ""},
    {FaultKind::Bit, "bit", ""},
});
static_assert(completeTokenSet(kFaultKindTokens));
// Why a trip-class fault does not count (OperationWatch::notCounted): it
// counts (or is no trip; null on the wire), the converter was starting up,
// its run command was off.
enum class NotCounted { No, StartUp, RunCommandOff };
inline constexpr auto kNotCountedTokens = nullableTokenSet<TokenRow<NotCounted>>({
    {NotCounted::No, "no", ""},
    {NotCounted::StartUp, "start_up", "during start-up"},
    {NotCounted::RunCommandOff, "run_command_off", "run command off"},
});
static_assert(completeTokenSet(kNotCountedTokens));

// One fault of the run: raised at `raised`, cleared at `cleared` (NaN: still
// active at the end). A resumed run's fault that was active at the restored
// start (`atRestoredStart`) was raised before the run, before the snapshot
// (by the run that saved it or one that run resumed from): `raised` is when,
// where the snapshot carries the record of faults (else the start's time),
// and it counts in no window. The resumed model's fault table starts empty
// (it is not in the state buffer) and holds none of the record; its fault
// output still shows the last fault raised. So `shownOnResume` says whether
// that output showed the recorded fault within the run's first period of the
// model's slowest fault task (ModelInfo::faultTaskPeriod): one it did not
// show, the run does not count active. `shownKnown`: a fault active at the
// restored start of a run whose snapshot carries the record, the only one of
// which `shownOnResume` says anything (null on the wire elsewhere), and of
// which it is not set where the run ended inside that period before the
// output showed it: not judged (`shownNotJudged`), neither shown nor not.
// `atSnapshot`, where the run's snapshot carries a record (`recordCarried`;
// null on the wire elsewhere): a fault of that record, or the first raise
// since of one of its faults that the output did not show in the first
// period, which was active at the snapshot as well.
struct FaultRecord {
    std::string output;  // the fault output that shows it
    std::string name;    // "Fault_GridAcLineTran", "OvTrip", "OverFrequencyFlag": no number in it
    FaultKind kind = FaultKind::Number;
    double value = 0;    // the fault number, the output's value or the bit's weight (faultLabel says which)
    bool trip = false;
    NotCounted notCounted = NotCounted::No;  // why a trip does not count
    bool running = false;  // the converter was running before the step it was raised in
    bool latched = false;  // an indication the model holds until it is reset
    double raised = 0, cleared = NAN;
    bool atRestoredStart = false;
    bool shownOnResume = true;
    bool shownKnown = false;
    bool atSnapshot = false;
    bool recordCarried = false;
    bool counted() const { return trip && notCounted == NotCounted::No && !atRestoredStart; }
    bool shownNotJudged() const { return atRestoredStart && recordCarried && !shownKnown; }
    // Shown by the resumed model where active at a resumed run's start (a
    // fault not judged is not).
    bool shown() const { return shownOnResume && !shownNotJudged(); }
    // Active at the end: not cleared, no indication held until reset, and
    // (active at a resumed run's start) shown by the resumed model.
    bool activeAtEnd() const { return std::isnan(cleared) && !latched && shown(); }
    template <class R, class F>
    static void fields(R& r, F&& f) {
        f("output", r.output), f("name", r.name), f("kind", word(r.kind, kFaultKindTokens)), f("value", r.value);
        f("trip", r.trip), f("counted", writeOnly(r.counted()));
        f("not_counted", tokenOrNull(r.notCounted, kNotCountedTokens));
        f("not_counted_words", writeOnly(orNull(std::string(kNotCountedTokens.words(r.notCounted)))));
        f("raised", r.raised), f("active_at_restored_start", r.atRestoredStart);
        f("shown_on_resume", flagOrNull(r.shownOnResume, r.shownKnown, true));
        f("active_at_snapshot", flagOrNull(r.atSnapshot, r.recordCarried, false)), f("cleared", r.cleared);
        f("active_at_end", writeOnly(r.shownNotJudged() ? Json(nullptr) : Json(r.activeAtEnd())));
        f("latched", r.latched);
        f("converter_running", r.running);
    }
};
// A fault of the host's record as a snapshot carries it: the output that
// showed it, its value there, its class, when the snapshot's run raised it
// and why it did not count (NotCounted::No: a trip that counted).
struct HeldFault {
    std::string output;
    double value = 0;
    bool trip = false;
    double raised = 0;
    NotCounted notCounted = NotCounted::No;
    bool counted() const { return trip && notCounted == NotCounted::No; }
};
// What a resumed run's snapshot carries of its run's faults: those active at
// its step and the first counted trip-class fault its run raised (none:
// `tripped` false). `known` false: a snapshot of an older format, which
// carries no record.
struct SnapshotFaults {
    bool known = false;
    std::vector<HeldFault> active;
    bool tripped = false;
    HeldFault firstTrip;
};
// How a resumed run knows the faults of the run that saved its snapshot: it
// is no resumed run (null on the wire), the snapshot carries no record (an
// older format: only what the first step's fault outputs show is known), or
// it carries the record.
enum class FaultRecordOf { NotResumed, Unknown, Carried };
inline constexpr auto kFaultRecordTokens = nullableTokenSet<TokenRow<FaultRecordOf>>({
    {FaultRecordOf::NotResumed, "not_resumed", ""},
    {FaultRecordOf::Unknown, "unknown",
     "the snapshot, of an older format, carries no record of its run's faults: only those the first step's fault "
     "outputs show are known"},
    {FaultRecordOf::Carried, "carried", "the snapshot carries its run's record of faults"},
});
static_assert(completeTokenSet(kFaultRecordTokens));
// What a resumed run cannot carry over from its snapshot: nothing (no resumed
// run, or a model whose snapshot carries all; null on the wire), the held
// state its state buffer leaves out (ModelInfo::snapshotCaveat says what, and
// which figures it can move), or none of it, as the snapshot was taken with
// none held (resumeCaveatOf in Snapshot.h: the outputs the buffer does not
// carry read 0 and no fault was active): the run goes on bit for bit.
enum class ResumeCaveat { None, HeldState, NothingHeld };
inline constexpr auto kResumeCaveatTokens = nullableTokenSet<TokenRow<ResumeCaveat>>({
    {ResumeCaveat::None, "none", ""},
    {ResumeCaveat::HeldState, "held_state_not_carried",
     "the snapshot does not carry all of the model's state: what it leaves out can move the resumed run's figures"},
    {ResumeCaveat::NothingHeld, "nothing_held",
     "the snapshot was taken with none of the state its buffer leaves out held (the outputs it does not carry at 0, "
     "no fault active): the model's outputs and the network's probes go on bit for bit as in the run from the start"},
});
static_assert(completeTokenSet(kResumeCaveatTokens));
// The first counted trip of the run that saved a resumed run's snapshot, raised before the restored start.
struct TripBefore {
    FaultRecord fault;
    bool given = false;
    bool empty() const { return !given; }
    void clear() { *this = {}; }
    template <class R, class F>
    static void fields(R& r, F&& f) {
        if constexpr (!std::is_const_v<R>) r.given = true;
        FaultRecord::fields(r.fault, f);
    }
};
// A fault for people, its number with it: "Fault_GridAcLineTran (48)",
// "OvTrip = 1", "OverFrequencyFlag (bit 2)".
std::string faultLabel(const FaultRecord& f);

// An event the model recorded (its last-event word took this code).
struct EventRecord {
    long code;
    std::string name;
    double time;
    template <class R, class F>
    static void fields(R& r, F&& f) { f("code", r.code), f("name", r.name), f("time", r.time); }
};

// What a non-finite value was of.
enum class NonFiniteKind { NetworkQuantity, ModelInput, ModelOutput };
inline constexpr auto kNonFiniteTokens = tokenSet<TokenRow<NonFiniteKind>>({
    {NonFiniteKind::NetworkQuantity, "network_quantity", "network quantity"},
    {NonFiniteKind::ModelInput, "model_input", "model input"},
    {NonFiniteKind::ModelOutput, "model_output", "model output"},
});
static_assert(completeTokenSet(kNonFiniteTokens));

// What a quantity of the steady values that is not steady does
// (plant::SteadyValues): null on the wire where it is steady or not judged;
// the words begin the summary's phrase of it.
inline constexpr auto kSteadyKindTokens = nullableTokenSet<TokenRow<plant::SteadyValues::Kind>>({
    {plant::SteadyValues::Kind::Steady, "steady", ""},
    {plant::SteadyValues::Kind::Drift, "drift", "drifts"},
    {plant::SteadyValues::Kind::Swing, "swing", "swings"},
    {plant::SteadyValues::Kind::Step, "step", "steps"},
    {plant::SteadyValues::Kind::Settling, "settling", "settles"},
    {plant::SteadyValues::Kind::NotFinite, "not_finite", "is not finite"},
    {plant::SteadyValues::Kind::MovingAway, "moving_away", "moves away"},
});
static_assert(completeTokenSet(kSteadyKindTokens));

// Where a value first was NaN or infinite: the quantity, the step and its time.
struct NonFiniteAt {
    std::string quantity;  // empty: none was
    NonFiniteKind kind = NonFiniteKind::NetworkQuantity;
    long step = 0;
    double time = NAN;
    bool seen() const { return !quantity.empty(); }
};

// The converter left its running state: when, with its run command on or off,
// its running conditions then ("seq_Status SEQ_FAULT, gsc_SeqStatus 3"), the
// faults active at that step (places in the run's faults, `held`: an
// indication the model holds until reset), and when it was running again
// (NaN: not by the end; a run shorter than OperationWatch::minRunning() is
// part of the stop). OperationWatch::noteStops finds them, once for every reader.
struct ActiveFault {
    std::size_t fault = 0;  // its place in RunReport::faults
    bool held = false;
    template <class R, class F>
    static void fields(R& r, F&& f) { f("fault", r.fault), f("held", r.held); }
};
struct ConverterStop {
    double at = 0;
    bool runCommand = true;
    std::string state;
    std::vector<ActiveFault> faultsActive;
    double runningAgain = NAN;
    template <class R, class F>
    static void fields(R& r, F&& f) {
        f("at", r.at), f("run_command", r.runCommand), f("state", r.state), f("faults_active", r.faultsActive), f("running_again", r.runningAgain);
    }
};

// The snapshot a run wrote: its file, whole, and the time it was taken at.
struct SavedState {
    std::string path;  // empty: none
    double time = NAN;
    bool empty() const { return path.empty(); }
    void clear() { *this = {}; }
    template <class R, class F>
    static void fields(R& r, F&& f) { f("path", r.path), f("time", r.time); }
};

// The one record of a run: every rendering (the summary text, the JSON of
// `--json`, a study's row and its JSON) is made from it, and a study's case
// hands it to the study as that JSON (ReportJson.h, whose field list it is).
struct RunReport {
    std::string model;         // the model's name
    // Why the run did not start or did not end (an entry point failed, an
    // output could not be written), or empty. A stop at a non-finite network
    // value is no failure: stoppedNonFinite says it.
    std::string failure;
    // What the scenario warned about, one line each ("base.scn: line 7: warning: ...").
    std::vector<std::string> warnings;
    long steps = 0;            // steps taken in this run
    double startTime = 0.0;    // s: 0, or the time of the snapshot it resumed from
    double endTime = 0.0;
    double windowFrom = 0.0, windowTo = INFINITY;
    std::vector<std::vector<StateChange>> stateHistory;  // per SummarySpec::stateOutputs
    std::vector<FaultRecord> faults;                     // in the order they were raised
    // A resumed run: what its snapshot carried of its run's faults (the
    // collector starts from it), how the run knows them, and where that run
    // had tripped before the restored start.
    SnapshotFaults restoredFaults;
    FaultRecordOf faultRecord = FaultRecordOf::NotResumed;
    TripBefore trippedBefore;
    ResumeCaveat resumeCaveat = ResumeCaveat::None;
    std::vector<EventRecord> events;
    bool tripped = false;                                // a counted trip-class fault was raised in the window
    double firstRunning = NAN, firstRunCommand = NAN;    // s: the first step the converter ran, its run command was on (NaN: none)
    std::vector<ConverterStop> stops;                    // every stop of the run, in time order
    // The run command (1 on, 0 off) and the network's stator contactor (1
    // closed; none without one) as the run's first step found them, then at
    // each step that changed them.
    std::vector<StateChange> runCommandChanges, contactorChanges;
    // Per SummarySpec::finalOutputs: the last value, the min and max in the
    // window (NaN where it held no number), and the steps in it that were NaN.
    std::vector<double> finalValue, minValue, maxValue;
    std::vector<long> nanSteps;
    std::vector<double> lastOutputs;
    // With a network: its probes (final, min, max in the window), warnings and summary lines.
    std::string network = "none";
    std::vector<std::string> probeNames, probeUnits;
    std::vector<double> probeFinal, probeMin, probeMax;  // as finalValue, minValue, maxValue, nanSteps
    std::vector<long> probeNan;
    std::vector<std::string> networkLines;
    plant::SteadyValues steady;
    SavedState saved;
    // Model outputs that were NaN or infinite (one count per output and step;
    // a model may prescribe them, so they do not stop the run) and the first.
    long nonFiniteOutputs = 0;
    NonFiniteAt firstNonFiniteOutput;
    // The network quantity whose first non-finite value stopped the run.
    NonFiniteAt stoppedNonFinite;
    // One entry per grid event, where the run measured them (RideThroughCollector).
    std::vector<RideThroughEntry> rideThrough;
    bool rideThroughMeasured = false;
    // What the library wrote to standard output during the run, captured,
    // decoded from GBK and split into lines (consoleText).
    std::vector<std::string> console;
};

}  // namespace simhost
