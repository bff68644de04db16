// Tarnveil on the svg network with its default DC side, in closed loop: the
// converter's line voltages reach at most V_dc, which binds in the transients
// of the default study's swell and keeps the bus far below what the
// unlimited converter drives it to, while the controller still reaches the
// capacitive current of its own limit on a 1 pu grid (0.89 of rated: the
// reference at its limit less the proportional loop's standing error),
// exactly as without a limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include <simhost/Runner.h>
#include <simhost/Scenario.h>
#include <simhost/plant/TarnveilPlant.h>
#include "TestSupport.h"

namespace {

struct Figures {
    double busMax = 0;       // pu of the rated phase peak
    double convIMean = 0;    // peak pu, mean over the last 0.2 s
    double convQMean = 0;    // pu, the same window
    long limitSteps = 0;     // steps at the voltage limit
    long limitStepsLate = 0; // of them in the last 0.2 s
};

Figures run(const std::string& text) {
    const simhost::ModelInfo& model = simhost::tarnveilModel();
    simhost::Scenario sc;
    std::string error;
    EXPECT_TRUE(simhost::parseScenario(text, model, sc, error)) << error;
    Figures f;
    const double end = sc.duration;
    int busV = -1, convI = -1, convQ = -1;
    long n = 0, before = 0;
    simhost::RunOptions o;
    o.libraryPath = testsupport::libraryPath(model.libraryFile);
    o.observers.push_back([&](const simhost::StepView& v) {
        const auto* net = dynamic_cast<const simhost::plant::TarnveilPlant*>(v.network);
        if (!net) return;
        if (busV < 0) {
            const auto& names = net->probeNames();
            auto at = [&](const char* p) { return int(std::find(names.begin(), names.end(), p) - names.begin()); };
            busV = at("plant_BusV"), convI = at("plant_ConvI"), convQ = at("plant_ConvQ");
        }
        f.busMax = std::max(f.busMax, v.probes[size_t(busV)]);
        if (v.t > end - 0.2) {
            if (n == 0) before = net->voltageLimit().steps;
            f.convIMean += v.probes[size_t(convI)], f.convQMean += v.probes[size_t(convQ)], ++n;
        }
        f.limitSteps = net->voltageLimit().steps;
    });
    simhost::RunReport report;
    {
        testsupport::StdoutCapture quiet;  // the library's console text
        EXPECT_TRUE(simhost::runScenario(model, sc, o, report, error)) << error;
    }
    if (n > 0) f.convIMean /= double(n), f.convQMean /= double(n);
    f.limitStepsLate = f.limitSteps - before;
    return f;
}

TEST(SvgDcSide, TheDefaultDcSideLimitsTheSwellsTransientsAndLeavesTheStudyAsItWas) {
    const std::string study = simhost::tarnveilModel().defaultScenario;
    const Figures dc = run(study), unlimited = run(study + "plant converter_VoltageLimit 0\n");
    EXPECT_GT(dc.limitSteps, 10) << "the limit binds";
    EXPECT_LT(dc.busMax, 1.3) << "the bus stays within 1.3 pu";
    EXPECT_GT(unlimited.busMax, 1.6) << "an unlimited converter drives it beyond 1.6 pu";
    // The steady operation at the study's end is that of the unlimited converter.
    EXPECT_EQ(dc.limitStepsLate, 0);
    EXPECT_NEAR(dc.convQMean, unlimited.convQMean, 1e-4);
    EXPECT_NEAR(dc.convIMean, unlimited.convIMean, 1e-4);
}

TEST(SvgDcSide, TheControllerReachesTheCapacitiveCurrentOfItsOwnLimitOnAOnePuGrid) {
    // The reactive reference at its capacitive limit (a command beyond rating) at 1 pu.
    const std::string text = "network svg\nduration 2\nStart = step 0.5 0 1\nControlMode = const 1\n"
                             "QCmd = pwl 0 0 1 0 1 -1.2 2 -1.2\n";
    const Figures dc = run(text), unlimited = run(text + "plant converter_VoltageLimit 0\n");
    EXPECT_EQ(dc.limitStepsLate, 0) << "the limit does not bind in steady state";
    EXPECT_NEAR(dc.convIMean, unlimited.convIMean, 1e-6);
    EXPECT_NEAR(dc.convQMean, unlimited.convQMean, 1e-6);
    // Peak pu: the reactive reference at its limit 1.414 (rated) less the
    // proportional loop's error, 0.89 of rated.
    EXPECT_NEAR(dc.convIMean / std::sqrt(2.0), 0.89, 0.005);
    EXPECT_LT(dc.convQMean, -0.93);
    // Below what the controller needs there (about 2.05 x the phase peak) the
    // DC side holds the converter at its limit and the current off its rating.
    const Figures low = run(text + "plant dc_Voltage 1.9\n");
    EXPECT_GT(low.limitStepsLate, 1000);
    EXPECT_GT(std::fabs(low.convIMean - dc.convIMean), 0.05) << low.convIMean;
}

}  // namespace
