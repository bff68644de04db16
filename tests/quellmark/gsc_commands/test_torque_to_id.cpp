// Torque to rotor d-current: stator d command and its loop, ride-through
// holds, rotor limits with back-calculation, FIR taps and slew limit.
#include <gtest/gtest.h>

#include <cmath>

#include "CommandTestSupport.h"
#include "gsc/GSC_Torque2IdCmd.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

namespace {

// Drives GSC_Torque2IdCmd one call at a time through global parameters and state, and compares the
// results with formulas worked out by hand. SetUp gives a healthy grid, rotor limits of 3000 A and
// simple gains, and a test then changes what it needs. Torque becomes a stator d command and then
// a rotor command, which is limited, slewed and passed through delay taps. Integrators, filters
// and timers stay in globals between calls, so the number of calls matters as much as the inputs.
class TorqueToId : public ::testing::Test {
protected:
    void SetUp() override {
        cmdtest::setTaskPeriods();
        gParam.generator_StatorRatio = 2.5f;
        generator_StatorRatioRcp = 0.4f;
        generator_KPolesRcp = 1.0f / 3.0f;
        stator1_FluxMotorRcp = 0.5f;  // 1/(V s)
        generator_LsStator = 0.0002f;
        stator_LmRcp = 100.0f;
        gParam.stator_IdRegEnb = 1;
        gParam.gsc_IdCompFilBw = 400.0f;
        gParam.stator_IdCompMax = 1000.0f;
        gParam.gsc_IdCompMax = 1000.0f;
        gParam.stator_IdRegMax = 500.0f;
        gParam.stator_IdRegIntGain = 100.0f;
        gParam.stator_IdRegPrpGain = 0.5f;
        gParam.gsc_IdCmdZ1Weight = 0.0f;
        gParam.gsc_IdCmdZ2Weight = 0.5f;
        gParam.gsc_IdCmdZ3Weight = 0.5f;
        gParam.gsc_IdCmdP0Weight = 1.0f;
        gParam.gsc_IdRateGain = 1000.0f;
        gParam.gsc_IdRateMin = 100000.0f;  // A/s
        gParam.gsc_IqFilBw = 1000.0f;
        gParam.stator_LvrtRegHoldEnb = 1;
        gParam.stator_HvrtRegHoldEnb = 1;
        gParam.stator_LvrtHoldDipPu = 0.3f;
        gParam.stator_LvrtHoldArmTime = 2.0f;
        gParam.stator_LvrtHoldFilBw = 200.0f;
        gParam.stator_LvrtHoldIdMin = 800.0f;
        gParam.stator_LvrtHoldIdMaxRatio = 1.0f;
        gParam.generator_PowerRat = 1660000.0f;
        gParam.stator_VllRat = 690.0f;
        gsc_IdPosLim = 3000.0f;
        gsc_IdNegLim = -3000.0f;
        gsc_VdcFbk = 1100.0f;
        grid_VMagPosPuT2 = 1.0f;
        gsc_Seq_TorqueRequest.RequestBit = 1;
    }

    // Peak of the rated stator current: sqrt(2) * 1660000 / (sqrt(3) * 690) = 1964.3 A. The two
    // ratings are repeated from SetUp and must change together with it.
    static double ratedPeak() { return 1.41421356237 * 1660000.0 / (1.73205080757 * 690.0); }
};

// Without a request the stator terms drop to 0 in one call, but stator_IdRegOut keeps its value.
// gsc_IdCmd is then the power-dip term alone, not cut to the 3000 A rotor limit.
TEST_F(TorqueToId, DisabledTorqueLoopStillSlewsTheCommandToThePowerDipTerm) {
    gsc_Seq_TorqueRequest.RequestBit = 0;
    gsc_Seq_TorqueRequest.DoneBit = 1;
    stator_IdCmd = stator1_IdRegInt = stator_IdComp = gsc_IdComp = 9.0f;
    stator_IdRegOut = 4.0f;
    gsc_IdPowerDipOut = 10000.0f;
    GSC_Torque2IdCmd();
    EXPECT_EQ(gsc_Seq_TorqueRequest.DoneBit, 0u);
    EXPECT_EQ(stator_IdCmd, 0.0f);
    EXPECT_EQ(stator1_IdRegInt, 0.0f);
    EXPECT_EQ(stator_IdComp, 0.0f);
    EXPECT_EQ(gsc_IdComp, 0.0f);
    EXPECT_EQ(stator_IdRegOut, 4.0f);
    EXPECT_EQ(gsc_ITorqueCmd, 0.0f);
    EXPECT_EQ(gsc_IdCmd, 10000.0f);

    // Slew: the voltage headroom sets the rate, never below P[272].
    struct Case {
        float vdc, rateMin, expectedRate;
    };
    const Case cases[] = {
        {1100.0f, 1000.0f, static_cast<float>((1100.0 * 0.577350269)) * 1000.0f},
        {0.0f, 100000.0f, 100000.0f},
    };
    // Restarting gsc_IdCmd0 from 0 makes its value after one call exactly one slew step. At 1100 V
    // the rate is 1100 * 0.57735 * 1000 = 635085 A/s, or 158.8 A per call; at 0 V the floor gives
    // 25 A.
    for (const Case& c : cases) {
        gsc_IdCmd0 = 0;
        gsc_VdcFbk = c.vdc;
        gParam.gsc_IdRateMin = c.rateMin;
        GSC_Torque2IdCmd();
        EXPECT_EQ(gsc_IdCmd0, dt1Gsc * c.expectedRate) << c.vdc;
    }
    gsc_IdPowerDipOut = -10000.0f;
    gsc_IdCmd0 = 0;
    GSC_Torque2IdCmd();
    EXPECT_EQ(gsc_IdCmd0, dt1Gsc * -100000.0f);
}

// 1000 N m of generating torque gives 1000 / 3 * 0.5 = 166.7 A on the stator and -416.7 A on the
// rotor. The error against 50 A is 116.7 A, so the integrator gains 2.92 and the output is 58.33 +
// 2.92 = 61.25.
TEST_F(TorqueToId, StatorDCommandFromTorqueAndTheIntegratorStepWithBothHoldsArmed) {
    gsc_TorqueCmdIn = -1000.0f;  // N m, generating
    stator_IdFbk = 50.0f;
    GSC_Torque2IdCmd();
    EXPECT_EQ(gsc_Seq_TorqueRequest.DoneBit, 1u);
    const float idCmd = -((-1000.0f) * generator_KPolesRcp * 0.5f);
    EXPECT_EQ(stator_IdCmd, idCmd);
    EXPECT_EQ(gsc_ITorqueCmd, -(idCmd * 2.5f));
    EXPECT_EQ(stator1_IdRegErr, idCmd - 50.0f);
    EXPECT_EQ(stator1_IdRegInt, dt1Gsc * 100.0f * (idCmd - 50.0f));
    EXPECT_EQ(stator_IdRegOut, (idCmd - 50.0f) * 0.5f + stator1_IdRegInt);
}

// A drop of 0.4 pu, past the 0.3 threshold, swaps the command for its low-passed value from before
// the dip, kept between 800 A and the ratio times rated peak. In the last case the upper bound,
// 589.3 A, lies below the lower one and wins.
TEST_F(TorqueToId, DeepDipFreezesTheStatorCommandAtItsBoundedPreDipValue) {
    struct Case {
        float torque, maxRatio, expected;
    };
    // -15000 N m needs -6250 A on the rotor; at -3000 A the limit would rewrite the stator command
    // and so the value being locked.
    gsc_IdNegLim = -20000.0f;  // the rotor limits stay out of the way
    const float ratedMax = static_cast<float>(ratedPeak());
    const Case cases[] = {
        {-3600.0f, 1.0f, 800.0f},                // 600 A pre-dip: raised to P[812]
        {-6000.0f, 1.0f, 1000.0f},               // within the bounds
        {-15000.0f, 1.0f, ratedMax},             // lowered to P[1376] x rated
        {-6000.0f, 0.3f, static_cast<float>(0.3f * ratedPeak())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.torque);
        gParam.stator_LvrtHoldIdMaxRatio = c.maxRatio;
        // Beyond the 2 s arm time, so the hold is ready at once. The hold zeroes this timer, so
        // each case must set it again.
        stator_IdRegOut_lvrt_lock_timer = 10.0f;
        grid_VMagPosPuT2 = 1.0f;
        gsc_TorqueCmdIn = c.torque;
        for (int n = 0; n < 400; ++n) GSC_Torque2IdCmd();  // the lock settles at 200 /s
        gsc_TorqueCmdIn = 0.0f;
        grid_VMagPosPuT2 = 0.6f;
        for (int n = 0; n < 10; ++n) {
            GSC_Torque2IdCmd();
            EXPECT_NEAR(stator_IdCmd, c.expected, 0.01f);  // the low-pass settles within float rounding
            EXPECT_EQ(stator_IdRegOut_lvrt_lock_timer, 0.0f);
        }
    }
}

// The torque is halved between the dips, so a command locked at 1000 A and one following the
// torque to 500 A cannot be confused. A hold would also zero the timer.
TEST_F(TorqueToId, SecondDipBeforeTheArmTimeIsNotHeld) {
    gsc_IdNegLim = -20000.0f;
    gsc_TorqueCmdIn = -6000.0f;
    for (int n = 0; n < 400; ++n) GSC_Torque2IdCmd();
    grid_VMagPosPuT2 = 0.6f;
    GSC_Torque2IdCmd();
    const float held = stator_IdCmd;
    grid_VMagPosPuT2 = 1.0f;
    for (int n = 0; n < 100; ++n) GSC_Torque2IdCmd();  // 25 ms, far less than P[822]
    gsc_TorqueCmdIn = -3000.0f;
    grid_VMagPosPuT2 = 0.6f;
    GSC_Torque2IdCmd();
    EXPECT_NE(stator_IdCmd, held);
    EXPECT_FLOAT_EQ(stator_IdCmd, 500.0f);  // follows the torque
    EXPECT_GT(stator_IdRegOut_lvrt_lock_timer, 0.0f);
}

// At the limit the stator command is worked back from the limited rotor command, so the two stay
// consistent. With the other two terms at 0, -3000 A would give 3000 * 0.4 = 1200 A instead of the
// 5000 A asked for.
TEST_F(TorqueToId, RotorLimitRewritesTheStatorCommandAndOnlyRelievingErrorsIntegrate) {
    gsc_TorqueCmdIn = -30000.0f;  // rotor command far beyond the negative limit
    stator_IdFbk = 0.0f;
    GSC_Torque2IdCmd();
    EXPECT_EQ(gsc_IRegLim.IdCmdNegLimBit, 1u);
    EXPECT_EQ(gsc_IRegLim.IdCmdPosLimBit, 0u);
    EXPECT_LT(gsc_ITorqueCmd, -3000.0f);  // itself not limited
    EXPECT_EQ(gsc_IdCmd, -3000.0f);
    EXPECT_EQ(stator_IdCmd, -(gsc_IdComp + -3000.0f + stator_IdRegOut) * 0.4f);

    // Positive stator error (would lower the rotor command further): frozen.
    const float integrator = stator1_IdRegInt;
    GSC_Torque2IdCmd();
    EXPECT_GT(stator1_IdRegErr, 0.0f);
    EXPECT_EQ(stator1_IdRegInt, integrator);

    // Negative error relieves the limit: integrates.
    stator_IdFbk = 20000.0f;
    GSC_Torque2IdCmd();
    EXPECT_LT(stator1_IdRegErr, 0.0f);
    EXPECT_LT(stator1_IdRegInt, integrator);

    gsc_TorqueCmdIn = 30000.0f;  // motoring: positive limit
    for (int n = 0; n < 3; ++n) GSC_Torque2IdCmd();
    EXPECT_EQ(gsc_IRegLim.IdCmdPosLimBit, 1u);
    EXPECT_EQ(gsc_IRegLim.IdCmdNegLimBit, 0u);
}

// The hold freezes the integrator and puts the locked output in place of the live one, while the
// command falls by a share of rated peak: 1000 - 0.1 * 1964.3 = 803.6 A.
TEST_F(TorqueToId, RideThroughHoldsFreezeTheStatorLoopAndHvrtReducesTheActiveCurrent) {
    gsc_IdNegLim = -20000.0f;
    gsc_TorqueCmdIn = -6000.0f;
    stator_IdFbk = 990.0f;  // a small error: the integrator is not at its limit
    for (int n = 0; n < 100; ++n) GSC_Torque2IdCmd();
    const float integrator = stator1_IdRegInt;
    const float lock = stator_IdRegOut_lvrt_lock;

    hvrt_Action = 1;
    gParam.stator_HvrtIdReduceRatio = 0.1f;
    GSC_Torque2IdCmd();
    EXPECT_EQ(stator1_IdRegInt, integrator);
    EXPECT_EQ(stator_IdRegOut, lock);
    EXPECT_EQ(stator_IdCmd, static_cast<float>(1000.0 - 0.1f * ratedPeak()));

    asymHvrt_Action = 1;
    gParam.stator_AsymHvrtIdReduceRatio = 0.9f;  // more than the command: 0
    GSC_Torque2IdCmd();
    EXPECT_EQ(stator_IdCmd, 0.0f);

    gParam.stator_HvrtRegHoldEnb = 0;  // no hold: the loop runs on
    GSC_Torque2IdCmd();
    EXPECT_NE(stator1_IdRegInt, integrator);
}

// The three states are scaled on each call and fade out, 8 to 4 and then to 2, while the regulator
// output keeps its last value.
TEST_F(TorqueToId, DisabledStatorLoopDischargesItsStates) {
    gParam.stator_IdRegEnb = 0;
    gsc1_IntDischargeScale = 0.5f;
    stator1_IdRegInt = 8.0f;
    stator_IdComp = 4.0f;
    gsc_IdComp = 2.0f;
    stator_IdRegOut = 3.0f;
    GSC_Torque2IdCmd();
    EXPECT_EQ(stator1_IdRegInt, 4.0f);
    EXPECT_EQ(stator_IdComp, 2.0f);
    EXPECT_EQ(gsc_IdComp, 1.0f);
    EXPECT_EQ(stator_IdRegOut, 3.0f);
}

// gsc1_IdCmdP is the command one call old; gsc_IdCmdZ is half the value two calls old plus half
// the value three calls old. A step in call 1 therefore reaches gsc_IdCmdZ as 50 in call 3 and 100
// in call 4.
TEST_F(TorqueToId, DefaultTapsDelayTheCommandByOneAndByTwoToThreeSteps) {
    gsc_Seq_TorqueRequest.RequestBit = 0;
    gsc_IdPowerDipOut = 100.0f;  // within one step of the slew limit
    struct Step {
        float cmd0, p, z;
    };
    const Step steps[] = {{100.0f, 0.0f, 0.0f}, {100.0f, 100.0f, 0.0f}, {100.0f, 100.0f, 50.0f},
                          {100.0f, 100.0f, 100.0f}};
    for (const Step& s : steps) {
        GSC_Torque2IdCmd();
        EXPECT_FLOAT_EQ(gsc_IdCmd0, s.cmd0);
        EXPECT_FLOAT_EQ(gsc1_IdCmdP, s.p);
        EXPECT_FLOAT_EQ(gsc_IdCmdZ, s.z);
    }
}

// The torque current is divided by the flux, so a flux of 0 must skip that term and leave the 3 A
// offset.
TEST_F(TorqueToId, LowSpeedTorqueCurrentWithoutFluxIsOnlyTheOffset) {
    gsc_LowSpeedModeAct = 1;
    gsc_Lm = 0.01f;
    gsc_Ls = 0.0005f;
    generator_PolePairs = 2.0f;
    gParam.gsc_ITorqueCmdOffset = 3.0f;
    gsc_TorqueCmdIn = 500.0f;

    gsc_LowSpeed_StatorFlux = 0.0f;  // not yet built up
    GSC_Torque2IdCmd();
    EXPECT_EQ(gsc_ITorqueCmd, 3.0f);
    EXPECT_TRUE(std::isfinite(gsc_IdCmd0));
    EXPECT_EQ(stator1_IdRegErr, 0.0f);

    gsc_LowSpeed_StatorFlux = 1.5f;
    GSC_Torque2IdCmd();
    // k is 0.01 * 1.5 * 2 / 0.0105 = 2.857, so 500 N m gives 500 / 4.286 + 3 = 119.7 A.
    const float k = static_cast<float>(static_cast<double>(0.01f) * 1.5 * 2.0 /
                                       (static_cast<double>(0.01f) + static_cast<double>(0.0005f)));
    EXPECT_EQ(gsc_ITorqueCmd, 500.0f / (1.5f * k) + 3.0f);

    // The mode's own command replaces the whole sum, offset included: 77, not 80.
    gsc_IMModeEnb = 1;
    gsc_IMModeIdCmd = 77.0f;
    GSC_Torque2IdCmd();
    EXPECT_EQ(gsc_ITorqueCmd, 77.0f);
}

// From 0, one call covers 1000 * 0.00025 = 0.25 of the difference, which gives 25 A.
TEST_F(TorqueToId, RotorQFeedbackIsLowPassed) {
    gsc_IqFbk = 100.0f;
    GSC_Torque2IdCmd();
    EXPECT_EQ(gsc1_IqFil, 100.0f * (1000.0f * dt1Gsc));
}

}  // namespace
