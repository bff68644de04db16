// A dip to 0 pu for 625 ms stops the generator side without a fault and
// restarts it: with no grid voltage the line side can bring no power, while
// the rotor side, holding the machine's currents at zero torque command, draws
// about 70 kW from the DC link; when the link voltage the rotor
// side sees falls below its ready level (P[203] = 0.7071 x 1140 V = 806.1 V)
// the rotor side is no longer ready to run. Its run request lapses, the main
// sequence leaves running for the generator stop (torque disabling, stator
// opening), and once the rotor side has stopped with the line side still
// running it asks for the generator again, which synchronises and runs. The
// default study with the 0.5 pu dip at 9 s replaced by this one at 8 s.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ProbedRun.h"

namespace {

using testsupport::ProbedRun;

constexpr double kReadyLevel = 806.1017;  // V: 1140 V x 0.707106781185, rounded to f32

const ProbedRun& stop() {
    static const ProbedRun run(testsupport::quellmarkDefaultWith({{"grid dip", "grid dip 8 0.625 0.0"}}),
                               {"lsc_VdcFbkT2", "gsc_VdcReady", "g_RunReadyGen", "g_RunRequestGen", "gsc_Fault",
                                "g_FaultNumber", "seq_Status", "gsc_SeqStatus", "lsc_SeqStatus", "lvrt_Action"},
                               11.5);
    return run;
}

bool is(double v, double x) { return v == x; }

// The stop follows the rotor side's DC-link permissive, within the 1 ms of
// the task that tests it, while the dip is still on; no fault is raised (the
// grid line transient of the dip is not one that stops anything).
TEST(QuellmarkDeepDipStop, TheDcLinkPermissiveStopsTheGeneratorSide) {
    const ProbedRun& r = stop();
    ASSERT_TRUE(r.ok());
    const double low = r.first(8.0, 11.5, "lsc_VdcFbkT2", [](double v) { return v < kReadyLevel; });
    const double notReady = r.first(8.0, 11.5, "gsc_VdcReady", [](double v) { return is(v, 0); });
    const double leaves = r.first(8.0, 11.5, "seq_Status", [](double v) { return !is(v, 5); });
    ASSERT_FALSE(std::isnan(low));
    EXPECT_GT(low, 8.3);    // s, well inside the dip
    EXPECT_LT(low, 8.625);
    EXPECT_GE(notReady, low);
    EXPECT_LE(notReady - low, 1e-3 + 1e-9);
    EXPECT_LE(r.first(8.0, 11.5, "g_RunRequestGen", [](double v) { return is(v, 0); }) - notReady, 1e-3 + 1e-9);
    EXPECT_LE(leaves - notReady, 1e-3 + 1e-9);
    EXPECT_EQ(r.at(leaves, "seq_Status"), 6);     // SEQ_GEN_STOPPING
    EXPECT_EQ(r.at(leaves, "gsc_SeqStatus"), 5);  // GSC_SEQ_TORQUE_DISABLING, not GSC_SEQ_STOP
    EXPECT_EQ(r.at(leaves, "lvrt_Action"), 1);
    EXPECT_EQ(r.maxAbs(0.2, 11.5, "gsc_Fault"), 0.0);
    EXPECT_TRUE(std::isnan(r.first(0.2, 11.5, "g_FaultNumber", [](double v) { return !is(v, 2) && !is(v, 48); })));
}

// The line side runs on; the generator side, requested again once it has
// stopped, synchronises and runs before 11.5 s.
TEST(QuellmarkDeepDipStop, TheGeneratorSideRestartsWithTheLineSideRunning) {
    const ProbedRun& r = stop();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.maxAbs(0.5, 11.5, "lsc_SeqStatus"), 5);
    EXPECT_TRUE(std::isnan(r.first(0.5, 11.5, "lsc_SeqStatus", [](double v) { return !is(v, 5); })));
    const double stopped = r.first(8.0, 11.5, "gsc_SeqStatus", [](double v) { return is(v, 0); });
    ASSERT_FALSE(std::isnan(stopped));
    const double again = r.first(stopped, 11.5, "g_RunRequestGen", [](double v) { return is(v, 1); });
    EXPECT_GT(again, stopped);
    EXPECT_LT(again - stopped, 0.05);  // s: the main sequence's generator request delay and its steps
    const double running = r.first(again, 11.5, "seq_Status", [](double v) { return is(v, 5); });
    ASSERT_FALSE(std::isnan(running));
    EXPECT_EQ(r.at(11.5, "gsc_SeqStatus"), 4);  // GSC_SEQ_RUNNING_DFIG
}

}  // namespace
