// The plot of a run (RunPlot.h), and writePlot: any plot written to its file.
#include <simhost/plot/RunPlot.h>

#include <algorithm>

#include <simhost/plot/PlotLayout.h>
#include <simhost/files/PathCheck.h>
#include <simhost/files/OutputFile.h>
#include <simhost/Scenario.h>
#include <simhost/Text.h>

namespace simhost {

namespace {

// Samples per channel; longer runs are folded into buckets of two samples each.
constexpr long kMaxSamples = 20000;

bool isStateOutput(const ModelInfo& model, const ChannelRef& c) {
    if (c.source != ChannelRef::Source::Output) return false;
    const auto& s = model.summary;
    return std::find(s.stateOutputs.begin(), s.stateOutputs.end(), c.name) != s.stateOutputs.end() ||
           std::any_of(s.faultOutputs.begin(), s.faultOutputs.end(),
                       [&](const SummarySpec::Fault& f) { return f.output == c.name; });
}

// "dip 0.5 pu", "dip 0.2/1/1 pu", "swell 1.2 pu", "jump 20°", "freq 49.5 Hz", "freq ramp 51 Hz".
std::string eventLabel(const plant::GridEvent& e) {
    using K = plant::GridEvent::Kind;
    switch (e.kind) {
    case K::Dip: {
        const bool same = e.level[0] == e.level[1] && e.level[1] == e.level[2];
        bool above = false, below = false;
        for (double l : e.level) above = above || l > 1, below = below || l < 1;
        std::string s = above && !below ? "swell " : "dip ";
        for (int k = 0; k < (same ? 1 : 3); ++k) s += (k ? "/" : "") + formatG(e.level[k], 4);
        return s + " pu";
    }
    case K::Jump: return "jump " + formatG(e.value * 180.0 / plant::kPi, 4) + "\u00b0";
    case K::FreqStep: return "freq " + formatG(e.value, 6) + " Hz";
    case K::FreqRamp: return "freq ramp " + formatG(e.value, 6) + " Hz";
    }
    return "grid event";
}

// The unit of each channel as `simhost channels` lists it, spelt as plots write it.
void withUnits(const ModelInfo& model, std::vector<ChannelRef>& cs) {
    for (ChannelRef& c : cs) {
        const auto& table = c.source == ChannelRef::Source::Output ? model.outputChannels : model.inputChannels;
        if (c.source != ChannelRef::Source::Probe && size_t(c.index) < table.size())
            c.unit = table[size_t(c.index)].unit;
        c.unit = plotUnit(c.unit);
    }
}

// Channels in groups that share an axis (plotAxisOf their units), in the order
// each group first appears: "<head>a, b [V]" for each.
std::vector<std::pair<std::string, std::vector<ChannelRef>>> byAxis(const std::string& head,
                                                                    const std::vector<ChannelRef>& cs) {
    std::vector<std::pair<std::string, std::vector<ChannelRef>>> groups;  // axis, channels
    for (const ChannelRef& c : cs) {
        const std::string axis = plotAxisOf(c.unit);
        auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& x) { return x.first == axis; });
        if (g == groups.end()) g = groups.insert(groups.end(), {axis, {}});
        g->second.push_back(c);
    }
    for (auto& [title, group] : groups) {
        std::string names, units;
        for (const ChannelRef& c : group) {
            names += (names.empty() ? "" : ", ") + c.name;
            if (!c.unit.empty() && (", " + units + ", ").find(", " + c.unit + ", ") == std::string::npos)
                units += (units.empty() ? "" : ", ") + c.unit;
        }
        title = head + names + (units.empty() ? "" : " [" + units + "]");
    }
    return groups;
}

// A channel's sign convention as `simhost channels` gives it; "" where the
// model gives none.
std::string conventionOf(const ModelInfo& model, const std::string& name) {
    for (const ModelInfo::SignConvention& c : model.conventions)
        if (std::find(c.channels.begin(), c.channels.end(), name) != c.channels.end()) return c.text;
    return "";
}

// The panel of channels `cs` with no samples yet: step traces for state outputs, with their state names.
PlotPanel panelOf(const ModelInfo& model, const std::string& title, const std::vector<ChannelRef>& cs, double lo,
                  double hi) {
    PlotPanel p;
    p.title = title;
    p.rangeLo = lo, p.rangeHi = hi;
    const CodeTables* codes = model.summary.codes;
    for (const ChannelRef& c : cs) {
        PlotSeries& s = p.series.emplace_back();
        s.name = c.name;
        s.unit = c.unit;
        s.stepLine = isStateOutput(model, c);
        if (const StateNames* names = codes && s.stepLine ? codes->statesOf(c.name) : nullptr)
            for (const ValueName& v : names->values) s.stateNames.emplace_back(v.value, v.name);
    }
    // A panel of one named state: its state names as tick labels.
    if (cs.size() == 1 && codes)
        if (const StateNames* names = codes->statesOf(cs[0].name))
            for (const ValueName& v : names->values) p.stateNames.emplace_back(v.value, v.name);
    return p;
}

}  // namespace

bool PlotRecorder::setup(const ModelInfo& model, const Scenario& scenario, std::string& error, double from,
                         double to) {
    panels_.clear();
    channels_.clear();
    events_ = scenario.plant.grid;
    from_ = from;
    to_ = to;
    std::string bad;
    // A panel per axis of each plot line (or of each of the model's panels; channels this run lacks, probes
    // without a network, are left out of those).
    // A plot line's panel notes each channel's sign convention; the model's
    // own panels give theirs in the title.
    auto add = [&](const std::string& head, std::vector<ChannelRef> cs, double lo, double hi, bool conventions) {
        withUnits(model, cs);
        for (const auto& [title, group] : byAxis(head, cs)) {
            panels_.push_back(panelOf(model, title, group, lo, hi));
            if (conventions)
                for (PlotSeries& s : panels_.back().series) s.convention = conventionOf(model, s.name);
            channels_.insert(channels_.end(), group.begin(), group.end());
        }
    };
    for (const PlotLine& line : scenario.plots) {
        std::vector<ChannelRef> cs;
        if (!resolveChannels(model, scenario.plant.network, line.channels, cs, bad)) {
            error = scenario.at(line.line) + ": plot: no output, input or probe named '" + quoteInput(bad) + "'";
            return false;
        }
        add("", cs, -INFINITY, INFINITY, true);
    }
    if (scenario.plots.empty())
        for (const PanelSpec& spec : model.plotPanels) {
            std::vector<ChannelRef> cs, one;
            for (const std::string& name : spec.channels)
                if (resolveChannels(model, scenario.plant.network, {name}, one, bad)) cs.push_back(one.front());
            if (!cs.empty()) add(spec.title + ": ", cs, spec.rangeLo, spec.rangeHi, false);
        }
    const double span = std::min(scenario.duration, to) - std::max(0.0, from);
    const long steps = std::min(scenario.steps(), long(std::ceil(std::max(0.0, span) / kHostStep)) + 1);
    stride_ = steps <= kMaxSamples ? 1 : (steps + kMaxSamples / 2 - 1) / (kMaxSamples / 2);
    time_.clear();
    bucket_.assign(channels_.size(), {});
    inBucket_ = 0;
    return true;
}

// Each step within the window is folded into the open bucket (NaN is kept only where a whole bucket is NaN).
StepObserver PlotRecorder::observer() {
    return [this](const StepView& v) {
        if (v.t < from_ || v.t > to_) return;
        if (inBucket_ == 0) bucketT0_ = v.t;
        bucketT1_ = v.t;
        for (size_t k = 0; k < channels_.size(); ++k) {
            const double x = v.value(channels_[k]);
            Extremes& e = bucket_[k];
            if (inBucket_ == 0 || std::isnan(e.lo)) {
                e = {x, x, v.step, v.step};
            } else if (!std::isnan(x)) {
                if (x < e.lo) e.lo = x, e.loAt = v.step;
                if (x > e.hi) e.hi = x, e.hiAt = v.step;
            }
        }
        if (++inBucket_ == stride_) closeBucket();
    };
}

void PlotRecorder::closeBucket() {
    if (inBucket_ == 0) return;
    const bool two = stride_ > 1;
    time_.push_back(bucketT0_);
    if (two) time_.push_back(bucketT1_);
    size_t k = 0;
    for (PlotPanel& p : panels_)
        for (PlotSeries& s : p.series) {
            const Extremes& e = bucket_[k++];
            const bool lowFirst = e.loAt <= e.hiAt;
            s.values.push_back(two ? (lowFirst ? e.lo : e.hi) : e.lo);
            if (two) s.values.push_back(lowFirst ? e.hi : e.lo);
        }
    inBucket_ = 0;
}

PlotData PlotRecorder::data(const ModelInfo& model, const RunReport& report) const {
    // The bucket still open at the end of the run is drawn too.
    PlotRecorder closed = *this;
    closed.closeBucket();
    PlotData d;
    d.title = model.name + ", " + formatG(report.startTime, 6) + " .. " + formatG(report.endTime, 6) + " s";
    d.time = std::move(closed.time_);
    d.panels = std::move(closed.panels_);
    d.axisFrom = std::max(from_, report.startTime);
    d.axisTo = std::min(to_, report.endTime);
    if (!(d.axisTo > d.axisFrom)) d.axisFrom = d.axisTo = NAN;  // the samples' own span
    else if (d.axisFrom > report.startTime || d.axisTo < report.endTime)
        d.title += ", shown " + formatG(d.axisFrom, 6) + " .. " + formatG(d.axisTo, 6) + " s";
    for (const plant::GridEvent& e : events_) d.events.push_back({e.t0, e.end(), eventLabel(e)});
    for (const FaultRecord& f : report.faults) {
        if (f.atRestoredStart) continue;  // raised before the resumed run: no raise of its own
        const bool counted = f.notCounted == NotCounted::No;
        d.markers.push_back({f.raised, counted ? faultLabel(f) : faultLabel(f) + " (not counted: " + kNotCountedTokens.words(f.notCounted) + ")", f.trip,
                             counted});
    }
    using Kind = PlotMarker::Kind;
    for (const ConverterStop& c : report.stops) {
        d.markers.push_back({c.at, c.runCommand ? "stop" : "stop (run command off)", false, true, Kind::Stop});
        if (!std::isnan(c.runningAgain)) d.markers.push_back({c.runningAgain, "running again", false, true, Kind::Restart});
    }
    // Changes after the first step's state.
    const auto changes = [&](const std::vector<StateChange>& h, Kind kind, const char* on, const char* off) {
        for (size_t i = 1; i < h.size(); ++i) d.markers.push_back({h[i].time, h[i].value > 0.5 ? on : off, false, true, kind});
    };
    changes(report.contactorChanges, Kind::Contactor, "stator contactor closed", "stator contactor open");
    changes(report.runCommandChanges, Kind::RunCommand, "run command on", "run command off");
    return d;
}

// SVG or PNG by the file name's ending, whole or not at all: a new file
// beside `path`, renamed onto it.
bool writePlot(const std::string& path, const PlotData& data, std::string& error) {
    const bool png = hasExtension(path, ".png");
    if (!png && !hasExtension(path, ".svg"))
        return plot::refuse(error, "'" + quotePath(path) + "': the file name must end in .svg or .png");
    std::string bytes;
    if (!(png ? renderPng(data, bytes, error) : renderSvg(data, bytes, error))) return false;
    const std::unique_ptr<OutputFile> f = OutputFile::open("plot", path, error);
    return f && f->write(bytes, error) && f->commit(error);
}

bool PlotRecorder::render(bool png, const ModelInfo& model, const RunReport& report, std::string& bytes,
                          std::string& error) const {
    const PlotData d = data(model, report);
    return png ? renderPng(d, bytes, error) : renderSvg(d, bytes, error);
}

}  // namespace simhost
