// Outer loops: the reactive current reference of each control mode and the
// voltage regulator's tracking and deadband.
#include "SvgBlocks.h"
#include "SvgTestSupport.h"

using svgtest::Controller;

namespace {

// The member s is a reference into the state owned by c, so c must stay declared first. The three
// regulator and reference values differ from each other, which lets the tests tell a held value
// from one copied from a neighbour.
struct OuterLoop : ::testing::Test {
    void SetUp() override {
        s.InvVoltPu = 1.0f;
        s.ReactiveCurrentRef = 0.3f;
        s.VoltPi.Out = 0.25f;
        s.VoltPi.Integ = 0.1f;
    }
    Controller c;
    SvgControlState& s = *c.s;
};

TEST_F(OuterLoop, UnknownModesKeepTheReferenceAndTheRegulator) {
    for (int16_t mode : {0, 5, -1}) {
        s.ControlMode = mode;
        // A nonzero command makes it visible if one of these modes were handled as the reactive
        // power mode.
        s.QCmdPu = 0.9f;
        SvgOuterLoop(&s);
        EXPECT_EQ(s.ReactiveCurrentRef, 0.3f) << mode;
        EXPECT_EQ(s.VoltPi.Out, 0.25f) << mode;
        EXPECT_EQ(s.VoltPi.Integ, 0.1f) << mode;
    }
}

TEST_F(OuterLoop, ReactivePowerModeConvertsAndSaturatesTheCommand) {
    struct Case {
        float qPu;
        float expected;
    };
    // With InvVoltPu at 1 the reference is the command times -1.4142135. A command of 10 would
    // give -14.14 and stops at the limit -5.656. The sign of the last zero is not checked, since
    // -0 and 0 compare equal.
    const Case cases[] = {{1.0f, -1.4142135f}, {10.0f, -5.656f}, {-10.0f, 5.656f}, {0.0f, -0.0f}};
    s.ControlMode = 1;
    for (const Case& k : cases) {
        s.QCmdPu = k.qPu;
        SvgOuterLoop(&s);
        EXPECT_EQ(s.ReactiveCurrentRef, k.expected) << k.qPu;
        // This mode also loads the voltage regulator's output and integral with the reference,
        // which is what lets a later change to voltage mode start from the same value.
        EXPECT_EQ(s.VoltPi.Out, k.expected);
        EXPECT_EQ(s.VoltPi.Integ, k.expected);
    }
}

TEST_F(OuterLoop, PowerFactorModeClampsTruncatesAndSignsTheCommand) {
    s.ControlMode = 2;
    s.PfCmdMin = -999.0f;
    s.PfCmdMax = 1000.0f;
    s.GridP1Fil = -0.8f;
    s.ConvQFil = 0.3f;
    s.GridQ1Fil = 0.1f;

    s.PfCmd = 1200.0f;  // clamped to 1000: tangent 0, only the reactive difference remains
    SvgOuterLoop(&s);
    EXPECT_EQ(s.PfCmdClamped, 1000);
    EXPECT_EQ(s.ReactiveCurrentRef, SvgReactiveCurrentFromQ(&s, 0.3f - 0.1f));

    // The fraction is cut off and not rounded: 999.9 becomes 999. The expected factor is formed in
    // double and only then cast, because a float product could differ in the last bit.
    s.PfCmd = 999.9f;
    SvgOuterLoop(&s);
    EXPECT_EQ(s.PfCmdClamped, 999);
    EXPECT_EQ(s.PfCmdValue, static_cast<float>(999 * 0.001));

    // Equal filtered reactive powers remove the difference term, so only the tangent term is left
    // and the sign of the command alone must flip the reference.
    s.ConvQFil = s.GridQ1Fil = 0.0f;
    s.PfCmd = 998.0f;
    SvgOuterLoop(&s);
    const float positive = s.ReactiveCurrentRef;
    s.PfCmd = -998.0f;
    SvgOuterLoop(&s);
    EXPECT_LT(positive, 0.0f);
    EXPECT_EQ(s.ReactiveCurrentRef, -positive);
    // For 0.998 the tangent is 0.0632 / 0.998 = 0.0633; times the power 0.8 and 1.4142 this gives
    // a reference of about -0.0717.
    const float tanPhi = SqrtF(1.0f - 0.998f * 0.998f) / 0.998f;
    EXPECT_NEAR(positive, -(0.8f * tanPhi * 1.4142135f), 1e-6);
}

TEST_F(OuterLoop, VoltageModeHoldsInsideTheDeadbandAndClampsTheCommand) {
    s.ControlMode = 3;
    s.V1Base = 100.0f;
    s.VoltCmdMin = 80.0f;
    s.VoltCmdMax = 120.0f;
    s.VoltDeadband = 5.0f;  // 0.005 pu
    s.VoltPi.Kp = 1.0f;
    s.VoltPi.Ki = 0.1f;
    s.VoltPi.OutMax = s.VoltPi.IntMax = 1.5f;
    s.VoltPi.OutMin = s.VoltPi.IntMin = -1.5f;

    s.VoltCmd = 100.0f;
    s.VoltFeedback = 0.996f;  // error 0.004: inside
    SvgOuterLoop(&s);
    EXPECT_EQ(s.VoltPi.Out, 0.25f);
    EXPECT_EQ(s.VoltPi.Integ, 0.1f);
    EXPECT_EQ(s.ReactiveCurrentRef, 0.25f);

    s.VoltFeedback = 0.99f;  // error 0.01: one regulator step
    SvgOuterLoop(&s);
    // The error is computed in float as the regulator does it, since 1.0f - 0.99f is not exactly
    // 0.01f. The output uses the integral from before this step, 0.1 + 0.01 = 0.11, and the
    // integral then moves on to 0.1 + 0.1 * 0.01 = 0.101.
    const float err = 1.0f - 0.99f;
    EXPECT_EQ(s.VoltPi.Err, err);
    EXPECT_EQ(s.VoltPi.Out, 0.1f + 1.0f * err);
    EXPECT_EQ(s.VoltPi.Integ, 0.1f + 0.1f * (1.0f * err));
    EXPECT_EQ(s.ReactiveCurrentRef, s.VoltPi.Out);

    for (float cmd : {120.0f, 130.0f}) {
        s.VoltCmd = cmd;
        SvgOuterLoop(&s);
        EXPECT_EQ(s.VoltCmdClamped, 120.0f);
        EXPECT_EQ(s.VoltCmdPu, 1.2f);
    }
}

TEST_F(OuterLoop, ChangeFromReactivePowerToVoltageModeStartsWithoutAJump) {
    // Mode 1 leaves output and integral at about -0.707. With zero error the regulator gives this
    // value both when the deadband holds it and when a step runs, so the two deadbands must agree.
    for (float deadband : {5.0f, 0.0f}) {
        s.ControlMode = 1;
        s.QCmdPu = 0.5f;
        SvgOuterLoop(&s);
        const float before = s.ReactiveCurrentRef;
        s.ControlMode = 3;
        s.V1Base = 100.0f;
        s.VoltCmdMin = 0.0f;
        s.VoltCmdMax = 200.0f;
        s.VoltCmd = 100.0f;
        s.VoltFeedback = 1.0f;  // zero error
        s.VoltDeadband = deadband;
        SvgOuterLoop(&s);
        EXPECT_EQ(s.ReactiveCurrentRef, before) << "deadband " << deadband;
    }
}

TEST_F(OuterLoop, LoadCompensationWithoutLoadCurrentEqualsReactivePowerMode) {
    s.QCmd = 50.0f;
    s.QRated = 100.0f;
    // QCmd / QRated and QCmdPu both stand for 0.5 here. They must be kept consistent, otherwise
    // the two modes would be compared on different commands.
    s.QCmdPu = 0.5f;
    s.ControlMode = 1;
    SvgOuterLoop(&s);
    const float modeOne = s.ReactiveCurrentRef;
    for (int16_t point : {0, 1}) {
        s.MeasPointSelect = point;
        s.ControlMode = 4;
        SvgOuterLoop(&s);
        EXPECT_EQ(s.ReactiveCurrentRef, modeOne) << "measuring point " << point;
    }
}

TEST_F(OuterLoop, LoadCompensationSubtractsTheFilteredLoadReactiveCurrent) {
    s.ControlMode = 4;
    s.QCmd = 0.0f;
    s.QRated = 100.0f;
    s.PllSin = 1.0f;
    s.PllCos = 0.0f;
    // A load current along alpha only: Qs = -alpha at a quarter turn.
    s.LoadCurrent[0] = 0.0f;
    // With phase a at zero the expected component is (-0.5 - 0.5) / sqrt(3) = -0.57735.
    s.LoadCurrent[1] = -0.5f;
    s.LoadCurrent[2] = 0.5f;
    SvgOuterLoop(&s);
    const float qs = s.LoadCurrentFrame.Qs;
    EXPECT_NEAR(qs, -0.5773503f, 1e-6);
    // The filter starts from zero, so its first output is just the input times the coefficient,
    // about -0.0071. Subtracting it from the zero command turns the reference positive.
    EXPECT_EQ(s.LoadCurrentFrame.QsFil, 0.01235f * qs);
    EXPECT_EQ(s.ReactiveCurrentRef, -0.0f - 0.01235f * qs);
    for (int i = 0; i < 2000; ++i) SvgOuterLoop(&s);
    EXPECT_NEAR(s.ReactiveCurrentRef, -qs, 1e-3) << "unity gain at zero frequency";
}

}  // namespace
