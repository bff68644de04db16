// Plots of a run: stacked panels on one time axis, written as SVG or PNG.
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
};

// Writes `data` as SVG (path ending in .svg) or PNG (.png). Returns false with a one-line `error`.
bool writePlot(const std::string& path, const PlotData& data, std::string& error);

}  // namespace simhost
