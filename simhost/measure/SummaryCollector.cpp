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
    : model_(model), r_(report), operation_(model, scenario), resumed_(report.startTime > 0) {
    const SummarySpec& sum = model.summary;
    for (auto& n : sum.stateOutputs) stateIdx_.push_back(channelIndex(model.outputs, n));
    for (auto& n : sum.finalOutputs) finalIdx_.push_back(channelIndex(model.outputs, n));
    for (auto& f : sum.faultOutputs) faults_.push_back({channelIndex(model.outputs, f.output), NAN, {}});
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
    if (resumed_ && r_.faultRecord == FaultRecordOf::Carried) seedFromSnapshot(r_.restoredFaults);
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
    rec.heldKnown = resumed_ && r_.faultRecord == FaultRecordOf::Carried;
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
    FaultRecord rec = record(spec, value, t);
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
// first faults (active at the restored start, with their run's raise times),
// and where that run tripped.
// The snapshot's reader (readSnapshotFor) took only entries the model can
// raise: each is on one of its fault outputs, with the model's class.
void SummaryCollector::seedFromSnapshot(const SnapshotFaults& held) {
    const auto specOf = [&](const std::string& output) {
        size_t i = 0;
        while (i + 1 < model_.summary.faultOutputs.size() && model_.summary.faultOutputs[i].output != output) ++i;
        return i;
    };
    const auto fromHeld = [&](const HeldFault& h, size_t spec) {
        FaultRecord rec = record(spec, h.value, h.raised);
        rec.trip = h.trip, rec.notCounted = h.notCounted, rec.atRestoredStart = true;
        return rec;
    };
    for (const HeldFault& h : held.active) {
        const size_t spec = specOf(h.output);
        faults_[spec].active.push_back(r_.faults.size());
        r_.faults.push_back(fromHeld(h, spec));
    }
    if (held.tripped) {
        r_.trippedBefore.fault = fromHeld(held.firstTrip, specOf(held.firstTrip.output));
        // Active at the restored start where the record still holds it then.
        r_.trippedBefore.fault.atRestoredStart = false;
        for (const HeldFault& h : held.active)
            if (h.output == held.firstTrip.output && h.value == held.firstTrip.value && h.raised == held.firstTrip.raised)
                r_.trippedBefore.fault.atRestoredStart = true;
        r_.trippedBefore.fault.heldOnResume = false;
        r_.trippedBefore.given = true;
    }
}

// A resumed run's first step, where the snapshot carries its run's record:
// each fault of the record that output `i` still shows is held by the
// resumed model; one it does not show, the model no longer holds (its fault
// table starts empty on resume), and a value it shows that the record does
// not hold is raised at this step.
void SummaryCollector::firstResumedStep(size_t i, FaultTrack& f, double x, double t) {
    const SummarySpec::Fault& s = model_.summary.faultOutputs[i];
    std::vector<double> shown;
    switch (s.kind) {
    case SummarySpec::Fault::Kind::Value:
        if (!sameValue(x, s.noFaultValue)) shown.push_back(x);
        break;
    case SummarySpec::Fault::Kind::Number:
        if (!sameValue(x, s.noFaultValue) && x != 0.0) shown.push_back(x);
        break;
    case SummarySpec::Fault::Kind::Bits:
        for (int b = 0; b < 53; ++b)
            if (wordBits(x) & (uint64_t{1} << b)) shown.push_back(static_cast<double>(uint64_t{1} << b));
        break;
    }
    std::vector<size_t> stillHeld;
    for (size_t k : f.active) {
        FaultRecord& rec = r_.faults[k];
        rec.heldOnResume = std::find(shown.begin(), shown.end(), rec.value) != shown.end();
        if (rec.heldOnResume) stillHeld.push_back(k);
        // The saving run's first trip, where the record holds it at the restored start, as that fault reads.
        TripBefore& b = r_.trippedBefore;
        if (!b.empty() && b.fault.atRestoredStart && b.fault.output == rec.output && b.fault.value == rec.value &&
            b.fault.raised == rec.raised)
            b.fault.heldOnResume = rec.heldOnResume;
    }
    f.active = stillHeld;
    for (double v : shown)
        if (std::none_of(f.active.begin(), f.active.end(), [&](size_t k) { return r_.faults[k].value == v; }))
            raise(i, f, v, t);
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
    if (firstStep_ < 0) running_ = op.running, firstStep_ = v.step;
    noteStates(v);
    const CodeStep codes = noteCodes(v);
    for (size_t i = 0; i < faults_.size(); ++i) {
        FaultTrack& f = faults_[i];
        if (f.output < 0) continue;
        const double x = v.outputs[static_cast<size_t>(f.output)];
        if (firstObserved_ && resumed_ && r_.faultRecord == FaultRecordOf::Carried) firstResumedStep(i, f, x, v.t);
        else trackFault(i, f, x, v.t, codes);
        f.previous = x;
    }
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
    if (codes.reset) clearWhere(f, t, [](const FaultRecord&) { return true; });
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
    // No number in the window (no step, or NaN at every step): no min or max.
    for (auto [lo, hi] : {std::pair{&r_.minValue, &r_.maxValue}, std::pair{&r_.probeMin, &r_.probeMax}})
        for (size_t i = 0; i < lo->size(); ++i)
            if (windowSamples_ == 0 || (*lo)[i] > (*hi)[i]) (*lo)[i] = (*hi)[i] = NAN;
}

}  // namespace simhost
