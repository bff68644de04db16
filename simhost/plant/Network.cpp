#include <simhost/plant/Network.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include <simhost/Text.h>

#include <simhost/plant/DfigPlant.h>
#include <simhost/plant/MorrowfenPlant.h>
#include <simhost/plant/TarnveilPlant.h>

namespace simhost::plant {

const char* Network::firstNonFiniteProbe() const {
    for (size_t i = 0; i < probes_.size(); ++i)
        if (!std::isfinite(probes_[i])) return probeNames_[i].c_str();
    return nullptr;
}

void Network::setBusProbes(size_t first) {
    BusPhases b;
    busPhases(b);
    for (size_t p = 0; p < 3; ++p) probes_[first + p] = b.v[p], probes_[first + 3 + p] = b.i[p];
}

std::vector<std::string> Network::warnings() const {
    std::vector<std::string> lines;
    for (const Warned& w : warned_) {
        if (!w.what) continue;
        char at[48];
        std::snprintf(at, sizeof at, " (first at %.6g s)", w.t);
        lines.push_back(std::string(w.what) + at);
    }
    return lines;
}

bool Network::defaultInput(int channel, double& value) const {
    for (const InputDefault& d : defaults_)
        if (d.channel == channel) {
            value = d.value;
            return true;
        }
    return false;
}

void SteadyValues::noteToggles(const std::string& output, const std::vector<double>& times) {
    for (Stretch& s : stretches) {
        const auto in = [&](double from) {
            return std::count_if(times.begin(), times.end(), [&](double t) { return t > from && t <= s.to; });
        };
        if (in(s.partFrom) < kToggles) continue;
        const auto first = std::upper_bound(times.begin(), times.end(), s.from);
        const long n = in(s.from);
        s.toggles.push_back({output, n, (static_cast<double>(n) - 1) / 2 / (first[n - 1] - first[0])});
    }
}

SegmentLog::SegmentLog(std::span<const SteadyQuantity> quantities, std::vector<double> rated, int window, double h,
                       double hz)
    : rated_(std::move(rated)), window_(window),
      span_(std::max(window, static_cast<int>(std::lround(SteadyValues::kSpan / h)))),
      cycle_(std::max(1, static_cast<int>(std::lround(1 / (hz * h))))), h_(h) {
    for (const SteadyQuantity& q : quantities) names_.emplace_back(q.name), units_.emplace_back(q.unit);
    ring_.resize(names_.size() * static_cast<size_t>(span_ + 1));
    checkRatings();
}

// A rating per quantity: none is judged against a rating it was not given.
void SegmentLog::checkRatings() const {
    if (rated_.size() != names_.size())
        throw std::invalid_argument("steady values: " + std::to_string(rated_.size()) + " ratings for " +
                                    std::to_string(names_.size()) + " quantities");
}

SegmentLog::SegmentLog(std::vector<std::string> names, std::vector<double> rated, int window, double h, double hz)
    : names_(std::move(names)), rated_(std::move(rated)), window_(window),
      span_(std::max(window, static_cast<int>(std::lround(SteadyValues::kSpan / h)))),
      cycle_(std::max(1, static_cast<int>(std::lround(1 / (hz * h))))), h_(h) {
    units_.assign(names_.size(), std::string());
    ring_.resize(names_.size() * static_cast<size_t>(span_ + 1));
    checkRatings();
}

void SegmentLog::start(double t, std::string label, int carried) {
    const long moved = std::clamp<long>(carried, 0, std::min<long>(count_, 1));
    count_ -= moved;
    if (t0_ >= 0) closed_.push_back(close(t));
    // The carried step becomes the first of the new stretch.
    const size_t n = names_.size(), row = static_cast<size_t>(count_ % (span_ + 1));
    if (moved && row != 0) std::copy_n(ring_.begin() + static_cast<long>(n * row), n, ring_.begin());
    t0_ = t;
    label_ = std::move(label);
    count_ = moved;
}

void SegmentLog::clear() {
    closed_.clear();
    count_ = 0;
    t0_ = -1;
    label_.clear();
}

void SegmentLog::add(const double* values) {
    const size_t n = names_.size();
    std::copy(values, values + n, ring_.begin() + static_cast<long>(n * static_cast<size_t>(count_ % (span_ + 1))));
    ++count_;
}

namespace {

using Kind = SteadyValues::Kind;

// The least-squares line through means[from..to) against their index: its
// slope per index and its R^2 (NaN where the means do not move).
struct Line {
    double slope = 0, fit = NAN;
};
Line lineThrough(const std::vector<double>& means, size_t from, size_t to) {
    const double n = static_cast<double>(to - from), mid = (n - 1) / 2;
    double mean = 0;
    for (size_t i = from; i < to; ++i) mean += means[i];
    mean /= n;
    double sxy = 0, sxx = 0, syy = 0;
    for (size_t i = from; i < to; ++i) {
        const double x = static_cast<double>(i - from) - mid, y = means[i] - mean;
        sxy += x * y, sxx += x * x, syy += y * y;
    }
    Line l;
    if (sxx > 0) l.slope = sxy / sxx;
    if (sxx > 0 && syy > 0) l.fit = sxy * sxy / (sxx * syy);
    return l;
}

// How the means rise and fall (a quarter of their range as hysteresis): the
// index of the last pass of the middle of their range before each rise
// through it and each fall; the legs they move by a quarter of their range
// or more, one way each, and the extremes at which one turns into the next;
// the extreme the first leg starts from and the one the last reaches (where
// the means turned before or after them by less than a quarter).
struct Moves {
    std::vector<double> rises, falls;
    int legs = 0;
    std::vector<size_t> turns;
    size_t firstFrom = 0, lastTo = 0;
};
Moves movesOf(const std::vector<double>& means, double lo, double hi) {
    const double mid = (lo + hi) / 2, quarter = (hi - lo) / 4;
    Moves m;
    int side = 0;        // 1 above mid + quarter, -1 below mid - quarter, 0 not yet either
    double crossed = 0;  // where the means last passed the middle (interpolated index)
    int way = 0;         // of the leg they move on: 1 up, -1 down, 0 none yet
    size_t top = 0, bottom = 0;  // the extremes since the last turn
    for (size_t i = 0; i < means.size(); ++i) {
        const double x = means[i];
        if (i > 0 && (means[i - 1] - mid) * (x - mid) <= 0 && x != means[i - 1])
            crossed = static_cast<double>(i - 1) + (mid - means[i - 1]) / (x - means[i - 1]);
        const int now = x > mid + quarter ? 1 : x < mid - quarter ? -1 : side;
        if (side != 0 && now != side) (now > 0 ? m.rises : m.falls).push_back(crossed);
        side = now;
        if (x > means[top]) top = i;
        if (x < means[bottom]) bottom = i;
        if (way <= 0 && x - means[bottom] >= quarter) {
            if (way < 0) m.turns.push_back(bottom);
            if (way == 0) m.firstFrom = bottom;
            way = 1, ++m.legs, top = i;
        } else if (way >= 0 && means[top] - x >= quarter) {
            if (way > 0) m.turns.push_back(top);
            if (way == 0) m.firstFrom = top;
            way = -1, ++m.legs, bottom = i;
        }
    }
    m.lastTo = way > 0 ? top : way < 0 ? bottom : means.size() - 1;
    return m;
}

// What a quantity's one-cycle means over the span say (SteadyValues): its
// verdict and, where it is not steady, what it does. means[i] is the mean of
// the cycle of `cycle` steps h that ends tLast - (n - 1 - i) h.
void judge(SteadyValues::Value& v, const std::vector<double>& means, double rated, long cycle, double h, double tLast) {
    const size_t n = means.size();
    const double band = SteadyValues::kBand * rated;
    if (!std::all_of(means.begin(), means.end(), [](double m) { return std::isfinite(m); })) {
        v.swing = NAN, v.settled = false, v.kind = Kind::NotFinite;
        return;
    }
    const auto [lo, hi] = std::minmax_element(means.begin(), means.end());
    v.swing = *hi - *lo;
    const Line line = lineThrough(means, 0, n);
    v.drift = line.slope / h, v.fit = line.fit;
    v.settled = !(v.swing > band);
    v.drifts = std::fabs(v.drift) > SteadyValues::kRate * rated && line.fit >= SteadyValues::kFit;
    if (!v.notSteady()) return;
    // The time of mean i, at the middle of its cycle.
    const auto timeOf = [&](double i) {
        return tLast - (static_cast<double>(n - 1) - i + static_cast<double>(cycle - 1) / 2) * h;
    };
    // A step: the means within the band for a cycle or more on either side of
    // a change of at most kStepCycles cycles, sliding on neither (a slide
    // holds within the band too, for a while).
    const size_t c = static_cast<size_t>(cycle);
    // The longest runs from the span's start and to its end within the band
    // and within a third of the change from its first mean to its last.
    const double within = std::min(band, std::fabs(means[n - 1] - means[0]) / 3);
    size_t head = 1, tail = 1;
    for (double a = means[0], b = means[0]; head < n; ++head) {
        a = std::min(a, means[head]), b = std::max(b, means[head]);
        if (b - a > within) break;
    }
    for (double a = means[n - 1], b = means[n - 1]; tail < n; ++tail) {
        a = std::min(a, means[n - 1 - tail]), b = std::max(b, means[n - 1 - tail]);
        if (b - a > within) break;
    }
    const auto still = [&](size_t from, size_t to) {
        return std::fabs(lineThrough(means, from, to).slope / h) <= SteadyValues::kRate * rated;
    };
    if (head >= c && tail >= c && head + tail <= n &&
        n - head - tail <= static_cast<size_t>(SteadyValues::kStepCycles) * c && still(0, head) && still(n - tail, n)) {
        // Its size between the means of those runs, each less its cycle next to the change.
        const size_t beforeTo = std::max<size_t>(1, head - c), afterFrom = std::min(n - 1, n - tail + c);
        double before = 0, after = 0;
        for (size_t i = 0; i < beforeTo; ++i) before += means[i];
        for (size_t i = afterFrom; i < n; ++i) after += means[i];
        before /= static_cast<double>(beforeTo), after /= static_cast<double>(n - afterFrom);
        v.kind = Kind::Step;
        v.size = after - before;
        // Where the means pass halfway between.
        const double half = (before + after) / 2;
        for (size_t i = head - 1; i + 1 <= n - tail; ++i)
            if ((means[i] - half) * (means[i + 1] - half) <= 0 && means[i + 1] != means[i]) {
                v.at = timeOf(static_cast<double>(i) + (half - means[i]) / (means[i + 1] - means[i]));
                break;
            }
        return;
    }
    // Settled by the end: outside the band around its last mean (half the
    // band either way) at the span's start, within it from then on for a
    // cycle or more and for at least the span's second half, and no longer
    // sliding there (the slope over that stay and over its second half at
    // most kRate; a swing on a slide turns the slope of a short part): a
    // slide or a swing that ended. (A quantity within that band throughout
    // is not steady by its slide alone: a drift.)
    size_t from = n;
    while (from > 0 && std::fabs(means[from - 1] - means[n - 1]) <= band / 2) --from;
    const size_t stay = n - from;
    const bool settledByTheEnd =
        from > 0 && stay >= c && 2 * stay >= n && still(from, n) && still(n - stay / 2, n);
    if (settledByTheEnd) {
        v.kind = Kind::Settling;
        v.at = timeOf(static_cast<double>(from));
        return;
    }
    if (v.drifts) {
        v.kind = Kind::Drift;
        return;
    }
    // A swing: its means rise and fall, a leg each way at least. Its period
    // between two rises or two falls through their middle or between two
    // turns (twice); where the span holds under that, it shows a period at
    // least twice its longest leg and twice the time from a rise to a fall.
    const Moves m = movesOf(means, *lo, *hi);
    if (m.legs >= 2) {
        v.kind = Kind::Swing;
        const auto every = [](const auto& at) {
            const double first = static_cast<double>(at.front()), last = static_cast<double>(at.back());
            return (last - first) / static_cast<double>(at.size() - 1);
        };
        if (m.rises.size() >= 2 || m.falls.size() >= 2 || m.turns.size() >= 2) {
            const double steps = m.rises.size() >= 2   ? every(m.rises)
                                 : m.falls.size() >= 2 ? every(m.falls)
                                                       : 2 * every(m.turns);
            v.period = steps * h;
            return;
        }
        v.periodAtLeast = true;
        double half = 0;  // steps: the longest leg, each from an extreme to the next
        size_t legFrom = m.firstFrom;
        for (size_t t : m.turns) half = std::max(half, static_cast<double>(t - legFrom)), legFrom = t;
        half = std::max(half, static_cast<double>(m.lastTo - legFrom));
        if (!m.rises.empty() && !m.falls.empty()) half = std::max(half, std::fabs(m.rises[0] - m.falls[0]));
        v.period = 2 * half * h;
        return;
    }
    // Else it moves one way: settling, not yet within its band by the
    // stretch's end, where it moves slower over the span's second half than
    // over its first; else moving away.
    const double early = lineThrough(means, 0, n / 2).slope, late = lineThrough(means, n / 2, n).slope;
    v.kind = std::fabs(late) < std::fabs(early) ? Kind::Settling : Kind::MovingAway;
}

}  // namespace

SteadyValues::Stretch SegmentLog::close(double tEnd) const {
    SteadyValues::Stretch s{t0_, tEnd, tEnd, label_, {}, {}};
    const size_t n = names_.size();
    const auto at = [&](long k, size_t q) { return ring_[static_cast<size_t>(k % (span_ + 1)) * n + q]; };
    // The span judged: the second half, up to kSpan; judged where it holds two cycles.
    const long used = std::min<long>(count_, window_), span = std::min<long>(span_, count_ / 2);
    const bool judged = span >= 2 * cycle_;
    s.partFrom = tEnd - static_cast<double>(span) * h_;
    std::vector<double> means;
    for (size_t q = 0; q < n; ++q) {
        SteadyValues::Value v;
        v.judged = judged;
        double sum = 0;
        for (long k = count_ - used; k < count_; ++k) sum += at(k, q);
        if (used) v.mean = sum / static_cast<double>(used);
        if (!judged) {
            v.swing = NAN;
            s.values.push_back(v);
            continue;
        }
        // The one-cycle means whose cycle lies in the span, each ending a step later.
        means.clear();
        double cycleSum = 0;
        for (long k = count_ - span; k < count_; ++k) {
            cycleSum += at(k, q);
            if (k - cycle_ >= count_ - span) cycleSum -= at(k - cycle_, q);
            if (k + 1 - cycle_ >= count_ - span) means.push_back(cycleSum / static_cast<double>(cycle_));
        }
        judge(v, means, rated_[q], cycle_, h_, tEnd);
        s.values.push_back(v);
    }
    return s;
}

SteadyValues SegmentLog::values(double tEnd) const {
    SteadyValues v{names_, units_, window_ * h_, closed_};
    if (!names_.empty() && t0_ >= 0) v.stretches.push_back(close(tEnd));
    return v;
}

SegmentFollower::SegmentFollower(SegmentLog log, std::vector<double> edges, int n, int steps)
    : log_(std::move(log)), edges_(std::move(edges)), steps_(static_cast<size_t>(std::clamp(steps, 0, n))),
      asked_(static_cast<size_t>(n)), before_(asked_), before2_(asked_), from_(asked_), closedFrom_(asked_),
      closedTo_(asked_) {}

void SegmentFollower::restart() {
    log_.clear();
    nextEdge_ = 0;
    following_ = changedLast_ = ramping_ = false;
}

namespace {

// Whether a value's change `d` next to a ramp whose change per step is
// `ramp` is a step of its own: one that does not go on as the ramp goes (of
// the other sign, or more than twice as large). A ramp that ends or begins
// within a step changes by less there.
bool stepApart(double d, double ramp) {
    return d != 0 && !((d > 0) == (ramp > 0) && ramp != 0 && std::fabs(d) <= 2 * std::fabs(ramp));
}

}  // namespace

void SegmentFollower::rampEnd(double* to) const {
    for (size_t i = 0; i < asked_.size(); ++i)
        to[i] = i >= steps_ && stepApart(asked_[i] - before_[i], before_[i] - before2_[i]) ? before_[i] : asked_[i];
}

SegmentFollower::Turn SegmentFollower::next(long k, double h, const double* asked) {
    const double t = static_cast<double>(k) * h;
    bool edge = false;
    for (; nextEdge_ < edges_.size() && edges_[nextEdge_] <= t + 1e-12; ++nextEdge_) edge = true;
    const size_t n = asked_.size();
    // Before the first step nothing changed.
    if (!following_) std::copy_n(asked, n, asked_.begin()), before_ = asked_;
    bool run = false, changed = false, turned = false;
    for (size_t i = 0; i < n; ++i) (i < steps_ ? run : changed) |= asked[i] != asked_[i];
    // A ramp that turns back ends where it turned: the next one starts there.
    for (size_t i = steps_; ramping_ && i < n; ++i) {
        const double d = asked[i] - asked_[i], last = asked_[i] - before_[i];
        turned |= d != 0 && last != 0 && (d > 0) != (last > 0);
    }
    Turn turn;
    if (following_ && changed && changedLast_ && !edge && !run && !turned) {
        // A value changing at consecutive steps: the ramp's stretch goes on.
        // At its second step, a first change that this one does not go on
        // with was a step before the ramp.
        if (!ramping_)
            for (size_t i = steps_; i < n; ++i)
                if (stepApart(asked_[i] - from_[i], asked[i] - asked_[i])) from_[i] = asked_[i];
        ramping_ = changedLast_ = true;
    } else if (!following_ || edge || run || changed || ramping_) {
        // A ramp's end shows at the first step after it, whose value its last step already had.
        const bool held = following_ && ramping_ && !edge && !run && !changed;
        if (ramping_) {
            closedFrom_ = from_;
            rampEnd(closedTo_.data());
        }
        // A ramp that starts here began with the value before.
        for (size_t i = 0; i < n; ++i) from_[i] = following_ && changed && i >= steps_ ? asked_[i] : asked[i];
        turn = {ramping_, true, static_cast<double>(held ? k - 1 : k) * h, held ? 1 : 0};
        // Where the stretch starts, what came before is not known: a change at the next step continues it.
        changedLast_ = !following_ || changed;
        following_ = true;
        ramping_ = false;
    } else {
        changedLast_ = false;
    }
    std::swap(before2_, before_);
    std::swap(before_, asked_);
    std::copy_n(asked, n, asked_.begin());
    return turn;
}

std::string askedWords(const char* name, double from, double to, int digits, const char* unit) {
    std::string s = std::string(name) + " " + formatG(from, digits);
    if (from != to) s += " -> " + formatG(to, digits);
    return *unit ? s + " " + unit : s;
}

double paramValue(const std::vector<ParamInfo>& table, const Settings& settings, const char* name) {
    for (auto it = settings.rbegin(); it != settings.rend(); ++it)
        if (it->first == name) return it->second;
    if (const ParamInfo* p = findParam(table, name)) return p->value;
    return NAN;
}

const ParamInfo* findParam(const std::vector<ParamInfo>& table, const std::string& name) {
    for (const ParamInfo& p : table)
        if (name == p.name) return &p;
    return nullptr;
}

namespace {

std::string withUnit(const std::string& text, const char* unit) {
    return *unit ? text + " " + unit : text;
}

bool inRange(const ParamRange& r, double v) {
    const bool aboveLo = r.loOpen ? v > r.lo : v >= r.lo;
    const bool belowHi = r.hiOpen ? v < r.hi : v <= r.hi;
    return aboveLo && belowHi;
}

// "" when `p` can take `value`; `warning` when it can but rarely should.
std::string checkValue(const ParamInfo& p, double value, std::string& warning) {
    warning.clear();
    if (!std::isfinite(value)) return std::string(p.name) + " must be a finite number";
    const std::string given = std::string(p.name) + " " + formatShortest(value);
    const std::string what = " (" + std::string(p.meaning) + ")";
    // A whole-number parameter is checked as a number, before anything converts it.
    const ParamRange& r = p.range;
    if (r.integer && (std::floor(value) != value || !inRange(r, value)))
        return given + " is not a " + rangeText(p) + what;
    if (!inRange(r, value)) return given + " is outside its range " + rangeText(p) + what;
    if (value < r.usualLo || value > r.usualHi)
        warning = withUnit(given, p.unit) + " is unusual: usually " + usualText(p) + what;
    return "";
}

template <class Plant>
std::unique_ptr<Network> build(const PlantSpec& spec, double h) {
    return std::make_unique<Plant>(spec, h);
}

// The warnings of a bus network, the one `spec` selects: its frequency events.
// A ramp on a bus network: its PLL follows it, within its range where the
// controller limits its frequency (Tarnveil: 47..53 Hz), beyond which it slips.
template <class Plant>
std::string pllSlips() {
    if (!(Plant::kPllLo > 0)) return "";
    return "; beyond " + formatG(Plant::kPllLo, 6) + ".." + formatG(Plant::kPllHi, 6) +
           " Hz, the limits of the controller's frequency estimate, its PLL slips";
}

template <class Plant>
std::string busRampEffect(double f0, double f1, double span, double) {
    std::string s = pllFollowsRamp(Plant::kNetwork, f0, f1, span);
    if (Plant::kPllLo > 0 && (std::min(f0, f1) < Plant::kPllLo || std::max(f0, f1) > Plant::kPllHi))
        s += pllSlips<Plant>();
    return s;
}

template <class Plant>
std::vector<PlantWarning> busWarnings(const PlantSpec& spec, double duration) {
    return frequencyStepWarnings(spec, duration, paramValue(Plant::params(), spec.settings, "grid_FreqRat"),
                                 spec.network.c_str(), "the controller's PLL sees the whole change at once",
                                 busRampEffect<Plant>);
}

// One row of the scenario help: the example, then its text from column 40.
void helpRow(std::string& out, const std::string& example, const std::string& text) {
    wrapped(out, "  " + example, 39, text);
}

}  // namespace

// Bounds and values in their shortest exact form, so that a value next to a
// bound reads as what it is.
std::string rangeText(const ParamInfo& p) {
    const ParamRange& r = p.range;
    if (!r.given) return "any finite number";
    std::string s = r.integer ? "whole number in " : "";
    s += r.loOpen ? "(" : "[";
    s += std::isfinite(r.lo) ? formatShortest(r.lo) : "-inf";
    s += ", ";
    s += std::isfinite(r.hi) ? formatShortest(r.hi) : "inf";
    s += r.hiOpen ? ")" : "]";
    return withUnit(s, p.unit);
}

std::string usualText(const ParamInfo& p) {
    const ParamRange& r = p.range;
    // A band that is the whole range says nothing more.
    if (!r.given || (r.usualLo <= r.lo && r.usualHi >= r.hi)) return "";
    return withUnit(formatShortest(r.usualLo) + " .. " + formatShortest(r.usualHi), p.unit);
}

// How each controller's PLL follows a ramp of the grid frequency (PllRamp),
// measured on its network (tests/simhost/test_pll_ramps.cpp, whose sweep
// gives every figure's range over the ramps and setpoints measured).
// Quellmark's line side integrates its PLL angle with its 150 us tick taken
// as 1/6666 s, so that it reads 0.9999 times the frequency; its figures are
// of the frequency it means.
constexpr PllRamp kDfigPll = {"lsc_PllOmegaT2", "rad/s", 1 / 0.9999,
                              "the controller takes its 150 µs tick as 1/6666 s, so that it reads 49.995 Hz at 50 Hz",
                              "", "torque commands 0 and rated, reactive-power commands 0 and 1 Mvar", 20, 5,
                              15.5, 18, 30, 60, 8, 8.5, 100, -1, 1, 200, "its loop integrates the ramp away", 16.5, 18,
                              0.2};
constexpr PllRamp kSvgPll = {"FrequencyHz", "Hz", 1, "", "", "QCmd 0.3, 0 and -0.5 pu", 12.5, 2.5,
                             10.5, 11.5, 30, 60, 8.5, 9.5, 100, 0.2, 5.5, 200, "less and less as the ramp goes on", 6.5,
                             11.5, 0.55};
constexpr PllRamp kCascadedPll = {"FrequencyPu", "pu of 50 Hz", 1, "", "with the PLL inputs of its default scenario",
                                  "ReactivePowerSetpoint 0.5, 0 and -0.5 pu", 12.5, 2.5, 18, 23, 30, 60, 12, 13, 100, 12,
                                  13, 200, "the lag of the smoothing of its frequency output", 8.5, 11, 0.1,
                                  {"OverFrequencyTripLevel", "UnderFrequencyTripLevel"}, {60, 40}, {52, 47.5}};

std::string bandText(double lo, double hi, const char* unit) {
    for (int digits = 3; digits <= 6; ++digits) {
        const std::string a = formatG(lo, digits), b = formatG(hi, digits);
        if (a != b) return a + "-" + b + " " + unit;
    }
    return formatG(lo, 6) + " " + unit;
}

std::string pllRampWords(const PllRamp& p) {
    const auto g = [](double v) { return formatShortest(v); };
    const auto band = [&](double lo, double hi) { return g(lo) + "-" + g(hi) + " ms"; };
    const std::string later =
        p.laterLo < 0 ? "within " + g(std::max(-p.laterLo, p.laterHi)) + " ms either way" : band(p.laterLo, p.laterHi);
    std::string of = std::string(p.output);
    if (p.scale != 1) of += " times " + formatG(p.scale, 5) + ": " + p.scaleWhy;
    if (*p.settings) of += std::string(", ") + p.settings;
    // The trips the figures were measured with, and those of the default scenario.
    std::string trips, tripping;
    if (p.tripInputs[0]) {
        trips = std::string(" and its frequency trips (") + p.tripInputs[0] + ", " + p.tripInputs[1] + ") at " +
                g(p.tripsHz[0]) + " and " + g(p.tripsHz[1]) + " Hz, out of the ramps' way";
        tripping = "; at its default scenario's trip levels, " + g(p.defaultTripsHz[0]) + " and " +
                   g(p.defaultTripsHz[1]) + " Hz, a ramp that takes its frequency to them trips the converter, and "
                   "these figures do not hold";
    }
    of += trips;
    return "the controller's PLL (centred one-cycle means of " + of + ") follows it " + band(p.peakLo, p.peakHi) +
           " behind " + g(p.peakFrom) + "-" + g(p.peakTo) + " ms into the ramp, " + band(p.atLo, p.atHi) + " at " +
           g(p.at / 1e3) + " s and " + later + " from " + g(p.later / 1e3) + " s to " + g(kPllRampLaterEnds) +
           " ms before its end (" + p.how +
           "); at the ramp's end it overshoots by the rate times " + band(p.overLo, p.overHi) +
           " at the most, and is back within a tenth of that " + g(p.settles) + " s later (measured on ramps up and " +
           "down of " + g(kPllRampSlowest) + "-" + g(p.rateHi) + " Hz/s lasting " + g(kPllRampShortest) + "-" +
           g(kPllRampLongest) + " s and changing the frequency by at most " + g(p.dfMax) + " Hz, at " + p.setPoints +
           tripping + ")";
}

std::span<const NetworkEntry> networkRegistry() {
    static constexpr const char* dfigSignals[] = {"speed", "turbine_torque"};
    // What a grid frequency step does to the SVG controllers; the only warning
    // of their networks is of such changes.
    constexpr const char* svgFrequencyStep =
        "the controller's PLL sees the whole change at once and its frequency estimate and the phase of its "
        "current references must catch up, which no grid asks of it";
    const auto none = [] { return std::string(); };
    // Built on first use, so that it is there for any caller whatever the order of static initialisation.
    static const NetworkEntry registry[] = {
        {"dfig", "quellmark", DfigPlant::params, dfigSignals, DfigPlant::probeTable(), build<DfigPlant>,
         DfigPlant::checkTogether, DfigPlant::warnTogether,
         "speed in rpm (the stiff shaft's speed; with the one-mass shaft, plant shaft_mode 1, its speed at t = 0), "
         "turbine_torque in N m (drives the one-mass shaft only)",
         "the stator flux the grid forces changes by about df/f at once and the difference stays in the machine as "
         "a natural (DC) flux, as after a voltage dip of that depth: at rated load a step to 45 or 44 Hz leaves "
         "11-14 % of rated flux and trips the stator over-current, where ramps of 2-12 Hz/s to the same "
         "frequencies raise only the under-frequency alarm",
         DfigPlant::rampHelp, [] { return "; " + DfigPlant::underFrequencyAlarm(); }, &kDfigPll,
         "a speed outside the machine's operating range (a slip beyond 1/3 of the synchronous speed 60 f / p either "
         "way: 1000..2000 rpm at 50 Hz with two pole pairs); a turbine_torque that the stiff shaft does not read",
         DfigPlant::steadyTable(), "plant_StatorContactor"},
        {"svg", "tarnveil", TarnveilPlant::params, {}, TarnveilPlant::probeTable(), build<TarnveilPlant>, nullptr,
         busWarnings<TarnveilPlant>, "", svgFrequencyStep, none, pllSlips<TarnveilPlant>, &kSvgPll, "",
         TarnveilPlant::steadyTable(), nullptr},
        {"cascaded_svg", "morrowfen", MorrowfenPlant::params, {}, MorrowfenPlant::probeTable(),
         build<MorrowfenPlant>, nullptr, busWarnings<MorrowfenPlant>, "", svgFrequencyStep, none, none,
         &kCascadedPll, "", MorrowfenPlant::steadyTable(), nullptr},
    };
    return registry;
}

const NetworkEntry* findNetwork(const std::string& name) {
    for (const NetworkEntry& e : networkRegistry())
        if (name == e.name) return &e;
    return nullptr;
}

std::vector<std::string> networksFor(const std::string& model) {
    std::vector<std::string> names;
    for (const NetworkEntry& e : networkRegistry())
        if (model == e.model) names.emplace_back(e.name);
    return names;
}

const std::vector<ParamInfo>& networkParams(const std::string& network) {
    static const std::vector<ParamInfo> none;
    const NetworkEntry* e = findNetwork(network);
    return e ? e->params() : none;
}

std::vector<std::string> networkSignals(const std::string& network) {
    const NetworkEntry* e = findNetwork(network);
    if (!e) return {};
    return {e->signals.begin(), e->signals.end()};
}

std::string checkPlantSetting(const std::string& network, const std::string& name, double value,
                              std::string& warning) {
    warning.clear();
    const NetworkEntry* e = findNetwork(network);
    if (!e) return "no network '" + network + "'";
    const ParamInfo* p = findParam(e->params(), name);
    if (!p) return "network " + network + " has no parameter '" + quoteInput(name) + "'";
    return checkValue(*p, value, warning);
}

std::string checkPlantSettings(const std::string& network, const Settings& settings, double h) {
    const NetworkEntry* e = findNetwork(network);
    if (!e) return "no network '" + network + "'";
    std::string warning;
    for (const auto& [name, value] : settings)
        if (std::string why = checkPlantSetting(network, name, value, warning); !why.empty()) return why;
    return e->checkTogether ? e->checkTogether(settings, h) : "";
}

void requirePlantSettings(const char* network, const Settings& settings, double h) {
    if (std::string why = checkPlantSettings(network, settings, h); !why.empty()) throw std::invalid_argument(why);
}

const PlantSpec& checkedPlant(const char* network, const PlantSpec& spec, double h) {
    requirePlantSettings(network, spec.settings, h);
    return spec;
}

std::vector<PlantWarning> plantWarnings(const PlantSpec& spec, double duration) {
    const NetworkEntry* e = findNetwork(spec.network);
    if (!e || !e->warnTogether) return {};
    return e->warnTogether(spec, duration);
}

std::string pllFollowsRamp(const char* network, double f0, double f1, double span) {
    const NetworkEntry* e = findNetwork(network);
    if (!e || !e->pll) return "";
    const PllRamp& p = *e->pll;
    const double rate = std::fabs(f1 - f0) / span, df = std::fabs(f1 - f0);
    // Beyond the measured ramps the figures need not hold: a ramp shorter
    // than the PLL's lag never sees its lag build up, and its overshoot is a
    // step's, not the rate times the lag; a longer or larger one takes the
    // controller where it was not measured.
    const double tol = 1 + 1e-9;
    if (rate > p.rateHi * tol || df > p.dfMax * tol || span * tol < kPllRampShortest || span > kPllRampLongest * tol)
        return pllRampWords(p) + " (this ramp, " + formatG(rate, 6) + " Hz/s over " + formatG(span, 6) + " s, " +
               formatG(df, 6) + " Hz, is not one of them, and the figures are not scaled to it)";
    return pllRampWords(p) + " (at " + formatG(rate, 6) + " Hz/s: " + bandText(rate * p.peakLo / 1e3, rate * p.peakHi / 1e3, "Hz") +
           " behind at the most, " + bandText(rate * p.overLo / 1e3, rate * p.overHi / 1e3, "Hz") +
           " past the end frequency)";
}

std::vector<PlantWarning> frequencyStepWarnings(const PlantSpec& spec, double duration, double ratedHz,
                                                const char* network, const char* step, RampEffect ramp) {
    // The frequency events in the order they act; each leaves its frequency
    // (the scenario keeps them from overlapping, so a step follows a ramp's end).
    std::vector<size_t> order;
    for (size_t i = 0; i < spec.grid.size(); ++i)
        if (spec.grid[i].kind == GridEvent::Kind::FreqStep || spec.grid[i].kind == GridEvent::Kind::FreqRamp)
            order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return spec.grid[a].t0 < spec.grid[b].t0; });
    std::vector<PlantWarning> out;
    auto g = [](double v) { return formatG(v, 6); };
    double f = ratedHz;
    for (size_t i : order) {
        const GridEvent& e = spec.grid[i];
        const double df = e.value - f, span = e.kind == GridEvent::Kind::FreqRamp ? e.duration : 0;
        // A step is a change within one host step: faster than any rate a grid has.
        const bool fast = span > 0 ? std::fabs(df) > kMaxFrequencyRate * span * (1 + 1e-9)
                                   : std::fabs(df) > 1e-9 * ratedHz;
        if (fast && e.t0 <= duration) {
            const std::string pace = span > 0 ? "ramps from " + g(f) + " to " + g(e.value) + " Hz in " + g(span) +
                                                    " s (" + g(std::fabs(df) / span) + " Hz/s, "
                                              : "steps from " + g(f) + " to " + g(e.value) + " Hz at once (";
            const std::string limit = g(kMaxFrequencyRate) + " Hz/s";
            out.push_back({PlantWarning::At::GridEvent, "", i,
                           "the grid frequency " + pace + "df " + g(df) + " Hz, " + formatG(100 * df / ratedHz, 3) +
                               " % of the rated " + g(ratedHz) + " Hz): faster than " + limit +
                               ", where a grid's inertia limits its rate of change to a few Hz/s; on network " +
                               network + " " +
                               (span < kStepLikeRamp ? std::string(step) : ramp(f, e.value, span, ratedHz)) + "; at " + limit + ": 'grid freq " + g(e.t0) + " " +
                               g(e.value) + " ramp " + g(std::fabs(df) / kMaxFrequencyRate) + "'"});
        }
        f = e.value;
    }
    return out;
}

void wrapped(std::string& out, std::string head, size_t indent, const std::string& text) {
    constexpr size_t kWidth = 100;
    if (!head.empty() && head.size() + 1 > indent) out += head + "\n", head.clear();
    std::string line = head;
    line.resize(indent, ' ');
    bool empty = true;
    for (size_t at = 0; at < text.size();) {
        size_t sp = text.find(' ', at);
        if (sp == std::string::npos) sp = text.size();
        const std::string word = text.substr(at, sp - at);
        at = sp + 1;
        if (!empty && line.size() + 1 + word.size() > kWidth) {
            out += line + "\n";
            line.assign(indent, ' ');
            empty = true;
        }
        line += (empty ? "" : " ") + word;
        empty = false;
    }
    out += line + "\n";
}

std::string scenarioHelpNetworks(const std::string& model) {
    std::vector<const NetworkEntry*> nets;
    for (const NetworkEntry& e : networkRegistry())
        if (model.empty() || model == e.model) nets.push_back(&e);
    std::string out = "Networks (the plant closes the model's loops; a model runs on its first one by default):\n";
    if (nets.empty()) return out + "  (model " + model + " has no network: its inputs come from the scenario alone)\n";
    std::string names;
    for (const NetworkEntry* e : nets)
        names += (names.empty() ? "" : ", ") + std::string(e->name) + " (" + e->model + ")";
    helpRow(out, "network " + std::string(nets.front()->name),
            "\"none\" (the inputs come from the scenario alone) or one of the model's networks: " + names);
    helpRow(out, "plant <name> <value>",
            "plant parameter, checked against the network's table (names, units, ranges and usual bands: "
            "`simhost channels <model>`), wherever the network line is; a value outside its range is refused, "
            "one outside its usual band warned about");
    for (const NetworkEntry* e : nets)
        if (!e->signals.empty())
            helpRow(out, std::string(e->signals.front()) + " = <source>",
                    "drive signal of network " + std::string(e->name) + ": " + e->signalHelp);
    auto g = [](double v) { return formatShortest(v); };
    helpRow(out, "grid dip 9 0.15 0.5",
            "<t0> <duration> <level> [<level_b> <level_c>] [ramp <s>]: source voltage in pu of rated, one level or "
            "one per phase, each 0..1");
    helpRow(out, "grid swell 9 0.1 1.2", "the same as dip, levels 1.." + g(kMaxGridLevel) + " pu");
    helpRow(out, "grid jump 11 20",
            "<t0> <deg>: phase jump of the source, -" + g(kMaxGridJump * 180 / kPi) + ".." +
                g(kMaxGridJump * 180 / kPi) + " deg");
    helpRow(out, "grid freq 5 49 ramp 0.25",
            "<t0> <Hz> [ramp <s>]: frequency step or ramp of the source (its phase continuous), " +
                g(kMinGridFrequency) + ".." + g(kMaxGridFrequency) + " Hz; a change faster than " +
                g(kMaxFrequencyRate) + " Hz/s (any step, a ramp of df Hz in less than df/" + g(kMaxFrequencyRate) +
                " s) is warned about: a grid's inertia limits its rate of change to a few Hz/s");
    helpRow(out, "plant grid_FreqRat 50",
            "the rated frequency of every network, " + g(kMinRatedFrequency) + ".." + g(kMaxRatedFrequency) +
                " Hz: a one-cycle measurement then holds at most " +
                std::to_string(static_cast<int>(std::lround(1 / (kMinRatedFrequency * 5e-5)))) + " steps");
    for (const NetworkEntry* e : nets)
        wrapped(out, "", 2, "Network " + std::string(e->name) + " warns of " + e->warns + (*e->warns ? "; " : "") +
                                "a frequency change faster than " + g(kMaxFrequencyRate) + " Hz/s."),
            wrapped(out, "", 2, "A frequency step on network " + std::string(e->name) + ": " + e->frequencyStep + "."),
            wrapped(out, "", 2, "A faster ramp on network " + std::string(e->name) + " (a ramp shorter than " +
                                    g(kStepLikeRamp * 1e3) + " ms acts as a step): " + e->rampBefore() +
                                    pllRampWords(*e->pll) + e->rampAfter() + ".");
    return out;
}

std::unique_ptr<Network> makeNetwork(const std::string& model, const PlantSpec& spec, double h,
                                     std::string& error) {
    error.clear();
    if (spec.network == "none") return nullptr;
    auto refuse = [&](std::string why) {
        error = std::move(why);
        return nullptr;
    };
    const NetworkEntry* entry = findNetwork(spec.network);
    if (!entry || model != entry->model) return refuse("model " + model + " has no network '" + spec.network + "'");
    if (std::string why = GridSource::check(spec.grid); !why.empty()) return refuse(why);
    if (std::string why = checkPlantSettings(spec.network, spec.settings, h); !why.empty())
        return refuse("network " + spec.network + ": " + why);
    for (const auto& s : spec.signals)
        if (std::none_of(entry->signals.begin(), entry->signals.end(), [&](const char* n) { return s.first == n; }))
            return refuse("network " + spec.network + " has no drive signal '" + s.first + "'");
    return entry->make(spec, h);
}

}  // namespace simhost::plant
