#include <simhost/measure/RideThrough.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace simhost {

using namespace ridethrough;

namespace {

// Why an entry has no before-values: where a resume lost them, why.
NotMeasured noReference(const RideThroughEntry& e) { return {noReferenceReason(e.disturbed)}; }

constexpr double kNegInf = -std::numeric_limits<double>::infinity();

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

// End of the part of an event that is held (a dip before its ramp back, a
// frequency ramp; the first kInstantSpan after a jump or frequency step).
double heldEnd(const plant::GridEvent& e) {
    using K = plant::GridEvent::Kind;
    if (e.kind == K::Dip || e.kind == K::FreqRamp) return e.t0 + std::max(e.duration, 0.0);
    return e.t0 + kInstantSpan;
}

// Whether the converter ran when the event began and through its held part:
// a k-factor and a rise time are those of a running converter.
bool ranThroughHeld(const RideThroughEntry& e) {
    const VerdictResult& v = e.verdict;
    return v.verdict != Verdict::NotRunning && v.verdict != Verdict::NotReached && !(v.stoppedAt < e.heldTo);
}

// A time inside the event's own span (its end excluded where the next event begins there).
bool inSpan(const RideThroughEntry& e, double t) {
    return t >= e.t0 && (e.next.kind.empty() || e.spanTo < e.next.t0 ? t <= e.spanTo : t < e.spanTo);
}

}  // namespace

// ---------------------------------------------------------------------------
// Verdicts.

namespace {

// The stops after `first` (a stop at it is one before) up to `to`, with when
// the first was and when the converter ran again after the last; whether a
// stop before `first` lasts to it.
bool stopsIn(const std::vector<ConverterStop>& stops, double first, double to, VerdictResult& r) {
    auto at = std::upper_bound(stops.begin(), stops.end(), first, [](double t, const ConverterStop& c) { return t < c.at; });
    const bool stoppedBefore = at != stops.begin() && !(std::prev(at)->runningAgain <= first);
    for (; at != stops.end() && at->at <= to; ++at) r.stops.push_back(std::size_t(at - stops.begin()));
    if (!r.stops.empty()) r.stoppedAt = stops[r.stops.front()].at, r.restartedAt = stops[r.stops.back()].runningAgain;
    return stoppedBefore;
}

}  // namespace

VerdictResult judge(const std::vector<ConverterStop>& stops, double runningFrom, double t0, double first,
                    double windowEnd, double runEnd) {
    VerdictResult r;
    if (!(t0 < runEnd)) {
        r.verdict = Verdict::NotReached;
        r.cut = RunCut::RunEnd;
        return r;
    }
    // The stops in the window, whatever the verdict (a converter not running
    // at the event's start may start inside its window and stop again).
    const bool stoppedBefore = stopsIn(stops, first, std::min(windowEnd, runEnd), r);
    // Running at the event's first step: it ran from then or before, and no
    // stop lasts to it (a stop at that step is one before the event).
    if (!(runningFrom <= first) || stoppedBefore) return r;  // not running
    if (r.stops.empty()) {
        const bool whole = runEnd >= windowEnd - 0.5 * kHostStep;
        r.verdict = whole ? Verdict::RideThrough : Verdict::Incomplete;
        if (!whole) r.cut = RunCut::RunEnd;
        return r;
    }
    const bool commanded = std::all_of(r.stops.begin(), r.stops.end(), [&](std::size_t k) { return !stops[k].runCommand; });
    r.verdict = commanded ? Verdict::StoppedByRunCommand : std::isnan(r.restartedAt) ? Verdict::Stopped : Verdict::Restarted;
    return r;
}

// ---------------------------------------------------------------------------
// The meter.

SlidingMean::SlidingMean(int n) : ring_(std::size_t(std::max(1, n)), Phasor{0, 0}) {}

void SlidingMean::add(Phasor x) {
    sum_ += x - ring_[pos_];
    ring_[pos_] = x;
    ++count_;
    if (++pos_ == ring_.size()) {
        pos_ = 0;
        sum_ = {0, 0};
        for (const Phasor& r : ring_) sum_ += r;
    }
}

Phasor SlidingMean::value() const {
    if (!full()) return {NAN, NAN};
    return sum_ / double(ring_.size());
}

namespace {
// Steps in one cycle of a frequency in the meter's range.
int cycleSteps(double frequency, double h) {
    const double f = std::clamp(frequency, kMinFrequency, kMaxFrequency);
    return int(std::lround(1.0 / (f * h)));
}
}  // namespace

BusMeter::BusMeter(double frequency, double h)
    : omega_(2 * plant::kPi * frequency), v_(cycleSteps(frequency, h)), i_(cycleSteps(frequency, h)),
      p_(cycleSteps(frequency, h)), h_(h) {
    // Where a cycle is a whole number of steps, the turn at step k repeats
    // every cycle: one table of it instead of a sine and a cosine per step.
    const double perCycle = 1.0 / (frequency * h);
    const long n = cycleSteps(frequency, h);
    if (n > 0 && std::fabs(perCycle - double(n)) < 1e-9 * perCycle)
        for (long k = 0; k < n; ++k) turns_.push_back(std::polar(1.0, -omega_ * double(k) * h));
}

void BusMeter::add(double t, const plant::BusPhases& p) {
    // x_alpha,beta e^(-j omega t): over one cycle the negative sequence averages
    // out and the positive-sequence phasor stays.
    const long k = std::lround(t / h_);
    const Phasor turn = !turns_.empty() && std::fabs(t - double(k) * h_) < 1e-6 * h_
                            ? turns_[std::size_t(k % long(turns_.size()))]
                            : std::polar(1.0, -omega_ * t);
    v_.add(plant::clarke(p.v[0], p.v[1], p.v[2]) * turn);
    i_.add(plant::clarke(p.i[0], p.i[1], p.i[2]) * turn);
    p_.add({p.v[0] * p.i[0] + p.v[1] * p.i[1] + p.v[2] * p.i[2], 0.0});
}

double supportingReactive(Phasor i, Phasor frame) {
    // A current into the grid that lags the voltage delivers reactive power.
    return -(i * std::conj(frame)).imag();
}

void ExactSum::add(double x) {
    const double s = sum + x;
    carry += std::fabs(sum) >= std::fabs(x) ? (sum - s) + x : (x - s) + sum;
    sum = s;
}

// ---------------------------------------------------------------------------
// Shared running records.

void RideThroughCollector::Record::open(std::size_t track) {
    if (!groups.empty() && groups.back().value == kNegInf) return;  // joins the tracks that have seen nothing yet
    groups.push_back({track, kNegInf});
}

void RideThroughCollector::Record::add(double x) {
    if (std::isnan(x)) return;
    // The newest tracks have seen the least: every group whose largest value
    // is at most x now shares x.
    bool merged = false;
    std::size_t first = 0;
    while (!groups.empty() && groups.back().value <= x) {
        first = groups.back().first;
        groups.pop_back();
        merged = true;
    }
    if (merged) groups.push_back({first, x});
}

double RideThroughCollector::Record::of(std::size_t track) const {
    auto g = std::upper_bound(groups.begin(), groups.end(), track,
                              [](std::size_t k, const Group& g) { return k < g.first; });
    return g == groups.begin() ? kNegInf : std::prev(g)->value;
}

void RideThroughCollector::History::add(double x) {
    const long slot = next - first;
    if (slot % kBlock == 0) blocks.push_back({{}, INFINITY, -INFINITY});
    Block& b = blocks.back();
    b.x[slot % kBlock] = x;
    if (x < b.lo) b.lo = x;
    if (x > b.hi) b.hi = x;
    ++next;
}

void RideThroughCollector::History::dropBefore(long index) {
    if (index >= next) {
        blocks.clear();
        first = next = index;
        return;
    }
    while (blocks.size() > 1 && first + kBlock <= index) {
        blocks.pop_front();
        first += kBlock;
    }
}

long RideThroughCollector::History::firstPast(long from, long to, double level, bool above) const {
    from = std::max(from, first);
    to = std::min(to, next);
    for (long i = from; i < to;) {
        const long slot = i - first;
        const Block& b = blocks[std::size_t(slot / kBlock)];
        const long blockEnd = i - slot % kBlock + kBlock;
        if (slot % kBlock == 0 && blockEnd <= to && !(above ? b.hi >= level : b.lo <= level)) {
            i = blockEnd;  // nothing in this block reaches the level
            continue;
        }
        const double x = b.x[slot % kBlock];
        if (above ? x >= level : x <= level) return i;
        ++i;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Tracks and their marks.

struct RideThroughCollector::Mark {
    double t;
    std::uint32_t track;
    enum Kind : std::uint8_t { RefFrom, Open, Half, HeldEnd, End, WindowEnd } kind;
};

// A quantity's watch: the last step outside its band (a step the converter
// was down is outside: a trip undoes what was reached), whether the last step was.
struct RideThroughCollector::Band {
    double lastOut = NAN;
    bool outAtEnd = false;
    long n = 0;  // steps judged: none, no figure
    void note(bool out, double t) {
        if (out) lastOut = t;
        outAtEnd = out, ++n;
    }
};

// One event's measurement while the run steps: its times, the running sums and
// counts taken at its boundaries, and the watch of its recoveries.
struct RideThroughCollector::Track {
    RideThroughEntry entry;  // the event's kind and times; the rest is filled in by finish()
    double refFrom = 0;              // the longest reference span's start
    double nextEvent = INFINITY;     // start of the next grid event
    std::size_t next = 0;            // its track
    double spanEnd = 0;              // the event's own span ends here: window_to or the next event's start
    bool beforeStart = false;        // it began before the run's first step took over (a restored run)
    Sums atRefFrom, atHalf, atHeldEnd;
    double atRefFromT = NAN;         // the step atRefFrom was taken at
    // The reference span: sums at its ends, where it starts, what disturbed
    // the time before it (where it is too short).
    Sums refStart, refEnd;
    bool haveRef = false;
    double refSpanFrom = NAN, disturbedTo = NAN;
    Disturbance disturbed = Disturbance::None;
    std::size_t refOf = SIZE_MAX;    // the first event of its chain of windows, whose span it takes (SIZE_MAX: its own)
    bool heldCut = false;            // the next event began before the held part left kMinHeldMean of it
    bool halfSeen = false, heldEndSeen = false, opened = false, windowClosed = false;
    Counts atOpen, atWindowEnd;
    long openIndex = 0;              // the step index of the first step in the window
    double openT = NAN;
    double riseS = NAN;              // s, of the change of iq (NaN: none found)
    std::vector<double> peaks, phasePeaks;  // per peaks_, at the window's end
    // The watch of the recoveries after the event's end: the steps it
    // measured, whether the converter was down at the last, when it last ran
    // again, what ended it and when.
    bool down = false;
    long watched = 0;
    double lastRestart = NAN, restartFrom = NAN;  // a restart, and one not yet run for minRunning_
    WatchEnd end = WatchEnd::RunEnd;
    double endAt = NAN;
    std::string endChannel;
    std::vector<Band> bands;  // one per recovery (recoveries())

    // Means over the steps between two running sums.
    static double mean(const ExactSum& a, const ExactSum& b, long n) { return n > 0 ? (b.value() - a.value()) / double(n) : NAN; }
    // A quantity's mean over the reference span (NaN: none).
    double pre(ExactSum Sums::*q) const { return haveRef ? mean(refStart.*q, refEnd.*q, refEnd.n - refStart.n) : NAN; }
    // The kind and times of a grid event.
    static RideThroughEntry timesOf(const plant::GridEvent& ev) {
        RideThroughEntry t;
        t.kind = kindOf(ev);
        t.t0 = ev.t0;
        t.t1 = ev.end();
        t.heldTo = heldEnd(ev);
        t.meanFrom = 0.5 * (ev.t0 + t.heldTo);
        t.windowTo = t.t1 + kWindowAfter;
        return t;
    }
};

namespace {

// The channels of `names` that the run has, in their order.
std::vector<ChannelRef> resolveEach(const ModelInfo& model, const Scenario& scenario,
                                    const std::vector<std::string>& names) {
    std::vector<ChannelRef> refs;
    for (const std::string& name : names) {
        ChannelRef ref;
        if (resolveOne(model, scenario, name, ref)) refs.push_back(ref);
    }
    return refs;
}

}  // namespace

RideThroughCollector::RideThroughCollector(const ModelInfo& model, const Scenario& scenario)
    : model_(model), operation_(model, scenario) {
    const OperationSpec& op = model.operation;
    haveDc_ = resolveOne(model, scenario, op.dcLink, dcLink_);
    haveDcRef_ = haveDc_ && resolveOne(model, scenario, op.dcLinkRef, dcLinkRef_);
    haveLv_ = resolveOne(model, scenario, op.lowVoltageMode, lvMode_);
    haveHv_ = resolveOne(model, scenario, op.highVoltageMode, hvMode_);
    resolvePeaks(scenario);
    setpoints_ = resolveEach(model, scenario, op.setpoints);
    for (const ChannelRef& c : setpoints_) setpointNames_.push_back(c.name);
    // The network's drive signals the scenario gives (a copy: their cursors are the collector's own).
    for (const auto& [name, plan] : scenario.plant.signals) {
        drives_.push_back(plan);
        setpointNames_.push_back(name);
    }
    setpointsNow_.assign(setpointNames_.size(), NAN);
    changes_.resize(setpointNames_.size());
    makeTracks(scenario.plant.grid);
    makeMarks();
}

// The model's peaks whose channels this run has (a network's probes among
// them); phases only where it has all of them.
void RideThroughCollector::resolvePeaks(const Scenario& scenario) {
    const OperationSpec& op = model_.operation;
    for (const OperationSpec::Peak& p : op.peaks) {
        PeakRef pr;
        pr.out.name = p.name;
        pr.out.vector = !p.phases.empty() || p.combine == OperationSpec::Peak::Combine::Magnitude;
        pr.combine = p.combine;
        pr.base = p.base;
        pr.refs = resolveEach(model_, scenario, p.channels);
        if (pr.refs.size() != p.channels.size() || pr.refs.empty()) continue;  // a channel this run lacks (no network)
        pr.phases = resolveEach(model_, scenario, p.phases);
        if (pr.phases.size() != p.phases.size()) pr.phases.clear();
        pr.out.unit = p.base == OperationSpec::Peak::Base::RatedCurrent ? op.currentUnit : pr.refs.front().unit;
        peaks_.push_back(std::move(pr));
    }
}

// One track per grid event, in start order, with the event after it.
void RideThroughCollector::makeTracks(std::vector<plant::GridEvent> events) {
    tracks_.reserve(events.size());
    std::stable_sort(events.begin(), events.end(),
                     [](const plant::GridEvent& a, const plant::GridEvent& b) { return a.t0 < b.t0; });
    for (const plant::GridEvent& ev : events) {
        Track t;
        t.entry = Track::timesOf(ev);
        t.refFrom = ev.t0 - kPreWindow;
        t.bands.assign(recoveries().size(), {});
        tracks_.push_back(std::move(t));
    }
    // The next event of each: the first after it that starts later.
    for (std::size_t k = tracks_.size(); k-- > 1;) {
        Track &t = tracks_[k - 1], &later = tracks_[k];
        const bool starts = later.entry.t0 > t.entry.t0;
        t.nextEvent = starts ? later.entry.t0 : later.nextEvent;
        t.next = starts ? k : later.next;
    }
    for (Track& t : tracks_) t.spanEnd = std::min(t.nextEvent, t.entry.windowTo);
}

// The boundaries of every track as marks, in time order; at one time, in the
// order a track needs them.
void RideThroughCollector::makeMarks() {
    // A reference span starts at refFrom only where that is undisturbed: after
    // the run's start and outside every earlier event's window (their union,
    // merged in start order).
    std::vector<std::pair<double, double>> covered;
    for (std::uint32_t k = 0; k < tracks_.size(); ++k) {
        const Track& t = tracks_[k];
        auto in = std::upper_bound(covered.begin(), covered.end(), t.refFrom,
                                   [](double x, const std::pair<double, double>& c) { return x < c.first; });
        if (t.refFrom > 0 && (in == covered.begin() || std::prev(in)->second < t.refFrom))
            atOrAfter_.push_back({t.refFrom, k, Mark::RefFrom});
        if (!covered.empty() && t.entry.t0 <= covered.back().second)
            covered.back().second = std::max(covered.back().second, t.entry.windowTo);
        else
            covered.push_back({t.entry.t0, t.entry.windowTo});
        atOrAfter_.push_back({t.entry.t0, k, Mark::Open});
        atOrAfter_.push_back({t.entry.meanFrom, k, Mark::Half});
        atOrAfter_.push_back({std::min(t.entry.heldTo, t.nextEvent), k, Mark::HeldEnd});
        after_.push_back({t.entry.t1, k, Mark::End});
        // The span ends before the next event's first step, or after the window's last.
        (t.nextEvent <= t.entry.windowTo ? atOrAfter_ : after_).push_back({t.spanEnd, k, Mark::WindowEnd});
    }
    auto byTime = [](const Mark& a, const Mark& b) { return a.t < b.t || (a.t == b.t && a.kind < b.kind); };
    std::stable_sort(atOrAfter_.begin(), atOrAfter_.end(), byTime);
    std::stable_sort(after_.begin(), after_.end(), byTime);
}

void RideThroughCollector::observe(const StepView& v) {
    if (tracks_.empty()) return;  // no grid event: nothing to measure
    if (index_ == 0) takeBeforeStart(v);
    stepVisits_ = 0;
    const OperationState op = operation_.at(v);
    const bool lv = haveLv_ && v.value(lvMode_) > 0.5, hv = haveHv_ && v.value(hvMode_) > 0.5;
    traceChanges(v, op, lv, hv);
    readSetpoints(v);
    if (!v.network) noMeterWhy_ = {Reason::NoNetwork};
    if (index_ == 0) minRunning_ = OperationWatch::minRunning(v.network);
    const bool ready = sampleMeter(v);
    fireDue(v);
    noteDisturbance(v, op, ready);
    addSample(ready, op, lv, hv);
    addPeaks(v);
    watchRecoveries(v, op);
    endStep(v, op);
}

// At the first step: a run resumed from a snapshot starts after the step
// before it (the snapshot's). An event that acted before that step is none
// of this run's to measure: its marks go, so that none of them fires (it is
// not reached, before the restored start). Its window stays, as in the run
// from the start: a later event's span before it stays out of it, and a later
// event that begins inside it is chained to it, with no before-values (the
// chain's first has none). One from the snapshot's step on is measured from here.
void RideThroughCollector::takeBeforeStart(const StepView& v) {
    restored_ = v.step > 1;
    firstT_ = v.t;
    // An event at the first step has its whole span before the resumed run.
    if (restored_) disturbance_ = Disturbance::RestoredStart;
    std::size_t before = 0;
    for (Track& t : tracks_) {
        if (!(t.beforeStart = plant::actsFrom(t.entry.t0, v.step - 2, kHostStep))) continue;
        const std::size_t k = before++;
        if (!(t.entry.t0 <= coverTo_ && chainHead_ < k)) chainHead_ = k;
        coverTo_ = std::max(coverTo_, t.entry.windowTo);
        t.disturbed = Disturbance::BeforeRestoredStart;
        t.disturbedTo = v.t;
    }
    // The iq history is kept from the first event this run opens.
    oldestHeld_ = before;
    const auto dropped = [&](const Mark& m) { return tracks_[m.track].beforeStart; };
    std::erase_if(atOrAfter_, dropped);
    std::erase_if(after_, dropped);
}

// A change of the run command to off, and of the model's low- and high-voltage modes.
void RideThroughCollector::traceChanges(const StepView& v, const OperationState& op, bool lv, bool hv) {
    if (!op.runCommand && runCommandBefore_ == 1) runOffAt_ = v.t;  // it went off (it was on before)
    runCommandBefore_ = op.runCommand;
    if (haveLv_ && (lvTrace_.empty() || lvTrace_.back().second != lv)) lvTrace_.push_back({v.t, lv});
    if (haveHv_ && (hvTrace_.empty() || hvTrace_.back().second != hv)) hvTrace_.push_back({v.t, hv});
}

// This step's set points, then the drive signals' values, and which of them
// changed from the step before (none at the first).
void RideThroughCollector::readSetpoints(const StepView& v) {
    changedNow_ = SIZE_MAX;
    for (std::size_t k = 0; k < setpointsNow_.size(); ++k) {
        const double x = k < setpoints_.size() ? v.value(setpoints_[k]) : drives_[k - setpoints_.size()].value(v.t);
        const double was = setpointsNow_[k];
        setpointsNow_[k] = x;
        if (index_ == 0 || x == was || (std::isnan(x) && std::isnan(was))) continue;
        if (changedNow_ == SIZE_MAX) changedNow_ = k;
        std::vector<ChangeRun>& runs = changes_[k];
        if (!runs.empty() && runs.back().to == index_ - 1) runs.back().to = index_;
        else runs.push_back({index_, index_, v.t});
    }
}

double RideThroughCollector::firstChangeAfter(std::size_t k, long index) const {
    const std::vector<ChangeRun>& runs = changes_[k];
    auto r = std::upper_bound(runs.begin(), runs.end(), index, [](long i, const ChangeRun& c) { return i < c.to; });
    if (r == runs.end()) return NAN;
    return r->from > index ? r->t : r->t + double(index + 1 - r->from) * kHostStep;
}

// The meter takes the bus phases of this step, and this step's sample (vNow_,
// iqNow_, pNow_) comes from it, with the DC link's (vdcNow_, vdcRefNow_);
// true where the meter is ready (NaN samples else).
bool RideThroughCollector::sampleMeter(const StepView& v) {
    plant::BusPhases phases;
    if (v.network && v.network->busPhases(phases)) {
        if (!haveRating_) takeRating(*v.network);
        if (meter_) meter_->add(v.t, phases);
        // The frame follows the bus voltage while it is there and keeps its last
        // phase (turning at the nominal frequency) where it vanishes.
        if (meter_ && meter_->ready()) {
            const double m = std::abs(meter_->voltage());
            if (m >= kFrameFloor * rating_.vPeak && m > 0) frame_ = meter_->voltage() / m;
        }
    }
    const bool ready = meter_ && meter_->ready();
    vNow_ = ready && rating_.vPeak > 0 ? std::abs(meter_->voltage()) / rating_.vPeak : NAN;
    iqNow_ = ready && rating_.iPeak > 0 ? supportingReactive(meter_->current(), frame_) / rating_.iPeak : NAN;
    pNow_ = ready ? meter_->power() : NAN;
    vdcNow_ = haveDcRef_ ? v.value(dcLink_) : NAN;
    vdcRefNow_ = haveDcRef_ ? v.value(dcLinkRef_) : NAN;
    return ready;
}

// At the first bus phases: the bus rating, and the meter where its rated
// frequency is one the one-cycle measurement takes.
void RideThroughCollector::takeRating(const plant::Network& net) {
    haveRating_ = true;
    rating_ = net.busRating();
    const double f = rating_.frequency;
    if (f >= kMinFrequency && f <= kMaxFrequency)
        meter_ = std::make_unique<BusMeter>(f, kHostStep);
    else
        noMeterWhy_ = {Reason::FrequencyOutside, f};
}

// The boundaries due at this step, counted in steps as the grid counts its
// events' times: they see the sums before its sample.
void RideThroughCollector::fireDue(const StepView& v) {
    while (nextAfter_ < after_.size() && plant::actsFrom(after_[nextAfter_].t, v.step - 1, kHostStep))
        fire(after_[nextAfter_++], v);
    while (nextAtOrAfter_ < atOrAfter_.size() && plant::actsFrom(atOrAfter_[nextAtOrAfter_].t, v.step, kHostStep))
        fire(atOrAfter_[nextAtOrAfter_++], v);
}

// Whether this step disturbs the span before an event (no measurement, the
// converter down or starting, an event's window, a set point changing): the
// reference span of an event is the undisturbed time before it.
void RideThroughCollector::noteDisturbance(const StepView& v, const OperationState& op, bool ready) {
    using D = Disturbance;
    if (!op.running) runningSince_ = INFINITY;
    else if (runningSince_ == INFINITY) runningSince_ = v.t;
    // A resumed run's converter running since its first step ran before it:
    // its settling time then is the restored start's, not a start-up.
    const bool settling = v.t < runningSince_ + kSettle;
    const bool restoredSettle = restored_ && runningSince_ == firstT_;
    D d = !op.running ? D::NotRunning
          : !op.ready || (settling && !restoredSettle) ? D::StartUp
          : v.t <= coverTo_ ? D::Event
                            : D::None;
    // The meter's first cycle of a resumed run is the restored start's where
    // nothing else disturbs it; otherwise, no measurement.
    if (!ready) d = restored_ && meter_ ? (d == D::None ? D::RestoredStart : d) : D::NoMeasurement;
    else if (d == D::None && restoredSettle && settling) d = D::RestoredStart;
    if (changedNow_ != SIZE_MAX && d == D::None) d = changedNow_ < setpoints_.size() ? D::Setpoint : D::Drive;
    if (d != D::None) {
        disturbance_ = d;
        clean_ = false;
    } else if (!clean_) {
        clean_ = true;
        cleanSince_ = v.t;
        atClean_ = sums_;
    }
}

// This step's sample into the running sums (where the meter is ready), the
// step into the counts, and iq into its history while a held part is open.
void RideThroughCollector::addSample(bool ready, const OperationState& op, bool lv, bool hv) {
    if (ready) {
        sums_.v.add(vNow_), sums_.iq.add(iqNow_), sums_.p.add(pNow_);
        ++sums_.n;
    }
    counts_.blocked += op.blocked, counts_.lv += lv, counts_.hv += hv;
    if (oldestHeld_ < tracks_.size() && tracks_[oldestHeld_].opened) iq_.add(iqNow_);
}

namespace {

// A peak's quantity at a step: the magnitude of a pair of channels combined as
// a vector, else the largest of its channels.
double peakQuantity(const std::vector<ChannelRef>& refs, OperationSpec::Peak::Combine combine, const StepView& v) {
    double x = v.value(refs.front());
    if (combine == OperationSpec::Peak::Combine::Magnitude && refs.size() == 2) return std::hypot(x, v.value(refs[1]));
    for (const ChannelRef& r : refs) x = std::max(x, v.value(r));
    return x;
}

// The largest instantaneous value of a set of phases at a step (magnitude);
// of two, the third phase of a three-wire set as well.
double largestPhase(const std::vector<ChannelRef>& phases, const StepView& v) {
    double sum = 0, largest = 0;
    for (const ChannelRef& r : phases) {
        const double a = v.value(r);
        sum += a;
        largest = std::max(largest, std::fabs(a));
    }
    if (phases.size() == 2) largest = std::max(largest, std::fabs(sum));
    return largest;
}

}  // namespace

// This step's quantities into the records of the peaks.
void RideThroughCollector::addPeaks(const StepView& v) {
    for (PeakRef& p : peaks_) {
        p.value.add(peakQuantity(p.refs, p.combine, v));
        if (!p.phases.empty()) p.phase.add(largestPhase(p.phases, v));
    }
}

// The recoveries being watched: each measured at this step, or its watch ended.
void RideThroughCollector::watchRecoveries(const StepView& v, const OperationState& op) {
    for (std::size_t i = 0; i < watching_.size();) {
        visit();
        Track& e = tracks_[watching_[i]];
        if (watchEnds(e, v, op)) {
            watching_.erase(watching_.begin() + long(i));
            continue;
        }
        measureRecoveries(e, v, op);
        ++i;
    }
}

// The step is counted: its index, its time and the visits it took.
void RideThroughCollector::endStep(const StepView& v, const OperationState& op) {
    ranBefore_ = ranBefore_ || op.running;
    ++index_;
    lastT_ = v.t;
    ++cost_.steps;
    cost_.visits += stepVisits_;
    cost_.mostInAStep = std::max(cost_.mostInAStep, stepVisits_);
}

RideThroughCollector::~RideThroughCollector() = default;

StepObserver RideThroughCollector::observer() {
    return [this](const StepView& v) { observe(v); };
}

void RideThroughCollector::fire(const Mark& m, const StepView& v) {
    visit();
    Track& e = tracks_[m.track];
    switch (m.kind) {
    case Mark::RefFrom:
        e.atRefFrom = sums_;
        e.atRefFromT = v.t;
        break;
    case Mark::Open: openTrack(e, m.track, v); break;
    case Mark::Half:
        e.atHalf = sums_;
        e.halfSeen = true;
        break;
    case Mark::HeldEnd:
        e.atHeldEnd = sums_;
        e.heldEndSeen = true;
        closeHeld(e);
        break;
    case Mark::End: watching_.push_back(m.track); break;
    case Mark::WindowEnd:
        e.atWindowEnd = counts_;
        e.windowClosed = true;
        for (std::size_t k = 0; k < peaks_.size(); ++k) {
            e.peaks[k] = peaks_[k].value.of(m.track);
            e.phasePeaks[k] = peaks_[k].phase.of(m.track);
        }
        break;
    }
}

void RideThroughCollector::openTrack(Track& e, std::size_t k, const StepView& v) {
    e.opened = true;
    e.openIndex = index_;
    e.openT = v.t;
    e.atOpen = counts_;
    // Inside an earlier event's window: the before-values of the first event of
    // that chain of windows. Else the reference span: the undisturbed time
    // before this step, at most kPreWindow.
    if (e.entry.t0 <= coverTo_ && chainHead_ < k) {
        const Track& head = tracks_[chainHead_];
        e.refOf = chainHead_;
        e.refStart = head.refStart, e.refEnd = head.refEnd, e.haveRef = head.haveRef;
        e.refSpanFrom = head.refSpanFrom, e.disturbed = head.disturbed, e.disturbedTo = head.disturbedTo;
    } else {
        chainHead_ = k;
    }
    coverTo_ = std::max(coverTo_, e.entry.windowTo);
    if (e.refOf == SIZE_MAX) openReference(e, v);
    e.peaks.assign(peaks_.size(), kNegInf);
    e.phasePeaks.assign(peaks_.size(), kNegInf);
    for (PeakRef& p : peaks_) p.value.open(k), p.phase.open(k);
    if (iq_.blocks.empty()) iq_.dropBefore(index_);  // the history starts here
}

void RideThroughCollector::openReference(Track& e, const StepView& v) {
    e.refEnd = sums_;
    e.disturbed = disturbance_;
    e.disturbedTo = clean_ ? cleanSince_ : v.t;
    if (clean_) {
        const bool cut = !(cleanSince_ <= e.atRefFromT);
        e.refStart = cut ? atClean_ : e.atRefFrom;
        e.refSpanFrom = cut ? cleanSince_ : e.atRefFromT;
        e.haveRef = double(e.refEnd.n - e.refStart.n) * kHostStep >= kMinReference - 0.5 * kHostStep;
        // A span the restored start cut would reach before it in the run from
        // the start, which this run did not see: no before-values rather than
        // others.
        if (cut && disturbance_ == Disturbance::RestoredStart) e.haveRef = false;
    }
    // A set point or drive changed at the event's first step: the span before
    // it is cut there, as by a change a step earlier.
    if (changedNow_ != SIZE_MAX) {
        e.haveRef = false;
        e.disturbed = changedNow_ < setpoints_.size() ? Disturbance::Setpoint : Disturbance::Drive;
        e.disturbedTo = v.t;
    }
    if (e.haveRef) e.disturbed = Disturbance::None;
}

// The held part is over: the rise of iq (the history is still there), then the
// history no open held part needs any more goes.
void RideThroughCollector::closeHeld(Track& e) {
    // The next event began first: what is left of the second half, if enough.
    if (e.nextEvent < e.entry.heldTo && !(e.halfSeen && double(e.atHeldEnd.n - e.atHalf.n) * kHostStep >= kMinHeldMean - 0.5 * kHostStep))
        e.heldCut = true;
    const double pre = e.pre(&Sums::iq);
    const double during = Track::mean(e.atHalf.iq, e.atHeldEnd.iq, e.atHeldEnd.n - e.atHalf.n);
    if (e.halfSeen && !e.heldCut) e.riseS = riseTime(e, pre, during - pre);
    while (oldestHeld_ < tracks_.size() && tracks_[oldestHeld_].heldEndSeen) ++oldestHeld_;
    iq_.dropBefore(oldestHeld_ < tracks_.size() && tracks_[oldestHeld_].opened ? tracks_[oldestHeld_].openIndex : index_);
}

double RideThroughCollector::riseTime(const Track& e, double pre, double change) const {
    if (!(std::fabs(change) >= kIqRiseFloor)) return NAN;
    const long at = iq_.firstPast(e.openIndex, index_, pre + kIqRise * change, change > 0);
    if (at < 0) return NAN;
    if (at == e.openIndex) return -1;
    return std::round((e.openT + double(at - e.openIndex) * kHostStep - e.entry.t0) / kHostStep) * kHostStep;
}

bool RideThroughCollector::watchEnds(Track& e, const StepView& v, const OperationState& op) const {
    WatchEnd end = WatchEnd::RunEnd;
    double at = v.t;
    if (plant::actsFrom(e.nextEvent, v.step, kHostStep)) end = WatchEnd::NextEvent;
    // The run command went off from the event on (one off since before it, or
    // never on, leaves the converter's own state to decide).
    else if (!op.runCommand && runOffAt_ >= e.entry.t0) end = WatchEnd::RunOff, at = runOffAt_;
    // A set point or drive changed after the event's first step (one at it is
    // one before the event): at its first change since.
    for (std::size_t k = 0; end == WatchEnd::RunEnd && k < changes_.size(); ++k) {
        if (changes_[k].empty() || changes_[k].back().to <= e.openIndex) continue;
        end = WatchEnd::Setpoint, e.endChannel = setpointNames_[k], at = firstChangeAfter(k, e.openIndex);
    }
    if (end == WatchEnd::RunEnd) return false;
    e.end = end;
    e.endAt = at;
    return true;
}

// A step of the watch: a converter that is down is outside every band.
void RideThroughCollector::measureRecoveries(Track& e, const StepView& v, const OperationState& op) {
    const double t = v.t;
    const bool down = !op.running;
    // A restart of a converter that had run (its first start is none), once it has run for minRunning_.
    if (!down && e.down && ranBefore_) e.restartFrom = t;
    if (down) e.restartFrom = NAN;
    if (!down && t - e.restartFrom >= minRunning_ - 0.5 * kHostStep) e.lastRestart = e.restartFrom, e.restartFrom = NAN;
    e.down = down;
    ++e.watched;
    for (std::size_t k = 0; k < e.bands.size(); ++k) {
        const RecoveryRow& row = recoveries()[k];
        const double x = this->*row.sample;
        const InBand in = std::isnan(x) ? InBand::NoValue : (this->*row.inBand)(e, x);
        if (in != InBand::NoValue) e.bands[k].note(down || in == InBand::Out, t);
    }
}

// ---------------------------------------------------------------------------
// The recoveries: each quantity's band at a step, and why it is not measured.

RideThroughCollector::InBand RideThroughCollector::powerInBand(const Track& e, double p) const {
    if (!e.haveRef) return InBand::NoValue;
    return p >= kPowerBack * e.pre(&Sums::p) ? InBand::In : InBand::Out;
}

RideThroughCollector::InBand RideThroughCollector::iqInBand(const Track& e, double iq) const {
    if (!e.haveRef) return InBand::NoValue;
    return std::fabs(iq - e.pre(&Sums::iq)) <= kIqBand ? InBand::In : InBand::Out;
}

RideThroughCollector::InBand RideThroughCollector::dcInBand(const Track&, double vdc) const {
    if (std::isnan(vdcRefNow_)) return InBand::NoValue;
    return std::fabs(vdc - vdcRefNow_) <= kDcBand * std::fabs(vdcRefNow_) ? InBand::In : InBand::Out;
}

NotMeasured RideThroughCollector::powerWhy(const RideThroughEntry& e) const {
    const double powerFloor = rating_.power > 0 ? kNoPower * rating_.power : 0.0;
    if (!meter_) return noMeterWhy_;
    if (std::isnan(e.pReferenceW)) return noReference(e);
    if (e.powerAt != "grid") return {Reason::OwnCurrents, NAN, e.powerAt};
    if (!(e.pReferenceW > powerFloor)) return {Reason::LowPower};
    return {};
}

NotMeasured RideThroughCollector::iqWhy(const RideThroughEntry& e) const {
    if (!meter_) return noMeterWhy_;
    if (std::isnan(e.iqPrePu)) return noReference(e);
    return {};
}

NotMeasured RideThroughCollector::dcWhy(const RideThroughEntry&) const {
    if (haveDcRef_) return {};
    if (haveDc_ || model_.operation.dcLink.empty()) return {Reason::ModelWords, NAN, model_.operation.noDcRecovery};
    return {Reason::NoDcNetwork};
}

const std::vector<RideThroughCollector::RecoveryRow>& RideThroughCollector::recoveries() {
    using C = RideThroughCollector;
    using E = RideThroughEntry;
    static const std::vector<RecoveryRow> table = {
        {"P", "at or above kPowerBack of the power before the event", &E::pRecovery, &C::pNow_, &C::powerInBand,
         &C::powerWhy},
        {"iq", "within kIqBand of iq before the event", &E::iqRecovery, &C::iqNow_, &C::iqInBand, &C::iqWhy},
        {"DC link", "within kDcBand of the controller's DC-link reference", &E::vdcRecovery, &C::vdcNow_,
         &C::dcInBand, &C::dcWhy},
    };
    return table;
}

// A recovery from the last step of the watch outside its band: back after it,
// or not back when the watch ended (the converter down since a stop then).
Recovery RideThroughCollector::recovery(const RunReport& report, const Track& tr, const RideThroughEntry& e,
                                        const Band& b) const {
    Recovery r;
    r.missing = Missing::None;
    if (tr.watched == 0) {
        // No figure without a watched step: the next event, the end of the
        // run, or what ended the watch at its first step (watch_end) says why.
        if (tr.end == WatchEnd::NextEvent) r.missing = Missing::Interrupted;
        else if (tr.end == WatchEnd::RunEnd) r.missing = Missing::Why;
        else r.missing = Missing::NoWatchedStep;
        if (r.missing == Missing::Why)
            r.why = {e.runEnd < e.t1 - 0.5 * kHostStep ? Reason::RunEndedBefore : Reason::RunEndedWhen};
        return r;
    }
    if (b.n == 0) {
        // The watch had steps, none with a value of the quantity to judge.
        r.missing = Missing::Why;
        r.why = {Reason::NoSample};
        return r;
    }
    if (!b.outAtEnd && std::isnan(tr.restartFrom)) {
        r.recovered = true;
        r.seconds = std::isnan(b.lastOut) ? 0.0 : b.lastOut + kHostStep - e.t1;
        if (tr.lastRestart <= b.lastOut + 1.5 * kHostStep) r.afterRestart = tr.lastRestart;
        return r;
    }
    r.seconds = e.measuredTo - e.t1;
    if (tr.end == WatchEnd::Stop) r.stoppedAt = e.measuredTo;
    if (!tr.down && std::isnan(tr.restartFrom)) return r;
    // Down at the end of the watch: since the last stop (one before the event,
    // or none: it did not run after the event).
    auto c = std::upper_bound(report.stops.begin(), report.stops.end(), e.measuredTo,
                              [](double t, const ConverterStop& x) { return t < x.at; });
    if (c == report.stops.begin() || std::prev(c)->at < e.t0) {
        r = {};
        r.missing = Missing::NotRunning;
    } else {
        r.stoppedAt = std::prev(c)->at;
    }
    return r;
}

// ---------------------------------------------------------------------------
// The entries.

void RideThroughCollector::finishFigures(const Track& tr, RideThroughEntry& e) const {
    e.vBase = haveRating_ ? rating_.vPeak : NAN;
    e.iBase = haveRating_ ? rating_.iPeak : NAN;
    e.iBaseUnit = model_.operation.currentUnit;
    if (!meter_) {
        e.figuresWhy = e.kFactorWhy = e.iqRiseWhy = e.heldWhy = noMeterWhy_;
        return;
    }
    e.powerAt = rating_.measuredAt ? rating_.measuredAt : "grid";
    e.vPrePu = tr.pre(&Sums::v);
    e.iqPrePu = tr.pre(&Sums::iq);
    e.pReferenceW = tr.pre(&Sums::p);
    e.pReferenceFrom = tr.refSpanFrom;
    e.pReferenceTo = tr.refOf == SIZE_MAX ? e.t0 : tracks_[tr.refOf].entry.t0;
    e.disturbed = tr.disturbed;
    e.disturbedTo = tr.disturbed == Disturbance::None ? NAN : tr.disturbedTo;
    // Held part and its second half: where the run ended inside them, up to its end.
    const Sums& end = tr.heldEndSeen ? tr.atHeldEnd : sums_;
    if (tr.heldCut) {
        e.heldWhy = {Reason::HeldCut};
    } else if (tr.halfSeen && end.n > tr.atHalf.n) {
        e.vResidualPu = Track::mean(tr.atHalf.v, end.v, end.n - tr.atHalf.n);
        e.iqPu = Track::mean(tr.atHalf.iq, end.iq, end.n - tr.atHalf.n);
    } else {
        e.heldWhy = {Reason::NoHeldMeasurement};
    }
    e.dvPu = e.vResidualPu - e.vPrePu;
    e.diqPu = e.iqPu - e.iqPrePu;
    if (e.kind != "dip" && e.kind != "swell") e.kFactorWhy = {Reason::LevelUnchanged};
    else if (std::isnan(e.vPrePu)) e.kFactorWhy = noReference(e);
    else if (tr.heldCut) e.kFactorWhy = {Reason::HeldCut};
    else if (std::isnan(e.vResidualPu)) e.kFactorWhy = {Reason::NoHeldMeasurement};
    else if (std::fabs(e.dvPu) < kKFactorFloor) e.kFactorWhy = {Reason::SmallVoltageChange};
    else if (!ranThroughHeld(e)) e.kFactorWhy = {Reason::NotRunningThrough};
    else e.kFactor = -e.diqPu / e.dvPu;
    // The rise of iq: found when the held part closed, or over what the run saw of it.
    const double rise = tr.heldEndSeen ? tr.riseS : riseTime(tr, e.iqPrePu, e.diqPu);
    if (std::isnan(e.iqPrePu)) e.iqRiseWhy = noReference(e);
    else if (tr.heldCut) e.iqRiseWhy = {Reason::HeldCut};
    else if (std::isnan(e.iqPu)) e.iqRiseWhy = {Reason::NoHeldMeasurement};
    else if (std::fabs(e.diqPu) < kIqRiseFloor) e.iqRiseWhy = {Reason::SmallIqChange};
    else if (!ranThroughHeld(e)) e.iqRiseWhy = {Reason::NotRunningThrough};
    else if (std::isnan(rise)) e.iqRiseWhy = {Reason::RiseNotReached};
    else if (rise < 0) e.iqRiseWhy = {Reason::RiseAtStart};
    else e.iqRiseS = rise;
}

void RideThroughCollector::finishRecoveries(const RunReport& report, const Track& tr, RideThroughEntry& e) const {
    e.measuredTo = std::isnan(tr.endAt) ? lastT_ : tr.endAt;
    e.watchEnd = tr.end;
    e.watchChannel = tr.endChannel;
    for (std::size_t k = 0; k < recoveries().size(); ++k) {
        const RecoveryRow& row = recoveries()[k];
        const NotMeasured why = (this->*row.why)(e);
        if (why.reason != Reason::None) (e.*row.figure).why = why;
        else e.*row.figure = recovery(report, tr, e, tr.bands[k]);
    }
}

void RideThroughCollector::finishPeaks(const Track& tr, std::size_t k, RideThroughEntry& e) const {
    for (std::size_t i = 0; i < peaks_.size(); ++i) {
        const PeakRef& p = peaks_[i];
        RideThroughPeak out = p.out;
        const double value = tr.windowClosed ? tr.peaks[i] : p.value.of(k);
        const double phase = tr.windowClosed ? tr.phasePeaks[i] : p.phase.of(k);
        out.value = value == kNegInf ? NAN : value;
        out.phaseValue = p.phases.empty() || phase == kNegInf ? NAN : phase;
        if (p.base == OperationSpec::Peak::Base::RatedCurrent && haveRating_ && rating_.iPeak > 0) {
            out.base = rating_.iPeak;
            out.baseName = "rated phase peak current";
        } else if (p.base == OperationSpec::Peak::Base::RatedDc && haveRating_ && rating_.dcRated > 0) {
            out.base = rating_.dcRated;
            out.baseName = "rated DC voltage";
        }
        e.peaks.push_back(std::move(out));
    }
}

void RideThroughCollector::finishFaults(const RunReport& report, RideThroughEntry& e) const {
    auto first = std::lower_bound(report.faults.begin(), report.faults.end(), e.t0,
                                  [](const FaultRecord& f, double t) { return f.raised < t; });
    for (auto f = first; f != report.faults.end() && inSpan(e, f->raised); ++f)
        if (!f->atRestoredStart) e.faults.push_back(std::size_t(f - report.faults.begin()));
    // The counted trips in the whole window (a later event's span among it).
    for (auto f = first; f != report.faults.end() && f->raised <= e.windowTo; ++f)
        if (f->counted()) e.verdict.trips.push_back(std::size_t(f - report.faults.begin()));
}

// Where the stops of an event's window lie: the first in a later event's own
// span names that event; and the stops that separate a chained event from
// the span of its before-values.
void RideThroughCollector::finishStops(const RunReport& report, std::size_t k, RideThroughEntry& e) const {
    VerdictResult& v = e.verdict;
    if (!v.stops.empty() && !inSpan(e, v.stoppedAt)) {
        const std::size_t step = std::size_t(std::lround(v.stoppedAt / kHostStep));
        for (std::size_t j = k + 1; j < tracks_.size() && plant::actsFrom(tracks_[j].entry.t0, long(step), kHostStep); ++j)
            v.stopSpanKind = tracks_[j].entry.kind, v.stopSpanT0 = tracks_[j].entry.t0;
    }
    const Track& tr = tracks_[k];
    if (tr.refOf == SIZE_MAX || !tr.haveRef) return;
    const double from = tracks_[tr.refOf].entry.t0;
    for (std::size_t s = 0; s < report.stops.size(); ++s)
        if (report.stops[s].at >= from && report.stops[s].at < tr.openT) e.referenceAcross.push_back(s);
}

// Whether the reference span of the before-values (where the entry has
// them) lies in the span of a stretch whose steady values it judges not steady.
void RideThroughCollector::finishSteadiness(const RunReport& report, RideThroughEntry& e) const {
    if (!(e.pReferenceFrom < e.pReferenceTo) || std::isnan(e.vPrePu)) return;
    for (const plant::SteadyValues::Stretch& s : report.steady.stretches) {
        const double from = std::max(s.partFrom, e.pReferenceFrom), to = std::min(s.to, e.pReferenceTo);
        if (!s.notSteady() || !(to - from > 0.5 * kHostStep)) continue;
        e.beforeNotSteady = true;
        e.notSteadyFrom = s.partFrom, e.notSteadyTo = s.to;
        return;
    }
}

std::vector<RideThroughEntry> RideThroughCollector::finish(const RunReport& report) const {
    std::vector<RideThroughEntry> out;
    out.reserve(tracks_.size());
    const bool nonFinite = report.stoppedNonFinite.seen();
    for (std::size_t k = 0; k < tracks_.size(); ++k) {
        const Track& tr = tracks_[k];
        RideThroughEntry e = tr.entry;
        e.runEnd = lastT_;
        const bool reached = tr.opened && tr.openT < lastT_;
        e.verdict = judge(report.stops, report.firstRunning, e.t0, tr.opened ? tr.openT : e.t0, e.windowTo,
                          reached ? lastT_ : std::min(lastT_, e.t0));
        if (nonFinite && e.verdict.cut == RunCut::RunEnd) e.verdict.cut = RunCut::NonFinite;
        if (tr.beforeStart) {
            // Its window goes on after the restored start: the stops in it
            // are listed, whatever its verdict.
            e.verdict.cut = RunCut::RestoredStart;
            stopsIn(report.stops, report.startTime, std::min(e.windowTo, lastT_), e.verdict);
        }
        if (!reached) {
            // Not reached: every figure says so.
            e.figuresWhy = e.kFactorWhy = e.iqRiseWhy = e.heldWhy = e.blockedWhy = {Reason::NotReached};
            for (const RecoveryRow& row : recoveries()) (e.*row.figure).why = {Reason::NotReached};
            e.spanTo = NAN;
            e.measuredTo = lastT_;
            out.push_back(std::move(e));
            continue;
        }
        const Counts& end = tr.windowClosed ? tr.atWindowEnd : counts_;
        e.spanTo = std::min(tr.spanEnd, lastT_);
        if (tr.nextEvent <= e.windowTo) e.next = {tracks_[tr.next].entry.kind, tr.nextEvent};
        if (tr.nextEvent < e.heldTo) e.heldTo = tr.nextEvent;
        if (tr.refOf != SIZE_MAX) e.referenceOf = {tracks_[tr.refOf].entry.kind, tracks_[tr.refOf].entry.t0};
        if (model_.operation.bridgeEnables.empty()) e.blockedWhy = {Reason::NoBridgeEnable};
        else e.blockedS = double(end.blocked - tr.atOpen.blocked) * kHostStep;
        auto modeFrom = [&](const std::vector<std::pair<double, bool>>& changes, double& from, double& s, long count) {
            s = double(count) * kHostStep;
            auto at = std::upper_bound(changes.begin(), changes.end(), tr.openT,
                                       [](double t, const std::pair<double, bool>& c) { return t < c.first; });
            if (at != changes.begin() && std::prev(at)->second) from = tr.openT;  // active at the event's first step
            for (; std::isnan(from) && at != changes.end() && inSpan(e, at->first); ++at)
                if (at->second) from = at->first;
        };
        if (haveLv_) modeFrom(lvTrace_, e.lvModeFrom, e.lvModeS, end.lv - tr.atOpen.lv);
        if (haveHv_) modeFrom(hvTrace_, e.hvModeFrom, e.hvModeS, end.hv - tr.atOpen.hv);
        finishFaults(report, e);
        finishStops(report, k, e);
        finishFigures(tr, e);
        finishRecoveries(report, tr, e);
        finishSteadiness(report, e);
        finishPeaks(tr, k, e);
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace simhost
