/*
 * Measures how a converter rides through the grid events of a scenario and writes the results as
 * text, JSON or a short table cell. The collector makes one track per event in its constructor,
 * then takes the run step by step through observe(), which updates the running trace and the bus
 * meter before the tracks read them. finish() comes after the last step: it turns sums and
 * last-outside times into entries and has judge() read the verdict from the trace. The formatters
 * need only those entries. NaN stands for "not measured" throughout, so many comparisons are
 * written to give a chosen answer for NaN.
 */
#include <simhost/RideThrough.h>

#include <algorithm>
#include <cmath>

#include <simhost/Text.h>

namespace simhost {

namespace {

// The report texts below spell some of these values out ("up to 1 s after", "within 5 %", "90 %
// after"), so a change here needs the same change there.
constexpr double kWindowAfter = 1.0;   // s after the event's end: the verdict's, peaks' and faults' window
constexpr double kInstantSpan = 0.1;   // s measured after a jump or frequency step
constexpr double kPreWindow = 1.0;     // s before the event: the power it recovers to
constexpr double kPowerBack = 0.9;     // of the power before the event
constexpr double kDcBand = 0.05;       // of the DC-link reference
constexpr double kIqRise = 0.9;        // of the mean reactive current
constexpr double kFrameFloor = 0.02;   // of the rated voltage: below it the reactive current's frame is held
constexpr double kNoPower = 0.05;      // of the rated power: below it there is no power to recover

const char* kindOf(const plant::GridEvent& e) {
    using K = plant::GridEvent::Kind;
    switch (e.kind) {
    case K::Dip: {
        bool below = false, above = false;
        for (double l : e.level) below = below || l < 1, above = above || l > 1;
        return above && !below ? "swell" : "dip";
    }
    case K::Jump: return "jump";
    case K::FreqStep:
    case K::FreqRamp: return "freq";
    }
    return "dip";
}

// End of the part of an event that is held (a dip before its ramp back).
double heldEnd(const plant::GridEvent& e) {
    using K = plant::GridEvent::Kind;
    // A negative duration counts as zero, so the held part cannot end before the event starts.
    if (e.kind == K::Dip || e.kind == K::FreqRamp) return e.t0 + std::max(e.duration, 0.0);
    return e.t0 + kInstantSpan;
}

// Recovery from the last time a quantity was outside its band after the end at t1.
Recovery recoveryFrom(double lastOut, bool outAtEnd, double t1, double runEnd) {
    // The run or the watch ended before the event did, so there was no time in which to recover.
    if (runEnd <= t1) return {};
    // Without recovery the seconds hold how long it was watched, a lower bound rather than a
    // recovery time; readers must look at the flag too.
    if (outAtEnd) return {runEnd - t1, false};
    // The quantity is back one step after the last step outside. With t1 = 1.2, a last step
    // outside at 1.3 and a step of 0.001 this gives 0.101 s. NaN means it was never seen outside,
    // hence 0.
    return {std::isnan(lastOut) ? 0.0 : lastOut + kHostStep - t1, true};
}

}  // namespace

// ---------------------------------------------------------------------------

SlidingMean::SlidingMean(int n) : ring_(std::size_t(std::max(1, n)), Phasor{0, 0}) {}

// Keeps the sum current at constant cost: the new value comes in and the one it replaces goes out.
// The ring starts as zeros, so the subtraction is also right while it fills.
void SlidingMean::add(Phasor x) {
    sum_ += x - ring_[pos_];
    ring_[pos_] = x;
    ++count_;
    if (++pos_ == ring_.size()) {
        pos_ = 0;
        // Adding and subtracting leaves rounding errors that would pile up over a long run, so the
        // sum is made afresh each time the ring wraps.
        sum_ = {0, 0};
        for (const Phasor& r : ring_) sum_ += r;
    }
}

// NaN until the ring has filled, so that a mean over part of a cycle, still holding the starting
// zeros, is not taken for a measurement.
Phasor SlidingMean::value() const {
    if (!full()) return {NAN, NAN};
    return sum_ / double(ring_.size());
}

// All three means span one nominal cycle, rounded to whole steps: 50 Hz with a step of 0.1 ms
// gives 200, 60 Hz gives 166.67 and so 167.
BusMeter::BusMeter(double frequency, double h)
    : omega_(2 * plant::kPi * frequency),
      v_(int(std::lround(1.0 / (frequency * h)))),
      i_(int(std::lround(1.0 / (frequency * h)))),
      p_(int(std::lround(1.0 / (frequency * h)))), h_(h) {
    // Where a cycle is a whole number of steps, the turn at step k repeats
    // every cycle: one table of it instead of a sine and a cosine per step.
    const double perCycle = 1.0 / (frequency * h);
    const long n = std::lround(perCycle);
    // The table is only right if the cycle closes on a whole step. In the 60 Hz case above it
    // stays empty and add() computes each turn.
    if (n > 0 && std::fabs(perCycle - double(n)) < 1e-9 * perCycle)
        for (long k = 0; k < n; ++k) turns_.push_back(std::polar(1.0, -omega_ * double(k) * h));
}

void BusMeter::add(double t, const plant::BusPhases& p) {
    // x_alpha,beta e^(-j omega t): over one cycle the negative sequence averages
    // out and the positive-sequence phasor stays.
    const long k = std::lround(t / h_);
    // The table holds turns for whole steps only; a time more than a millionth of a step off the
    // grid gets its own turn from t.
    const Phasor turn = !turns_.empty() && std::fabs(t - double(k) * h_) < 1e-6 * h_
                            ? turns_[std::size_t(k % long(turns_.size()))]
                            : std::polar(1.0, -omega_ * t);
    v_.add(plant::clarke(p.v[0], p.v[1], p.v[2]) * turn);
    i_.add(plant::clarke(p.i[0], p.i[1], p.i[2]) * turn);
    // Instantaneous three-phase power goes in as the real part, so the same one-cycle mean serves
    // it and smooths its ripple within the cycle.
    p_.add({p.v[0] * p.i[0] + p.v[1] * p.i[1] + p.v[2] * p.i[2], 0.0});
}

// With frame 1 and a current of -j, lagging by 90 degrees, the product is -j and the result +1.
// The frame must have length 1, or the result is scaled by it.
double supportingReactive(Phasor i, Phasor frame) {
    // A current into the grid that lags the voltage delivers reactive power.
    return -(i * std::conj(frame)).imag();
}

const char* verdictName(Verdict v) {
    switch (v) {
    case Verdict::RideThrough: return "ride-through";
    case Verdict::Stopped: return "stopped";
    case Verdict::Restarted: return "restarted";
    case Verdict::NotRunning: return "not running";
    }
    return "not running";
}

VerdictResult judge(const std::vector<RunningChange>& trace, double t0, double windowEnd) {
    VerdictResult r;
    const RunningChange* before = nullptr;
    // Strictly before t0: a change at the very step of the event belongs to its effects, not to
    // the state it met.
    for (const RunningChange& c : trace)
        if (c.t < t0) before = &c;
    if (!before || !before->running) return r;
    for (const RunningChange& c : trace) {
        if (c.t < t0) continue;
        if (std::isnan(r.stoppedAt)) {
            // Only the stop is bound to the window. Once one is found, the search for the restart
            // goes on to the end of the trace.
            if (c.t > windowEnd) break;
            if (!c.running) r.stoppedAt = c.t;
        } else if (c.running) {
            r.restartedAt = c.t;
            break;
        }
    }
    if (std::isnan(r.stoppedAt)) {
        r.verdict = Verdict::RideThrough;
        return r;
    }
    if (std::isnan(r.restartedAt)) {
        r.verdict = Verdict::Stopped;
        return r;
    }
    // Running again within the window, with the same run command all along: ridden through.
    bool commandChanged = false;
    // A command that went off and on again between the event and the restart makes it a new start,
    // even when the last command equals the first.
    for (const RunningChange& c : trace)
        if (c.t >= t0 && c.t <= r.restartedAt) commandChanged = commandChanged || c.runCommand != before->runCommand;
    r.verdict = r.restartedAt <= windowEnd && !commandChanged ? Verdict::RideThrough : Verdict::Restarted;
    return r;
}

// ---------------------------------------------------------------------------

RideThroughCollector::RideThroughCollector(const ModelInfo& model, const Scenario& scenario)
    : operation_(model, scenario) {
    const OperationSpec& op = model.operation;
    // The DC link is judged against its reference, so it is measured only when both channels
    // resolve.
    haveDc_ = resolveOne(model, scenario, op.dcLink, dcLink_) && resolveOne(model, scenario, op.dcLinkRef, dcLinkRef_);
    for (const OperationSpec::Peak& p : op.peaks) {
        PeakRef pr;
        pr.out.name = p.name;
        pr.combine = p.combine;
        for (const std::string& name : p.channels) {
            ChannelRef ref;
            if (resolveOne(model, scenario, name, ref)) pr.refs.push_back(ref);
        }
        if (pr.refs.size() != p.channels.size()) continue;  // a channel this run lacks (no network)
        pr.out.unit = pr.refs.front().unit;
        peaks_.push_back(pr);
    }
    for (const std::string& name : op.setpoints) {
        ChannelRef ref;
        if (resolveOne(model, scenario, name, ref)) setpoints_.push_back(ref);
    }
    for (const plant::GridEvent& ev : scenario.plant.grid) {
        Track t;
        t.entry.kind = kindOf(ev);
        t.entry.t0 = ev.t0;
        t.entry.t1 = ev.end();
        t.spanEnd = heldEnd(ev);
        // The voltage and reactive current are averaged from the middle of the held part on, which
        // leaves out the first transient. A dip held from 1.0 to 1.2 s is averaged from 1.1 s.
        t.half = 0.5 * (ev.t0 + t.spanEnd);
        t.windowEnd = t.entry.t1 + kWindowAfter;
        t.peaks.assign(peaks_.size(), NAN);
        tracks_.push_back(std::move(t));
    }
    std::stable_sort(tracks_.begin(), tracks_.end(),
                     [](const Track& a, const Track& b) { return a.entry.t0 < b.entry.t0; });
    // Only strictly later starts count, so events that begin together do not cut each other's
    // measurement short.
    for (Track& a : tracks_)
        for (const Track& b : tracks_)
            if (b.entry.t0 > a.entry.t0) a.nextEvent = std::min(a.nextEvent, b.entry.t0);
}

// Must see the steps in time order and one host step apart: the meter's cycle is a count of steps,
// and the last time seen is taken as the end of the run.
void RideThroughCollector::observe(const StepView& v) {
    if (tracks_.empty()) return;  // no grid event: nothing to measure
    const OperationState op = operation_.at(v);
    // The trace grows only when the running state or the command changes. The first step is always
    // entered, as judge() needs a state from before the event.
    if (trace_.empty() || trace_.back().running != op.running || trace_.back().runCommand != op.runCommand)
        trace_.push_back({v.t, op.running, op.runCommand});

    plant::BusPhases phases;
    if (v.network && v.network->busPhases(phases)) {
        // The meter is made at the first step that gives bus phases, because its cycle length
        // comes from the bus rating.
        if (!meter_) {
            rating_ = v.network->busRating();
            if (rating_.frequency > 0) meter_ = std::make_unique<BusMeter>(rating_.frequency, kHostStep);
        }
        if (meter_) meter_->add(v.t, phases);
        // The frame follows the bus voltage while it is there and keeps its last
        // phase (turning at the nominal frequency) where it vanishes.
        if (meter_ && meter_->ready()) {
            const double m = std::abs(meter_->voltage());
            if (m >= kFrameFloor * rating_.vPeak && m > 0) frame_ = meter_->voltage() / m;
        }
    }
    // Runs after the meter and the frame have taken in this step, so the tracks read means that
    // include it.
    for (Track& t : tracks_) measure(t, v, op);
    lastT_ = v.t;
}

// The returned function holds a pointer to this collector, which must outlive it and must not be
// moved.
StepObserver RideThroughCollector::observer() {
    return [this](const StepView& v) { observe(v); };
}

// Sets the time and the reason at which the recovery watch of a track ends; the first reason found
// stays. The next grid event ends it at once, a changed setpoint once the event is over, and a
// lost command or a stop only after the window, since within the window they belong to the
// verdict.
void RideThroughCollector::watchEnds(Track& e, const StepView& v, const OperationState& op) const {
    const double t = v.t;
    // The setpoints are taken at the first step of the event, before the comparison below can need
    // them.
    if (t >= e.entry.t0 && e.setpointsAtT0.empty())
        for (const ChannelRef& c : setpoints_) e.setpointsAtT0.push_back(v.value(c));
    if (!std::isnan(e.stopAfter)) return;
    // A converter that was stopped by the event and has not run since the window is not "stopped"
    // anew; it must first be seen running after the window.
    if (t > e.windowEnd && op.running) e.ranAfterWindow = true;
    std::string why;
    if (t >= e.nextEvent) why = "the next grid event";
    else if (t > e.windowEnd && !op.runCommand) why = "the run command went off";
    else if (t > e.windowEnd && !op.running && e.ranAfterWindow) why = "the converter stopped";
    // Written as "not equal" through a negation, so a setpoint that is NaN counts as changed.
    for (std::size_t k = 0; why.empty() && t > e.entry.t1 && k < setpoints_.size(); ++k)
        if (!(v.value(setpoints_[k]) == e.setpointsAtT0[k])) why = "a change of " + setpoints_[k].name;
    if (why.empty()) return;
    e.stopAfter = t;
    e.stopWhy = why;
}

// Adds one step to a track. Peaks, blocked time and the stop state cover the event and its window;
// the two recoveries run from the event's end until watchEnds() stops them.
void RideThroughCollector::measure(Track& e, const StepView& v, const OperationState& op) {
    const double t = v.t, t0 = e.entry.t0, t1 = e.entry.t1;
    if (t < t0 - kPreWindow) return;                           // not yet
    // Both conditions are needed: an ended watch still leaves peaks and blocked steps to collect
    // until the window closes.
    if (t > e.windowEnd && !std::isnan(e.stopAfter)) return;  // measured
    const bool running = op.running, blocked = op.blocked;
    watchEnds(e, v, op);
    // Kept from the first step without running, since the state shown later may have moved on from
    // the cause.
    if (t >= t0 && t <= e.windowEnd && !running && e.stopState.empty()) {
        e.stopState = operation_.describe(v);
    }
    // Read after watchEnds(), so the step that ends the watch no longer counts towards a recovery.
    const bool watching = std::isnan(e.stopAfter);
    if (t >= t0 && t <= e.windowEnd) {
        e.blockedSteps += blocked;
        for (std::size_t k = 0; k < peaks_.size(); ++k) {
            const PeakRef& p = peaks_[k];
            double x = v.value(p.refs.front());
            if (p.combine == OperationSpec::Peak::Combine::Magnitude && p.refs.size() == 2)
                x = std::sqrt(x * x + v.value(p.refs[1]) * v.value(p.refs[1]));  // currents: no overflow
            else
                for (const ChannelRef& r : p.refs) x = std::max(x, v.value(r));
            // The peak starts as NaN, and the negated comparison lets the first real value replace
            // it; x > peak would stay false for good.
            if (!std::isnan(x) && !(x <= e.peaks[k])) e.peaks[k] = x;
        }
    }
    if (t > t1 && watching) {
        if (haveDc_) {
            const double ref = v.value(dcLinkRef_);
            // A NaN reading counts as outside the band. With a reference of 1000 the band is 950
            // to 1050.
            const bool out = !(std::fabs(v.value(dcLink_) - ref) <= kDcBand * std::fabs(ref));
            if (out) e.dcLastOut = t;
            e.dcOutAtEnd = out;
        }
    }
    // What follows needs a full cycle of bus phases; the DC link and the peaks above do not.
    if (!meter_ || !meter_->ready()) return;
    const Phasor vp = meter_->voltage();
    if (t < t0) {
        // Averages the one-cycle power over the second before the event, or over what part of it
        // the run and the meter cover.
        if (t >= t0 - kPreWindow) e.pPreSum += meter_->power(), ++e.pPreCount;
        return;
    }
    if (t < e.spanEnd) {
        // The whole held part is stored, not just its second half, because the rise time can only
        // be found once the mean is known.
        const double iq = rating_.iPeak > 0 ? supportingReactive(meter_->current(), frame_) / rating_.iPeak : NAN;
        e.iq.push_back({t, iq});
        if (t >= e.half) {
            e.vSum += rating_.vPeak > 0 ? std::abs(vp) / rating_.vPeak : NAN;
            e.iqSum += iq;
            ++e.halfCount;
        }
    }
    if (t > t1 && watching && e.pPreCount > 0) {
        const double pre = e.pPreSum / double(e.pPreCount);
        // Low is below 90 % of the earlier mean: with 2 MW before, recovery needs 1.8 MW. NaN
        // power counts as low.
        const bool low = !(meter_->power() >= kPowerBack * pre);
        if (low) e.pLastLow = t;
        e.pLowAtEnd = low;
    }
}

// Leaves the tracks unchanged and builds each entry from a copy.
std::vector<RideThroughEntry> RideThroughCollector::finish(const RunReport& report) const {
    std::vector<RideThroughEntry> out;
    for (const Track& tr : tracks_) {
        RideThroughEntry e = tr.entry;
        e.runEnd = lastT_;
        e.measuredTo = std::isnan(tr.stopAfter) ? lastT_ : tr.stopAfter;
        e.measuredToWhy = std::isnan(tr.stopAfter) ? "" : tr.stopWhy;
        // A run that ends inside the window is judged on what it has.
        const double windowEnd = std::min(tr.windowEnd, lastT_);
        e.verdict = judge(trace_, e.t0, windowEnd);
        if (std::isfinite(e.verdict.stoppedAt)) {
            std::string active;
            // A fault counts as active at the stop if it was raised by then and not cleared by
            // then; a NaN clearing time therefore reads as still active.
            for (const FaultRecord& f : report.faults)
                if (f.raised <= e.verdict.stoppedAt && !(f.cleared <= e.verdict.stoppedAt))
                    active += (active.empty() ? "" : ", ") + std::string(f.trip ? "TRIP " : "alarm ") + f.name;
            e.stopState = tr.stopState + "; " + (active.empty() ? "no fault active" : "faults active: " + active);
        }
        e.blockedS = double(tr.blockedSteps) * kHostStep;
        for (const FaultRecord& f : report.faults)
            if (f.raised >= e.t0 && f.raised <= windowEnd) e.faults.push_back({f.name, f.value, f.trip, f.raised});
        if (tr.halfCount > 0) {
            e.vResidualPu = tr.vSum / double(tr.halfCount);
            e.iqPu = tr.iqSum / double(tr.halfCount);
            // Looks from t0 for the first step at 90 % of the mean, on the side of its sign: a
            // mean of -0.5 needs -0.45 or lower. A NaN mean matches no step.
            for (const auto& [t, iq] : tr.iq)
                if (e.iqPu >= 0 ? iq >= kIqRise * e.iqPu : iq <= kIqRise * e.iqPu) {
                    // Rounded to whole steps, which removes the rounding error left by subtracting
                    // the two times.
                    e.iqRiseS = std::round((t - e.t0) / kHostStep) * kHostStep;
                    break;
                }
        }
        const double pre = tr.pPreCount > 0 ? tr.pPreSum / double(tr.pPreCount) : NAN;
        const double floor = rating_.power > 0 ? kNoPower * rating_.power : 0.0;
        // Too little power before the event, or none measured (NaN), leaves this recovery unset:
        // 90 % of almost nothing would prove nothing.
        if (pre > floor) e.pRecovery = recoveryFrom(tr.pLastLow, tr.pLowAtEnd, e.t1, e.measuredTo);
        if (haveDc_) e.vdcRecovery = recoveryFrom(tr.dcLastOut, tr.dcOutAtEnd, e.t1, e.measuredTo);
        for (std::size_t k = 0; k < peaks_.size(); ++k) {
            e.peaks.push_back(peaks_[k].out);
            e.peaks.back().value = tr.peaks[k];
        }
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace simhost

// ---------------------------------------------------------------------------
// Text and JSON.

namespace simhost {

namespace {

std::string num(double v) { return std::isfinite(v) ? formatG(v, 6) : "-"; }

// NaN seconds must be tested first, as an unmeasured recovery would otherwise read as a failed
// one. A watch cut short names its reason, so that it is not blamed on the end of the run.
std::string recoveryText(const Recovery& r, const RideThroughEntry& e, const char* missing) {
    if (std::isnan(r.seconds)) return missing;
    if (!r.recovered && e.measuredTo < e.runEnd)
        return "not before " + e.measuredToWhy + " at " + num(e.measuredTo) + " s";
    if (!r.recovered) return "not by the end of the run (" + num(e.runEnd) + " s)";
    return "after " + num(r.seconds) + " s";
}

// The flag has three values: null for not measured, true, and false, where the seconds are the
// time watched without recovery.
void jsonRecovery(std::string& s, const char* key, const char* flag, const Recovery& r) {
    s += ", \"" + std::string(key) + "\": " + jsonNumber(r.seconds) + ", \"" + flag +
         "\": " + (std::isnan(r.seconds) ? "null" : r.recovered ? "true" : "false");
}

}  // namespace

std::string formatRideThroughText(const std::vector<RideThroughEntry>& entries) {
    if (entries.empty()) return "";
    std::string s = "ride-through (per grid event; positive sequence from a one-cycle DFT at the bus, per unit of "
                    "rating; iq > 0 capacitive):\n";
    for (const RideThroughEntry& e : entries) {
        s += "  " + e.kind + " " + num(e.t0) + (e.t1 > e.t0 ? " .. " + num(e.t1) : "") + " s: " +
             verdictName(e.verdict.verdict);
        s += "; voltage " + num(e.vResidualPu) + " pu, iq " + num(e.iqPu) + " pu";
        if (std::isfinite(e.iqRiseS)) s += " (90 % after " + num(e.iqRiseS) + " s)";
        s += "; P back " + recoveryText(e.pRecovery, e,
                                        std::isnan(e.vResidualPu) ? "not measured (the network gives no bus phases)"
                                                                  : "not measured (bus power below 5 % of rating over the second before the event)");
        // Left out of the line when not measured, unlike the power, which then gives a reason.
        if (!std::isnan(e.vdcRecovery.seconds) || e.vdcRecovery.recovered)
            s += "; DC link within 5 % of its reference " + recoveryText(e.vdcRecovery, e, "");
        s += "; bridges blocked " + num(e.blockedS) + " s\n";
        if (std::isfinite(e.verdict.stoppedAt)) {
            s += "    stopped at " + num(e.verdict.stoppedAt) + " s (" + e.stopState + ")";
            s += std::isfinite(e.verdict.restartedAt) ? ", running again at " + num(e.verdict.restartedAt) + " s\n"
                                                       : ", not running again by the end of the run\n";
        }
        if (!e.faults.empty()) {
            s += "    faults raised up to 1 s after:";
            for (const RideThroughFault& f : e.faults)
                s += std::string(" ") + (f.trip ? "TRIP-class " : "alarm ") + f.name + " @" + num(f.raised) + " s;";
            // Turns the last separator into the line end; this relies on the list not being empty.
            s.back() = '\n';
        }
        if (!e.peaks.empty()) {
            s += "    peaks up to 1 s after:";
            for (const RideThroughPeak& p : e.peaks) s += " " + p.name + " " + num(p.value) + " " + p.unit + ",";
            s.back() = '\n';
        }
    }
    return s;
}

// The indent is put before each entry and the closing bracket but not before the opening one, so
// the array can follow a key on its line.
std::string formatRideThroughJson(const std::vector<RideThroughEntry>& entries, const std::string& indent) {
    std::string s = "[";
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const RideThroughEntry& e = entries[k];
        s += (k ? ",\n" : "\n") + indent + "  {\"kind\": " + jsonString(e.kind) + ", \"t0\": " + jsonNumber(e.t0) +
             ", \"t1\": " + jsonNumber(e.t1) + ", \"verdict\": " + jsonString(verdictName(e.verdict.verdict)) +
             ", \"stopped_at\": " + jsonNumber(e.verdict.stoppedAt) +
             ", \"restarted_at\": " + jsonNumber(e.verdict.restartedAt) + ", \"blocked_s\": " + jsonNumber(e.blockedS) +
             ", \"faults\": [";
        for (std::size_t i = 0; i < e.faults.size(); ++i) {
            const RideThroughFault& f = e.faults[i];
            s += (i ? ", " : "") + std::string("{\"name\": ") + jsonString(f.name) + ", \"number\": " +
                 jsonNumber(f.number) + ", \"class\": " + (f.trip ? "\"trip\"" : "\"alarm\"") +
                 ", \"raised\": " + jsonNumber(f.raised) + "}";
        }
        s += "], \"v_residual_pu\": " + jsonNumber(e.vResidualPu) + ", \"iq_pu\": " + jsonNumber(e.iqPu) +
             ", \"iq_rise_s\": " + jsonNumber(e.iqRiseS);
        jsonRecovery(s, "p_recovery_s", "p_recovered", e.pRecovery);
        jsonRecovery(s, "vdc_recovery_s", "vdc_recovered", e.vdcRecovery);
        s += ", \"peaks\": [";
        for (std::size_t i = 0; i < e.peaks.size(); ++i)
            s += (i ? ", " : "") + std::string("{\"name\": ") + jsonString(e.peaks[i].name) +
                 ", \"unit\": " + jsonString(e.peaks[i].unit) + ", \"value\": " + jsonNumber(e.peaks[i].value) + "}";
        s += "], \"run_end\": " + jsonNumber(e.runEnd) + ", \"measured_to\": " + jsonNumber(e.measuredTo) +
             ", \"measured_to_why\": " + (e.measuredToWhy.empty() ? std::string("null") : jsonString(e.measuredToWhy)) + "}";
    }
    return s + (entries.empty() ? "]" : "\n" + indent + "]");
}

// One entry on one line: "@" comes before the stop time and ">" before the restart time, both in
// run time, while the time after P counts from the event's end.
std::string formatRideThroughCell(const RideThroughEntry& e) {
    std::string s = verdictName(e.verdict.verdict);
    if (std::isfinite(e.verdict.stoppedAt)) s += " @" + formatF(e.verdict.stoppedAt, 3);
    if (std::isfinite(e.verdict.restartedAt)) s += ">" + formatF(e.verdict.restartedAt, 2);
    s += " V" + (std::isfinite(e.vResidualPu) ? formatF(e.vResidualPu, 2) : std::string("-"));
    s += " iq" + (std::isfinite(e.iqPu) ? formatF(e.iqPu, 2) : std::string("-"));
    const Recovery& p = e.pRecovery;
    // "-" means not measured; ">" before the seconds means not recovered in the time watched.
    s += " P" + (std::isnan(p.seconds) ? std::string("-") : p.recovered ? formatF(p.seconds, 2) + "s"
                                                                          : ">" + formatF(p.seconds, 1) + "s");
    return s;
}

}  // namespace simhost
