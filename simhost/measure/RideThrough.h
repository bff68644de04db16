// Ride-through figures of a run, one entry per grid event (dip, swell, phase
// jump, frequency step or ramp), as a grid-code assessment asks for them. The
// verdicts, windows, thresholds and figures are defined once, in the tables
// (report/RideThroughTable.h: the constants of `ridethrough` and the verdicts;
// rideThroughFigures beside the entry); `simhost help study` prints them
// (report/RideThroughText.h), and the summary's lines, the JSON keys and the
// study's columns are made from them. Positive-sequence phasors come from a one-cycle sliding DFT of the
// phases the network gives at its point of connection (Network::busPhases).
//
// Cost: a step visits only the tracks that something happens to at that step
// (a boundary of their windows, or the one event whose recoveries are being
// watched); sums over a window come from running sums taken at its ends,
// peaks from one running record per quantity, and the rise of iq from a
// history kept in blocks with their extremes. cost() counts the visits.
#pragma once

#include <complex>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <simhost/ChannelRef.h>
#include <simhost/StepView.h>
#include <simhost/measure/Operation.h>
#include <simhost/report/RideThroughEntry.h>
#include <simhost/report/RideThroughTable.h>
#include <simhost/report/RunReport.h>

namespace simhost {

using Phasor = std::complex<double>;

// The mean of the last `n` values added (a one-cycle window); exact sums are
// redone once per window so that no rounding drifts in over a long run.
class SlidingMean {
public:
    explicit SlidingMean(int n = 1);
    void add(Phasor x);
    bool full() const { return count_ >= long(ring_.size()); }
    Phasor value() const;  // NaN until full

private:
    std::vector<Phasor> ring_;
    std::size_t pos_ = 0;
    long count_ = 0;
    Phasor sum_{0, 0};
};

// Positive-sequence voltage and current phasors (peak, in the frame turning at
// the nominal frequency from angle 0 at t = 0) and the one-cycle mean power of
// the three phases at a bus. The frequency must lie in
// [kMinFrequency, kMaxFrequency] (one cycle of steps is kept).
class BusMeter {
public:
    BusMeter(double frequency, double h);
    void add(double t, const plant::BusPhases& p);
    bool ready() const { return v_.full(); }
    Phasor voltage() const { return v_.value(); }
    Phasor current() const { return i_.value(); }
    double power() const { return p_.value().real(); }  // W (V times A)

private:
    double omega_;
    SlidingMean v_, i_, p_;
    double h_;
    std::vector<Phasor> turns_;  // e^(-j omega k h) over one cycle, where a cycle is whole steps
};

// Reactive current that supports the voltage (capacitive: delivering reactive
// power) of current phasor `i`, in the frame whose d axis is the unit phasor `frame`.
double supportingReactive(Phasor i, Phasor frame);

// A sum that keeps the rounding it loses (Neumaier), so that a difference of
// two running sums is as good as a sum over the steps between.
struct ExactSum {
    double sum = 0, carry = 0;
    void add(double x);
    double value() const { return sum + carry; }
};

// The verdict for an event from t0 (its first step at `first`) whose window
// ends at windowEnd, in a run observed to runEnd whose converter first ran at
// runningFrom and stopped at `stops` (the run's stop list): running at the
// event is running at its first step.
VerdictResult judge(const std::vector<ConverterStop>& stops, double runningFrom, double t0, double first,
                    double windowEnd, double runEnd);


// Watches every step of a run and measures each grid event of the scenario.
class RideThroughCollector {
public:
    RideThroughCollector(const ModelInfo& model, const Scenario& scenario);
    ~RideThroughCollector();
    void observe(const StepView& v);
    StepObserver observer();
    // The entries after the last step; `report` gives the faults raised, the
    // stops and whether the run stopped at a non-finite value.
    std::vector<RideThroughEntry> finish(const RunReport& report) const;

    // Whether a step's value is in a recovery's band: NoValue, none to judge
    // (no reference to judge it against).
    enum class InBand { NoValue, Out, In };
    struct Track;  // one event's measurement while the run steps (RideThrough.cpp)
    // The one table of recoveries: each quantity, its band (in words, with the
    // constant of ridethrough that sets it), its figure in the entry, its
    // value at this step (NaN: none, the step is not counted), its test of
    // that value and why it is not measured (Reason::None: it is). A new
    // recovery is a row here and its row in the figure table (rideThroughFigures).
    struct RecoveryRow {
        const char* quantity;
        const char* band;
        Recovery RideThroughEntry::*figure;
        double RideThroughCollector::*sample;
        InBand (RideThroughCollector::*inBand)(const Track&, double x) const;
        NotMeasured (RideThroughCollector::*why)(const RideThroughEntry&) const;
    };
    static const std::vector<RecoveryRow>& recoveries();

    // The work of the steps so far: a visit is one track touched in one step.
    struct Cost {
        long steps = 0;
        long visits = 0;
        long mostInAStep = 0;
    };
    const Cost& cost() const { return cost_; }

private:
    struct Band;
    struct Mark;
    // Running sums of the meter's figures over the steps it was ready.
    struct Sums {
        ExactSum v, iq, p;
        long n = 0;
    };
    // Running counts of steps.
    struct Counts {
        long blocked = 0, lv = 0, hv = 0;
    };
    // The largest value since each track's start, for every open track at
    // once: groups of tracks (contiguous in start order) that share it.
    struct Record {
        struct Group {
            std::size_t first;
            double value;
        };
        std::vector<Group> groups;
        void open(std::size_t track);
        void add(double x);
        double of(std::size_t track) const;  // -inf: nothing seen
    };
    // iq of each step from the oldest held part still open, in blocks with
    // their extremes: the first step past a level is found block by block.
    struct History {
        static constexpr int kBlock = 64;
        struct Block {
            double x[kBlock];
            double lo, hi;
        };
        std::deque<Block> blocks;
        long first = 0, next = 0;  // index of blocks.front().x[0], of the next value
        void add(double x);
        void dropBefore(long index);
        long firstPast(long from, long to, double level, bool above) const;  // -1: none
    };
    struct PeakRef {
        RideThroughPeak out;
        std::vector<ChannelRef> refs, phases;
        OperationSpec::Peak::Combine combine;
        OperationSpec::Peak::Base base;
        Record value, phase;
    };

    // The constructor's steps: the peaks' channels, the tracks, their marks.
    void resolvePeaks(const Scenario& scenario);
    void makeTracks(std::vector<plant::GridEvent> events);
    void makeMarks();
    // The steps of observe(); the first takes the events that began before it.
    void takeBeforeStart(const StepView& v);
    void traceChanges(const StepView& v, const OperationState& op, bool lv, bool hv);
    void readSetpoints(const StepView& v);
    bool sampleMeter(const StepView& v);
    void takeRating(const plant::Network& net);
    void fireDue(const StepView& v);
    void noteDisturbance(const StepView& v, const OperationState& op, bool ready);
    void addSample(bool ready, const OperationState& op, bool lv, bool hv);
    void addPeaks(const StepView& v);
    void watchRecoveries(const StepView& v, const OperationState& op);
    void endStep(const StepView& v, const OperationState& op);
    void fire(const Mark& m, const StepView& v);
    void openTrack(Track& e, std::size_t k, const StepView& v);
    void openReference(Track& e, const StepView& v);
    void closeHeld(Track& e);
    // s from the event's start until iq first went kIqRise of `change` past
    // `pre` (NaN: not in the history, or a change below kIqRiseFloor); -1:
    // already past it at the event's first step (a chained event's iq, raised
    // by the earlier one), no rise.
    double riseTime(const Track& e, double pre, double change) const;
    void watch(Track& e, const StepView& v, const OperationState& op);
    // Ends the watch of e's recoveries where what follows is not the event's:
    // the next grid event, the run command going off, a change of a set point
    // after the event. A trip is watched through: the converter is outside
    // every band while down, and a recovery after it is one after its restart.
    bool watchEnds(Track& e, const StepView& v, const OperationState& op) const;
    // The first change of set point or drive k after step `index` (NaN: none).
    double firstChangeAfter(std::size_t k, long index) const;
    void measureRecoveries(Track& e, const StepView& v, const OperationState& op);
    InBand powerInBand(const Track& e, double p) const;
    InBand iqInBand(const Track& e, double iq) const;
    InBand dcInBand(const Track& e, double vdc) const;
    NotMeasured powerWhy(const RideThroughEntry& e) const;
    NotMeasured iqWhy(const RideThroughEntry& e) const;
    NotMeasured dcWhy(const RideThroughEntry& e) const;
    Recovery recovery(const RunReport& report, const Track& tr, const RideThroughEntry& e, const Band& b) const;
    void finishFigures(const Track& tr, RideThroughEntry& e) const;
    void finishRecoveries(const RunReport& report, const Track& tr, RideThroughEntry& e) const;
    void finishPeaks(const Track& tr, std::size_t k, RideThroughEntry& e) const;
    void finishFaults(const RunReport& report, RideThroughEntry& e) const;
    void finishStops(const RunReport& report, std::size_t k, RideThroughEntry& e) const;
    void finishSteadiness(const RunReport& report, RideThroughEntry& e) const;
    void visit() { ++stepVisits_; }

    const ModelInfo& model_;
    OperationWatch operation_;
    ChannelRef dcLink_, dcLinkRef_, lvMode_, hvMode_;
    bool haveDc_ = false, haveDcRef_ = false, haveLv_ = false, haveHv_ = false;
    std::vector<PeakRef> peaks_;
    // The set points (the model's channels), then the drive signals of the
    // network the scenario gives: a change of any cuts a before-span and ends
    // a watch of recoveries; their names, their values at this step.
    std::vector<ChannelRef> setpoints_;
    std::vector<ChannelPlan> drives_;
    std::vector<std::string> setpointNames_;
    std::vector<double> setpointsNow_;
    // Each one's changes: runs of steps in a row that changed it (a ramp is
    // one run), the first changed at this step (SIZE_MAX: none did).
    struct ChangeRun {
        long from, to;  // step indices of the run (index_)
        double t;       // the time of its first
    };
    std::vector<std::vector<ChangeRun>> changes_;
    std::size_t changedNow_ = SIZE_MAX;
    std::vector<Track> tracks_;    // in start order
    // Marks due at the first step a grid event at their time acts in (t >=
    // time, as the grid takes it: plant::actsFrom), in time order; marks due
    // at the step after that one (an event's end: its first step is the
    // event's, so a jump's watch begins at the step after the jump).
    std::vector<Mark> atOrAfter_;
    std::vector<Mark> after_;
    std::size_t nextAtOrAfter_ = 0, nextAfter_ = 0;
    std::vector<std::size_t> watching_;  // tracks whose recoveries are watched now
    int runCommandBefore_ = -1;  // at the last step; -1 before the first
    bool ranBefore_ = false;     // the converter ran at a step before this one
    double minRunning_ = 1 / ridethrough::kDefaultFrequency;  // s a restart runs before it counts
    std::size_t chainHead_ = SIZE_MAX;  // the first event of the last chain of windows
    double runOffAt_ = NAN;      // the run command's last change to off
    // The span before the next event: what disturbed it last (until
    // cleanSince_), the sums where it became undisturbed, the set points of
    // the end of the windows opened so far.
    Disturbance disturbance_ = Disturbance::NoMeasurement;
    bool clean_ = false;
    // A run resumed from a snapshot: its first step's time; what it cannot
    // know of the time before (the meter's first cycle, the settling counted
    // from its first step) disturbs as the restored start.
    bool restored_ = false;
    double firstT_ = NAN;
    double cleanSince_ = NAN, coverTo_ = -INFINITY, runningSince_ = INFINITY;
    Sums atClean_;
    std::vector<std::pair<double, bool>> lvTrace_, hvTrace_;  // changes of the modes
    plant::BusRating rating_;
    bool haveRating_ = false;
    NotMeasured noMeterWhy_{Reason::NoBusPhases};
    std::unique_ptr<BusMeter> meter_;
    Phasor frame_{1, 0};  // unit phasor of the bus voltage, held where it is below kFrameFloor
    Sums sums_;
    Counts counts_;
    History iq_;
    std::size_t oldestHeld_ = 0;  // tracks before it have closed their held parts
    long index_ = 0;              // steps observed
    double lastT_ = 0;
    // This step's sample of the meter (NaN where it is not ready), and of the
    // DC link and its reference (NaN without them).
    double vNow_ = NAN, iqNow_ = NAN, pNow_ = NAN, vdcNow_ = NAN, vdcRefNow_ = NAN;
    Cost cost_;
    long stepVisits_ = 0;
};

}  // namespace simhost
