// The panels a run hands the plot writer: the model's default set or the
// scenario's plot lines, one sample per kept step, sequence states as step
// lines with their names, and a marker at each fault raised.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <simhost/ModelInfo.h>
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
    EXPECT_TRUE(seq->series[0].stepLine);
    EXPECT_NE(std::find(seq->stateNames.begin(), seq->stateNames.end(), std::pair<double, std::string>{5, "SEQ_RUNNING"}),
              seq->stateNames.end());
    EXPECT_EQ(seq->series[0].values.back(), 2.0);  // SEQ_GRID_STARTING at 0.2 s

    const simhost::PlotPanel* dc = panel(r.data, "DC link: lsc_VdcFbk, lsc_VdcRef, plant_Vdc [V]");
    ASSERT_NE(dc, nullptr);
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
         {"lsc_VdcFbk, Start", "seq_Status"}},
        {"quellmark", "network dfig\nduration 0.01\nplot plant_Vdc plant_IsMag\nplot plant_Vdc\n",
         {"plant_Vdc, plant_IsMag", "plant_Vdc [V]"}},
        {"morrowfen", "duration 0.01\nplot FaultWord\n", {"FaultWord"}},
    };
    for (const Case& c : cases) {
        const PlotRun r = plotRun(c.model, c.text);
        ASSERT_EQ(r.data.panels.size(), c.titles.size()) << c.text;
        for (size_t i = 0; i < c.titles.size(); ++i) EXPECT_EQ(r.data.panels[i].title, c.titles[i]) << c.text;
    }
    // Morrowfen's fault word: one marker per bit, named.
    const PlotRun mf = plotRun("morrowfen", "duration 0.01\nplot FaultWord\n");
    ASSERT_FALSE(mf.data.markers.empty());
    for (const auto& m : mf.data.markers) EXPECT_NE(m.label.find(" (bit "), std::string::npos) << m.label;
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
    const simhost::PlotSeries& torque = q.data.panels[0].series[0];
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
    EXPECT_EQ(labels, (std::vector<std::string>{"dip 0.5 pu", "dip 0.5/1/1 pu", "swell 1.2 pu", "dip 0.5 pu"}));
    EXPECT_DOUBLE_EQ(r.data.events[0].t0, 2.5);
    EXPECT_DOUBLE_EQ(r.data.events[0].t1, 2.65);
    // A window past the end of the run: the axis ends with the run.
    const PlotRun q = plotRun("quellmark", "network none\nduration 0.2\n", 0.05, 5.0);
    EXPECT_DOUBLE_EQ(q.data.axisTo, q.report.endTime);
}

}  // namespace
