// Pictures of a run: stacked panels on one time axis, written as SVG or PNG by
// our own small writers (no plotting package; PNG compresses through zlib).
//
// Each panel has a title, a legend ("name [unit]" per series), y ticks at round
// numbers or at named states, and the markers of the run (fault raises; trips
// drawn stronger) across every panel. Long runs are reduced to the minimum and
// maximum of each pixel column before drawing, so a 300,000-sample run gives a
// small file.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace simhost {

struct PlotSeries {
    std::string name, unit;        // legend: "name [unit]"
    std::vector<double> values;    // one per time sample (NaN = gap)
    bool stepLine = false;         // state-like signals (sequence states, enables) drawn as steps
};

struct PlotPanel {
    std::string title;             // e.g. "DC link: lsc_VdcFbk, lsc_VdcRef [V]"
    std::vector<PlotSeries> series;
    std::vector<std::pair<double, std::string>> stateNames;  // optional y tick labels (value, name) for step panels
};

struct PlotMarker {
    double time;                   // s
    std::string label;             // e.g. "Fault_GridAcLineTran (48)"
    bool trip = false;             // trips drawn stronger
};

struct PlotData {
    std::string title;             // run title: model, scenario, duration
    std::vector<double> time;      // s, common time axis of every panel
    std::vector<PlotPanel> panels; // stacked top to bottom
    std::vector<PlotMarker> markers;  // drawn across every panel (fault raises)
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
