// The open-loop simhost scenario of Tarnveil and its channel description: a
// 1.0 pu grid, start after the PLL has locked, a dip to 0.5 pu at 2.0 s for
// 0.2 s; the low-voltage ride-through acts and nothing trips.
#include <algorithm>
#include <cmath>
#include <set>

#include <simhost/ChannelRef.h>
#include <simhost/Runner.h>
#include <simhost/Scenario.h>
#include "HostTestSupport.h"
#include "TestSupport.h"

namespace {

const simhost::ModelInfo& model() { return simhost::tarnveilModel(); }

int outputIndex(const std::string& name) { return simhost::channelIndex(model().outputs, name); }

TEST(TarnveilModelInfo, DescribesTheHostChannelsTheLibraryUses) {
    const auto& m = model();
    EXPECT_EQ(m.params.size(), 40u);
    EXPECT_EQ(m.inputs.size(), 49u);
    EXPECT_EQ(m.outputs.size(), 20u);
    EXPECT_GE(m.stateSlots * 8, 100);
    EXPECT_EQ(std::set<std::string>(m.inputs.begin(), m.inputs.end()).size(), m.inputs.size());
    EXPECT_EQ(std::set<std::string>(m.outputs.begin(), m.outputs.end()).size(), m.outputs.size());
    for (const auto& n : m.summary.stateOutputs) EXPECT_GE(outputIndex(n), 0) << n;
    for (const auto& f : m.summary.faultOutputs) EXPECT_GE(outputIndex(f.output), 0) << f.output;
    for (const auto& n : m.summary.finalOutputs) EXPECT_GE(outputIndex(n), 0) << n;
}

TEST(TarnveilScenario, DipToHalfVoltageSetsTheLowVoltageFlagAndNothingTrips) {
    svgtest::TempWorkDir dir;
    simhost::Scenario scenario;
    std::string error;
    ASSERT_TRUE(simhost::parseScenario(model().openLoopScenario, model(), scenario, error)) << error;
    EXPECT_EQ(scenario.steps(), 60000);

    // The first output each step: the modulation starts after the start command
    // and the reactive current goes to its limit during the dip.
    double maxBeforeStart = 0, maxNormal = 0, maxDip = 0, other = 0;
    simhost::RunOptions options;
    options.libraryPath = testsupport::libraryPath(model().libraryFile);
    options.observers.push_back([&](const simhost::StepView& v) {
        const double t = v.t;
        double& m = t < 0.3 ? maxBeforeStart : (t > 2.05 && t < 2.2 ? maxDip : (t > 1.0 && t < 2.0 ? maxNormal : other));
        m = std::max(m, std::fabs(v.outputs[0]));
    });
    simhost::RunReport report;
    ASSERT_TRUE(simhost::runScenario(model(), scenario, options, report, error)) << error;

    // Summary: LvActive 0 -> 1 shortly after 2.0 s -> 0 after the dip; no HV, no trips.
    const auto& lv = report.stateHistory[0];
    ASSERT_EQ(lv.size(), 3u);
    EXPECT_GT(lv[1].time, 2.0);
    EXPECT_LT(lv[1].time, 2.03);
    EXPECT_GT(lv[2].time, 2.2);
    EXPECT_LT(lv[2].time, 2.3);
    EXPECT_EQ(report.stateHistory[1].size(), 1u) << "HvActive stays 0";
    EXPECT_EQ(report.stateHistory[2].size(), 1u) << "TripLatch stays 0";
    EXPECT_TRUE(report.faults.empty()) << "no fault raised";
    const auto& out = report.lastOutputs;
    EXPECT_NEAR(out[outputIndex("FrequencyHz")], 50.0, 0.01);
    EXPECT_NEAR(out[outputIndex("GridP1Fil")], 0.5, 0.01);
    EXPECT_NEAR(out[outputIndex("PllPosDsFil")], 0.81, 0.01);

    EXPECT_EQ(maxBeforeStart, 0.0);
    const double normalAmplitude = 0.5 * std::sqrt(0.54 * 0.54 + 0.3 * 1.4142 * 0.3 * 1.4142);
    EXPECT_NEAR(maxNormal, normalAmplitude, 0.01);
    EXPECT_NEAR(maxDip, 0.5 * 1.414, 0.01) << "current magnitude at its limit";
}

}  // namespace
