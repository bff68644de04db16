// The steady electrical torque exceeds the torque command by the converter's
// and machine's losses over the speed (1.4 % at half, 2.7 % at rated torque at
// 1750 rpm). The torque-to-current path is exact: with the grid-power torque
// compensation held at 0 the plant's torque is the command within 0.03 %, and
// the controller's own torque estimate reads the plant's. With the
// compensation acting, the torque estimate from the measured grid power and the
// speed settles at the command, so the loop holds the grid power at T*w and the
// machine makes the losses on top: nothing adds them back, because the loss
// estimate the compensation would subtract has no producer and stays 0.
// Half torque from 3.5 s, rated from 9.5 s, no reactive power, no grid event.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ProbedRun.h"

namespace {

using testsupport::ProbedRun;

constexpr double kOmegaM = 1750 * 3.14159265358979323846 / 30;  // rad/s

std::string heldTorque() {
    return testsupport::quellmarkDefaultWith({{"TorqueCommand", "TorqueCommand = pwl 3.5 0 3.5 19099 9 19099 9.5 38197"},
                                              {"QPowerCommand", "QPowerCommand = const 0"},
                                              {"grid dip", ""},
                                              {"grid jump", ""},
                                              {"Start", "Start = const 1"}});
}

const std::vector<std::string> kNames = {"plant_Te", "plant_Pbus", "gsc_TorqueCmdIn", "gsc_TorqueCal",
                                         "grid_TorqueEstimate", "grid_TorqueComp", "Grid_PowerLoss"};

const ProbedRun& compensated() {
    static const ProbedRun run(heldTorque(), kNames, 16.0);
    return run;
}

// The compensation's integrator and output written to 0 before every step;
// only the Task3 step that recomputes them sees one step of integration
// (below 10 N m, for that step).
const ProbedRun& uncompensated() {
    static const int integrator = testsupport::slotOf("grid_TorqueCompRegInt");
    static const int output = testsupport::slotOf("grid_TorqueComp");
    static const ProbedRun run(heldTorque(), kNames, 16.0, [](double, simhost::Instance& inst) {
        inst.setStateSlot(integrator, 0.0);
        inst.setStateSlot(output, 0.0);
    });
    return run;
}

struct Level {
    const char* name;
    double from, to;  // s: the last second of each torque level
};
constexpr Level kLevels[] = {{"half", 8.0, 9.0}, {"rated", 15.0, 16.0}};

TEST(QuellmarkTorqueCompensation, WithoutItTheTorqueIsTheCommand) {
    const ProbedRun& r = uncompensated();
    ASSERT_TRUE(r.ok());
    for (const Level& l : kLevels) {
        const double cmd = r.mean(l.from, l.to, "gsc_TorqueCmdIn");
        EXPECT_NEAR(r.mean(l.from, l.to, "plant_Te") / cmd, 1.0, 3e-4) << l.name;
        // The controller's machine-model torque reads the plant's (0.05 %).
        EXPECT_NEAR(r.mean(l.from, l.to, "gsc_TorqueCal") / r.mean(l.from, l.to, "plant_Te"), 1.0, 5e-4) << l.name;
        EXPECT_LT(std::fabs(r.mean(l.from, l.to, "grid_TorqueComp")), 1.0) << l.name;  // N m
        // The bus then receives T*w less the losses.
        EXPECT_LT(r.mean(l.from, l.to, "plant_Pbus") + cmd * kOmegaM, -0.01 * std::fabs(cmd) * kOmegaM) << l.name;
    }
}

TEST(QuellmarkTorqueCompensation, WithItTheTorqueExceedsTheCommandByTheLossesOverTheSpeed) {
    const ProbedRun& r = compensated();
    ASSERT_TRUE(r.ok());
    for (const Level& l : kLevels) {
        const double cmd = r.mean(l.from, l.to, "gsc_TorqueCmdIn");  // N m, negative generating
        const double te = r.mean(l.from, l.to, "plant_Te");
        const double lossTorque = (-te * kOmegaM - r.mean(l.from, l.to, "plant_Pbus")) / kOmegaM;
        EXPECT_GT(lossTorque, 0.012 * std::fabs(cmd)) << l.name;
        // The estimate from the grid power settles at the command (0.05 %: the
        // integrator's last second).
        EXPECT_NEAR(r.mean(l.from, l.to, "grid_TorqueEstimate") / cmd, 1.0, 5e-4) << l.name;
        // The excess and the compensation are the loss torque, to 3 % of it:
        // the integrator's settling (about 1 s) and the difference between the
        // controller's grid power and the bus power.
        EXPECT_NEAR(cmd - te, lossTorque, 0.03 * lossTorque) << l.name;
        EXPECT_NEAR(-r.mean(l.from, l.to, "grid_TorqueComp"), lossTorque, 0.03 * lossTorque) << l.name;
    }
    EXPECT_EQ(r.maxAbs(0.0, 16.0, "Grid_PowerLoss"), 0.0);
}

}  // namespace
