// The plot of a run: resolves its panels (the scenario's `plot` lines, else
// the model's default set; one panel per axis where their channels' units
// differ, titled with those units), samples their channels while the run steps and
// hands the panels, sequence-state names, grid events and fault markers to the
// plot writer.
//
// Every step reaches the plot: a long run is folded into buckets of a few
// steps, each kept as two samples (at the bucket's first and last step) that
// carry each channel's lowest and highest value of the bucket in the order they
// occurred, so the plot's extremes are the run's.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include <simhost/plot/Plot.h>
#include <simhost/ChannelRef.h>
#include <simhost/report/RunReport.h>
#include <simhost/StepView.h>

namespace simhost {

class PlotRecorder {
public:
    // False with a one-line `error` when a plot line names an unknown channel.
    // Only steps with from <= t <= to are kept; the plot's time axis spans that
    // window (clipped to the run).
    bool setup(const ModelInfo& model, const Scenario& scenario, std::string& error, double from = 0.0,
               double to = INFINITY);
    StepObserver observer();
    // The panels of the run as sampled so far.
    PlotData data(const ModelInfo& model, const RunReport& report) const;
    // The bytes of the plot file, PNG or SVG.
    bool render(bool png, const ModelInfo& model, const RunReport& report, std::string& bytes, std::string& error) const;

private:
    void closeBucket();

    std::vector<PlotPanel> panels_;          // their series' values as sampled so far
    std::vector<ChannelRef> channels_;       // of every series, panel by panel
    std::vector<plant::GridEvent> events_;
    double from_ = 0.0, to_ = INFINITY;
    long stride_ = 1;                        // steps per bucket
    std::vector<double> time_;
    // The open bucket: its steps, first and last time, per channel (flat) the
    // lowest and highest value and the step each was seen at.
    long inBucket_ = 0;
    double bucketT0_ = 0, bucketT1_ = 0;
    struct Extremes {
        double lo, hi;
        long loAt, hiAt;
    };
    std::vector<Extremes> bucket_;
};

}  // namespace simhost
