// The panels a run hands the plot writer: the model's default set or the
// scenario's plot lines, one sample per kept step, sequence states as step
// lines with their names, and a marker at each fault raised.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <simhost/ModelInfo.h>
#include <simhost/plant/Network.h>
#include <simhost/plot/RunPlot.h>
#include <simhost/Runner.h>
#include "TestSupport.h"

namespace {

struct PlotRun {
    simhost::PlotData data;
    simhost::RunReport report;
};

PlotRun plotRun(const std::string& model, const std::string& text, double from = 0.0, double to = INFINITY) {
    const simhost::ModelInfo& m = *simhost::findModel(model);
    simhost::Scenario scenario;
    std::string error;
    PlotRun out;
    EXPECT_TRUE(simhost::parseScenario(text, m, scenario, error)) << error;
    simhost::PlotRecorder plot;
    EXPECT_TRUE(plot.setup(m, scenario, error, from, to)) << error;
    simhost::RunOptions options;
    options.libraryPath = testsupport::libraryPath(m.libraryFile);
    options.observers.push_back(plot.observer());
    testsupport::StdoutCapture quiet;  // the library's own messages
    EXPECT_TRUE(simhost::runScenario(m, scenario, options, out.report, error)) << error;
    out.data = plot.data(m, out.report);
    return out;
}

const simhost::PlotPanel* panel(const simhost::PlotData& d, const std::string& title) {
    for (const auto& p : d.panels)
        if (p.title == title) return &p;
    return nullptr;
}

TEST(RunPlot, DefaultPanelsCarryStatesAsNamedStepLinesAndFaultMarkers) {
    const PlotRun r = plotRun("quellmark", "network dfig\nduration 0.2\nspeed = const 1750\nStart = const 1\n");
    EXPECT_EQ(r.data.time.size(), 4000u);
    EXPECT_EQ(r.data.title, "quellmark, 0 .. 0.2 s");
    EXPECT_EQ(r.data.panels.size(), simhost::findModel("quellmark")->plotPanels.size());
    for (const auto& p : r.data.panels)
        for (const auto& s : p.series) EXPECT_EQ(s.values.size(), r.data.time.size()) << p.title << " " << s.name;

    const simhost::PlotPanel* seq = panel(r.data, "Main sequence: seq_Status");
    ASSERT_NE(seq, nullptr);
    ASSERT_GE(seq->series.size(), 1u);
    ASSERT_FALSE(seq->series[0].values.empty());
    EXPECT_TRUE(seq->series[0].stepLine);
    EXPECT_NE(std::find(seq->stateNames.begin(), seq->stateNames.end(), std::pair<double, std::string>{5, "SEQ_RUNNING"}),
              seq->stateNames.end());
    EXPECT_EQ(seq->series[0].values.back(), 2.0);  // SEQ_GRID_STARTING at 0.2 s

    const simhost::PlotPanel* dc = panel(r.data, "DC link: lsc_VdcFbk, lsc_VdcRef, plant_Vdc [V]");
    ASSERT_NE(dc, nullptr);
    ASSERT_EQ(dc->series.size(), 3u);
    EXPECT_FALSE(dc->series[0].stepLine);
    EXPECT_EQ(dc->series[2].unit, "V");  // probes bring their unit

    ASSERT_EQ(r.data.markers.size(), 1u);
    // A trip of the start-up: drawn apart, and its label says why it does not count.
    EXPECT_EQ(r.data.markers[0].label, "Fault_GridSeqNotInited (17) (not counted: during start-up)");
    EXPECT_TRUE(r.data.markers[0].trip);
    EXPECT_FALSE(r.data.markers[0].counted);
    EXPECT_DOUBLE_EQ(r.data.markers[0].time, 0.00085);
}

TEST(RunPlot, PlotLinesReplaceTheDefaultPanels) {
    struct Case {
        std::string model, text;
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        {"quellmark", "network none\nduration 0.01\nplot lsc_VdcFbk Start\nplot seq_Status\n",
         {"lsc_VdcFbk [V]", "Start", "seq_Status"}},
        {"quellmark", "network dfig\nduration 0.01\nplot plant_Vdc plant_IsMag\nplot plant_Vdc\n",
         {"plant_Vdc [V]", "plant_IsMag [A]", "plant_Vdc [V]"}},
        // Mixed units: one panel per unit, powers on one axis, in the order each first appears.
        {"quellmark", "network dfig\nduration 0.01\nplot plant_Pbus plant_BusVa plant_Qbus lsc_VdcFbk\n",
         {"plant_Pbus, plant_Qbus [W, var]", "plant_BusVa, lsc_VdcFbk [V]"}},
        {"morrowfen", "duration 0.01\nplot FaultWord\n", {"FaultWord"}},
    };
    for (const Case& c : cases) {
        const PlotRun r = plotRun(c.model, c.text);
        ASSERT_EQ(r.data.panels.size(), c.titles.size()) << c.text;
        for (size_t i = 0; i < c.titles.size(); ++i) EXPECT_EQ(r.data.panels[i].title, c.titles[i]) << c.text;
    }
    // A split line is said, at its line.
    simhost::Scenario split;
    std::string error;
    ASSERT_TRUE(simhost::parseScenario(
        "network dfig\nduration 0.01\nplot plant_Pbus plant_Qbus plant_BusVa\nplot plant_Pbus plant_Qbus\n",
        *simhost::findModel("quellmark"), split, error))
        << error;
    EXPECT_EQ(split.warnings, std::vector<std::string>{"line 3: warning: plot: the channels are in W, var, V: drawn as "
                                                       "2 panels, one per unit (W, var and VA share one)"});
    // Morrowfen's fault word: one marker per bit, named.
    const PlotRun mf = plotRun("morrowfen", "duration 0.01\nplot FaultWord\n");
    ASSERT_FALSE(mf.data.markers.empty());
    for (const auto& m : mf.data.markers) EXPECT_NE(m.label.find(" (bit "), std::string::npos) << m.label;
}

// The model's default scenario run for `seconds`.
std::string defaultFor(const std::string& model, const std::string& seconds) {
    std::string text = simhost::findModel(model)->defaultScenario;
    const std::size_t at = text.find("\nduration ") + 1, end = text.find('\n', at);
    return text.replace(at, end - at, "duration " + seconds);
}

// Each default panel: its title's unit is its channels' units as `simhost
// channels` declares them, and its channels share one axis; the torque
// panel's sign is what each of its channels reads while the machine
// generates; Tarnveil's frequency keeps the range of a frequency.
TEST(RunPlot, DefaultPanelsTakeTheirUnitsAndSignsFromTheirChannels) {
    const struct Case {
        std::string model, seconds;
    } cases[] = {{"quellmark", "4"}, {"tarnveil", "0.2"}, {"morrowfen", "0.2"}};
    std::map<std::string, PlotRun> runs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const simhost::ModelInfo& m = *simhost::findModel(c.model);
        const PlotRun& r = runs[c.model] = plotRun(c.model, defaultFor(c.model, c.seconds));
        std::map<std::string, std::string> declared;  // as `simhost channels` lists them
        for (const auto* table : {&m.outputChannels, &m.inputChannels})
            for (const auto& ch : *table) declared.emplace(ch.name, ch.unit);
        const simhost::plant::NetworkEntry* net = simhost::plant::findNetwork(r.report.network);
        ASSERT_NE(net, nullptr) << r.report.network;
        for (const auto& probe : net->probes) declared.emplace(probe.name, probe.unit);
        for (const auto& p : r.data.panels) {
            std::string units;
            std::set<std::string> axes;
            for (const auto& s : p.series) {
                ASSERT_TRUE(declared.count(s.name)) << s.name;
                EXPECT_EQ(s.unit, simhost::plotUnit(declared[s.name])) << s.name;
                axes.insert(simhost::plotAxisOf(s.unit));
                if (!s.unit.empty() && units.find(s.unit) == std::string::npos)
                    units += (units.empty() ? "" : ", ") + s.unit;
            }
            EXPECT_EQ(axes.size(), 1u) << p.title;
            EXPECT_EQ(p.title.find(" [pu]") != std::string::npos, units == "pu") << p.title;
            if (!units.empty()) {
                EXPECT_EQ(p.title.substr(p.title.size() - units.size() - 3), " [" + units + "]");
            }
        }
    }
    // Generating from 3.5 s: P delivered to the grid, and both torques below 0 as the title says.
    const PlotRun& q = runs["quellmark"];
    const simhost::PlotPanel* torque = panel(q.data, "Torque (< 0 generating): gsc_TorqueCmdIn, plant_Te [N m]");
    const simhost::PlotPanel* power =
        panel(q.data, "Power at the grid (P, Q > 0 delivered): plant_Pbus, plant_Qbus [W, var]");
    ASSERT_NE(torque, nullptr);
    ASSERT_NE(power, nullptr);
    ASSERT_GE(power->series.size(), 1u);
    ASSERT_FALSE(power->series[0].values.empty());
    ASSERT_GT(power->series[0].values.back(), 1e6);
    for (const auto& s : torque->series) {
        ASSERT_FALSE(s.values.empty()) << s.name;
        EXPECT_LT(s.values.back(), -1e4) << s.name;
    }
    // The frequency reads 0 before its first computation; the panel keeps a frequency's range.
    const PlotRun& t = runs["tarnveil"];
    const simhost::PlotPanel* f = panel(t.data, "Frequency: FrequencyHz [Hz]");
    ASSERT_NE(f, nullptr);
    ASSERT_GE(f->series.size(), 1u);
    ASSERT_FALSE(f->series[0].values.empty());
    EXPECT_EQ(f->series[0].values.front(), 0.0);
    EXPECT_LT(f->rangeLo, 47.0);
    EXPECT_GT(f->rangeHi, 53.0);
    EXPECT_GT(f->rangeLo, 0.0);
}

double seriesMax(const simhost::PlotSeries& s) {
    double hi = -INFINITY;
    for (double v : s.values) hi = std::max(hi, v);
    return hi;
}

// A long run is folded into buckets, yet every step reaches the plot: a
// one-step spike at a step that a keep-every-n-th sampling would skip, and the
// bus-voltage peak of the Tarnveil study equal to the summary's.
TEST(RunPlot, EveryStepReachesThePlotsExtremes) {
    // 2 s = 40,000 steps, more than the plot keeps one by one; the torque
    // command is 7 on step 20,003 alone.
    const PlotRun q = plotRun("quellmark",
                              "network none\nduration 2\nplot TorqueCommand\n"
                              "TorqueCommand = pwl 0 0 1.0001 0 1.00015 7 1.0002 0\n");
    ASSERT_EQ(q.data.panels.size(), 1u);
    ASSERT_EQ(q.data.panels[0].series.size(), 1u);
    const simhost::PlotSeries& torque = q.data.panels[0].series[0];
    ASSERT_FALSE(torque.values.empty());
    ASSERT_EQ(torque.values.size(), q.data.time.size());
    EXPECT_LE(q.data.time.size(), 20000u);
    EXPECT_EQ(seriesMax(torque), 7.0);
    const auto at = std::max_element(torque.values.begin(), torque.values.end()) - torque.values.begin();
    EXPECT_NEAR(q.data.time[std::size_t(at)], 1.00015, 5 * 5e-5);  // within its bucket

    // The converter without its DC side's limit, so that the swell's end gives a spike.
    const PlotRun t = plotRun("tarnveil", simhost::findModel("tarnveil")->defaultScenario +
                                              "plant converter_VoltageLimit 0\nplot plant_BusV\n");
    const auto& names = t.report.probeNames;
    const auto bus = std::find(names.begin(), names.end(), "plant_BusV") - names.begin();
    ASSERT_LT(std::size_t(bus), names.size());
    ASSERT_LT(std::size_t(bus), t.report.probeMax.size());
    ASSERT_EQ(t.data.panels.size(), 1u);
    ASSERT_GE(t.data.panels[0].series.size(), 1u);
    EXPECT_GT(t.report.probeMax[std::size_t(bus)], 1.5);  // the 1 ms spike at the end of the swell (about 1.63 pu)
    EXPECT_EQ(seriesMax(t.data.panels[0].series[0]), t.report.probeMax[std::size_t(bus)]);
}

// A window of the run (--from/--to) is the plot's time axis; the grid events
// come with their kind and size.
TEST(RunPlot, AWindowSetsTheAxisAndGridEventsAreNamed) {
    const PlotRun r = plotRun("tarnveil", simhost::findModel("tarnveil")->defaultScenario, 2.4, 4.0);
    EXPECT_DOUBLE_EQ(r.data.axisFrom, 2.4);
    EXPECT_DOUBLE_EQ(r.data.axisTo, 4.0);
    ASSERT_FALSE(r.data.time.empty());
    EXPECT_GE(r.data.time.front(), 2.4);
    EXPECT_LE(r.data.time.back(), 4.0);
    std::vector<std::string> labels;
    for (const auto& e : r.data.events) labels.push_back(e.label);
    ASSERT_EQ(labels, (std::vector<std::string>{"dip 0.5 pu", "dip 0.5/1/1 pu", "swell 1.2 pu", "dip 0.5 pu"}));
    EXPECT_DOUBLE_EQ(r.data.events[0].t0, 2.5);
    EXPECT_DOUBLE_EQ(r.data.events[0].t1, 2.65);
    // A window past the end of the run: the axis ends with the run.
    const PlotRun q = plotRun("quellmark", "network none\nduration 0.2\n", 0.05, 5.0);
    EXPECT_DOUBLE_EQ(q.data.axisTo, q.report.endTime);
}

}  // namespace

namespace {

// The markers of one kind, in time order.
std::vector<simhost::PlotMarker> markersOf(const simhost::PlotData& d, simhost::PlotMarker::Kind kind) {
    std::vector<simhost::PlotMarker> out;
    for (const simhost::PlotMarker& m : d.markers)
        if (m.kind == kind) out.push_back(m);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
    return out;
}

// What the plot makes of a hand-made run record for a quellmark scenario.
simhost::PlotData plotOfRecord(const std::string& text, const simhost::RunReport& report) {
    const simhost::ModelInfo& m = *simhost::findModel("quellmark");
    simhost::Scenario scenario;
    std::string error;
    EXPECT_TRUE(simhost::parseScenario(text, m, scenario, error)) << error;
    simhost::PlotRecorder plot;
    EXPECT_TRUE(plot.setup(m, scenario, error)) << error;
    return plot.data(m, report);
}

// The plot tells a trip's story from the run's record: a stop of the
// converter where the record has it, the stator contactor's changes on
// network dfig and the run command's, each a marker of its own kind with its
// style named in the key.
TEST(RunPlot, StopsTheContactorAndTheRunCommandAreMarkedFromTheRecord) {
    using Kind = simhost::PlotMarker::Kind;
    const PlotRun r = plotRun("quellmark", "network dfig\nduration 3.4\nspeed = const 1750\nStart = step 3 1 0\n");
    ASSERT_GE(r.report.stops.size(), 1u);
    const auto stops = markersOf(r.data, Kind::Stop);
    ASSERT_EQ(stops.size(), r.report.stops.size());
    EXPECT_EQ(stops[0].time, r.report.stops[0].at);
    EXPECT_EQ(stops[0].label, "stop (run command off)");
    // The contactor closed once the converter synchronised and opened after the stop.
    const auto& closing = r.report.contactorChanges;
    ASSERT_EQ(closing.size(), 3u);
    EXPECT_EQ(closing[0].value, 0.0);
    EXPECT_EQ(closing[1].value, 1.0);
    EXPECT_EQ(closing[2].value, 0.0);
    EXPECT_LT(closing[1].time, 3.0);
    EXPECT_GT(closing[2].time, stops[0].time);
    const auto contactor = markersOf(r.data, Kind::Contactor);
    ASSERT_EQ(contactor.size(), 2u);
    EXPECT_EQ(contactor[0].time, closing[1].time);
    EXPECT_EQ(contactor[0].label, "stator contactor closed");
    EXPECT_EQ(contactor[1].time, closing[2].time);
    EXPECT_EQ(contactor[1].label, "stator contactor open");
    const auto command = markersOf(r.data, Kind::RunCommand);
    ASSERT_EQ(command.size(), 1u);
    EXPECT_NEAR(command[0].time, 3.0, 1e-9);
    EXPECT_EQ(command[0].label, "run command off");
    std::string svg, error;
    ASSERT_TRUE(simhost::renderSvg(r.data, svg, error)) << error;
    for (const char* part : {"converter stop", "stator contactor", "run command", "class=\"marker stop\"",
                             "class=\"marker contactor\"", "class=\"marker command\""})
        EXPECT_NE(svg.find(part), std::string::npos) << part;
    // Tarnveil's default run: its run command comes on at 0.5 s; no contactor on its network.
    const PlotRun t = plotRun("tarnveil", std::string(simhost::findModel("tarnveil")->defaultScenario), 0.0, 1.0);
    const auto on = markersOf(t.data, Kind::RunCommand);
    ASSERT_GE(on.size(), 1u);
    EXPECT_NEAR(on[0].time, 0.5, 1e-9);
    EXPECT_EQ(on[0].label, "run command on");
    EXPECT_TRUE(t.report.contactorChanges.empty());
}

// The default run's stop at 13 s: the run command's change and the stop (and
// the trip that the open safety chain raises) come at one instant, and their
// labels stand one under the other on one side of their common line, the
// stop's on top; the stator contactor's opening 78.5 ms later keeps a label
// of its own; no two labels overlap.
TEST(RunPlot, TheDefaultRunsLabelsAtItsStopAreStackedNotOverlapping) {
    const PlotRun r = plotRun("quellmark", simhost::findModel("quellmark")->defaultScenario);
    std::string svg, error;
    ASSERT_TRUE(simhost::renderSvg(r.data, svg, error)) << error;
    struct Label {
        double line, x, y;
        std::string text;
    };
    std::vector<Label> labels;
    // <g class="marker-label ..."><line x1="L" .../><text x="X" y="Y" ...>TEXT</text>
    const auto attribute = [&](size_t from, size_t until, const std::string& name) {
        const size_t at = svg.find(" " + name + "=\"", from);
        EXPECT_LT(at, until) << name;
        if (at >= until) return 0.0;
        return std::stod(svg.substr(at + name.size() + 3));
    };
    for (size_t g = svg.find("<g class=\"marker-label"); g != std::string::npos;
         g = svg.find("<g class=\"marker-label", g + 1)) {
        const size_t line = svg.find("<line", g), text = svg.find("<text", g), close = svg.find("</text>", g);
        ASSERT_TRUE(line < text && text < close && close != std::string::npos) << svg.substr(g, 200);
        const size_t body = svg.find('>', text) + 1;
        ASSERT_LE(body, close);
        labels.push_back({attribute(line, text, "x1"), attribute(text, body, "x"), attribute(text, body, "y"),
                          svg.substr(body, close - body)});
    }
    const auto find = [&](const std::string& text) -> const Label* {
        for (const Label& l : labels)
            if (l.text == text) return &l;
        return nullptr;
    };
    const Label *stop = find("stop (run command off)"), *command = find("run command off"),
                *open = find("stator contactor open");
    ASSERT_TRUE(stop && command && open) << labels.size();
    EXPECT_EQ(command->line, stop->line);
    EXPECT_NE(open->line, stop->line);
    std::vector<const Label*> stack;
    for (const Label& l : labels)
        if (l.line == stop->line) stack.push_back(&l);
    std::sort(stack.begin(), stack.end(), [](const Label* a, const Label* b) { return a->y < b->y; });
    ASSERT_GE(stack.size(), 2u);
    EXPECT_EQ(stack[0], stop);
    for (std::size_t k = 1; k < stack.size(); ++k) {
        EXPECT_EQ(stack[k]->y - stack[k - 1]->y, 11) << stack[k]->text;                        // the next row
        EXPECT_EQ(stack[k]->x > stop->line, stack[0]->x > stop->line) << stack[k]->text;  // one side
    }
    for (const Label& a : labels)
        for (const Label& b : labels)
            if (&a != &b && a.y == b.y) {
                EXPECT_TRUE(a.x + 6.0 * double(a.text.size()) <= b.x || b.x + 6.0 * double(b.text.size()) <= a.x)
                    << "'" << a.text << "' and '" << b.text << "'";
            }
}

// A restart is marked where the record says the converter ran again, in its
// own style; a stop with its run command on is a plain "stop".
TEST(RunPlot, ARestartIsMarkedWhereTheRecordSaysTheConverterRanAgain) {
    using Kind = simhost::PlotMarker::Kind;
    simhost::RunReport report;
    report.startTime = 0, report.endTime = 4;
    report.stops.push_back({});
    report.stops.back().at = 1.5;
    report.stops.back().runningAgain = 3.25;
    simhost::PlotData d = plotOfRecord("network dfig\nduration 4\nspeed = const 1750\nStart = const 1\n", report);
    // Samples of one panel to draw the markers over (no run made any).
    d.time = {0, 4};
    d.panels.resize(1);
    d.panels[0].series.resize(1);
    d.panels[0].series[0].values = {0, 1};
    const auto stops = markersOf(d, Kind::Stop), again = markersOf(d, Kind::Restart);
    ASSERT_EQ(stops.size(), 1u);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(stops[0].label, "stop");
    EXPECT_EQ(again[0].time, 3.25);
    EXPECT_EQ(again[0].label, "running again");
    std::string svg, error;
    ASSERT_TRUE(simhost::renderSvg(d, svg, error)) << error;
    EXPECT_NE(svg.find("converter running again"), std::string::npos);
    EXPECT_NE(svg.find("class=\"marker restart\""), std::string::npos);
}

// A fault that a resumed run finds active at its first step was raised in
// the snapshot's run: the plot marks no raise of it at the restored start,
// while a fault raised later in the resumed run is marked.
TEST(RunPlot, AFaultActiveAtTheRestoredStartIsNotMarkedAsRaised) {
    using Kind = simhost::PlotMarker::Kind;
    simhost::RunReport report;
    report.startTime = 3.8, report.endTime = 6;
    report.faults.resize(2);
    report.faults[0].name = "Fault_StatorCTError";
    report.faults[0].value = 47;
    report.faults[0].trip = true;
    report.faults[0].raised = 3.8;
    report.faults[0].atRestoredStart = true;
    report.faults[1].name = "Fault_GridAcLineTran";
    report.faults[1].value = 48;
    report.faults[1].raised = 4.25;
    const simhost::PlotData d = plotOfRecord("network dfig\nduration 6\nspeed = const 1800\nStart = const 1\n", report);
    const auto faults = markersOf(d, Kind::Fault);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].time, 4.25);
    EXPECT_NE(faults[0].label.find("Fault_GridAcLineTran"), std::string::npos) << faults[0].label;
}

}  // namespace
