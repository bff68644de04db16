// Ride-through in closed loop. Quellmark on its DFIG network: the default
// study's half-voltage dip is ridden through with capacitive current; a 0 pu
// dip of 625 ms stops the generator side without a fault and it runs again; a
// 20 degree phase jump raises a trip-class fault while the converter keeps
// running; events after the end of the run, a window cut by it and a second
// dip close after the first. Tarnveil runs through its own under-voltage trip;
// Morrowfen stops twice in a 0 pu dip; its voltage-deviation law shows its
// gain as the k-factor. One run per scenario, shared by the tests that read it.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include <simhost/ModelInfo.h>
#include <simhost/measure/RideThrough.h>
#include <simhost/report/RideThroughText.h>
#include <simhost/Runner.h>
#include "ClosedLoopRun.h"
#include "ScenarioVariant.h"
#include "TestSupport.h"
#include <simhost/files/FileRead.h>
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

using testsupport::variant;

// No stop of the run with its run command on.
bool noStopWhileCommanded(const simhost::RunReport& r) {
    for (const simhost::ConverterStop& s : r.stops)
        if (s.runCommand) return false;
    return true;
}

std::string studyBase() {
    std::string text, error;
    const std::string path = std::string(EMT_SOURCE_DIR) + "/simhost/studies/ride_through_base.scn";
    EXPECT_TRUE(simhost::readFile(path, text, error)) << error;
    return text;
}

// The run of scenario `text` of `model`, taken once per test binary.
const LoopRun& runOf(const std::string& text, const std::string& model = "quellmark") {
    static std::map<std::string, std::unique_ptr<LoopRun>> runs;
    auto& slot = runs[model + "\n" + text];
    if (slot) return *slot;
    slot = std::make_unique<LoopRun>();
    const simhost::ModelInfo& m = *simhost::findModel(model);
    std::vector<simhost::ChannelRef> refs;
    std::string bad;
    double sum = 0;
    long n = 0;
    const auto observeIgridQ = [&](const simhost::Scenario& scenario, simhost::RunOptions& options) {
        if (simhost::resolveChannels(m, scenario.plant.network, {"plant_IgridQ"}, refs, bad))
            options.observers.push_back([&](const simhost::StepView& v) {
                if (v.t >= 9.075 && v.t < 9.15) sum += v.value(refs.front()), ++n;
            });
    };
    testsupport::runClosedLoop(m, text, slot->report, observeIgridQ);
    if (n > 0) slot->igridQDip = sum / double(n);
    slot->summary = simhost::formatSummary(m, slot->report);
    for (const auto& e : slot->report.rideThrough) {  // every entry reads back from its JSON
        simhost::RideThroughEntry back;
        std::string error;
        EXPECT_TRUE(simhost::fromJson(simhost::toJsonValue(e), back, error)) << error;
        EXPECT_EQ(simhost::toJsonValue(back, true), simhost::toJsonValue(e, true));
    }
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
    ASSERT_EQ(r.report.stops.size(), 1u);
    EXPECT_FALSE(r.report.stops[0].runCommand) << "the stop at 13 s is commanded";
    EXPECT_EQ(r.summary.find("converter stopped"), std::string::npos) << r.summary;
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
    // The summary: no trip-class fault, one stop, with its state and when it
    // ran again (and the stop its run command made at 13 s).
    ASSERT_EQ(r.report.stops.size(), 2u);
    EXPECT_FALSE(r.report.stops[1].runCommand);
    const simhost::ConverterStop& s = r.report.stops[0];
    EXPECT_DOUBLE_EQ(s.at, dip->verdict.stoppedAt);
    EXPECT_DOUBLE_EQ(s.runningAgain, dip->verdict.restartedAt);
    EXPECT_NE(s.state.find("gsc_SeqStatus GSC_SEQ_TORQUE_DISABLING"), std::string::npos) << s.state;
    for (const simhost::ActiveFault& f : s.faultsActive) {
        ASSERT_LT(f.fault, r.report.faults.size());
        EXPECT_FALSE(r.report.faults[f.fault].trip) << r.report.faults[f.fault].name;
    }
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
    for (std::size_t k : jump->faults) {
        const simhost::FaultRecord& f = r.report.faults[k];
        tripClass = tripClass || (f.trip && simhost::faultLabel(f) == "Fault_Stator_OverCurrentBTrip (328)");
    }
    EXPECT_TRUE(tripClass);
    EXPECT_TRUE(noStopWhileCommanded(r.report));
    EXPECT_TRUE(r.report.tripped) << "a counted trip-class fault";
    EXPECT_NE(r.summary.find("tripped: TRIP-class fault Fault_Stator_OverCurrentBTrip (328) @5.01485 s, the converter "
                             "kept running"),
              std::string::npos)
        << r.summary;
    EXPECT_TRUE(jump->pRecovery.recovered);
}

// Events the run never reached have no figures and say why; an event whose
// window the run cut is incomplete, measured to the end; the second of two
// dips 0.35 s apart takes the first one's before-values: its window covers the second's start.
TEST(RideThroughLoop, EventsAfterTheEndCutWindowsAndCloseDips) {
    const LoopRun& late = runOf(variant("quellmark", {"duration"}, "duration 3\ngrid dip 9 0.15 0.5\ngrid jump 11 20\n"));
    ASSERT_EQ(late.report.rideThrough.size(), 2u);
    for (const auto& e : late.report.rideThrough) {
        EXPECT_EQ(e.verdict.verdict, simhost::Verdict::NotReached) << e.kind;
        EXPECT_TRUE(std::isnan(e.vResidualPu) && std::isnan(e.pRecovery.seconds) && e.peaks.empty()) << e.kind;
    }
    EXPECT_NE(late.summary.find("  dip 9 .. 9.15 s: not reached (the run ended at 3 s, at or before the event's start)\n"),
              std::string::npos)
        << late.summary;
    EXPECT_EQ(late.summary.find("P back"), std::string::npos) << late.summary;

    const LoopRun& cut = runOf(variant("quellmark", {"duration"}, "duration 8.5\ngrid dip 8.3 0.15 0.5\n"));
    ASSERT_EQ(cut.report.rideThrough.size(), 1u);
    const auto& c = cut.report.rideThrough[0];
    EXPECT_EQ(c.verdict.verdict, simhost::Verdict::Incomplete);
    EXPECT_DOUBLE_EQ(c.measuredTo, 8.5);
    EXPECT_NEAR(c.vResidualPu, 0.5, 0.01);
    EXPECT_FALSE(c.pRecovery.recovered);

    const LoopRun& two = runOf(variant("quellmark", {}, "grid dip 9 0.15 0.5\ngrid dip 9.35 0.15 0.5\n"));
    ASSERT_EQ(two.report.rideThrough.size(), 2u);
    const auto& first = two.report.rideThrough[0];
    const auto& second = two.report.rideThrough[1];
    EXPECT_DOUBLE_EQ(first.pReferenceFrom, 8.0);
    EXPECT_DOUBLE_EQ(second.pReferenceW, first.pReferenceW);
    EXPECT_DOUBLE_EQ(second.iqPrePu, first.iqPrePu);
    EXPECT_DOUBLE_EQ(second.pReferenceTo, 9.0);
    EXPECT_EQ(second.disturbed, simhost::Disturbance::None);
    EXPECT_EQ(second.pRecovery.missing, simhost::Missing::None);
    EXPECT_TRUE(second.pRecovery.recovered);
    EXPECT_EQ(first.watchEnd, simhost::WatchEnd::NextEvent);
}

// Tarnveil's under-voltage trip is an indication that nothing inside the
// library acts on: through a 0.1 pu dip of 1.8 s the converter keeps running,
// so the event is ridden through, the trip is held (also after a reset of the
// latch), and nothing stops or runs again. Its power is the converter's own:
// the entry gives the recovery of its reactive current instead, its peak per
// unit of the rated phase peak beside the network's rms unit.
TEST(RideThroughLoop, TarnveilRunsThroughItsOwnUnderVoltageTrip) {
    for (const char* reset : {"", "TripReset = step 4.5 0 1\n"}) {
        SCOPED_TRACE(reset);
        const LoopRun& r = runOf(variant("tarnveil", {"duration"}, std::string("duration 6\ngrid dip 2 1.8 0.1\n") + reset),
                                 "tarnveil");
        ASSERT_EQ(r.report.rideThrough.size(), 1u) << r.summary;
        const auto& e = r.report.rideThrough[0];
        EXPECT_EQ(e.verdict.verdict, simhost::Verdict::RideThrough) << r.summary;
        EXPECT_TRUE(e.verdict.stops.empty());
        EXPECT_TRUE(noStopWhileCommanded(r.report)) << r.summary;
        EXPECT_EQ(r.summary.find("running again"), std::string::npos) << r.summary;
        ASSERT_EQ(e.faults.size(), 1u);
        ASSERT_LT(e.faults[0], r.report.faults.size());
        const simhost::FaultRecord& f = r.report.faults[e.faults[0]];
        EXPECT_EQ(simhost::faultLabel(f), "UvTrip = 1");
        EXPECT_EQ(f.name, "UvTrip");
        EXPECT_TRUE(f.trip && f.latched);
        EXPECT_NE(r.summary.find("TRIP-class UvTrip = 1 @3.51865 s (held until reset)"), std::string::npos) << r.summary;
        // The summary's fault list says the same: held, not active.
        if (*reset == '\0') {
            EXPECT_NE(r.summary.find("UvTrip = 1: 3.51865 s .. held at end (an indication held until reset)"),
                      std::string::npos)
                << r.summary;
            EXPECT_NE(r.summary.find("; 0 fault(s) active at end, 1 indication(s) held until reset"), std::string::npos)
                << r.summary;
        }
        EXPECT_NEAR(e.vResidualPu, 0.185, 0.01);
        EXPECT_GT(e.diqPu, 0.4);
        EXPECT_NEAR(e.pReferenceFrom, 1.5, 1e-4) << "after the change of QCmd at 1.5 s";
        EXPECT_EQ(e.powerAt, "converter");
        EXPECT_TRUE(std::isnan(e.pRecovery.seconds));
        EXPECT_EQ(simhost::reasonWords(e.pRecovery.why), "the bus currents are the converter's: its own power, not the grid's");
        EXPECT_FALSE(std::isnan(e.iqRecovery.seconds));
        EXPECT_GT(e.lvModeS, 1.7);
        ASSERT_EQ(e.peaks.size(), 1u);
        EXPECT_NEAR(e.peaks[0].base, std::sqrt(2.0), 1e-9);
        EXPECT_LT(e.peaks[0].value / e.peaks[0].base, 1.0) << "below the rated phase peak";
        EXPECT_EQ(e.peaks[0].unit, "pu of rated rms");
        EXPECT_FALSE(std::isnan(e.peaks[0].phaseValue));
    }
}

// Morrowfen's protection withdraws its run permission: a 0 pu dip stops it
// (under-voltage), it runs again, stops again (over-frequency) and runs again,
// both inside the window: restarted, both stops listed; no rise time or
// k-factor of a converter that was not running; no DC-link recovery, and why.
TEST(RideThroughLoop, MorrowfenStopsTwiceInAZeroVoltageDip) {
    const LoopRun& r = runOf(variant("morrowfen", {"duration", "ReactivePowerSetpoint"},
                                     "duration 4\nReactivePowerSetpoint = const -0.2\ngrid dip 1.5 0.15 0\n"),
                             "morrowfen");
    ASSERT_EQ(r.report.rideThrough.size(), 1u) << r.summary;
    const auto& e = r.report.rideThrough[0];
    EXPECT_EQ(e.verdict.verdict, simhost::Verdict::Restarted) << r.summary;
    // It ran 4 ms between the two trips, less than a cycle: one stop, until it ran again for good.
    ASSERT_EQ(e.verdict.stops.size(), 1u) << r.summary;
    for (size_t k : e.verdict.stops) ASSERT_LT(k, r.report.stops.size());
    const simhost::ConverterStop& s0 = r.report.stops[e.verdict.stops[0]];
    EXPECT_NEAR(s0.at, 1.5167, 1e-4);
    EXPECT_NEAR(s0.runningAgain, 1.6946, 1e-4);
    EXPECT_NEAR(e.verdict.restartedAt, 1.6946, 1e-4);
    // Each stop's active faults are places in the run's faults, with their held flag.
    auto active = [&](const simhost::ConverterStop& s) {
        std::vector<std::string> names;
        for (const simhost::ActiveFault& f : s.faultsActive)
            names.push_back(f.fault < r.report.faults.size()
                                ? std::string(r.report.faults[f.fault].trip ? "TRIP " : "alarm ") + simhost::faultLabel(r.report.faults[f.fault]) + (f.held ? " (held)" : "")
                                : "out of range");
        return names;
    };
    EXPECT_EQ(active(s0), std::vector<std::string>{"TRIP GridUnderVoltage (bit 5)"});
    EXPECT_NEAR(e.iqPu, 0.0, 1e-6);
    EXPECT_TRUE(std::isnan(e.iqRiseS));
    EXPECT_EQ(e.iqRiseWhy.reason, simhost::Reason::NotRunningThrough);
    EXPECT_TRUE(std::isnan(e.kFactor));
    EXPECT_NE(e.vdcRecovery.why.text.find("no DC-link reference"), std::string::npos) << e.vdcRecovery.why.text;
}

// Morrowfen's voltage-deviation law (mode 2) with a gain of 2 about the
// pre-event voltage: the entry's k-factor reads the gain back.
TEST(RideThroughLoop, MorrowfenVoltageDeviationLawGivesItsGainAsTheKFactor) {
    const LoopRun& r = runOf(variant("morrowfen", {"RideThroughMode", "ReactivePowerSetpoint"},
                                     "RideThroughMode = const 2\nReactivePowerSetpoint = const 0\n"
                                     "LvrtBalancedGain = const 2\nLvrtBalancedHoldFactor = const 1\n"
                                     "LvrtBalancedOffset = const 0\nLvrtBalancedLevel = const 0.98\n"
                                     "grid dip 0.6 0.3 0.5\n"),
                             "morrowfen");
    ASSERT_EQ(r.report.rideThrough.size(), 1u) << r.summary;
    const auto& e = r.report.rideThrough[0];
    EXPECT_EQ(e.verdict.verdict, simhost::Verdict::RideThrough);
    EXPECT_NEAR(e.vPrePu, 0.98, 0.01);
    EXPECT_NEAR(e.kFactor, 2.0, 0.05) << r.summary;
    EXPECT_GT(e.lvModeS, 0.29);
}

}  // namespace
