// The line-side feedback seen through the exported entry points: each
// instance reports its own DC-link and breaker-side voltages from the first
// line-side Task1 on.
#include <gtest/gtest.h>

#include <memory>

#include "TestSupport.h"

namespace {

constexpr int kInVdc = 6, kInCbVab = 2, kInCbVbc = 3;
constexpr int kOutVdcFbk = 21, kOutVab = 29, kOutVbc = 30;

TEST(LscControlHost, InstancesReportTheirOwnLineSideFeedback) {
    auto lib = testsupport::openModel("quellmark");
    ASSERT_TRUE(lib);
    const simhost::ModelInfo& info = *simhost::findModel("quellmark");
    simhost::Instance a(*lib, info), b(*lib, info);
    ASSERT_EQ(a.init(), 0);
    ASSERT_EQ(b.init(), 0);
    a.inputs[kInVdc] = 1700.0, a.inputs[kInCbVab] = 1200.25, a.inputs[kInCbVbc] = -300.5;
    b.inputs[kInVdc] = 1100.0, b.inputs[kInCbVab] = -50.0, b.inputs[kInCbVbc] = 75.0;

    // The first step runs no task; the second runs the first line-side Task1.
    for (int k = 1; k <= 2; ++k) {
        ASSERT_EQ(a.step(k * simhost::kHostStep), 0);
        ASSERT_EQ(b.step(k * simhost::kHostStep), 0);
        if (k == 1) {
            EXPECT_EQ(a.outputs[kOutVdcFbk], 0.0);
            EXPECT_EQ(b.outputs[kOutVdcFbk], 0.0);
        }
    }
    EXPECT_EQ(a.outputs[kOutVdcFbk], 1700.0);
    EXPECT_EQ(a.outputs[kOutVab], 1200.25);
    EXPECT_EQ(a.outputs[kOutVbc], -300.5);
    EXPECT_EQ(b.outputs[kOutVdcFbk], 1100.0);
    EXPECT_EQ(b.outputs[kOutVab], -50.0);
    EXPECT_EQ(b.outputs[kOutVbc], 75.0);
}

}  // namespace
