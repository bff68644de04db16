#include "Grid.h"

#include <algorithm>
#include <cmath>

namespace simhost::plant {

GridSource::GridSource(double peak, double freqHz, double phase0, double h, std::vector<GridEvent> events)
    : peak_(peak), omega0_(2 * kPi * freqHz), phase0_(phase0), h_(h), events_(std::move(events)) {
    std::stable_sort(events_.begin(), events_.end(),
                     [](const GridEvent& x, const GridEvent& y) { return x.t0 < y.t0; });
    for (const GridEvent& e : events_)
        if (e.kind == GridEvent::Kind::FreqStep || e.kind == GridEvent::Kind::FreqRamp) freqEvents_ = true;
    theta_ = phase0_;
    unit_ = std::polar(1.0, theta_);
}

std::string GridSource::check(const std::vector<GridEvent>& events) {
    for (const GridEvent& e : events) {
        if (!std::isfinite(e.t0) || e.t0 < 0) return "event start must be a time >= 0";
        switch (e.kind) {
        case GridEvent::Kind::Dip:
            if (!(e.duration >= 0) || !std::isfinite(e.duration)) return "dip duration must be >= 0";
            if (!(e.ramp >= 0) || !std::isfinite(e.ramp)) return "dip ramp must be >= 0";
            for (double l : e.level)
                if (!(l >= 0) || !std::isfinite(l)) return "dip levels must be finite and >= 0";
            break;
        case GridEvent::Kind::Jump:
            if (!std::isfinite(e.value)) return "phase jump must be finite";
            break;
        case GridEvent::Kind::FreqRamp:
            if (!(e.duration > 0) || !std::isfinite(e.duration)) return "frequency ramp needs t0 < t1";
            [[fallthrough]];
        case GridEvent::Kind::FreqStep:
            if (!(e.value > 0) || !std::isfinite(e.value)) return "frequency must be a positive number";
            break;
        }
    }
    return "";
}

double GridSource::frequencyAt(double t) const {
    double f = omega0_ / (2 * kPi);
    for (const GridEvent& e : events_) {
        if (e.t0 > t) break;
        if (e.kind == GridEvent::Kind::FreqStep) {
            f = e.value;
        } else if (e.kind == GridEvent::Kind::FreqRamp) {
            const double x = std::min(1.0, (t - e.t0) / e.duration);
            f = f + (e.value - f) * x;
        }
    }
    return f;
}

GridSource::Sample GridSource::sample(long k) const {
    const double t = static_cast<double>(k) * h_;
    Sample s{{1, 1, 1}, 0, omega0_, {1, 0}};
    for (const GridEvent& e : events_) {
        if (e.t0 > t + 1e-12) break;
        if (e.kind == GridEvent::Kind::Dip) {
            const double end = e.t0 + e.duration;
            if (t < end - 1e-12) {
                for (int p = 0; p < 3; ++p) s.level[p] *= e.level[p];
            } else if (e.ramp > 0 && t < end + e.ramp - 1e-12) {
                const double x = (t - end) / e.ramp;
                for (int p = 0; p < 3; ++p) s.level[p] *= e.level[p] + (1 - e.level[p]) * x;
            }
        } else if (e.kind == GridEvent::Kind::Jump) {
            s.jump += e.value;
        }
    }
    if (freqEvents_) s.omega = 2 * kPi * frequencyAt(t);
    if (s.jump != 0) {
        if (s.jump != lastJump_) lastJump_ = s.jump, lastTurn_ = std::polar(1.0, s.jump);
        s.turn = lastTurn_;
    }
    return s;
}

void GridSource::advance() {
    ++k_;
    if (!freqEvents_) {
        // Exact from the step count while the frequency is rated.
        theta_ = phase0_ + omega0_ * static_cast<double>(k_) * h_;
        unit_ = std::polar(1.0, theta_);
        return;
    }
    // The angle gained over the step, taken at its middle: exact for steps at
    // step boundaries and for linear ramps.
    const double mid = (static_cast<double>(k_) - 0.5) * h_;
    drift_ += (2 * kPi * frequencyAt(mid) - omega0_) * h_;
    theta_ = phase0_ + omega0_ * static_cast<double>(k_) * h_ + drift_;
    unit_ = std::polar(1.0, theta_);
}

void GridSource::phases(const Sample& s, double abc[3]) const {
    // cos(th -+ 2pi/3) = -cos(th)/2 +- sin(th) sqrt(3)/2, with th = theta + jump.
    const cplx u = unit_ * s.turn;
    const double c = u.real(), sn = u.imag();
    abc[0] = s.level[0] * peak_ * c;
    abc[1] = s.level[1] * peak_ * (-0.5 * c + 0.5 * kSqrt3 * sn);
    abc[2] = s.level[2] * peak_ * (-0.5 * c - 0.5 * kSqrt3 * sn);
}

cplx GridSource::emf(const Sample& s) const {
    const double* l = s.level;
    if (l[0] == l[1] && l[1] == l[2]) return l[0] * peak_ * (unit_ * s.turn);
    double abc[3];
    phases(s, abc);
    return clarke(abc[0], abc[1], abc[2]);
}

}  // namespace simhost::plant
