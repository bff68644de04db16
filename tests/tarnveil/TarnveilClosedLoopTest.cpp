// Tarnveil on its network (simhost network "svg"): the reactive-power loop,
// the PLL, the ride-through overrides and the voltage, power-factor and
// load-compensation modes, checked on the library's outputs and the plant's
// probes. Each case runs the stretch of a study it needs, once.
#include <cmath>
#include <string>

#include "ClosedLoopRun.h"
#include "HostTestSupport.h"

namespace {

using testsupport::ClosedLoopRun;

constexpr double kRatedPeak = 0.81649658092772603;
constexpr double kCycle = 0.02;         // s
constexpr double kConvQAt03 = 0.33;     // steady converter Q for QCmd 0.3 (the 0.033 offset included)
constexpr double kConvQAtM05 = -0.465;  // for QCmd -0.5

const std::string& defaultScenario() { return simhost::tarnveilModel().defaultScenario; }

// Largest distance of `name` from `target` over [t0, t1].
double worst(const ClosedLoopRun& r, double t0, double t1, const char* name, double target) {
    return std::max(r.max(t0, t1, name) - target, target - r.min(t0, t1, name));
}

// The study's first stretch: start at 0.5 s with QCmd 0.3, the step to -0.5 at 1.5 s.
TEST(TarnveilClosedLoop, ReactivePowerModeTracksItsCommandsWithALockedPll) {
    svgtest::TempWorkDir dir;
    ClosedLoopRun r("tarnveil", defaultScenario(), 2.45);
    ASSERT_TRUE(r.ok()) << r.error();

    // PLL: one-cycle means near 50 Hz from the start; steady windows at 50.000.
    for (double m : r.windowMeans(0.5, 1.5, kCycle, "FrequencyHz")) EXPECT_NEAR(m, 50.0, 0.05);
    for (double m : r.windowMeans(1.6, 2.44, kCycle, "FrequencyHz")) EXPECT_NEAR(m, 50.0, 0.002);
    // Before the start: the filtered positive-sequence voltage of the loaded bus.
    EXPECT_NEAR(r.mean(0.4, 0.5, "PllPosDsFil"), 0.995 * kRatedPeak * r.mean(0.4, 0.5, "plant_BusV"), 0.01);
    EXPECT_NEAR(r.mean(0.4, 0.5, "plant_BusV"), 0.965, 0.003);

    // The converter connects with the first references, without a large transient.
    EXPECT_EQ(r.at(0.5, "plant_ConverterOn"), 0.0);
    EXPECT_EQ(r.at(0.50005, "plant_ConverterOn"), 1.0);
    EXPECT_LE(r.max(0.5, 0.52, "plant_ConvI"), 0.6);

    // Converter Q within 0.01 of its steady value 50 ms after the start and 20 ms
    // after the step; the active power stays small.
    EXPECT_LE(worst(r, 0.55, 1.5, "ConvQ", kConvQAt03), 0.01);
    EXPECT_LE(worst(r, 1.52, 2.45, "ConvQ", kConvQAtM05), 0.01);
    EXPECT_LE(worst(r, 0.55, 1.5, "ConvP", 0.0), 0.03);
    EXPECT_LE(worst(r, 1.52, 2.45, "ConvP", 0.0), 0.03);

    // The library's converter P and Q equal the plant's, computed from its state.
    for (auto [t0, t1] : {std::pair{0.6, 1.5}, std::pair{1.6, 2.45}}) {
        for (auto [lib, plant] : {std::pair{"ConvQ", "plant_ConvQ"}, std::pair{"ConvP", "plant_ConvP"}}) {
            double d = 0;
            for (double t = t0; t <= t1; t += 0.001) d = std::max(d, std::fabs(r.at(t, lib) - r.at(t, plant)));
            EXPECT_LT(d, 1e-4) << lib << " " << t0;
        }
    }
    // Absorbing raises the bus drop, delivering lifts the bus.
    EXPECT_LT(r.mean(1.4, 1.5, "plant_BusV"), 0.965);
    EXPECT_GT(r.mean(2.4, 2.45, "plant_BusV"), 1.0);
}

// The study to 4.3 s: with QCmd -0.5 (outside the reference band) a symmetric
// dip at 2.5 s, a phase-a dip at 3.1 s and a swell at 3.7 s, 150 ms each.
TEST(TarnveilClosedLoop, RideThroughOverridesActAndTheCommandReturns) {
    svgtest::TempWorkDir dir;
    ClosedLoopRun r("tarnveil", defaultScenario(), 4.29);
    ASSERT_TRUE(r.ok()) << r.error();
    auto rises = [&](double t0, const char* flag) { return r.first(t0, t0 + 0.15, flag, [](double v) { return v == 1; }) - t0; };
    auto falls = [&](double t0, const char* flag) { return r.first(t0, t0 + 0.1, flag, [](double v) { return v == 0; }) - t0; };

    // Symmetric dip: the low-voltage flag after its filter and debounce; the
    // override drives the current to its limit and supports the bus above the
    // dipped source (a capacitive override).
    const double lv = rises(2.5, "LvActive");
    EXPECT_GE(lv, 0.008);
    EXPECT_LE(lv, 0.015);
    EXPECT_NEAR(r.mean(2.6, 2.65, "plant_ConvI"), 1.414, 0.1414);
    EXPECT_GT(r.mean(2.6, 2.65, "plant_BusV"), 0.55);
    EXPECT_LT(r.mean(2.6, 2.65, "ConvQ"), -0.45);
    EXPECT_LE(falls(2.65, "LvActive"), 0.03);
    EXPECT_LE(worst(r, 2.70, 3.1, "ConvQ", kConvQAtM05), 0.01);

    // Phase-a dip: the positive sequence 0.833 is below the 0.9 entry level.
    EXPECT_LE(rises(3.1, "LvActive"), 0.03);
    EXPECT_EQ(r.max(3.1, 3.69, "HvActive"), 0.0);
    EXPECT_LE(worst(r, 3.30, 3.7, "ConvQ", kConvQAtM05), 0.01);

    // Swell: the high-voltage override absorbs, then the command returns.
    EXPECT_LE(rises(3.7, "HvActive"), 0.02);
    EXPECT_GT(r.mean(3.8, 3.85, "ConvQ"), 0.9);
    EXPECT_LE(worst(r, 3.90, 4.29, "ConvQ", kConvQAtM05), 0.01);
    EXPECT_EQ(r.max(2.4, 3.69, "HvActive"), 0.0);

    EXPECT_TRUE(r.report().faults.empty()) << "no fault raised";
}

// The outer modes: voltage mode with a dip in it, then power factor and load compensation.
TEST(TarnveilClosedLoop, VoltagePowerFactorAndLoadCompensationModesRegulate) {
    svgtest::TempWorkDir dir;
    const std::string text =
        "network svg\n"
        "duration 3.5\n"
        "Start = step 0.5 0 1\n"
        "ControlMode = pwl 0 1 0.8 1 0.8 3 1.9 3 1.9 2 2.9 2 2.9 4\n"
        "QCmd = pwl 0 -0.5 2.9 -0.5 2.9 0\n"
        "VoltCmd = const 1.02\n"
        "PfCmd = const 998\n"
        "grid dip 1.3 0.15 0.5\n";
    ClosedLoopRun r("tarnveil", text);
    ASSERT_TRUE(r.ok()) << r.error();

    // Voltage mode: the bus within the deadband of 1.02 within 0.1 s, before and after the dip.
    for (double m : r.windowMeans(0.9, 1.3, kCycle, "plant_BusV")) EXPECT_NEAR(m, 1.02, 0.005);
    for (double m : r.windowMeans(1.55, 1.9, kCycle, "plant_BusV")) EXPECT_NEAR(m, 1.02, 0.005);
    // The dip in voltage mode: the same override as in reactive-power mode.
    const double lv = r.first(1.3, 1.45, "LvActive", [](double v) { return v == 1; }) - 1.3;
    EXPECT_GE(lv, 0.008);
    EXPECT_LE(lv, 0.015);
    EXPECT_NEAR(r.mean(1.4, 1.45, "plant_ConvI"), 1.414, 0.1414);
    EXPECT_GT(r.mean(1.4, 1.45, "plant_BusV"), 0.55);

    // Power factor 0.998 at measuring point 1: grid Q = tan(phi) P + the 0.033 offset.
    const double tanPhi = std::sqrt(1 - 0.998 * 0.998) / 0.998;
    const double p = r.mean(2.4, 2.9, "plant_GridP1");
    EXPECT_NEAR(p, r.mean(2.4, 2.9, "GridP1Fil"), 0.005);
    EXPECT_NEAR(r.mean(2.4, 2.9, "plant_GridQ1"), tanPhi * p + 0.033, 0.01);
    // Load compensation: the grid carries only the offset of the 0.3 pu inductive load.
    EXPECT_NEAR(r.mean(3.2, 3.5, "plant_GridQ1"), 0.033, 0.01);
    EXPECT_NEAR(r.mean(3.2, 3.5, "ConvQ"), -0.26, 0.03);
}

}  // namespace

// The reactive reference's band: a reference inside it keeps the command of
// the period before, whatever set it. A command of 0 lies inside the default
// band of +-0.028 pu (parameter 20, 0.02 pu rms), so after a low-voltage
// override the converter stays at the override's full capacitive output; a
// command outside the band, or a band of 0, returns to the command. The
// README's 0.033 + 0.997 QCmd is the steady value of a fresh command.
TEST(TarnveilClosedLoop, AReferenceInsideTheBandKeepsTheOverridesCommand) {
    struct Case {
        double qCmd, band, after;  // ConvQ over the second after the event
    } cases[] = {
        {0, 0.02, -0.945}, {0, 0, 0.033 + 0.997 * 0}, {-0.05, 0.02, 0.033 + 0.997 * -0.05}, {0.1, 0.02, 0.033 + 0.997 * 0.1},
    };
    for (const Case& c : cases) {
        svgtest::TempWorkDir dir;
        const std::string text = "network svg\nduration 3.8\nStart = step 0.5 0 1\nControlMode = const 1\nQCmd = const " +
                                 std::to_string(c.qCmd) + "\nparam 20 " + std::to_string(c.band) +
                                 "\ngrid dip 2.5 0.15 0.5\n";
        ClosedLoopRun r("tarnveil", text);
        ASSERT_TRUE(r.ok()) << r.error();
        // Before the event: the fresh command's steady value, in every case.
        EXPECT_NEAR(r.mean(2.0, 2.5, "ConvQ"), 0.033 + 0.997 * c.qCmd, 0.003) << text;
        // The override during the event, then what the band leaves.
        EXPECT_LT(r.mean(2.55, 2.64, "ConvQ"), -0.45) << text;
        EXPECT_NEAR(r.mean(2.8, 3.8, "ConvQ"), c.after, 0.005) << text;
    }
}
