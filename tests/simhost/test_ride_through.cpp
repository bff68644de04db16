// Ride-through figures: the one-cycle DFT gives the positive sequence of known
// three-phase sets exactly after one cycle; the collector measures a dip to
// 0 pu with a capacitive current of known size in the frame held from before
// the event, and the edge cases of a verdict on a fake bus; the verdict follows
// the running state through the whole window; an entry's JSON reads back; the
// study's columns and the help come from the figure table; the cost of a step
// does not grow with the number of events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include <nlohmann/json.hpp>

#include <simhost/ModelInfo.h>
#include <simhost/measure/RideThrough.h>
#include <simhost/report/RideThroughText.h>
#include <simhost/report/StudyTable.h>
#include <simhost/Runner.h>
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
    FakeBus() {
        rating.vPeak = 100.0, rating.iPeak = 10.0, rating.frequency = kF, rating.power = 1500.0;
    }
    void measure(double*) override {}
    void apply(const double*) override {}
    void advance() override {}
    const std::vector<int>& ownedInputs() const override { return none_; }
    bool defaultInput(int, double&) const override { return false; }
    bool busPhases(BusPhases& out) const override {
        out = now;
        return true;
    }
    simhost::plant::BusRating busRating() const override { return rating; }
    BusPhases now{};
    simhost::plant::BusRating rating;

private:
    std::vector<int> none_;
};

// A model of eight outputs (running state, bridge enable, DC link and its
// reference, a current's magnitude, its low-voltage mode, two phases of the
// current) and two inputs (the run command, a set point).
enum Out { kRunning, kPwm, kVdc, kVdcRef, kIs, kLv, kIa, kIb, kOutputs };
simhost::ModelInfo fakeModel() {
    simhost::ModelInfo m;
    m.name = "fake";
    m.inputs = {"Run", "Q"};
    m.outputs = {"Running", "Pwm", "Vdc", "VdcRef", "Is", "Lv", "Ia", "Ib"};
    using Cond = simhost::OperationSpec::Condition;
    using Peak = simhost::OperationSpec::Peak;
    m.operation.runCommand = {"Run", Cond::Test::AboveHalf, {}};
    m.operation.running = {{"Running", Cond::Test::OneOf, {1}}};
    m.operation.bridgeEnables = {"Pwm"};
    m.operation.dcLink = "Vdc";
    m.operation.dcLinkRef = "VdcRef";
    m.operation.lowVoltageMode = "Lv";
    m.operation.setpoints = {"Q"};
    m.operation.peaks = {{"stator current", {"Is"}, Peak::Combine::Max, {"Ia", "Ib"}, Peak::Base::RatedCurrent},
                         {"DC link", {"Vdc"}, Peak::Combine::Max, {}, Peak::Base::RatedDc}};
    m.summary.faultOutputs = {{"Running", 1.0, simhost::SummarySpec::Fault::Kind::Value, {}, true, true}};
    return m;
}

struct Signals {
    std::function<void(double t, BusPhases&)> bus;
    std::function<void(double t, std::vector<double>& in, std::vector<double>& out)> model;
};

// The entries of a run with the run's report (its stops, its faults, the
// entries themselves) that they refer to.
struct Entries : std::vector<simhost::RideThroughEntry> {
    simhost::RunReport report;
};

struct FakeRun {
    Entries entries;
    simhost::RideThroughCollector::Cost cost;
};

FakeRun runFakeEvents(const std::vector<simhost::plant::GridEvent>& events, double duration, const Signals& sig,
                      simhost::RunReport report = {}, const simhost::plant::BusRating* rating = nullptr,
                      const std::vector<std::pair<std::string, simhost::ChannelPlan>>& drives = {},
                      long firstStep = 1) {
    const simhost::ModelInfo m = fakeModel();
    simhost::Scenario scenario;
    scenario.duration = duration;
    scenario.plant.grid = events;
    scenario.plant.signals = drives;
    auto lib = testsupport::openModel("quellmark");  // any library: the view carries an instance
    EXPECT_TRUE(lib);
    simhost::Instance inst(*lib, 1, 1, 5, 1);
    FakeBus bus;
    if (rating) bus.rating = *rating;
    simhost::RideThroughCollector rt(m, scenario);
    simhost::OperationWatch stops(m, scenario);  // the run's stops, as the summary's collector watches them
    std::vector<double> in(2), out(kOutputs), probes;
    const long steps = std::lround(duration / kH);
    for (long k = firstStep; k <= steps; ++k) {  // a later first step: a run resumed from a snapshot
        const double t = double(k) * kH;
        sig.bus(t, bus.now);
        sig.model(t, in, out);
        const simhost::StepView v{k, t, in, out, probes, inst, &bus};
        stops.noteStops(v, stops.at(v), report);
        rt.observe(v);
    }
    FakeRun r{{}, rt.cost()};
    static_cast<std::vector<simhost::RideThroughEntry>&>(r.entries) = rt.finish(report);
    report.rideThrough = r.entries;
    r.entries.report = std::move(report);
    return r;
}

Entries runFake(const simhost::plant::GridEvent& ev, double duration, const Signals& sig,
                const simhost::RunReport& report = {}) {
    return runFakeEvents({ev}, duration, sig, report).entries;
}

// The grid source: 100 V peak at 0.3 rad, 0 V from 1.0 to 1.2 s; a current of
// 10 A in phase before, 8 A lagging the pre-event voltage by 90 degrees from
// 1.0 s (capacitive), and in phase again from `backAt`.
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
        in[1] = 0;                                    // set point
        out[kRunning] = 1;                            // running
        out[kPwm] = t >= 1.0 && t < 1.05 ? 0.0 : 1.0;  // bridge blocked for 50 ms
        out[kVdc] = t >= 1.0 && t < 1.3 ? 1100 : 1000;  // DC link 10 % high until 1.3 s
        out[kVdcRef] = 1000;
        out[kIs] = std::fabs(t - 1.5) < kH / 2 ? 30 : 5;  // a current peak at 1.5 s
        out[kLv] = t >= 1.002 && t < 1.15 ? 1 : 0;     // the model's low-voltage mode
        out[kIa] = std::fabs(t - 1.5) < kH / 2 ? 25 : 4;  // its phases: b = -a - (the third) reaches 27
        out[kIb] = std::fabs(t - 1.5) < kH / 2 ? 2 : -2;
    };
    return s;
}

// `s` with `change` applied to the model's inputs and outputs after its own.
Signals changed(Signals s, std::function<void(double t, std::vector<double>& in, std::vector<double>& out)> change) {
    const auto model = s.model;
    s.model = [model, change](double t, std::vector<double>& in, std::vector<double>& out) {
        model(t, in, out);
        change(t, in, out);
    };
    return s;
}

simhost::plant::GridEvent dipEvent(double level, double t0 = 1.0, double duration = 0.2) {
    simhost::plant::GridEvent ev;
    ev.kind = simhost::plant::GridEvent::Kind::Dip;
    ev.t0 = t0;
    ev.duration = duration;
    ev.level[0] = ev.level[1] = ev.level[2] = level;
    return ev;
}

simhost::plant::GridEvent jumpEvent(double t0) {
    simhost::plant::GridEvent ev;
    ev.kind = simhost::plant::GridEvent::Kind::Jump;
    ev.t0 = t0;
    ev.value = 0.3;
    return ev;
}

std::string textOf(const Entries& e) { return simhost::formatRideThroughText(e.report); }

// Two entries are the same through their field list (NaN equal to NaN).
bool sameEntry(const simhost::RideThroughEntry& a, const simhost::RideThroughEntry& b) {
    return simhost::toJsonValue(a, true) == simhost::toJsonValue(b, true);
}

// The entry read back from its JSON renders the same JSON and text.
void expectRoundTrip(const simhost::RunReport& report, const simhost::RideThroughEntry& e) {
    const nlohmann::ordered_json j = simhost::toJsonValue(e);
    simhost::RunReport back = report, same = report;
    back.rideThrough.assign(1, {});
    same.rideThrough = {e};
    std::string error;
    ASSERT_TRUE(simhost::fromJson(j, back.rideThrough[0], error)) << error;
    EXPECT_TRUE(sameEntry(back.rideThrough[0], e));
    EXPECT_EQ(simhost::formatRideThroughText(back), simhost::formatRideThroughText(same));
}

// A run resumed from a snapshot (its first step later than 1) sees nothing
// before that step: its first 0.2 s give no reference span, and an event
// inside them or too soon after says so as the restored start's, not as a
// start-up of the converter, which was running all along. A converter down at
// the restored start, then starting, is a start-up; one long enough after it
// is measured.
TEST(RideThroughCollector, ARestoredStartCutsTheSpanBeforeAnEarlyEvent) {
    Signals startsLate = zeroDip(1.25);  // not running until 0.92 s
    {
        const auto model = startsLate.model;
        startsLate.model = [model](double t, std::vector<double>& in, std::vector<double>& out) {
            model(t, in, out);
            out[kRunning] = t >= 0.92 ? 1 : 0;
        };
    }
    using D = simhost::Disturbance;
    struct Case {
        double from;  // s: the first step's time
        Signals signals;
        D disturbed;
        double disturbedTo;  // NaN: measured
        const char* said;
    } cases[] = {
        {kH, zeroDip(1.25), D::None, NAN, "before: means over 0.20005 .. 1 s"},
        {0.9, zeroDip(1.25), D::RestoredStart, 1.0,
         "before not measured (the restored start at the event's start: under 0.2 s undisturbed before it)"},
        {0.7, zeroDip(1.25), D::RestoredStart, 0.90005,
         "before not measured (the restored start until 0.90005 s: under 0.2 s undisturbed before it)"},
        // The run from the start takes 0.20005 .. 1 s: a span the restored start cut is none.
        {0.5, zeroDip(1.25), D::RestoredStart, 0.7,
         "before not measured (the restored start until 0.7 s: the 1 s before the event reach before it, which a "
         "resumed run does not see)"},
        {0.9, startsLate, D::StartUp, 1.0,
         "before not measured (its start-up at the event's start: under 0.2 s undisturbed before it)"},
    };
    for (const Case& c : cases) {
        const long first = std::lround(c.from / kH);
        const Entries e = runFakeEvents({dipEvent(0.0)}, 2.5, c.signals, {}, nullptr, {}, first).entries;
        ASSERT_EQ(e.size(), 1u) << c.from;
        EXPECT_EQ(e[0].disturbed, c.disturbed) << c.from;
        if (std::isnan(c.disturbedTo)) {
            EXPECT_TRUE(std::isnan(e[0].disturbedTo)) << c.from;
            EXPECT_TRUE(std::isfinite(e[0].vPrePu) && std::isfinite(e[0].iqPrePu)) << c.from;
        } else {
            EXPECT_NEAR(e[0].disturbedTo, c.disturbedTo, kH / 2) << c.from;
            EXPECT_TRUE(std::isnan(e[0].vPrePu) && std::isnan(e[0].iqPrePu)) << c.from;
        }
        EXPECT_NE(textOf(e).find(c.said), std::string::npos) << c.from << "\n" << textOf(e);
        expectRoundTrip(e.report, e[0]);
    }
    // On the wire it is its own word, read back as it.
    simhost::RideThroughEntry restored;
    restored.disturbed = D::RestoredStart;
    restored.disturbedTo = 1.0;
    const nlohmann::ordered_json j = simhost::toJsonValue(restored);
    EXPECT_EQ(j["disturbed"], "restored_start");
    simhost::RideThroughEntry back;
    std::string error;
    ASSERT_TRUE(simhost::fromJson(j, back, error)) << error;
    EXPECT_EQ(back.disturbed, D::RestoredStart);
}

// Dips to 0.5 pu over `spans` with 8 A of capacitive current through each;
// 10 A in phase else, the converter running throughout.
Signals dipsAt(std::vector<std::pair<double, double>> spans) {
    Signals s = zeroDip(0);
    s.bus = [spans](double t, BusPhases& p) {
        bool during = false;
        for (auto [a, b] : spans) during = during || (t >= a && t < b);
        const double v[3] = {during ? 50.0 : 100.0, during ? 50.0 : 100.0, during ? 50.0 : 100.0};
        phases(t, v, 0.3, p.v);
        const double i[3] = {during ? 8.0 : 10.0, during ? 8.0 : 10.0, during ? 8.0 : 10.0};
        phases(t, i, during ? 0.3 - M_PI / 2 : 0.3, p.i);
    };
    return changed(s, [](double, std::vector<double>&, std::vector<double>& out) { out[kPwm] = 1, out[kVdc] = 1000; });
}

// Restored runs with events before, across and after the restored start, each
// run twice: from its start and resumed at `from`. An event that began before
// the restored start is not reached, but keeps its window: a later event's
// span stays out of it (at most 1 s, as from the start; without it the span
// reached 1.55 s back into the window), and one that begins inside it is
// chained to it and has no before-values. A span the restored start cut is
// none; every other figure is the run from the start's, the rise of iq after
// the restored start among them.
TEST(RideThroughCollector, ARestoredRunMeasuresEachEventAsTheRunFromItsStart) {
    enum Expect { NotReached, Same, ChainedToOneBefore, CutByTheRestoredStart };
    struct Case {
        const char* what;
        std::vector<std::pair<double, double>> dips;  // s: start, end
        double from;
        std::vector<Expect> expect;
    } cases[] = {
        {"an event across the restored start, a later one in its window", {{0.5, 0.6}, {1.0, 1.1}}, 0.55,
         {NotReached, ChainedToOneBefore}},
        {"an event before, a later one whose second reaches into its window", {{0.5, 0.6}, {2.3, 2.4}}, 0.55,
         {NotReached, Same}},
        {"an event before, a later one well after its window", {{0.2, 0.3}, {2.5, 2.6}}, 0.25, {NotReached, Same}},
        {"an event whose second reaches before the restored start", {{1.5, 1.6}}, 1.0, {CutByTheRestoredStart}},
        {"an event long enough after it", {{2.5, 2.6}}, 1.0, {Same}},
        {"two events after it, the second in the first's window", {{2.4, 2.5}, {2.8, 2.9}}, 1.0, {Same, Same}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<simhost::plant::GridEvent> events;
        for (auto [a, b] : c.dips) events.push_back(dipEvent(0.5, a, b - a));
        const Entries whole = runFakeEvents(events, 4.0, dipsAt(c.dips)).entries;
        const Entries resumed =
            runFakeEvents(events, 4.0, dipsAt(c.dips), {}, nullptr, {}, std::lround(c.from / kH)).entries;
        ASSERT_EQ(whole.size(), c.expect.size());
        ASSERT_EQ(resumed.size(), c.expect.size());
        for (size_t k = 0; k < c.expect.size(); ++k) {
            SCOPED_TRACE(k);
            const simhost::RideThroughEntry &w = whole[k], &r = resumed[k];
            if (c.expect[k] != NotReached) {
                ASSERT_TRUE(std::isfinite(w.vPrePu) && std::isfinite(w.iqRiseS)) << textOf(whole);
            }
            EXPECT_FALSE(w.pReferenceTo - w.pReferenceFrom > 1.0 + kH / 2);
            switch (c.expect[k]) {
            case NotReached:
                EXPECT_EQ(r.verdict.verdict, simhost::Verdict::NotReached);
                EXPECT_EQ(r.verdict.cut, simhost::RunCut::RestoredStart);
                break;
            case Same:
                EXPECT_EQ(r.disturbed, simhost::Disturbance::None) << textOf(resumed);
                EXPECT_EQ(r.referenceOf.kind, w.referenceOf.kind);
                EXPECT_NEAR(r.pReferenceFrom, w.pReferenceFrom, kH / 4) << textOf(resumed);
                EXPECT_NEAR(r.pReferenceTo, w.pReferenceTo, kH / 4);
                EXPECT_NEAR(r.vPrePu, w.vPrePu, 1e-12);
                EXPECT_NEAR(r.iqPrePu, w.iqPrePu, 1e-12);
                EXPECT_NEAR(r.kFactor, w.kFactor, 1e-9);
                EXPECT_NEAR(r.iqRiseS, w.iqRiseS, kH / 4) << textOf(resumed);
                EXPECT_EQ(r.iqRecovery.recovered, w.iqRecovery.recovered);
                break;
            case ChainedToOneBefore:
                EXPECT_EQ(w.referenceOf.kind, "dip");
                EXPECT_EQ(r.referenceOf.kind, "dip");
                EXPECT_DOUBLE_EQ(r.referenceOf.t0, c.dips[0].first);
                EXPECT_EQ(r.disturbed, simhost::Disturbance::BeforeRestoredStart);
                EXPECT_TRUE(std::isnan(r.vPrePu) && std::isnan(r.iqPrePu) && std::isnan(r.iqRiseS));
                // Why: the chain's first event began before the restored start.
                EXPECT_EQ(r.iqRiseWhy.reason, simhost::Reason::NoReferenceChainBeforeStart);
                EXPECT_EQ(r.iqRecovery.why.reason, simhost::Reason::NoReferenceChainBeforeStart);
                EXPECT_TRUE(std::isfinite(r.vResidualPu)) << "its own figures stay";
                EXPECT_NE(textOf(resumed).find("before not measured (the dip at 0.5 s, the first event of the chain "
                                               "of windows it begins in, began before the restored start)"),
                          std::string::npos)
                    << textOf(resumed);
                break;
            case CutByTheRestoredStart:
                EXPECT_EQ(r.disturbed, simhost::Disturbance::RestoredStart);
                EXPECT_NEAR(r.disturbedTo, c.from + 0.2, kH);
                EXPECT_TRUE(std::isnan(r.vPrePu) && std::isnan(r.iqPrePu) && std::isnan(r.pReferenceW));
                break;
            }
            expectRoundTrip(resumed.report, r);
        }
    }
}

// Two entries are equal where every field of the field list is (NaN equal to
// NaN), and a change in any one kind of field tells them apart.
TEST(RideThroughJson, EqualityCoversEveryKindOfField) {
    const auto entries = runFake(dipEvent(0.0), 2.4, zeroDip(1.25));
    ASSERT_EQ(entries.size(), 1u);
    const simhost::RideThroughEntry& e = entries[0];
    ASSERT_FALSE(e.peaks.empty());
    ASSERT_TRUE(std::isnan(e.verdict.restartedAt));
    EXPECT_TRUE(sameEntry(e, e));
    struct Case {
        const char* what;
        std::function<void(simhost::RideThroughEntry&)> change;
    };
    const Case cases[] = {
        {"a number", [](simhost::RideThroughEntry& x) { x.t1 += 1e-9; }},
        {"a NaN number", [](simhost::RideThroughEntry& x) { x.verdict.restartedAt = 1; }},
        {"a text", [](simhost::RideThroughEntry& x) { x.kind = "swell"; }},
        {"a word", [](simhost::RideThroughEntry& x) { x.watchEnd = simhost::WatchEnd::Stop; }},
        {"a reason with its data",
         [](simhost::RideThroughEntry& x) { x.blockedWhy = {simhost::Reason::ModelWords, NAN, "other"}; }},
        {"a cut window", [](simhost::RideThroughEntry& x) { x.verdict.cut = simhost::RunCut::NonFinite; }},
        {"a flag", [](simhost::RideThroughEntry& x) { x.iqRecovery.recovered = !x.iqRecovery.recovered; }},
        {"a recovery", [](simhost::RideThroughEntry& x) { x.iqRecovery.missing = simhost::Missing::Interrupted; }},
        {"a place", [](simhost::RideThroughEntry& x) { x.verdict.stops.push_back(0); }},
        {"a peak", [](simhost::RideThroughEntry& x) { x.peaks.back().phaseValue = 7; }},
        {"a peak fewer", [](simhost::RideThroughEntry& x) { x.peaks.pop_back(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        simhost::RideThroughEntry changed = e;
        c.change(changed);
        EXPECT_FALSE(sameEntry(e, changed));
    }
}

TEST(RideThroughCollector, ZeroVoltageDipWithCapacitiveCurrent) {
    simhost::RunReport report;
    simhost::FaultRecord f;
    f.name = "Fault_Example";
    f.value = 48;
    f.raised = 1.01;
    report.faults = {f};
    f.raised = 0.5;  // before the event: not its fault
    report.faults.insert(report.faults.begin(), f);
    const auto entries = runFake(dipEvent(0.0), 2.4, zeroDip(1.25), report);
    ASSERT_EQ(entries.size(), 1u);
    const simhost::RideThroughEntry& e = entries[0];
    EXPECT_EQ(e.kind, "dip");
    EXPECT_DOUBLE_EQ(e.t0, 1.0);
    EXPECT_DOUBLE_EQ(e.t1, 1.2);
    EXPECT_EQ(e.verdict.verdict, simhost::Verdict::RideThrough);
    EXPECT_TRUE(std::isnan(e.verdict.stoppedAt));
    EXPECT_TRUE(e.verdict.stops.empty());
    EXPECT_NEAR(e.blockedS, 0.05, 1.5 * kH);
    ASSERT_EQ(e.faults.size(), 1u);
    EXPECT_EQ(simhost::faultLabel(entries.report.faults[e.faults[0]]), "Fault_Example (48)");
    // Before the event 1 pu and no reactive current; over the dip's second
    // half the voltage is 0 and the current 0.8 pu capacitive: k = 0.8 / 1.
    EXPECT_NEAR(e.vPrePu, 1.0, 1e-9);
    EXPECT_NEAR(e.iqPrePu, 0.0, 1e-9);
    EXPECT_NEAR(e.vResidualPu, 0.0, 1e-9);
    EXPECT_NEAR(e.iqPu, 0.8, 1e-9);
    EXPECT_NEAR(e.dvPu, -1.0, 1e-9);
    EXPECT_NEAR(e.diqPu, 0.8, 1e-9);
    EXPECT_NEAR(e.kFactor, 0.8, 1e-9);
    // A one-cycle window reaches 90 % of a step 0.9 cycle after it.
    EXPECT_NEAR(e.iqRiseS, 0.018, 1.5 * kH);
    EXPECT_NEAR(e.lvModeFrom, 1.002, 1.5 * kH);
    EXPECT_NEAR(e.lvModeS, 0.148, 1.5 * kH);
    EXPECT_TRUE(std::isnan(e.hvModeS)) << "the model has no high-voltage mode";
    // The current is in phase again from 1.25 s; its power is 90 % of the
    // 1500 W before the event 0.9 cycle later: 0.068 s after the dip's end.
    EXPECT_EQ(e.powerAt, "grid");
    EXPECT_NEAR(e.pReferenceW, 1500, 1e-6);
    EXPECT_DOUBLE_EQ(e.pReferenceTo, 1.0);
    EXPECT_TRUE(e.pRecovery.recovered);
    EXPECT_NEAR(e.pRecovery.seconds, 0.068, 1.5 * kH);
    // iq is back within 0.1 pu of 0 once the one-cycle mean of the lagging
    // 8 A has fallen below 1 A: 0.875 cycle after 1.25 s.
    EXPECT_TRUE(e.iqRecovery.recovered);
    EXPECT_NEAR(e.iqRecovery.seconds, 0.05 + 0.0175, 1.5 * kH);
    EXPECT_TRUE(e.vdcRecovery.recovered);
    EXPECT_NEAR(e.vdcRecovery.seconds, 0.1, 1.5 * kH);
    // The current's space-vector magnitude and its largest phase value (the
    // third phase, -25 - 2), per unit of the rated 10 A; the DC link has no
    // rated value here.
    ASSERT_EQ(e.peaks.size(), 2u);
    EXPECT_EQ(e.peaks[0].value, 30.0);
    EXPECT_EQ(e.peaks[0].phaseValue, 27.0);
    EXPECT_TRUE(e.peaks[0].vector);
    EXPECT_EQ(e.peaks[0].base, 10.0);
    EXPECT_EQ(e.peaks[1].value, 1100.0);
    EXPECT_TRUE(std::isnan(e.peaks[1].phaseValue));
    EXPECT_TRUE(std::isnan(e.peaks[1].base));
    const nlohmann::ordered_json j = simhost::toJsonValue(e);
    EXPECT_EQ(j["peaks"][0]["value_pu"], 3.0);
    EXPECT_EQ(j["peaks"][0]["phase_value_pu"], 2.7);
    EXPECT_EQ(j["peaks"][0]["of"], "space_vector_magnitude");
    EXPECT_EQ(j["i_base"], 10.0);
    EXPECT_EQ(j["i_base_unit"], "A");
    expectRoundTrip(entries.report, e);
}

// Every JSON key of an entry is the table's or the writer's own, each read
// back; a missing key or one of the wrong kind is refused by name.
TEST(RideThroughJson, EveryKeyReadsBackAndADamagedOneIsNamed) {
    const auto entries = runFake(dipEvent(0.0), 2.4, zeroDip(1.25));
    ASSERT_EQ(entries.size(), 1u);
    const nlohmann::ordered_json j = simhost::toJsonValue(entries[0]);
    for (const simhost::RideThroughFigure& f : simhost::rideThroughFigures()) {
        EXPECT_TRUE(j.contains(f.key)) << f.key;
        if (f.whyKey) {
            EXPECT_TRUE(j.contains(f.whyKey)) << f.whyKey;
        }
    }
    struct Case {
        const char* what;
        std::function<void(nlohmann::ordered_json&)> damage;
        const char* error;
    };
    const Case cases[] = {
        {"a figure missing", [](nlohmann::ordered_json& x) { x.erase("k_factor"); }, "k_factor is missing"},
        {"a recovery's companion missing", [](nlohmann::ordered_json& x) { x.erase("vdc_recovery_missing"); },
         "vdc_recovery_missing is missing"},
        {"a figure of the wrong kind", [](nlohmann::ordered_json& x) { x["iq_pu"] = "0.8"; },
         "iq_pu is not a number or null"},
        {"an unknown verdict", [](nlohmann::ordered_json& x) { x["verdict"] = "fine"; },
         "verdict is not one of its tokens: fine"},
        {"a verdict in its words", [](nlohmann::ordered_json& x) { x["verdict"] = "ride-through"; },
         "verdict is not one of its tokens: ride-through"},
        {"a reason that is no object", [](nlohmann::ordered_json& x) { x["k_factor_why"] = 3; },
         "k_factor_why is not a reason (an object) or null"},
        {"a reason as its sentence alone", [](nlohmann::ordered_json& x) { x["k_factor_why"] = "no reference span before the event"; },
         "k_factor_why is not a reason (an object) or null"},
        {"a reason of no token", [](nlohmann::ordered_json& x) { x["iq_rise_why"] = {{"reason", "garbage"}, {"words", "garbage"}}; },
         "iq_rise_why.reason is not one of its tokens: garbage"},
        {"a reason without its token", [](nlohmann::ordered_json& x) { x["iq_rise_why"] = {{"words", "no reference span before the event"}}; },
         "iq_rise_why.reason is missing"},
        {"a model's words without their data", [](nlohmann::ordered_json& x) { x["blocked_why"] = {{"reason", "model_words"}}; },
         "blocked_why.data is missing"},
        {"a cut of no kind", [](nlohmann::ordered_json& x) { x["verdict_why"] = "cut"; },
         "verdict_why is not why a window was cut (an object) or null"},
        {"a cut of no token", [](nlohmann::ordered_json& x) { x["verdict_why"] = {{"cut", "sometime"}, {"words", "the run ended"}}; },
         "verdict_why.cut is not one of its tokens: sometime"},
        {"a peak damaged", [](nlohmann::ordered_json& x) { x["peaks"][1]["of"] = 3; }, "peaks[1].of is not a string"},
        {"a peak's key missing", [](nlohmann::ordered_json& x) { x["peaks"][0].erase("phase_value"); },
         "peaks[0].phase_value is missing"},
        {"a fault's place", [](nlohmann::ordered_json& x) { x["faults"] = {-1}; },
         "faults[0] is not a whole number of 0 or more"},
        {"not an object", [](nlohmann::ordered_json& x) { x = nlohmann::ordered_json::array(); },
         "the record is not an object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nlohmann::ordered_json d = j;
        c.damage(d);
        simhost::RideThroughEntry e;
        std::string error;
        EXPECT_FALSE(simhost::fromJson(d, e, error));
        EXPECT_EQ(error, c.error);
    }
}

// Entries of every verdict, with every kind of missing figure and recovery,
// read back from their JSON to the same entry through its field list and
// write the same bytes again; a reader names the path of each missing key.
TEST(RideThroughJson, EveryKindOfEntryReadsBackToTheSame) {
    using E = simhost::RideThroughEntry;
    using R = simhost::Reason;
    using V = simhost::Verdict;
    using M = simhost::Missing;
    const auto measured = runFake(dipEvent(0.0), 2.4, zeroDip(1.25));
    ASSERT_EQ(measured.size(), 1u);
    ASSERT_EQ(measured[0].peaks.size(), 2u);
    auto cut = [](V v, simhost::RunCut c) { return [v, c](E& e) { e.verdict.verdict = v, e.verdict.cut = c; }; };
    struct Case {
        std::string what;
        std::function<void(E&)> make;
    };
    std::vector<Case> cases = {
        {"not reached: the run ended", cut(V::NotReached, simhost::RunCut::RunEnd)},
        {"not reached: a non-finite value", cut(V::NotReached, simhost::RunCut::NonFinite)},
        {"incomplete: the run ended", cut(V::Incomplete, simhost::RunCut::RunEnd)},
        {"incomplete: a non-finite value", cut(V::Incomplete, simhost::RunCut::NonFinite)},
        {"stops and faults", [](E& e) { e.verdict.stops = {0, 2}, e.faults = {1}; }},
        {"bus figures missing with a value", [](E& e) { e.figuresWhy = {R::FrequencyOutside, 5000}, e.vPrePu = NAN; }},
        {"a figure missing with words",
         [](E& e) { e.kFactor = NAN, e.kFactorWhy = {R::OwnCurrents, NAN, "converter"}; }},
        {"a model's own words", [](E& e) { e.blockedS = NAN, e.blockedWhy = {R::ModelWords, NAN, "no DC side"}; }},
        {"a recovery interrupted", [](E& e) { e.pRecovery = {NAN, false, M::Interrupted, {}}; }},
        {"a recovery of a converter not running", [](E& e) { e.iqRecovery = {NAN, false, M::NotRunning, {}}; }},
        {"a recovery not measured", [](E& e) { e.vdcRecovery = {NAN, false, M::Why, {R::NoDcNetwork}}; }},
        {"a recovery after a restart", [](E& e) { e.pRecovery = {0.3, true, M::None, {}, 1.5}; }},
        {"not back: stopped", [](E& e) { e.iqRecovery = {0.2, false, M::None, {}, NAN, 1.3}; }},
        {"a watch a setpoint ended", [](E& e) { e.watchEnd = simhost::WatchEnd::Setpoint, e.watchChannel = "QRef"; }},
        {"a disturbed reference", [](E& e) { e.disturbed = simhost::Disturbance::StartUp, e.disturbedTo = 0.8; }},
        {"a next event", [](E& e) { e.next = {"jump", 1.4}; }},
        {"a peak without phases or base", [](E& e) { e.peaks[0] = {"x", "A", false, NAN, NAN, NAN, ""}; }},
        {"no peaks", [](E& e) { e.peaks.clear(); }},
    };
    for (const simhost::RideThroughVerdictDef& d : simhost::rideThroughVerdicts())
        cases.push_back({simhost::verdictName(d.verdict), [v = d.verdict](E& e) { e.verdict.verdict = v; }});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        E e = measured[0], back;
        c.make(e);
        const nlohmann::ordered_json j = simhost::toJsonValue(e);
        std::string error;
        ASSERT_TRUE(simhost::fromJson(j, back, error)) << error;
        EXPECT_TRUE(sameEntry(back, e));
        EXPECT_EQ(simhost::toJsonValue(back).dump(), j.dump());
    }
    const nlohmann::ordered_json j = simhost::toJsonValue(measured[0]);
    std::vector<std::string> paths;
    for (auto it = j.begin(); it != j.end(); ++it) paths.push_back(it.key());
    for (auto it = j["peaks"][0].begin(); it != j["peaks"][0].end(); ++it)
        if (it.key().find("_pu") == std::string::npos) paths.push_back("peaks[0]." + it.key());  // "_pu": never read
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        nlohmann::ordered_json d = j;
        const size_t dot = path.find('.');
        (dot == std::string::npos ? d : d["peaks"][0]).erase(path.substr(dot == std::string::npos ? 0 : dot + 1));
        E e;
        std::string error;
        EXPECT_FALSE(simhost::fromJson(d, e, error));
        EXPECT_EQ(error, path + " is missing");
    }
}

// A window the run cut short says why, in the entry's text and a study's note,
// from the verdict and the entry's times; on the wire its token, read back to
// the same cut.
TEST(RideThroughText, WhyAWindowWasCut) {
    using V = simhost::Verdict;
    using C = simhost::RunCut;
    struct Case {
        V verdict;
        C cut;
        const char* words;
    };
    const Case cases[] = {
        {V::NotReached, C::RunEnd, "the run ended at 1.6 s, at or before the event's start"},
        {V::Incomplete, C::RunEnd, "the run ended at 1.6 s, inside the window to 2.2 s"},
        {V::NotReached, C::NonFinite, "the run stopped at 1.6 s on a non-finite value, before the event"},
        {V::Incomplete, C::NonFinite, "the run stopped at 1.6 s on a non-finite value, inside the window"},
        {V::RideThrough, C::None, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        simhost::VerdictResult v;
        v.verdict = c.verdict, v.cut = c.cut;
        EXPECT_EQ(simhost::cutWords(v, 1.6, 2.2), c.words);
        simhost::VerdictResult back;
        back.cut = C::RestoredStart;
        simhost::CutField<simhost::VerdictResult> field{back, 1.6, 2.2};
        const simhost::Json j = simhost::CutField<simhost::VerdictResult>{v, 1.6, 2.2}.toJson();
        field.fromJson(j, "verdict_why");
        EXPECT_EQ(back.cut, c.cut);
        if (c.cut != C::None) {
            EXPECT_EQ(j["cut"], simhost::kRunCutTokens.token(c.cut));
            EXPECT_EQ(j["words"], c.words);
        }
    }
    // A run stopped at a non-finite value: inside the first event's window, before the second.
    simhost::RunReport stopped;
    stopped.stoppedNonFinite = {"Vbus", simhost::NonFiniteKind::NetworkQuantity, 32000, 1.6};
    const Entries e = runFakeEvents({dipEvent(0.0), dipEvent(0.0, 2.0)}, 1.6, zeroDip(1.25), stopped).entries;
    ASSERT_EQ(e.size(), 2u);
    const std::string text = textOf(e);
    EXPECT_NE(text.find("  dip 1 .. 1.2 s: incomplete (the run stopped at 1.6 s on a non-finite value, inside the "
                        "window); "), std::string::npos) << text;
    EXPECT_NE(text.find("  dip 2 .. 2.2 s: not reached (the run stopped at 1.6 s on a non-finite value, before the "
                        "event)\n"), std::string::npos) << text;
    std::vector<std::string> notes;
    simhost::rideThroughNotes(e.report, e[1], "", notes);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "not reached: the run stopped at 1.6 s on a non-finite value, before the event");
}

// A reason is data until a renderer words it: on the wire it is its token
// (with its data and its sentence beside it), read back to the same reason
// and data, never from its words.
TEST(RideThroughJson, EveryReasonReadsBackFromItsToken) {
    using R = simhost::Reason;
    struct Case {
        simhost::NotMeasured reason;
        const char* words;
    };
    const Case cases[] = {
        {{R::NoBusPhases}, "the network gives no bus phases"},
        {{R::NoNetwork}, "the run has no network"},
        {{R::FrequencyOutside, 5000}, "the network's rated frequency 5000 Hz is outside the 1 .. 2000 Hz that the "
                                      "one-cycle measurement takes"},
        {{R::NotReached}, "not reached"},
        {{R::NoReference}, "no reference span before the event"},
        {{R::NoHeldMeasurement}, "no measurement in the held part"},
        {{R::LevelUnchanged}, "the event does not change the voltage's level"},
        {{R::SmallVoltageChange}, "the voltage changed less than the 0.1 pu dead band"},
        {{R::HeldCut}, "the next event began in the held part, less than 0.02 s of its second half before it"},
        {{R::NotRunningThrough}, "the converter was not running through the held part"},
        {{R::SmallIqChange}, "the change of iq is below 0.1 pu of rated current"},
        {{R::RiseNotReached}, "the change did not reach 90 % of its mean"},
        {{R::OwnCurrents, NAN, "converter"}, "the bus currents are the converter's: its own power, not the grid's"},
        {{R::LowPower}, "bus power below 5 % of rating over the reference second"},
        {{R::NoDcNetwork}, "the network gives no DC link"},
        {{R::RunEndedBefore}, "the run ended before the event did"},
        {{R::RunEndedWhen}, "the run ended when the event did"},
        {{R::NoBridgeEnable}, "the model has no bridge enable"},
        {{R::NoSample}, "no step of its watch had a value of the quantity"},
        {{R::RiseAtStart}, "iq was already past 90 % of its change at the event's start"},
        {{R::ModelWords, NAN, "the network's DC side is stiff"}, "the network's DC side is stiff"},
        {{R::NoReferenceRestoredCut}, "no reference span before the event: the restored start cut it"},
        {{R::NoReferenceChainBeforeStart},
         "no reference span before the event: the first event of its chain began before the restored start"},
    };
    ASSERT_EQ(std::size(cases) + 1, simhost::kReasonTokens.size()) << "a case for every reason but none";
    std::vector<std::string> tokens;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        EXPECT_EQ(simhost::reasonWords(c.reason), c.words);
        const nlohmann::ordered_json j = c.reason.toJson();
        ASSERT_TRUE(j.is_object());
        EXPECT_EQ(j["reason"], simhost::kReasonTokens.token(c.reason.reason));
        EXPECT_EQ(j["words"], c.words);
        tokens.push_back(simhost::kReasonTokens.token(c.reason.reason));
        simhost::NotMeasured back;
        back.fromJson(j, "x");
        EXPECT_EQ(back.reason, c.reason.reason);
        EXPECT_EQ(back.text, c.reason.text);
        EXPECT_TRUE(back.value == c.reason.value || (std::isnan(back.value) && std::isnan(c.reason.value)));
        nlohmann::ordered_json words = j;
        words["reason"] = c.words;
        EXPECT_THROW(back.fromJson(words, "x"), simhost::fieldsDetail::Refused) << "its words are no token";
    }
    std::sort(tokens.begin(), tokens.end());
    EXPECT_EQ(std::adjacent_find(tokens.begin(), tokens.end()), tokens.end()) << "one token per reason";
    EXPECT_EQ(simhost::reasonWords({}), "");
    EXPECT_TRUE(simhost::NotMeasured{}.toJson().is_null());
}

// The edge cases of a verdict, each on the fake bus: what the entry says and
// that its JSON reads back to the same entry.
TEST(RideThroughCollector, EdgeCasesOfTheVerdictAndTheFigures) {
    using V = simhost::Verdict;
    struct Case {
        const char* what;
        std::vector<simhost::plant::GridEvent> events;
        double duration;
        Signals signals;
        simhost::RunReport report;
        std::function<void(const Entries&)> check;
    };
    auto stopsAt = [](std::vector<std::pair<double, double>> down) {  // the converter is down in [a, b)
        Signals s = zeroDip(1.25);
        const auto model = s.model;
        s.model = [model, down](double t, std::vector<double>& in, std::vector<double>& out) {
            model(t, in, out);
            for (auto [a, b] : down)
                if (t >= a && t < b) out[kRunning] = 0;
        };
        return s;
    };
    simhost::RunReport trip;  // a trip-class fault raised in the window
    {
        simhost::FaultRecord f;
        f.output = "Running";
        f.name = "Trip_Example";
        f.value = 7;
        f.trip = true;
        f.latched = true;  // as its output holds it
        f.raised = 1.05;
        trip.faults = {f};
    }
    // The current in phase with the voltage before and during: no reactive current at all.
    Signals noSupport = zeroDip(1.25);
    noSupport.bus = [](double t, BusPhases& p) {
        const double level = t >= 1.0 && t < 1.2 ? 0.5 : 1.0;
        const double v[3] = {100 * level, 100 * level, 100 * level}, i[3] = {10, 10, 10};
        phases(t, v, 0.3, p.v);
        phases(t, i, 0.3, p.i);
    };
    // 8 A capacitive before and after a phase jump of 0.3 rad at 1 s, turning with the voltage.
    Signals highIq = zeroDip(1.25);
    highIq.bus = [](double t, BusPhases& p) {
        const double phi = t >= 1.0 ? 0.6 : 0.3;
        const double v[3] = {100, 100, 100}, i[3] = {8, 8, 8};
        phases(t, v, phi, p.v);
        phases(t, i, phi - M_PI / 2, p.i);
    };
    // Two dips 0.2 s apart, each with 8 A capacitive, 10 A in phase between and after.
    Signals twoDips = zeroDip(1.25);
    twoDips.bus = [](double t, BusPhases& p) {
        const bool dip = (t >= 1.0 && t < 1.2) || (t >= 1.4 && t < 1.6);
        const double v[3] = {dip ? 0.0 : 100, dip ? 0.0 : 100, dip ? 0.0 : 100};
        phases(t, v, 0.3, p.v);
        const double i[3] = {dip ? 8.0 : 10.0, dip ? 8.0 : 10.0, dip ? 8.0 : 10.0};
        phases(t, i, dip ? 0.3 - M_PI / 2 : 0.3, p.i);
    };
    const Case cases[] = {
        {"an event after the end of the run: no figures", {dipEvent(0.0, 2.0)}, 1.6, zeroDip(1.25), trip,
         [](const Entries& e) {
             EXPECT_EQ(e[0].verdict.verdict, V::NotReached);
             EXPECT_EQ(simhost::cutWords(e[0].verdict, e[0].runEnd, e[0].windowTo),
                       "the run ended at 1.6 s, at or before the event's start");
             EXPECT_TRUE(std::isnan(e[0].vResidualPu) && std::isnan(e[0].iqPu) && std::isnan(e[0].blockedS));
             EXPECT_TRUE(e[0].faults.empty());
             EXPECT_TRUE(e[0].peaks.empty());
             EXPECT_TRUE(std::isnan(e[0].pRecovery.seconds));
             EXPECT_TRUE(std::isnan(e[0].spanTo)) << "as its other figures";
             EXPECT_TRUE(simhost::toJsonValue(e[0])["span_to"].is_null());
             const std::string text = textOf(e);
             EXPECT_NE(text.find("  dip 2 .. 2.2 s: not reached (the run ended at 1.6 s"), std::string::npos) << text;
             EXPECT_EQ(text.find("voltage"), std::string::npos) << text;
             std::vector<std::string> notes;
             simhost::rideThroughNotes(e.report, e[0], "", notes);
             ASSERT_EQ(notes.size(), 1u);
             EXPECT_EQ(notes[0], "not reached: the run ended at 1.6 s, at or before the event's start");
         }},
        {"a window cut by the end of the run: incomplete, measured to the end", {dipEvent(0.0)}, 1.6, zeroDip(1.25),
         {}, [](const Entries& e) {
             EXPECT_EQ(e[0].verdict.verdict, V::Incomplete);
             EXPECT_EQ(simhost::cutWords(e[0].verdict, e[0].runEnd, e[0].windowTo),
                       "the run ended at 1.6 s, inside the window to 2.2 s");
             EXPECT_DOUBLE_EQ(e[0].measuredTo, e[0].runEnd);
             EXPECT_NEAR(e[0].iqPu, 0.8, 1e-9);  // the figures of what was observed
         }},
        {"a stop and a restart inside the window: restarted", {dipEvent(0.0)}, 3.0, stopsAt({{1.1, 1.5}}), {},
         [](const Entries& e) {
             EXPECT_EQ(e[0].verdict.verdict, V::Restarted);
             ASSERT_EQ(e[0].verdict.stops.size(), 1u);
             EXPECT_NEAR(e[0].verdict.stoppedAt, 1.1, kH);
             EXPECT_NEAR(e[0].verdict.restartedAt, 1.5, kH);
             EXPECT_EQ(e.report.stops[e[0].verdict.stops[0]].state, "Running 0");
             EXPECT_TRUE(std::isnan(e[0].iqRiseS));
             EXPECT_EQ(e[0].iqRiseWhy.reason, simhost::Reason::NotRunningThrough);
             EXPECT_EQ(e[0].kFactorWhy.reason, simhost::Reason::NotRunningThrough);
         }},
        {"two stops: both listed, restarted_at after the last", {dipEvent(0.0)}, 3.0,
         stopsAt({{1.1, 1.3}, {1.6, 1.8}}), {}, [](const Entries& e) {
             EXPECT_EQ(e[0].verdict.verdict, V::Restarted);
             ASSERT_EQ(e[0].verdict.stops.size(), 2u);
             EXPECT_NEAR(e.report.stops[e[0].verdict.stops[0]].runningAgain, 1.3, kH);
             EXPECT_NEAR(e.report.stops[e[0].verdict.stops[1]].at, 1.6, kH);
             EXPECT_NEAR(e[0].verdict.stoppedAt, 1.1, kH);
             EXPECT_NEAR(e[0].verdict.restartedAt, 1.8, kH);
             const std::string text = textOf(e);
             EXPECT_NE(text.find("    stopped at 1.1 s (Running 0; no fault active), running again at 1.3 s\n"
                                 "    stopped at 1.6 s (Running 0; no fault active), running again at 1.8 s\n"),
                       std::string::npos)
                 << text;
         }},
        {"a stop for good", {dipEvent(0.0)}, 3.0, stopsAt({{1.1, 9}}), {}, [](const Entries& e) {
             EXPECT_EQ(e[0].verdict.verdict, V::Stopped);
             EXPECT_TRUE(std::isnan(e[0].verdict.restartedAt));
             std::vector<std::string> notes;
             simhost::rideThroughNotes(e.report, e[0], "dip 1 s: ", notes);
             ASSERT_GE(notes.size(), 1u);
             EXPECT_EQ(notes[0], "dip 1 s: stopped at 1.1 s (Running 0; no fault active), not running again by the "
                                 "end of the run (3 s)");
         }},
        {"no reactive current at all: no rise time of nothing", {dipEvent(0.5)}, 2.4, noSupport, {},
         [](const Entries& e) {
             EXPECT_EQ(e[0].verdict.verdict, V::RideThrough);
             EXPECT_NEAR(e[0].iqPu, 0.0, 1e-9);
             EXPECT_TRUE(std::isnan(e[0].iqRiseS));
             EXPECT_EQ(e[0].iqRiseWhy.reason, simhost::Reason::SmallIqChange);
             EXPECT_NEAR(e[0].kFactor, 0.0, 1e-9);
         }},
        {"a jump with iq already high: its change is timed, not iq", {jumpEvent(1.0)}, 2.4, highIq, {},
         [](const Entries& e) {
             EXPECT_NEAR(e[0].iqPrePu, 0.8, 1e-9);
             EXPECT_NEAR(e[0].iqPu, 0.8, 1e-6);
             EXPECT_TRUE(std::isnan(e[0].iqRiseS));
             EXPECT_EQ(e[0].iqRiseWhy.reason, simhost::Reason::SmallIqChange);
             EXPECT_EQ(e[0].kFactorWhy.reason, simhost::Reason::LevelUnchanged);
             // A jump is measured over t0 + 0.05 .. t0 + 0.1 s.
             EXPECT_DOUBLE_EQ(e[0].meanFrom, 1.05);
             EXPECT_DOUBLE_EQ(e[0].heldTo, 1.1);
         }},
        {"a trip that stops nothing: ride-through, the trip noted", {dipEvent(0.0)}, 2.4, zeroDip(1.25), trip,
         [](const Entries& e) {
             EXPECT_EQ(e[0].verdict.verdict, V::RideThrough);
             ASSERT_EQ(e[0].faults.size(), 1u);
             EXPECT_TRUE(e.report.faults[e[0].faults[0]].latched);
             EXPECT_EQ(e[0].verdict.trips, std::vector<std::size_t>{0});
             EXPECT_EQ(simhost::resultText(e[0]), "ride-through, trip-class fault raised");
             EXPECT_NE(textOf(e).find("  dip 1 .. 1.2 s: ride-through, trip-class fault raised; "), std::string::npos)
                 << textOf(e);
             std::vector<std::string> notes;
             simhost::rideThroughNotes(e.report, e[0], "", notes);
             EXPECT_NE(std::find(notes.begin(), notes.end(),
                                 "trip-class fault Trip_Example (7) @1.05 s (held until reset) (the converter kept "
                                 "running)"),
                       notes.end());
         }},
        {"two dips 0.2 s apart: the second takes the first's before-values, the first's span ends at it",
         {dipEvent(0.0), dipEvent(0.0, 1.4)}, 3.0, twoDips, {}, [](const Entries& e) {
             ASSERT_EQ(e.size(), 2u);
             EXPECT_DOUBLE_EQ(e[1].pReferenceTo, 1.0);
             EXPECT_DOUBLE_EQ(e[1].pReferenceFrom, e[0].pReferenceFrom);
             EXPECT_DOUBLE_EQ(e[1].pReferenceW, e[0].pReferenceW);
             EXPECT_DOUBLE_EQ(e[1].iqPrePu, e[0].iqPrePu);
             EXPECT_NEAR(e[1].diqPu, 0.8, 1e-9);
             EXPECT_EQ(e[1].referenceOf.kind, "dip");
             EXPECT_DOUBLE_EQ(e[1].referenceOf.t0, 1.0);
             EXPECT_TRUE(e[0].referenceOf.kind.empty());
             EXPECT_EQ(e[1].disturbed, simhost::Disturbance::None);
             const std::string text = textOf(e);
             EXPECT_NE(text.find("before: means over 0.20005 .. 1 s, before the dip at 1 s"), std::string::npos) << text;
             EXPECT_EQ(e[0].watchEnd, simhost::WatchEnd::NextEvent);
             EXPECT_DOUBLE_EQ(e[0].spanTo, 1.4);
             std::vector<std::string> notes;
             simhost::rideThroughNotes(e.report, e[0], "", notes);
             EXPECT_NE(std::find(notes.begin(), notes.end(),
                                 "its modes, faults, peaks and blocked time are of 1 .. 1.4 s: the dip at 1.4 s shares "
                                 "the rest of its window"),
                       notes.end())
                 << ::testing::PrintToString(notes);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FakeRun r = runFakeEvents(c.events, c.duration, c.signals, c.report);
        ASSERT_EQ(r.entries.size(), c.events.size());
        c.check(r.entries);
        for (const auto& e : r.entries) expectRoundTrip(r.entries.report, e);
    }
}

// The small facts of an entry: an event after the window names no next
// event; a run command never on ends no watch and went off nowhere; a trip
// that does not count leaves the result alone; a before-span in a stretch the
// steady values judge not steady says so; a drive signal's ramp cuts the
// before-span and ends the watch of the recoveries.
TEST(RideThroughCollector, SmallFactsOfAnEntry) {
    struct Case {
        const char* what;
        std::vector<simhost::plant::GridEvent> events;
        Signals signals;
        simhost::RunReport report;
        std::vector<std::pair<std::string, simhost::ChannelPlan>> drives;
        std::function<void(const Entries&)> check;
    };
    Signals commandOff = zeroDip(1.25);  // running (its own latch) with the run command never on
    {
        const auto model = commandOff.model;
        commandOff.model = [model](double t, std::vector<double>& in, std::vector<double>& out) {
            model(t, in, out);
            in[0] = 0;
        };
    }
    auto commandOffFrom = [](double from) {  // the run command on until `from`, the converter running on
        Signals s = zeroDip(1.25);
        const auto model = s.model;
        s.model = [model, from](double t, std::vector<double>& in, std::vector<double>& out) {
            model(t, in, out);
            in[0] = t < from ? 1 : 0;
        };
        return s;
    };
    simhost::RunReport uncounted;  // a trip-class fault that does not count
    {
        simhost::FaultRecord f;
        f.output = "Running", f.name = "Trip_Example", f.kind = simhost::FaultKind::Number, f.value = 7, f.trip = true, f.notCounted = simhost::NotCounted::StartUp, f.raised = 1.05;
        uncounted.faults = {f};
    }
    auto steadiness = [](bool steady) {
        simhost::RunReport r;
        r.steady.names = {"P"};
        simhost::plant::SteadyValues::Stretch s;
        s.from = 0, s.to = 1.0, s.partFrom = 0.95, s.values = {{1.0, 0.1, steady}};
        r.steady.stretches = {s};
        return r;
    };
    Signals runsFrom07 = zeroDip(1.25);  // running from 0.7 s: 0.1 s undisturbed before the event
    {
        const auto model = runsFrom07.model;
        runsFrom07.model = [model](double t, std::vector<double>& in, std::vector<double>& out) {
            model(t, in, out);
            out[kRunning] = t >= 0.7 ? 1 : 0;
        };
    }
    simhost::ChannelPlan ramp;  // a drive signal: 100 until 0.6 s, ramped to 110 at 0.7 s; again at 1.5 .. 1.6 s
    ramp.source.kind = simhost::Source::Kind::Points;
    ramp.source.points = {0, 100, 0.6, 100, 0.7, 110, 1.5, 110, 1.6, 120};
    ramp.given = true;
    const Case cases[] = {
        {"an event after the first's window: no next event", {dipEvent(0.0), dipEvent(0.0, 2.3)}, zeroDip(1.25), {}, {},
         [](const Entries& e) {
             ASSERT_EQ(e.size(), 2u);
             EXPECT_TRUE(e[0].next.kind.empty());
             EXPECT_TRUE(std::isnan(e[0].next.t0));
             EXPECT_TRUE(simhost::toJsonValue(e[0])["next_t0"].is_null());
             EXPECT_DOUBLE_EQ(e[0].spanTo, e[0].windowTo);
         }},
        {"a run command never on: no run-off anywhere", {dipEvent(0.0)}, commandOff, {}, {}, [](const Entries& e) {
             EXPECT_NE(e[0].watchEnd, simhost::WatchEnd::RunOff);
             EXPECT_TRUE(e[0].iqRecovery.recovered);
             EXPECT_EQ(textOf(e).find("run command went off"), std::string::npos) << textOf(e);
         }},
        {"the run command off at the event's first step: the watch ends there", {dipEvent(0.0)}, commandOffFrom(1.0), {},
         {}, [](const Entries& e) {
             EXPECT_EQ(e[0].watchEnd, simhost::WatchEnd::RunOff);
             EXPECT_NEAR(e[0].measuredTo, 1.0, kH / 2);
         }},
        {"the run command off before the event: it ends no watch", {dipEvent(0.0)}, commandOffFrom(0.5), {}, {},
         [](const Entries& e) {
             EXPECT_NE(e[0].watchEnd, simhost::WatchEnd::RunOff);
             EXPECT_EQ(textOf(e).find("run command went off"), std::string::npos) << textOf(e);
         }},
        {"a trip that does not count: the result is the verdict's", {dipEvent(0.0)}, zeroDip(1.25), uncounted, {},
         [](const Entries& e) {
             EXPECT_TRUE(e[0].verdict.trips.empty());
             EXPECT_EQ(simhost::resultText(e[0]), "ride-through");
         }},
        {"a before-span judged not steady", {dipEvent(0.0)}, zeroDip(1.25), steadiness(false), {}, [](const Entries& e) {
             EXPECT_TRUE(e[0].beforeNotSteady);
             EXPECT_DOUBLE_EQ(e[0].notSteadyFrom, 0.95);
             EXPECT_DOUBLE_EQ(e[0].notSteadyTo, 1.0);
             EXPECT_NE(textOf(e).find("before: means over 0.20005 .. 1 s (not steady: the steady values judge 0.95 .. 1 "
                                      "s not settled)"),
                       std::string::npos)
                 << textOf(e);
         }},
        // Its span too short for before-values: no flag and no note of them (it had both).
        {"no before-values in a stretch judged not steady", {dipEvent(0.0)}, runsFrom07, steadiness(false), {},
         [](const Entries& e) {
             EXPECT_TRUE(std::isnan(e[0].vPrePu));
             EXPECT_LT(e[0].pReferenceFrom, e[0].pReferenceTo);
             EXPECT_FALSE(e[0].beforeNotSteady);
             EXPECT_EQ(textOf(e).find("not steady"), std::string::npos) << textOf(e);
         }},
        {"a before-span judged steady", {dipEvent(0.0)}, zeroDip(1.25), steadiness(true), {}, [](const Entries& e) {
             EXPECT_FALSE(e[0].beforeNotSteady);
             EXPECT_EQ(textOf(e).find("not steady"), std::string::npos) << textOf(e);
         }},
        {"a drive ramp cuts the before-span and ends the watch", {dipEvent(0.0)}, zeroDip(1.25), {},
         {{"speed", ramp}}, [](const Entries& e) {
             EXPECT_NEAR(e[0].pReferenceFrom, 0.7, 1.5 * kH) << "after the ramp";
             EXPECT_EQ(e[0].watchEnd, simhost::WatchEnd::Setpoint);
             EXPECT_EQ(e[0].watchChannel, "speed");
             EXPECT_NEAR(e[0].measuredTo, 1.5, 1.5 * kH);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FakeRun r = runFakeEvents(c.events, 3.0, c.signals, c.report, nullptr, c.drives);
        ASSERT_EQ(r.entries.size(), c.events.size());
        c.check(r.entries);
        for (const auto& e : r.entries) expectRoundTrip(r.entries.report, e);
    }
}

// With no bus power before the event there is nothing for power to recover
// to: the entry says why it was not measured, in the terms of its rule; a
// network whose currents are the converter's gives no power recovery, its
// reactive current's instead; a rated DC voltage gives the DC peak per unit.
TEST(RideThroughCollector, WhosePowerAndWhatItIsComparedWith) {
    Signals s = zeroDip(1.25);
    const auto bus = s.bus;
    s.bus = [bus](double t, BusPhases& p) {
        bus(t, p);
        if (t < 1.0) p.i[0] = p.i[1] = p.i[2] = 0.0;  // the converter delivers nothing before the dip
    };
    const auto entries = runFake(dipEvent(0.0), 2.4, s);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(std::isnan(entries[0].pRecovery.seconds));
    EXPECT_EQ(entries[0].pRecovery.why.reason, simhost::Reason::LowPower);
    const std::string text = textOf(entries);
    EXPECT_NE(text.find("P back not measured (bus power below 5 % of rating over the reference second)"),
              std::string::npos)
        << text;

    simhost::plant::BusRating svg;
    svg.vPeak = 100, svg.iPeak = 10, svg.frequency = kF, svg.power = 1500;
    svg.measuredAt = "converter";
    svg.dcRated = 1000;
    const auto conv = runFakeEvents({dipEvent(0.0)}, 2.4, zeroDip(1.25), {}, &svg).entries;
    ASSERT_EQ(conv.size(), 1u);
    EXPECT_EQ(conv[0].powerAt, "converter");
    EXPECT_TRUE(std::isnan(conv[0].pRecovery.seconds));
    EXPECT_EQ(simhost::reasonWords(conv[0].pRecovery.why), "the bus currents are the converter's: its own power, not the grid's");
    EXPECT_TRUE(conv[0].iqRecovery.recovered);
    ASSERT_EQ(conv[0].peaks.size(), 2u);
    EXPECT_EQ(conv[0].peaks[1].base, 1000.0);
    EXPECT_EQ(simhost::toJsonValue(conv[0])["peaks"][1]["value_pu"], 1.1);
}

// A converter that stops in the window and runs again after it: its
// recoveries are watched on through the restart, not cut at the window's end,
// and count only once it runs.
TEST(RideThroughCollector, ARestartAfterTheWindowKeepsTheRecoveriesWatched) {
    Signals s = zeroDip(1.25);
    const auto model = s.model;
    s.model = [model](double t, std::vector<double>& in, std::vector<double>& out) {
        model(t, in, out);
        out[kRunning] = t < 1.1 || t >= 2.5 ? 1 : 0;  // stopped from 1.1 s, running again at 2.5 s
    };
    const auto entries = runFake(dipEvent(0.0), 3.0, s);
    ASSERT_EQ(entries.size(), 1u);
    const simhost::RideThroughEntry& e = entries[0];
    EXPECT_EQ(e.verdict.verdict, simhost::Verdict::Restarted);
    EXPECT_NEAR(e.verdict.restartedAt, 2.5, kH);
    EXPECT_DOUBLE_EQ(e.measuredTo, e.runEnd);
    EXPECT_TRUE(e.pRecovery.recovered);
    // Stopped before the event's end, back only when it runs again: timed
    // from the event's end, after the restart.
    EXPECT_NEAR(e.pRecovery.seconds, 1.3, 1.5 * kH);
    EXPECT_NEAR(e.pRecovery.afterRestart, 2.5, kH);
}

// What a stop after a recovery does to it: a trip (the run command on)
// undoes it, so that the figure is the one after the restart, or not back;
// the run command going off ends the watch with what was reached; a run
// shorter than a cycle is part of the stop; the converter's first start is
// never a restart. The dip ends at 1.2 s, iq and P are back at 1.25 s, the
// DC link at 1.3 s.
TEST(RideThroughCollector, TripsUndoRecoveriesAndARunOffKeepsThem) {
    struct Case {
        const char* what;
        std::function<void(double t, std::vector<double>& in, std::vector<double>& out)> change;
        std::function<void(const Entries&)> check;
    };
    const Case cases[] = {
        {"a trip after the recovery, running again: back after the restart",
         [](double t, std::vector<double>&, std::vector<double>& out) { out[kRunning] = t >= 1.4 && t < 1.6 ? 0 : 1; },
         [](const Entries& e) {
             const simhost::Recovery& iq = e[0].iqRecovery;
             EXPECT_TRUE(iq.recovered);
             EXPECT_NEAR(iq.seconds, 0.4, 1.5 * kH) << "timed from the event's end to the restart";
             EXPECT_NEAR(iq.afterRestart, 1.6, kH);
             EXPECT_NEAR(e[0].pRecovery.afterRestart, 1.6, kH);
             const std::string text = textOf(e);
             EXPECT_NE(text.find("iq back after 0.4 s (after the restart at 1.6 s)"), std::string::npos) << text;
             EXPECT_EQ(text.find("iq back after 0.05"), std::string::npos) << text;
         }},
        {"a trip after the recovery, never running again: not back, stopped",
         [](double t, std::vector<double>&, std::vector<double>& out) { out[kRunning] = t >= 1.4 ? 0 : 1; },
         [](const Entries& e) {
             for (const simhost::Recovery* r : {&e[0].iqRecovery, &e[0].pRecovery, &e[0].vdcRecovery}) {
                 EXPECT_FALSE(r->recovered);
                 EXPECT_NEAR(r->stoppedAt, 1.4, kH);
             }
             const std::string text = textOf(e);
             EXPECT_NE(text.find("P not back: stopped at 1.4 s"), std::string::npos) << text;
             EXPECT_NE(text.find("DC link not back: stopped at 1.4 s"), std::string::npos) << text;
         }},
        {"a trip after the window, running again: the restart named",
         [](double t, std::vector<double>&, std::vector<double>& out) { out[kRunning] = t >= 2.5 && t < 2.6 ? 0 : 1; },
         [](const Entries& e) {
             EXPECT_EQ(e[0].verdict.verdict, simhost::Verdict::RideThrough);
             EXPECT_NEAR(e[0].iqRecovery.afterRestart, 2.6, kH);
             EXPECT_NEAR(e[0].iqRecovery.seconds, 1.4, 1.5 * kH);
         }},
        {"the run command goes off after the recovery: what was reached stays",
         [](double t, std::vector<double>& in, std::vector<double>& out) {
             if (t >= 1.4) in[0] = 0, out[kRunning] = 0;
         },
         [](const Entries& e) {
             EXPECT_EQ(e[0].watchEnd, simhost::WatchEnd::RunOff);
             EXPECT_NEAR(e[0].measuredTo, 1.4, kH);
             EXPECT_TRUE(e[0].iqRecovery.recovered);
             EXPECT_LT(e[0].iqRecovery.seconds, 0.1) << "back a cycle after the current was";
             EXPECT_TRUE(std::isnan(e[0].iqRecovery.afterRestart));
         }},
        {"a run of 50 us inside a stop: one stop, the restart after it",
         [](double t, std::vector<double>&, std::vector<double>& out) {
             out[kRunning] = (t >= 1.4 && t < 1.6 && std::fabs(t - 1.5) > kH / 2) ? 0 : 1;
         },
         [](const Entries& e) {
             ASSERT_EQ(e.report.stops.size(), 1u);
             EXPECT_NEAR(e.report.stops[0].at, 1.4, kH);
             EXPECT_NEAR(e.report.stops[0].runningAgain, 1.6, kH);
             EXPECT_NEAR(e[0].iqRecovery.afterRestart, 1.6, kH);
         }},
        {"a run of just under a cycle inside a stop: one stop",
         [](double t, std::vector<double>&, std::vector<double>& out) {
             out[kRunning] = (t >= 1.4 && t < 1.6 && !(t >= 1.5 && t < 1.5195)) ? 0 : 1;
         },
         [](const Entries& e) {
             ASSERT_EQ(e.report.stops.size(), 1u);
             EXPECT_NEAR(e.report.stops[0].runningAgain, 1.6, kH);
         }},
        {"a run of a cycle inside a stop: two stops",
         [](double t, std::vector<double>&, std::vector<double>& out) {
             out[kRunning] = (t >= 1.4 && t < 1.6 && !(t >= 1.5 && t < 1.5205)) ? 0 : 1;
         },
         [](const Entries& e) {
             ASSERT_EQ(e.report.stops.size(), 2u);
             EXPECT_NEAR(e.report.stops[0].runningAgain, 1.5, kH);
             EXPECT_NEAR(e.report.stops[1].at, 1.5205, kH);
             EXPECT_NEAR(e[0].iqRecovery.afterRestart, 1.6, kH);
         }},
        {"the converter's first start after the event: no restart",
         [](double t, std::vector<double>&, std::vector<double>& out) { out[kRunning] = t >= 1.3 ? 1 : 0; },
         [](const Entries& e) {
             EXPECT_EQ(e[0].verdict.verdict, simhost::Verdict::NotRunning);
             ASSERT_TRUE(e.report.stops.empty());
             EXPECT_TRUE(e[0].vdcRecovery.recovered);
             EXPECT_TRUE(std::isnan(e[0].vdcRecovery.afterRestart));
             EXPECT_EQ(textOf(e).find("restart"), std::string::npos) << textOf(e);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Signals s = changed(zeroDip(1.25), c.change);
        const Entries e = runFake(dipEvent(0.0), 3.0, s);
        ASSERT_EQ(e.size(), 1u);
        c.check(e);
        expectRoundTrip(e.report, e[0]);
    }
}

// A rated frequency the one-cycle DFT cannot take gives no meter (and no
// allocation sized from it): the bus figures say why.
TEST(RideThroughCollector, ARatedFrequencyOutsideTheMetersRangeGivesNoFigures) {
    for (double f : {0.0001, 0.5, 1e6}) {
        SCOPED_TRACE(f);
        simhost::plant::BusRating r;
        r.vPeak = 100, r.iPeak = 10, r.frequency = f, r.power = 1500;
        const auto e = runFakeEvents({dipEvent(0.0)}, 1.4, zeroDip(1.25), {}, &r).entries;
        ASSERT_EQ(e.size(), 1u);
        EXPECT_NE(simhost::reasonWords(e[0].figuresWhy).find("Hz that the one-cycle measurement takes"), std::string::npos);
        EXPECT_TRUE(std::isnan(e[0].iqPu));
        EXPECT_NE(textOf(e).find("bus figures not measured (the network's rated frequency"),
                  std::string::npos);
    }
}

// Every figure row of an entry that can carry a reason is measured or says
// why not: a recovery is measured (a finite time), interrupted, not running,
// or not measured for a reason; a number with a reason is finite or has one.
void expectEveryFigureMeasuredOrWhy(const simhost::RideThroughEntry& e) {
    using K = simhost::RideThroughFigure::Kind;
    for (const simhost::RideThroughFigure& f : simhost::rideThroughFigures()) {
        SCOPED_TRACE(f.key);
        if (f.kind == K::Recovery) {
            const simhost::Recovery& r = e.*f.recovery;
            if (r.missing == simhost::Missing::None) {
                EXPECT_TRUE(std::isfinite(r.seconds));
            }
            if (r.missing == simhost::Missing::Why) {
                EXPECT_NE(r.why.reason, simhost::Reason::None) << "an unfinished recovery";
            }
        } else if (f.kind == K::Number && f.why) {
            EXPECT_TRUE(std::isfinite(e.*f.number) || (e.*f.why).reason != simhost::Reason::None);
        }
    }
}

// The measurement's one table of recoveries and the figure table agree: each
// recovery is a row of both, once. And in fixture runs of every kind (a
// ride-through, stops, an event never reached, one interrupted by the next,
// no meter, a run command never on) every figure is measured or says why.
TEST(RideThroughCollector, EveryRecoveryIsOneRowAndEveryFigureIsMeasuredOrSaysWhy) {
    using C = simhost::RideThroughCollector;
    std::vector<simhost::Recovery simhost::RideThroughEntry::*> figureRows;
    for (const simhost::RideThroughFigure& f : simhost::rideThroughFigures())
        if (f.kind == simhost::RideThroughFigure::Kind::Recovery) figureRows.push_back(f.recovery);
    ASSERT_EQ(C::recoveries().size(), figureRows.size());
    for (const C::RecoveryRow& row : C::recoveries()) {
        SCOPED_TRACE(row.quantity);
        EXPECT_EQ(std::count(figureRows.begin(), figureRows.end(), row.figure), 1);
        EXPECT_TRUE(row.inBand && row.why && *row.band);
    }
    auto downIn = [](double a, double b) {
        Signals s = zeroDip(1.25);
        const auto model = s.model;
        s.model = [model, a, b](double t, std::vector<double>& in, std::vector<double>& out) {
            model(t, in, out);
            if (t >= a && t < b) out[kRunning] = 0;
        };
        return s;
    };
    Signals commandOff = zeroDip(1.25);
    {
        const auto model = commandOff.model;
        commandOff.model = [model](double t, std::vector<double>& in, std::vector<double>& out) {
            model(t, in, out);
            in[0] = 0;
        };
    }
    simhost::plant::BusRating noMeter;
    noMeter.vPeak = 100, noMeter.iPeak = 10, noMeter.frequency = 1e6, noMeter.power = 1500;
    struct Case {
        const char* what;
        std::vector<simhost::plant::GridEvent> events;
        double duration;
        Signals signals;
        const simhost::plant::BusRating* rating;
    };
    const Case cases[] = {
        {"a ride-through", {dipEvent(0.0)}, 3.0, zeroDip(1.25), nullptr},
        {"a stop and a restart", {dipEvent(0.0)}, 3.0, downIn(1.1, 1.5), nullptr},
        {"a stop for good", {dipEvent(0.0)}, 3.0, downIn(1.1, 9), nullptr},
        {"down before the event", {dipEvent(0.0)}, 3.0, downIn(0.5, 9), nullptr},
        {"an event never reached, one cut", {dipEvent(0.0), dipEvent(0.0, 2.0)}, 1.1, zeroDip(1.25), nullptr},
        {"an event interrupted by the next", {dipEvent(0.0), dipEvent(0.0, 1.1), jumpEvent(1.15)}, 3.0,
         zeroDip(1.25), nullptr},
        {"no meter", {dipEvent(0.0)}, 2.0, zeroDip(1.25), &noMeter},
        {"a run command never on", {dipEvent(0.0)}, 3.0, commandOff, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Entries e = runFakeEvents(c.events, c.duration, c.signals, {}, c.rating).entries;
        ASSERT_EQ(e.size(), c.events.size());
        for (const auto& x : e) {
            SCOPED_TRACE(x.t0);
            expectEveryFigureMeasuredOrWhy(x);
            for (const std::string& cell : simhost::rideThroughCells(*simhost::findModel("quellmark"), x))
                EXPECT_NE(cell, "unfinished");
        }
    }
}

// The dip of zeroDip with its set point Q given over time (0 in zeroDip).
Signals setpointOver(std::function<double(double)> q) {
    return changed(zeroDip(1.25), [q](double t, std::vector<double>& in, std::vector<double>&) { in[1] = q(t); });
}

// Watches of no step: the dip from 1.0 to 1.2 s (a jump at 1.0 s), its watch
// of recoveries from the step after its end; what ends it at its first step
// (a set point changed inside the event, even one back by its end; a ramp
// under way at a jump; the run command gone off inside the event) leaves every
// recovery not measured, with the reason and the time of the change itself,
// never "not back" or "back after 0 s"; a change after the event's end ends a
// watch of steps, at its own time.
TEST(RideThroughCollector, AWatchOfNoStepMeasuresNoRecovery) {
    using M = simhost::Missing;
    using W = simhost::WatchEnd;
    struct Case {
        const char* what;
        simhost::plant::GridEvent event;
        Signals signals;
        M missing;      // of every recovery
        W end;
        double endAt;   // s: the change that ended the watch
        const char* said;
    } cases[] = {
        {"a setpoint changed inside the event", dipEvent(0.0),
         setpointOver([](double t) { return t >= 1.1 ? 5.0 : 0.0; }), M::NoWatchedStep, W::Setpoint, 1.1,
         "P back not measured (its watch ended at its first step: a change of Q at 1.1 s)"},
        {"a setpoint stepped inside the event and back", dipEvent(0.0),
         setpointOver([](double t) { return t >= 1.05 && t < 1.1 ? 5.0 : 0.0; }), M::NoWatchedStep, W::Setpoint, 1.05,
         "iq back not measured (its watch ended at its first step: a change of Q at 1.05 s)"},
        {"a ramp under way at a jump", jumpEvent(1.0), setpointOver([](double t) { return t; }), M::NoWatchedStep,
         W::Setpoint, 1.00005, "DC link back not measured (its watch ended at its first step: a change of Q at 1.00005 s)"},
        {"the run command off inside the event", dipEvent(0.0),
         changed(zeroDip(1.25), [](double t, std::vector<double>& in, std::vector<double>&) { in[0] = t < 1.1 ? 1 : 0; }),
         M::NoWatchedStep, W::RunOff, 1.1,
         "P back not measured (its watch ended at its first step: the run command going off at 1.1 s)"},
        {"a setpoint changed after the event's end", dipEvent(0.0),
         setpointOver([](double t) { return t >= 1.5 ? 5.0 : 0.0; }), M::None, W::Setpoint, 1.5,
         "DC link back after 0.1 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Entries e = runFake(c.event, 3.0, c.signals);
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].watchEnd, c.end);
        EXPECT_NEAR(e[0].measuredTo, c.endAt, kH / 2);
        for (const simhost::RideThroughFigure& f : simhost::rideThroughFigures()) {
            if (f.kind != simhost::RideThroughFigure::Kind::Recovery) continue;
            SCOPED_TRACE(f.key);
            const simhost::Recovery& r = e[0].*f.recovery;
            // The ramp cut the span before the jump: P and iq have no reference to be measured against.
            if (r.why.reason == simhost::Reason::NoReference && std::isnan(e[0].iqPrePu)) continue;
            EXPECT_EQ(r.missing, c.missing);
            if (c.missing == M::NoWatchedStep) {
                EXPECT_TRUE(std::isnan(r.seconds)) << r.seconds;
                EXPECT_FALSE(r.recovered);
                EXPECT_TRUE(simhost::toJsonValue(e[0])[simhost::recoveryKey(f.key, "_missing")] == "no_watched_step");
            }
        }
        EXPECT_NE(textOf(e).find(c.said), std::string::npos) << textOf(e);
        if (c.missing == M::NoWatchedStep) {
            EXPECT_EQ(textOf(e).find(" not back"), std::string::npos) << textOf(e);
            for (const std::string& cell : simhost::rideThroughCells(*simhost::findModel("quellmark"), e[0]))
                EXPECT_EQ(cell.find("not by"), std::string::npos) << cell;
        }
        expectRoundTrip(e.report, e[0]);
    }
}

// Set-point steps at the event's first step: a step of the set point at the
// step before the dip at 1.0 s, at its first step, or at the step after it.
// At its first step it cuts the span before the event as one a step earlier
// does (no before-values, "at the event's start"), and ends no watch (the
// event's set points are the new ones); a step later it is the event's: the
// before-values stand and it ends the watch, at its own time.
TEST(RideThroughCollector, ASetPointSteppedAtTheEventsFirstStepCutsTheSpanBeforeIt) {
    struct Case {
        double at;  // s: the step of the set point
        bool before;  // the before-values stand
        simhost::WatchEnd end;
        const char* said;
    } cases[] = {
        {1.0 - kH, false, simhost::WatchEnd::RunEnd,
         "before not measured (a change of a setpoint at the event's start: under 0.2 s undisturbed before it)"},
        {1.0, false, simhost::WatchEnd::RunEnd,
         "before not measured (a change of a setpoint at the event's start: under 0.2 s undisturbed before it)"},
        {1.0 + kH, true, simhost::WatchEnd::Setpoint,
         "P back not measured (its watch ended at its first step: a change of Q at 1.00005 s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        const double at = c.at;
        const Entries e = runFake(dipEvent(0.0), 3.0, setpointOver([at](double t) { return t >= at - kH / 2 ? 5.0 : 0.0; }));
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(std::isfinite(e[0].vPrePu), c.before) << textOf(e);
        EXPECT_EQ(std::isfinite(e[0].pReferenceW), c.before);
        if (!c.before) {
            EXPECT_EQ(e[0].disturbed, simhost::Disturbance::Setpoint);
            EXPECT_NEAR(e[0].disturbedTo, 1.0, kH / 2);
        }
        EXPECT_EQ(e[0].watchEnd, c.end);
        EXPECT_NE(textOf(e).find(c.said), std::string::npos) << textOf(e);
        expectRoundTrip(e.report, e[0]);
    }
}

// Stops in a later event's span, and before-spans across a stop: the dip at
// 1.0 s (window to 2.2 s) and a later one inside its window; the converter
// down over `down`. A first stop inside the later event's span names that
// event in the earlier one's result (and on the wire); one in its own span
// names none. The later event takes the first's before-values, which are then
// of the converter before the stop: its entry says so, with the restart.
TEST(RideThroughCollector, AStopInALaterSpanAndABeforeSpanAcrossAStopAreSaid) {
    struct Case {
        const char* what;
        double later;                     // s: the later dip's start
        std::pair<double, double> down;   // s
        const char* firstResult;
        bool across;                      // the later one's before-values are from before the stop
        const char* said;
    } cases[] = {
        {"a stop in the later event's span", 1.5, {1.6, 1.7}, "restarted in the span of the dip at 1.5 s", false,
         "  dip 1 .. 1.2 s: restarted in the span of the dip at 1.5 s; "},
        {"a stop in its own span", 1.5, {1.3, 1.4}, "restarted", true,
         "before: means over 0.20005 .. 1 s, before the dip at 1 s, across the stop at 1.3 s (running again at 1.4 s)"},
        {"no stop", 1.5, {9, 9}, "ride-through", false, "before: means over 0.20005 .. 1 s, before the dip at 1 s\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto down = c.down;
        const Signals s = changed(zeroDip(1.25), [down](double t, std::vector<double>&, std::vector<double>& out) {
            if (t >= down.first && t < down.second) out[kRunning] = 0;
        });
        const Entries e = runFakeEvents({dipEvent(0.0), dipEvent(0.5, c.later, 0.1)}, 3.0, s).entries;
        ASSERT_EQ(e.size(), 2u);
        EXPECT_EQ(simhost::resultText(e[0]), c.firstResult);
        const bool inLater = std::string(c.firstResult).find("in the span") != std::string::npos;
        EXPECT_EQ(e[0].verdict.stopSpanKind, inLater ? "dip" : "");
        if (inLater) {
            EXPECT_DOUBLE_EQ(e[0].verdict.stopSpanT0, c.later);
            EXPECT_EQ(simhost::toJsonValue(e[0])["stop_in_span_of_t0"], c.later);
        }
        EXPECT_EQ(e[1].referenceOf.t0, 1.0);
        ASSERT_EQ(e[1].referenceAcross.size(), c.across ? 1u : 0u);
        EXPECT_NE(textOf(e).find(c.said), std::string::npos) << textOf(e);
        // The row names them too: the later event in the list of events, the stop beside the before-values.
        const simhost::CaseOutcome o = simhost::outcomeOf(*simhost::findModel("quellmark"), e.report);
        EXPECT_NE(o.note.find(std::string("#1 dip 1 s ") + c.firstResult + ";"), std::string::npos) << o.note;
        EXPECT_EQ(o.note.find("from before the stop at 1.3 s") != std::string::npos, c.across) << o.note;
        for (const auto& x : e) expectRoundTrip(e.report, x);
    }
}

// A recovery is a figure of the steps its watch judged: walking the table of
// recoveries, a quantity that no step of the watch gave a value of is not
// measured (no sample), never "back after 0 s", while the others are; with
// the bus voltage gone, P has no value while iq keeps its own. (The DC link's
// and the bus's values are NaN from the event's end on, as a network that
// lost them would give.)
TEST(RideThroughCollector, ARecoveryWithoutASampledStepIsNotMeasured) {
    using C = simhost::RideThroughCollector;
    auto lost = [](bool voltage, bool current, bool dc) {
        Signals s = changed(zeroDip(1.25), [dc](double t, std::vector<double>&, std::vector<double>& out) {
            if (t > 1.2 && dc) out[kVdc] = out[kVdcRef] = NAN;
        });
        const auto bus = s.bus;
        s.bus = [bus, voltage, current](double t, BusPhases& p) {
            bus(t, p);
            for (int k = 0; k < 3; ++k) {
                if (t > 1.2 && voltage) p.v[k] = NAN;
                if (t > 1.2 && current) p.i[k] = NAN;
            }
        };
        return s;
    };
    struct Case {
        const char* what;
        Signals signals;
        std::vector<const char*> unsampled;  // quantities of the table's rows
    } cases[] = {
        {"every quantity lost", lost(true, true, true), {"P", "iq", "DC link"}},
        {"the bus voltage lost", lost(true, false, false), {"P"}},
        {"the DC link lost", lost(false, false, true), {"DC link"}},
        {"nothing lost", lost(false, false, false), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Entries e = runFake(dipEvent(0.0), 2.4, c.signals);
        ASSERT_EQ(e.size(), 1u);
        for (const C::RecoveryRow& row : C::recoveries()) {
            SCOPED_TRACE(row.quantity);
            const simhost::Recovery& r = e[0].*row.figure;
            const bool unsampled = std::count_if(c.unsampled.begin(), c.unsampled.end(), [&](const char* q) {
                                       return std::string(q) == row.quantity;
                                   }) > 0;
            if (unsampled) {
                EXPECT_EQ(r.missing, simhost::Missing::Why);
                EXPECT_EQ(r.why.reason, simhost::Reason::NoSample);
                EXPECT_TRUE(std::isnan(r.seconds)) << r.seconds;
                EXPECT_FALSE(r.recovered);
            } else {
                EXPECT_EQ(r.missing, simhost::Missing::None);
                EXPECT_TRUE(r.recovered);
                EXPECT_TRUE(std::isfinite(r.seconds));
            }
        }
        if (!c.unsampled.empty()) {
            EXPECT_NE(textOf(e).find("back not measured (no step of its watch had a value of the quantity)"),
                      std::string::npos)
                << textOf(e);
        }
        expectRoundTrip(e.report, e[0]);
    }
}

// The measurement visits only the tracks something happens to at a step: with
// eight times the grid events in a 0.3 s run, the visits grow by the events'
// own boundaries, not by the events times the steps.
TEST(RideThroughCollector, CostPerStepDoesNotGrowWithTheNumberOfEvents) {
    const int counts[2] = {2500, 20000};
    for (int k = 0; k < 2; ++k) {
        std::vector<simhost::plant::GridEvent> events;
        for (int i = 0; i < counts[k]; ++i) events.push_back(jumpEvent(0.05 + 0.2 * double(i) / counts[k]));
        const FakeRun r = runFakeEvents(events, 0.3, zeroDip(1.25));
        ASSERT_EQ(r.entries.size(), size_t(counts[k]));
        EXPECT_EQ(r.cost.steps, 6000);
        // At most the seven boundaries of each event, the first step of its watch
        // and one watch a step.
        EXPECT_LE(r.cost.visits, 8L * counts[k] + r.cost.steps) << counts[k];
        // In one step: the boundaries of the few events that fall in it (at
        // most five of the 20,000), not every window still open.
        EXPECT_LE(r.cost.mostInAStep, 40) << counts[k];
        std::printf("%d events in 0.3 s: %ld track visits in %ld steps (%.2f a step, at most %ld in one)\n", counts[k],
                    r.cost.visits, r.cost.steps, double(r.cost.visits) / double(r.cost.steps), r.cost.mostInAStep);
        // Every event is measured: the jumps of 0.3 rad come every 10 or 80 us,
        // each with its own window to the end of the run.
        EXPECT_EQ(r.entries.back().verdict.verdict, simhost::Verdict::Incomplete);
        EXPECT_EQ(r.entries.front().peaks[0].value, 5.0);
    }
}

TEST(RideThroughVerdict, FollowsTheRunningStateThroughTheWholeWindow) {
    // An event from 1.0 s whose window ends at 2.2 s, in a run to 3 s (or as given).
    // Stops as the run lists them: when, and when it ran again (NaN: not).
    using S = std::vector<std::pair<double, double>>;
    using V = simhost::Verdict;
    struct Case {
        const char* what;
        double runningFrom;
        S run;
        double runEnd;
        V verdict;
        double stopped, restarted;
        size_t stops;
        std::vector<bool> commanded = {};  // per stop: its run command off (none: every one on)
    };
    const Case cases[] = {
        {"running throughout", 0, {}, 3, V::RideThrough, NAN, NAN, 0},
        {"not running before the event", 1.5, {}, 3, V::NotRunning, NAN, NAN, 0},
        {"never running", NAN, {}, 3, V::NotRunning, NAN, NAN, 0},
        {"started at the event's first step", 1.0, {}, 3, V::RideThrough, NAN, NAN, 0},
        {"started a step after the event's first", 1.00005, {}, 3, V::NotRunning, NAN, NAN, 0},
        {"running again at the event's first step", 0, {{0.5, 1.0}}, 3, V::RideThrough, NAN, NAN, 0},
        {"stopped before the event, running again after its start", 0, {{0.5, 1.5}}, 3, V::NotRunning, NAN, NAN, 0},
        {"stopped before the event, running again before it", 0, {{0.5, 0.9}}, 3, V::RideThrough, NAN, NAN, 0},
        {"stops in the window, never runs again", 0, {{1.1, NAN}}, 3, V::Stopped, 1.1, NAN, 1},
        {"stops and runs again in the window", 0, {{1.1, 1.5}}, 3, V::Restarted, 1.1, 1.5, 1},
        {"stops at the event's first step", 0, {{1.0, 1.5}}, 3, V::NotRunning, NAN, NAN, 0},
        {"stops a step after the event's first", 0, {{1.00005, 1.5}}, 3, V::Restarted, 1.00005, 1.5, 1},
        {"runs again after the window", 0, {{1.1, 3.0}}, 3, V::Restarted, 1.1, 3.0, 1},
        {"two stops", 0, {{1.1, 1.2}, {2.0, 2.6}}, 3, V::Restarted, 1.1, 2.6, 2},
        {"stops after the window", 0, {{2.5, NAN}}, 3, V::RideThrough, NAN, NAN, 0},
        {"the run ends inside the window", 0, {}, 1.6, V::Incomplete, NAN, NAN, 0},
        {"the run ends inside the window after a stop", 0, {{1.1, NAN}}, 1.6, V::Stopped, 1.1, NAN, 1},
        {"the run ends where the event begins", 0, {}, 1.0, V::NotReached, NAN, NAN, 0},
        // A stop of the run command is no verdict of the converter's: said as such, wherever it runs again.
        {"its run command stops it in the window", 0, {{1.1, NAN}}, 3, V::StoppedByRunCommand, 1.1, NAN, 1, {true}},
        {"its run command stops it and runs it again", 0, {{1.1, 1.5}}, 3, V::StoppedByRunCommand, 1.1, 1.5, 1,
         {true}},
        {"its run command, then a trip", 0, {{1.1, 1.5}, {2.0, NAN}}, 3, V::Stopped, 1.1, NAN, 2, {true, false}},
        {"a trip, then its run command", 0, {{1.1, 1.5}, {2.0, NAN}}, 3, V::Stopped, 1.1, NAN, 2, {false, true}},
        {"its run command after the window", 0, {{2.5, NAN}}, 3, V::RideThrough, NAN, NAN, 0, {true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<simhost::ConverterStop> stops;
        for (auto [at, again] : c.run) {
            const size_t k = stops.size();
            stops.push_back({at, !(k < c.commanded.size() && c.commanded[k]), "x", {}, again});
        }
        const simhost::VerdictResult r = simhost::judge(stops, c.runningFrom, 1.0, 1.0, 2.2, c.runEnd);
        EXPECT_STREQ(simhost::verdictName(r.verdict), simhost::verdictName(c.verdict));
        // NaN (did not) compares as a value of its own.
        auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
        EXPECT_TRUE(same(r.stoppedAt, c.stopped)) << r.stoppedAt;
        EXPECT_TRUE(same(r.restartedAt, c.restarted)) << r.restartedAt;
        EXPECT_EQ(r.stops.size(), c.stops);
    }
    // Worse verdicts rank higher; each name reads back from an entry's JSON.
    for (const simhost::RideThroughVerdictDef& d : simhost::rideThroughVerdicts()) {
        simhost::RideThroughEntry e, back;
        e.verdict.verdict = d.verdict;
        std::string error;
        ASSERT_TRUE(simhost::fromJson(simhost::toJsonValue(e), back, error)) << error;
        EXPECT_EQ(back.verdict.verdict, d.verdict);
    }
    EXPECT_LT(simhost::verdictSeverity(V::RideThrough), simhost::verdictSeverity(V::Incomplete));
    EXPECT_LT(simhost::verdictSeverity(V::Incomplete), simhost::verdictSeverity(V::StoppedByRunCommand));
    EXPECT_LT(simhost::verdictSeverity(V::StoppedByRunCommand), simhost::verdictSeverity(V::Restarted));
    EXPECT_LT(simhost::verdictSeverity(V::Restarted), simhost::verdictSeverity(V::Stopped));
    EXPECT_LT(simhost::verdictSeverity(V::Stopped), simhost::verdictSeverity(V::NotRunning));
}

// The study's columns and the help's definitions come from the table: each
// model has the recovery its bus currents allow, a DC-link column only with a
// DC-link reference, a cell per column; a recovery cut by the next event says
// so; the definitions name every key within 100 columns.
TEST(RideThroughTable, ColumnsCellsAndDefinitions) {
    struct Case {
        const char* model;
        std::vector<std::string> has, lacks;
    };
    const Case cases[] = {
        {"quellmark", {"V_res_pu", "iq_pu", "dIq_pu", "k", "iq_rise_s", "P_back_s", "Vdc_back_s", "stator_peak_A",
                       "rotor_peak_A", "line_peak_A", "DC_peak_V"}, {"iq_back_s"}},
        {"tarnveil", {"iq_back_s", "converter_peak_pu"}, {"P_back_s", "Vdc_back_s"}},
        {"morrowfen", {"iq_back_s", "converter_peak_A", "cell_peak_V"}, {"P_back_s", "Vdc_back_s"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const simhost::ModelInfo& m = *simhost::findModel(c.model);
        std::vector<std::string> heads;
        for (const simhost::FigureColumn& col : simhost::rideThroughColumns(m)) {
            heads.push_back(col.head);
            EXPECT_GE(col.width, col.head.size());
        }
        for (const std::string& h : c.has) EXPECT_NE(std::find(heads.begin(), heads.end(), h), heads.end()) << h;
        for (const std::string& h : c.lacks) EXPECT_EQ(std::find(heads.begin(), heads.end(), h), heads.end()) << h;
        EXPECT_EQ(simhost::rideThroughCells(m, simhost::RideThroughEntry{}).size(), heads.size());
    }
    // A recovery whose watch the next grid event ended.
    simhost::RideThroughEntry e;
    e.runEnd = 15, e.measuredTo = 9.3, e.watchEnd = simhost::WatchEnd::NextEvent;
    e.pRecovery.seconds = 0.3, e.pRecovery.missing = simhost::Missing::None;
    const simhost::ModelInfo& q = *simhost::findModel("quellmark");
    const auto cells = simhost::rideThroughCells(q, e);
    EXPECT_NE(std::find(cells.begin(), cells.end(), "not by 9.3 s, event"), cells.end());
    const std::string help = simhost::rideThroughDefinitions();
    size_t at = 0;
    for (size_t end; (end = help.find('\n', at)) != std::string::npos; at = end + 1)
        EXPECT_LE(end - at, 100u) << help.substr(at, end - at);
    for (const simhost::RideThroughFigure& f : simhost::rideThroughFigures()) EXPECT_NE(help.find(f.key), std::string::npos) << f.key;
    for (const char* word : {"ride-through", "incomplete", "restarted", "stopped", "not running", "not reached", "90 %",
                             "0.1 pu", "5 %", "1 s after", "t0 + 0.05 .. t0 + 0.1 s", "i_base", "frequency ramp",
                             "space-vector magnitude", "reference span"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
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
    EXPECT_EQ(simhost::faultLabel(report.faults[entries[1].faults[0]]), "Fault_GridAcLineTran (48)");
    EXPECT_FALSE(report.faults[entries[1].faults[0]].trip);
    // The next grid event ends the watch of the dip's recoveries; the torque
    // command's ramp down from 12 s (a new operating point) the jump's.
    EXPECT_DOUBLE_EQ(entries[0].measuredTo, 11.0);
    EXPECT_EQ(entries[0].watchEnd, simhost::WatchEnd::NextEvent);
    EXPECT_NEAR(entries[1].measuredTo, 12.0 + 5e-5, 1e-9);  // the first step the ramp has moved
    EXPECT_EQ(entries[1].watchEnd, simhost::WatchEnd::Setpoint);
    EXPECT_EQ(entries[1].watchChannel, "TorqueCommand");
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
    std::vector<std::pair<double, simhost::NotCounted>> reasons;  // (t, reason) at each change
    simhost::RunOptions options;
    options.libraryPath = testsupport::libraryPath(m.libraryFile);
    options.observers.push_back([&](const simhost::StepView& v) {
        const simhost::NotCounted why = simhost::OperationWatch::notCounted(watch.at(v));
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
        simhost::NotCounted why = simhost::NotCounted::No;
        for (const auto& [t, r] : reasons)
            if (t <= f.raised) why = r;
        if (f.trip) {
            EXPECT_EQ(why, f.notCounted) << f.name << " @" << f.raised;
        }
        notCounted += why != simhost::NotCounted::No;
    }
    EXPECT_EQ(notCounted, 2);  // the start-up's grid-sequence trip and the safety chain at the stop
}

}  // namespace
