// Rotor-side transforms, the encoder-zero search and the control angle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "MeasurementSupport.h"
#include "control/DqTransformation.h"
#include "gsc/GSC_CurrentRegulator.h"
#include "gsc/GSC_Transformation.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

namespace {

// Written into an output before a call, so that finding it unchanged afterwards shows the call
// never stored there. The value is a whole number that float holds exactly, so comparing it with
// EXPECT_EQ is sound.
constexpr float kUnset = 12345.0f;
constexpr double kPi = 3.14159265359;

// The code under test takes its inputs from and leaves its results in global variables, so the
// tests write globals, call the routine and read globals back. The set-up here provides only the
// task periods. A test has to set whatever else its result depends on.
class RotorTransforms : public ::testing::Test {
protected:
    void SetUp() override { measurement::setTaskPeriods(); }
};

// The dq pair of phases a, b at angle theta, as the library gives it.
void phase2Dq(double theta, double a, double b, float& d, float& q) {
    // The expected value comes from the same sine/cosine and transformation routines, fed with the
    // angle widened from float to double, which loses nothing. That is why the callers can demand
    // bit-equal results instead of a tolerance.
    SinCosPair p;
    gSinCos_SinCos(p, theta);
    math_Transformation_Phase2Dq(p, d, q, a, b);
}

// ---------------------------------------------------------------------------
// GSC_Abc2Dq

TEST_F(RotorTransforms, RotorCurrentsIntoTheControlFrameWithTheirDelayLine) {
    gsc_Ia = 120.0f;
    gsc_Ib = -35.0f;
    const float angles[] = {0.3f, 1.9f, 4.0f, 5.5f, 2.2f, 0.1f};
    float d[6], q[6];
    // Six runs are the fewest that fill the delay line from the test's own data: after run 5 the
    // oldest element, five runs back, holds run 0. The currents stay constant and the angle
    // changes, so each run gives a different pair and a wrongly shifted element shows up.
    for (int run = 0; run < 6; ++run) {
        gsc_AngElecFbk = angles[run];
        GSC_Abc2Dq();
        phase2Dq(angles[run], 120.0f, -35.0f, d[run], q[run]);
        ASSERT_EQ(gsc_IdFbk, d[run]);
        ASSERT_EQ(gsc_IqFbk, q[run]);
    }
    // One, two, ... five runs back.
    EXPECT_EQ(gsc_IdFbkZ, d[4]);
    EXPECT_EQ(gsc_IdFbkZ1, d[3]);
    EXPECT_EQ(gsc_IdFbkZ2, d[2]);
    EXPECT_EQ(gsc_IdFbkZ3, d[1]);
    EXPECT_EQ(gsc_IdFbkZ4, d[0]);
    EXPECT_EQ(gsc_IqFbkZ, q[4]);
    EXPECT_EQ(gsc_IqFbkZ4, q[0]);
}

TEST_F(RotorTransforms, LowSpeedModeTransformsWithTheFluxAngle) {
    // In this mode the flux angle is first copied over gsc_AngElecFbk and then used for the
    // transformation. Starting gsc_AngElecFbk at 0 makes the overwrite visible, and the currents
    // checked below would differ if the old angle had been used.
    gsc_LowSpeedModeAct = 1;
    gsc_LowSpeed_FluxAngFbk = 2.5f;
    gsc_AngElecFbk = 0.0f;
    gsc_Ia = 10.0f;
    gsc_Ib = 20.0f;
    GSC_Abc2Dq();
    EXPECT_EQ(gsc_AngElecFbk, 2.5f);
    float d, q;
    phase2Dq(2.5f, 10.0f, 20.0f, d, q);
    EXPECT_EQ(gsc_IdFbk, d);
    EXPECT_EQ(gsc_IqFbk, q);
}

TEST_F(RotorTransforms, SubSynchronousFrameTurnsAtItsFrequencyRelativeToTheRotor) {
    struct Case {
        int32_t dirSel;
        double sign;
    };
    // Direction 1 turns the frame forwards and 0 backwards, both at 2000 - 300 = 1700 rad/s.
    for (const Case c : {Case{1, 1.0}, Case{0, -1.0}}) {
        SCOPED_TRACE(c.dirSel);
        gParam.sso_RegEnb = 1;
        gParam.sso_FrameDirSel = c.dirSel;
        gParam.sso_Omega = 2000.0f;
        gsc_OmegaRotor = 300.0f;
        gsc_Ia = 50.0f;
        gsc_Ib = 25.0f;
        // The angle of the previous run is the integrator's state. It has to go back to 0 for the
        // second case, because the reference angle below restarts from 0 too.
        SSO_AngFbkZ = 0.0f;
        double angle = 0.0;
        for (int run = 0; run < 200; ++run) {
            GSC_Abc2Dq();
            // The reference is summed in double and never wrapped. With 250 µs per run a step is
            // 0.425 rad, so 200 runs cover 85 rad, about 13.5 turns, and the wrap is crossed many
            // times in either direction.
            angle += c.sign * 1700.0 * static_cast<double>(dt1Gsc);
            ASSERT_GE(SSO_AngFbk, 0.0f);
            // 6.2831855f is the float nearest to 2π and lies slightly above it, so the largest
            // float below 2π still passes.
            ASSERT_LT(SSO_AngFbk, 6.2831855f);
        }
        // The frame angle follows (sso_Omega − rotor speed) × time modulo one turn.
        EXPECT_NEAR(std::remainder(static_cast<double>(SSO_AngFbk) - angle, 6.28318530718), 0.0, 1e-4);
        float d, q;
        phase2Dq(SSO_AngFbk, 50.0f, 25.0f, d, q);
        // The currents match the angle as it stands after the run, so the frame is advanced first
        // and the transformation follows.
        EXPECT_EQ(SSO_IdFbk, d);
        EXPECT_EQ(SSO_IqFbk, q);
    }
}

TEST_F(RotorTransforms, SubSynchronousFrameOffLeavesItsCurrents) {
    // With the regulator disabled neither the d current nor the stored angle may move. The angle
    // starts at 1.0 so that both an advance and a reset to zero would be noticed.
    gParam.sso_RegEnb = 0;
    SSO_IdFbk = kUnset;
    SSO_AngFbkZ = 1.0f;
    gsc_Ia = 5.0f;
    GSC_Abc2Dq();
    EXPECT_EQ(SSO_IdFbk, kUnset);
    EXPECT_EQ(SSO_AngFbkZ, 1.0f);
}

// ---------------------------------------------------------------------------
// Stator_Abc2Dq

TEST_F(RotorTransforms, ContactorEdgesShiftTheStatorAngleOnce) {
    struct Case {
        uint32_t before, now;
        float expected;
    };
    gParam.stator_AngOffset = 0.5f;
    // Closing adds the offset and wraps: 6.0 + 0.5 - 2π is about 0.217. Opening subtracts it: 5.5.
    // An unchanged state leaves 6.0 alone, and so does a change to or from 2, because only the
    // edges between 0 and 1 shift the angle.
    const Case cases[] = {
        {0, 1, static_cast<float>(math_Modulo2Pi(6.0f + 0.5f))},
        {1, 0, 5.5f},
        {1, 1, 6.0f},
        {0, 0, 6.0f},
        {0, 2, 6.0f},  // another change only wraps the angle
        {2, 1, 6.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " -> " << c.now);
        gStatorContactor_OnFbkZ1 = c.before;
        gStatorContactor_OnFbk = c.now;
        // The routine changes this angle in place, so it is set again for each case. Otherwise the
        // shifts would accumulate from one case to the next.
        stator_AngElecFbk = 6.0f;
        Stator_Abc2Dq();
        EXPECT_EQ(stator_AngElecFbk, c.expected);
        // Storing the new state as the previous one is what limits the shift to a single run: the
        // next call sees no edge.
        EXPECT_EQ(gStatorContactor_OnFbkZ1, c.now);
    }
    // A change between other values wraps an angle beyond one turn.
    gStatorContactor_OnFbkZ1 = 0;
    gStatorContactor_OnFbk = 2;
    // 7.0 lies beyond one turn and comes back as about 0.717. The 6.0 used above was already in
    // range and could not show the wrap.
    stator_AngElecFbk = 7.0f;
    Stator_Abc2Dq();
    EXPECT_EQ(stator_AngElecFbk, static_cast<float>(math_Modulo2Pi(7.0f)));
}

TEST_F(RotorTransforms, StatorVoltageFromTheLineSideWhileTheContactorIsClosed) {
    // The stator and line-side voltages differ, so the result tells which pair was transformed.
    stator_Vab = 600.0f;
    stator_Vbc = -300.0f;
    lsc_Vab = 690.0f;
    lsc_Vbc = -345.0f;
    stator_AngElecFbk = 1.2f;
    for (uint32_t closed : {0u, 1u}) {
        SCOPED_TRACE(closed);
        // Setting the previous state equal to the present one avoids an edge, which would shift
        // the angle away from the 1.2 used for the expected values.
        gStatorContactor_OnFbk = gStatorContactor_OnFbkZ1 = closed;
        Stator_Abc2Dq();
        SinCosPair p;
        gSinCos_SinCos(p, 1.2f);
        float d, q;
        if (closed)
            math_Transformation_Ll2Dq(p, d, q, 690.0f, -345.0f);
        else
            math_Transformation_Ll2Dq(p, d, q, 600.0f, -300.0f);
        EXPECT_EQ(stator_VdFbk, d);
        EXPECT_EQ(stator_VqFbk, q);
        const float c = static_cast<float>(std::cos(1.2f)), s = static_cast<float>(std::sin(1.2f));
        EXPECT_EQ(stator_CosAngFbk, c);
        EXPECT_EQ(stator_SinAngFbk, s);
        // The double angle is built from the float sine and cosine with cos 2x = 2cos²x - 1 and
        // sin 2x = 2 sin x cos x. The grouping is part of the check, as another order of
        // operations could round differently. The tolerance check further down compares the cosine
        // with the true value at 2.4 rad.
        EXPECT_EQ(stator_Cos2Ang, 2.0f * c * c - 1.0f);
        EXPECT_EQ(stator_Sin2Ang, (2.0f * s) * c);
        EXPECT_NEAR(stator_Cos2Ang, std::cos(2.4), 1e-6);
    }
}

TEST_F(RotorTransforms, MeasuredStatorCurrentsOnlyWithSensorsFittedAsOne) {
    stator_Ia = 400.0f;
    stator_Ib = -150.0f;
    lsc_AngElecFbk = 6.0f;
    gParam.stator_IFbkAngOffset = 0.4f;
    // Fitted must equal 1: the value 2 is non-zero but still counts as not fitted.
    for (int32_t fitted : {1, 2, 0}) {
        SCOPED_TRACE(fitted);
        gParam.stator_CtFitted = fitted;
        // Marked again on each pass. Without this the currents stored in the first pass would
        // still be there in the later ones, and a missing write could not be told from an old
        // result.
        stator_IdFbk = stator_IqFbk = kUnset;
        Stator_Abc2Dq();
        if (fitted == 1) {
            // The current angle is the line-side angle plus its own offset, wrapped: 6.4 - 2π is
            // about 0.117. The stator voltage angle plays no part in it.
            const float angle = static_cast<float>(math_Modulo2Pi(6.0f + 0.4f));
            EXPECT_EQ(stator_CurAngElecFbk, angle);
            float d, q;
            phase2Dq(angle, 400.0f, -150.0f, d, q);
            EXPECT_EQ(stator_IdFbk, d);
            EXPECT_EQ(stator_IqFbk, q);
        } else {
            EXPECT_EQ(stator_IdFbk, kUnset);
            EXPECT_EQ(stator_IqFbk, kUnset);
        }
    }
}

TEST_F(RotorTransforms, GridPhaseVoltagesIntoTheGridFrameWhenMeasured) {
    // The three voltages add up to 30 rather than 0, so the zero component is non-zero and gets a
    // real check.
    Grid_Van = 560.0f;
    Grid_Vbn = -200.0f;
    Grid_Vcn = -330.0f;
    lsc_AngElecFbk = 0.8f;
    gParam.grid_PhaseVoltMeasEnb = 0;
    // The marker proves that a disabled measurement skips the transformation instead of writing a
    // zero.
    Grid_V0nFbk = kUnset;
    Stator_Abc2Dq();
    EXPECT_EQ(Grid_V0nFbk, kUnset);

    gParam.grid_PhaseVoltMeasEnb = 1;
    Stator_Abc2Dq();
    SinCosPair p;
    gSinCos_SinCos(p, 0.8f);
    float d, q, z;
    math_Transformation_Phase2Dq0(p, d, q, z, 560.0f, -200.0f, -330.0f);
    EXPECT_EQ(Grid_VdnFbk, d);
    EXPECT_EQ(Grid_VqnFbk, q);
    EXPECT_EQ(Grid_V0nFbk, z);
}

// ---------------------------------------------------------------------------
// GSC_Dq2Abc

TEST_F(RotorTransforms, CommandsBackToPhasesAtTheCommandAngle) {
    // The angle is beyond one turn, so the sine and cosine have to cope with it as it is.
    gsc_AngElecCmd = 7.1f;  // not wrapped
    gsc_UdCmd = 0.4f;
    gsc_UqCmd = -0.2f;
    gsc_IdCmd0 = 300.0f;
    gsc_IqCmd0 = 150.0f;
    GSC_Dq2Abc();
    SinCosPair p;
    gSinCos_SinCos(p, 7.1f);
    float a, b;
    math_Transformation_Dq2Phase(p, a, b, 0.4f, -0.2f);
    EXPECT_EQ(gsc_UaCmd, a);
    EXPECT_EQ(gsc_UbCmd, b);
    // The third phase is not transformed but formed as the negative sum of the other two, which
    // makes the three commands add up to zero. The current commands below follow the same rule and
    // reuse the same sine and cosine.
    EXPECT_EQ(gsc_UcCmd, -(b + a));
    math_Transformation_Dq2Phase(p, a, b, 300.0f, 150.0f);
    EXPECT_EQ(gsc_IaCmdDeadtime, a);
    EXPECT_EQ(gsc_IcCmdDeadtime, -(b + a));
    // Amplitude-invariant: the phase peak equals the dq magnitude.
    EXPECT_NEAR(std::hypot(gsc_UaCmd, (gsc_UaCmd + 2 * gsc_UbCmd) / std::sqrt(3.0f)), std::hypot(0.4, 0.2), 1e-6);
}

// ---------------------------------------------------------------------------
// GSC_AlignEncoderMarker_Task2

TEST_F(RotorTransforms, SyncAngleErrorLiesInHalfATurnEitherSide) {
    struct Case {
        float grid, stator, offset;
    };
    // The error is grid minus stator plus offset: 1.0 - 0.6 = 0.4 needs no wrap, 0.2 - 6.0 = -5.8
    // becomes about 0.483, 5.8 becomes about -0.483, and 3.0 + 0.1 = 3.1 stays just inside π.
    const Case cases[] = {{1.0f, 0.5f, 0.1f}, {0.2f, 6.0f, 0.0f}, {6.0f, 0.2f, 0.0f}, {3.0f, 0.0f, -0.1f}};
    for (const Case& c : cases) {
        lsc_AngElecFbk = c.grid;
        stator_AngElecFbk = c.stator;
        gParam.stator_AngOffset = c.offset;
        GSC_AlignEncoderMarker_Task2();
        const double raw = static_cast<double>(c.grid) - (static_cast<double>(c.stator) + c.offset);
        // The range is open at -π and closed at π, so half a turn has a single representation.
        EXPECT_GT(static_cast<double>(gsc_SyncAngErr), -kPi);
        EXPECT_LE(static_cast<double>(gsc_SyncAngErr), kPi);
        EXPECT_NEAR(gsc_SyncAngErr, std::remainder(raw, 6.28318530718), 1e-5);
    }
}

TEST_F(RotorTransforms, EncoderZeroSearchIntegratesTheAngleErrorAndLocksItWhenAligning) {
    g_SeqGenContrlBits.EncoderZeroSearchBit = 1;
    gParam.gsc_EncoderAlignIntGain = 50.0f;
    lsc_AngElecFbk = 1.0f;
    stator_AngElecFbk = 0.6f;
    GSC_AlignEncoderMarker_Task2();
    // The gain per run is multiplied in float and widened afterwards; the product with the error
    // is then formed in double. The test repeats these steps because it compares exactly.
    const double k = static_cast<double>(dt2 * 50.0f);
    const float step = static_cast<float>(k * static_cast<double>(gsc_SyncAngErr));
    EXPECT_EQ(gsc_AngErrInt, step);
    EXPECT_EQ(gsc_EncodZero, step);
    // The locked angle stays at zero while the search runs without the align bit. Once that bit is
    // set below, it takes the encoder zero found in the same run.
    EXPECT_EQ(gsc_EncoderLockedAngle, 0.0f);

    g_SeqGenContrlBits.AngleAlignBit = 1;
    GSC_AlignEncoderMarker_Task2();
    EXPECT_EQ(gsc_EncoderLockedAngle, gsc_EncodZero);

    // A gain above 1 per run is capped at 1; the integral is kept within half a
    // turn by one correction.
    gParam.gsc_EncoderAlignIntGain = 5000.0f;
    // With the gain capped at 1 the whole error of 2.0 is added: 3.0 + 2.0 = 5.0, which exceeds π,
    // so one turn is taken off and about -1.283 remains.
    gsc_AngErrInt = 3.0f;
    lsc_AngElecFbk = 2.0f;
    stator_AngElecFbk = 0.0f;
    GSC_AlignEncoderMarker_Task2();
    EXPECT_EQ(gsc_AngErrInt, static_cast<float>(5.0 - 6.28318530718));
}

TEST_F(RotorTransforms, EncoderZeroRelaxesTowardTheLockedAngleWhileRunning) {
    gsc_EncodZero = 1.0f;
    gsc_EncoderLockedAngle = 2.0f;
    gParam.gsc_EncoderZeroTrackBw = 10.0f;
    gParam.gsc_EncoderZeroTrackEnb = 1;
    // Tracking needs both the running state and its enable. This step takes away the first and the
    // last step takes away the second; the encoder zero must hold in both.
    gsc_Running_DFIG = 0;
    GSC_AlignEncoderMarker_Task2();
    EXPECT_EQ(gsc_EncodZero, 1.0f);

    gsc_Running_DFIG = 1;
    GSC_AlignEncoderMarker_Task2();
    // One first-order step towards the locked angle: the distance of 1.0 is reduced by the
    // fraction 10 × dt2.
    EXPECT_EQ(gsc_EncodZero, 1.0f + (2.0f - 1.0f) * (10.0f * dt2));

    gParam.gsc_EncoderZeroTrackEnb = 0;
    const float held = gsc_EncodZero;
    GSC_AlignEncoderMarker_Task2();
    EXPECT_EQ(gsc_EncodZero, held);
}

TEST_F(RotorTransforms, RotorSpeedFilterTakesTheTask2SpeedOrLowPassesIt) {
    struct Case {
        float bw;
        bool direct;
    };
    // A bandwidth of zero bypasses the filter instead of freezing it, and 1000 and 2000 also pass
    // the new speed straight through. With 20 the output covers the fraction dt2 × 20 of the 200
    // rad/s gap.
    for (const Case c : {Case{0.0f, true}, Case{1000.0f, true}, Case{2000.0f, true}, Case{20.0f, false}}) {
        SCOPED_TRACE(c.bw);
        gParam.gsc_OmegaRotorFilBw = c.bw;
        gsc_OmegaRotorFil = 100.0f;
        gsc_OmegaRotorT2 = 300.0f;
        GSC_AlignEncoderMarker_Task2();
        EXPECT_EQ(gsc_OmegaRotorFil, c.direct ? 300.0f : 100.0f + (300.0f - 100.0f) * (dt2 * c.bw));
    }
}

// ---------------------------------------------------------------------------
// GSC_SpeedAnglCalc and GSC_LowSpeed_SpeedAnglCalc

class ControlAngle : public RotorTransforms {
protected:
    void SetUp() override {
        RotorTransforms::SetUp();
        // The pole pairs and their reciprocal are separate variables and must agree: the
        // electrical speed is 2 × 150 = 300 rad/s, and the feedback returns to mechanical speed
        // through the factor 0.5.
        generator_PolePairs = 2.0f;
        generator_PolePairRcp = 0.5f;
        gsc_Speed = 150.0f;
        g_EncoderPosn = 2.0f;
        gsc_EncodZero = 0.5f;
        lsc_PllOmega = 314.0f;
        stator_PllOmega = 320.0f;
        lsc_AngElecCmd = 4.0f;
        // The time is negative, so the grid angle moves back slightly: 314 × -7.5e-5 + 4.0 is
        // about 3.976.
        gsc1_GridT1TmDelta = -7.5e-5f;
    }
    // The control angle for a slow correction: the grid angle advanced over the
    // Task1 delay, less the electrical rotor angle and the correction.
    float expectedAngle(float correction) const {
        const float grid = lsc_PllOmega * gsc1_GridT1TmDelta + lsc_AngElecCmd;
        // The two added turns do not change the angle modulo one turn but keep the argument
        // positive for these inputs. The float difference is formed before the widening, because
        // the result is compared exactly. With no correction the angle is 3.976 - 1.5, about
        // 2.476.
        return static_cast<float>(math_Modulo2Pi(static_cast<double>(grid - (g_EncoderPosn - gsc_EncodZero)) +
                                                 12.56637061436 - static_cast<double>(correction)));
    }
};

TEST_F(ControlAngle, RotorSideFrequencyFollowsTheStatorOrTheGridPll) {
    struct Case {
        uint32_t closed, fixed;
        float expected;
    };
    // With the stator closed the rotor frequency is 320 - 300 = 20 rad/s, with it open 314 - 300 =
    // 14, and a fixed angle forces it to 0 even when closed.
    for (const Case c : {Case{1, 0, 320.0f - 300.0f}, Case{0, 0, 314.0f - 300.0f}, Case{1, 1, 0.0f}}) {
        SCOPED_TRACE(testing::Message() << "closed " << c.closed << " fixed " << c.fixed);
        gStatorContactor_Closed = c.closed;
        g_SeqGenContrlBits.FixedAngleBit = c.fixed;
        gParam.gsc_OmegaElecFfFilBw = 0;
        GSC_SpeedAnglCalc();
        EXPECT_EQ(gsc_OmegaRotor, 300.0f);
        EXPECT_EQ(gsc_OmegaElec, c.expected);
        EXPECT_EQ(gsc_OmegaElecFf, c.expected);
        // The command angle is the feedback angle carried one Task1 run ahead: at 20 rad/s and 250
        // µs that is 0.005 rad.
        EXPECT_EQ(gsc_AngElecCmd, gsc_OmegaElec * dt1Gsc + gsc_AngElecFbk);
    }
    // Filtered feed-forward.
    gParam.gsc_OmegaElecFfFilBw = 100.0f;
    g_SeqGenContrlBits.FixedAngleBit = 0;
    // The contactor is still closed from the last case, so the target is 20 rad/s again. One run
    // covers 100 × 250 µs = 0.025 of it, which gives 0.5.
    gsc_OmegaElecFf = 0.0f;
    GSC_SpeedAnglCalc();
    EXPECT_EQ(gsc_OmegaElecFf, 0.0f + (20.0f - 0.0f) * (100.0f * dt1Gsc));
}

TEST_F(ControlAngle, FixedAngleHoldsThreeHalvesPiAndRecordsTheCorrection) {
    g_SeqGenContrlBits.FixedAngleBit = 1;
    // Starting from 1 shows that the fixed angle clears this flag. The zero is what lets the
    // correction decay after the release.
    gsc_AngRotStat = 1;
    GSC_SpeedAnglCalc();
    EXPECT_EQ(gsc_AngRotStat, 0u);
    EXPECT_EQ(gsc_AngElecCmd, gsc_AngElecFbk);
    EXPECT_NEAR(gsc_AngElecFbk, 4.712389f, 1e-5f);
    EXPECT_EQ(lsc_AngElec, 314.0f * -7.5e-5f + 4.0f);
    EXPECT_EQ(stator_AngElec, lsc_AngElec);
    EXPECT_EQ(gsc_AngEncoder, 2.0f - 0.5f);
    // Grid-based angle minus 3π/2, in (−π, π].
    const double gridBased = static_cast<double>(lsc_AngElec - gsc_AngEncoder);
    EXPECT_GT(gsc_AngSlowCorr, -kPi);
    EXPECT_LE(gsc_AngSlowCorr, kPi);
    // The grid-based angle is about 2.476, so the correction is 2.476 - 4.712, about -2.236.
    // Subtracting it from the grid-based angle gives 3π/2 again, so the angle does not jump when
    // the hold is released.
    EXPECT_NEAR(std::remainder(gridBased - 4.712389 - gsc_AngSlowCorr, 6.28318530718), 0.0, 1e-5);
}

TEST_F(ControlAngle, ReleasedCorrectionDecaysAtTwoPiRadPerSecond) {
    gsc_AngRotStat = 0;
    gsc_AngSlowCorr = 0.1f;
    g_SeqGenContrlBits.FixedAngleBit = 0;
    float corr = 0.1f;
    int runs = 0;
    // The run limit only keeps a correction that never finishes from hanging the test.
    while (gsc_AngRotStat == 0 && runs < 1000) {
        GSC_SpeedAnglCalc();
        ++runs;
        // The sum is formed in double and stored as float on each run, so the reference rounds
        // just as the tested value does over all the runs.
        corr = static_cast<float>(static_cast<double>(corr) + static_cast<double>(dt1Gsc) * -6.28318530718);
        // On the finishing run the remainder is set to zero instead of being stepped, so the
        // reference no longer applies.
        if (gsc_AngRotStat == 0) {
            ASSERT_EQ(gsc_AngSlowCorr, corr) << runs;
        }
        // The angle already contains the correction as updated in this same run.
        ASSERT_EQ(gsc_AngElecFbk, expectedAngle(gsc_AngSlowCorr)) << runs;
        ASSERT_GE(gsc_AngElecFbk, 0.0f);
        ASSERT_LT(gsc_AngElecFbk, 6.2831855f);
    }
    // 0.1 rad at 2π × 250 µs per run: cleared on the 63rd run, with less than
    // one step left.
    EXPECT_EQ(runs, 63);
    EXPECT_EQ(gsc_AngSlowCorr, 0.0f);
    EXPECT_EQ(stator_AngElec, lsc_AngElec);

    // Once finished the correction stays at rest.
    GSC_SpeedAnglCalc();
    EXPECT_EQ(gsc_AngSlowCorr, 0.0f);
    EXPECT_EQ(gsc_AngRotStat, 1u);
}

TEST_F(ControlAngle, AZeroCorrectionAtReleaseIsClearedWithinTwoRuns) {
    gsc_AngRotStat = 0;
    gsc_AngSlowCorr = 0.0f;
    GSC_SpeedAnglCalc();
    // Either one or two runs are accepted. What matters is that a zero correction ends at rest and
    // does not step back and forth around zero.
    if (gsc_AngRotStat == 0) GSC_SpeedAnglCalc();
    EXPECT_EQ(gsc_AngRotStat, 1u);
    EXPECT_EQ(gsc_AngSlowCorr, 0.0f);
}

TEST_F(ControlAngle, SpeedFeedbackIsTheFilteredElectricalSpeedOverThePolePairs) {
    gParam.gsc_SpeedFilBw = 0;
    GSC_SpeedAnglCalc();
    EXPECT_EQ(gsc1_SpeedElecCal, 300.0f);
    EXPECT_EQ(gsc_SpeedFbk, 150.0f);

    gParam.gsc_SpeedFilBw = 40.0f;
    gsc_Speed = 160.0f;
    GSC_SpeedAnglCalc();
    const float g = dt1Gsc * 40.0f;
    // The gain is 40 × 250 µs = 0.01, so the filter moves from 300 to about 300.2 rad/s and the
    // feedback to about 150.1.
    EXPECT_EQ(gsc1_SpeedElecCal, static_cast<float>(320.0f * g + (1.0 - g) * 300.0));
    EXPECT_EQ(gsc_SpeedFbk, 0.5f * gsc1_SpeedElecCal);
    // The rotor position is the encoder position without the encoder zero; with it the value would
    // be 1.5.
    EXPECT_EQ(gsc_RotorPosition, 2.0f);
}

// The speed filter with the loop on is the pre-control's filter with the loop
// off (the rotor speed times the gain in float, the sum in double), so the
// speed feedback is continuous across the switch. The speeds are chosen so
// that a product formed in double would round differently.
TEST_F(ControlAngle, SpeedFilterIsThePreControlFilter) {
    gParam.gsc_SpeedFilBw = 50.0f;
    gParam.generator_PolePairs = 2;
    // Halving and then multiplying by two pole pairs is exact in float, so the filter receives
    // precisely 303.699951f.
    gsc_Speed = 303.699951f / 2.0f;
    const float g = dt1Gsc * 50.0f;
    const float expected = static_cast<float>(303.699951f * g + (1.0 - g) * 290.0f);
    // Guards the choice of numbers: if both ways of rounding gave the same float, the comparisons
    // below could not tell them apart.
    ASSERT_NE(expected, static_cast<float>(303.699951 * static_cast<double>(g) + (1.0 - g) * 290.0));

    gsc1_SpeedElecCal = 290.0f;
    GSC_SpeedAnglCalc();
    EXPECT_EQ(gsc1_SpeedElecCal, expected);
    const float loopOn = gsc1_SpeedElecCal;

    // The filter state is put back to 290 before each routine, since the call before has
    // overwritten it and the next would otherwise start from a different value.
    gsc1_SpeedElecCal = 290.0f;
    GSC_LowSpeed_SpeedAnglCalc();
    EXPECT_EQ(gsc1_SpeedElecCal, loopOn);

    gsc1_SpeedElecCal = 290.0f;
    GSC_PreControl_Task1();
    EXPECT_EQ(gsc1_SpeedElecCal, loopOn);
}

TEST_F(ControlAngle, LowSpeedModeKeepsTheFluxAngleAndOnlyAdvancesTheCommand) {
    // The feedback angle is an input in this mode. The command is that angle advanced by one run,
    // while the stator angle and the slow correction must keep the values set here.
    gsc_AngElecFbk = 1.25f;
    stator_AngElec = kUnset;
    gsc_AngSlowCorr = 0.3f;
    g_SeqGenContrlBits.FixedAngleBit = 1;  // no fixed-angle handling in this mode
    gParam.gsc_SpeedFilBw = 0;
    GSC_LowSpeed_SpeedAnglCalc();
    EXPECT_EQ(gsc_AngElecFbk, 1.25f);
    EXPECT_EQ(gsc_AngElecCmd, gsc_OmegaElec * dt1Gsc + 1.25f);
    EXPECT_EQ(stator_AngElec, kUnset);
    EXPECT_EQ(gsc_AngSlowCorr, 0.3f);
    EXPECT_EQ(gsc_SpeedFbk, 150.0f);
    // The line-side angle is still calculated in this mode, although the control angle does not
    // use it.
    EXPECT_EQ(lsc_AngElec, 314.0f * -7.5e-5f + 4.0f);
}

}  // namespace
