#include <simhost/Signal.h>

#include <cmath>

namespace simhost {

namespace {
constexpr double kPi = 3.14159265358979323846;

// Index of the last of n not-decreasing times time(0..n-1) at or before t, or n
// when t is before the first. Walks on from `hint` while time increases; a
// time before the hint's is found by bisection.
template <class TimeOf>
size_t lastAtOrBefore(size_t n, const TimeOf& time, double t, size_t hint) {
    if (n == 0 || t < time(0)) return n;
    if (hint >= n || time(hint) > t) {
        size_t lo = 0, hi = n;  // time(lo) <= t < time(hi), time(n) taken as beyond
        while (hi - lo > 1) {
            const size_t mid = lo + (hi - lo) / 2;
            (time(mid) <= t ? lo : hi) = mid;
        }
        return lo;
    }
    size_t i = hint;
    while (i + 1 < n && time(i + 1) <= t) ++i;
    return i;
}
}  // namespace

double Source::value(double t) const {
    switch (kind) {
    case Kind::Constant:
        return a;
    case Kind::Step:  // a: time, b: before, c: after
        return t < a ? b : c;
    case Kind::Ramp:  // a: t0, b: t1, c: v0, d: v1
        if (t <= a) return c;
        if (t >= b) return d;
        return c + (d - c) * (t - a) / (b - a);
    case Kind::Sine:  // a: amplitude, b: frequency, c: phase (rad), d: offset
        return a * std::sin(2.0 * kPi * b * t + c) + d;
    case Kind::Angle: {  // a: frequency, c: phase (rad)
        double x = std::fmod(2.0 * kPi * a * t + c, 2.0 * kPi);
        return x < 0 ? x + 2.0 * kPi : x;
    }
    case Kind::Points: {  // t0, v0, t1, v1, ...
        const size_t n = points.size() / 2;
        if (n == 0) return 0.0;
        if (t < points[0]) return points[1];
        // The last point at or before t: of a time given twice, the second.
        const size_t i = at_ = lastAtOrBefore(n, [&](size_t j) { return points[2 * j]; }, t, at_);
        if (i + 1 == n) return points[2 * i + 1];
        const double t0 = points[2 * i], t1 = points[2 * i + 2];
        const double v0 = points[2 * i + 1], v1 = points[2 * i + 3];
        return v0 + (v1 - v0) * (t - t0) / (t1 - t0);
    }
    }
    return 0.0;
}

double ChannelPlan::value(double t) const {
    double v = source.value(t);
    const size_t n = dips.size();
    const size_t i = lastAtOrBefore(n, [&](size_t j) { return dips[j].t0; }, t, dipAt_);
    if (i == n) return v;
    dipAt_ = i;
    const Dip& dip = dips[i];
    if (t >= dip.t0 && t < dip.t0 + dip.duration) v *= dip.level;
    return v;
}

}  // namespace simhost
