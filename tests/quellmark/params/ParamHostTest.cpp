// The parameter set seen from the host: the forced chopper levels drive the
// DC chopper output.
#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

constexpr int kVdcInput = 6;       // VoltDCbus, V
constexpr int kChopperOutput = 17; // g_DCChopperEnbZ1

TEST(ParamHost, ChopperFollowsTheForcedLevels) {
    auto lib = testsupport::openModel("quellmark");
    ASSERT_TRUE(lib);
    simhost::Instance conv(*lib, *simhost::findModel("quellmark"));
    ASSERT_EQ(conv.init(), 0);

    // Each DC-link level is held long enough for several line-side ticks.
    struct Case { double vdc; double chopper; };
    const Case cases[] = {
        {1700, 0}, {1999.9, 0}, {2000, 1}, {1990, 1}, {1930.1, 1}, {1930, 0}, {1999, 0}, {2100, 1},
    };
    double t = 0;
    for (const Case& c : cases) {
        conv.inputs[kVdcInput] = c.vdc;
        for (int i = 0; i < 20; ++i, t += 5e-5) ASSERT_EQ(conv.step(t), 0);
        EXPECT_EQ(conv.outputs[kChopperOutput], c.chopper) << "Vdc " << c.vdc;
    }
}

}  // namespace
