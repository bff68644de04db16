// The layout of a plot: the time axis, each panel's range, ticks, legend and
// series, the grid events, the markers and their labels, as one figure that
// both writers draw.
#include <simhost/plot/PlotLayout.h>

#include <simhost/Text.h>

#include <algorithm>
#include <array>
#include <map>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

namespace simhost::plot {

namespace {

constexpr Color kSubtle = 0x606060;
constexpr Color kFrame = 0x909090;
constexpr Color kGrid = 0xe4e4e4;
constexpr Color kMarker = 0xe07800;
constexpr Color kTrip = 0xd00000;
constexpr Color kUncounted = 0x8a5fb0;  // trips that do not count
constexpr Color kStop = 0x202020;       // the converter's stops
constexpr Color kRestart = 0x1a8a3a;    // and restarts
constexpr Color kSwitching = 0x0a7f8f;  // the stator contactor
constexpr Color kCommand = 0x3050d0;    // the run command
constexpr Color kEvent = 0x2f6f9f;      // grid event labels
constexpr Color kEventFill = 0xe2ecf6;  // grid event shading
constexpr std::array<Color, 8> kSeriesColors = {0x1f5fb4, 0xc03020, 0x2a9a2a, 0x8a4fc0,
                                                 0xd08a00, 0x12a0b0, 0x8c564b, 0xd040a0};

}  // namespace

// ---------------------------------------------------------------------------
// Text: UTF-8 is checked once, widths and cuts count code points.

std::vector<std::uint32_t> codePoints(const std::string& s) {
    std::vector<std::uint32_t> out;
    std::uint32_t cp;
    // A byte that begins no text and a control character are drawn as '?'.
    for (std::size_t i = 0; i < s.size();) {
        i += utf8At(s, i, cp);
        out.push_back(cp == kNotText || cp < 0x20 || cp == 0x7f ? '?' : cp);
    }
    return out;
}

// The lead byte carries the top bits, each continuation byte six more.
void appendUtf8(std::string& out, std::uint32_t cp) {
    static constexpr unsigned kLead[5] = {0, 0, 0xc0, 0xe0, 0xf0};
    const int n = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    out += char(kLead[n] | (cp >> (6 * (n - 1))));
    for (int k = n - 2; k >= 0; --k) out += char(0x80 | ((cp >> (6 * k)) & 0x3f));
}

namespace {

int textWidth(const std::string& s) { return int(codePoints(s).size()) * kCharW; }

// At most `maxChars` code points; a cut text ends in "..".
std::string fitText(const std::string& s, std::size_t maxChars) {
    const std::vector<std::uint32_t> cps = codePoints(s);
    if (cps.size() <= maxChars) return s;
    std::string out;
    for (std::size_t k = 0; k + 2 < maxChars; ++k) appendUtf8(out, cps[k]);
    return out + "..";
}

// ---------------------------------------------------------------------------
// Axes: ticks at 1, 2 or 5 times a power of ten.

constexpr double kMaxDouble = std::numeric_limits<double>::max();

// The narrowest range or time axis drawn: a span under a 1e-12th of its
// values' magnitude tells nothing apart that ticks could name, and one under
// 1e-300 would leave the tick arithmetic among the subnormals.
constexpr double kMinRelSpan = 1e-12;
constexpr double kMinSpan = 1e-300;

double minSpan(double lo, double hi) {
    return std::max(kMinRelSpan * std::max(std::fabs(lo), std::fabs(hi)), kMinSpan);
}

// A step of 1, 2 or 5 times a power of ten near `raw`, finite.
double niceStep(double raw) {
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    const double norm = raw / mag;
    return std::min((norm < 1.5 ? 1.0 : norm < 3.0 ? 2.0 : norm < 7.0 ? 5.0 : 10.0) * mag, kMaxDouble);
}

struct Tick {
    double value;
    std::string label;
};

// About `target` ticks from lo to hi (lo < hi, at least minSpan apart);
// `unit` is what one of lo and hi's units is worth (2 for a range kept in
// halves), and the ticks' values are what they are worth: those past the
// largest double are left out.
std::vector<Tick> niceTicks(double lo, double hi, int target, double unit = 1.0) {
    std::vector<Tick> ticks;
    const double span = hi - lo;
    const double raw = std::isfinite(span) ? span / target : hi / target - lo / target;
    const double step = niceStep(raw * unit);
    if (!(step > 0.0) || !std::isfinite(step)) return ticks;
    const double stepIn = step / unit;  // in lo and hi's units
    const int decimals = std::max(0, int(-std::floor(std::log10(step) + 1e-9)));
    const double magnitude = std::max(std::fabs(lo), std::fabs(hi));
    // One format for every axis: plain below 1e6, an exponent from there.
    const bool large = magnitude * unit >= 1e6;
    // Significant digits that tell neighbouring ticks apart.
    const double orders = magnitude > stepIn ? std::floor(std::log10(magnitude / stepIn) + 1e-9) : 0.0;
    const int digits = std::clamp(int(orders) + 2, 1, 15);
    const double first = std::ceil(lo / stepIn - 1e-9);
    for (int k = 0; k <= 50; ++k) {
        double v = (first + k) * stepIn;
        if (!(v <= hi + stepIn * 1e-9)) break;
        if (std::fabs(v) < stepIn * 1e-9) v = 0.0;
        v *= unit;
        if (!std::isfinite(v)) continue;                             // past the largest double
        if (!ticks.empty() && !(v > ticks.back().value)) continue;  // a multiple lost in rounding
        ticks.push_back({v, large || decimals > 6 ? formatG(v, digits) : formatF(v, decimals)});
    }
    return ticks;
}

// ---------------------------------------------------------------------------
// Series reduced to the points worth drawing.

// Where `v` lies from `a` to `b` (0 at a, 1 at b), for finite a != b even
// where b - a overflows; +-inf for an infinite v.
double fraction(double v, double a, double b) {
    const double span = b - a;
    if (std::isfinite(span)) return (v - a) / span;
    return (v * 0.5 - a * 0.5) / (b * 0.5 - a * 0.5);
}

// A panel's y range, lo < hi. Where its ends lie past the largest double, lo
// and hi are the halves of its ends, and values are taken in halves too.
struct PanelRange {
    double lo = -1.0, hi = 1.0;
    bool halves = false;
    double units(double v) const { return halves ? v * 0.5 : v; }
};

// The y range of a panel: its finite values on the time axis (+-inf are drawn
// off-scale, NaN not at all) within the panel's natural range (all of them
// where none lies within it), with room around them: 6 % of their span, a
// tenth of a constant's value (1 around 0), 0.3 for step traces, and at least
// minSpan; kept in halves where that room reaches past the largest double.
PanelRange panelRange(const PlotPanel& panel, const std::vector<double>& time, double t0, double t1) {
    double lo = INFINITY, hi = -INFINITY;
    bool allStep = !panel.series.empty();
    for (int pass = 0; pass < 2 && lo > hi; ++pass)
        for (const PlotSeries& s : panel.series) {
            allStep = allStep && s.stepLine;
            for (std::size_t i = 0; i < s.values.size(); ++i)
                if (const double v = s.values[i]; std::isfinite(v) && time[i] >= t0 && time[i] <= t1 &&
                                                  (pass || (v >= panel.rangeLo && v <= panel.rangeHi))) {
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
        }
    if (lo > hi) return {};
    const double span = hi - lo;
    double pad = std::isfinite(span) ? span * 0.06 : (hi * 0.5 - lo * 0.5) * 0.12;
    if (span == 0.0) pad = lo != 0.0 ? std::fabs(lo) * 0.1 : 1.0;
    if (allStep) pad = std::max(pad, 0.3);
    pad = std::max(pad, 0.5 * minSpan(lo, hi));
    if (lo - pad >= -kMaxDouble && hi + pad <= kMaxDouble) return {lo - pad, hi + pad};
    return {lo * 0.5 - pad * 0.5, hi * 0.5 + pad * 0.5, true};
}

struct PlotArea {
    double left, top, width, height;
    double t0, t1;
    PanelRange y;
    double x(double t) const { return left + fraction(t, t0, t1) * width; }
    // The y of a finite value, or of +inf and -inf off-scale, 1 px outside the
    // top and bottom edges.
    double yPx(double v) const {
        const double py = top + fraction(y.units(v), y.hi, y.lo) * height;
        return std::clamp(py, top - 1.0, top + height + 1.0);
    }
};

bool onAxis(double t, const PlotArea& area) { return std::isfinite(t) && t >= area.t0 && t <= area.t1; }

// Every kind of marker, one row each: which markers it holds, its line style,
// its class (after "marker" or "marker-label") and key entry, and its place
// in the three orders: label rank (labels are placed from rank 0 on: the few
// stops, restarts and switchings first, then counted trips, trips that do not
// count and raises, so that a flood of raises cannot crowd out a trip), key
// order (left to right) and draw order (lines drawn from 0 on, the last on
// top: the switchings and restarts under the stops, the trips over all).
struct MarkerKind {
    PlotMarker::Kind kind;
    bool trip, counted;  // a fault: a trip, and one that counts
    Color color;
    double width;
    int dash;
    bool bold;
    const char* cls;
    const char* key;
    int labelRank, keyOrder, drawOrder;
};
constexpr MarkerKind kMarkerKinds[] = {
    {PlotMarker::Kind::Fault, false, false, kMarker, 1.0, kDashed, false, "", "fault raised", 6, 2, 4},
    {PlotMarker::Kind::Fault, true, false, kUncounted, 2.0, kDashed, false, " trip not-counted",
     "trip not counted (start-up or run command off)", 5, 1, 5},
    {PlotMarker::Kind::Fault, true, true, kTrip, 2.0, kSolid, true, " trip", "trip", 4, 0, 6},
    {PlotMarker::Kind::Stop, false, false, kStop, 2.0, kDashDot, true, " stop", "converter stop", 0, 3, 3},
    {PlotMarker::Kind::Restart, false, false, kRestart, 2.0, kDotted, false, " restart", "converter running again", 1,
     4, 2},
    {PlotMarker::Kind::Contactor, false, false, kSwitching, 1.5, kDashDot, false, " contactor", "stator contactor", 2,
     5, 1},
    {PlotMarker::Kind::RunCommand, false, false, kCommand, 1.5, kDotted, false, " command", "run command", 3, 6, 0}};
constexpr int kMarkerKindCount = int(std::size(kMarkerKinds));

// The row of a marker: a fault's by whether it trips and counts, any other by its kind alone.
constexpr int markerKindOf(PlotMarker::Kind kind, bool trip, bool counted) {
    for (int k = 0; k < kMarkerKindCount; ++k) {
        const MarkerKind& row = kMarkerKinds[k];
        if (row.kind == kind && (kind != PlotMarker::Kind::Fault || (row.trip == trip && (!trip || row.counted == counted))))
            return k;
    }
    return -1;
}
int markerKind(const PlotMarker& m) { return markerKindOf(m.kind, m.trip, m.counted); }

// The rows in one of the orders: kinds[i] is the row at place i.
using KindOrder = std::array<int, kMarkerKindCount>;
constexpr KindOrder orderBy(int MarkerKind::*place) {
    KindOrder kinds{};
    for (int& k : kinds) k = -1;
    for (int k = 0; k < kMarkerKindCount; ++k) {
        const int at = kMarkerKinds[k].*place;
        if (at < 0 || at >= kMarkerKindCount || kinds[std::size_t(at)] >= 0) return {};  // not a permutation
        kinds[std::size_t(at)] = k;
    }
    return kinds;
}
constexpr bool isOrder(const KindOrder& kinds) {
    for (int i = 0; i < kMarkerKindCount; ++i)
        for (int j = 0; j < i; ++j)
            if (kinds[std::size_t(i)] == kinds[std::size_t(j)]) return false;
    return true;
}
constexpr KindOrder kKeyOrder = orderBy(&MarkerKind::keyOrder);
constexpr KindOrder kDrawOrder = orderBy(&MarkerKind::drawOrder);
static_assert(isOrder(orderBy(&MarkerKind::labelRank)), "each kind of marker has a label rank of its own");
static_assert(isOrder(kKeyOrder), "each kind of marker has a place of its own in the key");
static_assert(isOrder(kDrawOrder), "each kind of marker has a place of its own in the drawing order");
// Every marker has a row: every fault and every other kind.
constexpr bool everyMarkerHasAKind() {
    for (bool trip : {false, true})
        for (bool counted : {false, true})
            for (int kind = 0; kind < int(PlotMarker::Kind::Count); ++kind)
                if (markerKindOf(PlotMarker::Kind(kind), trip, counted) < 0) return false;
    return true;
}
static_assert(everyMarkerHasAKind(), "every marker is of a kind of the table");

// Extends a polyline by `p`, which adds nothing where it repeats the last
// point; the last adds nothing where it lies between `p` and the one before
// on one horizontal or vertical line.
void appendPoint(std::vector<Pt>& line, const Pt& p) {
    if (!line.empty() && line.back().x == p.x && line.back().y == p.y) return;
    if (line.size() >= 2) {
        const Pt& a = line[line.size() - 2];
        const Pt& b = line.back();
        const bool horizontal = a.y == b.y && b.y == p.y && (b.x - a.x) * (p.x - b.x) >= 0;
        const bool vertical = a.x == b.x && b.x == p.x && (b.y - a.y) * (p.y - b.y) >= 0;
        if (horizontal || vertical) {
            line.back() = p;
            return;
        }
    }
    line.push_back(p);
}

// The polylines of one series: NaN breaks the line, +inf and -inf are drawn
// off-scale on the top and bottom edges, and a step line draws its level to
// the next change. Where there are more samples than pixel columns, each
// column is drawn as its first, lowest, highest and last value in the order
// they occur, which keeps every spike and every state visited; else every
// sample on the axis is a point of its own.
std::vector<std::vector<Pt>> seriesLines(const std::vector<double>& time, const PlotSeries& s,
                                         const PlotArea& area) {
    const int columns = std::max(1, int(area.width));
    std::size_t shown = 0;
    for (std::size_t i = 0; i < time.size(); ++i) shown += onAxis(time[i], area);
    const bool reduced = shown > std::size_t(2 * columns);
    std::vector<std::vector<Pt>> lines;
    std::vector<Pt> cur;
    bool havePrev = false;
    double prevY = 0.0;  // px, last value drawn
    auto flush = [&] {
        if (cur.size() == 1) cur.push_back({cur[0].x + 0.5, cur[0].y});  // a lone sample shows as a dot
        if (!cur.empty()) lines.push_back(std::move(cur));
        cur.clear();
        havePrev = false;
    };
    // The open column (a sample's own where not reduced): its x, values, and the samples of its extremes.
    struct Column {
        std::ptrdiff_t index = -1;
        double x, first, last, lo, hi;
        std::size_t loAt, hiAt;
    } col;
    auto emit = [&] {
        if (col.index < 0) return;
        const bool lowFirst = col.loAt <= col.hiAt;
        if (s.stepLine && havePrev) appendPoint(cur, {col.x, prevY});
        for (double v : {col.first, lowFirst ? col.lo : col.hi, lowFirst ? col.hi : col.lo, col.last})
            appendPoint(cur, {col.x, area.yPx(v)});
        prevY = cur.back().y;
        havePrev = true;
        col.index = -1;
    };
    for (std::size_t i = 0; i < time.size(); ++i) {
        if (!onAxis(time[i], area)) continue;
        const double v = s.values[i];
        if (std::isnan(v)) {
            emit();
            flush();
            continue;
        }
        const double at = fraction(time[i], area.t0, area.t1) * columns;
        const std::ptrdiff_t column = at >= columns - 1 ? columns - 1 : at > 0 ? int(at) : 0;
        const std::ptrdiff_t c = reduced ? column : std::ptrdiff_t(i);
        if (c != col.index) {
            emit();
            col = {c, reduced ? area.left + double(c) + 0.5 : area.x(time[i]), v, v, v, v, i, i};
            continue;
        }
        col.last = v;
        if (v < col.lo) col.lo = v, col.loAt = i;
        if (v > col.hi) col.hi = v, col.hiAt = i;
    }
    emit();
    flush();
    return lines;
}

// ---------------------------------------------------------------------------
// Layout of the whole picture.

std::string legendText(const PlotSeries& s) {
    return s.unit.empty() ? s.name : s.name + " [" + s.unit + "]";
}

// Y tick labels of a panel: its named states (those the data visits first,
// then the others where there is room), or round numbers.
std::vector<Tick> yTicks(const PlotPanel& panel, const PlotArea& area) {
    if (panel.stateNames.empty())
        return niceTicks(area.y.lo, area.y.hi, std::max(2, int(area.height / 28)), area.y.halves ? 2.0 : 1.0);
    std::vector<std::pair<bool, Tick>> candidates;  // (visited, tick)
    for (const auto& [value, name] : panel.stateNames) {
        if (!std::isfinite(value) || area.y.units(value) < area.y.lo || area.y.units(value) > area.y.hi) continue;
        bool visited = false;
        for (const PlotSeries& s : panel.series)
            visited = visited || std::find(s.values.begin(), s.values.end(), value) != s.values.end();
        candidates.push_back({visited, {value, name}});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<Tick> ticks;
    for (const auto& [visited, tick] : candidates) {
        const double py = area.yPx(tick.value);
        bool room = true;
        for (const Tick& t : ticks) room = room && std::fabs(area.yPx(t.value) - py) >= kLineH - 1;
        if (room) ticks.push_back(tick);
    }
    return ticks;
}

constexpr std::size_t kMaxTickChars = 28;

// Labels above the panels, in rows: the grid events' on top, the markers'
// below them. A label goes in the first row where it overlaps no other label
// and no line leading down from a label crosses it: neither a line from a row
// above nor its own line through a label in a row below. A marker label sits
// right of its line, or left of it near the right edge. What finds no room is
// counted and left without a label.
class LabelRows {
public:
    struct Label {
        std::size_t index;  // into markers or events
        std::string text;   // as drawn, cut to fit
        int row;
        double x, w;        // text start and width
        double line;        // x of the line leading down from it; NaN: none
    };

    explicit LabelRows(int maxRows = 0) : max_(maxRows) {}
    // Label `index` of `text`, w px wide, in the first row that has room from
    // the first of the starts `x0s`, with a line at lineX leading down from it
    // (NaN: none); counted as unlabelled where no row has room.
    void place(std::size_t index, std::string text, double w, std::initializer_list<double> x0s, double lineX) {
        for (int r = 0; r < max_; ++r)
            for (double x0 : x0s) {
                if (!fits(r, x0, w, lineX)) continue;
                labels.push_back({index, std::move(text), r, x0, w, lineX});
                rows = std::max(rows, r + 1);
                return;
            }
        unlabelled.push_back(index);
    }

    // The labels of `indexes` (texts and widths beside them), one under the
    // other from the first row where all of them have room, each right of
    // the line at lineX (where `right`) or left of it; where no row has room
    // for all, as many of the first as have, the rest counted as unlabelled.
    void placeStack(const std::vector<std::size_t>& indexes, const std::vector<std::string>& texts,
                    const std::vector<double>& widths, double lineX, bool right) {
        for (std::size_t n = indexes.size(); n > 0; --n)
            for (int r = 0; r + int(n) <= max_; ++r)
                for (bool onRight : {true, false}) {
                    if (onRight && !right) continue;
                    const std::size_t before = labels.size();
                    for (std::size_t k = 0; k < n; ++k) {
                        const double x0 = onRight ? lineX + 3 : std::max(0.0, lineX - 3 - widths[k]);
                        if (!fits(r + int(k), x0, widths[k], lineX)) break;
                        labels.push_back({indexes[k], texts[k], r + int(k), x0, widths[k], lineX});
                    }
                    if (labels.size() == before + n) {
                        rows = std::max(rows, r + int(n));
                        unlabelled.insert(unlabelled.end(), indexes.begin() + std::ptrdiff_t(n), indexes.end());
                        return;
                    }
                    labels.resize(before);
                }
        unlabelled.insert(unlabelled.end(), indexes.begin(), indexes.end());
    }

    std::vector<Label> labels;
    int rows = 0;
    std::vector<std::size_t> unlabelled;  // the indexes left without a label, in the order they were placed

private:
    bool fits(int r, double x0, double w, double lineX) const {
        for (const Label& p : labels) {
            if (p.row == r && !(x0 + w + 4 <= p.x || x0 >= p.x + p.w + 4)) return false;
            if (p.row < r && std::isfinite(p.line) && p.line >= x0 - 2 && p.line <= x0 + w + 2) return false;
            if (p.row > r && std::isfinite(lineX) && lineX >= p.x - 2 && lineX <= p.x + p.w + 2) return false;
        }
        return true;
    }
    int max_;
};

// Marker labels, by the rank of their kind (the run's stops, restarts and
// switchings first, then counted trips, trips that do not count and raises,
// so that a flood of raises cannot crowd out a trip), then in time order.
// The markers of one pixel column, one instant on the axis, are labelled as
// one stack when the first of them comes: in that order, in consecutive
// rows, all on one side of their common line (right of it, or left of it
// near the right edge), so that no two of them read as one; a text repeated
// in the column is shown once. Where the whole stack finds no room, its last
// labels are left out and counted.
LabelRows placeMarkerLabels(const PlotData& d, const PlotArea& area) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < d.markers.size(); ++i)
        if (onAxis(d.markers[i].time, area)) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const PlotMarker &ma = d.markers[a], &mb = d.markers[b];
        const int ra = kMarkerKinds[markerKind(ma)].labelRank, rb = kMarkerKinds[markerKind(mb)].labelRank;
        return ra != rb ? ra < rb : ma.time < mb.time;
    });
    const auto column = [&](std::size_t i) { return std::round(area.x(d.markers[i].time)) + 0.5; };
    // Each column's markers in label order, the texts it repeats left out.
    std::map<double, std::vector<std::size_t>> stacks;
    for (std::size_t i : order) {
        std::vector<std::size_t>& stack = stacks[column(i)];
        if (std::none_of(stack.begin(), stack.end(), [&](std::size_t j) { return d.markers[j].label == d.markers[i].label; }))
            stack.push_back(i);
    }
    LabelRows placer(5);  // rows at most
    for (std::size_t i : order) {
        const double mx = column(i);
        const auto at = stacks.find(mx);
        if (at == stacks.end()) continue;  // its column is placed
        const std::vector<std::size_t> stack = std::move(at->second);
        stacks.erase(at);
        std::vector<std::string> texts;
        std::vector<double> widths;
        bool overflows = false;
        for (std::size_t j : stack) {
            texts.push_back(fitText(d.markers[j].label, 60));
            widths.push_back(textWidth(texts.back()));
            overflows = overflows || mx + 3 + widths.back() > area.left + area.width;
        }
        placer.placeStack(stack, texts, widths, mx, !overflows);
    }
    std::stable_sort(placer.labels.begin(), placer.labels.end(), [](const auto& a, const auto& b) {
        return a.line != b.line ? a.line < b.line : a.row > b.row;  // a stack's upper lines drawn last
    });
    return placer;
}

// A grid event with a finite start whose band (from t0 to t1, or a narrow
// one at t0) meets the time axis.
bool eventShown(const PlotEvent& e, const PlotArea& area) {
    return std::isfinite(e.t0) && std::max(e.t0, e.t1) >= area.t0 && e.t0 <= area.t1;
}

LabelRows placeEventLabels(const PlotData& d, const PlotArea& area) {
    LabelRows placer(2);  // rows at most
    for (std::size_t i = 0; i < d.events.size(); ++i) {
        const PlotEvent& e = d.events[i];
        if (!eventShown(e, area)) continue;
        std::string text = fitText(e.label, 40);
        const double w = textWidth(text);
        double x0 = area.x(std::max(e.t0, area.t0)) + 2;
        if (x0 + w > area.left + area.width) x0 = std::max(0.0, area.left + area.width - w);
        placer.place(i, std::move(text), w, {x0}, NAN);
    }
    return placer;
}

void drawMarkerLine(Figure& f, const PlotMarker& m, double x, double top, double bottom) {
    const MarkerKind& st = kMarkerKinds[markerKind(m)];
    f.line({{x, top}, {x, bottom}}, st.color, st.width, st.dash);
}

// The x of every marker line drawn across the panels (one per pixel column and kind).
std::vector<double> markerColumns(const PlotData& d, const PlotArea& area) {
    std::vector<double> xs;
    for (const PlotMarker& m : d.markers)
        if (onAxis(m.time, area)) xs.push_back(std::round(area.x(m.time)) + 0.5);
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    return xs;
}

bool crossed(const std::vector<double>& lines, double x0, double w) {
    const auto it = std::lower_bound(lines.begin(), lines.end(), x0 - 2);
    return it != lines.end() && *it <= x0 + w + 2;
}

// A key to the markers and events present: a short line (or a swatch) and its meaning.
void drawKey(Figure& f, const PlotData& d, const PlotArea& area, double y) {
    bool present[kMarkerKindCount] = {};  // by markerKind
    for (const PlotMarker& m : d.markers)
        if (onAxis(m.time, area)) present[markerKind(m)] = true;
    const bool events = !d.events.empty();
    if (std::none_of(std::begin(present), std::end(present), [](bool b) { return b; }) && !events) return;
    f.group("key");
    double x = area.left;
    auto entry = [&](const MarkerKind* st, const char* text) {
        if (st) f.line({{x, y - 3}, {x + 16, y - 3}}, st->color, st->width, st->dash);
        else f.fill(x, y - 8, 16, 9, kEventFill);
        f.text(x + 20, y, text, kSubtle);
        x += 20 + textWidth(text) + 16;
    };
    for (int kind : kKeyOrder)
        if (present[kind]) entry(&kMarkerKinds[kind], kMarkerKinds[kind].key);
    if (events) entry(nullptr, "grid event");
    f.endGroup();
}

// Line style of series `si` of a panel of `n`: colour, dash, and the first
// drawn wider underneath the others where they share a panel.
struct SeriesStyle {
    Color color;
    int dash;
    double width;
};

SeriesStyle seriesStyle(std::size_t si, std::size_t n) {
    return {kSeriesColors[si % kSeriesColors.size()], int(si % 4), si == 0 && n > 1 ? 2.4 : 1.2};
}

constexpr double kStepOffset = 2.0;  // px between the step traces of one panel

// The y shift of each series of a panel: step traces of a panel of more than
// one are drawn kStepOffset px apart.
std::vector<double> stepShifts(const PlotPanel& p) {
    std::size_t steps = 0, k = 0;
    for (const PlotSeries& s : p.series) steps += s.stepLine;
    std::vector<double> dy;
    for (const PlotSeries& s : p.series) dy.push_back(s.stepLine && steps > 1 ? -kStepOffset * double(k++) : 0.0);
    return dy;
}

// A state label: text start and baseline, px from the top of the plot area.
struct StateLabel {
    double x, base;
    std::string text;
    Color color;
};

using Notes = std::vector<std::pair<std::string, Color>>;  // texts under a panel's legend

constexpr std::size_t kMaxListed = 30;  // state changes without a label listed by name; the rest counted

// The state names of a panel's step traces: a label at each change where it
// fits inside the plot area clear of every other label, marker line and step
// trace (right of the change, else left of it; above the level, else below);
// the changes left without one are listed in `notes` ("NAME at t s").
std::vector<StateLabel> placeStateLabels(const std::vector<double>& time, const PlotPanel& p, PlotArea area,
                                         const std::vector<double>& lines, Notes& notes) {
    std::vector<StateLabel> out;
    std::size_t listed = 0;
    if (!p.stateNames.empty()) return out;
    area.top = 0;
    // What a label must not meet, by pixel column: boxes (x0, y0, x1, y1),
    // segments of the traces as boxes of no width or height.
    using Box = std::array<double, 4>;
    const int columns = int(area.width) + 1;
    std::vector<std::vector<Box>> taken(std::size_t(columns) + 1);
    auto columnsOf = [&](const Box& b) {
        return std::pair{std::clamp(int(std::floor(b[0] - area.left)), 0, columns),
                         std::clamp(int(std::floor(b[2] - area.left)), 0, columns)};
    };
    auto take = [&](const Box& b) {
        const auto [c0, c1] = columnsOf(b);
        for (int c = c0; c <= c1; ++c) taken[std::size_t(c)].push_back(b);
    };
    auto free = [&](const Box& b) {
        const auto [c0, c1] = columnsOf(b);
        for (int c = c0; c <= c1; ++c)
            for (const Box& u : taken[std::size_t(c)])
                if (b[0] < u[2] && b[2] > u[0] && b[1] < u[3] && b[3] > u[1]) return false;
        return true;
    };
    const std::vector<double> dy = stepShifts(p);
    for (std::size_t si = 0; si < p.series.size(); ++si)
        if (p.series[si].stepLine)
            for (const std::vector<Pt>& line : seriesLines(time, p.series[si], area))
                for (std::size_t k = 1; k < line.size(); ++k)
                    take({std::min(line[k - 1].x, line[k].x), std::min(line[k - 1].y, line[k].y) + dy[si],
                          std::max(line[k - 1].x, line[k].x), std::max(line[k - 1].y, line[k].y) + dy[si]});
    for (std::size_t si = 0; si < p.series.size(); ++si) {
        const PlotSeries& s = p.series[si];
        if (!s.stepLine || s.stateNames.empty()) continue;
        const Color color = seriesStyle(si, p.series.size()).color;
        double prev = NAN;
        for (std::size_t i = 0; i < time.size(); ++i) {
            if (!onAxis(time[i], area)) continue;
            const double v = s.values[i];
            if (!std::isfinite(v) || v == prev) continue;
            prev = v;
            const auto name = std::find_if(s.stateNames.begin(), s.stateNames.end(),
                                           [&](const auto& n) { return n.first == v; });
            if (name == s.stateNames.end()) continue;
            const std::string text = fitText(name->second, 24);
            const double w = textWidth(text), xc = area.x(time[i]), yv = area.yPx(v) + dy[si];
            bool placed = false;
            for (const double x0 : {xc + 3, xc - 3 - w}) {
                if (placed || x0 < area.left + 2 || x0 + w > area.left + area.width - 2 || crossed(lines, x0, w))
                    continue;
                for (const double base : {yv - 3, yv + 11}) {
                    const Box box{x0 - 2, base - 9, x0 + w + 2, base + 2};
                    if (base - 8 < 1 || base + 2 > area.height - 1 || !free(box)) continue;
                    take(box);
                    out.push_back({x0, base, text, color});
                    placed = true;
                    break;
                }
            }
            if (!placed && listed++ == 0) notes.push_back({"states without a label:", kSubtle});
            if (!placed && listed <= kMaxListed)
                notes.push_back({fitText(name->second, 48) + " at " + formatG(time[i], 6) + " s", color});
        }
    }
    if (listed > kMaxListed) notes.push_back({"and " + std::to_string(listed - kMaxListed) + " more changes", kSubtle});
    return out;
}

// What the steps of a figure share: the time axis and its ticks, the plot
// area (of the panel drawn), each panel's range and y ticks, the rows above the
// first panel and the panels' places, and `y`, the top of what is drawn next.
struct FigureLayout {
    PlotArea area{};
    std::size_t maxTitleChars = 0;
    std::vector<PanelRange> ranges;
    std::vector<std::vector<Tick>> ticks;
    std::vector<Tick> timeTicks;
    double y = 0;
    double eventTop = 0, bandTop = 0, bandBottom = 0;
    LabelRows eventLabels, markerLabels;
    std::vector<double> lines;                          // marker columns
    std::vector<std::pair<double, double>> panelSpans;  // plot area top, bottom
};

// The time axis, each panel's range and y ticks, and the left margin that fits
// the longest y tick label of any panel.
FigureLayout layoutOf(const PlotData& d) {
    FigureLayout L;
    double t0 = std::isfinite(d.axisFrom) ? d.axisFrom : d.time.front();
    double t1 = std::isfinite(d.axisTo) ? d.axisTo : d.time.back();
    // A run of one instant (or of times too close to tell apart) gets a time
    // axis of some width around its middle.
    if (!(t1 - t0 >= minSpan(t0, t1))) {
        const double mid = t1 > t0 ? t0 * 0.5 + t1 * 0.5 : t0;
        const double half = std::max(0.5e-3, std::fabs(mid) * 0.5e-6);
        t1 = std::min(mid + half, kMaxDouble);
        t0 = std::max(t1 - 2 * half, -kMaxDouble);
    }
    std::size_t tickChars = 4;
    for (const PlotPanel& p : d.panels) {
        L.ranges.push_back(panelRange(p, d.time, t0, t1));
        PlotArea probe{0, 0, double(d.width), double(d.panelHeight), t0, t1, L.ranges.back()};
        L.ticks.push_back(yTicks(p, probe));
        for (Tick& t : L.ticks.back()) {
            t.label = fitText(t.label, kMaxTickChars);
            tickChars = std::max(tickChars, codePoints(t.label).size());
        }
    }
    const double left = 14.0 + double(tickChars * kCharW);
    const double right = 18.0;
    const double plotW = std::floor(d.width - left - right);
    L.timeTicks = niceTicks(t0, t1, std::max(2, int(plotW / 110)));
    L.area = PlotArea{left, 0, plotW, double(d.panelHeight), t0, t1, {}};
    L.maxTitleChars = std::size_t(std::max(10.0, (d.width - 20.0) / kCharW));
    return L;
}

// Run title and the key to markers and events, then room for the event
// labels and the marker labels in rows above the first panel.
void drawHeading(Figure& f, const PlotData& d, FigureLayout& L) {
    double& y = L.y;
    y = 10;
    f.group("run-title");
    f.text(10, y + 14, fitText(d.title, L.maxTitleChars / 2), kText, 0, true, 2);
    f.endGroup();
    y += 26;
    drawKey(f, d, L.area, y + 8);
    y += kLineH + 4;

    L.eventLabels = placeEventLabels(d, L.area);
    L.markerLabels = placeMarkerLabels(d, L.area);
    const int eventRows = L.eventLabels.rows, markerRows = L.markerLabels.rows;
    L.eventTop = y;
    y += eventRows * kLineH;
    L.bandTop = y;
    y += markerRows * kLineH + (markerRows + eventRows ? 6 : 0);
    L.bandBottom = y;
    L.lines = markerColumns(d, L.area);
}

// A panel's title, then the legend and its notes flowing over as many lines as they need.
void drawPanelLegend(Figure& f, const PlotPanel& p, const Notes& notes, FigureLayout& L) {
    const std::size_t n = p.series.size();
    const double left = L.area.left;
    double& y = L.y;
    y += 6;
    f.group("panel-title");
    f.text(left, y + 8, fitText(p.title, L.maxTitleChars - std::size_t(left / kCharW)), kText, 0, true);
    f.endGroup();
    y += kLineH;
    double lx = left;
    Notes legend;
    for (const PlotSeries& s : p.series) legend.push_back({fitText(legendText(s), L.maxTitleChars / 2), kSubtle});
    legend.insert(legend.end(), notes.begin(), notes.end());
    for (std::size_t si = 0; si < legend.size(); ++si) {
        const auto& [text, color] = legend[si];
        const double w = (si < n ? 20 : 0) + textWidth(text) + 14;
        if (lx > left && lx + w > left + L.area.width) {
            lx = left;
            y += kLineH;
        }
        if (si < n) {
            const SeriesStyle st = seriesStyle(si, n);
            f.group("legend");
            f.line({{lx, y + 5}, {lx + 16, y + 5}}, st.color, std::max(2.0, st.width), st.dash);
            f.text(lx + 20, y + 8, text, color);
        } else {
            f.group("legend-note");
            f.text(lx, y + 8, text, color);
        }
        f.endGroup();
        lx += w;
    }
    if (!legend.empty()) y += kLineH;
    y += 4;
}

// The notes under a panel's legend: the series' sign conventions, step
// traces set apart, the series with values outside its natural range (first
// and last time of those).
Notes panelNotes(const PlotData& d, const PlotPanel& p, const PlotArea& area) {
    Notes notes;
    std::size_t steps = 0;
    std::string off;
    bool within = false;
    for (const PlotSeries& s : p.series) {
        steps += s.stepLine;
        double first = NAN, last = NAN;
        for (std::size_t i = 0; i < d.time.size(); ++i)
            if (const double v = s.values[i]; std::isfinite(v) && onAxis(d.time[i], area)) {
                if (v >= p.rangeLo && v <= p.rangeHi) within = true;
                else last = d.time[i], first = std::isnan(first) ? d.time[i] : first;
            }
        if (!std::isnan(first))
            off += (off.empty() ? "" : ", ") + s.name + (first < last ? " " + formatG(first, 6) + " .. " : " at ") +
                   formatG(last, 6) + " s";
    }
    for (const PlotSeries& s : p.series)
        if (!s.convention.empty())
            notes.push_back({fitText(s.name + ": " + s.convention, std::size_t(std::max(10.0, area.width / kCharW))),
                             kSubtle});
    if (steps > 1) notes.push_back({"(step traces drawn 2 px apart)", kSubtle});
    const std::string unit = p.series.empty() || p.series[0].unit.empty() ? "" : " " + p.series[0].unit;
    if (within && !off.empty())
        notes.push_back({"(values outside " + formatG(p.rangeLo, 6) + " .. " + formatG(p.rangeHi, 6) + unit +
                             " drawn on the frame: " + off + ")",
                         kSubtle});
    return notes;
}

// The plot area's background: grid events, frame, y and time grid lines.
void drawPanelGrid(Figure& f, const PlotData& d, std::size_t pi, const FigureLayout& L) {
    const PlotArea& area = L.area;
    const double left = area.left, plotW = area.width, y = L.y;
    f.group("event");
    for (const PlotEvent& e : d.events) {
        if (!eventShown(e, area)) continue;
        const double x0 = std::round(area.x(std::max(e.t0, area.t0)));
        const double x1 = std::max(x0 + 2, std::round(area.x(std::min(std::max(e.t0, e.t1), area.t1))));
        f.fill(x0, y + 1, x1 - x0, area.height - 1, kEventFill);
    }
    f.endGroup();
    f.frame(left, y, plotW, area.height, kFrame);
    for (const Tick& t : L.ticks[pi]) {
        const double py = std::round(area.yPx(t.value)) + 0.5;
        f.line({{left, py}, {left + plotW, py}}, kGrid);
        f.line({{left - 4, py}, {left, py}}, kFrame);
        f.text(left - 7, py + 3.5, t.label, kSubtle, 2);
    }
    for (const Tick& t : L.timeTicks) {
        const double px = std::round(area.x(t.value)) + 0.5;
        f.line({{px, y}, {px, y + area.height}}, kGrid);
        f.line({{px, y + area.height}, {px, y + area.height + 4}}, kFrame);
    }
}

// A panel's series, step traces set apart, and the state labels placed for it.
void drawPanelSeries(Figure& f, const PlotData& d, const PlotPanel& p, const std::vector<StateLabel>& labels,
                     const FigureLayout& L) {
    const std::size_t n = p.series.size();
    const std::vector<double> dy = stepShifts(p);
    for (std::size_t si = 0; si < n; ++si) {
        const PlotSeries& s = p.series[si];
        const SeriesStyle st = seriesStyle(si, n);
        f.group(s.stepLine ? "series step" : "series");
        for (std::vector<Pt>& line : seriesLines(d.time, s, L.area)) {
            for (Pt& pt : line) pt.y += dy[si];
            f.line(std::move(line), st.color, st.width, st.dash);
        }
        f.endGroup();
    }
    if (labels.empty()) return;
    f.group("state-label");
    for (const StateLabel& l : labels) f.text(l.x, L.area.top + l.base, l.text, l.color);
    f.endGroup();
}

// Panel `pi`: title, legend and notes, plot area, and the time axis under the last.
void drawPanel(Figure& f, const PlotData& d, std::size_t pi, FigureLayout& L) {
    const PlotPanel& p = d.panels[pi];
    L.area.y = L.ranges[pi];
    Notes notes = panelNotes(d, p, L.area);
    const std::vector<StateLabel> labels = placeStateLabels(d.time, p, L.area, L.lines, notes);
    f.group("panel");
    drawPanelLegend(f, p, notes, L);
    double& y = L.y;
    L.area.top = y;
    drawPanelGrid(f, d, pi, L);
    drawPanelSeries(f, d, p, labels, L);
    f.frame(L.area.left, y, L.area.width, L.area.height, kFrame);
    L.panelSpans.push_back({y, y + L.area.height});
    y += L.area.height;
    if (pi + 1 == d.panels.size()) {
        for (const Tick& t : L.timeTicks) f.text(std::round(L.area.x(t.value)) + 0.5, y + 15, t.label, kSubtle, 1);
        f.text(L.area.left + L.area.width, y + 28, "time [s]", kSubtle, 2);
        y += 30;
    }
    f.endGroup();
}

// Markers over every panel, kind by kind in the drawing order of their
// table; one line per pixel column and kind, however often a fault was
// raised there.
void drawMarkers(Figure& f, const PlotData& d, const FigureLayout& L) {
    for (int pass : kDrawOrder) {
        std::vector<bool> drawn(std::size_t(L.area.width) + 2, false);
        for (const PlotMarker& m : d.markers) {
            if (markerKind(m) != pass || !onAxis(m.time, L.area)) continue;
            const double x = std::round(L.area.x(m.time)) + 0.5;
            const std::size_t column = std::size_t(std::clamp(x - L.area.left, 0.0, L.area.width + 1));
            if (drawn[column]) continue;
            drawn[column] = true;
            f.group(std::string("marker") + kMarkerKinds[markerKind(m)].cls);
            for (const auto& [top, bottom] : L.panelSpans) drawMarkerLine(f, m, x, top, bottom);
            f.endGroup();
        }
    }
}

// The labels that found no room, as one line as wide as the plot area at
// most: how many, and which: each text once (the grid events' first, then
// the markers' in the order they were placed), with when it stands and how
// often in its columns, as many as fit, and how many more texts there are
// (where not even the first fits with its times, its text alone, shortened).
std::string unlabelledNote(const PlotData& d, const FigureLayout& L) {
    struct Left {
        std::string text;
        double first, last;
        std::size_t times;
    };
    std::vector<Left> left;
    const auto add = [&](const std::string& label, double t) {
        for (Left& l : left)
            if (l.text == label) {
                l.first = std::min(l.first, t), l.last = std::max(l.last, t), ++l.times;
                return;
            }
        left.push_back({label, t, t, 1});
    };
    for (std::size_t i : L.eventLabels.unlabelled) add(d.events[i].label, d.events[i].t0);
    for (std::size_t i : L.markerLabels.unlabelled) add(d.markers[i].label, d.markers[i].time);
    const std::size_t n = L.eventLabels.unlabelled.size() + L.markerLabels.unlabelled.size();
    if (n == 0) return "";
    const auto seconds = [](double t) { return formatG(t, 6); };
    std::string note = std::to_string(n) + (n == 1 ? " more marker without a label" : " more markers without labels");
    for (std::size_t k = 0; k < left.size(); ++k) {
        const Left& l = left[k];
        const std::string item = fitText(l.text, 40) +
                                 (l.times == 1 ? " at " + seconds(l.first) + " s"
                                               : " (" + std::to_string(l.times) + " times, " + seconds(l.first) + " to " +
                                                     seconds(l.last) + " s)");
        const std::string next = note + (k == 0 ? ": " : ", ") + item;
        const std::size_t rest = left.size() - k - 1;
        const std::string more = rest ? ", and " + std::to_string(rest) + " more" : "";
        if (textWidth(next + more) > L.area.width) {
            if (k > 0) return note + ", and " + std::to_string(left.size() - k) + " more";
            // Not even the first fits with its times: its text alone, shortened to the room left;
            // with no room for that, how many texts they have.
            const long room = long(L.area.width / kCharW) - long(codePoints(note + ": " + more).size());
            if (room >= 6) return note + ": " + fitText(l.text, std::size_t(room)) + more;
            return note + ", of " + std::to_string(left.size()) + " texts";
        }
        note = next;
    }
    return note;
}

// The event and marker labels in their rows above the first panel, and the
// markers left without one.
void drawBandLabels(Figure& f, const PlotData& d, const FigureLayout& L) {
    for (const LabelRows::Label& l : L.eventLabels.labels) {
        f.group("event-label");
        f.text(l.x, L.eventTop + l.row * kLineH + 8, l.text, kEvent);
        f.endGroup();
    }
    for (const LabelRows::Label& l : L.markerLabels.labels) {
        const PlotMarker& m = d.markers[l.index];
        const MarkerKind& st = kMarkerKinds[markerKind(m)];
        const double base = L.bandTop + l.row * kLineH + 8;
        f.group(std::string("marker-label") + st.cls);
        drawMarkerLine(f, m, l.line, base - 8, L.bandBottom);
        f.text(l.x, base, l.text, st.color, 0, st.bold);
        f.endGroup();
    }
    if (const std::string note = unlabelledNote(d, L); !note.empty()) {
        f.group("marker-note");
        f.text(L.area.left, L.y - 2, note, kSubtle);
        f.endGroup();
    }
}

bool checkData(const PlotData& d, std::string& error) {
    if (d.time.empty()) return refuse(error, "no time samples");
    if (d.panels.empty()) return refuse(error, "no panels");
    if (d.width < 400 || d.width > 10000) return refuse(error, "width must be 400 to 10000 px");
    if (d.panelHeight < 40 || d.panelHeight > 4000) return refuse(error, "panel height must be 40 to 4000 px");
    for (std::size_t i = 0; i < d.time.size(); ++i) {
        if (!std::isfinite(d.time[i])) return refuse(error, "time sample " + std::to_string(i) + " is not finite");
        if (i > 0 && d.time[i] < d.time[i - 1])
            return refuse(error, "time decreases at sample " + std::to_string(i));
    }
    if (std::isfinite(d.axisFrom) && std::isfinite(d.axisTo) && !(d.axisTo > d.axisFrom))
        return refuse(error, "time axis from " + formatShortest(d.axisFrom) + " to " + formatShortest(d.axisTo) + " s is empty");
    for (const PlotPanel& p : d.panels)
        for (const PlotSeries& s : p.series)
            if (s.values.size() != d.time.size())
                return refuse(error, "series " + quoteInput(s.name) + " has " + std::to_string(s.values.size()) +
                                         " values for " + std::to_string(d.time.size()) + " time samples");
    return true;
}

}  // namespace

bool figureOf(const PlotData& d, Figure& f, std::string& error) {
    if (!checkData(d, error)) return false;
    f = Figure{};
    f.width = d.width;
    FigureLayout L = layoutOf(d);
    drawHeading(f, d, L);
    for (std::size_t pi = 0; pi < d.panels.size(); ++pi) drawPanel(f, d, pi, L);
    drawMarkers(f, d, L);
    drawBandLabels(f, d, L);
    const double height = std::ceil(L.y + 10);
    if (!(height <= kFarPx))
        return refuse(error, "a picture of " + std::to_string(d.panels.size()) + " panels is taller than " +
                                 std::to_string(long(kFarPx)) + " px (fewer panels or series)");
    f.height = int(height);
    return true;
}

}  // namespace simhost::plot
