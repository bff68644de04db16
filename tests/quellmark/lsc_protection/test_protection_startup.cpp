// The thermal and chopper protection inside the full start-up and the
// simulation's task schedule (static library, entry points as the host calls them).
#include <gtest/gtest.h>

#include <vector>

#include "QuellmarkInstanceTest.h"
#include "host/VelmoraITF.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

namespace {

using ProtectionStartup = QuellmarkInstanceTest;

TEST_F(ProtectionStartup, FirstTask3FiltersTheAmbientTemperatureFromZero) {
    EXPECT_EQ(g_AmbientTemperatureFill, 0.0f);  // the controller initialisation clears it
    EXPECT_EQ(lsc_3PhaseMaxPowerModuleTempDiffThr, 35.0f);
    for (int k = 0; k < 196; ++k) step();
    EXPECT_EQ(g_AmbientTemperatureFill, 0.0f);
    step();  // the first Task3
    float k = dt3 * gParam.temp_AmbientFilBw;
    if (k > 1.0f) k = 1.0f;
    EXPECT_EQ(g_AmbientTemperatureFill, static_cast<float>(static_cast<double>(k) * 27.0));
    EXPECT_GT(lsc_3PhaseMaxPowerModuleTempDiffThr, 35.0f);  // toward the idle target
}

TEST_F(ProtectionStartup, ThermalModelIntegratesTheEnablesOfTheHarnessHysteresis) {
    ASSERT_NE(gParam.chopper_Enb, 0);
    in[6] = 2.0 * gParam.chopper_OnLvl + 100.0;  // each half above half the on level
    for (int k = 0; k < 29; ++k) step();          // line-side Task1 at steps 2, 5, ..., 29
    EXPECT_EQ(gChopper_Enb, 1u);
    EXPECT_EQ(gChopper2_Enb, 1u);
    // Cooled once in the first Task1 (just below 0), then fired for nine periods.
    const double onTime = 9 * 1.50015e-4 - 1.50015e-4 / gParam.chopper_ResCoolTime;
    EXPECT_NEAR(frt_ChopperOnTimer, onTime, 1e-9);
    EXPECT_NEAR(frt_Chopper2OnTimer, onTime, 1e-9);
}

}  // namespace
