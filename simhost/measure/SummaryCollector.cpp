#include <simhost/ChannelRef.h>
#include <simhost/measure/SummaryCollector.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <simhost/Text.h>

namespace simhost {
namespace {

// Two values are the same state when they are equal or both NaN.
bool sameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// The set bits of a fault word (a non-negative whole number below 2^53), else 0.
uint64_t wordBits(double v) {
    if (!(v >= 0) || v >= 9007199254740992.0) return 0;
    return static_cast<uint64_t>(v);
}

}  // namespace

SummaryCollector::SummaryCollector(const ModelInfo& model, const Scenario& scenario, RunReport& report,
                                   const Instance& inst, size_t probes)
    : model_(model), r_(report), operation_(model, scenario), resumed_(report.startTime > 0),
      recorded_(resumed_ && report.faultRecord == FaultRecordOf::Carried),
      periodSteps_(model.faultTaskSteps(kHostStep)) {
    const SummarySpec& sum = model.summary;
    for (auto& n : sum.stateOutputs) stateIdx_.push_back(channelIndex(model.outputs, n));
    for (auto& n : sum.finalOutputs) finalIdx_.push_back(channelIndex(model.outputs, n));
    for (auto& f : sum.faultOutputs) faults_.push_back({channelIndex(model.outputs, f.output), NAN, {}, {}});
    r_.stateHistory.assign(stateIdx_.size(), {});
    r_.finalValue.assign(finalIdx_.size(), 0.0);
    r_.minValue.assign(finalIdx_.size(), INFINITY);
    r_.maxValue.assign(finalIdx_.size(), -INFINITY);
    r_.nanSteps.assign(finalIdx_.size(), 0);
    r_.probeFinal.assign(probes, 0.0);
    r_.probeMin.assign(probes, INFINITY);
    r_.probeMax.assign(probes, -INFINITY);
    r_.probeNan.assign(probes, 0);
    if (const plant::NetworkEntry* e = plant::findNetwork(scenario.plant.network); e && e->contactor)
        for (size_t i = 0; i < e->probes.size() && i < probes; ++i)
            if (std::string(e->probes[i].name) == e->contactor) contactor_ = static_cast<int>(i);
    if (recorded_) seedFromSnapshot(r_.restoredFaults);
    // The model's last-cleared fault and last event as Init (or the snapshot) left them.
    if (const CodeTables* c = sum.codes) {
        if (c->lastFaultPopSlot >= 0) lastPop_ = inst.stateSlot(c->lastFaultPopSlot);
        if (c->lastEventSlot >= 0) lastEvent_ = inst.stateSlot(c->lastEventSlot);
    }
}

// The record of a fault of output `spec` of value `value` raised at `t`: its name and class from the model's tables.
FaultRecord SummaryCollector::record(size_t spec, double value, double t) const {
    const SummarySpec::Fault& s = model_.summary.faultOutputs[spec];
    FaultRecord rec;
    rec.output = s.output;
    rec.value = value;
    rec.raised = t;
    rec.trip = s.trips;
    rec.latched = s.latched;
    rec.recordCarried = recorded_;  // (active_at_snapshot says something only then)
    switch (s.kind) {
    case SummarySpec::Fault::Kind::Value:
        rec.kind = FaultKind::Value;
        rec.name = s.output;
        break;
    case SummarySpec::Fault::Kind::Number: {
        const int64_t number = wholeOr(value, -1);
        const FaultName* n = model_.summary.codes && number >= INT32_MIN && number <= INT32_MAX
                                 ? model_.summary.codes->fault(static_cast<int>(number))
                                 : nullptr;
        rec.kind = FaultKind::Number;
        rec.name = n ? std::string(n->name) : "unnamed fault";
        rec.trip = n && n->trip;
        break;
    }
    case SummarySpec::Fault::Kind::Bits: {
        const int64_t bit = wholeOr(std::log2(value), -1);
        rec.kind = FaultKind::Bit;
        rec.name = bit >= 0 && static_cast<uint64_t>(bit) < s.bits.size() ? s.bits[static_cast<size_t>(bit)] : s.output;
        break;
    }
    }
    return rec;
}

void SummaryCollector::raise(size_t spec, FaultTrack& f, double value, double t) {
    if (inPeriod_ && showRecorded(f, value)) return;
    FaultRecord rec = record(spec, value, t);
    // A fault of the record the output did not show in the first period,
    // raised again: its first raise since was active at the snapshot as well.
    const auto again = std::find_if(unshown_.begin(), unshown_.end(), [&](size_t k) {
        return r_.faults[k].output == rec.output && r_.faults[k].value == value;
    });
    if (again != unshown_.end()) rec.atSnapshot = true, unshown_.erase(again);
    rec.running = running_;  // as it stood before this step: a trip that stops it was raised while it ran
    // A resumed run's first step shows what the snapshot's run left active,
    // where its snapshot carries no record of them.
    rec.atRestoredStart = resumed_ && firstObserved_ && r_.faultRecord == FaultRecordOf::Unknown;
    if (rec.atRestoredStart) rec.raised = r_.startTime;
    if (rec.trip && !rec.atRestoredStart) rec.notCounted = notCounted_;
    if (rec.counted() && t >= r_.windowFrom && t <= r_.windowTo) r_.tripped = true;
    f.active.push_back(r_.faults.size());
    r_.faults.push_back(rec);
}

// The faults the snapshot's record held active at its step, as the run's
// first faults (active at the restored start, raised before the snapshot at
// the record's times), and where the record says the first trip was.
// Each waits for the resumed model's fault output to show it in the run's
// first period of the model's slowest fault task: its fault table starts
// empty, and that task raises again every fault whose cause still holds.
// The snapshot's reader (readSnapshotFor) took only entries the model can
// raise (each on one of its fault outputs, with the model's class), each once.
void SummaryCollector::seedFromSnapshot(const SnapshotFaults& held) {
    const auto specOf = [&](const std::string& output) {
        size_t i = 0;
        while (i + 1 < model_.summary.faultOutputs.size() && model_.summary.faultOutputs[i].output != output) ++i;
        return i;
    };
    const auto fromHeld = [&](const HeldFault& h, size_t spec) {
        FaultRecord rec = record(spec, h.value, h.raised);
        rec.trip = h.trip, rec.notCounted = h.notCounted, rec.atRestoredStart = rec.shownKnown = rec.atSnapshot = true;
        return rec;
    };
    for (const HeldFault& h : held.active) {
        const size_t spec = specOf(h.output);
        faults_[spec].pending.push_back(r_.faults.size());
        seeded_.push_back(r_.faults.size());
        r_.faults.push_back(fromHeld(h, spec));
    }
    if (held.tripped) {
        FaultRecord& b = r_.trippedBefore.fault;
        b = fromHeld(held.firstTrip, specOf(held.firstTrip.output));
        // Active at the restored start where the record still holds it then
        // (endFirstPeriod: shown as that fault is).
        b.atRestoredStart = b.shownKnown = b.atSnapshot = false;
        for (const HeldFault& h : held.active)
            if (h.output == held.firstTrip.output && h.value == held.firstTrip.value && h.raised == held.firstTrip.raised)
                b.atRestoredStart = b.shownKnown = b.atSnapshot = true;
        r_.trippedBefore.given = true;
    }
}

// In a resumed run's first fault-task period, a value output `f` shows that
// is a fault of the snapshot's record still waiting: that fault, still shown
// (no new raise).
bool SummaryCollector::showRecorded(FaultTrack& f, double value) {
    const auto it = std::find_if(f.pending.begin(), f.pending.end(), [&](size_t k) { return r_.faults[k].value == value; });
    if (it == f.pending.end()) return false;
    f.active.push_back(*it);
    f.pending.erase(it);
    return true;
}

// The end of the first period: a fault of the record its output did not
// show is taken as no longer active (not counted active at the end, nor at a
// stop in the period); the first trip reads as its fault does. Where the run
// ended before the period did (`whole` false), such a fault is not judged:
// the slowest fault task may not have run again.
void SummaryCollector::endFirstPeriod(bool whole) {
    periodEnd_ = -1;
    for (FaultTrack& f : faults_) {
        for (size_t k : f.pending) r_.faults[k].shownOnResume = false, r_.faults[k].shownKnown = whole;
        f.pending.clear();
    }
    for (size_t k : seeded_)
        if (!r_.faults[k].shownOnResume) unshown_.push_back(k);
    for (ConverterStop& c : r_.stops)
        c.faultsActive.erase(std::remove_if(c.faultsActive.begin(), c.faultsActive.end(),
                                            [&](const ActiveFault& a) {
                                                return std::find(unshown_.begin(), unshown_.end(), a.fault) != unshown_.end();
                                            }),
                             c.faultsActive.end());
    FaultRecord& b = r_.trippedBefore.fault;
    for (size_t k : seeded_) {
        const FaultRecord& rec = r_.faults[k];
        if (!r_.trippedBefore.empty() && b.atRestoredStart && b.output == rec.output && b.value == rec.value &&
            b.raised == rec.raised)
            b.shownOnResume = rec.shownOnResume, b.shownKnown = rec.shownKnown;
    }
}

void SummaryCollector::clearWhere(FaultTrack& f, double t, const std::function<bool(const FaultRecord&)>& which) {
    for (auto it = f.active.begin(); it != f.active.end();) {
        if (which(r_.faults[*it])) {
            r_.faults[*it].cleared = t;
            it = f.active.erase(it);
        } else {
            ++it;
        }
    }
}

void SummaryCollector::observe(const StepView& v) {
    const OperationState op = operation_.at(v);
    notCounted_ = OperationWatch::notCounted(op);
    // Before its first step a run's converter stands as it does at that step
    // (Init, or the snapshot it resumes from, left it so).
    firstObserved_ = firstStep_ < 0;
    if (firstStep_ < 0) running_ = op.running, firstStep_ = v.step, periodEnd_ = recorded_ ? v.step + periodSteps_ - 1 : -1;
    inPeriod_ = v.step <= periodEnd_;
    noteStates(v);
    const CodeStep codes = noteCodes(v);
    for (size_t i = 0; i < faults_.size(); ++i) {
        FaultTrack& f = faults_[i];
        if (f.output < 0 || static_cast<size_t>(f.output) >= v.outputs.size()) continue;
        const double x = v.outputs[static_cast<size_t>(f.output)];
        trackFault(i, f, x, v.t, codes);
        f.previous = x;
    }
    if (v.step == periodEnd_) endFirstPeriod(true);
    operation_.noteStops(v, op, r_);
    running_ = op.running;
    if (op.runCommand && std::isnan(r_.firstRunCommand)) r_.firstRunCommand = v.t;
    const auto note = [&](std::vector<StateChange>& h, double x) {
        if (h.empty() || !sameValue(h.back().value, x)) h.push_back({v.t, x});
    };
    note(r_.runCommandChanges, op.runCommand ? 1.0 : 0.0);
    if (contactor_ >= 0 && static_cast<size_t>(contactor_) < v.probes.size())
        note(r_.contactorChanges, v.probes[static_cast<size_t>(contactor_)]);
    noteNonFinite(v);
    noteValues(v);
}

void SummaryCollector::noteStates(const StepView& v) {
    for (size_t i = 0; i < stateIdx_.size(); ++i) {
        if (stateIdx_[i] < 0) continue;
        const double x = v.outputs[static_cast<size_t>(stateIdx_[i])];
        auto& h = r_.stateHistory[i];
        if (h.empty() || !sameValue(h.back().value, x)) h.push_back({v.t, x});
    }
}

// The model's last event and last cleared fault, where its state buffer keeps them.
SummaryCollector::CodeStep SummaryCollector::noteCodes(const StepView& v) {
    CodeStep s;
    s.pop = lastPop_;
    const CodeTables* c = model_.summary.codes;
    if (!c) return s;
    if (c->lastEventSlot >= 0) {
        const double ev = v.instance.stateSlot(c->lastEventSlot);
        if (!sameValue(ev, lastEvent_)) {
            const long code = static_cast<long>(wholeOr(ev, -1));
            const EventName* n = c->event(code);
            char hex[32];
            std::snprintf(hex, sizeof hex, "0x%lX", static_cast<unsigned long>(code));
            r_.events.push_back({code, (n ? std::string(n->name) : std::string("unnamed event")) + " (" + hex + ")", v.t});
            s.reset = code == c->resetEvent;
            lastEvent_ = ev;
        }
    }
    if (c->lastFaultPopSlot >= 0) {
        s.pop = v.instance.stateSlot(c->lastFaultPopSlot);
        s.popped = !sameValue(s.pop, lastPop_);
        lastPop_ = s.pop;
    }
    return s;
}

// The faults of output `i` raised and cleared by its value `x` at this step.
void SummaryCollector::trackFault(size_t i, FaultTrack& f, double x, double t, const CodeStep& codes) {
    const SummarySpec::Fault& s = model_.summary.faultOutputs[i];
    const bool changed = !sameValue(x, f.previous);
    switch (s.kind) {
    case SummarySpec::Fault::Kind::Value:
        if (!changed) break;
        clearWhere(f, t, [](const FaultRecord&) { return true; });
        if (!sameValue(x, s.noFaultValue)) raise(i, f, x, t);
        break;
    case SummarySpec::Fault::Kind::Number: trackNumberFault(i, f, x, t, changed, codes); break;
    case SummarySpec::Fault::Kind::Bits: trackBitsFault(i, f, x, t); break;
    }
}

void SummaryCollector::trackNumberFault(size_t i, FaultTrack& f, double x, double t, bool changed,
                                        const CodeStep& codes) {
    const SummarySpec::Fault& s = model_.summary.faultOutputs[i];
    // Clears first: a reset clears every fault; the last-cleared slot names
    // one; the output back at "no fault" with neither seen is the same fault
    // cleared again.
    // (A reset in a resumed run's first period clears the record's faults the
    // output has not shown yet too: what the model raises after it is new.)
    if (codes.reset) {
        clearWhere(f, t, [](const FaultRecord&) { return true; });
        for (size_t k : f.pending) r_.faults[k].shownOnResume = false;
        f.pending.clear();
    }
    if (codes.popped || (changed && x == s.noFaultValue && !codes.reset))
        clearWhere(f, t, [&](const FaultRecord& r) { return r.value == codes.pop; });
    const bool isFault = !sameValue(x, s.noFaultValue) && x != 0.0;  // 0: nothing written yet
    if (changed && isFault &&
        std::none_of(f.active.begin(), f.active.end(), [&](size_t k) { return r_.faults[k].value == x; }))
        raise(i, f, x, t);
}

void SummaryCollector::trackBitsFault(size_t i, FaultTrack& f, double x, double t) {
    const uint64_t now = wordBits(x), before = wordBits(f.previous);
    for (int b = 0; b < 53; ++b) {
        const uint64_t m = uint64_t{1} << b;
        if ((before & m) && !(now & m))
            clearWhere(f, t, [&](const FaultRecord& r) { return r.value == static_cast<double>(m); });
        if (!(before & m) && (now & m)) raise(i, f, static_cast<double>(m), t);
    }
}

// Outputs that are NaN or infinite: counted, the first one named.
void SummaryCollector::noteNonFinite(const StepView& v) {
    const auto& out = v.outputs;
    for (size_t i = 0; i < out.size(); ++i)
        if (!std::isfinite(out[i]) && r_.nonFiniteOutputs++ == 0)
            r_.firstNonFiniteOutput = {model_.outputs[i], NonFiniteKind::ModelOutput, v.step, v.t};
}

// Final values of the outputs and probes, their min and max inside the
// window, and the steps in it at which they were not a number.
void SummaryCollector::noteValues(const StepView& v) {
    const bool inWindow = v.t >= r_.windowFrom && v.t <= r_.windowTo;
    if (inWindow) ++windowSamples_;
    const auto note = [&](double x, size_t i, std::vector<double>& last, std::vector<double>& lo,
                          std::vector<double>& hi, std::vector<long>& bad) {
        last[i] = x;
        if (!inWindow) return;
        if (std::isnan(x)) return void(++bad[i]);
        lo[i] = std::min(lo[i], x), hi[i] = std::max(hi[i], x);
    };
    for (size_t i = 0; i < finalIdx_.size(); ++i)
        if (finalIdx_[i] >= 0)
            note(v.outputs[static_cast<size_t>(finalIdx_[i])], i, r_.finalValue, r_.minValue, r_.maxValue,
                 r_.nanSteps);
    for (size_t i = 0; i < v.probes.size() && i < r_.probeFinal.size(); ++i)
        note(v.probes[i], i, r_.probeFinal, r_.probeMin, r_.probeMax, r_.probeNan);
}

void SummaryCollector::finish() {
    // A run that ended inside its first period: what its output had not shown by then is not judged.
    if (periodEnd_ >= 0) endFirstPeriod(false);
    // No number in the window (no step, or NaN at every step): no min or max.
    for (auto [lo, hi] : {std::pair{&r_.minValue, &r_.maxValue}, std::pair{&r_.probeMin, &r_.probeMax}})
        for (size_t i = 0; i < lo->size(); ++i)
            if (windowSamples_ == 0 || (*lo)[i] > (*hi)[i]) (*lo)[i] = (*hi)[i] = NAN;
}

}  // namespace simhost
