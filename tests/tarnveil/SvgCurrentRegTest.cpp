// Phase current references and the proportional current regulation.
#include <cmath>

#include "SvgBlocks.h"
#include "SvgTestSupport.h"

using svgtest::Controller;

namespace {

// The state is only zero-initialised and does not pass through the creation step, so whatever the
// regulation reads must be set here or in the test. Different currents per phase then show a
// mix-up of phases.
struct CurrentReg : ::testing::Test {
    void SetUp() override {
        for (int x = 0; x < 3; ++x) s.PhaseAmplitude[x] = 1.0f;
        s.PhaseAngle[0] = 0.0f;
        s.PhaseAngle[1] = -2.0943952f;
        s.PhaseAngle[2] = 2.0943952f;
        s.PllAngleOut = 0.4f;
        s.CurrentPiA.Kp = s.CurrentPiB.Kp = s.CurrentPiC.Kp = 0.5f;
    }
    SvgControlState s{};
};

TEST_F(CurrentReg, OutputsAreMinusGainTimesTheReferenceLessTheCurrent) {
    s.I1[0] = 0.1f;
    s.I1[1] = -0.2f;
    s.I1[2] = 0.1f;
    for (uint32_t count : {1u, 2u}) {
        s.HostStepCount = count;
        SvgCurrentRegulation(&s);
        // The angle grows by a 400th of a turn per host step on top of the PLL angle: count 2
        // gives 0.0314 + 0.4 = 0.4314. The float operations are kept in this order for the exact
        // comparison.
        const float theta = static_cast<float>(count) * 0.015707964f + 0.4f;
        for (int x = 0; x < 3; ++x) {
            const float ref = SinF(s.PhaseAngle[x] + theta) * 1.0f;
            EXPECT_EQ(s.ModulationOut[x], -(0.5f * (ref - s.I1[x]))) << "phase " << x;
        }
    }
    // Two host steps apart the angle differs by one step; phase b lags a by a third turn.
    EXPECT_NEAR(s.ModulationOut[0], -0.5 * (std::sin(0.4 + 2 * 0.015707964) - 0.1), 1e-6);
    EXPECT_NEAR(s.ModulationOut[1], -0.5 * (std::sin(0.4 + 2 * 0.015707964 - 2.0943952) + 0.2), 1e-6);
}

TEST_F(CurrentReg, ZeroGainGivesZeroModulation) {
    s.CurrentPiA.Kp = s.CurrentPiB.Kp = s.CurrentPiC.Kp = 0.0f;
    s.HostStepCount = 1;
    SvgCurrentRegulation(&s);
    // The product may come out as -0, which EXPECT_EQ accepts as equal to 0.
    for (float m : s.ModulationOut) EXPECT_EQ(m, 0.0f);
}

}  // namespace
