// A network closes a model's loops inside simhost. Per host step k (t_k = k*h):
//   measure(in)   apply the events due at t_k and form the measured input
//                 channels from the plant state x_k;
//   (the host calls the library with those inputs)
//   apply(out)    switch at t_k+ from the library's outputs;
//   advance()     integrate x_k -> x_k+1 with the outputs held over the step,
//                 then book the energy ledger and the probes.
// A network knows its model only through the channel numbers of its mapping.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <simhost/Signal.h>
#include <simhost/plant/Grid.h>

namespace simhost::plant {

// Plant parameter settings by name, in the order given (the last one of a name wins).
using Settings = std::vector<std::pair<std::string, double>>;

// What a scenario says about the network.
struct PlantSpec {
    std::string network = "none";                          // "none": inputs come from the scenario alone
    Settings settings;                                     // plant parameter overrides, by name
    std::vector<GridEvent> grid;                           // grid events
    std::vector<std::pair<std::string, ChannelPlan>> signals;  // drive signals (speed, ...)
};

// The values a plant parameter can take (outside them no network of its kind
// exists, or its arithmetic breaks), and the band of usual ones (outside it a
// value is possible but worth a warning).
struct ParamRange {
    static constexpr double kInf = std::numeric_limits<double>::infinity();
    double lo = -kInf, hi = kInf;
    bool loOpen = false, hiOpen = false;  // an open end excludes the bound itself
    bool integer = false;                 // whole numbers only
    double usualLo = -kInf, usualHi = kInf;
    bool given = false;                   // false: a row without a range (any finite value)
};

// Range constructors for the parameter tables.
constexpr ParamRange positive(double hi, double usualLo, double usualHi) {  // (0, hi]
    return {0, hi, true, false, false, usualLo, usualHi, true};
}
constexpr ParamRange nonNegative(double hi, double usualLo, double usualHi) {  // [0, hi]
    return {0, hi, false, false, false, usualLo, usualHi, true};
}
constexpr ParamRange within(double lo, double hi, double usualLo, double usualHi) {  // [lo, hi]
    return {lo, hi, false, false, false, usualLo, usualHi, true};
}
constexpr ParamRange wholeIn(double lo, double hi, double usualLo, double usualHi) {  // whole numbers in [lo, hi]
    return {lo, hi, false, false, true, usualLo, usualHi, true};
}
constexpr ParamRange choice(int n) { return wholeIn(0, n - 1, 0, n - 1); }  // 0 .. n-1
// An angle, rad: any the arithmetic keeps to 1e-10 rad; usually within one
// turn either way (a value in degrees falls outside).
constexpr ParamRange angle() {
    constexpr double turn = 2 * 3.14159265358979323846;
    return within(-1e6, 1e6, -turn, turn);
}

struct ParamInfo {
    const char* name;
    double value;       // default
    const char* unit;
    const char* meaning;
    ParamRange range = {};
};

// A probe: a named plant quantity after each advance().
struct ProbeInfo {
    const char* name;
    const char* unit;
    const char* meaning;
};

// The point of connection at one instant: phase-to-neutral voltages (V) and
// the phase currents delivered into the grid (A).
struct BusPhases {
    double v[3];
    double i[3];
};

// Rated phase-to-neutral voltage and phase current (peak), frequency and
// power, in the network's units (V, A, W; Tarnveil's network: the controller's
// per unit). measuredAt: where the phase currents of busPhases flow, "grid"
// (into the grid at the point of connection) or "converter" (the converter
// branch's, delivered into the bus). dcRated: the DC voltage the network is
// rated for (its link; Morrowfen's network: one cell), 0: none.
struct BusRating {
    double vPeak = 0, iPeak = 0;  // V, A
    double frequency = 0;         // Hz
    double power = 0;             // W
    const char* measuredAt = "grid";
    double dcRated = 0;
};

// The steady values of a run: per stretch in which the scenario holds still
// (commands and grid state unchanged) or ramps a command (SegmentFollower),
// the means of a few plant quantities over the stretch's closing window, and
// whether the stretch is steady. It is judged over one span, the stretch's
// second half, at most its last kSpan s, where that span holds two rated grid
// cycles (a shorter one is not judged: no verdict), on each quantity's
// one-cycle means (over one rated grid period, so that the grid's own ripple
// cancels), against what the quantity is rated for, not its own size (a
// small power that moves by 0.1 % of rated is steady, a bus voltage swinging
// by 8 % is not). A quantity is not steady where its means leave a band of
// kBand of its rating peak-to-peak (not `settled`), or where they slide, a
// straight line explaining them (the least-squares line's R^2 at least kFit)
// at more than kRate of its rating per second (`drifts`: a rate, so that the
// same slide drifts in a stretch of any length). The verdict reads the whole
// span, so the phase of a swing the span holds a period of does not move it:
// a swing of 1.2 % of rating peak-to-peak leaves the band whichever part of
// it the span ends on, and a line fits no whole period of one (R^2 under
// 0.65); of a slower swing it judges the part the span holds.
//
// What a quantity that is not steady does (Kind), from the shape of its
// means over the span, the first that fits: it steps where its means hold
// within the band for a cycle or more before and after a change of at most
// kStepCycles cycles, sliding on neither side (its size, between the means
// of the two sides, and its time, where the means pass halfway, taken at the
// middle of their cycle: the time of the raw step); it settles where it is
// outside the band around its last one-cycle mean (half the band either way)
// at the span's start and inside it from then on, for at least the span's
// second half, no longer sliding there (the slope over that stay and over its
// second half at most kRate: a slide or a swing that ended; the time it
// entered that band); it drifts where it slides as above (its rate);
// it swings where its means rise and fall by a quarter of their range or
// more each way (its peak-to-peak, and its period between two rises or two
// falls through their middle or between two turns, twice; where the span
// holds less, the least the period can be by what it shows, twice its longest
// leg from one extreme to the next or twice the time from a rise to a fall);
// else it moves one way: it settles, not within its band by the stretch's
// end, where it moves slower over the span's second half than over its
// first, or else it moves away (MovingAway). A quantity whose span holds a
// value that is not finite (a run stopped by one ends its last stretch with
// it) is not steady, and said to be not finite, no figure of it judged. A
// state output of the model that changes at least kToggles times in the span
// keeps toggling. A stretch
// is steady when every quantity is and no state output keeps toggling; not
// steady where one is not or one keeps toggling; else, with its span too
// short, not judged.
struct SteadyValues {
    static constexpr double kSpan = 1.0;   // s, at most the stretch's second half
    static constexpr double kBand = 0.01;  // of the quantity's rating, peak-to-peak
    static constexpr double kRate = 0.01;  // of the quantity's rating per s
    static constexpr double kFit = 0.8;    // R^2 of a slide's line, at least
    static constexpr int kStepCycles = 2;  // cycles a step's change takes, at most
    static constexpr int kToggles = 4;
    // What a quantity that is not steady does (SteadyValues above).
    enum class Kind { Steady, Drift, Swing, Step, Settling, NotFinite, MovingAway };
    struct Value {
        double mean = NAN, swing = 0;  // swing: max - min of the one-cycle means over the span
        bool settled = true;           // they stay within the band
        bool judged = true;            // the span held two cycles
        double drift = NAN;            // per s: the least-squares slope of its one-cycle means over the span
        bool drifts = false;           // they slide faster than kRate, a line explaining them
        double fit = NAN;              // R^2 of that line (NaN: the means do not move)
        Kind kind = Kind::Steady;
        double period = NAN;           // s, of a swing
        bool periodAtLeast = false;    // the span holds under one period: it is at least `period`
        double size = NAN;             // of a step, in the quantity's unit
        double at = NAN;               // s: a step's time; the time a settling entered the band (NaN: not by the end)
        bool notSteady() const { return judged && (!settled || drifts); }
    };
    // A state output that keeps toggling: its changes in the whole stretch
    // and their frequency (a change on and one off per period), Hz.
    struct Toggle {
        std::string output;
        long changes = 0;
        double frequency = NAN;
    };
    struct Stretch {
        double from = 0, to = 0, partFrom = 0;  // s; partFrom: start of the span judged
        std::string label;                       // "mode 1 QCmd 0.6, grid 1 pu"
        std::vector<Value> values;               // per name
        std::vector<Toggle> toggles;
        bool notSteady() const {
            return !toggles.empty() || std::any_of(values.begin(), values.end(), [](auto& v) { return v.notSteady(); });
        }
        bool judged() const {
            return std::all_of(values.begin(), values.end(), [](auto& v) { return v.judged; });
        }
        bool steady() const { return judged() && !notSteady(); }
    };
    std::vector<std::string> names, units;  // units: per name, "" for none
    double window = 0;  // s: the means' closing window
    std::vector<Stretch> stretches;
    // Marks the stretches in whose span `output` changed at least kToggles
    // times; `times`: the times of its changes over the run.
    void noteToggles(const std::string& output, const std::vector<double>& times);
};

// A quantity of a network's steady values: its name, unit and what its
// swings and drifts are judged against, for the help.
struct SteadyQuantity {
    const char* name;
    const char* unit;
    const char* rating;
    const char* probe = "";  // the probe it samples, "" for a quantity of the network's own (shownOf fills it)
};

// A network's measured quantity, whole: what the help shows of it (name,
// unit, the words of its rating), its rating in its unit and where its sample
// comes from after each step: one of the network's probes, named by the
// network's enumeration of them, or a quantity of the network's own (a
// sample function; its probe then kOwnSample). Each network keeps one table
// of them, which its steady values read by index, checked whole at compile
// time (measuredTable), each check saying what it refused: a row without its
// words, its rating or its sample, or with two samples, and a row reading a
// probe past the network's probes, so that none is judged against a rating it
// does not have or prints what lies beyond the probes.
template <class Net>
struct MeasuredQuantity {
    static constexpr int kOwnSample = -1;
    SteadyQuantity shown;
    double (*rating)(const Net&) = nullptr;
    int probe = kOwnSample;
    double (*sample)(const Net&) = nullptr;
};
namespace measuredDetail {
template <class Net, std::size_t N>
constexpr bool shown(const MeasuredQuantity<Net> (&rows)[N]) {
    for (const MeasuredQuantity<Net>& q : rows)
        if (!q.shown.name || !q.shown.unit || !q.shown.rating || !*q.shown.name || !*q.shown.rating) return false;
    return true;
}
template <class Net, std::size_t N>
constexpr bool rated(const MeasuredQuantity<Net> (&rows)[N]) {
    for (const MeasuredQuantity<Net>& q : rows)
        if (!q.rating) return false;
    return true;
}
template <class Net, std::size_t N>
constexpr bool sampledOnce(const MeasuredQuantity<Net> (&rows)[N]) {
    for (const MeasuredQuantity<Net>& q : rows)
        if ((q.probe == MeasuredQuantity<Net>::kOwnSample) == !q.sample) return false;
    return true;
}
template <class Net, std::size_t N>
constexpr bool withinProbes(const MeasuredQuantity<Net> (&rows)[N], std::size_t probes) {
    for (const MeasuredQuantity<Net>& q : rows)
        if (q.probe != MeasuredQuantity<Net>::kOwnSample && (q.probe < 0 || static_cast<std::size_t>(q.probe) >= probes))
            return false;
    return true;
}
}  // namespace measuredDetail
// The checks of a table `rows` of a network of `probes` probes:
// static_assert(measuredTable<Net::kRows, kProbeCount>()).
template <const auto& rows, std::size_t probes>
constexpr bool measuredTable() {
    static_assert(std::size(rows) > 0, "a network's table of measured quantities has no row");
    static_assert(measuredDetail::shown(rows),
                  "a row of measured quantities lacks its name, its unit or the words of its rating");
    static_assert(measuredDetail::rated(rows), "a row of measured quantities lacks its rating");
    static_assert(measuredDetail::sampledOnce(rows),
                  "a row of measured quantities samples neither a probe nor a quantity of the network's own, or both");
    static_assert(measuredDetail::withinProbes(rows, probes),
                  "a row of measured quantities reads a probe past the network's probes");
    return true;
}
// What the help shows of each row of the table, with the name of the probe
// it samples among the network's `probes`.
template <class Net, std::size_t N, std::size_t P>
constexpr std::array<SteadyQuantity, N> shownOf(const MeasuredQuantity<Net> (&rows)[N], const ProbeInfo (&probes)[P]) {
    std::array<SteadyQuantity, N> a{};
    for (std::size_t i = 0; i < N; ++i) {
        a[i] = rows[i].shown;
        const int p = rows[i].probe;
        a[i].probe = p >= 0 && static_cast<std::size_t>(p) < P ? probes[p].name : "";
    }
    return a;
}
// Each row's rating, for the steady values' log.
template <class Net, std::size_t N>
std::vector<double> ratingsOf(const MeasuredQuantity<Net> (&rows)[N], const Net& net) {
    std::vector<double> out;
    for (const MeasuredQuantity<Net>& q : rows) out.push_back(q.rating(net));
    return out;
}
// Each row's sample after a step, in the table's order: its probe's value,
// or its own sample.
template <class Net, std::size_t N>
std::array<double, N> samplesOf(const MeasuredQuantity<Net> (&rows)[N], const Net& net) {
    std::array<double, N> out{};
    for (std::size_t i = 0; i < N; ++i)
        out[i] = rows[i].sample ? rows[i].sample(net) : net.probes()[static_cast<std::size_t>(rows[i].probe)];
    return out;
}

// An input's value where the scenario leaves it unset.
struct InputDefault {
    int channel;
    double value;
};

class Network {
public:
    virtual ~Network() = default;
    // Forms the channels the network owns; `in` holds the scenario's values for the others.
    virtual void measure(double* in) = 0;
    virtual void apply(const double* out) = 0;
    virtual void advance() = 0;

    // Input channels the network writes (a scenario statement on one of them overrides it).
    virtual const std::vector<int>& ownedInputs() const { return owned_; }
    // Value the network gives an input channel the scenario leaves unset, or false for none.
    virtual bool defaultInput(int channel, double& value) const;
    // Probes: named plant quantities after the last advance(), for the CSV and the summary.
    const std::vector<std::string>& probeNames() const { return probeNames_; }
    const std::vector<std::string>& probeUnits() const { return probeUnits_; }
    const std::vector<std::string>& probeMeanings() const { return probeMeanings_; }
    const std::vector<double>& probes() const { return probes_; }
    // Conditions the plant flagged during the run, one line each (first time seen).
    std::vector<std::string> warnings() const;
    // Lines for the run summary beyond the probes (intervals, ledger).
    virtual std::vector<std::string> summaryLines() const { return {}; }
    // Its steady values, where it keeps them (none by default).
    virtual SteadyValues steadyValues() const { return {}; }
    // The network's state after advance(), so that a run can resume from it
    // bit for bit; false where a network cannot.
    virtual bool saveState(std::vector<char>& /*out*/) const { return false; }
    // Restores a state of the same network with the same settings, checked
    // field by field; false (with the reason in `why`, when given, and the
    // network unchanged) when `in` is not one.
    virtual bool restoreState(const std::vector<char>& /*in*/, std::string* why = nullptr) {
        if (why) *why = "this network keeps no state";
        return false;
    }
    // The host step whose inputs measure() forms next: a run's network steps
    // once at Init, so after host step k (t = k h) this is k + 1. -1 where a
    // network keeps no count.
    virtual long nextStep() const { return -1; }
    // Name of the first quantity of the network's state or probes that is not
    // finite after the last advance(), or nullptr when all are.
    virtual const char* firstNonFinite() const { return nullptr; }
    // The three phases at the point of connection after the last advance(), for
    // measurements of the host's own: false where the network has no such bus.
    virtual bool busPhases(BusPhases& /*out*/) const { return false; }
    // Ratings that per-unit figures at that bus refer to.
    virtual BusRating busRating() const { return {}; }

protected:
    // Owns the input channels first..last.
    void ownInputs(int first, int last) {
        for (int i = first; i <= last; ++i) owned_.push_back(i);
    }
    void addProbe(const char* name, const char* unit, const char* meaning = "") {
        probeNames_.emplace_back(name);
        probeUnits_.emplace_back(unit);
        probeMeanings_.emplace_back(meaning);
        probes_.push_back(0.0);
    }
    // The probes of a network's table, in its order.
    void addProbes(std::span<const ProbeInfo> table) {
        for (const ProbeInfo& p : table) addProbe(p.name, p.unit, p.meaning);
    }
    // Name of the first probe that is not finite, or nullptr.
    const char* firstNonFiniteProbe() const;
    // The six probes from `first` on: the phase voltages of busPhases, then its currents.
    void setBusProbes(size_t first);
    // Records a warning once per kind (0..kMaxWarnings-1) with the time first seen;
    // `what` must be a literal. Nothing is allocated in the step.
    static constexpr int kMaxWarnings = 16;
    void warn(int kind, double t, const char* what) {
        if (kind < 0 || kind >= kMaxWarnings || warned_[kind].what) return;
        warned_[kind] = {what, t};
    }

    std::vector<double> probes_;
    std::vector<int> owned_;
    std::vector<InputDefault> defaults_;

private:
    std::vector<std::string> probeNames_, probeUnits_, probeMeanings_;
    struct Warned {
        const char* what = nullptr;
        double t = 0;
    };
    Warned warned_[kMaxWarnings];
};

// Reads a network state that was written as the raw bytes of each field, in
// the order a network visits its fields, and checks each field as it goes:
// flags 0 or 1, numbers finite. The semantic checks (counts, times, switch
// states that go together) are the network's own.
class StateReader {
public:
    StateReader(const std::vector<char>& in, size_t start) : in_(in), pos_(start) {}

    template <class T>
    void operator()(T& v) {
        if constexpr (std::is_array_v<T>) {
            for (auto& x : v) (*this)(x);
        } else if constexpr (requires { v.first; v.second; }) {
            (*this)(v.first), (*this)(v.second);
        } else {
            static_assert(std::is_trivially_copyable_v<T>);
            if (!error_.empty()) return;
            if (in_.size() - pos_ < sizeof v) {
                error_ = "network state is shorter than this network's";
                return;
            }
            if constexpr (std::is_same_v<T, bool>) {
                unsigned char b;
                std::memcpy(&b, in_.data() + pos_, 1);
                if (b > 1) return fail("a flag that is neither 0 nor 1");
                v = b == 1;
            } else {
                T x;
                std::memcpy(&x, in_.data() + pos_, sizeof x);
                if constexpr (std::is_floating_point_v<T> || std::is_same_v<T, std::complex<double>>) {
                    if (!isFinite(cplx(x))) return fail("a number that is not finite");
                }
                v = x;
            }
            pos_ += sizeof v;
        }
    }
    // "" when every field read well and the input ends with the last one.
    std::string finish() const {
        if (error_.empty() && pos_ != in_.size()) return "network state is longer than this network's";
        return error_;
    }

private:
    void fail(const char* what) { error_ = "network state, byte " + std::to_string(pos_) + ": " + what; }
    const std::vector<char>& in_;
    size_t pos_;
    std::string error_;
};

// Where each field lies in a state written that way, and what it holds: for
// tests that damage one field at a time.
struct StateField {
    enum class Kind { Flag, Number, Count };
    size_t offset, size;
    Kind kind;
};

class StateLayout {
public:
    explicit StateLayout(size_t start) : pos_(start) {}
    template <class T>
    void operator()(T& v) {
        if constexpr (std::is_array_v<T>) {
            for (auto& x : v) (*this)(x);
        } else if constexpr (requires { v.first; v.second; }) {
            (*this)(v.first), (*this)(v.second);
        } else if constexpr (std::is_same_v<T, std::complex<double>>) {
            add(sizeof(double), StateField::Kind::Number), add(sizeof(double), StateField::Kind::Number);
        } else {
            add(sizeof v, std::is_same_v<T, bool>             ? StateField::Kind::Flag
                          : std::is_floating_point_v<T> ? StateField::Kind::Number
                                                        : StateField::Kind::Count);
        }
    }
    std::vector<StateField> fields;

private:
    void add(size_t size, StateField::Kind kind) {
        fields.push_back({pos_, size, kind});
        pos_ += size;
    }
    size_t pos_;
};

class SegmentLog {
public:
    SegmentLog() = default;
    // window: steps averaged at the end of each stretch; h: step, s; hz: rated
    // grid frequency; rated: each quantity's rating, in its unit (the scale
    // its swings are judged against), one per quantity (else std::invalid_argument).
    SegmentLog(std::span<const SteadyQuantity> quantities, std::vector<double> rated, int window, double h, double hz);
    // The same of quantities named, with no unit.
    SegmentLog(std::vector<std::string> names, std::vector<double> rated, int window, double h, double hz);
    // A new stretch from t described by `label` (closes the one before).
    // carried 1: the last step added is already the new stretch's first (a
    // hold that shows only at the step after it began).
    void start(double t, std::string label, int carried = 0);
    // The open stretch's label, once more is known of it (a ramp, whose end
    // shows only when the command holds).
    void relabel(std::string label) { label_ = std::move(label); }
    // Empty again, as built: no stretch until the next start().
    void clear();
    // The quantities of one step (names().size() values).
    void add(const double* values);
    // Every stretch, the open one up to tEnd.
    SteadyValues values(double tEnd) const;

private:
    SteadyValues::Stretch close(double tEnd) const;
    void checkRatings() const;
    std::vector<std::string> names_, units_;
    std::vector<double> rated_;
    int window_ = 1, span_ = 1, cycle_ = 1;  // steps
    double h_ = 0;
    std::vector<double> ring_;  // span_ + 1 rows of names_.size() values (one for a carried step)
    long count_ = 0;            // steps in the open stretch
    double t0_ = -1;
    std::string label_;
    std::vector<SteadyValues::Stretch> closed_;
};

// Follows what a scenario asks of a network, step by step, and starts the
// stretches of its steady values in the log it keeps: at the first step, at a
// grid edge, where one of the first `steps` values asked changes (a run
// command or a mode, which change by steps only) and where another one
// changes after it held. A value that changes at consecutive steps (a ramp)
// makes one stretch up to its last step: its end shows only at the first step
// that holds again, whose value the last one already had, so the stretch
// after it takes that step (SegmentLog::start's carried step). A grid edge, a
// change of the first values or a value turning back inside a ramp splits it
// there (a ramp down and at once back up is two). A ramp is
// named by the values it asked at its two ends ("QCmd 0.3 -> -0.5"): a change
// at once before or after it that does not go on as it goes (of the other
// sign, or more than twice its change per step) is a step of its own, left
// out of those words. Each stretch names the grid's state at its start.
class SegmentFollower {
public:
    SegmentFollower() = default;
    // log: the log to keep, empty; edges: the grid's (GridSource::edges);
    // n values asked, the first `steps` of them changing by steps only.
    SegmentFollower(SegmentLog log, std::vector<double> edges, int n, int steps);
    // The n values asked at host step k (t_k = k h). words(from, to): those
    // values in words, "mode 1 QCmd 0.3 -> -0.5", from where a ramp began to
    // where it went (`from` and `to` alike for values that hold); where():
    // the grid's state in words at t_k, "grid 1 pu".
    template <class Words, class Where>
    void follow(long k, double h, const double* asked, Words&& words, Where&& where) {
        const Turn turn = next(k, h, asked);
        if (turn.relabel) log_.relabel(words(closedFrom_.data(), closedTo_.data()) + ", " + where_);
        if (!turn.start) return;
        where_ = where();
        log_.start(turn.t, words(asked, asked) + ", " + where_, turn.carried);
    }
    // The quantities of one step (SegmentLog::add).
    void add(const double* values) { log_.add(values); }
    // Every stretch, the open one up to tEnd: a ramp still going named as far as it went.
    template <class Words>
    SteadyValues values(double tEnd, Words&& words) const {
        SteadyValues v = log_.values(tEnd);
        if (ramping_ && !v.stretches.empty()) {
            std::vector<double> to(asked_.size());
            rampEnd(to.data());
            v.stretches.back().label = words(from_.data(), to.data()) + ", " + where_;
        }
        return v;
    }
    // Empty again, following from the next step (a restored run's first).
    void restart();

private:
    struct Turn {
        bool relabel = false, start = false;  // the open stretch is a ramp that ends; a new stretch starts
        double t = 0;                         // s, the new stretch's start
        int carried = 0;
    };
    // Where step k takes the stretches; the state moves on to it.
    Turn next(long k, double h, const double* asked);
    // Where the open ramp went: the last values asked, but for a last change of one that is a step of its own.
    void rampEnd(double* to) const;

    SegmentLog log_;
    std::vector<double> edges_;  // s, sorted
    size_t nextEdge_ = 0;
    size_t steps_ = 0;
    // The values asked at the last three steps (k-1, k-2, k-3 when step k is
    // followed; the first step's before it), where the open stretch's ramp
    // began, and the ends of the ramp that a step closes.
    std::vector<double> asked_, before_, before2_, from_, closedFrom_, closedTo_;
    bool following_ = false, changedLast_ = false, ramping_ = false;
    std::string where_;  // the grid at the open stretch's start
};

// A value asked in words: "QCmd 0.3", "QCmd 0.3 -> -0.5" where a ramp took it
// from `from` to `to`, with `digits` significant digits and the unit, if any.
std::string askedWords(const char* name, double from, double to, int digits, const char* unit = "");

// A plant parameter: the scenario's last setting of it, else the table's
// default (NaN for a name the table lacks).
double paramValue(const std::vector<ParamInfo>& table, const Settings& settings, const char* name);
// The row of `name`, or nullptr.
const ParamInfo* findParam(const std::vector<ParamInfo>& table, const std::string& name);
// A parameter's range as text: "(0, 1] H", "whole number in [1, 12]"; and its usual band ("" if none).
std::string rangeText(const ParamInfo& p);
// Appends `text` wrapped at 100 columns: the first line after `head` (padded
// to `indent`), the others indented by `indent`.
void wrapped(std::string& out, std::string head, size_t indent, const std::string& text);
std::string usualText(const ParamInfo& p);

// What a scenario gives the network that is possible but probably not meant,
// attached to what it concerns: a plant setting or a drive signal by name, or
// a grid event by its index into PlantSpec::grid.
struct PlantWarning {
    enum class At { Setting, Signal, GridEvent } at;
    std::string name;
    size_t index;
    std::string text;
};

// How a network's controller follows a linear ramp of the grid frequency, as
// measured on the network: centred one-cycle means (over one rated period,
// taken at the middle of their window) of the model's PLL frequency output,
// times `scale`, against those of the grid's frequency, their difference
// over the ramp's rate read as a time behind the grid, ms; on ramps up and
// down of kPllRampSlowest..rateHi Hz/s lasting kPllRampShortest..
// kPllRampLongest s and changing the frequency by at most dfMax Hz, at each
// setpoint of the network's default scenario. Bands lo..hi.
struct PllRamp {
    const char* output;       // the model's output of its PLL frequency
    const char* outputUnit;   // "rad/s", "Hz" or "pu of 50 Hz"
    double scale;             // what the output is multiplied by to read the frequency (1: as it is)
    const char* scaleWhy;     // why it is not 1 ("" where it is)
    const char* settings;     // the settings the figures hold for ("" for the network's own)
    const char* setPoints;    // the setpoints of the default scenario they were measured at
    double rateHi;            // Hz/s, the fastest ramp measured
    double dfMax;             // Hz, the largest change measured
    double peakLo, peakHi;    // ms behind, over the windows of peakFrom..peakTo and at most over the ramp
    double peakFrom, peakTo;  // ms into the ramp
    double atLo, atHi;        // ms behind at `at`
    double at;                // ms into the ramp
    double laterLo, laterHi;  // ms behind from `later` into the ramp to kPllRampLaterEnds before its end (below 0: ahead)
    double later;             // ms into the ramp
    const char* how;          // what makes the later figure
    double overLo, overHi;    // its overshoot of the end frequency after the ramp, at most: the rate times overLo..overHi ms
    double settles;           // s after the ramp's end from which it stays within a tenth of that
    // The model's frequency trips (its inputs, over and under), which the
    // figures were measured with at `tripsHz`, out of the ramps' way; at its
    // default scenario's levels, `defaultTripsHz`, a ramp that takes the
    // PLL's frequency to them trips the converter (null: no such inputs).
    const char* tripInputs[2] = {nullptr, nullptr};
    double tripsHz[2] = {0, 0};
    double defaultTripsHz[2] = {0, 0};
};
// The ramps every network's figures were measured on: from kPllRampSlowest
// Hz/s to its rateHi, lasting kPllRampShortest to kPllRampLongest s.
constexpr double kPllRampSlowest = 1.0, kPllRampShortest = 0.2, kPllRampLongest = 2.0;
// ms before a ramp's end where the windows of the later figure end: a centred
// one-cycle mean nearer the end takes in the grid's frequency after it (at the
// end itself the dfig controller's reads about 1.5 ms ahead).
constexpr double kPllRampLaterEnds = 10;
// The sentence of `simhost help scenario`, the README and the ramp warnings:
// "the controller's PLL (...) follows it ... s later".
std::string pllRampWords(const PllRamp& p);
// A band of figures in a unit, "0.1-0.105 Hz": each with the fewest
// significant digits (3 at least) at which the two differ, or one figure
// where they do not at 6.
std::string bandText(double lo, double hi, const char* unit);

// One network: what a scenario, the runner, the plot and `simhost channels`
// know of it without building it, and how to build it.
struct NetworkEntry {
    const char* name;
    const char* model;                                   // the model whose loops it closes
    const std::vector<ParamInfo>& (*params)();           // plant parameters, in table order
    std::span<const char* const> signals;                // drive signals the scenario may give
    std::span<const ProbeInfo> probes;                   // the probes of every built network, in order
    std::unique_ptr<Network> (*make)(const PlantSpec& spec, double h);
    // The settings taken together (each one already in its range) at the step
    // h: "" or why they cannot make a network. Null: no such rule.
    std::string (*checkTogether)(const Settings& settings, double h);
    // What the plant of a scenario of `duration` s (its settings, signals and
    // grid events, each one possible) has that is probably not meant.
    std::vector<PlantWarning> (*warnTogether)(const PlantSpec& spec, double duration);
    const char* signalHelp;      // the drive signals with their units, for the scenario help ("" for none)
    const char* frequencyStep;   // what a grid frequency step does to the model's machine
    // What a ramp faster than kMaxFrequencyRate does besides what its PLL
    // does, for the scenario help: before the PLL's words and after them ("" for nothing).
    std::string (*rampBefore)();
    std::string (*rampAfter)();
    const PllRamp* pll;          // how its controller's PLL follows a ramp
    const char* warns;           // what else warnTogether warns of, for the scenario help ("" for nothing)
    std::span<const SteadyQuantity> steady;  // the quantities of its steady values
    const char* contactor;       // the probe of its stator contactor (1 closed), whose changes a run records; null: none
};
// Every network, in the order `simhost channels` lists them.
std::span<const NetworkEntry> networkRegistry();
const NetworkEntry* findNetwork(const std::string& name);

// The networks a model can run in; the first is its default. Empty: none.
std::vector<std::string> networksFor(const std::string& model);
// Plant parameters of a network with their defaults, in table order (empty for an unknown name).
const std::vector<ParamInfo>& networkParams(const std::string& network);
// Names of the drive signals a network reads.
std::vector<std::string> networkSignals(const std::string& network);

// Checks one `plant <name> <value>` setting of `network`: "" when the network
// has the parameter and can take the value, else why not (the parameter, its
// range and unit). `warning` is set when the value is possible but unusual.
std::string checkPlantSetting(const std::string& network, const std::string& name, double value,
                              std::string& warning);
// Every setting on its own and all of them together at the step h (s): "" or
// the first reason they make no network.
std::string checkPlantSettings(const std::string& network, const Settings& settings, double h);
// For the networks' constructors: throws std::invalid_argument with that
// reason, so that a network is never built from values it cannot take.
void requirePlantSettings(const char* network, const Settings& settings, double h);
// The plant as given once its settings passed requirePlantSettings, for a constructor's first initialiser.
const PlantSpec& checkedPlant(const char* network, const PlantSpec& spec, double h);

// The warnings of the network a scenario selects (none for "none").
std::vector<PlantWarning> plantWarnings(const PlantSpec& spec, double duration);
// A grid's inertia limits the rate of change of its frequency to a few Hz/s:
// a frequency event faster than kMaxFrequencyRate (Hz/s; a step is faster
// than any rate) is warned about, its df relative to the rated frequency,
// with the network's words for what it does (phrases: "it leaves ..."): `step`
// for a step and a ramp shorter than kStepLikeRamp, which act alike, and
// `ramp(f0, f1, span, ratedHz)` for a longer ramp; an event after the run's
// `duration` is not applied (the scenario says so) and not warned about again.
constexpr double kMaxFrequencyRate = 4.0;
constexpr double kStepLikeRamp = 1e-3;  // s
using RampEffect = std::string (*)(double f0, double f1, double span, double ratedHz);
std::vector<PlantWarning> frequencyStepWarnings(const PlantSpec& spec, double duration, double ratedHz,
                                                const char* network, const char* step, RampEffect ramp);

// How the PLL of network `network`'s controller follows a ramp from f0 to f1
// Hz over `span` s: its words, with what they come to at this ramp's rate
// where the ramp is like those they were measured on (PllRamp: no faster
// than rateHi, changing by no more than dfMax, lasting kPllRampShortest to
// kPllRampLongest s); of another, that they are not scaled to it. A phrase
// for a warning.
std::string pllFollowsRamp(const char* network, double f0, double f1, double span);

// The networks part of `simhost help scenario`: the network, plant, drive
// signal and grid lines with their ranges, from the registry, and what a
// frequency step does on each network; `model` "" for every model's networks.
std::string scenarioHelpNetworks(const std::string& model = "");

// Builds the network a scenario selects for `model`, or nullptr with `error`
// (unknown network, drive signal or setting, a value out of range or settings
// that clash). spec.network == "none" gives nullptr and no error.
std::unique_ptr<Network> makeNetwork(const std::string& model, const PlantSpec& spec, double h,
                                     std::string& error);

}  // namespace simhost::plant
