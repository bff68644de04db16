// The plot of a run: resolves its panels (the scenario's `plot` lines, else
// the model's default set), samples their channels while the run steps and
// hands the panels, sequence-state names and fault markers to the plot writer.
#pragma once

#include <string>
#include <vector>

#include "Plot.h"
#include "Runner.h"

namespace simhost {

class PlotRecorder {
public:
    // False with a one-line `error` when a plot line names an unknown channel.
    bool setup(const ModelInfo& model, const Scenario& scenario, std::string& error);
    StepObserver observer();
    // The panels of the run as sampled so far.
    PlotData data(const ModelInfo& model, const RunReport& report) const;
    bool write(const std::string& path, const ModelInfo& model, const RunReport& report, std::string& error) const;

private:
    struct Panel {
        std::string title;
        std::vector<ChannelRef> channels;
    };
    std::vector<Panel> panels_;
    long stride_ = 1;
    std::vector<double> time_;
    std::vector<std::vector<std::vector<double>>> values_;  // [panel][channel][sample]
};

}  // namespace simhost
