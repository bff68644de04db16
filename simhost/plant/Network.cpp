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
      part_(std::max(window, static_cast<int>(std::lround(SteadyValues::kPart / h)))),
      drift_(std::max(part_, static_cast<int>(std::lround(SteadyValues::kDriftPart / h)))),
      cycle_(std::max(1, static_cast<int>(std::lround(1 / (hz * h))))), h_(h) {
    for (const SteadyQuantity& q : quantities) names_.emplace_back(q.name), units_.emplace_back(q.unit);
    ring_.resize(names_.size() * static_cast<size_t>(drift_ + 1));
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
      part_(std::max(window, static_cast<int>(std::lround(SteadyValues::kPart / h)))),
      drift_(std::max(part_, static_cast<int>(std::lround(SteadyValues::kDriftPart / h)))),
      cycle_(std::max(1, static_cast<int>(std::lround(1 / (hz * h))))), h_(h) {
    units_.assign(names_.size(), std::string());
    ring_.resize(names_.size() * static_cast<size_t>(drift_ + 1));
    checkRatings();
}

void SegmentLog::start(double t, std::string label, int carried) {
    const long moved = std::clamp<long>(carried, 0, std::min<long>(count_, 1));
    count_ -= moved;
    if (t0_ >= 0) closed_.push_back(close(t));
    // The carried step becomes the first of the new stretch.
    const size_t n = names_.size(), row = static_cast<size_t>(count_ % (drift_ + 1));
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
    std::copy(values, values + n, ring_.begin() + static_cast<long>(n * static_cast<size_t>(count_ % (drift_ + 1))));
    ++count_;
}

SteadyValues::Stretch SegmentLog::close(double tEnd) const {
    SteadyValues::Stretch s{t0_, tEnd, tEnd, tEnd, label_, {}, NAN, {}};
    const size_t n = names_.size();
    const auto at = [&](long k, size_t q) { return ring_[static_cast<size_t>(k % (drift_ + 1)) * n + q]; };
    // The closing part, judged where it holds two cycles; the drift's part,
    // the second half up to kDriftPart.
    const long used = std::min<long>(count_, window_), part = std::min<long>(part_, count_ / 2),
               drift = std::min<long>(drift_, count_ / 2);
    const bool judged = part >= 2 * cycle_;
    s.partFrom = tEnd - static_cast<double>(part) * h_;
    s.driftFrom = tEnd - static_cast<double>(drift) * h_;
    double worst = 0;
    std::vector<double> means;  // one-cycle means of the quantity with the largest swing
    for (size_t q = 0; q < n; ++q) {
        SteadyValues::Value v;
        v.judged = judged;
        if (!judged) v.swing = NAN;
        double sum = 0, cycleSum = 0, lo = INFINITY, hi = -INFINITY;
        for (long k = count_ - used; k < count_; ++k) sum += at(k, q);
        if (used) v.mean = sum / static_cast<double>(used);
        std::vector<double> m;
        for (long k = count_ - part; judged && k < count_; ++k) {
            cycleSum += at(k, q);
            if (k - cycle_ >= count_ - part) cycleSum -= at(k - cycle_, q);
            if (k + 1 - cycle_ < count_ - part) continue;
            m.push_back(cycleSum / cycle_);
            lo = std::min(lo, m.back()), hi = std::max(hi, m.back());
        }
        if (!m.empty()) {
            const double rated = rated_[q];
            v.swing = hi - lo;
            v.settled = !(v.swing > SteadyValues::kTolerance * rated);
            v.drift = driftRate(drift, q);
            v.drifts = std::fabs(v.drift) > SteadyValues::kDriftRate * rated;
            if (!v.settled && v.swing / rated > worst) worst = v.swing / rated, means = std::move(m);
        }
        s.values.push_back(v);
    }
    // The period of that swing: between its first and last rise through the
    // middle of its range (a quarter of the swing as hysteresis).
    if (means.empty()) return s;
    const auto [lo, hi] = std::minmax_element(means.begin(), means.end());
    const double mid = (*lo + *hi) / 2, band = (*hi - *lo) / 4;
    long first = -1, last = -1, rises = 0;
    for (size_t i = 0, below = means[0] < mid; i < means.size(); ++i)
        if (below && means[i] > mid + band)
            below = 0, ++rises, last = static_cast<long>(i), first = first < 0 ? last : first;
        else if (means[i] < mid - band) below = 1;
    if (rises >= 2) s.period = static_cast<double>(last - first) * h_ / static_cast<double>(rises - 1);
    return s;
}

// The least-squares slope, per s, of quantity q's one-cycle means (one from
// each step on) over the last `drift` steps of the open stretch: the rate of a
// slide, whatever the length of the part it is judged over. NaN where the part
// holds under two such means.
double SegmentLog::driftRate(long drift, size_t q) const {
    const size_t n = names_.size();
    const auto at = [&](long k) { return ring_[static_cast<size_t>(k % (drift_ + 1)) * n + q]; };
    const long from = count_ - drift, means = drift - cycle_ + 1;
    if (means < 2) return NAN;
    double sum = 0;
    for (long j = from; j < from + cycle_; ++j) sum += at(j);
    // x: the mean's index from the part's middle, in steps.
    const double mid = static_cast<double>(means - 1) / 2;
    double sxy = 0, sxx = 0;
    for (long i = 0;; ++i) {
        const double x = static_cast<double>(i) - mid;
        sxy += x * (sum / cycle_), sxx += x * x;
        if (i + 1 == means) break;
        sum += at(from + i + cycle_) - at(from + i);
    }
    return sxy / sxx / h_;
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
    if (head.size() + 1 > indent) out += head + "\n", head.clear();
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
