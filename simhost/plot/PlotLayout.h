// Inside the plot writers: the layout turns PlotData into one figure, a list
// of drawing items in picture coordinates (px, y down), and the SVG writer and
// the rasteriser draw that same list. Not part of simhost's interface (that is
// Plot.h).
#pragma once

#include <simhost/plot/Plot.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace simhost::plot {

using Color = std::uint32_t;  // 0xRRGGBB

constexpr Color kWhite = 0xffffff;
constexpr Color kText = 0x202020;

// The text metrics both writers share: a 5x7 glyph in a 6 px cell, 11 px lines
// (SVG: a 10 px monospace font has the same advance).
constexpr int kCharW = 6;
constexpr int kLineH = 11;

struct Pt {
    double x, y;
};

// Line styles: on/off lengths in px, 0 past the last (SVG: the same as a dash array).
enum Dash { kSolid = 0, kDashed = 1, kDotted = 2, kDashDot = 3 };
constexpr int kDashes[][4] = {{0, 0, 0, 0}, {4, 3, 0, 0}, {1, 2, 0, 0}, {6, 2, 1, 2}};

struct Item {
    enum Kind { Line, Rect, Fill, Text, GroupBegin, GroupEnd } kind = Line;
    std::vector<Pt> pts;          // Line: polyline; Rect (an outline), Fill (filled): corner and size
    Color stroke = kText;         // also the colour of a text or a fill
    double width = 1.0;
    int dash = kSolid;
    std::string text;             // Text: content; GroupBegin: class name
    int scale = 1;                // Text: 1 or 2
    bool bold = false;
    int anchor = 0;               // Text: 0 start, 1 middle, 2 end
};

// How far outside the picture a coordinate may lie, px.
constexpr double kFarPx = 1 << 20;

// A coordinate within +-kFarPx; NaN (which the layout never makes) far up
// and left, outside the picture.
inline double boundedPx(double v) { return v >= -kFarPx ? (v <= kFarPx ? v : kFarPx) : -kFarPx; }

// The figure both writers draw; every coordinate in it is finite and within
// +-kFarPx of the picture's origin.
struct Figure {
    int width = 0, height = 0;
    std::vector<Item> items;

    Item& add(Item::Kind kind, std::vector<Pt> pts = {}, Color c = kText) {
        for (Pt& p : pts) p = {boundedPx(p.x), boundedPx(p.y)};
        Item& it = items.emplace_back();
        it.kind = kind, it.pts = std::move(pts), it.stroke = c;
        return it;
    }
    void line(std::vector<Pt> pts, Color c, double w = 1.0, int dash = kSolid) {
        Item& it = add(Item::Line, std::move(pts), c);
        it.width = w, it.dash = dash;
    }
    void fill(double x, double y, double w, double h, Color c) { add(Item::Fill, {{x, y}, {w, h}}, c); }
    void frame(double x, double y, double w, double h, Color stroke) { add(Item::Rect, {{x, y}, {w, h}}, stroke); }
    void text(double x, double baseline, std::string s, Color c, int anchor = 0, bool bold = false,
              int scale = 1) {
        Item& it = add(Item::Text, {{x, baseline}}, c);
        it.text = std::move(s), it.anchor = anchor, it.bold = bold, it.scale = scale;
    }
    void group(std::string cls) { add(Item::GroupBegin).text = std::move(cls); }
    void endGroup() { add(Item::GroupEnd); }
};

// The code points of a UTF-8 text: what is not valid UTF-8 or is a control
// character becomes '?', so both writers see clean code points.
std::vector<std::uint32_t> codePoints(const std::string& s);
// `cp` (a code point as codePoints gives) appended to `out` as UTF-8.
void appendUtf8(std::string& out, std::uint32_t cp);

// "plot: <what>" in `error`; false.
inline bool refuse(std::string& error, const std::string& what) {
    error = "plot: " + what;
    return false;
}

// The figure of `d`; false with a one-line `error` for data that cannot be
// drawn (no samples or panels, sizes out of range, a time that is not finite
// or goes back, a series of another length) or a picture taller than kFarPx.
bool figureOf(const PlotData& d, Figure& f, std::string& error);

}  // namespace simhost::plot
