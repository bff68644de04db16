// Ride-through of events in sequence and of trips after a recovery, in closed
// loop on each model's default network: an event that begins inside an
// earlier event's window takes the before-values of the first event of that
// chain and measures its changes, k-factor, rise and recoveries against them;
// a trip after a recovery undoes it. One run per scenario.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>

#include <simhost/ModelInfo.h>
#include <simhost/Runner.h>
#include <simhost/Text.h>
#include <simhost/report/ReportJson.h>
#include <simhost/report/Summary.h>
#include <simhost/report/StudyTable.h>
#include "ClosedLoopRun.h"
#include "ScenarioVariant.h"
#include "Scratch.h"
#include "TestSupport.h"

namespace {

struct SeqRun {
    simhost::RunReport report;
    std::string summary;
};

// The run of scenario `text` of `model`, taken once per test binary.
const SeqRun& runOf(const std::string& model, const std::string& text) {
    static std::map<std::string, std::unique_ptr<SeqRun>> runs;
    auto& slot = runs[model + "\n" + text];
    if (slot) return *slot;
    slot = std::make_unique<SeqRun>();
    const simhost::ModelInfo& m = *simhost::findModel(model);
    testsupport::runClosedLoop(m, text, slot->report);
    slot->summary = simhost::formatSummary(m, slot->report);
    // Every recovery of every entry is measured or says why (none left unfinished).
    for (const simhost::RideThroughEntry& e : slot->report.rideThrough)
        for (const simhost::RideThroughFigure& f : simhost::rideThroughFigures())
            if (f.kind == simhost::RideThroughFigure::Kind::Recovery) {
                const simhost::Recovery& r = e.*f.recovery;
                EXPECT_TRUE(r.missing != simhost::Missing::Why || r.why.reason != simhost::Reason::None)
                    << f.key << " of the " << e.kind << " at " << e.t0 << " is unfinished";
                EXPECT_TRUE(r.missing != simhost::Missing::None || std::isfinite(r.seconds)) << f.key;
            }
    return *slot;
}

// Quellmark's default without its run-off, torque ramp and reactive-power step
// (they are not the events'), its torque at rating from 3.9 s (a step at an
// event's first step cuts the span before it), to `duration`.
std::string quellmark(double duration, const std::string& events) {
    return testsupport::variant("quellmark", {"duration", "Start", "QPowerCommand", "TorqueCommand"},
                                "duration " + simhost::formatG(duration, 6) +
                                    "\nStart = const 1\nQPowerCommand = const 0\nTorqueCommand = pwl 3.5 0 3.5 "
                                    "19099 3.9 19099 3.9 38197\n" + events);
}

// Sequences of two and three events on each model: every later event of the
// chain names the first, takes its span and its before-values, and measures
// against them (the first's own figures are as they would be alone).
TEST(RideThroughSequences, LaterEventsTakeTheBeforeValuesOfTheFirst) {
    struct Case {
        const char* what;
        const char* model;
        std::string scenario;
        std::size_t events;
        std::string line;  // in the summary
    };
    const Case cases[] = {
        {"quellmark, two dips 0.35 s apart", "quellmark",
         quellmark(8, "grid dip 5 0.12 0.25\ngrid dip 5.35 0.1 0.5\n"), 2,
         "before: means over 4 .. 5 s, before the dip at 5 s"},
        {"quellmark, two dips and a jump", "quellmark",
         quellmark(8, "grid dip 5 0.12 0.25\ngrid dip 5.35 0.1 0.5\ngrid jump 5.9 20\n"), 3,
         "before: means over 4 .. 5 s, before the dip at 5 s"},
        {"tarnveil, two dips", "tarnveil",
         testsupport::variant("tarnveil", {"duration"}, "duration 4\ngrid dip 2.5 0.1 0.5\ngrid dip 2.9 0.1 0.3\n"), 2,
         ", before the dip at 2.5 s"},
        {"tarnveil, dip, swell, dip", "tarnveil",
         testsupport::variant("tarnveil", {"duration"},
                              "duration 4\ngrid dip 2.5 0.1 0.5\ngrid swell 2.9 0.1 1.2\ngrid dip 3.3 0.1 0.3\n"),
         3, ", before the dip at 2.5 s"},
        {"morrowfen, two dips", "morrowfen",
         testsupport::variant("morrowfen", {"duration"}, "duration 2\ngrid dip 0.6 0.1 0.5\ngrid dip 0.9 0.1 0.3\n"), 2,
         ", before the dip at 0.6 s"},
        {"morrowfen, dip, jump, dip", "morrowfen",
         testsupport::variant("morrowfen", {"duration"},
                              "duration 2\ngrid dip 0.6 0.1 0.5\ngrid jump 0.8 10\ngrid dip 1.0 0.1 0.3\n"),
         3, ", before the dip at 0.6 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SeqRun& r = runOf(c.model, c.scenario);
        const auto& e = r.report.rideThrough;
        ASSERT_EQ(e.size(), c.events) << r.summary;
        EXPECT_NE(r.summary.find(c.line), std::string::npos) << r.summary;
        EXPECT_TRUE(e[0].referenceOf.kind.empty());
        ASSERT_TRUE(std::isfinite(e[0].vPrePu)) << r.summary;
        for (std::size_t k = 1; k < e.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(e[k].referenceOf.kind, e[0].kind);
            EXPECT_DOUBLE_EQ(e[k].referenceOf.t0, e[0].t0);
            EXPECT_DOUBLE_EQ(e[k].pReferenceFrom, e[0].pReferenceFrom);
            EXPECT_DOUBLE_EQ(e[k].pReferenceTo, e[0].t0);
            EXPECT_DOUBLE_EQ(e[k].vPrePu, e[0].vPrePu);
            EXPECT_DOUBLE_EQ(e[k].iqPrePu, e[0].iqPrePu);
            EXPECT_DOUBLE_EQ(e[k].dvPu, e[k].vResidualPu - e[0].vPrePu);
            EXPECT_EQ(e[k].disturbed, simhost::Disturbance::None);
            // Its recoveries are measured against them (or not for a reason of their own).
            EXPECT_NE(e[k].iqRecovery.why.reason, simhost::Reason::NoReference);
            EXPECT_NE(e[k].pRecovery.why.reason, simhost::Reason::NoReference);
            EXPECT_NE(e[k].kFactorWhy.reason, simhost::Reason::NoReference);
        }
    }
}

// Quellmark's two dips: the second's figures are all there, not only the
// first's P recovery (its k-factor, rise, P and iq back).
TEST(RideThroughSequences, TheSecondOfTwoDipsHasEveryFigure) {
    const SeqRun& r = runOf("quellmark", quellmark(8, "grid dip 5 0.12 0.25\ngrid dip 5.35 0.1 0.5\n"));
    const auto& e = r.report.rideThrough;
    ASSERT_EQ(e.size(), 2u) << r.summary;
    EXPECT_TRUE(std::isfinite(e[1].kFactor)) << r.summary;
    EXPECT_TRUE(std::isfinite(e[1].iqRiseS)) << r.summary;
    EXPECT_TRUE(e[1].pRecovery.recovered) << r.summary;
    EXPECT_TRUE(e[1].iqRecovery.recovered) << r.summary;
    EXPECT_GT(e[1].dvPu, -0.55);
    EXPECT_LT(e[1].dvPu, -0.45);
}

// Morrowfen's +25 degree phase jump: iq is in its band from the jump on, then
// an over-frequency trip 13 ms later stops the converter, which runs again
// about 20 ms after that. The recovery is the one after the restart, and says so.
TEST(RideThroughSequences, ATripAfterARecoveryUndoesIt) {
    const SeqRun& r = runOf("morrowfen", testsupport::variant("morrowfen", {"duration"}, "duration 2\ngrid jump 1.0 25\n"));
    const auto& e = r.report.rideThrough;
    ASSERT_EQ(e.size(), 1u) << r.summary;
    ASSERT_EQ(e[0].verdict.stops.size(), 1u) << r.summary;
    ASSERT_LT(e[0].verdict.stops[0], r.report.stops.size());
    const simhost::ConverterStop& stop = r.report.stops[e[0].verdict.stops[0]];
    EXPECT_GT(stop.at, 1.01);
    EXPECT_LT(stop.at, 1.02);
    ASSERT_TRUE(std::isfinite(stop.runningAgain)) << r.summary;
    const simhost::Recovery& iq = e[0].iqRecovery;
    EXPECT_TRUE(iq.recovered) << r.summary;
    EXPECT_DOUBLE_EQ(iq.afterRestart, stop.runningAgain);
    EXPECT_GE(iq.seconds, stop.runningAgain - e[0].t1) << "not before it ran again";
    EXPECT_NE(r.summary.find("(after the restart at " + simhost::formatG(stop.runningAgain, 6) + " s)"), std::string::npos)
        << r.summary;
    EXPECT_EQ(r.summary.find("iq back after 0 s"), std::string::npos) << r.summary;
    // The over-frequency trip is in the result itself.
    ASSERT_FALSE(e[0].verdict.trips.empty());
    EXPECT_NE(r.report.faults[e[0].verdict.trips[0]].name.find("OverFrequency"), std::string::npos);
    EXPECT_NE(r.summary.find("  jump 1 s: restarted, trip-class fault raised; "), std::string::npos) << r.summary;
}

// A frequency ramp overlapped 0.6 s later by a dip, on each model: the ramp's
// held part ends where the dip begins, before its second half, so that its
// means and its rise are not measured (with the reason) rather than the dip's;
// its modes and peaks are of its own span; the dip keeps its own figures,
// against the ramp's before-values.
TEST(RideThroughSequences, ARampSharingItsWindowWithADipKeepsItsOwnFigures) {
    struct Case {
        const char* model;
        std::string scenario;
    };
    const Case cases[] = {
        {"quellmark", quellmark(10, "grid freq 6.5 51 ramp 2\ngrid dip 7.1 0.3 0.2\n")},
        {"tarnveil", testsupport::variant("tarnveil", {"duration"},
                                          "duration 5\ngrid freq 2 50.5 ramp 2\ngrid dip 2.6 0.2 0.3\n")},
        {"morrowfen", testsupport::variant("morrowfen", {"duration"},
                                           "duration 3\ngrid freq 0.7 50.5 ramp 1.2\ngrid dip 1.3 0.15 0.5\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const SeqRun& r = runOf(c.model, c.scenario);
        const auto& e = r.report.rideThrough;
        ASSERT_EQ(e.size(), 2u) << r.summary;
        const simhost::RideThroughEntry &ramp = e[0], &dip = e[1];
        EXPECT_DOUBLE_EQ(ramp.heldTo, dip.t0) << "the ramp's held part ends at the dip";
        EXPECT_TRUE(std::isnan(ramp.vResidualPu) && std::isnan(ramp.iqPu) && std::isnan(ramp.iqRiseS)) << r.summary;
        EXPECT_EQ(ramp.heldWhy.reason, simhost::Reason::HeldCut);
        EXPECT_EQ(ramp.iqRiseWhy.reason, simhost::Reason::HeldCut);
        EXPECT_DOUBLE_EQ(ramp.spanTo, dip.t0);
        EXPECT_NE(r.summary.find("voltage not measured (the next event began in the held part"), std::string::npos)
            << r.summary;
        EXPECT_EQ(r.summary.find(":  (before"), std::string::npos) << "no figure without its lead: " << r.summary;
        if (std::isfinite(ramp.lvModeS)) {
            EXPECT_DOUBLE_EQ(ramp.lvModeS, 0.0) << "the dip's low-voltage mode is the dip's";
        }
        ASSERT_FALSE(ramp.peaks.empty());
        ASSERT_EQ(ramp.peaks.size(), dip.peaks.size());
        EXPECT_LT(ramp.peaks[0].value, dip.peaks[0].value) << "the dip's peak is the dip's";
        // The dip: its own held means, against the ramp's before-values.
        EXPECT_EQ(dip.referenceOf.kind, "freq");
        EXPECT_DOUBLE_EQ(dip.vPrePu, ramp.vPrePu);
        EXPECT_TRUE(std::isfinite(dip.vResidualPu)) << r.summary;
        EXPECT_LT(dip.dvPu, -0.3) << r.summary;
        EXPECT_TRUE(std::isfinite(dip.kFactor)) << r.summary;
    }
}

// Commanded run-offs: the default scenario's run command goes off at 13 s,
// inside the window of a dip at 12.5 s or of a jump at 12.8 s; the converter
// stops at 13.0008 s with its command off, which the verdict says (and its
// token on the wire), not a stop of its own; the recoveries' watch ends there.
TEST(RideThroughSequences, AStopOfTheRunCommandIsSaidAsCommanded) {
    struct Case {
        const char* event;
        const char* line;  // the entry's head in the summary
    } cases[] = {
        {"grid dip 12.5 0.1 0.5", "  dip 12.5 .. 12.6 s: stopped by the run command at 13.0008 s; "},
        {"grid jump 12.8 10", "  jump 12.8 s: stopped by the run command at 13.0008 s; "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        const SeqRun& r = runOf("quellmark", testsupport::variant("quellmark", {}, std::string(c.event) + "\n"));
        const auto& e = r.report.rideThrough;
        ASSERT_EQ(e.size(), 1u) << r.summary;
        EXPECT_EQ(e[0].verdict.verdict, simhost::Verdict::StoppedByRunCommand) << r.summary;
        ASSERT_EQ(e[0].verdict.stops.size(), 1u);
        ASSERT_LT(e[0].verdict.stops[0], r.report.stops.size());
        EXPECT_FALSE(r.report.stops[e[0].verdict.stops[0]].runCommand);
        EXPECT_NEAR(e[0].verdict.stoppedAt, 13.0008, 1e-4);
        EXPECT_NE(r.summary.find(c.line), std::string::npos) << r.summary;
        EXPECT_EQ(simhost::toJsonValue(e[0])["verdict"], "stopped_by_run_command");
    }
}

// Set-point steps at the event's first step and watches of no step, on the
// default Quellmark network without its events: its torque steps from half to
// full rating at 5 s and ramps to 0 from 12 s. A dip at exactly 5 s has no
// before-values (it took 4 .. 5 s at half rating, 3.48 MW, and found P back
// at 90 % of it with 7 MW commanded); one a millisecond earlier keeps its
// before-values and the step ends its watch at its first step: no recovery,
// the change named at 5 s (it was named at 5.149 s, the watch's end, as "not
// back"). A jump inside the ramp has no watched step either (its DC link was
// "back after 0 s", judged at the jump's own step).
TEST(RideThroughSequences, ASetPointStepAtTheEventsStartOrInsideItLeavesNoFigureOfIt) {
    struct Case {
        const char* event;
        double duration;
        bool before;      // before-values measured
        const char* said;
    } cases[] = {
        {"grid dip 5 0.15 0.5", 6, false,
         "before not measured (a change of a setpoint at the event's start: under 0.2 s undisturbed before it)"},
        {"grid dip 4.999 0.15 0.5", 6, true,
         "P back not measured (its watch ended at its first step: a change of TorqueCommand at 5 s); iq back not "
         "measured (its watch ended at its first step: a change of TorqueCommand at 5 s); DC link back not measured "
         "(its watch ended at its first step: a change of TorqueCommand at 5 s)"},
        {"grid jump 12.2 20", 13.5, false,
         "DC link back not measured (its watch ended at its first step: a change of TorqueCommand at 12.2 s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        const SeqRun& r = runOf("quellmark", testsupport::variant("quellmark", {"duration"},
                                                                "duration " + simhost::formatG(c.duration, 6) + "\n" +
                                                                    c.event + "\n"));
        const auto& e = r.report.rideThrough;
        ASSERT_EQ(e.size(), 1u) << r.summary;
        EXPECT_EQ(std::isfinite(e[0].pReferenceW), c.before) << r.summary;
        EXPECT_NE(r.summary.find(c.said), std::string::npos) << r.summary;
        EXPECT_EQ(r.summary.find(" not back"), std::string::npos) << r.summary;
        EXPECT_EQ(r.summary.find("back after 0 s"), std::string::npos) << r.summary;
        if (c.before) {
            EXPECT_NEAR(e[0].pReferenceW, 3.48e6, 0.01e6);
            EXPECT_NEAR(e[0].measuredTo, 5.0, 1e-9);
        } else {
            EXPECT_EQ(e[0].disturbed, simhost::Disturbance::Setpoint);
            EXPECT_EQ(e[0].pRecovery.why.reason, simhost::Reason::NoReference);
        }
        EXPECT_EQ(e[0].vdcRecovery.missing, c.before || e[0].kind == "jump" ? simhost::Missing::NoWatchedStep
                                                                            : simhost::Missing::None);
    }
}

// Quellmark's shipped base, to `duration`, with `events`.
std::string shippedBase(double duration, const std::string& events) {
    std::string text = testsupport::readWholeFile(std::string(EMT_SOURCE_DIR) + "/simhost/studies/ride_through_base.scn");
    const size_t at = text.find("\nduration ");
    text.erase(at + 1, text.find('\n', at + 1) - at);
    return text + "duration " + simhost::formatG(duration, 6) + "\n" + events;
}

// Stops in a later event's span: a dip to 0.5 pu that comes back, then 0.25 s
// after its end a 0.625 s dip to 0 pu, in whose span the converter stops
// (5.98 s) and runs again: the first is restarted by a stop it did not hold,
// and its result names the dip whose span did; a third dip, in the chain,
// takes before-values of the converter before that stop, and says so.
TEST(RideThroughSequences, AStopInALaterEventsSpanNamesThatEvent) {
    const SeqRun& r = runOf("quellmark", shippedBase(9, "grid dip 5 0.15 0.5\ngrid dip 5.4 0.625 0\ngrid dip 6.2 0.1 0.6\n"));
    const auto& e = r.report.rideThrough;
    ASSERT_EQ(e.size(), 3u) << r.summary;
    ASSERT_EQ(e[0].verdict.stops.size(), 1u) << r.summary;
    const double stop = e[0].verdict.stoppedAt;
    EXPECT_GT(stop, e[1].t0);
    EXPECT_LT(stop, e[1].t1);
    EXPECT_EQ(e[0].verdict.stopSpanKind, "dip");
    EXPECT_DOUBLE_EQ(e[0].verdict.stopSpanT0, 5.4);
    EXPECT_TRUE(e[1].verdict.stopSpanKind.empty()) << "its own span";
    EXPECT_NE(r.summary.find("  dip 5 .. 5.15 s: restarted in the span of the dip at 5.4 s; "), std::string::npos)
        << r.summary;
    ASSERT_EQ(e[2].referenceAcross.size(), 1u) << r.summary;
    EXPECT_NE(r.summary.find(", before the dip at 5 s, across the stop at " + simhost::formatG(stop, 6) + " s"),
              std::string::npos)
        << r.summary;
    const simhost::CaseOutcome o = simhost::outcomeOf(*simhost::findModel("quellmark"), r.report);
    EXPECT_NE(o.note.find("#1 dip 5 s restarted in the span of the dip at 5.4 s;"), std::string::npos) << o.note;
}

// Chained rises: a dip to 0.5 pu for 0.5 s, then at its end a shallower dip
// (0.6, 0.7 pu) whose change from before the first is smaller than the iq the
// first left: it was past 90 % of its change at its first step, no rise (it
// was 0 s); a deeper one (0.4 pu) still rises.
TEST(RideThroughSequences, AChainedRiseAlreadyPastItsLevelAtItsStartIsNotMeasured) {
    struct Case {
        const char* second;
        bool rises;
    } cases[] = {
        {"grid dip 5.5 0.2 0.6", false},
        {"grid dip 5.5 0.2 0.7", false},
        {"grid dip 5.5 0.2 0.4", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        const SeqRun& r = runOf("quellmark", shippedBase(7, "grid dip 5 0.5 0.5\n" + std::string(c.second) + "\n"));
        const auto& e = r.report.rideThrough;
        ASSERT_EQ(e.size(), 2u) << r.summary;
        EXPECT_EQ(e[1].referenceOf.t0, 5.0);
        EXPECT_TRUE(std::isfinite(e[0].iqRiseS)) << r.summary;
        if (c.rises) {
            EXPECT_GT(e[1].iqRiseS, 0.0) << r.summary;
            continue;
        }
        EXPECT_TRUE(std::isnan(e[1].iqRiseS)) << r.summary;
        EXPECT_EQ(e[1].iqRiseWhy.reason, simhost::Reason::RiseAtStart);
        EXPECT_NE(r.summary.find("iq change 90 % after not measured (iq was already past 90 % of its change at the "
                                 "event's start)"),
                  std::string::npos)
            << r.summary;
    }
}

// Quellmark's speed is a drive of its network, not a channel of the model: a
// ramp of it cuts the span before a dip (P moves with speed) and ends the
// watch of the dip's recoveries, as a torque ramp does.
TEST(RideThroughSequences, ASpeedRampCutsTheBeforeSpan) {
    const SeqRun& r = runOf("quellmark", testsupport::variant("quellmark", {"speed", "duration", "Start", "QPowerCommand"},
                                                            "speed = pwl 0 1750 4.4 1750 4.6 1780 6 1780 6.1 1790\n"
                                                            "duration 8\nStart = const 1\nQPowerCommand = const 0\n"
                                                            "grid dip 5 0.12 0.25\n"));
    const auto& e = r.report.rideThrough;
    ASSERT_EQ(e.size(), 1u) << r.summary;
    EXPECT_GE(e[0].pReferenceFrom, 4.6) << r.summary;
    EXPECT_LT(e[0].pReferenceFrom, 4.61) << r.summary;
    EXPECT_EQ(e[0].watchEnd, simhost::WatchEnd::Setpoint) << r.summary;
    EXPECT_EQ(e[0].watchChannel, "speed");
    EXPECT_NEAR(e[0].measuredTo, 6.0, 1e-3);
}

}  // namespace

namespace {

// Morrowfen on cascaded_svg, its default without grid events, started at
// 0.3 s, to 3.4 s, over-frequency trip at 50.6 Hz, with `events`.
std::string morrowfenStarting(const std::string& events) {
    return testsupport::variant("morrowfen", {"duration", "RunCommand", "OverFrequencyTripLevel"},
                                "duration 3.4\nRunCommand = step 0.3 0 1\nOverFrequencyTripLevel = const 50.6\n" +
                                    events);
}

// Stops inside an event's window are the entry's, whatever its verdict: the
// converter, stopped by the over-frequency trip, runs again from 2.3037 s
// and stops at 2.333 and 2.462 s inside the dip's window; one that starts
// inside a dip (0.29 s, before the run command) trips at 0.307 s and again at
// 0.357 s. The not-running entry's stops, its lines in the summary and the
// row's notes name each (they had named none). And a row whose worst event
// (a ride-through) raised nothing says whose the trips were: "ride-through;
// trip-class fault raised in #1" (it had read "ride-through, trip-class fault
// raised", as if the ride-through had tripped).
TEST(RideThroughSequences, StopsInANotRunningWindowAreListedAndTripsNameTheirEvent) {
    struct Case {
        const char* what;
        std::string events;
        size_t entry;                   // the not-running event's entry
        std::vector<double> stops;      // its stops, s
        std::string summaryLine;        // the first stop's line under the entry
        std::string result;             // the row's result words
        std::vector<long> tripsIn;
        std::string note;               // in the row's notes
    } cases[] = {
        {"a dip after the trip", "grid freq 0.9 50.7 ramp 0.1\ngrid dip 2.3 0.1 0.6\n", 1, {2.333, 2.46215},
         "  dip 2.3 .. 2.4 s: not running",
         "restarted, trip-class fault raised", {},
         "#2 dip 2.3 s: stopped at 2.333 s (RunPermission 0; faults active: TRIP OverFrequency (bit 2)), running "
         "again at 2.427 s; #2 dip 2.3 s: stopped at 2.462 s"},
        {"a dip before the start", "grid dip 0.29 0.06 0.12\n", 0, {0.30735, 0.35675},
         "  dip 0.29 .. 0.35 s: not running", "not running, trip-class fault raised", {},
         "not running before the event; stopped at 0.3074 s (RunPermission 0; faults active: TRIP GridUnderVoltage "
         "(bit 5)), running again at 0.3098 s; stopped at 0.3568 s"},
        {"then a ride-through", "grid dip 0.29 0.06 0.12\ngrid dip 1.5 0.1 0.6\n", 0, {0.30735, 0.35675},
         "  dip 0.29 .. 0.35 s: not running", "ride-through; trip-class fault raised in #1", {1},
         "#1 dip 0.29 s: stopped at 0.3074 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SeqRun& r = runOf("morrowfen", morrowfenStarting(c.events));
        const auto& entries = r.report.rideThrough;
        ASSERT_GT(entries.size(), c.entry) << r.summary;
        const simhost::RideThroughEntry& e = entries[c.entry];
        EXPECT_EQ(e.verdict.verdict, simhost::Verdict::NotRunning);
        ASSERT_EQ(e.verdict.stops.size(), c.stops.size()) << r.summary;
        for (size_t i = 0; i < c.stops.size(); ++i) {
            ASSERT_LT(e.verdict.stops[i], r.report.stops.size());
            EXPECT_NEAR(r.report.stops[e.verdict.stops[i]].at, c.stops[i], 1e-9);
        }
        // Under the entry's line, each stop.
        const size_t at = r.summary.find(c.summaryLine);
        ASSERT_NE(at, std::string::npos) << r.summary;
        size_t next = r.summary.find('\n', at);
        while (next != std::string::npos && r.summary.compare(next, 5, "\n    ") == 0) next = r.summary.find('\n', next + 1);
        const std::string block = r.summary.substr(at, next - at);
        for (double t : c.stops)
            EXPECT_NE(block.find("    stopped at " + simhost::formatG(t, 6) + " s"), std::string::npos) << block;
        const simhost::CaseOutcome o = simhost::outcomeOf(*simhost::findModel("morrowfen"), r.report);
        EXPECT_EQ(simhost::resultWords(o), c.result);
        EXPECT_EQ(o.tripsIn, c.tripsIn);
        EXPECT_NE(o.note.find(c.note), std::string::npos) << o.note;
    }
}

}  // namespace
