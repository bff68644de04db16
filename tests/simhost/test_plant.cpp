// The DFIG network on its own, without a model library: its constants against
// the hand-derived values, the grid source's events, the line branch and the
// machine against closed forms and phasors, the chopper discharge, the energy
// ledger under random commands, the measurement lags and the channel table,
// the stretches of its steady values.
// The plant is driven as the host drives it: measure(in), apply(out), advance().
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

#include <simhost/ModelInfo.h>
#include <simhost/plant/DfigPlant.h>
#include <simhost/plant/Grid.h>
#include <simhost/plant/Network.h>

namespace {

using simhost::ChannelPlan;
using simhost::Source;
using simhost::plant::clarke;
using simhost::plant::cplx;
using simhost::plant::DfigConstants;
using simhost::plant::DfigPlant;
using simhost::plant::GridEvent;
using simhost::plant::GridSource;
using simhost::plant::kPi;
using simhost::plant::kSqrt3;
using simhost::plant::LagFilter;
using simhost::plant::PlantSpec;
using simhost::plant::StateField;

constexpr double kH = 50e-6;  // host step, s
using Settings = std::vector<std::pair<std::string, double>>;

// Channels of the mapping.
enum {
    kInStatorAB = 0, kInStatorBC = 1, kInBusAB = 2, kInBusBC = 3, kInSourceAB = 4, kInSourceBC = 5,
    kInVdc = 6, kInStatorFiltAB = 7, kInStatorFiltBC = 8, kInStatorIa = 9, kInStatorIb = 10,
    kInLineIa = 11, kInLineIb = 12, kInRotorIa = 13, kInRotorIb = 14, kInSpeed = 15, kInAngle = 16,
    kInStart = 17
};
enum {
    kOutRotorRef = 0, kOutRotorEnb = 3, kOutLineRef = 4, kOutLineEnb = 7, kOutLscSeq = 9, kOutBreaker = 12,
    kOutStatorContactor = 16, kOutChopper = 17, kOutMainContactor = 19
};

ChannelPlan constant(double v) {
    ChannelPlan p;
    p.source.kind = Source::Kind::Constant;
    p.source.a = v;
    p.given = true;
    return p;
}

ChannelPlan ramp(double t0, double t1, double v0, double v1) {
    ChannelPlan p;
    p.source.kind = Source::Kind::Ramp;
    p.source.a = t0, p.source.b = t1, p.source.c = v0, p.source.d = v1;
    p.given = true;
    return p;
}

GridEvent dip(double t0, double duration, double la, double lb, double lc, double rampBack = 0) {
    GridEvent e;
    e.kind = GridEvent::Kind::Dip;
    e.t0 = t0, e.duration = duration, e.ramp = rampBack;
    e.level[0] = la, e.level[1] = lb, e.level[2] = lc;
    return e;
}

GridEvent event(GridEvent::Kind kind, double t0, double value, double duration = 0) {
    GridEvent e;
    e.kind = kind;
    e.t0 = t0, e.value = value, e.duration = duration;
    return e;
}

// A grid without voltage for the whole run.
std::vector<GridEvent> deadGrid() { return {dip(0, 1e3, 0, 0, 0)}; }

// Phase a and b of a space vector, from the phase angles themselves.
double phaseA(cplx x) { return std::abs(x) * std::cos(std::arg(x)); }
double phaseOfB(cplx x) { return std::abs(x) * std::cos(std::arg(x) - 2 * kPi / 3); }
double phaseOfC(cplx x) { return std::abs(x) * std::cos(std::arg(x) + 2 * kPi / 3); }

// One plant and the host's channel arrays around it.
struct Rig {
    explicit Rig(Settings settings, std::vector<GridEvent> grid = {}, double rpm = 0,
                 std::vector<std::pair<std::string, ChannelPlan>> signals = {})
        : plant(makeSpec(std::move(settings), std::move(grid), rpm, std::move(signals)), kH) {
    }
    static PlantSpec makeSpec(Settings settings, std::vector<GridEvent> grid, double rpm,
                              std::vector<std::pair<std::string, ChannelPlan>> signals) {
        PlantSpec s;
        s.network = "dfig";
        s.settings = std::move(settings);
        s.grid = std::move(grid);
        s.signals = std::move(signals);
        if (rpm != 0) s.signals.emplace_back("speed", constant(rpm));
        return s;
    }
    void measure() { plant.measure(in.data()); }
    void actAndAdvance() {
        plant.apply(out.data());
        plant.advance();
    }
    // Line and rotor references (modulation units: r stands for r*V_dc/2).
    void lineRefs(double a, double b, double c) { out[kOutLineRef] = a, out[kOutLineRef + 1] = b, out[kOutLineRef + 2] = c; }
    void rotorRefs(double a, double b, double c) { out[kOutRotorRef] = a, out[kOutRotorRef + 1] = b, out[kOutRotorRef + 2] = c; }

    DfigPlant plant;
    // Exactly the host's arrays, so that a write past them shows under the sanitizers.
    std::vector<double> in = std::vector<double>(simhost::quellmarkModel().inputs.size(), 0.0);
    std::vector<double> out = std::vector<double>(simhost::quellmarkModel().outputs.size(), 0.0);
};

double relErr(cplx x, cplx ref) { return std::abs(x - ref) / std::abs(ref); }

// ---------------------------------------------------------------------------
// Constants from the plant's own parameter table.

TEST(PlantConstants, DerivedFromTheTableToTheQuotedDigits) {
    const DfigConstants c = DfigPlant::constants({}, kH);
    const double sigma = 1 - c.Lm * c.Lm / (c.Ls * c.Lr);
    struct Case {
        const char* name;
        double value, quoted, tol;  // tol: half a unit of the quoted last digit
    } cases[] = {
        {"omega_n", c.omegaN, 314.159265, 5e-7},
        {"E (phase peak)", c.E, 930.806, 5e-4},
        {"V_dc(0)", c.Vdc0, 1612.20, 5e-3},
        {"L_T", c.LT, 4.35568e-4, 5e-10},
        {"R_T", c.RT, 1.484925e-3, 5e-10},
        {"C_f (star)", c.Cf, 9.0e-4, 5e-12},
        {"C", c.C, 0.01512, 5e-12},
        {"R_ch", c.Rch, 0.36, 5e-12},
        {"a^2", c.a * c.a, 0.0835331, 5e-8},
        {"L_sigma_s", c.Ls - c.Lm, 9.54261e-5, 5e-11},
        {"L_m", c.Lm, 4.038610e-3, 5e-10},
        {"L_sigma_r'", c.Lr - c.Lm, 9.23708e-5, 5e-11},
        {"L_s", c.Ls, 4.134036e-3, 5e-10},
        {"L_r'", c.Lr, 4.130980e-3, 5e-10},
        {"sigma", sigma, 0.04493, 5e-6},
        {"R_s", c.Rs, 4.2364e-3, 5e-8},
        {"R_r'", c.Rr, 2.29949e-3, 5e-9},
        {"gsc_Rr = R_r'/a^2", c.Rr / (c.a * c.a), 0.0275279, 5e-8},
        {"speed base (mech rad/s)", c.omegaBase, 157.08, 5e-3},
        {"tau_s", c.tauS, 0.45908e-3, 5e-9},
        {"tau_ct", c.tauCt, 63.67e-6, 5e-9},
        {"T_rat", c.TRat, 38197.19, 5e-3},
        {"J", c.J, 1667, 0.5},
        {"R_pre", c.Rpre, 33, 5e-12},
        {"L_T/R_T", c.LT / c.RT, 0.293, 5e-4},
        {"L_r'/R_r'", c.Lr / c.Rr, 1.80, 5e-3},
        {"sigma L_r'/R_r'", sigma * c.Lr / c.Rr, 0.081, 5e-4},
        {"R_ch C", c.Rch * c.C, 5.44e-3, 5e-6},
    };
    for (const Case& k : cases) EXPECT_NEAR(k.value, k.quoted, k.tol) << k.name;
    EXPECT_EQ(c.p, 2);
    EXPECT_FALSE(c.oneMass);
    EXPECT_FALSE(c.coldStart);
    EXPECT_FALSE(c.allPassStator);
}

TEST(PlantConstants, ScenarioSettingsOverrideTheTableAndTheLastOneWins) {
    const DfigConstants base = DfigPlant::constants({}, kH);
    struct Case {
        Settings settings;
        double DfigConstants::*field;
        double expected;
    } cases[] = {
        {{{"generator_Xm", 1.1 * 1.2687666}}, &DfigConstants::Lm, 1.1 * base.Lm},
        {{{"generator_Xm", 2.0}, {"generator_Xm", 1.1 * 1.2687666}}, &DfigConstants::Lm, 1.1 * base.Lm},
        {{{"lsc_FilterCRatio", 1.0}}, &DfigConstants::Cf, 2 * 0.0006},
        {{{"start_mode", 1}}, &DfigConstants::Vdc0, 0.0},
        {{{"vdc_initial", 1700}}, &DfigConstants::Vdc0, 1700.0},
        {{{"stator_filter", 1}}, &DfigConstants::tauS, std::tan(0.5 * 0.1432376) / (100 * kPi)},
    };
    for (const Case& k : cases) EXPECT_NEAR(DfigPlant::constants(k.settings, kH).*k.field, k.expected, 1e-12 * std::fabs(k.expected) + 1e-18);
}

// ---------------------------------------------------------------------------
// Grid source events. Per-unit source, rated 50 Hz.

TEST(PlantGrid, PerPhaseDipWithRampBackTakesEffectAtStepBoundaries) {
    // 0.1 s: phases at 0.5 / 0.8 / 1.0 for 50 ms, then a 20 ms linear return.
    const GridSource g(1.0, 50, 0.37, kH, {dip(0.1, 0.05, 0.5, 0.8, 1.0, 0.02)});
    struct Case {
        long k;
        double level[3];
    } cases[] = {
        {1999, {1, 1, 1}},          // last step before the dip
        {2000, {0.5, 0.8, 1.0}},    // the dip's first step
        {2999, {0.5, 0.8, 1.0}},    // its last step at depth
        {3000, {0.5, 0.8, 1.0}},    // ramp start
        {3200, {0.75, 0.9, 1.0}},   // ramp middle
        {3300, {0.875, 0.95, 1.0}}, // three quarters
        {3400, {1, 1, 1}},          // back at rated
        {9000, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        const GridSource::Sample s = g.sample(c.k);
        for (int p = 0; p < 3; ++p) EXPECT_NEAR(s.level[p], c.level[p], 1e-12) << "step " << c.k << " phase " << p;
        EXPECT_EQ(s.jump, 0.0);
        EXPECT_EQ(s.omega, 100 * kPi);
        // The phase EMFs carry the levels on the rated set.
        const double th = g.theta();
        double abc[3];
        g.phases(s, abc);
        const double rated[3] = {std::cos(th), std::cos(th - 2 * kPi / 3), std::cos(th + 2 * kPi / 3)};
        for (int p = 0; p < 3; ++p) EXPECT_NEAR(abc[p], c.level[p] * rated[p], 1e-12);
        // Three-wire: the zero sequence of an unequal dip is dropped.
        const cplx e = g.emf(s);
        const double mean = (abc[0] + abc[1] + abc[2]) / 3;
        EXPECT_NEAR(phaseA(e), abc[0] - mean, 1e-12);
        EXPECT_NEAR(phaseOfB(e), abc[1] - mean, 1e-12);
    }
}

TEST(PlantGrid, PhaseJumpsAddUpFromTheirStep) {
    const GridSource g(1.0, 50, 0.2, kH,
                       {event(GridEvent::Kind::Jump, 0.05, 20 * kPi / 180), event(GridEvent::Kind::Jump, 0.08, -0.1)});
    for (auto [k, jump] : {std::pair{999L, 0.0}, {1000L, 20 * kPi / 180}, {1599L, 20 * kPi / 180},
                           {1600L, 20 * kPi / 180 - 0.1}}) {
        EXPECT_NEAR(g.sample(k).jump, jump, 1e-15) << k;
        double abc[3];
        g.phases(g.sample(k), abc);
        EXPECT_NEAR(abc[0], std::cos(g.theta() + jump), 1e-12);
    }
}

TEST(PlantGrid, FrequencyStepAndRampKeepTheAngleExact) {
    const double w0 = 100 * kPi, phi0 = 0.3;
    struct Case {
        const char* name;
        GridEvent ev;
        double (*extra)(double t);  // angle gained over the rated source, rad
        double (*freq)(double t);   // Hz at t
    } cases[] = {
        {"step to 51 Hz at 0.1 s", event(GridEvent::Kind::FreqStep, 0.1, 51),
         [](double t) { return t < 0.1 ? 0.0 : 2 * kPi * (t - 0.1); },
         [](double t) { return t < 0.1 ? 50.0 : 51.0; }},
        {"step to 49.5 Hz at 0.05 s", event(GridEvent::Kind::FreqStep, 0.05, 49.5),
         [](double t) { return t < 0.05 ? 0.0 : -kPi * (t - 0.05); },
         [](double t) { return t < 0.05 ? 50.0 : 49.5; }},
        {"ramp to 52 Hz over 0.1-0.3 s", event(GridEvent::Kind::FreqRamp, 0.1, 52, 0.2),
         [](double t) {
             if (t < 0.1) return 0.0;
             if (t < 0.3) return 2 * kPi * 2 * (t - 0.1) * (t - 0.1) / (2 * 0.2);
             return 2 * kPi * (0.2 + 2 * (t - 0.3));
         },
         [](double t) { return t < 0.1 ? 50.0 : t < 0.3 ? 50 + 2 * (t - 0.1) / 0.2 : 52.0; }},
    };
    for (const auto& c : cases) {
        GridSource g(1.0, 50, phi0, kH, {c.ev});
        for (long k = 0; k <= 8000; ++k) {
            const double t = static_cast<double>(k) * kH;
            if (k % 250 == 0) {
                ASSERT_NEAR(g.theta(), phi0 + w0 * t + c.extra(t), 1e-9) << c.name << " at " << t;
                ASSERT_NEAR(g.sample(k).omega, 2 * kPi * c.freq(t), 1e-9) << c.name << " at " << t;
            }
            g.advance();
        }
    }
}

// ---------------------------------------------------------------------------
// Line branch: L_T di/dt = u - e - R_T i.

// A link held by a very large capacitor: V_dc = 1000 V exactly, unchanged by the
// energy the branch draws.
const Settings kHeldLink = {{"lsc_DcLinkCap", 1e12}, {"vdc_initial", 1000}};

void closeLine(Rig& r) {
    r.out[kOutBreaker] = 1;
    r.out[kOutMainContactor] = 1;
    r.out[kOutLineEnb] = 1;
}

TEST(PlantLine, VoltageStepMatchesTheDiscreteAndTheContinuousClosedForm) {
    struct Case {
        double r[3];
    } cases[] = {{{0.002, -0.001, -0.001}}, {{-0.004, 0.002, 0.002}}, {{0, 0.003, -0.003}}, {{0.001, 0.0005, 0.0045}}};
    const DfigConstants c = DfigPlant::constants(kHeldLink, kH);
    const double x = kH * c.RT / (2 * c.LT), rho = (1 - x) / (1 + x);
    for (const Case& k : cases) {
        Rig rig(kHeldLink, deadGrid());
        closeLine(rig);
        rig.lineRefs(k.r[0], k.r[1], k.r[2]);
        const double mean = (k.r[0] + k.r[1] + k.r[2]) / 3;
        const double ua = 500 * (k.r[0] - mean), ub = 500 * (k.r[1] - mean);  // V, phase
        const double scale = std::max(std::fabs(ua), std::fabs(ub)) / c.RT;
        double prevA = 0;
        for (int n = 0; n <= 12000; ++n) {
            rig.measure();
            ASSERT_EQ(rig.in[kInVdc], 1000.0);
            const double t = n * kH;
            const double disc = 1 - std::pow(rho, n), cont = 1 - std::exp(-t * c.RT / c.LT);
            ASSERT_NEAR(rig.in[kInLineIa], ua / c.RT * disc, 1e-12 * scale) << n;
            ASSERT_NEAR(rig.in[kInLineIb], ub / c.RT * disc, 1e-12 * scale) << n;
            ASSERT_NEAR(rig.in[kInLineIa], ua / c.RT * cont, 1e-9 * scale) << n;
            ASSERT_NEAR(rig.in[kInLineIb], ub / c.RT * cont, 1e-9 * scale) << n;
            // Positive from the converter toward the grid: r_a > 0 drives in11 up.
            if (n > 0 && ua > 0) {
                ASSERT_GT(rig.in[kInLineIa], prevA) << n;
            }
            if (n > 0 && ua < 0) {
                ASSERT_LT(rig.in[kInLineIa], prevA) << n;
            }
            prevA = rig.in[kInLineIa];
            rig.actAndAdvance();
        }
    }
}

TEST(PlantLine, SinusoidalResponseMatchesThe50HzPhasor) {
    // Stiff 50 Hz source against the converter's DC voltage r: from i = 0 the
    // current is the phasor solution plus the decaying term that starts it at 0.
    struct Case {
        double phase0, ra;
    } cases[] = {{0.0, 0.0}, {1.1, 0.0}, {-2.3, 0.002}, {0.4, -0.003}};
    for (const Case& k : cases) {
        Settings s = kHeldLink;
        s.emplace_back("grid_phase0", k.phase0);
        const DfigConstants c = DfigPlant::constants(s, kH);
        Rig rig(s);
        closeLine(rig);
        rig.lineRefs(k.ra, -0.5 * k.ra, -0.5 * k.ra);
        const cplx Z(c.RT, c.omegaN * c.LT);
        const cplx Iss = -c.E / Z;             // phasor of the source-driven part
        const double Idc = 500 * k.ra / c.RT;  // converter-driven part (phase a along alpha)
        const cplx i0 = Iss * std::polar(1.0, k.phase0) + Idc;
        double worst = 0;
        for (int n = 0; n <= 8000; ++n) {
            rig.measure();
            const double t = n * kH;
            const cplx i = Iss * std::polar(1.0, c.omegaN * t + k.phase0) + Idc - i0 * std::exp(-t * c.RT / c.LT);
            worst = std::max({worst, std::fabs(rig.in[kInLineIa] - phaseA(i)) / std::abs(Iss),
                              std::fabs(rig.in[kInLineIb] - phaseOfB(i)) / std::abs(Iss)});
            rig.actAndAdvance();
        }
        EXPECT_LT(worst, 5e-5) << "phase0 " << k.phase0 << " ra " << k.ra;
        EXPECT_GT(worst, 0.0);
    }
}

// ---------------------------------------------------------------------------
// DC link: the chopper discharges it as an RC.

TEST(PlantDcLink, ChopperDischargesTheLinkExactlyAsAnRc) {
    struct Case {
        double V0, Rch, C, cmd;  // cmd: the chopper output; below 0.5 it is off
    } cases[] = {{1612.203, 0.36, 0.01512, 1}, {2000, 0.36, 0.01512, 1}, {1800, 1.0, 0.005, 1}, {1700, 0.36, 0.01512, 0.4}};
    for (const Case& k : cases) {
        Rig rig({{"vdc_initial", k.V0}, {"chopper_Resistance", k.Rch}, {"lsc_DcLinkCap", k.C}});
        rig.out[kOutChopper] = k.cmd;
        const double tau = k.cmd > 0.5 ? k.Rch * k.C : INFINITY;
        for (int n = 0; n <= 2000; ++n) {
            rig.measure();
            const double expected = k.V0 * std::exp(-n * kH / tau);
            ASSERT_NEAR(rig.in[kInVdc], expected, 1e-12 * k.V0) << n;
            ASSERT_NEAR(rig.plant.vdc(), expected, 1e-12 * k.V0) << n;
            rig.actAndAdvance();
        }
        EXPECT_GT(rig.plant.ledgerResidual(), -1e-12);
        EXPECT_LT(std::fabs(rig.plant.ledgerResidual()), 1e-12);
    }
}

// ---------------------------------------------------------------------------
// Energy ledger: stored - initial = grid + mechanical - resistive - chopper - switching.

TEST(PlantLedger, ClosesUnderRandomCommandsSwitchingDipsAndSpeedRamps) {
    // Random switching connects an unfluxed machine and a shorted rotor again and
    // again (tens of kA); a larger link keeps the converters live through it.
    const std::pair<std::string, double> kBigLink{"lsc_DcLinkCap", 1.0};
    struct Case {
        const char* name;
        unsigned seed;
        Settings settings;
        double switchProb;    // per 100 steps, for each switch
        double rpm0, rpm1;    // speed ramp over 0.02-0.25 s (one mass: the start speed)
        double rotorNoise;    // rotor references, modulation units
    } cases[] = {
        {"through synchronism", 1, {kBigLink}, 0.3, 1560, 1440, 0.02},
        {"through synchronism, frequent switching", 2, {kBigLink}, 0.8, 1540, 1460, 0.02},
        {"wide speed ramp, link drained", 3, {}, 0.3, 1750, 1150, 0.2},
        {"one mass", 4, {kBigLink, {"shaft_mode", 1}}, 0.3, 1510, 1510, 0.02},
        {"cold start", 5, {{"start_mode", 1}}, 0.3, 1520, 1480, 0.02},
        {"all-pass, offset angles", 6,
         {kBigLink, {"stator_filter", 1}, {"encoder_offset", 2.5}, {"rotor_angle0", 1.0}}, 0.5, 1550, 1450, 0.02},
    };
    const std::vector<GridEvent> grid = {
        dip(0.03, 0.04, 0.3, 0.7, 1.0, 0.02), dip(0.12, 0.02, 1.2, 1.2, 1.2),
        event(GridEvent::Kind::Jump, 0.1, 0.35), event(GridEvent::Kind::FreqStep, 0.15, 50.7),
        event(GridEvent::Kind::FreqRamp, 0.2, 49.4, 0.05),
    };
    for (const Case& k : cases) {
        Rig rig(k.settings, grid, 0,
                {{"speed", ramp(0.02, 0.25, k.rpm0, k.rpm1)}, {"turbine_torque", constant(-30000)}});
        std::mt19937 gen(k.seed);
        std::uniform_real_distribution<double> u(-1, 1);
        std::bernoulli_distribution flip(k.switchProb);
        const int switches[] = {kOutBreaker, kOutMainContactor, kOutStatorContactor, kOutLineEnb, kOutRotorEnb,
                                kOutChopper};
        for (int s : switches) rig.out[s] = 1;
        rig.out[kOutLscSeq] = 1;  // the precharge state (acts in the cold start only)
        rig.in[kInStart] = 1;
        double worst = 0, vdcMin = 1e9, vdcMax = 0, isMax = 0, irMax = 0, ilMax = 0;
        int toggles = 0;
        for (int n = 0; n < 6000; ++n) {
            rig.measure();
            const double vdc = std::max(rig.in[kInVdc], 1.0);
            if (n == 2000) rig.out[kOutLscSeq] = 2;
            if (n % 100 == 50)
                for (int s : switches)
                    if (flip(gen)) rig.out[s] = 1 - rig.out[s], ++toggles;
            if (n % 3 == 0) {
                // Line references near the bus voltage, with noise.
                // Phase voltages from the line voltages (no zero sequence).
                const double va = (2 * rig.in[kInBusAB] + rig.in[kInBusBC]) / 3;
                const double vc = -(rig.in[kInBusAB] + 2 * rig.in[kInBusBC]) / 3;
                const double vb = -va - vc;
                rig.lineRefs(2 * va / vdc + 0.02 * u(gen), 2 * vb / vdc + 0.02 * u(gen), 2 * vc / vdc + 0.02 * u(gen));
            }
            if (n % 5 == 0) rig.rotorRefs(k.rotorNoise * u(gen), k.rotorNoise * u(gen), k.rotorNoise * u(gen));
            rig.actAndAdvance();
            worst = std::max(worst, std::fabs(rig.plant.ledgerResidual()));
            vdcMin = std::min(vdcMin, rig.plant.vdc()), vdcMax = std::max(vdcMax, rig.plant.vdc());
            isMax = std::max(isMax, std::abs(rig.plant.machine().is));
            irMax = std::max(irMax, std::abs(rig.plant.machine().ir));
            ilMax = std::max(ilMax, std::abs(rig.plant.lineCurrent()));
        }
        EXPECT_LT(worst, 1e-9) << k.name;
        // The run moved energy through every path.
        EXPECT_GT(toggles, 20) << k.name;
        EXPECT_GT(vdcMax - vdcMin, 10.0) << k.name;
        EXPECT_GT(isMax, 100.0) << k.name;
        EXPECT_GT(irMax, 100.0) << k.name;
        EXPECT_GT(ilMax, 100.0) << k.name;
        // The ledger sees a state change that no path explains.
        DfigPlant::Machine m = rig.plant.machine();
        m.ir += 0.01 * std::abs(m.ir) + 10.0;
        rig.plant.setMachine(m);
        EXPECT_GT(std::fabs(rig.plant.ledgerResidual()), 1e-8) << k.name;
    }
}

// ---------------------------------------------------------------------------
// Machine.

// Stator open, rotor driven at a DC rotor current I on phase a direction psi:
// v_rot = (R_r'/a^2) i_rot holds it; the stator shows jw_r L_m i_r'.
TEST(PlantMachine, OpenStatorWithDcRotorCurrentShowsThePositiveSequenceEmfAtRotorSpeed) {
    struct Case {
        double rpm, I, psi, theta0;  // rotor current A peak on angle psi (rotor frame), initial rotor angle
    } cases[] = {{1750, 182, 0, 0}, {1750, 214, 0.6, 1.3}, {1200, 150, -2.0, -0.4}, {1500, 100, 3.0, 2.2}};
    for (const Case& k : cases) {
        Rig rig({{"rotor_angle0", k.theta0}}, {}, k.rpm);
        const DfigConstants c = rig.plant.k();
        const double wr = c.p * k.rpm * kPi / 30;  // electrical rad/s
        const cplx iRot = std::polar(k.I, k.psi);
        rig.plant.setMachine({0, iRot * std::polar(1.0, c.p * k.theta0) / c.a});
        rig.out[kOutRotorEnb] = 1;
        const cplx vRot = (c.Rr / (c.a * c.a)) * iRot;  // V, rotor phases
        const double vdc = c.Vdc0;
        rig.rotorRefs(2 * phaseA(vRot) / vdc, 2 * phaseOfB(vRot) / vdc, 2 * phaseOfC(vRot) / vdc);
        const double vsPeak = wr * c.Lm * k.I / c.a;  // phase peak
        double worstV = 0, worstI = 0;
        for (int n = 0; n <= 2000; ++n) {
            rig.measure();
            const double thetaR = c.p * (k.theta0 + k.rpm * kPi / 30 * n * kH);
            if (n > 0) {
                // Stator phase voltage angle: 90 deg ahead of the rotor current, turning at +w_r.
                const double phi = thetaR + k.psi + kPi / 2;
                worstV = std::max({worstV, std::fabs(rig.in[kInStatorAB] - kSqrt3 * vsPeak * std::cos(phi + kPi / 6)),
                                   std::fabs(rig.in[kInStatorBC] - kSqrt3 * vsPeak * std::cos(phi - kPi / 2))});
            }
            worstI = std::max({worstI, std::fabs(rig.in[kInRotorIa] - phaseA(iRot)),
                               std::fabs(rig.in[kInRotorIb] - phaseOfB(iRot))});
            rig.actAndAdvance();
        }
        // The 0.1 s run is short against L_r'/R_r' = 1.8 s; the residue is the
        // trapezoidal frequency warping (w h)^2/12 acting on the nearly lossless rotor.
        EXPECT_LT(worstV / (kSqrt3 * vsPeak), 2e-3) << k.rpm << " rpm";
        EXPECT_LT(worstI / k.I, 2e-3) << k.rpm << " rpm";
    }
    // The line voltage, rms, per ampere of rotor current at 50 Hz.
    const DfigConstants c = DfigPlant::constants({}, kH);
    EXPECT_NEAR(c.omegaN * c.Lm / c.a * std::sqrt(1.5), 5.376, 5e-4);
}

TEST(PlantMachine, RotorVoltageDrivesRotorCurrentWithTheRotorTimeConstant) {
    // Stator open: in rotor coordinates (L_r'/a^2) di/dt = v - (R_r'/a^2) i.
    struct Case {
        double rpm, r[3];
    } cases[] = {{1750, {0.01, -0.005, -0.005}}, {1200, {0.01, -0.005, -0.005}},
                 {1750, {-0.01, 0.005, 0.005}}, {1500, {0, 0.008, -0.008}}};
    for (const Case& k : cases) {
        Rig rig({{"rotor_angle0", 0.7}}, {}, k.rpm);
        const DfigConstants c = rig.plant.k();
        rig.out[kOutRotorEnb] = 1;
        rig.rotorRefs(k.r[0], k.r[1], k.r[2]);
        const double mean = (k.r[0] + k.r[1] + k.r[2]) / 3;
        const double va = 0.5 * c.Vdc0 * (k.r[0] - mean), vb = 0.5 * c.Vdc0 * (k.r[1] - mean);
        const double R = c.Rr / (c.a * c.a), L = c.Lr / (c.a * c.a);
        for (int n = 0; n <= 1000; ++n) {
            rig.measure();
            const double f = (1 - std::exp(-n * kH * R / L)) / R;
            const double scale = std::max(std::fabs(va), std::fabs(vb)) * f + 1e-9;
            ASSERT_NEAR(rig.in[kInRotorIa], va * f, 1e-3 * scale) << n;
            ASSERT_NEAR(rig.in[kInRotorIb], vb * f, 1e-3 * scale) << n;
            rig.actAndAdvance();
        }
        // Positive phase-a reference: positive phase-a current into the rotor.
        const double ia = rig.in[kInRotorIa];
        if (k.r[0] > 0) {
            EXPECT_GT(ia, 5.0);
        } else if (k.r[0] < 0) {
            EXPECT_LT(ia, -5.0);
        } else {
            EXPECT_NEAR(ia, 0, 1e-3 * std::fabs(rig.in[kInRotorIb]));
        }
    }
}

TEST(PlantMachine, ConnectedStatorWithBlockedRotorDrawsMagnetisingCurrentLagging90Degrees) {
    // Started on its phasor: L_s di/dt = e - R_s i with i = E/(R_s + j w L_s).
    for (double phase0 : {0.0, 0.9, -2.4}) {
        Rig rig({{"grid_phase0", phase0}});
        const DfigConstants c = rig.plant.k();
        const cplx Is = c.E / cplx(c.Rs, c.omegaN * c.Ls);
        EXPECT_NEAR(std::abs(Is), 717, 0.5);
        EXPECT_NEAR(std::arg(Is), -kPi / 2, 0.5 * kPi / 180);
        EXPECT_NEAR(c.E / (c.omegaN * c.Ls), 717, 0.5);
        rig.plant.setMachine({Is * std::polar(1.0, phase0), 0});
        rig.out[kOutBreaker] = 1;
        rig.out[kOutStatorContactor] = 1;
        const cplx H = 1.0 / cplx(1, c.omegaN * c.tauCt);  // the CT lag at 50 Hz
        double worst = 0;
        for (int n = 0; n <= 4000; ++n) {
            rig.measure();
            const cplx i = Is * std::polar(1.0, c.omegaN * n * kH + phase0);
            if (n >= 100) {  // past the lag's start
                worst = std::max({worst, std::fabs(rig.in[kInStatorIa] - phaseA(H * i)),
                                  std::fabs(rig.in[kInStatorIb] - phaseOfB(H * i))});
                // The terminal voltage is the bus voltage.
                ASSERT_EQ(rig.in[kInStatorAB], rig.in[kInBusAB]);
                ASSERT_EQ(rig.in[kInStatorBC], rig.in[kInBusBC]);
            }
            rig.actAndAdvance();
            ASSERT_NEAR(rig.plant.probes()[6], std::abs(Is), 5e-5 * std::abs(Is)) << n;
        }
        EXPECT_LT(worst / std::abs(Is), 5e-5) << phase0;
    }
}

// The steady state of a connected, driven machine at speed w_m with the stator at
// unity power factor and electrical torque Te (motor convention, < 0 generating).
struct Phasor {
    cplx Is, Ir, Vr;  // at t = 0, stationary frame, turning at w_n
    double Te;
};

Phasor phasorSolution(const DfigConstants& c, double rpm, double Te) {
    const double w = c.omegaN, wr = c.p * rpm * kPi / 30;
    // T_e = 1.5 p I_s (E - R_s I_s)/w for a real I_s: the smaller root.
    const double q = Te * w / (1.5 * c.p);
    const double Is = (c.E - std::sqrt(c.E * c.E - 4 * c.Rs * q)) / (2 * c.Rs);
    const cplx j(0, 1);
    const cplx Ir = (c.E - cplx(c.Rs, w * c.Ls) * Is) / (j * w * c.Lm);
    const cplx Vr = cplx(c.Rr, (w - wr) * c.Lr) * Ir + j * (w - wr) * c.Lm * Is;
    return {Is, Ir, Vr, 1.5 * c.p * c.Lm * std::imag(Is * std::conj(Ir))};
}

// The same machine equations solved with d/dt = j*W: for W = (2/h) tan(w h/2)
// this is the trapezoidal rule's own steady state under voltages sampled at w.
Phasor phasorAt(const DfigConstants& c, double rpm, double W, cplx Vs, cplx Vr) {
    const double wr = c.p * rpm * kPi / 30;
    const cplx j(0, 1);
    const cplx a11 = cplx(c.Rs, W * c.Ls), a12 = j * W * c.Lm;
    const cplx a21 = j * (W - wr) * c.Lm, a22 = cplx(c.Rr, (W - wr) * c.Lr);
    const cplx det = a11 * a22 - a12 * a21;
    const cplx Is = (Vs * a22 - a12 * Vr) / det, Ir = (a11 * Vr - a21 * Vs) / det;
    return {Is, Ir, Vr, 1.5 * c.p * c.Lm * std::imag(Is * std::conj(Ir))};
}

struct SlipRun {
    double is, ir, te;  // worst relative current errors, worst torque error in T_rat
};

// Steps the machine for 1 s from x0 with the stator on E and the rotor on Vr,
// both given exactly at each step end, against the steady state ref.
SlipRun runAtSlip(const DfigConstants& c, double rpm, const Phasor& ref, const Phasor& x0) {
    const double wr = c.p * rpm * kPi / 30;
    const long steps = std::lround(1.0 / c.h);
    const DfigPlant::Coefs k = DfigPlant::coefs(c, wr);
    DfigPlant::Machine x{x0.Is, x0.Ir};
    SlipRun w{0, 0, 0};
    for (long n = 0; n < steps; ++n) {
        const cplx z0 = std::polar(1.0, c.omegaN * n * c.h), z1 = std::polar(1.0, c.omegaN * (n + 1) * c.h);
        x = DfigPlant::stepMachine(k, x, c.E * z0, c.E * z1, ref.Vr * z0, ref.Vr * z1, c.h);
        const double te = 1.5 * c.p * c.Lm * std::imag(x.is * std::conj(x.ir));
        w.is = std::max(w.is, relErr(x.is, ref.Is * z1));
        w.ir = std::max(w.ir, relErr(x.ir, ref.Ir * z1));
        w.te = std::max(w.te, std::fabs(te - ref.Te) / c.TRat);
    }
    return w;
}

struct SlipCase {
    double rpm, torquePu;  // of T_rat, motor convention
};
constexpr SlipCase kSlipCases[] = {{1750, -1.0}, {1750, -0.5}, {1200, -0.8}, {1600, 0.3}};

TEST(PlantMachine, SteadyStateAtSlipHoldsItsPhasorWithTheRotorVoltageAtBothStepEnds) {
    // At the host step the trapezoidal rule turns the 50 Hz of the terminal
    // voltages into W = w (1 + 2.06e-5); against the slip of the rotor circuit
    // that moves the steady state by 4e-4 (1200 rpm) to 3.6e-3 (1600 rpm) of
    // the continuous phasor. Started on its own steady state, the step holds it.
    const DfigConstants c = DfigPlant::constants({}, kH);
    const double W = 2 / kH * std::tan(0.5 * c.omegaN * kH);
    for (const SlipCase& k : kSlipCases) {
        const Phasor cont = phasorSolution(c, k.rpm, k.torquePu * c.TRat);
        ASSERT_NEAR(cont.Te, k.torquePu * c.TRat, 1e-6 * c.TRat);
        const Phasor disc = phasorAt(c, k.rpm, W, c.E, cont.Vr);
        EXPECT_LT(relErr(phasorAt(c, k.rpm, c.omegaN, c.E, cont.Vr).Is, cont.Is), 1e-12);
        const SlipRun r = runAtSlip(c, k.rpm, disc, disc);
        EXPECT_LT(r.is, 1e-4) << k.rpm << " rpm, " << k.torquePu << " pu";
        EXPECT_LT(r.ir, 1e-4) << k.rpm << " rpm, " << k.torquePu << " pu";
        EXPECT_LT(r.te, 1e-4) << k.rpm << " rpm, " << k.torquePu << " pu";
        EXPECT_NEAR(disc.Te, cont.Te, 1e-3 * c.TRat);
    }
    // The rated point (1750 rpm, T_rat generating): stator 4216 A, rotor 1266 A
    // and 547 V (actual, peak).
    const Phasor rated = phasorSolution(c, 1750, -c.TRat);
    EXPECT_NEAR(std::abs(rated.Is), 4216, 0.5);
    EXPECT_NEAR(c.a * std::abs(rated.Ir), 1266, 0.5);
    EXPECT_NEAR(std::abs(rated.Vr) / c.a, 547, 0.5);
}

TEST(PlantMachine, SteadyStateAtSlipConvergesToTheContinuousPhasorAtSecondOrder) {
    // Started on the continuous phasor: the error over 1 s falls with h^2, and at
    // h/8 the currents stay within 1e-4 and T_e on the phasor torque.
    for (const SlipCase& k : kSlipCases) {
        double prev = 0;
        for (int div : {1, 2, 4, 8}) {
            const DfigConstants c = DfigPlant::constants({}, kH / div);
            const Phasor cont = phasorSolution(c, k.rpm, k.torquePu * c.TRat);
            const SlipRun r = runAtSlip(c, k.rpm, cont, cont);
            if (div > 1) {
                EXPECT_GT(prev / r.is, 3.5) << k.rpm << " rpm, h/" << div;
                EXPECT_LT(prev / r.is, 4.5) << k.rpm << " rpm, h/" << div;
            }
            prev = r.is;
            if (div == 8) {
                EXPECT_LT(r.is, 1e-4) << k.rpm << " rpm, " << k.torquePu << " pu";
                EXPECT_LT(r.ir, 1e-4) << k.rpm << " rpm, " << k.torquePu << " pu";
                EXPECT_LT(r.te, 1e-4) << k.rpm << " rpm, " << k.torquePu << " pu";
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Measurement lags at 50 Hz.

TEST(PlantFilters, LagsHaveTheirPhaseAndGainAt50Hz) {
    const DfigConstants c = DfigPlant::constants({}, kH);
    const DfigConstants ap = DfigPlant::constants({{"stator_filter", 1}}, kH);
    struct Case {
        const char* name;
        double tau;
        bool allPass;
        double phase, gain, quotedGain;
    } cases[] = {
        {"stator voltage", c.tauS, false, 0.1432376, std::cos(0.1432376), 0.98976},
        {"stator current", c.tauCt, false, 0.02, std::cos(0.02), 0.9998},
        {"stator voltage, all-pass", ap.tauS, true, 0.1432376, 1.0, 1.0},
    };
    for (const Case& k : cases) {
        EXPECT_NEAR(k.gain, k.quotedGain, 5e-6) << k.name;
        LagFilter f(k.tau, c.omegaN, kH, k.allPass);
        double worst = 0;
        for (int n = 0; n < 6000; ++n) {
            const double t = n * kH;
            const double y = f.update(std::cos(c.omegaN * t + 0.4));
            if (n >= 2000) worst = std::max(worst, std::fabs(y - k.gain * std::cos(c.omegaN * t + 0.4 - k.phase)));
        }
        EXPECT_LT(worst, 1e-9) << k.name;
    }
}

TEST(PlantFilters, StatorVoltageChannelsLagTheTerminalVoltage) {
    for (double allPass : {0.0, 1.0}) {
        Rig rig({{"stator_filter", allPass}, {"grid_phase0", 0.5}});
        const DfigConstants c = rig.plant.k();
        rig.out[kOutBreaker] = 1;
        rig.out[kOutStatorContactor] = 1;
        const cplx H = allPass > 0.5 ? std::polar(1.0, -0.1432376) : std::polar(std::cos(0.1432376), -0.1432376);
        double worst = 0;
        for (int n = 0; n < 4000; ++n) {
            rig.measure();
            const cplx v = H * c.E * std::polar(1.0, c.omegaN * n * kH + 0.5);
            if (n >= 2000)
                worst = std::max({worst, std::fabs(rig.in[kInStatorFiltAB] - (phaseA(v) - phaseOfB(v))),
                                  std::fabs(rig.in[kInStatorFiltBC] - (phaseOfB(v) - phaseOfC(v)))});
            rig.actAndAdvance();
        }
        EXPECT_LT(worst / c.E, 1e-9) << "all-pass " << allPass;
    }
}

// ---------------------------------------------------------------------------
// Channel table.

TEST(PlantChannels, GoldenValuesForAKnownState) {
    struct Case {
        double phase0, theta0, enc0, rpm;
        double angle;  // expected in16
        double speed;  // expected in15
    } cases[] = {
        {0.7, 2.0, 5.9, 1750, 2 * 2.0 + 5.9 - 2 * kPi, 1750.0 / 1500},
        {-1.2, 0.5, -5.0, 1200, 2 * 0.5 - 5.0 + 2 * kPi, 0.8},
        {2.5, 0.25, 0.3, 1500, 0.8, 1.0},
        {0.0, 4 * kPi + 0.1, 0, 900, 0.2, 0.6},
    };
    for (const Case& k : cases) {
        Rig rig({{"grid_phase0", k.phase0}, {"rotor_angle0", k.theta0}, {"encoder_offset", k.enc0}}, {}, k.rpm);
        const DfigConstants c = rig.plant.k();
        // Rotor current 100 A on angle 0.3 in rotor coordinates.
        const cplx iRot = std::polar(100.0, 0.3);
        rig.plant.setMachine({0, iRot * std::polar(1.0, c.p * k.theta0) / c.a});
        rig.measure();
        const double E = 1140 * std::sqrt(2.0 / 3.0);
        const double ea = E * std::cos(k.phase0), eb = E * std::cos(k.phase0 - 2 * kPi / 3),
                     ec = E * std::cos(k.phase0 + 2 * kPi / 3);
        struct Expect {
            int ch;
            double value;
        } expect[] = {
            {kInStatorAB, 0}, {kInStatorBC, 0},  // stator open, rotor blocked
            {kInBusAB, ea - eb}, {kInBusBC, eb - ec}, {kInSourceAB, ea - eb}, {kInSourceBC, eb - ec},
            {kInVdc, std::sqrt(2.0) * 1140}, {kInStatorFiltAB, 0}, {kInStatorFiltBC, 0},
            {kInStatorIa, 0}, {kInStatorIb, 0}, {kInLineIa, 0}, {kInLineIb, 0},
            {kInRotorIa, 100 * std::cos(0.3)}, {kInRotorIb, 100 * std::cos(0.3 - 2 * kPi / 3)},
            {kInSpeed, k.speed}, {kInAngle, k.angle},
        };
        for (const Expect& e : expect) EXPECT_NEAR(rig.in[e.ch], e.value, 1e-9 * (1 + std::fabs(e.value))) << "in" << e.ch;

        // The encoder angle rises at p w_m and wraps into [0, 2 pi).
        double unwrapped = rig.in[kInAngle], prev = rig.in[kInAngle];
        for (int n = 1; n <= 20000; ++n) {
            rig.actAndAdvance();
            rig.measure();
            const double a = rig.in[kInAngle];
            ASSERT_GE(a, 0.0);
            ASSERT_LT(a, 2 * kPi);
            double d = a - prev;
            if (d < -kPi) d += 2 * kPi;
            unwrapped += d;
            prev = a;
        }
        EXPECT_NEAR(unwrapped - k.angle, c.p * k.rpm * kPi / 30 * 1.0, 1e-7) << k.rpm;
    }
}

TEST(PlantChannels, ClosedStatorContactorPutsTheBusOnTheStatorChannels) {
    Rig rig({{"grid_phase0", 0.3}}, {}, 1750);
    rig.out[kOutBreaker] = 1;
    rig.out[kOutStatorContactor] = 1;
    rig.out[kOutRotorEnb] = 1;
    for (int n = 0; n < 20; ++n) {
        rig.measure();
        if (n > 0) {
            EXPECT_EQ(rig.in[kInStatorAB], rig.in[kInBusAB]);
            EXPECT_EQ(rig.in[kInStatorBC], rig.in[kInBusBC]);
        }
        rig.actAndAdvance();
    }
    // The breaker open: the stator contactor command alone connects nothing.
    rig.out[kOutBreaker] = 0;
    rig.actAndAdvance();
    rig.measure();
    EXPECT_NE(rig.in[kInStatorAB], rig.in[kInBusAB]);
    EXPECT_EQ(rig.plant.machine().is, cplx{});
}

// ---------------------------------------------------------------------------
// Plant values: refused outside what a DFIG network can have, warned about when
// possible but unusual, run as given otherwise.

// Steps a network built from `settings` with every switch closed and zero
// references; true when every state and probe quantity stays finite.
bool runsFinite(const Settings& settings, int steps = 400) {
    simhost::plant::PlantSpec spec = Rig::makeSpec(settings, {}, 1750, {});
    std::string error;
    auto net = simhost::plant::makeNetwork("quellmark", spec, kH, error);
    if (!net) return false;
    std::vector<double> in(simhost::quellmarkModel().inputs.size(), 0.0);
    std::vector<double> out(simhost::quellmarkModel().outputs.size(), 0.0);
    for (int s : {kOutBreaker, kOutMainContactor, kOutStatorContactor, kOutLineEnb, kOutRotorEnb}) out[s] = 1;
    for (int n = 0; n < steps; ++n) {
        net->measure(in.data());
        net->apply(out.data());
        net->advance();
        if (net->firstNonFinite()) return false;
    }
    return true;
}

TEST(PlantValues, ImpossibleValuesAreRefusedWithTheParameterItsRangeAndUnit) {
    struct Case {
        const char* name;
        double value;
        const char* expect;  // part of the reason: the range (with its unit) or why
    } cases[] = {
        {"lsc_DcLinkCap", 0, "(0, "},           {"lsc_DcLinkCap", -0.01512, " F"},
        {"lsc_FilterL", -0.00038, "(0, "},      {"lsc_FilterL", 0, " H"},
        {"lsc_FilterR", 0, " Ohm"},             {"lsc_FilterC", 0, " F"},
        {"generator_R1", -1, " Ohm"},           {"generator_R2", 0, " Ohm"},
        {"generator_X1", -0.03, " Ohm"},        {"generator_Xm", 0, " Ohm"},
        {"generator_R2Ext", -0.001, "[0, "},    {"gsc_SeriesL", -5e-5, "[0, "},
        {"chopper_Resistance", 0, " Ohm"},      {"grid_FreqRat", 0, " Hz"},
        {"grid_FreqRat", -50, " Hz"},           {"grid_TrafoKvaRat", 0, " kVA"},
        {"grid_VllRat", -1140, " V"},           {"grid_TrafoUkPct", -9, " %"},
        {"vdc_initial", 1e308, " V"},           {"gsc_SpeedRatRpm", 1e6, " rpm"},
        {"generator_PowerRat", 0, " W"},        {"generator_StatorRatio", 0, "(0, "},
        {"generator_PolePairs", 2.5, "whole number"}, {"generator_PolePairs", -2, "whole number"},
        {"generator_PolePairs", 1e10, "whole number"}, {"generator_PolePairs", 0, "whole number"},
        {"shaft_mode", 2, "whole number"},     {"start_mode", 0.5, "whole number"},
        {"stator_filter", -1, "whole number"}, {"shaft_H", -4, " s"},
        {"shaft_D", -1, "N m s"},              {"precharge_R", -33, " Ohm"},
        {"stator_AngOffset", 1.6, " rad"},     {"stator_IFbkAngOffset", 0.02, " rad"},
        {"rotor_angle0", 1e300, " rad"},
    };
    for (const Case& c : cases) {
        std::string warning;
        const std::string why = simhost::plant::checkPlantSetting("dfig", c.name, c.value, warning);
        EXPECT_NE(why.find(c.name), std::string::npos) << c.name << " " << c.value << ": " << why;
        EXPECT_NE(why.find(c.expect), std::string::npos) << c.name << " " << c.value << ": " << why;
        // The same reason where the network is built, and no network.
        std::string error;
        EXPECT_FALSE(simhost::plant::makeNetwork("quellmark", Rig::makeSpec({{c.name, c.value}}, {}, 0, {}), kH, error))
            << c.name << " " << c.value;
        EXPECT_NE(error.find(why), std::string::npos) << error;
        // A constructor called with it directly refuses too, before it converts anything.
        EXPECT_THROW(DfigPlant(Rig::makeSpec({{c.name, c.value}}, {}, 0, {}), kH), std::invalid_argument)
            << c.name << " " << c.value;
    }
    std::string warning;
    EXPECT_NE(simhost::plant::checkPlantSetting("dfig", "lsc_DcLinkCap", std::nan(""), warning), "");
    EXPECT_NE(simhost::plant::checkPlantSetting("dfig", "cell_C", 0.01, warning).find("no parameter"),
              std::string::npos);
}

// Values possible one by one that no network can have together: refused where
// the network is built, in one line; each alone runs.
TEST(PlantValues, CombinationsAreRefusedWhereTheNetworkIsBuilt) {
    struct Case {
        Settings together;
        const char* expect;
    } cases[] = {
        {{{"start_mode", 1}, {"precharge_R", 0}}, "precharge_R"},
        {{{"shaft_mode", 1}, {"shaft_H", 0}}, "shaft_H"},
        // 0.42 kg m^2 damped at 1e5 N m s: a time constant of 4 us, below the step.
        {{{"shaft_mode", 1}, {"shaft_H", 0.001}, {"shaft_D", 1e5}}, "shaft_D"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(simhost::plant::makeNetwork("quellmark", Rig::makeSpec(c.together, {}, 1750, {}), kH, error));
        EXPECT_NE(error.find(c.expect), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_THROW(DfigPlant(Rig::makeSpec(c.together, {}, 1750, {}), kH), std::invalid_argument);
        for (const auto& one : c.together) {
            std::string warning;
            EXPECT_EQ(simhost::plant::checkPlantSetting("dfig", one.first, one.second, warning), "") << one.first;
            EXPECT_TRUE(runsFinite({one})) << one.first << " " << one.second;
        }
    }
}

TEST(PlantValues, UnusualValuesAreWarnedAboutAndRun) {
    struct Case {
        const char* name;
        double value;
    } cases[] = {
        {"lsc_DcLinkCap", 0.001512},  // a tenth of the controller's
        {"lsc_DcLinkCap", 1e12},      // a link that holds its voltage
        {"generator_PolePairs", 6},   {"shaft_H", 0.3},        {"grid_FreqRat", 16.7},
        {"rotor_angle0", 90},         // degrees typed for rad
        {"vdc_initial", 2600},        {"gsc_SpeedRatRpm", 5000}, {"generator_Xm", 0.1},
    };
    for (const Case& c : cases) {
        std::string warning;
        EXPECT_EQ(simhost::plant::checkPlantSetting("dfig", c.name, c.value, warning), "") << c.name;
        EXPECT_NE(warning.find(c.name), std::string::npos) << c.name << ": " << warning;
        EXPECT_NE(warning.find("unusual"), std::string::npos) << warning;
        EXPECT_TRUE(runsFinite({{c.name, c.value}})) << c.name << " " << c.value;
    }
}

TEST(PlantValues, UsualValuesPassWithoutAWarningAndRun) {
    const Settings cases[] = {
        {},
        {{"grid_VllRat", 690}},
        {{"generator_PolePairs", 3}, {"gsc_SpeedRatRpm", 1150}},
        {{"start_mode", 1}, {"precharge_R", 10}},
        {{"shaft_mode", 1}, {"shaft_H", 2}, {"shaft_D", 10}},
        {{"vdc_initial", 1700}, {"grid_FreqRat", 60}, {"encoder_offset", -3}},
    };
    for (const Settings& settings : cases) {
        for (const auto& [name, value] : settings) {
            std::string warning;
            EXPECT_EQ(simhost::plant::checkPlantSetting("dfig", name, value, warning), "") << name;
            EXPECT_EQ(warning, "") << name;
        }
        EXPECT_TRUE(runsFinite(settings)) << (settings.empty() ? "defaults" : settings.front().first);
    }
}

// ---------------------------------------------------------------------------
// The first quantity that is not finite, after the step that made it.

TEST(PlantNonFinite, NamesTheFirstNonFiniteQuantityAfterTheStep) {
    Rig rig({}, {}, 1750);
    rig.out[kOutBreaker] = rig.out[kOutMainContactor] = rig.out[kOutLineEnb] = 1;
    for (int n = 0; n < 10; ++n) {
        rig.measure();
        rig.actAndAdvance();
        EXPECT_EQ(rig.plant.firstNonFinite(), nullptr);
    }
    // A line reference that is not a number drives the line current.
    rig.lineRefs(std::nan(""), 0, 0);
    rig.measure();
    rig.actAndAdvance();
    ASSERT_NE(rig.plant.firstNonFinite(), nullptr);
    EXPECT_STREQ(rig.plant.firstNonFinite(), "line current");

    // Infinite rotor references with the stator open reach the rotor current
    // when nothing limits the converter's voltage.
    Rig open({{"converter_VoltageLimit", 0}}, {}, 1750);
    open.out[kOutBreaker] = open.out[kOutRotorEnb] = 1;
    open.rotorRefs(std::numeric_limits<double>::infinity(), 0, 0);
    open.measure();
    open.actAndAdvance();
    ASSERT_NE(open.plant.firstNonFinite(), nullptr);
    EXPECT_STREQ(open.plant.firstNonFinite(), "rotor current");
}

// ---------------------------------------------------------------------------
// Network state: restored only when every field is sound.

// A plant that went through a cold start, a breaker mismatch, switching and a dip.
std::unique_ptr<Rig> steppedRig(int steps) {
    auto rig = std::make_unique<Rig>(Settings{{"start_mode", 1}}, std::vector<GridEvent>{dip(0.26, 0.02, 0.5, 0.5, 0.5)},
                                     1750);
    rig->in[kInStart] = 1;
    rig->out[kOutLscSeq] = 1;  // the precharge path
    for (int n = 0; n < steps; ++n) {
        rig->measure();
        if (n == 5000) {
            // Breaker and contactors close 0.15 s after the library's own feedback.
            for (int s : {kOutBreaker, kOutMainContactor, kOutStatorContactor, kOutRotorEnb, kOutLineEnb})
                rig->out[s] = 1;
            rig->out[kOutLscSeq] = 5;
        }
        rig->actAndAdvance();
    }
    return rig;
}

std::vector<char> saved(const DfigPlant& plant) {
    std::vector<char> s;
    EXPECT_TRUE(plant.saveState(s));
    return s;
}

TEST(PlantState, ARestoredStateContinuesBitForBit) {
    auto a = steppedRig(5600);
    auto b = steppedRig(1);
    std::string why;
    ASSERT_TRUE(b->plant.restoreState(saved(a->plant), &why)) << why;
    EXPECT_EQ(saved(b->plant), saved(a->plant));
    b->out = a->out;
    b->in[kInStart] = 1;
    for (int n = 0; n < 200; ++n) {
        a->measure(), b->measure();
        a->actAndAdvance(), b->actAndAdvance();
    }
    EXPECT_EQ(saved(b->plant), saved(a->plant));
}

// Every field damaged alone: a flag that is neither 0 nor 1, a number that is
// not finite, a count below zero or beyond the run; each is refused with a
// reason and leaves the plant as it was.
TEST(PlantState, EveryDamagedFieldIsRefusedAndLeavesThePlantUnchanged) {
    auto rig = steppedRig(5600);
    const std::vector<char> good = saved(rig->plant);
    const std::vector<StateField> fields = rig->plant.stateFields();
    ASSERT_EQ(fields.back().offset + fields.back().size, good.size());
    auto target = steppedRig(1);
    const std::vector<char> before = saved(target->plant);
    int flags = 0, numbers = 0, counts = 0;
    for (const StateField& f : fields) {
        std::vector<std::vector<char>> damaged;
        auto with = [&](const auto& v) {
            std::vector<char> s = good;
            static_assert(sizeof v <= 8);
            std::memcpy(s.data() + f.offset, &v, std::min(sizeof v, f.size));
            damaged.push_back(s);
        };
        switch (f.kind) {
        case StateField::Kind::Flag:
            ++flags;
            with(static_cast<unsigned char>(2)), with(static_cast<unsigned char>(255));
            break;
        case StateField::Kind::Number:
            ++numbers;
            with(std::numeric_limits<double>::quiet_NaN()), with(-std::numeric_limits<double>::infinity());
            break;
        case StateField::Kind::Count:
            ++counts;
            if (f.size == sizeof(int)) with(-1), with(std::numeric_limits<int>::max());
            else with(-1L), with(std::numeric_limits<long>::max());
            break;
        }
        for (const std::vector<char>& s : damaged) {
            std::string why;
            EXPECT_FALSE(target->plant.restoreState(s, &why)) << "field at byte " << f.offset;
            EXPECT_FALSE(why.empty()) << "field at byte " << f.offset;
        }
    }
    // Switch states, counts (steps, breaker mismatches) and numbers were all damaged.
    EXPECT_GT(flags, 0);
    EXPECT_GT(counts, 0);
    EXPECT_GT(numbers, 0);
    EXPECT_EQ(saved(target->plant), before);
    // Cut short, one byte too many, another network's tag, nothing.
    for (std::vector<char> s : {std::vector<char>(good.begin(), good.end() - 1), good, std::vector<char>(good.begin(), good.begin() + 8), std::vector<char>{}}) {
        if (s.size() == good.size()) s.push_back(0);
        EXPECT_FALSE(target->plant.restoreState(s)) << s.size();
    }
    std::vector<char> tag = good;
    tag[0] = 'x';
    EXPECT_FALSE(target->plant.restoreState(tag));
    EXPECT_EQ(saved(target->plant), before);
    EXPECT_TRUE(target->plant.restoreState(good));
}

// Fields sound one by one that do not go together.
TEST(PlantState, StatesThatContradictTheNetworkAreRefused) {
    // A cold start's precharge path, restored into a precharged network.
    auto cold = steppedRig(100);
    Rig warm({}, {}, 1750);
    std::string why;
    EXPECT_FALSE(warm.plant.restoreState(saved(cold->plant), &why));
    EXPECT_NE(why.find("precharge"), std::string::npos) << why;
    // The plant's time against its step count: step k is taken at (k - 1) h.
    auto rig = steppedRig(5600);
    std::vector<char> s = saved(rig->plant);
    const double t = 5599 * kH;
    bool found = false;
    for (const StateField& f : rig->plant.stateFields()) {
        double v;
        std::memcpy(&v, s.data() + f.offset, sizeof v);
        if (f.kind != StateField::Kind::Number || v != t) continue;
        std::vector<char> shifted = s;
        const double later = t + 0.25;
        std::memcpy(shifted.data() + f.offset, &later, sizeof later);
        if (!rig->plant.restoreState(shifted, &why) && why.find("time") != std::string::npos) found = true;
    }
    EXPECT_TRUE(found) << "a shifted plant time was accepted";
}

// ---------------------------------------------------------------------------
// Steady values: a stretch per change of what the scenario asks of the plant.

constexpr int kInTorque = 18, kInQPower = 19;

struct Stretch {
    double from, to;
    std::string label;
};

void expectStretches(const simhost::plant::SteadyValues& v, const std::vector<Stretch>& expected) {
    ASSERT_EQ(v.stretches.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].label);
        EXPECT_NEAR(v.stretches[i].from, expected[i].from, 1e-9);
        EXPECT_NEAR(v.stretches[i].to, expected[i].to, 1e-9);
        EXPECT_EQ(v.stretches[i].label, expected[i].label);
    }
}

// The run command, the torque and reactive-power commands (a step, then a
// ramp over 200 steps), the speed signal's ramp and a dip with its ramp back,
// the converter left off: each change starts a stretch, a ramp is one stretch
// from its first step that asks something else to its last, and the stretch
// after it starts at that last step, whose value holds.
TEST(PlantSteadyValues, AStretchPerChangeOfWhatTheScenarioAsks) {
    Rig rig({}, {dip(0.05, 0.01, 0.5, 0.5, 0.5, 0.005)}, 0, {{"speed", ramp(0.08, 0.09, 1750, 1800)}});
    for (int k = 0; k < 2000; ++k) {
        rig.in[kInStart] = k < 1400 ? 1 : 0;
        rig.in[kInTorque] = k < 200 ? 0 : k <= 400 ? 100 : k < 600 ? 100 + (k - 400) * 0.5 : 200;
        rig.in[kInQPower] = k < 800 ? 0 : 1e6;
        rig.measure();
        rig.actAndAdvance();
    }
    const std::string run = "Q 0 var, speed 1750 rpm, grid 1 pu";
    const std::string q = "torque 200 N m, Q 1e+06 var, speed 1750 rpm, grid ";
    expectStretches(rig.plant.steadyValues(),
                    {{0, 0.01, "torque 0 N m, " + run},
                     {0.01, 0.02005, "torque 100 N m, " + run},
                     {0.02005, 0.03, "torque 100 -> 200 N m, " + run},
                     {0.03, 0.04, "torque 200 N m, " + run},
                     {0.04, 0.05, q + "1 pu"},
                     {0.05, 0.06, q + "0.5 pu"},
                     {0.06, 0.065, q + "0.5 pu"},  // the ramp back, from its start
                     {0.065, 0.07, q + "1 pu"},
                     {0.07, 0.08005, "run off, " + q + "1 pu"},
                     {0.08005, 0.09, "run off, torque 200 N m, Q 1e+06 var, speed 1750 -> 1800 rpm, grid 1 pu"},
                     {0.09, 0.09995, "run off, torque 200 N m, Q 1e+06 var, speed 1800 rpm, grid 1 pu"}});
}

// A ramp still going at the end of the run is named as far as it went; the
// one-mass shaft's stretches follow its turbine torque, not its start speed.
TEST(PlantSteadyValues, AnOpenRampAndTheOneMassShaft) {
    struct Case {
        Settings settings;
        std::vector<std::pair<std::string, ChannelPlan>> signals;
        std::vector<Stretch> expected;
    } cases[] = {
        {{}, {{"speed", ramp(0.01, 0.1, 1700, 1800)}},
         {{0, 0.01005, "torque 0 N m, Q 0 var, speed 1700 rpm, grid 1 pu"},
          {0.01005, 0.02495, "torque 0 N m, Q 0 var, speed 1700 -> 1716.61 rpm, grid 1 pu"}}},
        {{{"shaft_mode", 1}}, {{"speed", constant(1750)}, {"turbine_torque", ramp(0.01, 0.015, 0, 5000)}},
         {{0, 0.01005, "torque 0 N m, Q 0 var, turbine torque 0 N m, grid 1 pu"},
          {0.01005, 0.015, "torque 0 N m, Q 0 var, turbine torque 0 -> 5000 N m, grid 1 pu"},
          {0.015, 0.02495, "torque 0 N m, Q 0 var, turbine torque 5000 N m, grid 1 pu"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.back().label);
        Rig rig(c.settings, {}, 0, c.signals);
        rig.in[kInStart] = 1;
        for (int k = 0; k < 500; ++k) rig.measure(), rig.actAndAdvance();
        expectStretches(rig.plant.steadyValues(), c.expected);
    }
}

// The stretches are no part of the network's state: a restored plant starts
// its first at its next step, with the values of the plant it came from.
TEST(PlantSteadyValues, ARestoredPlantStartsItsFirstStretchAtItsNextStep) {
    auto a = steppedRig(5600);  // its dip ends at 0.28 s, where a stretch starts
    auto b = steppedRig(1);
    std::string why;
    ASSERT_TRUE(b->plant.restoreState(saved(a->plant), &why)) << why;
    b->out = a->out;
    b->in[kInStart] = 1;
    for (int n = 0; n < 2000; ++n) {
        a->measure(), b->measure();
        a->actAndAdvance(), b->actAndAdvance();
    }
    const simhost::plant::SteadyValues va = a->plant.steadyValues(), vb = b->plant.steadyValues();
    ASSERT_GE(va.stretches.size(), 2u);
    ASSERT_EQ(vb.stretches.size(), 1u);
    EXPECT_NEAR(vb.stretches[0].from, 0.28, 1e-9);
    const auto& last = va.stretches.back();
    EXPECT_EQ(last.from, vb.stretches[0].from);
    EXPECT_EQ(last.label, vb.stretches[0].label);
    ASSERT_EQ(last.values.size(), 5u);
    ASSERT_EQ(vb.stretches[0].values.size(), 5u);
    for (size_t q = 0; q < 5; ++q) {
        EXPECT_EQ(last.values[q].mean, vb.stretches[0].values[q].mean) << va.names[q];
        EXPECT_EQ(last.values[q].swing, vb.stretches[0].values[q].swing) << va.names[q];
    }
}

}  // namespace
