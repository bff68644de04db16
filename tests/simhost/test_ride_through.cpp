// Ride-through figures: the one-cycle DFT gives the positive sequence of known
// three-phase sets exactly after one cycle; the collector measures a dip to
// 0 pu with a capacitive current of known size in the frame held from before
// the event; the verdict follows the running state and the run command.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <simhost/ModelInfo.h>
#include <simhost/RideThrough.h>
#include "TestSupport.h"
#include <simhost/plant/Network.h>

namespace {

using simhost::Phasor;
using simhost::plant::BusPhases;

constexpr double kH = 5e-5;
constexpr double kF = 50.0;
constexpr double kW = 2 * M_PI * kF;
constexpr double kTwoThirdsPi = 2 * M_PI / 3;
constexpr int kCycle = 400;  // samples in one 50 Hz cycle at 50 us

// A three-phase set of peak `mag[k]` per phase at angle w t + phi (phases b and c 120 degrees behind).
void phases(double t, const double mag[3], double phi, double out[3]) {
    for (int k = 0; k < 3; ++k) out[k] = mag[k] * std::cos(kW * t + phi - k * kTwoThirdsPi);
}

TEST(RideThroughDft, PositiveSequenceOfKnownSetsAfterOneCycle) {
    struct Case {
        const char* what;
        double v[3], vPhi;   // phase peaks, angle
        double i[3], iPhi;
        Phasor wantV, wantI;  // positive-sequence phasors (peak)
        double wantP;         // one-cycle mean of va ia + vb ib + vc ic
    };
    const double k = 0.2 / 3 + 2.0 / 3;  // (0.2 + 1 + 1) / 3
    const Case cases[] = {
        {"balanced, in phase", {100, 100, 100}, 0.3, {10, 10, 10}, 0.3,
         std::polar(100.0, 0.3), std::polar(10.0, 0.3), 1.5 * 100 * 10},
        {"capacitive current lags by 90 degrees", {100, 100, 100}, 0.3, {8, 8, 8}, 0.3 - M_PI / 2,
         std::polar(100.0, 0.3), std::polar(8.0, 0.3 - M_PI / 2), 0.0},
        {"zero voltage", {0, 0, 0}, 0.0, {8, 8, 8}, -1.0, {0, 0}, std::polar(8.0, -1.0), 0.0},
        {"phase a at 0.2 pu", {20, 100, 100}, 0.0, {0, 0, 0}, 0.0, {100 * k, 0}, {0, 0}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        simhost::BusMeter meter(kF, kH);
        const double start = 0.0123;  // any time: the phasor does not depend on where the window starts
        for (int n = 0; n < kCycle; ++n) {
            const double t = start + n * kH;
            BusPhases p;
            phases(t, c.v, c.vPhi, p.v);
            phases(t, c.i, c.iPhi, p.i);
            EXPECT_EQ(meter.ready(), n > 0 && n >= kCycle) << n;
            meter.add(t, p);
        }
        ASSERT_TRUE(meter.ready());
        // The DFT frame turns as e^(j w t) from t = 0: the phasor of cos(w t + phi) is e^(j phi).
        EXPECT_NEAR(std::abs(meter.voltage() - c.wantV), 0.0, 1e-9);
        EXPECT_NEAR(std::abs(meter.current() - c.wantI), 0.0, 1e-9);
        EXPECT_NEAR(meter.power(), c.wantP, 1e-8);
    }
    // Against the voltage's own direction a lagging current supports the voltage.
    EXPECT_NEAR(simhost::supportingReactive(std::polar(8.0, 0.3 - M_PI / 2), std::polar(1.0, 0.3)), 8.0, 1e-12);
    EXPECT_NEAR(simhost::supportingReactive(std::polar(8.0, 0.3 + M_PI / 2), std::polar(1.0, 0.3)), -8.0, 1e-12);
}

// A network that shows the phases the test sets.
class FakeBus : public simhost::plant::Network {
public:
    void measure(double*) override {}
    void apply(const double*) override {}
    void advance() override {}
    const std::vector<int>& ownedInputs() const override { return none_; }
    bool defaultInput(int, double&) const override { return false; }
    bool busPhases(BusPhases& out) const override {
        out = now;
        return true;
    }
    simhost::plant::BusRating busRating() const override { return {100.0, 10.0, kF, 1500.0}; }
    BusPhases now{};

private:
    std::vector<int> none_;
};

// A model of five outputs (running state, bridge enable, DC link and its
// reference, a current) and one input (the run command).
simhost::ModelInfo fakeModel() {
    simhost::ModelInfo m;
    m.name = "fake";
    m.inputs = {"Run"};
    m.outputs = {"Running", "Pwm", "Vdc", "VdcRef", "Is"};
    using Cond = simhost::OperationSpec::Condition;
    m.operation.runCommand = {"Run", Cond::Test::AboveHalf, {}};
    m.operation.running = {{"Running", Cond::Test::OneOf, {1}}};
    m.operation.bridgeEnables = {"Pwm"};
    m.operation.dcLink = "Vdc";
    m.operation.dcLinkRef = "VdcRef";
    m.operation.peaks = {{"stator current", {"Is"}, simhost::OperationSpec::Peak::Combine::Max}};
    return m;
}

struct Signals {
    std::function<void(double t, BusPhases&)> bus;
    std::function<void(double t, std::vector<double>& in, std::vector<double>& out)> model;
};

std::vector<simhost::RideThroughEntry> runFake(const simhost::plant::GridEvent& ev, double duration,
                                               const Signals& sig, const simhost::RunReport& report = {}) {
    const simhost::ModelInfo m = fakeModel();
    simhost::Scenario scenario;
    scenario.duration = duration;
    scenario.plant.grid = {ev};
    auto lib = testsupport::openModel("quellmark");  // any library: the view carries an instance
    EXPECT_TRUE(lib);
    simhost::Instance inst(*lib, 1, 1, 5, 1);
    FakeBus bus;
    simhost::RideThroughCollector rt(m, scenario);
    std::vector<double> in(1), out(5), probes;
    const long steps = std::lround(duration / kH);
    for (long k = 1; k <= steps; ++k) {
        const double t = double(k) * kH;
        sig.bus(t, bus.now);
        sig.model(t, in, out);
        rt.observe(simhost::StepView{k, t, in, out, probes, inst, &bus});
    }
    return rt.finish(report);
}

// The grid source: 100 V peak at 0.3 rad, scaled by `level` in [1.0, 1.2); a
// current of 10 A in phase before, 8 A lagging the pre-event voltage by 90
// degrees from 1.0 s (capacitive), and in phase again from `backAt`.
Signals zeroDip(double backAt) {
    Signals s;
    s.bus = [backAt](double t, BusPhases& p) {
        const double level = t >= 1.0 && t < 1.2 ? 0.0 : 1.0;
        const double v[3] = {100 * level, 100 * level, 100 * level};
        phases(t, v, 0.3, p.v);
        const bool during = t >= 1.0 && t < backAt;
        const double i[3] = {during ? 8.0 : 10.0, during ? 8.0 : 10.0, during ? 8.0 : 10.0};
        phases(t, i, during ? 0.3 - M_PI / 2 : 0.3, p.i);
    };
    s.model = [](double t, std::vector<double>& in, std::vector<double>& out) {
        in[0] = 1;                                    // run command on
        out[0] = 1;                                   // running
        out[1] = t >= 1.0 && t < 1.05 ? 0.0 : 1.0;    // bridge blocked for 50 ms
        out[2] = t >= 1.0 && t < 1.3 ? 1100 : 1000;   // DC link 10 % high until 1.3 s
        out[3] = 1000;
        out[4] = std::fabs(t - 1.5) < kH / 2 ? 30 : 5;  // a current peak at 1.5 s
    };
    return s;
}

simhost::plant::GridEvent dipEvent(double level) {
    simhost::plant::GridEvent ev;
    ev.kind = simhost::plant::GridEvent::Kind::Dip;
    ev.t0 = 1.0;
    ev.duration = 0.2;
    ev.level[0] = ev.level[1] = ev.level[2] = level;
    return ev;
}

TEST(RideThroughCollector, ZeroVoltageDipWithCapacitiveCurrent) {
    simhost::RunReport report;
    simhost::FaultRecord f;
    f.name = "Fault_Example (48)";
    f.value = 48;
    f.raised = 1.01;
    report.faults = {f};
    f.raised = 0.5;  // before the event: not its fault
    report.faults.push_back(f);
    const auto entries = runFake(dipEvent(0.0), 1.6, zeroDip(1.25), report);
    ASSERT_EQ(entries.size(), 1u);
    const simhost::RideThroughEntry& e = entries[0];
    EXPECT_EQ(e.kind, "dip");
    EXPECT_DOUBLE_EQ(e.t0, 1.0);
    EXPECT_DOUBLE_EQ(e.t1, 1.2);
    EXPECT_EQ(e.verdict.verdict, simhost::Verdict::RideThrough);
    EXPECT_TRUE(std::isnan(e.verdict.stoppedAt));
    EXPECT_NEAR(e.blockedS, 0.05, 1.5 * kH);
    ASSERT_EQ(e.faults.size(), 1u);
    EXPECT_EQ(e.faults[0].name, "Fault_Example (48)");
    // Over the dip's second half the voltage is 0 and the current 0.8 pu capacitive.
    EXPECT_NEAR(e.vResidualPu, 0.0, 1e-9);
    EXPECT_NEAR(e.iqPu, 0.8, 1e-9);
    // A one-cycle window reaches 90 % of a step 0.9 cycle after it.
    EXPECT_NEAR(e.iqRiseS, 0.018, 1.5 * kH);
    // The current is in phase again from 1.25 s; its power is 90 % of the
    // 1500 W before the event 0.9 cycle later: 0.068 s after the dip's end.
    EXPECT_TRUE(e.pRecovery.recovered);
    EXPECT_NEAR(e.pRecovery.seconds, 0.068, 1.5 * kH);
    EXPECT_TRUE(e.vdcRecovery.recovered);
    EXPECT_NEAR(e.vdcRecovery.seconds, 0.1, 1.5 * kH);
    ASSERT_EQ(e.peaks.size(), 1u);
    EXPECT_EQ(e.peaks[0].value, 30.0);
}

TEST(RideThroughCollector, UnbalancedDipAndARunThatEndsFirst) {
    // Phase a at 0.2 pu: the positive sequence is (0.2 + 1 + 1) / 3 pu. The
    // current never comes back in phase: active power has not recovered by the end.
    simhost::plant::GridEvent ev = dipEvent(0.2);
    ev.level[1] = ev.level[2] = 1.0;
    Signals s = zeroDip(1e9);
    s.bus = [](double t, BusPhases& p) {
        const bool dip = t >= 1.0 && t < 1.2;
        const double v[3] = {dip ? 20.0 : 100.0, 100, 100};
        phases(t, v, 0.3, p.v);
        const double i[3] = {t >= 1.0 ? 8.0 : 10.0, t >= 1.0 ? 8.0 : 10.0, t >= 1.0 ? 8.0 : 10.0};
        phases(t, i, t >= 1.0 ? 0.3 - M_PI / 2 : 0.3, p.i);
    };
    const auto entries = runFake(ev, 1.6, s);
    ASSERT_EQ(entries.size(), 1u);
    const simhost::RideThroughEntry& e = entries[0];
    EXPECT_NEAR(e.vResidualPu, (0.2 + 1 + 1) / 3, 1e-9);
    EXPECT_NEAR(e.iqPu, 0.8, 1e-9);
    EXPECT_FALSE(e.pRecovery.recovered);
    EXPECT_NEAR(e.pRecovery.seconds, 0.4, 1e-9);  // from the dip's end to the end of the run
    const std::string text = simhost::formatRideThroughText(entries);
    EXPECT_NE(text.find("P back not by the end of the run (1.6 s)"), std::string::npos) << text;
    const std::string json = simhost::formatRideThroughJson(entries);
    for (const char* key : {"\"kind\": \"dip\"", "\"t0\": 1,", "\"t1\": 1.2", "\"verdict\": \"ride-through\"",
                            "\"stopped_at\": null", "\"restarted_at\": null", "\"blocked_s\": ", "\"faults\": []",
                            "\"v_residual_pu\": 0.7333", "\"iq_pu\": ", "\"iq_rise_s\": ", "\"p_recovery_s\": 0.4",
                            "\"p_recovered\": false", "\"vdc_recovery_s\": ", "\"vdc_recovered\": true",
                            "\"peaks\": [{\"name\": \"stator current\""})
        EXPECT_NE(json.find(key), std::string::npos) << key << "\n" << json;
}

// A stop in the window: when, in what state, with which faults active, and
// the recoveries then count as not reached.
TEST(RideThroughCollector, AStopSaysWhenAndInWhatState) {
    Signals s = zeroDip(1.25);
    const auto model = s.model;
    s.model = [model](double t, std::vector<double>& in, std::vector<double>& out) {
        model(t, in, out);
        out[0] = t < 1.1 ? 1 : 0;  // leaves its running state at 1.1 s for good
    };
    simhost::RunReport report;
    simhost::FaultRecord f;
    f.name = "Fault_Later (9)";
    f.raised = 1.3;  // after the stop: not the cause
    report.faults = {f};
    const auto entries = runFake(dipEvent(0.0), 1.6, s, report);
    ASSERT_EQ(entries.size(), 1u);
    const simhost::RideThroughEntry& e = entries[0];
    EXPECT_EQ(e.verdict.verdict, simhost::Verdict::Stopped);
    EXPECT_NEAR(e.verdict.stoppedAt, 1.1, kH);
    EXPECT_EQ(e.stopState, "Running 0; no fault active");
    const std::string text = simhost::formatRideThroughText(entries);
    EXPECT_NE(text.find("stopped at 1.1 s (Running 0; no fault active), not running again by the end of the run"),
              std::string::npos)
        << text;
    EXPECT_EQ(simhost::formatRideThroughCell(e).rfind("stopped @1.100", 0), 0u) << simhost::formatRideThroughCell(e);
}

// A converter that stops in the window and runs again after it: its
// recoveries are watched on through the restart, not cut at the window's end.
TEST(RideThroughCollector, ARestartAfterTheWindowKeepsTheRecoveriesWatched) {
    Signals s = zeroDip(1.25);
    const auto model = s.model;
    s.model = [model](double t, std::vector<double>& in, std::vector<double>& out) {
        model(t, in, out);
        out[0] = t < 1.1 || t >= 2.5 ? 1 : 0;  // stopped from 1.1 s, running again at 2.5 s
    };
    const auto entries = runFake(dipEvent(0.0), 3.0, s);
    ASSERT_EQ(entries.size(), 1u);
    const simhost::RideThroughEntry& e = entries[0];
    EXPECT_EQ(e.verdict.verdict, simhost::Verdict::Restarted);
    EXPECT_NEAR(e.verdict.restartedAt, 2.5, kH);
    EXPECT_DOUBLE_EQ(e.measuredTo, e.runEnd);
    EXPECT_TRUE(e.pRecovery.recovered);
    EXPECT_NEAR(e.pRecovery.seconds, 0.068, 1.5 * kH);
}

// With no bus power before the event there is nothing for power to recover
// to: the text says why it was not measured, in the terms of its rule.
TEST(RideThroughCollector, NoPowerBeforeTheEventIsNotMeasured) {
    Signals s = zeroDip(1.25);
    const auto bus = s.bus;
    s.bus = [bus](double t, BusPhases& p) {
        bus(t, p);
        if (t < 1.0) p.i[0] = p.i[1] = p.i[2] = 0.0;  // the converter delivers nothing before the dip
    };
    const auto entries = runFake(dipEvent(0.0), 1.6, s);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(std::isnan(entries[0].pRecovery.seconds));
    const std::string text = simhost::formatRideThroughText(entries);
    EXPECT_NE(text.find("P back not measured (bus power below 5 % of rating over the second before the event)"),
              std::string::npos)
        << text;
}

TEST(RideThroughVerdict, FollowsTheRunningStateAndTheRunCommand) {
    // An event from 1.0 s whose window ends at 2.2 s.
    using C = simhost::RunningChange;
    using V = simhost::Verdict;
    struct Case {
        const char* what;
        std::vector<C> trace;
        V verdict;
        double stopped, restarted;
    };
    const Case cases[] = {
        {"running throughout", {{0, true, true}}, V::RideThrough, NAN, NAN},
        {"not running before the event", {{0, false, true}, {1.5, true, true}}, V::NotRunning, NAN, NAN},
        {"started only at the event", {{0, false, true}, {1.0, true, true}}, V::NotRunning, NAN, NAN},
        {"stops in the window, never runs again", {{0, true, true}, {1.1, false, true}}, V::Stopped, 1.1, NAN},
        {"stops and runs again in the window", {{0, true, true}, {1.1, false, true}, {1.5, true, true}},
         V::RideThrough, 1.1, 1.5},
        {"runs again in the window after the run command was cycled",
         {{0, true, true}, {1.1, false, true}, {1.2, false, false}, {1.3, false, true}, {1.5, true, true}},
         V::Restarted, 1.1, 1.5},
        {"runs again after the window", {{0, true, true}, {1.1, false, true}, {3.0, true, true}}, V::Restarted, 1.1,
         3.0},
        {"stops after the window", {{0, true, true}, {2.5, false, true}}, V::RideThrough, NAN, NAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const simhost::VerdictResult r = simhost::judge(c.trace, 1.0, 2.2);
        EXPECT_STREQ(simhost::verdictName(r.verdict), simhost::verdictName(c.verdict));
        // NaN (did not) compares as a value of its own.
        auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
        EXPECT_TRUE(same(r.stoppedAt, c.stopped)) << r.stoppedAt;
        EXPECT_TRUE(same(r.restartedAt, c.restarted)) << r.restartedAt;
    }
}

// The Quellmark study on its network: the converter rides through the dip at
// 9 s and the phase jump at 11 s (it runs from 2.63 s to the stop at 13 s); the
// jump raises the line-transient alarm; the DC link returns to its reference.
TEST(RideThroughRun, QuellmarkDefaultStudyRidesThroughItsDipAndJump) {
    const simhost::ModelInfo& m = *simhost::findModel("quellmark");
    simhost::Scenario scenario;
    std::string error;
    ASSERT_TRUE(simhost::parseScenario(m.defaultScenario, m, scenario, error)) << error;
    simhost::RideThroughCollector rt(m, scenario);
    simhost::RunOptions options;
    options.libraryPath = testsupport::libraryPath(m.libraryFile);
    options.observers.push_back(rt.observer());
    simhost::RunReport report;
    {
        testsupport::StdoutCapture quiet;  // the library's termination text
        ASSERT_TRUE(simhost::runScenario(m, scenario, options, report, error)) << error;
    }
    const auto entries = rt.finish(report);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].kind, "dip");
    EXPECT_EQ(entries[1].kind, "jump");
    for (const auto& e : entries) {
        SCOPED_TRACE(e.kind);
        EXPECT_EQ(e.verdict.verdict, simhost::Verdict::RideThrough);
        EXPECT_TRUE(e.vdcRecovery.recovered);
        ASSERT_EQ(e.peaks.size(), 4u);
        for (const auto& p : e.peaks) EXPECT_GT(p.value, 0.0) << p.name;
    }
    ASSERT_EQ(entries[1].faults.size(), 1u);
    EXPECT_EQ(entries[1].faults[0].name, "Fault_GridAcLineTran (48)");
    EXPECT_FALSE(entries[1].faults[0].trip);
    // The next grid event ends the watch of the dip's recoveries; the torque
    // command's ramp down from 12 s (a new operating point) the jump's.
    EXPECT_DOUBLE_EQ(entries[0].measuredTo, 11.0);
    EXPECT_EQ(entries[0].measuredToWhy, "the next grid event");
    EXPECT_NEAR(entries[1].measuredTo, 12.0 + 5e-5, 1e-9);  // the first step the ramp has moved
    EXPECT_EQ(entries[1].measuredToWhy, "a change of TorqueCommand");
    for (const auto& e : entries) EXPECT_TRUE(e.pRecovery.recovered) << e.kind;
}

// The model's description of how it runs gives the summary's rule of which
// trips count: for every fault of Quellmark's default run, the reason the
// description gives at the step it was raised is the summary's.
TEST(OperationWatch, GivesTheSummarysRuleForQuellmarksTrips) {
    const simhost::ModelInfo& m = *simhost::findModel("quellmark");
    simhost::Scenario scenario;
    std::string error;
    ASSERT_TRUE(simhost::parseScenario(m.defaultScenario, m, scenario, error)) << error;
    const simhost::OperationWatch watch(m, scenario);
    std::vector<std::pair<double, std::string>> reasons;  // (t, reason) at each change
    simhost::RunOptions options;
    options.libraryPath = testsupport::libraryPath(m.libraryFile);
    options.observers.push_back([&](const simhost::StepView& v) {
        const std::string why = simhost::OperationWatch::notCounted(watch.at(v));
        if (reasons.empty() || reasons.back().second != why) reasons.push_back({v.t, why});
    });
    simhost::RunReport report;
    {
        testsupport::StdoutCapture quiet;
        ASSERT_TRUE(simhost::runScenario(m, scenario, options, report, error)) << error;
    }
    ASSERT_GE(report.faults.size(), 3u);
    int notCounted = 0;
    for (const simhost::FaultRecord& f : report.faults) {
        std::string why;
        for (const auto& [t, r] : reasons)
            if (t <= f.raised) why = r;
        if (f.trip) {
            EXPECT_EQ(why, f.expected) << f.name << " @" << f.raised;
        }
        notCounted += !why.empty();
    }
    EXPECT_EQ(notCounted, 2);  // the start-up's grid-sequence trip and the safety chain at the stop
}

}  // namespace
