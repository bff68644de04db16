// One grid event's ride-through entry, as RideThroughCollector measures it and
// as every rendering reads it (the summary text, the JSON, a study's row).
// RideThrough.h gives the table that defines each figure.
#pragma once

#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace simhost {

// What the converter did through an event, worst last (verdictSeverity).
enum class Verdict { RideThrough, Incomplete, Restarted, Stopped, NotRunning, NotReached };
// "ride-through", "incomplete", "restarted", "stopped", "not running", "not reached".
const char* verdictName(Verdict v);
// Worse verdicts higher: a study row shows its events' worst.
int verdictSeverity(Verdict v);

struct VerdictResult {
    Verdict verdict = Verdict::NotRunning;
    // The first stop in the window, and when the converter ran again after the
    // last (NaN: it did not).
    double stoppedAt = NAN, restartedAt = NAN;
    std::vector<std::size_t> stops;  // the stops in the window: their places in the run's stops (RunReport::stops)
    std::string why;                 // not reached, incomplete: why ("the run ended at 3 s")
};

// Why a recovery is missing: for its `why`, or for the next event or the converter's state.
enum class Missing {
    None,         // measured
    Why,          // for the reason in `why`
    Interrupted,  // the next event began before (or as) this one ended: no recovery to watch
    NotRunning,   // the converter did not run from the event on
};

// Why a figure is not measured, with its data: `value` the network's rated
// frequency (FrequencyOutside, Hz), `text` whose currents the bus's are
// (OwnCurrents) or the model's own words (ModelWords). Words only in
// reasonWords (RideThroughTable.cpp).
enum class Reason {
    None, NoBusPhases, NoNetwork, FrequencyOutside, NotReached, NoReference, NoHeldMeasurement, LevelUnchanged,
    SmallVoltageChange, NotRunningThrough, SmallIqChange, RiseNotReached, OwnCurrents, LowPower, NoDcNetwork,
    RunEndedBefore, RunEndedWhen, NoBridgeEnable, ModelWords,
};
struct NotMeasured {
    NotMeasured(Reason r = Reason::None, double v = NAN, std::string t = "") : reason(r), value(v), text(std::move(t)) {}
    Reason reason;
    double value;
    std::string text;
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
};

// What ended the watch of the recoveries (at RideThroughEntry::measuredTo).
enum class WatchEnd {
    RunEnd,     // the end of the run
    NextEvent,  // the next grid event (RideThroughEntry::next)
    RunOff,     // the run command went off, at measuredTo
    Setpoint,   // a change of a set point (watchChannel)
    Stop,       // a stop of the converter after the window, at measuredTo
};

// What disturbed the span before an event last (its before-values come from
// the undisturbed span after it).
enum class Disturbance { None, NoMeasurement, NotRunning, StartUp, Event, Setpoint };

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
    VerdictResult verdict;
    double blockedS = NAN;              // s a bridge was blocked in the span
    NotMeasured blockedWhy;             // why it is not measured (the model has no bridge enable)
    std::vector<std::size_t> faults;    // raised in the span: their places in the run's faults (RunReport::faults)
    NotMeasured figuresWhy;             // why the bus figures are missing (no bus phases), else None
    // Bus figures, pu of the rated phase peak (iBase, vBase): before the event
    // (means over the reference second), during it, their changes.
    double vPrePu = NAN, iqPrePu = NAN, vResidualPu = NAN, iqPu = NAN, dvPu = NAN, diqPu = NAN;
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
    Recovery pRecovery, iqRecovery, vdcRecovery;
    std::vector<RideThroughPeak> peaks;
    double runEnd = 0;      // s, the end of the run
    double measuredTo = 0;  // s, recoveries measured up to here: the end of the run or what ended the watch
    WatchEnd watchEnd = WatchEnd::RunEnd;
    std::string watchChannel;  // the set point whose change ended the watch
};

}  // namespace simhost
