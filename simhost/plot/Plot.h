// Pictures of a run: stacked panels on one time axis, written as SVG or PNG by
// our own small writers (no plotting package; PNG compresses through zlib).
//
// Each panel has a title, a legend ("name [unit]" per series, drawn in the
// series' own line style; the series' sign conventions noted under it where
// the title does not give them), y ticks at round numbers (one format on
// every axis: plain up to 1e6, with an exponent from there) or at named
// states, and
// across every panel the grid events (shaded, labelled with their kind) and the
// markers of the run: fault raises, trips that count (solid, strong) and trips
// that do not count (start-up, run command off; dashed, in a colour of their
// own), the converter's stops and restarts, the stator contactor's changes
// and the run command's, each kind in a style of its own named in the key. Series of one panel differ in colour and line style (solid, dashed,
// dotted, dash-dot; the first drawn widest underneath), and step traces of one
// panel are drawn 2 px apart, so that traces on the same values stay visible;
// step traces with named states carry the state name at each change. Labels
// are placed where no marker line, step trace or other label crosses them;
// the labels of markers at one instant stand one under the other on one side
// of their line; the state changes left without a label are listed under the
// panel's legend.
// Long runs are reduced to the minimum and maximum of each pixel column before
// drawing, so a 300,000-sample run gives a small file.
//
// Any double can be drawn. A panel's y range holds every finite value it shows
// within its natural range (a subnormal or the largest double included) with
// room around them, so no such value touches the frame; +inf, -inf and the
// values outside the natural range are off-scale: never range ends, drawn on
// the top and bottom edge of the panel (the trace runs up or down to the
// frame there); NaN is a gap in the line. Every coordinate written is a
// finite number.
#pragma once

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace simhost {

struct PlotSeries {
    std::string name, unit;        // legend: "name [unit]"
    std::vector<double> values;    // one per time sample (NaN = gap, +-inf = off-scale at the top or bottom edge)
    bool stepLine = false;         // state-like signals (sequence states, enables) drawn as steps
    std::vector<std::pair<double, std::string>> stateNames;  // optional: names shown at each change of state
    // Its sign convention, from the channel table, where the panel's title
    // does not give it: a note under the legend, "name: convention".
    std::string convention = {};
};

struct PlotPanel {
    std::string title;             // e.g. "DC link: lsc_VdcFbk, lsc_VdcRef [V]"
    std::vector<PlotSeries> series;
    std::vector<std::pair<double, std::string>> stateNames;  // optional y tick labels (value, name) for step panels
    // The quantity's natural range: the y range holds the values within it;
    // those outside are drawn on the frame's edge and named in the legend.
    double rangeLo = -INFINITY, rangeHi = INFINITY;
};

struct PlotMarker {
    // What it marks; each kind has a line style of its own, named in the key.
    // (Count is how many kinds there are, not a kind: a kind added before it is
    // checked to have its row in the marker table.)
    enum class Kind { Fault, Stop, Restart, Contactor, RunCommand, Count };
    double time;                   // s
    std::string label;             // e.g. "Fault_GridAcLineTran (48)", "stop", "stator contactor open"
    bool trip = false;             // trips drawn stronger (faults only)
    bool counted = true;           // false: a trip that does not count, drawn apart
    Kind kind = Kind::Fault;
};

// A grid event: shaded from t0 to t1 (a narrow band where t1 <= t0), labelled.
struct PlotEvent {
    double t0 = 0, t1 = 0;         // s
    std::string label;             // e.g. "dip 0.5 pu"
};

struct PlotData {
    std::string title;             // run title: model, scenario, duration
    std::vector<double> time;      // s, common time axis of every panel
    std::vector<PlotPanel> panels; // stacked top to bottom
    std::vector<PlotMarker> markers;  // drawn across every panel (fault raises, stops and restarts, switchings)
    std::vector<PlotEvent> events;    // shaded across every panel
    // Time axis; NaN: the first and last time sample. Samples outside are not drawn.
    double axisFrom = NAN, axisTo = NAN;
    int width = 1200;              // px, whole picture
    int panelHeight = 150;         // px, plot area of one panel
};

// Writes `data` as SVG (path ending in .svg) or PNG (.png). Returns false with a one-line `error`.
bool writePlot(const std::string& path, const PlotData& data, std::string& error);

// False in a build without zlib: PNG is then refused and SVG still works.
bool pngAvailable();

// The same pictures in memory (the bytes writePlot puts in the file).
bool renderSvg(const PlotData& data, std::string& svg, std::string& error);
bool renderPng(const PlotData& data, std::string& png, std::string& error);

}  // namespace simhost
