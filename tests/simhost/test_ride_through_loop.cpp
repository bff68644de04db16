// Ride-through on Quellmark's DFIG network, closed loop: the default study's
// half-voltage dip is ridden through with capacitive current; a 0 pu dip of
// 625 ms stops the generator side without a fault and it runs again; a 20
// degree phase jump raises a trip-class fault while the converter keeps
// running. One run per scenario, shared by the tests that read it.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>

#include <simhost/ModelInfo.h>
#include <simhost/RideThrough.h>
#include <simhost/Runner.h>
#include "TestSupport.h"
#include <simhost/Text.h>

namespace {

struct LoopRun {
    simhost::RunReport report;
    std::string summary;
    // plant_IgridQ (the network's own reactive current into the grid, in the
    // source's running frame) averaged over 9.075 .. 9.15 s, the second half of
    // the default study's dip.
    double igridQDip = NAN;
};

const simhost::ModelInfo& quellmark() { return *simhost::findModel("quellmark"); }

std::string studyBase() {
    std::string text, error;
    const std::string path = std::string(EMT_SOURCE_DIR) + "/simhost/studies/ride_through_base.scn";
    EXPECT_TRUE(simhost::readFile(path, text, error)) << error;
    return text;
}

// The run of scenario `text`, taken once per test binary.
const LoopRun& runOf(const std::string& text) {
    static std::map<std::string, std::unique_ptr<LoopRun>> runs;
    auto& slot = runs[text];
    if (slot) return *slot;
    slot = std::make_unique<LoopRun>();
    const simhost::ModelInfo& m = quellmark();
    simhost::Scenario scenario;
    std::string error;
    EXPECT_TRUE(simhost::parseScenario(text, m, scenario, error)) << error;
    simhost::RunOptions options;
    options.libraryPath = testsupport::libraryPath(m.libraryFile);
    std::vector<simhost::ChannelRef> refs;
    std::string bad;
    EXPECT_TRUE(simhost::resolveChannels(m, scenario, {"plant_IgridQ"}, refs, bad));
    double sum = 0;
    long n = 0;
    options.observers.push_back([&](const simhost::StepView& v) {
        if (v.t >= 9.075 && v.t < 9.15) sum += v.value(refs.front()), ++n;
    });
    EXPECT_TRUE(simhost::runScenario(m, scenario, options, slot->report, error)) << error;
    if (n > 0) slot->igridQDip = sum / double(n);
    slot->summary = simhost::formatSummary(m, slot->report);
    return *slot;
}

const simhost::RideThroughEntry* entryAt(const LoopRun& r, const std::string& kind, double t0) {
    for (const auto& e : r.report.rideThrough)
        if (e.kind == kind && std::fabs(e.t0 - t0) < 1e-9) return &e;
    return nullptr;
}

// Rated current of the DFIG bus: 7 MW at unity power factor on the 1140 V
// line-to-line bus, phase peak: 7e6 / (1.5 x 1140 sqrt(2/3)).
const double kRatedPeakCurrent = 7e6 / (1.5 * 1140.0 * std::sqrt(2.0 / 3.0));

TEST(RideThroughLoop, DefaultStudyDipIsRiddenThroughWithCapacitiveCurrent) {
    const LoopRun& r = runOf(quellmark().defaultScenario);
    const auto* dip = entryAt(r, "dip", 9.0);
    ASSERT_NE(dip, nullptr) << r.summary;
    EXPECT_EQ(dip->verdict.verdict, simhost::Verdict::RideThrough);
    EXPECT_NEAR(dip->vResidualPu, 0.5, 0.01);  // the source at 0.5 pu behind a stiff bus
    EXPECT_GT(dip->iqPu, 0.5) << "capacitive, supporting the voltage";
    // The network's own reactive current over the same half of the dip agrees.
    EXPECT_NEAR(dip->iqPu, r.igridQDip / kRatedPeakCurrent, 0.03);
    EXPECT_GT(dip->iqRiseS, 0.0);
    EXPECT_LT(dip->iqRiseS, 0.15);
    EXPECT_TRUE(dip->pRecovery.recovered);
    EXPECT_LT(dip->pRecovery.seconds, 1.0);
    EXPECT_TRUE(dip->vdcRecovery.recovered);
    EXPECT_NE(r.summary.find("ride-through (per grid event"), std::string::npos) << r.summary;
    EXPECT_NE(r.summary.find("  dip 9 .. 9.15 s: ride-through; voltage 0.49"), std::string::npos) << r.summary;
    EXPECT_TRUE(r.report.stops.empty()) << "the stop at 13 s is commanded";
}

TEST(RideThroughLoop, ZeroVoltageDipStopsTheGeneratorSideWithoutAFaultAndItRunsAgain) {
    const LoopRun& r = runOf(quellmark().defaultScenario + "grid dip 8 0.625 0.0\n");
    const auto* dip = entryAt(r, "dip", 8.0);
    ASSERT_NE(dip, nullptr) << r.summary;
    EXPECT_EQ(dip->verdict.verdict, simhost::Verdict::Restarted);
    EXPECT_NEAR(dip->verdict.stoppedAt, 8.545, 0.005);
    EXPECT_NEAR(dip->verdict.restartedAt, 10.83, 0.05);
    EXPECT_NEAR(dip->vResidualPu, 0.0, 1e-6);
    EXPECT_GT(dip->iqPu, 0.3) << "measured in the frame held through the zero voltage";
    // The summary: no trip-class fault, one stop, with its state and when it ran again.
    ASSERT_EQ(r.report.stops.size(), 1u);
    const simhost::ConverterStop& s = r.report.stops[0];
    EXPECT_DOUBLE_EQ(s.at, dip->verdict.stoppedAt);
    EXPECT_DOUBLE_EQ(s.runningAgain, dip->verdict.restartedAt);
    EXPECT_NE(s.state.find("gsc_SeqStatus GSC_SEQ_TORQUE_DISABLING"), std::string::npos) << s.state;
    for (const std::string& f : s.faultsActive) EXPECT_EQ(f.rfind("alarm ", 0), 0u) << f;
    EXPECT_FALSE(r.report.tripped);
    EXPECT_NE(r.summary.find("  no trip-class fault counted;"), std::string::npos) << r.summary;
    EXPECT_NE(r.summary.find("  converter stopped at 8.54"), std::string::npos) << r.summary;
    EXPECT_NE(r.summary.find("), running again at 10.8"), std::string::npos) << r.summary;
}

TEST(RideThroughLoop, PhaseJumpRaisesATripClassFaultWhileTheConverterKeepsRunning) {
    const LoopRun& r = runOf(studyBase() + "grid jump 5 20\n");
    const auto* jump = entryAt(r, "jump", 5.0);
    ASSERT_NE(jump, nullptr) << r.summary;
    EXPECT_EQ(jump->verdict.verdict, simhost::Verdict::RideThrough);
    bool tripClass = false;
    for (const auto& f : jump->faults) tripClass = tripClass || (f.trip && f.name == "Fault_Stator_OverCurrentBTrip (328)");
    EXPECT_TRUE(tripClass);
    EXPECT_TRUE(r.report.stops.empty());
    EXPECT_TRUE(r.report.tripped) << "a counted trip-class fault";
    EXPECT_NE(r.summary.find("tripped: TRIP-class fault Fault_Stator_OverCurrentBTrip (328) @5.01485 s, the converter "
                             "kept running"),
              std::string::npos)
        << r.summary;
    EXPECT_TRUE(jump->pRecovery.recovered);
}

}  // namespace
