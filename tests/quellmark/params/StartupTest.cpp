// The simulation start-up that every Init runs.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ParamTestSupport.h"
#include "StartupTrace.h"
#include "control/EventCodes.h"
#include "host/VelmoraITF.h"
#include "params/ControlParamInit.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

namespace {

// The block member by member (padding excluded) and the bitmap.
std::vector<char> snapshot() {
    std::vector<char> bytes;
    for (int n = 0; n < kParamCount; ++n) {
        const char* p = paramtest::bytesOf(n);
        bytes.insert(bytes.end(), p, p + paramtest::widthOf(n));
    }
    bytes.insert(bytes.end(), gParamOverride.Bits, gParamOverride.Bits + sizeof gParamOverride.Bits);
    return bytes;
}

TEST(Startup, RunsItsStepsInOrder) {
    trace::calls().clear();
    paramtest::HostInstance conv;
    ASSERT_EQ(conv.init(), 0);

    const std::vector<std::string> expected = {
        "Parameter_Init",  "PushOneEvent", "Control_Init",  // defaults, first initialisation
        "InitData",        "Control_Init",                  // second
        "Parameter_Rules", "PushOneEvent",                  // rules under the default identifier
        "Parameter_Init",  "PushOneEvent", "Control_Init",  // defaults again, third
        "InitData",        "Control_Init",                  // fourth, with the forced values
        "Parameter_Rules", "PushOneEvent",                  // rules follow the forced values
    };
    ASSERT_EQ(trace::names(), expected);
    EXPECT_EQ(trace::codes("PushOneEvent"),
              (std::vector<uint32_t>{Event_ParameterInited, Event_ParameterRules,
                                     Event_ParameterInited, Event_ParameterRules}));

    // P[0] and P[5] as each controller initialisation sees them.
    struct Seen { int32_t variantId, simMode; };
    std::vector<Seen> seen;
    for (const trace::Call& c : trace::calls())
        if (c.function == "Control_Init") seen.push_back({c.variantId, c.simMode});
    ASSERT_EQ(seen.size(), 4u);
    const Seen expectedSeen[] = {{3, 0}, {3, 0}, {40, 0}, {40, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(seen[i].variantId, expectedSeen[i].variantId) << "initialisation " << i + 1;
        EXPECT_EQ(seen[i].simMode, expectedSeen[i].simMode) << "initialisation " << i + 1;
    }

    // The second rule run sees the forced values.
    EXPECT_EQ(trace::calls()[12].simMode, 1);
}

TEST(Startup, ForcedMembersHoldTheirValuesWithTheirBitsSet) {
    paramtest::HostInstance conv;
    ASSERT_EQ(conv.init(), 0);

    for (const ParamForcing& f : kParamForcings) {
        EXPECT_TRUE(Param_IsFixed(f.number)) << kParamMembers[f.number].name;
        EXPECT_EQ(std::memcmp(paramtest::bytesOf(f.number), &f.value, 4), 0) << kParamMembers[f.number].name;
    }
    int forcedMembers = 0;
    for (int n = 0; n < kParamCount; ++n)
        for (const ParamForcing& f : kParamForcings)
            if (f.number == n) { ++forcedMembers; break; }
    EXPECT_EQ(kParamForcingCount, 221);
    EXPECT_EQ(forcedMembers, 220);

    // Values as the forcing list gives them.
    EXPECT_EQ(gParam.sys_VariantId, 40);
    EXPECT_EQ(gParam.saberSim_SimMode, 1);
    EXPECT_EQ(gParam.generator_PolePairs, 2u);
    EXPECT_EQ(gParam.generator_X1, 0.029979f);
    EXPECT_EQ(gParam.generator_RotorOpenVolt, 3853.3f);
    EXPECT_EQ(gParam.generator_PowerRat, 7000000.0f);
    EXPECT_EQ(gParam.lsc_IdMin, -1323.704f);
    EXPECT_EQ(gParam.frt_LvrtCurveOffset, -0.01f);
    EXPECT_EQ(gParam.chopper_OnLvl, 2000.0f);
    EXPECT_EQ(gParam.chopper_OffLvl, 1930.0f);
    EXPECT_EQ(gParam.io_PortMappingEnb, 0);
    EXPECT_EQ(gParam.grid_PfModePowerMin, 5000.0f);
    EXPECT_EQ(gParam.seq_CbCtrlByConverter, 1);
    EXPECT_EQ(gParam.sync_ExcitationTime, 1.0f);
    EXPECT_TRUE(Param_IsFixed(834));
}

TEST(Startup, HarnessStateAfterInit) {
    paramtest::HostInstance conv;
    ASSERT_EQ(conv.init(), 0);
    EXPECT_EQ(InterruptCounter, 0.0);
    EXPECT_EQ(SatorShortCmd, 1.0);
    EXPECT_EQ(g_StatorContactorONCmd_Z1, 0.0);
    EXPECT_EQ(gCB_unLocked, 1u);
    EXPECT_EQ(stator_SyncStatus, 0);
}

// A second Init, after the first instance has run with other host inputs,
// brings the block and the bitmap back to exactly what the first Init left.
TEST(Startup, SecondInitReproducesTheFirst) {
    paramtest::HostInstance first;
    ASSERT_EQ(first.init(), 0);
    const std::vector<char> afterFirst = snapshot();

    for (int k = 22; k <= 28; ++k) first.in[k] = 0.5 * k;  // the host-copied ride-through settings
    first.in[6] = 1700.0;
    first.in[17] = 1.0;
    first.step(400);
    ASSERT_NE(snapshot(), afterFirst);

    paramtest::HostInstance second;
    ASSERT_EQ(second.init(), 0);
    EXPECT_EQ(snapshot(), afterFirst);
    EXPECT_EQ(gParam.sys_VariantId, 40);
}

}  // namespace
