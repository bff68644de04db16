/*
 * Collects the samples of a run's plot and turns them into the data the plot writer draws. setup()
 * fixes the panels, the sampling stride and the shape of the sample store; the observer then
 * appends one time and one value per channel at each sampled step, and data() joins these with
 * names, units, state labels and fault markers. setup() has to come before the first observed
 * step, since the observer indexes the store by the panels fixed there.
 */
#include "RunPlot.h"

#include <algorithm>
#include <cstdio>

namespace simhost {

namespace {

constexpr long kMaxSamples = 20000;  // per channel; longer runs keep every n-th step

// True for an output listed among the model's state or fault outputs; its series is drawn as
// steps, because values between two codes have no meaning. Inputs and probes are never treated so.
bool isStateOutput(const ModelInfo& model, const ChannelRef& c) {
    if (c.source != ChannelRef::Source::Output) return false;
    const auto& s = model.summary;
    return std::find(s.stateOutputs.begin(), s.stateOutputs.end(), c.name) != s.stateOutputs.end() ||
           std::any_of(s.faultOutputs.begin(), s.faultOutputs.end(),
                       [&](const SummarySpec::Fault& f) { return f.output == c.name; });
}

std::string joined(const std::vector<ChannelRef>& cs) {
    std::string s;
    for (const ChannelRef& c : cs) s += (s.empty() ? "" : ", ") + c.name;
    return s;
}

}  // namespace

// Scenario plot lines replace the model's panels entirely, and there an unknown name is an error.
// On false the recorder may hold some of the panels but has no matching sample store.
bool PlotRecorder::setup(const ModelInfo& model, const Scenario& scenario, std::string& error) {
    panels_.clear();
    std::string bad;
    if (!scenario.plots.empty()) {
        for (const PlotLine& line : scenario.plots) {
            Panel p;
            if (!resolveChannels(model, scenario, line.channels, p.channels, bad)) {
                error = "line " + std::to_string(line.line) + ": plot: no output, input or probe named '" + bad + "'";
                return false;
            }
            // The title carries a unit only when all channels share it: V and V gives [V], V and A
            // gives none. Once cleared it stays empty for the rest of the loop.
            std::string unit = p.channels.front().unit;
            for (const ChannelRef& c : p.channels)
                if (c.unit != unit) unit.clear();
            p.title = joined(p.channels) + (unit.empty() ? "" : " [" + unit + "]");
            panels_.push_back(p);
        }
    } else {
        // The model's panels; channels this run lacks (probes without a network) are left out.
        for (const PanelSpec& spec : model.plotPanels) {
            Panel p;
            for (const std::string& name : spec.channels) {
                std::vector<ChannelRef> one;
                // Resolved one name at a time, so that a channel this run lacks drops only itself
                // and not the whole panel.
                if (resolveChannels(model, scenario, {name}, one, bad)) p.channels.push_back(one.front());
            }
            if (p.channels.empty()) continue;
            p.title = spec.title + ": " + joined(p.channels) + (spec.unit.empty() ? "" : " [" + spec.unit + "]");
            panels_.push_back(p);
        }
    }
    // Rounds up, so the kept steps stay near the limit: 20000 steps give stride 1, 20001 give 2,
    // and 50000 give 3, about 16667 samples. The lower bound of 1 keeps the modulo in observer()
    // valid for a run of no steps.
    stride_ = std::max(1L, (scenario.steps() + kMaxSamples - 1) / kMaxSamples);
    time_.clear();
    values_.assign(panels_.size(), {});
    for (size_t i = 0; i < panels_.size(); ++i) values_[i].assign(panels_[i].channels.size(), {});
    return true;
}

// The returned function holds a pointer to this recorder, which must therefore stay alive and in
// place while the run steps.
StepObserver PlotRecorder::observer() {
    return [this](const StepView& v) {
        // Tests the absolute step number, so with stride 3 the steps 0, 3, 6 are kept wherever the
        // run starts, and its last step may not be sampled.
        if (v.step % stride_ != 0) return;
        time_.push_back(v.t);
        for (size_t i = 0; i < panels_.size(); ++i)
            for (size_t j = 0; j < panels_[i].channels.size(); ++j)
                values_[i][j].push_back(v.value(panels_[i].channels[j]));
    };
}

PlotData PlotRecorder::data(const ModelInfo& model, const RunReport& report) const {
    PlotData d;
    char buf[96];
    std::snprintf(buf, sizeof buf, ", %.6g .. %.6g s", report.startTime, report.endTime);
    d.title = model.name + buf;
    d.time = time_;
    const CodeTables* codes = model.summary.codes;
    for (size_t i = 0; i < panels_.size(); ++i) {
        PlotPanel p;
        p.title = panels_[i].title;
        for (size_t j = 0; j < panels_[i].channels.size(); ++j) {
            const ChannelRef& c = panels_[i].channels[j];
            PlotSeries s;
            s.name = c.name;
            s.unit = c.unit;
            // Copied, not moved: the recorder keeps its samples, so data() can be called again.
            s.values = values_[i][j];
            s.stepLine = isStateOutput(model, c);
            p.series.push_back(std::move(s));
        }
        // A panel of one named state: its state names as tick labels.
        if (panels_[i].channels.size() == 1 && codes)
            if (const StateNames* names = codes->statesOf(panels_[i].channels[0].name))
                for (const ValueName& v : names->values) p.stateNames.emplace_back(v.value, v.name);
        d.panels.push_back(std::move(p));
    }
    // Markers sit at the time each fault was raised, whether or not that step was sampled.
    for (const FaultRecord& f : report.faults) d.markers.push_back({f.raised, f.name, f.trip});
    return d;
}

bool PlotRecorder::write(const std::string& path, const ModelInfo& model, const RunReport& report,
                         std::string& error) const {
    return writePlot(path, data(model, report), error);
}

}  // namespace simhost
