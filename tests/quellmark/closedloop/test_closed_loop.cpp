// The converter in its network through the default study: start at 1750 rpm,
// half and full torque, a reactive-power step, a 0.5 pu dip of 150 ms, a 20 deg
// phase jump, torque ramped down and a normal stop. Each test checks one thing
// the controller must do with the plant closing its loops; the tolerances say
// how close. The road up to the synchronisation follows from the controller's
// timers; where the plant shapes a value the tolerance says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <simhost/Runner.h>
#include <simhost/Scenario.h>
#include "TestSupport.h"

namespace {

constexpr double kH = simhost::kHostStep;
constexpr double kE = 930.8061;        // V, rated phase peak
constexpr double kTRat = 38197.19;     // N m
constexpr double kOmegaM = 1750 * 3.14159265358979323846 / 30;  // rad/s at 1750 rpm
constexpr double kPRat = 7e6;          // W

// One run of the default study, kept for every test of the process.
struct Study {
    std::vector<std::string> names;  // outputs, then probes
    std::vector<float> v;            // step-major: (step - 1) * names.size() + column
    long steps = 0;
    std::vector<std::string> warnings;
    double ledger = NAN;

    int col(const std::string& name) const {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return static_cast<int>(i);
        ADD_FAILURE() << "no column " << name;
        return 0;
    }
    // Value of a column at step k (1-based), t = k * h.
    // NaN outside the steps run (a run cut short by a failed step fails its checks).
    double at(int c, long k) const {
        if (k < 1 || k > steps) return NAN;
        return v[static_cast<size_t>(k - 1) * names.size() + static_cast<size_t>(c)];
    }
    static long step(double t) { return std::lround(t / kH); }
    // First step in [from, to) at which the column equals `value`, or 0.
    long first(const std::string& name, double value, double from = 0, double to = 1e9) const {
        const int c = col(name);
        for (long k = std::max(1L, step(from)); k <= steps && k < step(to); ++k)
            if (at(c, k) == value) return k;
        return 0;
    }
    // First step in [from, to) at which `pred(value)` holds, or 0.
    template <class P>
    long firstWhere(const std::string& name, P pred, double from, double to = 1e9) const {
        const int c = col(name);
        for (long k = std::max(1L, step(from)); k <= steps && k < step(to); ++k)
            if (pred(at(c, k))) return k;
        return 0;
    }
    // Mean, minimum and maximum of f(k) over [from, to), within the steps run.
    template <class F>
    void stats(double from, double to, F f, double& mean, double& lo, double& hi) const {
        double sum = 0;
        long n = 0;
        lo = INFINITY, hi = -INFINITY;
        for (long k = std::max(1L, step(from)); k < step(to) && k <= steps; ++k, ++n) {
            const double x = f(k);
            sum += x, lo = std::min(lo, x), hi = std::max(hi, x);
        }
        mean = n ? sum / n : NAN;
    }
};

const Study& study() {
    static const Study s = [] {
        Study r;
        const simhost::ModelInfo& model = *simhost::findModel("quellmark");
        simhost::Scenario sc;
        std::string error;
        EXPECT_TRUE(simhost::parseScenario(model.defaultScenario, model, sc, error)) << error;
        auto lib = testsupport::openModel("quellmark");
        EXPECT_TRUE(lib);
        if (!lib) return r;
        simhost::ClosedLoop loop;
        loop.net = simhost::plant::makeNetwork(model.name, sc.plant, kH, error);
        EXPECT_TRUE(loop.net) << error;
        if (!loop.net) return r;
        simhost::Instance inst(*lib, model);
        loop.inputs(sc, 0.0, inst.inputs.data());
        EXPECT_EQ(inst.init(), 0);
        loop.outputs(inst.outputs.data());
        r.names = model.outputs;
        for (const auto& n : loop.net->probeNames()) r.names.push_back(n);
        r.steps = sc.steps();
        r.v.reserve(static_cast<size_t>(r.steps) * r.names.size());
        for (long k = 1; k <= r.steps; ++k) {
            const double t = k * kH;
            loop.inputs(sc, t, inst.inputs.data());
            if (inst.step(t) != 0) {
                ADD_FAILURE() << "step " << k << " failed";
                r.steps = k - 1;
                break;
            }
            loop.outputs(inst.outputs.data());
            for (double x : inst.outputs) r.v.push_back(static_cast<float>(x));
            for (double x : loop.net->probes()) r.v.push_back(static_cast<float>(x));
        }
        r.warnings = loop.net->warnings();
        const auto& probes = loop.net->probeNames();
        const auto ledger = std::find(probes.begin(), probes.end(), "plant_LedgerResidual");
        EXPECT_NE(ledger, probes.end());
        if (ledger != probes.end()) r.ledger = loop.net->probes()[static_cast<size_t>(ledger - probes.begin())];
        return r;
    }();
    return s;
}

double seconds(long k) { return k * kH; }

// The road up to running: the line side precharges, closes, boosts the DC link
// and runs; the rotor side excites, synchronises and closes the stator.
TEST(QuellmarkStudy, RoadToRunningReachesEveryStateInOrderAndTime) {
    const Study& s = study();
    ASSERT_EQ(s.steps, 300000);
    struct Case {
        const char* output;
        double state;
        double t;    // s
        double tol;  // s
    };
    // Fixed by the controller's timers: to the step. The DC-boost settling depends on
    // how fast the link reaches its reference (the plant charges it from 1612 V).
    const Case fixed[] = {
        {"seq_Status", 1, 1.85e-3, 0},         {"lsc_SeqStatus", 1, 8.85e-3, 0},
        {"lsc_SeqStatus", 2, 84.85e-3, 0},     {"gCB_RunCmd", 1, 85.85e-3, 0},
        {"io_MainContactor_OnCmd", 1, 85.85e-3, 0}, {"seq_Status", 2, 101.85e-3, 0},
        {"lsc_SeqStatus", 3, 385.85e-3, 0},    {"lsc_SeqStatus", 8, 461.85e-3, 0},
        {"lsc_SeqStatus", 4, 463.85e-3, 0},    {"lsc_PwmEnb", 1, 464.85e-3, 0},
        {"lsc_SeqStatus", 5, 473.85e-3, 2e-3}, {"seq_Status", 3, 474.85e-3, 2e-3},
        {"seq_Status", 4, 494.85e-3, 2e-3},    {"gsc_SeqStatus", 1, 495.85e-3, 2e-3},
        {"stator_SyncStatus", 2, 496.85e-3, 2e-3}, {"gsc_PwmEnb", 1, 496.85e-3, 2e-3},
        {"stator_SyncStatus", 3, 1497.85e-3, 2e-3}, {"stator_SyncStatus", 4, 1548.85e-3, 2e-3},
        {"stator_SyncStatus", 5, 1599.85e-3, 2e-3}, {"stator_SyncStatus", 6, 1699.85e-3, 2e-3},
    };
    for (const Case& c : fixed) {
        const long k = s.first(c.output, c.state);
        ASSERT_GT(k, 0) << c.output << " never " << c.state;
        EXPECT_NEAR(seconds(k), c.t, c.tol + 1e-9) << c.output << " = " << c.state;
    }
    // The angle slide and the search end where the machine's swing lets them.
    const long slide = s.first("stator_SyncStatus", 7);
    const long done = s.first("stator_SyncStatus", 8);
    ASSERT_GT(slide, 0);
    ASSERT_GT(done, slide);
    EXPECT_GE(seconds(slide), 1.75);
    EXPECT_LE(seconds(slide), 2.25);
    EXPECT_GE(seconds(done), 1.95);
    EXPECT_LE(seconds(done), 2.65);
    const long idle = s.first("stator_SyncStatus", 0, seconds(done));
    EXPECT_NEAR(seconds(idle - done), 3e-3, 1e-9);
    // Then the stator closes and the rotor side runs, in 0.1 s steps of the
    // rotor-side sequence (to its 1 ms task period).
    const long closing = s.first("gsc_SeqStatus", 2);
    const long contactor = s.first("g_StatorContactorONCmd_Z1", 1);
    const long closed = s.first("gsc_SeqStatus", 3);
    const long running = s.first("gsc_SeqStatus", 4);
    const long seqRunning = s.first("seq_Status", 5);
    EXPECT_NEAR(seconds(closing - idle), 0.1, 1.5e-3);
    EXPECT_GT(contactor, closing);
    EXPECT_LE(seconds(contactor - closing), 1.5e-3 + 1e-9);  // the command, then the next 0.75 ms tick
    EXPECT_NEAR(seconds(closed - closing), 0.1, 1.5e-3);
    EXPECT_NEAR(seconds(running - closed), 0.1, 1.5e-3);
    EXPECT_LE(seconds(seqRunning - running), 1e-3);
    EXPECT_LE(seconds(seqRunning), 3.0);
}

// Until the stop the only faults are the start-up's "grid sequence not
// initialised" and, at the phase jump, the grid line transient; nothing trips
// and no state machine leaves running.
TEST(QuellmarkStudy, NoTripFromStartToStop) {
    const Study& s = study();
    const int f = s.col("g_FaultNumber");
    for (long k = Study::step(0.1019); k < Study::step(13.0); ++k) {
        const double code = s.at(f, k);
        const bool jump = seconds(k) >= 11.0 && seconds(k) < 11.1;
        if (code != 2 && !(jump && code == 48)) {
            ADD_FAILURE() << "fault " << code << " at " << seconds(k) << " s";
            break;
        }
    }
    EXPECT_GT(s.first("g_FaultNumber", 48, 11.0, 11.1), 0);  // Fault_GridAcLineTran, not a trip
    for (const char* name : {"seq_Status", "gsc_SeqStatus"}) {
        const double runningState = std::string(name) == "seq_Status" ? 5 : 4;
        const long first = s.first(name, runningState);
        EXPECT_EQ(s.firstWhere(name, [&](double v) { return v != runningState; }, seconds(first), 13.0), 0)
            << name << " left running";
    }
    EXPECT_TRUE(s.warnings.empty()) << s.warnings.front();
}

// The DC link: 1612 V precharged until the line side modulates, then the
// reference of 1700 V, then the dynamic reference decaying toward 1410 V until
// the line modulation index holds it near 1631 V. The measured voltage follows
// the reference within 1.5 V once settled (12 V while it ramps in).
TEST(QuellmarkStudy, DcLinkHoldsItsReference) {
    const Study& s = study();
    const int vdc = s.col("lsc_VdcFbk"), ref = s.col("lsc_VdcRef"), plantVdc = s.col("plant_Vdc");
    double mean, lo, hi;
    s.stats(0.1, 0.4648, [&](long k) { return s.at(plantVdc, k); }, mean, lo, hi);
    EXPECT_NEAR(lo, 1612.2, 0.05);
    EXPECT_NEAR(hi, 1612.2, 0.05);
    EXPECT_EQ(s.at(ref, Study::step(0.47)), 1700.0f);
    struct Window {
        double from, to, tol;  // s, s, V
    } windows[] = {{0.6, 3.4, 12}, {3.6, 8.95, 1.5}, {9.6, 10.95, 1.5}, {11.5, 12.9, 1.5}};
    for (const Window& w : windows) {
        s.stats(w.from, w.to, [&](long k) { return s.at(vdc, k) - s.at(ref, k); }, mean, lo, hi);
        EXPECT_GE(lo, -w.tol) << w.from;
        EXPECT_LE(hi, w.tol) << w.from;
        EXPECT_LT(std::fabs(mean), 0.5) << w.from;
    }
    // The dynamic reference holds once the line modulation index reaches its limit.
    EXPECT_NEAR(s.at(ref, Study::step(4.0)), 1631, 3);
    EXPECT_EQ(s.at(ref, Study::step(4.0)), s.at(ref, Study::step(8.9)));
    // The chopper fires only in the dip.
    EXPECT_EQ(s.firstWhere("g_DCChopperEnbZ1", [](double v) { return v > 0.5; }, 0, 9.0), 0);
    EXPECT_EQ(s.firstWhere("g_DCChopperEnbZ1", [](double v) { return v > 0.5; }, 12.0), 0);
}

// With no reactive command the line side draws the filter capacitor's current:
// i_q = omega_PLL * E * C_f = 263 A leading the bus voltage, so the converter
// absorbs what the capacitor supplies and the line branch's net Q is near 0.
TEST(QuellmarkStudy, LineQCurrentCompensatesTheFilterCapacitor) {
    const Study& s = study();
    const int iq = s.col("plant_IlineQ"), id = s.col("plant_IlineD"), q = s.col("plant_Qbus");
    double mean, lo, hi;
    s.stats(1.0, 2.0, [&](long k) { return s.at(iq, k); }, mean, lo, hi);
    EXPECT_NEAR(mean, 263.15, 3.0);
    EXPECT_GT(lo, 258);
    EXPECT_LT(hi, 268);
    s.stats(1.0, 2.0, [&](long k) { return s.at(id, k); }, mean, lo, hi);
    EXPECT_LT(std::fabs(mean), 10);  // only the losses
    s.stats(1.0, 2.0, [&](long k) { return s.at(q, k); }, mean, lo, hi);
    EXPECT_LT(std::fabs(mean), 10e3);  // var, of 367 kvar each way
}

// Before the stator closes its voltage is the machine's EMF: near E once the
// voltage regulator holds it (the regulator sees the filtered magnitude, so the
// true EMF is E/|H| = 1.0103 E), swinging while the angle is free, and close to
// the grid in phase and magnitude when the contactor closes.
TEST(QuellmarkStudy, StatorVoltageMatchesTheGridBeforeTheContactorCloses) {
    const Study& s = study();
    const int vs = s.col("plant_VsMag"), ang = s.col("plant_VsAngle");
    double mean, lo, hi;
    s.stats(1.65, 1.6998, [&](long k) { return s.at(vs, k) / kE; }, mean, lo, hi);
    EXPECT_NEAR(mean, 1.0103, 0.01);
    const long slide = s.first("stator_SyncStatus", 6);
    const long done = s.first("stator_SyncStatus", 8);
    ASSERT_GT(slide, 0);
    ASSERT_GT(done, slide);
    s.stats(seconds(slide), seconds(done), [&](long k) { return s.at(vs, k) / kE; }, mean, lo, hi);
    EXPECT_GT(lo, 0.55);  // the swing of the rotor loop with the stator open
    EXPECT_LT(hi, 1.45);
    const long contactor = s.first("g_StatorContactorONCmd_Z1", 1);
    ASSERT_GT(contactor, 0);
    EXPECT_LT(std::fabs(s.at(ang, contactor)), 0.05);             // rad
    EXPECT_LT(std::fabs(s.at(vs, contactor) / kE - 1), 0.15);    // of E
    s.stats(seconds(contactor), seconds(contactor) + 0.06, [&](long k) { return s.at(s.col("plant_IsMag"), k); },
            mean, lo, hi);
    EXPECT_LT(hi, 2000);  // A: the closing current
}

// Torque follows the ramped command within 1 %; the grid-power compensation then
// pulls the bus power to the commanded torque times speed.
TEST(QuellmarkStudy, TorqueFollowsTheCommandAndBusPowerFollowsTorqueTimesSpeed) {
    const Study& s = study();
    const int te = s.col("plant_Te"), cmd = s.col("gsc_TorqueCmdIn"), p = s.col("plant_Pbus");
    double mean, lo, hi;
    EXPECT_NEAR(s.at(cmd, Study::step(4.0)), -19099, 1);
    EXPECT_NEAR(s.at(cmd, Study::step(6.0)), -38197, 1);
    // Just after each ramp, before the compensation has acted much.
    for (double t : {3.65, 5.15}) {
        s.stats(t, t + 0.1, [&](long k) { return (s.at(te, k) - s.at(cmd, k)) / kTRat; }, mean, lo, hi);
        EXPECT_LT(std::fabs(mean), 0.012) << t;
    }
    // Steady state: bus power = commanded torque x speed within 1 % of rating.
    for (double t : {6.5, 8.0}) {
        s.stats(t, t + 0.5, [&](long k) { return (s.at(p, k) + s.at(cmd, k) * kOmegaM) / kPRat; }, mean, lo, hi);
        EXPECT_LT(std::fabs(mean), 0.01) << t;
    }
    // Ramped to zero: what is left is the compensation's torque for the losses of
    // full load, unwinding with its integrator.
    double early;
    s.stats(12.52, 12.62, [&](long k) { return s.at(p, k) / kPRat; }, early, lo, hi);
    s.stats(12.8, 12.9, [&](long k) { return s.at(p, k) / kPRat; }, mean, lo, hi);
    EXPECT_LT(std::fabs(mean), 0.02);
    EXPECT_LT(std::fabs(mean), std::fabs(early));
}

// The bus reactive power follows the command, less the frame lead of the
// stator-current measurement (Q = Qcmd - 0.0314 P_stator).
TEST(QuellmarkStudy, BusReactivePowerFollowsTheCommand) {
    const Study& s = study();
    const int q = s.col("plant_Qbus"), ps = s.col("plant_Pstator");
    double mean, lo, hi;
    struct Case {
        double from, to, qcmd;
    } cases[] = {{6.5, 6.99, 0}, {7.3, 8.99, 1e6}};
    for (const Case& c : cases) {
        s.stats(c.from, c.to, [&](long k) { return s.at(q, k) + 0.0314 * s.at(ps, k) - c.qcmd; }, mean, lo, hi);
        EXPECT_LT(std::fabs(mean), 20e3) << c.from;  // var
    }
    EXPECT_EQ(s.at(s.col("command_QPower"), Study::step(7.5)), 1e6f);
}

// The dip: the ride-through flag within 5 ms of its start and off within 6 ms of
// its end, no trip, no state change, and torque and DC link back afterwards.
TEST(QuellmarkStudy, DipIsRiddenThroughAndOperationRecovers) {
    const Study& s = study();
    const long on = s.first("lvrt_Action", 1, 8.9);
    const long off = s.first("lvrt_Action", 0, seconds(on));
    ASSERT_GT(on, 0);
    EXPECT_GT(seconds(on), 9.0);
    EXPECT_LE(seconds(on), 9.005);
    EXPECT_GT(seconds(off), 9.15);
    EXPECT_LE(seconds(off), 9.156);
    EXPECT_EQ(s.first("hvrt_Action", 1), 0);
    EXPECT_EQ(s.firstWhere("g_FaultNumber", [](double v) { return v != 2; }, 8.9, 10.9), 0);
    double mean, lo, hi;
    const int te = s.col("plant_Te"), cmd = s.col("gsc_TorqueCmdIn");
    // Means over whole 50 Hz periods: the stator flux transient decays slowly.
    s.stats(9.6, 9.8, [&](long k) { return (s.at(te, k) - s.at(cmd, k)) / kTRat; }, mean, lo, hi);
    EXPECT_LT(std::fabs(mean), 0.03);
    s.stats(9.6, 10.9, [&](long k) { return s.at(s.col("lsc_VdcFbk"), k) - s.at(s.col("lsc_VdcRef"), k); }, mean,
            lo, hi);
    EXPECT_LT(std::fabs(mean), 0.5);
    s.stats(8.95, 9.6, [&](long k) { return s.at(s.col("plant_Vdc"), k); }, mean, lo, hi);
    EXPECT_LT(hi, 2100);  // V, below the over-voltage trip (2290 V); the chopper holds it
}

// The stop: the line side stops first (3 ms), the stator contactor opens, the
// rotor side blocks 0.2 s after its stop state, the main contactor 0.3 s after
// Start; the road ends idle with the breaker closed and the safety chain open.
TEST(QuellmarkStudy, NormalStopRoad) {
    const Study& s = study();
    const double t0 = 13.0;
    const long lscOff = s.first("lsc_PwmEnb", 0, t0);
    const long gsc6 = s.first("gsc_SeqStatus", 6, t0);
    const long scOff = s.first("g_StatorContactorONCmd_Z1", 0, t0);
    const long rscOff = s.first("gsc_PwmEnb", 0, t0);
    const long mcOff = s.first("io_MainContactor_OnCmd", 0, t0);
    for (long k : {lscOff, gsc6, scOff, rscOff, mcOff}) ASSERT_GT(k, 0);
    EXPECT_LE(seconds(lscOff) - t0, 5e-3);
    EXPECT_NEAR(seconds(scOff - gsc6), 0.07575, 2e-3);
    EXPECT_NEAR(seconds(rscOff - gsc6), 0.2, 3e-3);
    EXPECT_GT(rscOff, scOff);  // the rotor never blocks with the stator connected
    EXPECT_NEAR(seconds(mcOff) - t0, 0.3, 6e-3);
    EXPECT_GT(s.first("lsc_SeqStatus", 7, t0), 0);
    const long last = s.steps;
    const struct {
        const char* name;
        double value;
    } end[] = {{"seq_Status", 1}, {"lsc_SeqStatus", 8}, {"gsc_SeqStatus", 0}, {"stator_SyncStatus", 0},
               {"gCB_RunCmd", 1}, {"g_FaultNumber", 3}};
    for (const auto& e : end) EXPECT_EQ(s.at(s.col(e.name), last), e.value) << e.name;
    // The rotor's field energy returns to the link when the rotor blocks (at most
    // about 70 V); nothing else charges it and the chopper stays off.
    double mean, lo, hi;
    s.stats(seconds(rscOff) + 0.01, 15.0, [&](long k) { return s.at(s.col("plant_Vdc"), k); }, mean, lo, hi);
    EXPECT_LT(hi - s.at(s.col("plant_Vdc"), rscOff - 1), 75);
    EXPECT_EQ(s.firstWhere("g_DCChopperEnbZ1", [](double v) { return v > 0.5; }, t0), 0);
}

// Every joule is accounted for: stored = grid + mechanical - resistive - chopper
// - switching, to rounding.
TEST(QuellmarkStudy, EnergyLedgerCloses) {
    const Study& s = study();
    double mean, lo, hi;
    const int c = s.col("plant_LedgerResidual");
    s.stats(kH, 15.0, [&](long k) { return std::fabs(s.at(c, k)); }, mean, lo, hi);
    EXPECT_LT(hi, 1e-9);
    EXPECT_LT(std::fabs(s.ledger), 1e-9);
}

}  // namespace
