#include <simhost/plant/Grid.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <simhost/Text.h>

namespace simhost::plant {

GridSource::GridSource(double peak, double freqHz, double phase0, double h, std::vector<GridEvent> events)
    : peak_(peak), omega0_(2 * kPi * freqHz), phase0_(phase0), h_(h), freqSettled_(omega0_ / (2 * kPi)),
      theta_(phase0), unit_(std::polar(1.0, phase0)) {
    std::stable_sort(events.begin(), events.end(),
                     [](const GridEvent& x, const GridEvent& y) { return x.t0 < y.t0; });
    for (const GridEvent& e : events)
        (e.kind == GridEvent::Kind::Dip ? dips_ : e.kind == GridEvent::Kind::Jump ? jumps_ : freqs_).push_back(e);
}

namespace {
// The value as given, in its shortest exact form, so that one just beyond a
// bound does not read as the bound.
std::string within(const char* what, double v, double lo, double hi, const char* unit) {
    return what + formatShortest(v) + " " + unit + " is outside " + formatShortest(lo) + ".." + formatShortest(hi) +
           " " + unit;
}
}  // namespace

std::string GridSource::check(const std::vector<GridEvent>& events) {
    for (const GridEvent& e : events) {
        if (!std::isfinite(e.t0) || e.t0 < 0) return "event start must be a time >= 0";
        switch (e.kind) {
        case GridEvent::Kind::Dip:
            if (!(e.duration >= 0) || !std::isfinite(e.duration)) return "dip duration must be >= 0";
            if (!(e.ramp >= 0) || !std::isfinite(e.ramp)) return "dip ramp must be >= 0";
            for (double l : e.level)
                if (!(l >= 0 && l <= kMaxGridLevel)) return within("grid level ", l, 0, kMaxGridLevel, "pu");
            break;
        case GridEvent::Kind::Jump:
            // A jump by more than half a turn is one by less the other way. It is
            // given in degrees and kept in radians: 12 digits tell one beyond half
            // a turn from it without the noise of the conversion.
            if (!(std::fabs(e.value) <= kMaxGridJump * (1 + 1e-12)))
                return "phase jump " + formatG(e.value * 180 / kPi, 12) + " deg is outside -180..180 deg";
            break;
        case GridEvent::Kind::FreqRamp:
            if (!(e.duration > 0) || !std::isfinite(e.duration)) return "frequency ramp needs t0 < t1";
            [[fallthrough]];
        case GridEvent::Kind::FreqStep:
            if (!(e.value >= kMinGridFrequency && e.value <= kMaxGridFrequency))
                return within("grid frequency ", e.value, kMinGridFrequency, kMaxGridFrequency, "Hz");
            break;
        }
    }
    return "";
}

double GridSource::frequencyAt(double t) const {
    // Frequency events act in start order: a step sets the frequency, a ramp
    // moves it toward its value. The ones that no later time can change (steps
    // begun, ramps at their end) are folded into freqSettled_ once.
    if (t < tFreq_) freqsSettled_ = 0, freqSettled_ = omega0_ / (2 * kPi);
    tFreq_ = t;
    auto act = [t](const GridEvent& e, double f) {
        if (e.kind == GridEvent::Kind::FreqStep) return e.value;
        const double x = std::min(1.0, (t - e.t0) / e.duration);
        return f + (e.value - f) * x;
    };
    while (freqsSettled_ < freqs_.size()) {
        const GridEvent& e = freqs_[freqsSettled_];
        if (e.t0 > t || (e.kind == GridEvent::Kind::FreqRamp && (t - e.t0) / e.duration < 1.0)) break;
        freqSettled_ = act(e, freqSettled_);
        ++freqsSettled_;
    }
    double f = freqSettled_;
    for (size_t i = freqsSettled_; i < freqs_.size() && freqs_[i].t0 <= t; ++i) f = act(freqs_[i], f);
    return f;
}

GridSource::Sample GridSource::sample(long k) const {
    const double t = static_cast<double>(k) * h_;
    if (t < tSample_) dipsStarted_ = jumpsStarted_ = 0, liveDips_.clear(), jumpSum_ = 0;
    tSample_ = t;
    Sample s{{1, 1, 1}, 0, omega0_, {1, 0}};
    // Dips and swells: the started ones not yet back at the end of their ramp.
    while (dipsStarted_ < dips_.size() && dips_[dipsStarted_].t0 <= t + 1e-12) liveDips_.push_back(dipsStarted_++);
    std::erase_if(liveDips_, [&](size_t i) { return !(t < dips_[i].end() - 1e-12); });
    for (size_t i : liveDips_) {
        // x: how far the ramp back has come (0 at the level; a live dip is not yet at its ramp's end).
        const GridEvent& e = dips_[i];
        const double end = e.t0 + e.duration, x = t < end - 1e-12 ? 0.0 : (t - end) / e.ramp;
        for (int p = 0; p < 3; ++p) s.level[p] *= e.level[p] + (1 - e.level[p]) * x;
    }
    // Phase jumps add up in start order.
    while (jumpsStarted_ < jumps_.size() && jumps_[jumpsStarted_].t0 <= t + 1e-12)
        jumpSum_ += jumps_[jumpsStarted_++].value;
    s.jump = jumpSum_;
    if (!freqs_.empty()) s.omega = 2 * kPi * frequencyAt(t);
    if (s.jump != 0) {
        if (s.jump != lastJump_) lastJump_ = s.jump, lastTurn_ = std::polar(1.0, s.jump);
        s.turn = lastTurn_;
    }
    return s;
}

void GridSource::advance() {
    // The jumps of the step it leaves, added in start order as sample() adds
    // them (a restored source's cursor starts over and adds from zero).
    if (jumpsTaken_ == 0) jumped_ = 0;
    while (jumpsTaken_ < jumps_.size() && actsFrom(jumps_[jumpsTaken_].t0, k_, h_)) jumped_ += jumps_[jumpsTaken_++].value;
    ++k_;
    // From the step count, exact while the frequency is rated (no drift).
    if (!freqs_.empty()) drift_ += driftStep(k_);
    theta_ = phase0_ + omega0_ * static_cast<double>(k_) * h_ + drift_;
    unit_ = std::polar(1.0, theta_);
}

double GridSource::driftStep(long k) const {
    // The angle gained over the step, taken at its middle: exact for steps at
    // step boundaries and for linear ramps.
    const double mid = (static_cast<double>(k) - 0.5) * h_;
    return (2 * kPi * frequencyAt(mid) - omega0_) * h_;
}

std::vector<double> GridSource::edges(const std::vector<GridEvent>& events) {
    std::vector<double> at;
    for (const GridEvent& e : events) {
        at.push_back(e.t0);
        if (e.kind == GridEvent::Kind::Dip && e.ramp > 0) at.push_back(e.t0 + e.duration);
        if (e.end() > e.t0) at.push_back(e.end());
    }
    std::sort(at.begin(), at.end());
    return at;
}

std::string GridSource::label(const Sample& s) const {
    char buf[96];
    const double* l = s.level;
    if (l[0] == l[1] && l[1] == l[2]) std::snprintf(buf, sizeof buf, "grid %.4g pu", l[0]);
    else std::snprintf(buf, sizeof buf, "grid %.4g/%.4g/%.4g pu", l[0], l[1], l[2]);
    std::string out = buf;
    if (s.jump != 0) {
        std::snprintf(buf, sizeof buf, " %+.4g deg", s.jump * 180 / kPi);
        out += buf;
    }
    if (std::fabs(s.omega - omega0_) > 1e-9) {
        std::snprintf(buf, sizeof buf, " %.5g Hz", s.omega / (2 * kPi));
        out += buf;
    }
    return out;
}

std::string GridSource::checkState() const {
    if (k_ < 0) return "the grid source's step count is negative";
    double drift = 0;
    if (!freqs_.empty()) {
        for (long k = 1; k <= k_; ++k) drift += driftStep(k);
        frequencyAt(-std::numeric_limits<double>::infinity());  // the cursor back to the start
    }
    // Every figure is named by the last step advanced over, k_ - 1 (the host
    // step of a snapshot), with its time: the events acting by then.
    const std::string byStep =
        "step " + std::to_string(k_ - 1) + " (" + formatG(static_cast<double>(k_ - 1) * h_, 6) + " s)";
    if (drift_ != drift)
        return "the grid source's phase drift " + formatShortest(drift_) + " rad is not the " +
               formatShortest(drift) + " rad its frequency events give by " + byStep;
    const double theta = k_ == 0 ? phase0_ : phase0_ + omega0_ * static_cast<double>(k_) * h_ + drift;
    if (theta_ != theta)
        return "the grid source's angle " + formatShortest(theta_) + " rad is not the " + formatShortest(theta) +
               " rad it reaches by " + byStep;
    // The jumps the last step advanced over took: those acting at step k_ - 1.
    double jumped = 0;
    for (size_t i = 0; k_ > 0 && i < jumps_.size() && actsFrom(jumps_[i].t0, k_ - 1, h_); ++i) jumped += jumps_[i].value;
    if (jumped_ != jumped)
        return "the grid source's phase jump " + formatG(jumped_ * 180 / kPi, 6) + " deg is not the " +
               formatG(jumped * 180 / kPi, 6) + " deg its phase jumps give by " + byStep;
    if (unit_ != std::polar(1.0, theta))
        return "the grid source's unit phasor (" + formatShortest(unit_.real()) + ", " + formatShortest(unit_.imag()) +
               ") is not that of its angle";
    return "";
}

void GridSource::phases(const Sample& s, double abc[3]) const {
    // The phases of e^(j (theta + jump)), each at its level.
    const cplx u = unit_ * s.turn;
    abc[0] = s.level[0] * peak_ * u.real();
    abc[1] = s.level[1] * peak_ * phaseB(u);
    abc[2] = s.level[2] * peak_ * phaseC(u);
}

cplx GridSource::emf(const Sample& s) const {
    const double* l = s.level;
    if (l[0] == l[1] && l[1] == l[2]) return l[0] * peak_ * (unit_ * s.turn);
    double abc[3];
    phases(s, abc);
    return clarke(abc[0], abc[1], abc[2]);
}

}  // namespace simhost::plant
