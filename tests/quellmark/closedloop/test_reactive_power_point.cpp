// Where Quellmark regulates reactive power: at the stator terminals, in its own
// measurement. The stator q-current regulator delivers the command current
// (the rotor side carries it), the line side draws its filter capacitor's
// current, and the controller's grid reactive power (line less stator less
// filter) reads the command. The network puts nothing between the stator
// terminals and the bus (the stator sits on the stiff bus directly), but the
// stator currents are measured in a frame that leads the grid by 0.0314 rad on
// average (the angle predicted for the next line-side tick, less the current
// sensors' lag that P[1131] cancels), so the current the controller holds on
// its q axis lags at the bus: Q_bus = Q_cmd - 0.0314 P_stator, about -190 kvar
// at rated power. The default study to 9 s: rated torque, 0 then 1 Mvar.
#include <gtest/gtest.h>

#include <cmath>

#include "ProbedRun.h"

namespace {

using testsupport::ProbedRun;

TEST(QuellmarkReactivePower, RegulatedInTheControllersStatorFrameAndRotatedAtTheBus) {
    const ProbedRun r(testsupport::quellmarkDefaultWith({}),
                      {"grid_QPower", "stator_QPower", "lsc_QPowerLine", "lsc_QPowerFilter", "plant_Qbus",
                       "plant_Pstator"},
                      9.0);
    ASSERT_TRUE(r.ok());
    struct Case {
        double from, to, qcmd;  // s, s, var
    } cases[] = {{6.5, 7.0, 0.0}, {8.0, 9.0, 1e6}};
    for (const Case& c : cases) {
        // The controller's own figures: to 2 kvar (its integrators' last ripple).
        EXPECT_NEAR(r.mean(c.from, c.to, "grid_QPower"), c.qcmd, 2e3) << c.from;
        EXPECT_NEAR(-r.mean(c.from, c.to, "stator_QPower"), c.qcmd, 2e3) << c.from;  // its stator sign: absorbed
        EXPECT_NEAR(r.mean(c.from, c.to, "lsc_QPowerLine"), r.mean(c.from, c.to, "lsc_QPowerFilter"), 2e3) << c.from;
        // At the bus: the frame lead, to 10 kvar (its spread over the 3, 1, 2
        // steps of lead of the rotor-side tasks).
        const double ps = r.mean(c.from, c.to, "plant_Pstator");
        EXPECT_GT(ps, 5.5e6) << c.from;
        EXPECT_NEAR(r.mean(c.from, c.to, "plant_Qbus"), c.qcmd - 0.0314 * ps, 10e3) << c.from;
    }
}

}  // namespace
