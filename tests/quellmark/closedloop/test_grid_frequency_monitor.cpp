// The grid monitor's under-frequency alarm acts on the PLL frequency through a
// first-order lag of 5 s (bandwidth 0.2 1/s) and is raised at 47.25 Hz
// (rated - 17.2788 rad/s), cleared at 47.5 Hz; the trip level is 25 Hz (half
// the rated frequency); the separate under-frequency error with its 47.5 Hz
// level and 0.5 s delay is disabled. With these values 45 Hz held for 1.5 s
// only takes the filtered frequency to 48.75 Hz, and a ramp to 48 Hz never
// reaches the level; a ramp to 44 Hz within 0.5 s raises the alarm 3.3 s after
// it starts. Rated torque at 1750 rpm, no reactive power; the frequency events
// start at 5 s.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ProbedRun.h"

namespace {

using testsupport::ProbedRun;

constexpr double kTwoPi = 2 * 3.14159265358979323846;
constexpr double kAlarm = 32;  // Fault_GridUnderFrequencyAlarm
constexpr double kTrip = 33;   // Fault_GridUnderFrequencyTrip

std::string withFrequency(const std::string& events) {
    return testsupport::quellmarkDefaultWith({{"TorqueCommand", "TorqueCommand = pwl 3 0 3.5 38197"},
                                              {"QPowerCommand", "QPowerCommand = const 0"},
                                              {"grid dip", events},
                                              {"grid jump", ""},
                                              {"Start", "Start = const 1"}});
}

const std::vector<std::string> kNames = {"g_FaultNumber", "seq_Status", "lsc_PllOmegaMon"};

// The filtered frequency, Hz, of a first-order lag of 5 s from 50 Hz, for a
// ramp from 50 Hz to f1 over r seconds starting at t0 (then held), at t.
double laggedRamp(double t0, double f1, double r, double t) {
    constexpr double tau = 5.0;
    const double s = t - t0;
    if (s <= 0) return 50.0;
    const double slope = (50.0 - f1) / r;  // Hz/s, falling
    auto during = [&](double u) { return 50.0 - slope * (u - tau * (1 - std::exp(-u / tau))); };
    if (s <= r) return during(s);
    return f1 + (during(r) - f1) * std::exp(-(s - r) / tau);
}

TEST(QuellmarkGridFrequency, ARampTo44HzRaisesTheUnderFrequencyAlarmAfterTheLag) {
    const ProbedRun r(withFrequency("grid freq 5 44 ramp 0.5"), kNames, 9.5);
    ASSERT_TRUE(r.ok());
    // The filtered PLL frequency follows the 5 s lag (0.05 Hz: the PLL's own
    // tracking of the 12 Hz/s ramp).
    for (double t : {6.0, 7.0, 8.0}) EXPECT_NEAR(r.at(t, "lsc_PllOmegaMon") / kTwoPi, laggedRamp(5, 44, 0.5, t), 0.05) << t;
    // 47.25 Hz is crossed at 8.318 s by the lag; the alarm follows at the next
    // grid-monitor tick (50 ms: the same tracking, 0.05 Hz at 0.33 Hz/s).
    const double raised = r.first(5.0, 9.5, "g_FaultNumber", [](double v) { return v == kAlarm; });
    EXPECT_NEAR(raised, 8.318, 0.05);
    EXPECT_TRUE(std::isnan(r.first(0.0, 9.5, "g_FaultNumber", [](double v) { return v == kTrip; })));
    // An alarm, not a trip: the converter keeps running.
    EXPECT_EQ(r.at(9.5, "seq_Status"), 5);
}

TEST(QuellmarkGridFrequency, FortyFiveHertzForOneAndAHalfSecondsStaysAboveTheLevel) {
    const ProbedRun r(withFrequency("grid freq 5 45 ramp 0.5\ngrid freq 6.5 50 ramp 0.5"), kNames, 9.5);
    ASSERT_TRUE(r.ok());
    double lowest = INFINITY;
    for (double t = 5.0; t < 9.5; t += 0.01) lowest = std::min(lowest, r.at(t, "lsc_PllOmegaMon") / kTwoPi);
    EXPECT_NEAR(lowest, 48.75, 0.05);  // Hz, the lag's minimum
    EXPECT_TRUE(std::isnan(r.first(5.0, 9.5, "g_FaultNumber", [](double v) { return v == kAlarm || v == kTrip; })));
    EXPECT_EQ(r.at(9.5, "seq_Status"), 5);
}

}  // namespace
