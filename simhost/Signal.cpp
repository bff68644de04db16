#include <simhost/Signal.h>

#include <algorithm>
#include <cmath>

#include <simhost/Text.h>

namespace simhost {

namespace {
constexpr double kPi = 3.14159265358979323846;

// Index of the last of n not-decreasing times time(0..n-1) at or before t, or n
// when t is before the first. Walks on from `hint` while time increases; a
// time before the hint's is found by bisection. Each entry walked past and
// each halving adds one to `moves`.
template <class TimeOf>
size_t lastAtOrBefore(size_t n, const TimeOf& time, double t, size_t hint, uint64_t& moves) {
    if (n == 0 || t < time(0)) return n;
    if (hint >= n || time(hint) > t) {
        size_t lo = 0, hi = n;  // time(lo) <= t < time(hi), time(n) taken as beyond
        while (hi - lo > 1) {
            const size_t mid = lo + (hi - lo) / 2;
            (time(mid) <= t ? lo : hi) = mid;
            ++moves;
        }
        return lo;
    }
    size_t i = hint;
    while (i + 1 < n && time(i + 1) <= t) ++i, ++moves;
    return i;
}

// v0 + (v1 - v0) (t - t0) / (t1 - t0) for t0 <= t <= t1, in the order the
// values have always been taken in; where the product (v1 - v0) (t - t0)
// overflows (a change near the largest number over more than a second), the
// fraction of the way is taken first, so that a finite change gives a finite
// value.
double interpolate(double t0, double v0, double t1, double v1, double t) {
    const double dv = v1 - v0, p = dv * (t - t0);
    if (std::isfinite(p)) return v0 + p / (t1 - t0);
    return v0 + dv * ((t - t0) / (t1 - t0));
}

// A table of points t0, v0, t1, v1, ... at t: held before the first point and
// after the last, linear in between; of a time given twice, the second point.
double pointsAt(const std::vector<double>& points, double t, size_t& at, uint64_t& moves) {
    const size_t n = points.size() / 2;
    if (n == 0) return 0.0;
    if (t < points[0]) return points[1];
    const size_t i = at = lastAtOrBefore(n, [&](size_t j) { return points[2 * j]; }, t, at, moves);
    if (i + 1 == n) return points[2 * i + 1];
    return interpolate(points[2 * i], points[2 * i + 1], points[2 * i + 2], points[2 * i + 3], t);
}

std::string num(double v) { return formatG(v, 6); }

// The angle 2 pi f t + phase of a sine or an angle for t in [0, tEnd]: "" when
// every step of it is finite there, else why not. Each step is monotone in t,
// so its ends bound it.
std::string angleSteps(const char* kind, double f, double phase, double tEnd) {
    const double w = 2.0 * kPi * f;
    const std::string what = std::string(kind) + " of " + num(f) + " Hz: ";
    if (!std::isfinite(w)) return what + "2 pi f overflows";
    if (!std::isfinite(w * tEnd)) return what + "2 pi f t overflows within the run (to " + num(tEnd) + " s)";
    if (!std::isfinite(w * tEnd + phase)) return what + "2 pi f t + phase overflows within the run";
    return "";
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
        return interpolate(a, c, b, d, t);
    case Kind::Sine:  // a: amplitude, b: frequency, c: phase (rad), d: offset
        return a * std::sin(2.0 * kPi * b * t + c) + d;
    case Kind::Angle: {  // a: frequency, c: phase (rad)
        double x = std::fmod(2.0 * kPi * a * t + c, 2.0 * kPi);
        return x < 0 ? x + 2.0 * kPi : x;
    }
    case Kind::Points:  // t0, v0, t1, v1, ...
        return pointsAt(points, t, at_, moves_);
    }
    return 0.0;
}

double ChannelPlan::value(double t) const {
    double v = source.value(t);
    const size_t n = dips.size();
    const size_t i = lastAtOrBefore(n, [&](size_t j) { return dips[j].t0; }, t, dipAt_, dipMoves_);
    if (i == n) return v;
    dipAt_ = i;
    const Dip& dip = dips[i];
    if (t >= dip.t0 && t < dip.t0 + dip.duration) v *= dip.level;
    return v;
}

namespace {

// lo .. hi widened to take v.
void take(double v, double& lo, double& hi) { lo = std::min(lo, v), hi = std::max(hi, v); }

// A constant, a step or a ramp over [0, end]: its values at the two ends bound it.
void endsRange(const Source& s, double end, double& lo, double& hi) {
    lo = hi = s.value(0.0);
    take(s.value(end), lo, hi);
}

// A ramp over [0, end]: its values at the two ends bound it; "" when it is
// computed finitely there, else why not.
std::string rampRange(const Source& s, double end, double& lo, double& hi) {
    // Interpolated for t0 < t < t1: only a ramp that the run reaches there can overflow.
    if (s.a < end && s.b > 0) {
        if (!std::isfinite(s.b - s.a)) return "ramp over " + num(s.a) + ".." + num(s.b) + " s: t1 - t0 overflows";
        if (!std::isfinite(s.d - s.c)) return "ramp from " + num(s.c) + " to " + num(s.d) + ": v1 - v0 overflows";
    }
    endsRange(s, end, lo, hi);
    if (!std::isfinite(lo) || !std::isfinite(hi))
        return "ramp from " + num(s.c) + " to " + num(s.d) + ": its values overflow";
    return "";
}

// A sine over [0, end]: its peaks; "" when its angle and peaks are finite, else why not.
std::string sineRange(const Source& s, double end, double& lo, double& hi) {
    if (std::string w = angleSteps("sine", s.b, s.c, end); !w.empty()) return w;
    // a sin(x) + d is monotone in sin(x): its peaks bound it.
    const double up = s.a * 1.0 + s.d, down = s.a * -1.0 + s.d;
    if (!std::isfinite(up) || !std::isfinite(down))
        return "sine of amplitude " + num(s.a) + " and offset " + num(s.d) + ": offset + amplitude overflows";
    lo = std::min(up, down), hi = std::max(up, down);
    return "";
}

// The pwl segment t0, v0 .. t1, v1 over the part of [0, end] the run reaches:
// "" when it is not reached or computed finitely there, else why not.
std::string segmentSteps(double t0, double v0, double t1, double v1, double end) {
    // value() interpolates the segment for t0 <= t < t1; the values are
    // monotone in t there, so both ends of the part the run reaches bound them.
    const double from = std::max(t0, 0.0);
    if (!(from < t1 && from <= end)) return "";
    const std::string what = "pwl from " + num(v0) + " at " + num(t0) + " s to " + num(v1) + " at " + num(t1) + " s: ";
    if (!std::isfinite(t1 - t0)) return what + "t1 - t0 overflows";
    if (!std::isfinite(v1 - v0)) return what + "v1 - v0 overflows";
    if (!std::isfinite(interpolate(t0, v0, t1, v1, from)) ||
        !std::isfinite(interpolate(t0, v0, t1, v1, std::min(t1, end))))
        return what + "its values overflow";
    return "";
}

// A pwl over [0, end]: its values at the two ends and at its points inside
// bound it; "" when every segment the run reaches is computed finitely, else
// why not. A cursor of its own: the source's does not move.
std::string pointsRange(const std::vector<double>& p, double end, double& lo, double& hi) {
    size_t at = 0;
    uint64_t moves = 0;
    lo = hi = pointsAt(p, 0.0, at, moves);
    take(pointsAt(p, end, at, moves), lo, hi);
    for (size_t i = 0; i + 1 < p.size(); i += 2) {
        if (p[i] > 0 && p[i] < end) take(p[i + 1], lo, hi);
        if (i + 3 >= p.size()) break;
        if (std::string w = segmentSteps(p[i], p[i + 1], p[i + 2], p[i + 3], end); !w.empty()) return w;
    }
    return "";
}

}  // namespace

bool sourceRange(const Source& s, double tEnd, double& lo, double& hi, std::string* why) {
    const double end = std::max(0.0, tEnd);
    std::string w;  // why a value is not finite
    switch (s.kind) {
    case Source::Kind::Constant:
    case Source::Kind::Step: endsRange(s, end, lo, hi); break;
    case Source::Kind::Ramp: w = rampRange(s, end, lo, hi); break;
    case Source::Kind::Sine: w = sineRange(s, end, lo, hi); break;
    case Source::Kind::Angle:  // 0 .. 2 pi, where its angle is finite
        if ((w = angleSteps("angle", s.a, s.c, end)).empty()) lo = 0.0, hi = 2.0 * kPi;
        break;
    case Source::Kind::Points: w = pointsRange(s.points, end, lo, hi); break;
    default: lo = hi = 0.0;
    }
    if (w.empty()) return true;
    if (why) *why = std::move(w);
    return false;
}

}  // namespace simhost
