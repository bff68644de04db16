// Ride-through figures of a run, one entry per grid event (dip, swell, phase
// jump, frequency step or ramp), as a grid-code assessment asks for them:
//
//   verdict       ride-through: the converter was running before the event and
//                 ran (again) within the event and 1 s after it without its run
//                 command changing (a blocked bridge is reported, not a stop);
//                 stopped: it left its running state in that window and did not
//                 run again before the end of the run; restarted: it left it and
//                 ran again later; not running: it was not running before the event.
//   v_residual    positive-sequence fundamental voltage at the bus, mean over the
//                 second half of the event, per unit of the rated phase peak;
//   iq            positive-sequence reactive current into the grid, same mean, per
//                 unit of the rated phase peak current, positive when capacitive
//                 (supporting the voltage: delivering reactive power), in the frame
//                 of the bus's positive-sequence voltage, and where that is below
//                 0.02 pu, of its last phase carried on at the nominal frequency (a
//                 zero voltage does not lose it); iq_rise: from the event start
//                 until iq first reaches 90 % of that mean;
//   p_recovery    from the event end until the one-cycle mean of the three-phase
//                 instantaneous power at the bus stays at or above 90 % of its mean
//                 over the second before the event (not measured where that mean is
//                 below 5 % of the rated power);
//   vdc_recovery  from the event end until the DC link stays within 5 % of the
//                 controller's own reference (models that have one);
//   peaks         of the model's currents and DC link from the event start to 1 s
//                 after its end; blocked_s and faults in that window too.
// Recoveries are watched up to the end of the run, or up to what is not the
// event's: a stop of the converter or a change of its run command after the
// window, a change of one of the model's set points after the event (a new
// operating point), the next grid event; "not by the end of the run (T s)" or
// "not before <that> at T s" when it comes first.
//
// The event's "during" part is its held part (a dip's level before its ramp
// back, a frequency ramp); a jump or frequency step is measured over the 0.1 s
// after it. Positive-sequence phasors come from a one-cycle sliding DFT of the
// phases the network gives at its point of connection (Network::busPhases).
#pragma once

#include <complex>
#include <memory>
#include <string>
#include <vector>

#include <simhost/Operation.h>
#include <simhost/RideThroughEntry.h>
#include <simhost/Runner.h>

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
// the three phases at a bus.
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

// Watches every step of a run and measures each grid event of the scenario.
class RideThroughCollector {
public:
    RideThroughCollector(const ModelInfo& model, const Scenario& scenario);
    void observe(const StepView& v);
    StepObserver observer();
    // The entries after the last step; `report` gives the faults raised.
    std::vector<RideThroughEntry> finish(const RunReport& report) const;

private:
    struct PeakRef {
        RideThroughPeak out;
        std::vector<ChannelRef> refs;
        OperationSpec::Peak::Combine combine;
    };
    // One event's measurement while the run steps.
    struct Track {
        RideThroughEntry entry;
        double spanEnd = 0, half = 0, windowEnd = 0;  // held part's end, its middle, 1 s after the end
        double pPreSum = 0;
        long pPreCount = 0;
        double vSum = 0, iqSum = 0;
        long halfCount = 0;
        std::vector<std::pair<double, double>> iq;  // (t, iq pu) over the held part
        double pLastLow = NAN, dcLastOut = NAN;     // last time after the end outside the band
        bool pLowAtEnd = false, dcOutAtEnd = false;
        long blockedSteps = 0;
        bool ranAfterWindow = false;  // the converter was running after the window
        double stopAfter = NAN;  // where the watch of the recoveries ends (see watchEnds)
        std::string stopWhy;
        double nextEvent = INFINITY;        // start of the next grid event
        std::vector<double> setpointsAtT0;  // the set points at the event start (empty before it)
        std::string stopState;   // the running conditions' channels at the first stop in the window
        std::vector<double> peaks;  // per peaks_ entry, NaN until seen
    };
    void measure(Track& e, const StepView& v, const OperationState& op);
    // Ends the watch of e's recoveries where what follows is not the event's:
    // a stop after the window (a converter still down from a stop in the window
    // is watched on, through its restart) or a change of the run command after
    // it, a change of a set
    // point after the event, the next grid event.
    void watchEnds(Track& e, const StepView& v, const OperationState& op) const;

    OperationWatch operation_;
    ChannelRef dcLink_, dcLinkRef_;
    bool haveDc_ = false;
    std::vector<PeakRef> peaks_;
    std::vector<ChannelRef> setpoints_;
    std::vector<Track> tracks_;
    std::vector<RunningChange> trace_;
    plant::BusRating rating_;
    std::unique_ptr<BusMeter> meter_;
    Phasor frame_{1, 0};  // unit phasor of the bus voltage, held where it is below kFrameFloor
    double lastT_ = 0;
};

// The summary's ride-through section (empty without grid events).
std::string formatRideThroughText(const std::vector<RideThroughEntry>& entries);
// The JSON list `ride_through` (its value: "[...]").
std::string formatRideThroughJson(const std::vector<RideThroughEntry>& entries, const std::string& indent = "  ");
// A short cell of the study table: the verdict and the main figures.
std::string formatRideThroughCell(const RideThroughEntry& e);

}  // namespace simhost
