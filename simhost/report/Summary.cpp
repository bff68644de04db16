#include <simhost/report/Summary.h>
#include <simhost/Text.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>

#include <simhost/Loader.h>
#include <simhost/report/RideThroughText.h>

namespace simhost {

namespace {

std::string num(double v) { return formatG(v, 6); }
// A time to the millisecond, s.
std::string ms(double t) { return num(std::round(t * 1e3) / 1e3); }

}  // namespace

std::string faultLabel(const FaultRecord& f) {
    switch (f.kind) {
    case FaultKind::Value: return f.name + " = " + num(f.value);
    case FaultKind::Number: return f.name + " (" + num(f.value) + ")";
    case FaultKind::Bit: return f.name + " (bit " + std::to_string(f.value > 0 ? std::ilogb(f.value) : -1) + ")";
    }
    return f.name;
}

namespace {

// The stops the summary reports: with the run command on, in the window.
std::vector<ConverterStop> stops(const RunReport& r) {
    std::vector<ConverterStop> out;
    for (const ConverterStop& c : r.stops)
        if (c.runCommand && c.at >= r.windowFrom && c.at <= r.windowTo) out.push_back(c);
    return out;
}

// What followed a trip raised while the converter was not running: the first
// step it ran from then on (with the fault still active, or once it had
// cleared), and where it stopped after that; or that it did not run again.
std::string afterTrip(const RunReport& r, const FaultRecord& f) {
    double from = NAN;
    if (r.firstRunning >= f.raised) from = r.firstRunning;
    for (const ConverterStop& c : r.stops)
        if (std::isnan(from) && c.at <= f.raised && c.runningAgain >= f.raised) from = c.runningAgain;
    if (std::isnan(from)) return "it did not run again";
    std::string s = "it ran from " + num(from) + " s" +
                    (f.cleared <= from ? " (the fault cleared at " + num(f.cleared) + " s)" : " with the fault active");
    for (const ConverterStop& c : r.stops)
        if (c.at >= from) return s + (c.runCommand ? ", it stopped at " : ", its run command stopped it at ") + num(c.at) + " s";
    return s;
}

// The trip-class faults active at a resumed run's restored start, raised by the snapshot's run.
std::string activeAtStart(const RunReport& r) {
    std::string s;
    for (const FaultRecord& f : r.faults)
        if (f.trip && f.atRestoredStart && f.shown()) s += (s.empty() ? "" : ", ") + faultLabel(f);
    return s.empty() ? s : "; TRIP-class " + s + " active at the restored start (" + num(r.startTime) + " s)";
}

std::string tripInRun(const RunReport& r);

// Whether a counted trip-class fault was raised, and whether the converter
// stopped: two facts, said apart; for a resumed run, first where its record
// says the first trip was, before the snapshot (by the run that saved it or
// one that run resumed from), or that the snapshot does not say.
std::string tripLine(const RunReport& r) {
    if (!r.trippedBefore.empty()) {
        const FaultRecord& b = r.trippedBefore.fault;
        return "tripped before the restored start: TRIP-class fault " + faultLabel(b) + " @" + num(b.raised) +
               " s (before the snapshot); since the restored start: " + tripInRun(r);
    }
    if (r.faultRecord == FaultRecordOf::Unknown)
        return "the faults and trips before the snapshot unknown; since the restored start: " + tripInRun(r);
    return tripInRun(r);
}

std::string tripInRun(const RunReport& r) {
    const FaultRecord* first = nullptr;
    for (const FaultRecord& f : r.faults)
        if (f.counted() && f.raised >= r.windowFrom && f.raised <= r.windowTo) {
            first = &f;
            break;
        }
    if (!first) return (stops(r).empty() ? "no trip" : "no trip-class fault counted") + activeAtStart(r);
    std::string s = "tripped: TRIP-class fault " + faultLabel(*first) + " @" + num(first->raised) + " s";
    if (!first->running) return s + " (the converter was not running; " + afterTrip(r, *first) + ")";
    for (const ConverterStop& c : stops(r))
        if (c.at >= first->raised) return s + ", the converter stopped at " + num(c.at) + " s";
    return s + ", the converter kept running";
}

// Each stop of the converter with its run command on: when, its state then,
// the faults active then, and when it was running again.
std::string stopLines(const RunReport& r) {
    std::string s;
    for (const ConverterStop& c : stops(r)) s += "  converter " + stopText(c, r.faults, NAN, 6) + "\n";
    return s;
}

// The min and max cover a window, not the whole run.
bool windowed(const RunReport& r) { return r.windowFrom > r.startTime || std::isfinite(r.windowTo); }

// The model, the steps and the time they covered.
void writeHead(std::ostream& s, const ModelInfo& model, const RunReport& r) {
    s << model.name << ": " << r.steps << " steps of 50 us, " << num(r.endTime) << " s";
    if (r.startTime > 0) s << " (resumed at " << num(r.startTime) << " s)";
    s << "\n";
    if (r.resumeCaveat == ResumeCaveat::NothingHeld) s << "resumed: " << kResumeCaveatTokens.words(r.resumeCaveat) << "\n";
    else if (r.startTime > 0 && !model.snapshotCaveat.empty()) s << "resumed: " << model.snapshotCaveat << "\n";
    if (r.steps > 0 && std::isnan(r.firstRunning))
        s << "the converter never ran"
          << (std::isnan(r.firstRunCommand) ? " (its run command stayed off)"
                                            : " (its run command on from " + num(r.firstRunCommand) + " s)")
          << "\n";
}

// Each state output's values by name with the time each was first seen; the
// first few, then how many more and the last.
void writeStates(std::ostream& s, const SummarySpec& sum, const RunReport& r) {
    if (sum.stateOutputs.empty()) return;
    s << "states (value @ time it was first seen):\n";
    constexpr size_t kMaxShown = 12;
    for (size_t i = 0; i < sum.stateOutputs.size() && i < r.stateHistory.size(); ++i) {
        const auto& h = r.stateHistory[i];
        const StateNames* names = sum.codes ? sum.codes->statesOf(sum.stateOutputs[i]) : nullptr;
        s << "  " << sum.stateOutputs[i] << ":";
        for (size_t j = 0; j < h.size() && j < kMaxShown; ++j)
            s << (j ? " ->" : "") << " " << stateLabel(names, h[j].value) << " @" << num(h[j].time) << "s";
        if (h.size() > kMaxShown)
            s << " ... (" << h.size() - kMaxShown << " more changes, last " << stateLabel(names, h.back().value)
              << " @" << num(h.back().time) << "s)";
        s << "\n";
    }
}

// One fault: its class, name, when it was raised and cleared (or how it stands
// at the end), and why it is not counted. A fault of a resumed run's record
// (raised before the snapshot) is said as the resumed model's fault output
// showed it in the run's first period of its slowest fault task (its fault
// table starts empty on resume: it holds none of the record); one the run
// raised that the record held too, as active at the snapshot as well.
void writeFault(std::ostream& s, const ModelInfo& model, const RunReport& r, const FaultRecord& f) {
    s << "  " << (f.trip ? "TRIP  " : "      ") << faultLabel(f) << ": ";
    if (f.atRestoredStart && r.faultRecord == FaultRecordOf::Carried) {
        // (A run that ended sooner: what its output showed over all its steps, the rest not judged.)
        const std::string first = "first " + num(model.faultTaskPeriod * 1e3) + " ms";
        const std::string period = r.steps >= model.faultTaskSteps(kHostStep)
                                       ? "within the run's " + first
                                       : "within the run's " + num(double(r.steps) * kHostStep * 1e3) +
                                             " ms, which ended inside its " + first;
        s << "active at the snapshot (raised " << num(f.raised) << " s, before it); ";
        if (f.shownNotJudged()) {
            s << "not judged: the run ended " << num(double(r.steps) * kHostStep * 1e3)
              << " ms after the restored start, inside the " << first
              << " in which the resumed model's fault output would show it (its fault table starts empty on resume, "
                 "the output shows the last fault raised)\n";
            return;
        }
        if (!f.shownOnResume) {
            s << "not shown by the resumed model's fault output " << period
              << " (its fault table starts empty on resume, the output shows the last fault raised): taken as no "
                 "longer active\n";
            return;
        }
        s << "shown by the resumed model's fault output " << period << ", " << num(r.startTime) << " s .. ";
    } else {
        s << (f.atRestoredStart ? "active at the restored start, " : "") << num(f.raised) << " s .. ";
    }
    if (std::isnan(f.cleared)) s << (f.latched ? "held at end (an indication held until reset)" : "active at end");
    else s << num(f.cleared) << " s";
    if (f.notCounted != NotCounted::No) s << "  (" << kNotCountedTokens.words(f.notCounted) << ", not counted)";
    if (f.atSnapshot && !f.atRestoredStart) s << "  (active at the snapshot as well)";
    s << "\n";
}

// The faults of the fault outputs, then the trip and the faults active and held at the end.
void writeFaults(std::ostream& s, const ModelInfo& model, const RunReport& r) {
    const SummarySpec& sum = model.summary;
    if (sum.faultOutputs.empty()) return;
    std::string outputs;
    for (const auto& f : sum.faultOutputs) outputs += (outputs.empty() ? "" : ", ") + f.output;
    s << "faults of " << outputs << " (raised .. cleared; TRIP marks a trip-class fault):";
    if (r.faults.empty()) s << " none";
    s << "\n";
    if (r.faultRecord == FaultRecordOf::Unknown) s << "  " << kFaultRecordTokens.words(r.faultRecord) << "\n";
    for (const FaultRecord& f : r.faults) writeFault(s, model, r, f);
    size_t active = 0, held = 0, notJudged = 0;
    for (const FaultRecord& f : r.faults) {
        if (f.shown()) (f.latched ? held : active) += std::isnan(f.cleared) ? 1 : 0;
        notJudged += f.shownNotJudged();
    }
    s << "  " << tripLine(r) << (windowed(r) ? " in the window" : "") << "; " << active << " fault(s) active at end";
    if (held > 0) s << ", " << held << " indication(s) held until reset";
    if (notJudged > 0) s << ", " << notJudged << " of the snapshot's record not judged (the run ended too soon)";
    s << "\n";
}

// Each change of the model's last-event word, where its state buffer keeps one.
void writeEvents(std::ostream& s, const CodeTables* codes, const RunReport& r) {
    if (!codes || codes->lastEventSlot < 0) return;
    s << "events (each time the model's last-event word changed):";
    if (r.events.empty()) s << " none";
    s << "\n";
    for (const EventRecord& e : r.events) s << "  " << e.name << " @" << num(e.time) << "s\n";
}

// What the min and max cover: "min .. max over 8 .. 12 s", "... over 2 s ..
// the end", "... over the run";
// where the window ends before the run, the final values' own span first:
// "at the run's end, 15 s; min .. max over 8 .. 12 s".
// The window ends before the run does: the final values are not of it.
bool windowEndsBeforeRun(const RunReport& r) {
    return std::isfinite(r.windowTo) && r.windowTo < r.endTime - 0.5 * kHostStep;
}

std::string windowWords(const RunReport& r) {
    return (windowEndsBeforeRun(r) ? "at the run's end, " + num(r.endTime) + " s; " : std::string()) +
           "min .. max over " +
           (!windowed(r)                   ? std::string("the run")
            : std::isfinite(r.windowTo) ? num(r.windowFrom) + " .. " + num(r.windowTo) + " s"
                                        : num(r.windowFrom) + " s .. the end");
}

// A channel's last value with its min and max in the window, the steps that
// were not a number, or that none was.
std::string valueLine(const std::string& name, double last, double lo, double hi, long nan) {
    const std::string end = std::isnan(last) ? "nan" : num(last);
    if (nan > 0 && std::isnan(lo))
        return name + ": not a number throughout" + (std::isnan(last) ? "" : " (last " + end + ")");
    return name + " = " + end + "  (" + num(lo) + " .. " + num(hi) +
           (nan > 0 ? "; " + std::to_string(nan) + " step(s) not a number)" : ")");
}

// The main outputs' final values, with their min and max.
void writeFinalValues(std::ostream& s, const SummarySpec& sum, const RunReport& r, const std::string& window) {
    if (sum.finalOutputs.empty()) return;
    s << "final values (" << window << "):\n";
    for (size_t i = 0; i < sum.finalOutputs.size() && i < r.finalValue.size(); ++i)
        s << "  " << valueLine(sum.finalOutputs[i], r.finalValue[i], r.minValue[i], r.maxValue[i],
                                  i < r.nanSteps.size() ? r.nanSteps[i] : 0) << "\n";
}

// Each stretch with its means and, where it is not steady, what each
// quantity that is not does over its span (drifts, swings, steps, settles,
// with their figures) and the state outputs that kept toggling; where its
// span is too short, that it is not judged (the criterion: plant::SteadyValues).
void writeSteady(std::ostream& s, const plant::SteadyValues& v) {
    using SV = plant::SteadyValues;
    if (v.stretches.empty()) return;
    const auto unit = [&](size_t q) { return q < v.units.size() && !v.units[q].empty() ? " " + v.units[q] : std::string(); };
    s << "  steady values (means over the last " << num(v.window * 1e3) << " ms of each stretch):\n";
    for (const SV::Stretch& t : v.stretches) {
        s << "    " << num(t.from) << "-" << num(t.to) << " s " << t.label << ":";
        for (size_t q = 0; q < v.names.size() && q < t.values.size(); ++q)
            s << " " << v.names[q] << " " << formatG(t.values[q].mean, 4) << unit(q);
        s << "\n";
        if (t.steady()) continue;
        if (!t.notSteady()) {
            s << "      not judged: its span, " << num(t.partFrom) << "-" << num(t.to)
              << " s, holds under two cycles\n";
            continue;
        }
        s << "      not steady over " << num(t.partFrom) << "-" << num(t.to) << " s";
        const char* sep = ": ";
        for (size_t q = 0; q < v.names.size() && q < t.values.size(); ++q) {
            const SV::Value& x = t.values[q];
            if (!x.notSteady()) continue;
            s << sep << v.names[q] << " " << kSteadyKindTokens.words(x.kind), sep = "; ";
            if (x.kind != SV::Kind::NotFinite) s << " ";
            switch (x.kind) {
            case SV::Kind::Drift: s << formatG(x.drift, 3) << unit(q) << "/s"; break;
            case SV::Kind::Swing:
                s << formatG(x.swing, 4) << unit(q) << " peak-to-peak, period " << (x.periodAtLeast ? "over " : "")
                  << (x.period < 1 ? formatG(x.period * 1e3, 3) + " ms" : formatG(x.period, 3) + " s");
                break;
            case SV::Kind::Step:
                s << (x.size > 0 ? "+" : "") << formatG(x.size, 3) << unit(q) << " at " << ms(x.at) << " s";
                break;
            case SV::Kind::Settling:
                s << (std::isnan(x.at) ? std::string("but is not within its band by the end")
                                       : "within its band from " + ms(x.at) + " s");
                break;
            case SV::Kind::MovingAway: s << "from where it was, not slowing by the end"; break;
            case SV::Kind::Steady:
            case SV::Kind::NotFinite: break;
            }
        }
        for (const SV::Toggle& g : t.toggles)
            s << sep << "oscillation: " << g.output << " changed " << g.changes << " times in the stretch ("
              << formatG(g.frequency, 4) << " Hz)",
                sep = "; ";
        s << "\n";
    }
}

// The network's probes (final value, min and max, unit), its own lines and its steady values.
void writeNetwork(std::ostream& s, const RunReport& r, const std::string& window) {
    if (r.probeNames.empty()) return;
    s << "network " << r.network << " (final" << (windowEndsBeforeRun(r) ? " " : ", ") << window << "):\n";
    for (size_t i = 0; i < r.probeNames.size(); ++i)
        s << "  " << valueLine(r.probeNames[i], r.probeFinal[i], r.probeMin[i], r.probeMax[i],
                              i < r.probeNan.size() ? r.probeNan[i] : 0)
          << (r.probeUnits[i].empty() ? "" : " " + r.probeUnits[i]) << "\n";
    for (const std::string& line : r.networkLines)
        if (line.rfind("warning: ", 0) != 0) s << "  " << line << "\n";
    writeSteady(s, r.steady);
    for (const std::string& line : r.networkLines)
        if (line.rfind("warning: ", 0) == 0) s << "  " << line << "\n";
}

// The model outputs that were NaN or infinite, and the quantity the run stopped at.
void writeNonFinite(std::ostream& s, const RunReport& r) {
    if (r.nonFiniteOutputs > 0) {
        const NonFiniteAt& f = r.firstNonFiniteOutput;
        s << "non-finite outputs: " << r.nonFiniteOutputs << " value(s) NaN or infinite, the first " << f.quantity
          << " at step " << f.step << " (" << num(f.time) << " s)\n";
    }
    if (const NonFiniteAt& f = r.stoppedNonFinite; f.seen())
        s << "stopped at step " << f.step << " (" << num(f.time) << " s): " << kNonFiniteTokens.words(f.kind) << " " << f.quantity
          << " is not finite\n";
}

}  // namespace

std::string formatSummary(const ModelInfo& model, const RunReport& r) {
    std::ostringstream s;
    const SummarySpec& sum = model.summary;
    writeHead(s, model, r);
    writeStates(s, sum, r);
    writeFaults(s, model, r);
    s << stopLines(r);
    writeEvents(s, sum.codes, r);
    const std::string window = windowWords(r);
    writeFinalValues(s, sum, r, window);
    writeNetwork(s, r, window);
    writeNonFinite(s, r);
    if (r.rideThroughMeasured) s << formatRideThroughText(r);
    if (!r.saved.path.empty())
        s << "state saved to " << quotePath(r.saved.path) << " (at " << formatG(r.saved.time, 6) << " s)"
          << (model.snapshotCaveat.empty() ? "" : "; note: " + model.snapshotCaveat) << "\n";
    return s.str();
}

}  // namespace simhost
