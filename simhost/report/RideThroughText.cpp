// Ride-through entries as text: the summary's section, a study's figure
// columns, cells and notes, and the definitions `simhost help study` prints;
// words, units and formats come from the tables of RideThroughTable.cpp.
#include <simhost/report/RideThroughText.h>
#include <simhost/report/RideThroughTable.h>

#include <algorithm>
#include <cmath>
#include <map>

#include <simhost/Loader.h>
#include <simhost/Text.h>
#include <simhost/plant/Network.h>

namespace simhost {

using namespace ridethrough;

namespace {

// A value that is not finite prints as "-", so a sentence built with it stays readable. Callers
// that must leave the figure out instead test isfinite themselves before they call this.
std::string num(double v, int digits = 6) { return std::isfinite(v) ? formatG(v, digits) : "-"; }
// Unlike num this has no dash for a value that is not finite, and it is fixed at 4 digits, the
// shorter form that the study's cells and notes use.
std::string seconds(double v) { return formatG(v, 4) + " s"; }

// "label 0.5 pu", or "label not measured (why)" where it is missing and a
// reason is known, or "" where it is missing for no reason the entry gives.
std::string numberText(const RideThroughFigure& f, const RideThroughEntry& e) {
    // f.number is a pointer to a member of the entry, so it must be set for the row. partText
    // keeps to that by coming here only for rows of Kind::Number.
    const double v = e.*f.number;
    // A finite value wins over any reason the entry also holds. The unit is added only where the
    // row has a non-empty one, so a plain ratio gets no trailing space.
    if (std::isfinite(v)) return f.label + " " + formatG(v, f.digits) + (*f.unit ? std::string(" ") + f.unit : "");
    // f.why is null for rows that carry no reason. Such a row with a missing value gives "", which
    // join then drops from the line without leaving a separator behind.
    const std::string why = f.why ? reasonWords(e.*f.why) : "";
    return why.empty() ? "" : f.label + " not measured (" + why + ")";
}

std::string eventName(const std::string& kind, double t0) { return "the " + kind + " at " + num(t0) + " s"; }

// What ended the watch of an entry's recoveries before the end of the run, at
// its time: "a change of TorqueCommand at 5 s" ("" for the end of the run).
std::string watchEndText(const RideThroughEntry& e) {
    // RunEnd falls through to the empty string at the bottom. There is no default case, so a
    // compiler that checks enum switches can point here when a new WatchEnd is added.
    switch (e.watchEnd) {
    case WatchEnd::RunEnd: break;
    case WatchEnd::NextEvent:
        // The event after this one may have no recorded kind. Then only its time is given, taken
        // from measuredTo, the end of the watch.
        return e.next.kind.empty() ? "the next grid event at " + num(e.measuredTo) + " s"
                                   : eventName(e.next.kind, e.measuredTo);
    case WatchEnd::RunOff: return "the run command going off at " + num(e.measuredTo) + " s";
    case WatchEnd::Setpoint: return "a change of " + e.watchChannel + " at " + num(e.measuredTo) + " s";
    case WatchEnd::Stop: return "a stop at " + num(e.measuredTo) + " s";
    }
    return "";
}

// A recovery of a quantity ("P") in words: "P back" and its time or why it
// was not measured, or "P not back" and where its watch ended.
std::string recoveryText(const std::string& quantity, const Recovery& r, const RideThroughEntry& e) {
    const std::string label = quantity + " back", notBack = quantity + " not back";
    // The order of the tests decides the words: first why nothing was measured, then a recovery
    // that was reached, then a stop, and last what ended the watch. The cases of this switch
    // return, except Missing::None, which goes on to the tests below.
    switch (r.missing) {
    case Missing::NoWatchedStep:
        return label + " not measured (" + kMissingTokens.words(r.missing) + ": " + watchEndText(e) + ")";
    case Missing::Why:
        // Missing::Why without a reason means the measurement never filled it in. That is said
        // openly, as empty brackets would hide it.
        return label + " not measured (" +
               (r.why.reason == Reason::None ? "no reason recorded: an unfinished measurement" : reasonWords(r.why)) + ")";
    case Missing::Interrupted:
        // The next event cut this one off before its end or exactly at it. For an event over 5 ..
        // 5.5 s, a next one at 5.3 s reads "began before this event ended" and one at 5.5 s "began
        // when this event ended".
        return label + " not measured (" + eventName(e.next.kind, e.next.t0) + " began " +
               (e.next.t0 < e.t1 ? "before" : "when") + " this event ended)";
    case Missing::NotRunning: return label + " not measured (" + kMissingTokens.words(r.missing) + ")";
    case Missing::None: break;
    }
    // A recovery that was reached is reported whatever ended the watch later. afterRestart is
    // finite only where it was reached after a restart, and the brackets then name that restart's
    // time.
    if (r.recovered)
        return label + " after " + num(r.seconds) + " s" +
               (std::isfinite(r.afterRestart) ? " (after the restart at " + num(r.afterRestart) + " s)" : "");
    // The quantity's own stop goes ahead of the watch's end, because a converter that stopped
    // explains "not back" better than the later event that closed the watch.
    if (std::isfinite(r.stoppedAt)) return notBack + ": stopped at " + num(r.stoppedAt) + " s";
    switch (e.watchEnd) {
    case WatchEnd::RunEnd: break;
    case WatchEnd::NextEvent:
        return notBack + " before " + (e.next.kind.empty() ? "the next grid event at " + num(e.measuredTo) + " s"
                                                             : eventName(e.next.kind, e.measuredTo));
    case WatchEnd::RunOff: return notBack + ": the run command went off at " + num(e.measuredTo) + " s";
    case WatchEnd::Setpoint: return notBack + " before a change of " + e.watchChannel + " at " + num(e.measuredTo) + " s";
    case WatchEnd::Stop: return notBack + ": stopped at " + num(e.measuredTo) + " s";
    }
    // Only WatchEnd::RunEnd gets here, so the time shown is the run's end and not measuredTo.
    return notBack + " by the end of the run (" + num(e.runEnd) + " s)";
}

// An empty part changes nothing, and no separator is written before the first part. Joining "a",
// "" and "b" gives "a; b", so callers can pass optional texts without testing them.
void join(std::string& s, const std::string& part, const char* sep = "; ") {
    if (!part.empty()) s += (s.empty() ? "" : sep) + part;
}

// An event with a length shows both times, as in "dip 5 .. 5.5 s". Where t1 is not later than t0,
// as for a jump, only the start is shown.
std::string eventHead(const RideThroughEntry& e) {
    return e.kind + " " + num(e.t0) + (e.t1 > e.t0 ? " .. " + num(e.t1) : "") + " s";
}

std::string peakText(const RideThroughPeak& p) {
    auto part = [&](double v) {
        std::string s = num(v) + " " + p.unit;
        // The entry's pu is of the rated phase peak; where the value's own
        // unit is a per-unit one of another base, that base is named.
        const bool ownPu = p.unit.rfind("pu", 0) == 0;
        // The second figure needs a finite value and a base above zero, which also keeps the
        // division defined. With a base of 1000, 1500 A reads "1500 A (1.5 pu)". With a unit that
        // is itself per unit, 1.2 on a base of 0.8 reads "(1.5 pu of the rated phase peak)", so
        // the two bases are not confused.
        if (std::isfinite(v) && std::isfinite(p.base) && p.base > 0)
            s += " (" + formatG(v / p.base, 4) + (ownPu ? " pu of the rated phase peak)" : " pu)");
        return s;
    };
    // A peak of a single quantity has just one value. A space vector's peak can also carry the
    // largest phase value, which is a different number and gets its own words.
    if (!p.vector) return p.name + " " + part(p.value);
    std::string s = p.name + ": space vector " + part(p.value);
    // NaN marks a peak without a phase value, and the phrase is then left out altogether.
    if (!std::isnan(p.phaseValue)) s += ", largest phase " + part(p.phaseValue);
    return s;
}

// The caller picks the digits: the summary passes 6 and the study's notes 4, so the same fault or
// stop text serves both.
std::string timeText(double t, int digits) { return formatG(t, digits) + " s"; }


// The span the before-values are means over, or why there is none.
std::string referenceText(const RunReport& r, const RideThroughEntry& e) {
    // Where the before-values were taken ahead of an earlier event of the chain, that event is
    // named. An empty kind means they are this event's own.
    std::string of = e.referenceOf.kind.empty() ? "" : ", before " + eventName(e.referenceOf.kind, e.referenceOf.t0);
    for (std::size_t k : e.referenceAcross)
        if (k < r.stops.size())
            of += ", across the stop at " + num(r.stops[k].at) + " s" +
                  (std::isfinite(r.stops[k].runningAgain) ? " (running again at " + num(r.stops[k].runningAgain) + " s)"
                                                          : "");
    // This remark goes only with means that were measured. The branches that say "not measured"
    // leave it out.
    const std::string steady = e.beforeNotSteady ? " (not steady: the steady values judge " + num(e.notSteadyFrom) +
                                                       " .. " + num(e.notSteadyTo) + " s not settled)"
                                                 : "";
    // Undisturbed but without a finite start of the span, there is nothing to say, and the empty
    // text makes the row vanish from its line.
    if (e.disturbed == Disturbance::None)
        return std::isfinite(e.pReferenceFrom)
                   ? "before: means over " + num(e.pReferenceFrom) + " .. " + num(e.pReferenceTo) + " s" + of + steady
                   : "";
    // This sentence already names the chain's first event, so the "before ..." phrase built above
    // is not added to it.
    if (e.disturbed == Disturbance::BeforeRestoredStart)
        return "before not measured (" + eventName(e.referenceOf.kind, e.referenceOf.t0) +
               ", the first event of the chain of windows it begins in, began before the restored start)";
    // The undisturbed time is counted up to the event whose span is used: the chain's first one
    // where there is one, else this event.
    const double start = e.referenceOf.kind.empty() ? e.t0 : e.referenceOf.t0;
    // Undisturbed long enough, but after a restored start that cut its span.
    const bool restoredCut = e.disturbed == Disturbance::RestoredStart &&
                             start - e.disturbedTo >= kMinReference - 0.5 * kHostStep;
    // Half a host step of tolerance keeps rounding in the times from changing the words. For an
    // event at 5 s, a disturbance until 4.9 s leaves 0.1 s, so the text says under 0.2 s
    // undisturbed. With a restored start at 4.5 s the 0.5 s left would have been enough, so the
    // text blames the resumed run, which does not see the full 1 s before the event.
    return "before not measured (" + std::string(kDisturbanceTokens.words(e.disturbed)) +
           (e.disturbedTo >= start - 0.5 * kHostStep ? " at the event's start" : " until " + num(e.disturbedTo) + " s") +
           (restoredCut ? ": the " + num(kPreWindow) + " s before the event reach before it, which a resumed run "
                                                    "does not see"
                        : ": under " + num(kMinReference) + " s undisturbed before it") +
           of + ")";
}

// The event's own span as a lead: "9 .. 10.15 s: ".
std::string over(const RideThroughEntry& e) { return num(e.t0) + " .. " + num(e.spanTo) + " s: "; }

// The event's own span, where it is not its whole window (a run's end that
// cut it only where `runEnd`).
std::string spanText(const RideThroughEntry& e, bool runEnd) {
    // Two things can make the span shorter than the window. For a window to 6.5 s and a next event
    // at 6.2 s, a span ending at 6.2 s is shared with that event. Otherwise a span that ends more
    // than half a step before the window was cut by the run's end, which is said only where the
    // caller asks for it.
    std::string why;
    if (!e.next.kind.empty() && e.next.t0 <= e.windowTo && e.spanTo >= e.next.t0 - 0.5 * kHostStep)
        why = eventName(e.next.kind, e.next.t0) + " shares the rest of its window";
    else if (runEnd && e.spanTo < e.windowTo - 0.5 * kHostStep)
        why = "the run ended inside its window";
    return why.empty() ? "" : "its modes, faults, peaks and blocked time are of " + over(e) + why;
}

// A row's own words in the summary: "" where it has nothing to say.
std::string partText(const RunReport& r, const RideThroughFigure& f, const RideThroughEntry& e) {
    using K = RideThroughFigure::Kind;
    // The row's kind decides which of its member pointers may be used. A new kind needs a case
    // here, or it drops into the peaks' code below.
    switch (f.kind) {
    case K::Number: return numberText(f, e);
    case K::Recovery: return recoveryText(f.label, e.*f.recovery, e);
    case K::Reference: return referenceText(r, e);
    case K::Places: return "";
    case K::Peaks: break;
    }
    // The span is put in front of the list because the peaks cover the event's own span, which can
    // be shorter than its window. Without any peak the row says nothing, not even its label.
    std::string list;
    for (const RideThroughPeak& p : e.peaks) join(list, peakText(p));
    return list.empty() ? "" : f.label + " " + over(e) + list;
}

// One line of the summary's entry: its rows that follow no other, each with
// those that follow it (in brackets after a number; after a recovery's time
// where it has one).
std::string lineText(const RunReport& r, RideThroughFigure::Line line, const RideThroughEntry& e) {
    std::string s;
    // The table's order is the order of the text. Rows that follow another are skipped as leads
    // and picked up by the inner loop through their lead's key. That loop looks one level down
    // only, so a row that follows a follower would not be printed.
    for (const RideThroughFigure& lead : rideThroughFigures()) {
        if (lead.line != line || lead.of) continue;
        std::string part = partText(r, lead, e), inner;
        for (const RideThroughFigure& m : rideThroughFigures())
            if (m.of && std::string_view(m.of) == lead.key) join(inner, partText(r, m, e), ", ");
        // Where a recovery has no time, the texts of its followers are dropped, since they qualify
        // that time. A number's followers are dropped too when the number itself has no text, so
        // no brackets stand alone.
        if (lead.recovery && std::isfinite((e.*lead.recovery).seconds)) join(part, inner, ", ");
        else if (!lead.recovery && !inner.empty() && !part.empty()) part += " (" + inner + ")";
        join(s, part);
    }
    return s;
}

void entryText(const RunReport& r, const RideThroughEntry& e, std::string& s) {
    using L = RideThroughFigure::Line;
    s += "  " + eventHead(e) + ": " + resultText(e);
    // cutWords gives words only where there is something to explain, and the brackets appear only
    // with them.
    if (const std::string why = cutWords(e.verdict, e.runEnd, e.windowTo); !why.empty()) s += " (" + why + ")";
    // Each stop in the window, whatever the verdict (an event that began
    // before the restored start keeps its window, and the stops in it).
    const auto stops = [&] {
        for (std::size_t k : e.verdict.stops)
            if (k < r.stops.size()) s += "    " + stopText(r.stops[k], r.faults, e.runEnd, 6) + "\n";
    };
    // An event that was not reached has no figures, so its text ends after the head and any stops.
    // The line break is written here because the normal path adds it after the bus figures.
    if (e.verdict.verdict == Verdict::NotReached) {
        s += "\n";
        stops();
        return;
    }
    // A reason that covers the figures as a whole replaces the bus line, so the same cause is not
    // repeated for each figure.
    s += "; " + (e.figuresWhy.reason == Reason::None ? lineText(r, L::Bus, e)
                                                     : "bus figures not measured (" + reasonWords(e.figuresWhy) + ")") + "\n";
    // A line without text is left out completely, so a converter or network that lacks these
    // quantities leaves no blank lines in the summary.
    for (L line : {L::Modes, L::Back})
        if (const std::string t = lineText(r, line, e); !t.empty()) s += "    " + t + "\n";
    stops();
    if (const std::string span = spanText(e, true); !span.empty()) s += "    " + span + "\n";
    // Each fault is marked as trip-class or alarm, and the list is headed by the event's own span,
    // since a fault later in the window can belong to the next event.
    if (!e.faults.empty()) {
        std::string list;
        for (std::size_t k : e.faults)
            join(list, std::string(r.faults[k].trip ? "TRIP-class " : "alarm ") + faultText(r.faults[k], 6));
        s += "    faults raised " + over(e) + list + "\n";
    }
    if (const std::string t = lineText(r, L::Peaks, e); !t.empty()) s += "    " + t + "\n";
}

}  // namespace

std::string formatRideThroughText(const RunReport& r) {
    const std::vector<RideThroughEntry>& entries = r.rideThrough;
    // Without grid events the section is empty, heading included.
    if (entries.empty()) return "";
    std::string base;
    // The heading quotes the current base of the first entry that has one. An entry whose base is
    // not finite is passed over, and if none has one the heading names no current base.
    for (const RideThroughEntry& e : entries)
        if (std::isfinite(e.iBase)) {
            base = ", current " + num(e.iBase) + " " + e.iBaseUnit;
            break;
        }
    std::string s = "ride-through (per grid event; positive sequence from a one-cycle DFT at the bus; pu of the rated "
                    "phase peak" + base + "; iq > 0 capacitive; `simhost help study` defines each figure):\n";
    for (const RideThroughEntry& e : entries) entryText(r, e, s);
    return s;
}

std::string faultText(const FaultRecord& f, int digits) {
    // The "not counted" remark is for trip-class faults only. An alarm with the same field set
    // prints without it.
    return faultLabel(f) + " @" + timeText(f.raised, digits) + (f.latched ? " (held until reset)" : "") +
           (f.trip && f.notCounted != NotCounted::No ? std::string(" (not counted: ") + kNotCountedTokens.words(f.notCounted) + ")" : "");
}

std::string resultText(const RideThroughEntry& e) {
    const VerdictResult& v = e.verdict;
    std::string s = verdictName(v.verdict);
    // The stop's time is added for this verdict alone. A stop that lies in a later event's span
    // names that event next, whatever the verdict, and the words about raised trips come last.
    if (v.verdict == Verdict::StoppedByRunCommand) s += " at " + num(v.stoppedAt) + " s";
    if (!v.stopSpanKind.empty()) s += " in the span of " + eventName(v.stopSpanKind, v.stopSpanT0);
    return s + (v.trips.empty() ? "" : kTripRaisedWords);
}

std::string stopText(const ConverterStop& s, const std::vector<FaultRecord>& faults, double runEnd, int digits) {
    std::string active;
    for (const ActiveFault& a : s.faultsActive) {
        // An active fault refers to the run's fault list by index. An index past its end is
        // skipped, and if nothing is left the text reads "no fault active".
        if (a.fault >= faults.size()) continue;
        const FaultRecord& f = faults[a.fault];
        active += (active.empty() ? "" : ", ") + std::string(f.trip ? "TRIP " : "alarm ") + faultLabel(f) + (a.held ? " (held)" : "");
    }
    // The run command is mentioned only when it was off, which tells a commanded stop from a trip.
    // A finite runningAgain gives the restart's time, otherwise the text says the converter did
    // not run again, with the run's end where runEnd is known.
    return "stopped at " + timeText(s.at, digits) + " (" + s.state + "; " +
           (active.empty() ? "no fault active" : "faults active: " + active) +
           (s.runCommand ? "" : "; run command off") + "), " +
           (std::isfinite(s.runningAgain) ? "running again at " + timeText(s.runningAgain, digits)
                                          : "not running again by the end of the run" +
                                                (std::isnan(runEnd) ? "" : " (" + timeText(runEnd, digits) + ")"));
}

// ---------------------------------------------------------------------------
// The study's columns, cells and notes.

namespace {

// Whose currents the model's default network gives at its bus ("grid" where
// it has none), for every model, built once.
std::string busCurrentsOf(const ModelInfo& model) {
    // The map is a local static, so its first use builds a network for every model and later calls
    // only look it up. The result depends on the model's name alone, not on the network a run
    // uses.
    static const std::map<std::string, std::string> known = [] {
        std::map<std::string, std::string> m;
        for (const ModelInfo* info : allModels()) {
            std::string at = "grid";
            const std::vector<std::string> networks = plant::networksFor(info->name);
            plant::PlantSpec spec;
            std::string error;
            // The first network listed is taken as the default. If makeNetwork gives none, the
            // model keeps "grid" and the error text is not passed on.
            if (!networks.empty()) spec.network = networks.front();
            if (auto net = plant::makeNetwork(info->name, spec, kHostStep, error)) at = net->busRating().measuredAt;
            m[info->name] = at;
        }
        return m;
    }();
    auto it = known.find(model.name);
    return it == known.end() ? "grid" : it->second;
}

bool hasColumn(const RideThroughFigure& f, const ModelInfo& model) {
    using C = RideThroughFigure::Column;
    // GridPower and ConverterPower exclude each other, so a model shows at most one of these
    // columns, by where its bus currents are measured. A DC-link column needs both the measured
    // channel and its reference to be named.
    switch (f.column) {
    case C::None: return false;
    case C::Always: return true;
    case C::GridPower: return busCurrentsOf(model) == "grid";
    case C::ConverterPower: return busCurrentsOf(model) == "converter";
    case C::DcReference: return !model.operation.dcLink.empty() && !model.operation.dcLinkRef.empty();
    }
    return false;
}

constexpr size_t kNumberWidth = 7;
constexpr size_t kRecoveryWidth = 22;  // "not by 10.62 s, setpoint"

// The unit a channel of the model or of one of its networks has ("" unknown).
std::string channelUnit(const ModelInfo& model, const std::string& name) {
    // The first match wins: outputs, then inputs, then the probes of the model's networks in their
    // listed order. A name found in more than one place takes its unit from the earliest.
    for (const auto* list : {&model.outputChannels, &model.inputChannels})
        for (const ChannelInfo& c : *list)
            if (c.name == name) return c.unit;
    for (const std::string& net : plant::networksFor(model.name))
        if (const plant::NetworkEntry* n = plant::findNetwork(net))
            for (const plant::ProbeInfo& p : n->probes)
                if (name == p.name) return p.unit;
    return "";
}

// A current peak's cell is in the network's own unit, pu where that is a
// per-unit one (the base of its channels), with three decimals.
bool perUnitCell(const ModelInfo& model, const OperationSpec::Peak& p) {
    return p.base == OperationSpec::Peak::Base::RatedCurrent && model.operation.currentUnit.rfind("pu", 0) == 0;
}

std::string peakHead(const ModelInfo& model, const OperationSpec::Peak& p) {
    // The per-unit case comes first, so a longer unit that only begins with "pu" is cut to "pu" in
    // the heading. The test for empty channels must stay ahead of front(), which needs at least
    // one element.
    std::string unit = perUnitCell(model, p)                                   ? "pu"
                       : p.base == OperationSpec::Peak::Base::RatedCurrent ? model.operation.currentUnit
                       : p.channels.empty()                                   ? ""
                                                                              : channelUnit(model, p.channels.front());
    // Only the name's first word is used, and a name without a space is used whole. A peak called
    // "current max" in A becomes "current_peak_A". A unit of "-" counts as no unit and adds
    // nothing.
    std::string head = p.name.substr(0, p.name.find(' ')) + "_peak";
    if (!unit.empty() && unit != "-") head += "_" + unit;
    return head;
}

// A recovery's cell where the converter was down at its watch's end.
constexpr const char* kDownCellWords = "stopped";

// A recovery in a cell: its time, "-" where not measured, else where its
// watch ended ("not by 7.6 s, run off"; "stopped": the converter was down).
std::string recoveryCell(const Recovery& r, const RideThroughEntry& e) {
    if (r.missing == Missing::Why && r.why.reason == Reason::None) return "unfinished";  // never hidden as "-"
    // The remaining causes share one dash in the table, and their words are found in the summary.
    if (r.missing != Missing::None) return "-";
    if (r.recovered) return formatF(r.seconds, 3);
    // The time is the end of the watch, not the moment of the stop: stopped at 6 s with a watch to
    // 7.6 s reads "not by 7.6 s, stopped". The question a cell answers is how long the quantity
    // was known not to be back.
    if (std::isfinite(r.stoppedAt)) return "not by " + seconds(e.measuredTo) + ", " + kDownCellWords;
    const std::string words = kWatchEndTokens.words(e.watchEnd);
    return e.watchEnd == WatchEnd::RunEnd ? "not by " + words + " " + seconds(e.runEnd)
                                          : "not by " + seconds(e.measuredTo) + ", " + words;
}

// Each study column of the model, in its order: its figure row and, in the
// peaks' columns, the model's peak.
template <class Fn>
void eachColumn(const ModelInfo& model, Fn&& fn) {
    // Headings and cells both come from this one walk, so they keep the same order and count. A
    // condition added to only one of them would shift the figures under the wrong headings. Peak
    // rows skip hasColumn and give one column for each peak of the model, none if it has no peaks.
    for (const RideThroughFigure& f : rideThroughFigures()) {
        if (f.kind == RideThroughFigure::Kind::Peaks)
            for (const OperationSpec::Peak& p : model.operation.peaks) fn(f, &p);
        else if (hasColumn(f, model))
            fn(f, nullptr);
    }
}

}  // namespace

std::vector<FigureColumn> rideThroughColumns(const ModelInfo& model) {
    std::vector<FigureColumn> out;
    eachColumn(model, [&](const RideThroughFigure& f, const OperationSpec::Peak* peak) {
        const std::string head = peak ? peakHead(model, *peak) : f.head;
        // The width is the heading's length or the minimum for the kind of column, whichever is
        // larger: 10 for a peak, 22 for a recovery, 7 for a number. The last field is the peak's
        // index, found by pointer subtraction. This works only because eachColumn passes the
        // address of the element in the model's own vector, not of a copy. Other columns get -1.
        out.push_back({head, std::max(head.size(), peak ? size_t(10) : f.recovery ? kRecoveryWidth : kNumberWidth),
                       peak ? static_cast<long>(peak - model.operation.peaks.data()) : -1L});
    });
    return out;
}

std::vector<std::string> rideThroughCells(const ModelInfo& model, const RideThroughEntry& e) {
    std::vector<std::string> cells;
    eachColumn(model, [&](const RideThroughFigure& f, const OperationSpec::Peak* peak) {
        if (f.recovery) {
            cells.push_back(recoveryCell(e.*f.recovery, e));
            return;
        }
        // Peak columns start from NAN because their row has no number member to read. The value is
        // then looked up by the peak's name, and an entry that has no finite peak of that name
        // gets "-".
        double v = peak ? NAN : e.*f.number;
        for (const RideThroughPeak& p : e.peaks)
            if (peak && p.name == peak->name && std::isfinite(p.value))
                v = p.value;
        const int decimals = peak && perUnitCell(model, *peak) ? 3 : f.decimals;
        cells.push_back(std::isfinite(v) ? formatF(v, decimals) : "-");
    });
    return cells;
}

void rideThroughNotes(const RunReport& r, const RideThroughEntry& e, const std::string& which,
                      std::vector<std::string>& notes) {
    const VerdictResult& v = e.verdict;
    // Only verdicts that leave the event without a full judgement get a note here. The others are
    // covered by the notes on stops and faults below.
    switch (v.verdict) {
    case Verdict::NotReached: notes.push_back(which + "not reached: " + cutWords(v, e.runEnd, e.windowTo)); break;
    case Verdict::NotRunning: notes.push_back(which + "not running before the event"); break;
    case Verdict::Incomplete: notes.push_back(which + "incomplete: " + cutWords(v, e.runEnd, e.windowTo)); break;
    default: break;
    }
    for (std::size_t k : v.stops)
        if (k < r.stops.size()) notes.push_back(which + stopText(r.stops[k], r.faults, e.runEnd, 4));
    if (v.verdict == Verdict::NotReached) return;  // its stops only: it has no figures
    // The comparison is false for NaN as well as zero, so a blocked time that was not measured
    // adds no note.
    if (e.blockedS > 0) notes.push_back(which + "bridges blocked " + seconds(e.blockedS));
    std::string trips, alarms;
    // One pass sorts the faults into two lists and keeps their order, so a row has at most one
    // trip note and one alarm note.
    for (std::size_t k : e.faults) {
        std::string& list = r.faults[k].trip ? trips : alarms;
        list += (list.empty() ? "" : ", ") + faultText(r.faults[k], 4);
    }
    // A trip-class fault with no stop in the window is remarkable, so the note says the converter
    // kept running. A converter that was not running before the event has no stops either, and
    // this test keeps the remark away from it.
    const bool ranThrough = v.stops.empty() && v.verdict != Verdict::NotRunning;
    if (!trips.empty())
        notes.push_back(which + "trip-class fault " + trips + (ranThrough ? " (the converter kept running)" : ""));
    if (!alarms.empty()) notes.push_back(which + "alarm " + alarms);
    // Passing false leaves out a span cut by the run's end, so only a next event that shares the
    // window is noted here.
    if (const std::string span = spanText(e, false); !span.empty()) notes.push_back(which + span);
    // Several recoveries can follow the same restart, so only the first in the table's order is
    // noted.
    for (const RideThroughFigure& f : rideThroughFigures())
        if (f.recovery && std::isfinite((e.*f.recovery).afterRestart)) {
            notes.push_back(which + "recovered after the restart at " + seconds((e.*f.recovery).afterRestart));
            break;
        }
}

// ---------------------------------------------------------------------------
// The definitions.

namespace {

// `name` in a column of `nameWidth` at `indent`, then `text` wrapped at the
// help's width with its continuation lines under the text.
std::string defined(const std::string& name, const std::string& text, size_t indent, size_t nameWidth) {
    std::string s;
    // The text column is counted from the start of the line, as indent plus nameWidth. Callers
    // that change the indent must change the width the other way to keep texts aligned.
    plant::wrapped(s, std::string(indent, ' ') + name, indent + nameWidth, text);
    return s;
}

// Each model's setpoints and its networks' drive signals: "quellmark:
// setpoints TorqueCommand, QPowerCommand; drives speed, turbine_torque (network dfig)".
std::string setpointList() {
    std::string s;
    // The list is built from the models and networks themselves, so the help follows when one
    // gains a setpoint or drive signal. A network without drive signals is not named, and a model
    // without either kind says "none".
    for (const ModelInfo* m : allModels()) {
        std::string points, drives;
        for (const std::string& p : m->operation.setpoints) points += (points.empty() ? "" : ", ") + p;
        for (const std::string& net : plant::networksFor(m->name)) {
            std::string list;
            for (const std::string& d : plant::networkSignals(net)) list += (list.empty() ? "" : ", ") + d;
            if (!list.empty()) drives += (drives.empty() ? "" : "; ") + list + " (network " + net + ")";
        }
        s += (s.empty() ? "" : "; ") + m->name + ": setpoints " + (points.empty() ? "none" : points) + ", drives " +
             (drives.empty() ? "none" : drives);
    }
    return s;
}

}  // namespace

std::string rideThroughDefinitions() {
    constexpr size_t kName = 18;
    std::string s = "Ride-through entries, one per grid event (`simhost run` prints them; its --json and a "
                    "study's --json\nwrite every key below):\n";
    s += defined("pu", "per unit of the rated phase peak at the bus: i_base (current, in i_base_unit) and v_base "
                       "(voltage) of the entry; the bus figures are those of the currents power_at names (\"grid\": "
                       "into the grid at the point of connection; \"converter\": the converter branch's)",
                 2, kName);
    // The numbers come from the measurement's constants, so the help changes with them. With the
    // held part of 0.1 s, a jump's means run from t0 + 0.05 to t0 + 0.1 s. With 1 s after the end,
    // a dip over 5 .. 5.5 s has a window to 6.5 s.
    s += defined("windows",
                 "the held part of an event is a dip's or swell's level before its ramp back, a frequency ramp, "
                 "and the first " + formatG(kInstantSpan, 6) + " s after a phase jump or frequency step; figures "
                 "during the event are means over the second half of the held part (mean_from .. held_to: t0 + " +
                     formatG(kInstantSpan / 2, 6) + " .. t0 + " + formatG(kInstantSpan, 6) +
                     " s after a jump or step); the window of the verdict runs from the event's start to " +
                     formatG(kWindowAfter, 6) +
                     " s after its end (window_to); the event's own span, whose modes, faults, peaks and blocked "
                     "time it reports, runs from its start to the next event's start or window_to, whichever "
                     "comes first (span_to; next_kind, next_t0: the event that shares the rest of the window)",
                 2, kName);
    s += defined("recoveries",
                 "count only while the converter runs (a stopped converter is never back): a recovery is the time "
                 "after which the quantity stays in its band; they are watched from the event's end to the end of "
                 "the run or to what is not the event's: the next grid event, the run command going off (at the "
                 "step it did, from the event on), a change of a setpoint or a drive signal after the event "
                 "(measured_to, watch_end, watch_channel); a commanded run-off keeps what was reached, while a trip "
                 "(a stop with the run command on) undoes it: the recovery is then one after the restart, timed from "
                 "the event's end and naming the restart (*_after_restart), or \"not back: stopped at T\" "
                 "(*_stopped_at); a restart counts once the converter has run for " + formatG(kMinRestartCycles, 6) +
                     " cycle(s) of the rated frequency (a shorter run is part of the stop) and the converter's first "
                     "start is none; the watch begins at the step after the event's end (a jump's, after its own "
                     "step); an event that the next one interrupts before its end has none (*_missing "
                     "\"" + kMissingTokens.token(Missing::Interrupted) + "\"), nor one after which the converter did "
                     "not run (\"" + kMissingTokens.token(Missing::NotRunning) + "\"), nor one whose watch ended at "
                     "its first step (\"" + kMissingTokens.token(Missing::NoWatchedStep) + "\": a setpoint changed "
                     "or the run command went off inside the event; measured_to is then the time of that change)",
                 2, kName);
    s += defined("setpoints", "a change of a setpoint or of a drive signal of the network cuts the span before an "
                               "event (its before-values come from after it; one at the event's first step cuts it as "
                               "one a step earlier does) and a change after the event's first step ends the watch of "
                               "its recoveries, named at the time of the change: " +
                                   setpointList(),
                 2, kName);
    s += defined("sequences", "an event that begins inside an earlier event's window takes the before-values of the "
                              "first event of that chain of windows (reference_of_kind, reference_of_t0; \"before: "
                              "means over 4 .. 5 s, before the dip at 5 s\"), and its changes, k-factor, rise and "
                              "recoveries are measured against them; where the chain's first has none, neither has it; "
                              "where a stop lies between that span and the event, it says so (reference_across_stops, "
                              "\"across the stop at T\"): its before-values are of the converter before it. A first "
                              "stop in the window that lies in a later event's own span names that event in the "
                              "result (\"restarted in the span of the dip at 5.4 s\"; stop_in_span_of_kind, "
                              "stop_in_span_of_t0). "
                              "In a run resumed from a snapshot, an event that began before the restored start is not "
                              "reached (no figures) but keeps its window, as in the run from the start, and the "
                              "stops in it are listed: a later event's span stays out of it, and one that begins "
                              "inside it is chained to it and has no before-values (disturbed \"" +
                                  std::string(kDisturbanceTokens.token(Disturbance::BeforeRestoredStart)) +
                                  "\"); the rest is measured as from the start",
                 2, kName);
    s += defined("not steady", "before_not_steady: the reference span lies in the closing part of a stretch that the "
                               "summary's steady values judge not steady (not_steady_from .. not_steady_to); the "
                               "before-values are then means over quantities still moving, and the entry says so",
                 2, kName);
    // The words are turned into a std::string so that they can be joined to literals with +. They
    // come from the same token table as recoveryCell's, so the help quotes what the cells print.
    const auto watch = [](WatchEnd w) { return std::string(kWatchEndTokens.words(w)); };
    s += defined("recovery cells", "\"not by " + watch(WatchEnd::RunEnd) + " T s\": not back when the run ended at T; "
                                   "\"not by T s, " + watch(WatchEnd::NextEvent) + "\" (" + watch(WatchEnd::Setpoint) +
                                   ", " + watch(WatchEnd::Stop) + ", " + kDownCellWords + ", " + watch(WatchEnd::RunOff) +
                                   "): not back when that ended the watch",
                 2, kName);
    s += defined("reasons", "why a figure is not measured (k_factor_why, iq_rise_why, held_why, blocked_why, "
                            "figures_why, *_recovery_why): null where it is measured, else {\"reason\": its token, "
                            "\"value\" (frequency_outside, Hz) or \"data\" (own_currents: whose currents; "
                            "model_words: the model's own words) where it has them, \"words\": its sentence for "
                            "people}; the tokens: " + tokenList(kReasonTokens, false) +
                            "; a reader refuses any other, naming its key",
                 2, kName);
    const auto cut = [](RunCut c) { return "\"" + std::string(kRunCutTokens.token(c)) + "\""; };
    s += defined("verdict_why", "why the window was cut: null, or {\"cut\": " + cut(RunCut::RunEnd) + " (the run ended), " +
                                    cut(RunCut::NonFinite) + " (it stopped at a non-finite value) or " +
                                    cut(RunCut::RestoredStart) + " (the event began before the restored start of a "
                                    "run resumed from a snapshot), \"words\": its sentence}",
                 2, kName);
    plant::wrapped(s, "", 2, "verdict (JSON tokens: " + tokenList(kVerdictTokens) + "):");
    // Verdicts are indented by 4 with a width of 16, which puts their text at column 20, the same
    // as the entries above with 2 and 18.
    for (const RideThroughVerdictDef& d : rideThroughVerdicts())
        s += defined(verdictName(d.verdict), d.definition, 4, kName - 2);
    s += "  figures (JSON key, study column):\n";
    for (const RideThroughFigure& f : rideThroughFigures()) {
        std::string name = f.key;
        if (*f.head) name += " " + std::string(f.head);
        // A row without a definition is left out of the help. A row without a study heading shows
        // its JSON key alone.
        if (!f.definition.empty()) s += defined(name, f.definition, 4, kName - 2);
    }
    return s;
}

}  // namespace simhost
