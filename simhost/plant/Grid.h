// The stiff three-phase grid source shared by every network, with the events
// of a grid study: dips and swells (symmetric or per phase, with an optional
// ramp back), phase jumps, frequency steps and ramps. Events take effect at a
// step boundary: over the step [t_k, t_k+1) the source keeps the magnitudes
// and jump of t_k while its angle turns on. The source keeps a cursor on its
// events, so a run whose time increases pays a constant cost per step however
// many events it has; a time before the cursor's rebuilds it from the start
// (one source is therefore read by one thread at a time).
#pragma once

#include <cmath>
#include <complex>
#include <string>
#include <vector>

namespace simhost::plant {

using cplx = std::complex<double>;

constexpr double kPi = 3.14159265358979323846;
constexpr double kSqrt3 = 1.7320508075688772;

// What a grid can be: levels of a dip or swell (pu of rated), frequencies of
// a step or ramp (Hz), the size of a phase jump (rad, either way).
constexpr double kMaxGridLevel = 2.0;
constexpr double kMinGridFrequency = 25.0, kMaxGridFrequency = 100.0;
constexpr double kMaxGridJump = kPi;
// A rated frequency every network can measure: a one-cycle window of the host
// step then holds at most 2,000 steps (0.1 s). The floor lies well under the
// usual 45-65 Hz and under the lowest grid frequency in use (16.7 Hz).
constexpr double kMinRatedFrequency = 10.0, kMaxRatedFrequency = 1000.0;

struct GridEvent {
    // When the event is over: a dip after its ramp back, a frequency ramp at its end.
    double end() const {
        if (kind == Kind::Dip) return t0 + duration + ramp;
        if (kind == Kind::FreqRamp) return t0 + duration;
        return t0;
    }
    enum class Kind { Dip, Jump, FreqStep, FreqRamp };
    Kind kind = Kind::Dip;
    double t0 = 0;        // s
    double duration = 0;  // Dip: s at the level; FreqRamp: s from t0 to the new frequency
    double level[3] = {1, 1, 1};  // Dip: per-phase voltage in pu of rated (a, b, c)
    double ramp = 0;      // Dip: s of linear recovery after the duration
    double value = 0;     // Jump: rad; FreqStep/FreqRamp: Hz
    int line = 0;         // scenario line that gave it (for messages)
};

// Whether an event from t0 acts in the state of host step k (t_k = k h) and
// after: the source takes an event at the first step with t0 <= t_k, within
// rounding, as sample() does.
inline bool actsFrom(double t0, long k, double h) { return t0 <= static_cast<double>(k) * h + 1e-12; }

// Complex space vector of a three-wire set (zero sequence dropped):
// x_alpha = (2a - b - c)/3, x_beta = (b - c)/sqrt(3).
inline cplx clarke(double a, double b, double c) { return {(2 * a - b - c) / 3, (b - c) / kSqrt3}; }
// Phases b and c of a space vector.
inline double phaseB(cplx x) { return -0.5 * x.real() + 0.5 * kSqrt3 * x.imag(); }
inline double phaseC(cplx x) { return -0.5 * x.real() - 0.5 * kSqrt3 * x.imag(); }
// Phases a, b, c of a space vector plus a zero-sequence part (phase-to-ground values).
inline void toPhases(cplx x, double zero, double abc[3]) {
    abc[0] = x.real() + zero;
    abc[1] = phaseB(x) + zero;
    abc[2] = phaseC(x) + zero;
}
inline bool isFinite(cplx x) { return std::isfinite(x.real()) && std::isfinite(x.imag()); }
// Line voltages ab and bc of a space vector.
inline double lineAB(cplx v) { return 1.5 * v.real() - 0.5 * kSqrt3 * v.imag(); }
inline double lineBC(cplx v) { return kSqrt3 * v.imag(); }

class GridSource {
public:
    // peak: rated phase peak (V or pu); freqHz: rated frequency; phase0: angle at t = 0, rad.
    GridSource(double peak, double freqHz, double phase0, double h, std::vector<GridEvent> events);

    // Event state of the step that starts at t_k = k*h.
    struct Sample {
        double level[3];  // per-phase magnitude factors
        double jump;      // accumulated phase jump, rad
        double omega;     // rad/s at the start of the step
        cplx turn;        // e^(j jump)
    };
    Sample sample(long k) const;
    // Source angle at t_k (without jumps); advance(k) must have been called up to k.
    double theta() const { return theta_; }
    long step() const { return k_; }
    // Moves the angle from t_k to t_k+1.
    void advance();
    // Phase EMFs a, b, c, and their space vector, at the current angle theta()
    // with the event state s (the angle's sine and cosine are kept per step).
    void phases(const Sample& s, double abc[3]) const;
    cplx emf(const Sample& s) const;
    double peak() const { return peak_; }
    double ratedOmega() const { return omega0_; }

    // The angle state, for snapshots.
    template <class F>
    void visitState(F&& f) { f(k_), f(theta_), f(drift_), f(unit_), f(jumped_); }
    // "" when the angle state is the one this source reaches at its step
    // count (the drift that its frequency events give by then, the angle and
    // its unit vector from them, exactly as advance() computes them, and the
    // phase jumps it has taken over its last step), else what is wrong. The
    // drift is replayed step by step where frequency events exist (a cost of
    // the order of a nanosecond per step).
    std::string checkState() const;

    // Checks the events: returns "" or what is wrong with the first bad one
    // (times, durations, and the bounds above).
    static std::string check(const std::vector<GridEvent>& events);

    // The times at which `events` change what the source does, sorted: each
    // event's start, the end of a dip's depth where its ramp back begins, and
    // its end (the edges of a study's stretches).
    static std::vector<double> edges(const std::vector<GridEvent>& events);
    // The event state `s` in words, for a study's stretches: "grid 1 pu",
    // "grid 0.5/1/1 pu +20 deg 49 Hz".
    std::string label(const Sample& s) const;

private:
    double frequencyAt(double t) const;  // Hz
    // The angle that the frequency events add over step k-1 -> k, rad.
    double driftStep(long k) const;
    double peak_, omega0_, phase0_, h_;
    // The events by start (stable), split by kind: each keeps the order in which
    // the events of its kind act.
    std::vector<GridEvent> dips_, jumps_, freqs_;
    // Cursor of sample(): the dips and jumps started by tSample_, the started
    // dips not yet over (in start order) and the sum of the started jumps.
    mutable double tSample_ = -INFINITY;
    mutable size_t dipsStarted_ = 0, jumpsStarted_ = 0;
    mutable std::vector<size_t> liveDips_;
    mutable double jumpSum_ = 0;
    // Cursor of frequencyAt(): the frequency events settled by tFreq_ (steps
    // started, ramps at their end) and the frequency they leave.
    mutable double tFreq_ = -INFINITY;
    mutable size_t freqsSettled_ = 0;
    mutable double freqSettled_ = 0;
    long k_ = 0;
    double theta_ = 0;    // angle at t_k
    cplx unit_{1, 0};     // e^(j theta_)
    mutable double lastJump_ = 0;
    mutable cplx lastTurn_{1, 0};
    double drift_ = 0;    // accumulated angle from frequency events, rad
    // The phase jumps taken by the last step advanced over (the sum of those
    // from t0 <= t_k-1, as sample() adds them), rad; with the jumps that
    // cursor has added.
    double jumped_ = 0;
    size_t jumpsTaken_ = 0;
};

}  // namespace simhost::plant
