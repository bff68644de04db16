// Ride-through transient damping (ratio, stationary-frame regulator) and the
// sub-synchronous damping regulator.
#include <cmath>
#include <limits>

#include "RegulationFixture.h"
#include "control/DqTransformation.h"
#include "gsc/SSO.h"

namespace {

class Damping : public Regulation {
protected:
    void SetUp() override {
        Regulation::SetUp();
        gParam.frt_GscDampingEnb = 1;
        gParam.frt_GscDampingIMax = 1000.0f;
        gParam.frt_GscDampingIMin = 100.0f;
        gParam.frt_GscDampIdLim = 40.0f;
        gParam.frt_GscDampIqLim = 60.0f;
        gParam.gsc_IdRegMax = 300.0f;
        gParam.gsc_IqRegMax = 200.0f;
        gsc_IRegEnb = 1;
    }
};

// Damping ratio from the Task2 mean of the high-passed rotor current, 0..1;
// 0 with the loop off, the damping off, or equal current levels at the
// current (not a number otherwise).
TEST_F(Damping, DampingRatio) {
    struct Case {
        float current;
        uint32_t loop;
        int32_t enb;
        float iMin;
        float ratio;
    };
    const Case cases[] = {
        {550.0f, 1, 1, 100.0f, 0.5f},
        {50.0f, 1, 1, 100.0f, 0.0f},
        {2000.0f, 1, 1, 100.0f, 1.0f},
        {550.0f, 0, 1, 100.0f, 0.0f},
        {550.0f, 1, 0, 100.0f, 0.0f},
        {1000.0f, 1, 1, 1000.0f, 0.0f},  // 0 / 0
        {1001.0f, 1, 1, 1000.0f, 1.0f},  // step at the common level
        {std::numeric_limits<float>::quiet_NaN(), 1, 1, 100.0f, 0.0f},
    };
    for (const Case& c : cases) {
        gsc_IMagBPFRotorT2 = c.current;
        gsc_IRegEnb = c.loop;
        gParam.frt_GscDampingEnb = c.enb;
        gParam.frt_GscDampingIMin = c.iMin;
        FRT_GSC_DampingLimit();
        EXPECT_EQ(frt_gsc_IRotorDampRatio, c.ratio) << c.current;
        EXPECT_EQ(gsc_IdRegDampLim, c.ratio * 40.0f);
        EXPECT_EQ(gsc_IqRegDampLim, c.ratio * 60.0f);
        EXPECT_EQ(gsc_IdRegLim, (1.0f - c.ratio) * 300.0f);
        EXPECT_EQ(gsc_IqRegLim, (1.0f - c.ratio) * 200.0f);
    }
}

class TransientDamping : public Damping {
protected:
    void SetUp() override {
        Damping::SetUp();
        gParam.frt_GscDampingMode = 2;
        gParam.frt_GscDampingR = 0.8f;
        gParam.frt_GscDampIdPrpGain = 0.3f;
        gParam.frt_GscDampIqPrpGain = 0.2f;
        gParam.frt_GscDampIdIntGain = 50.0f;
        gParam.frt_GscDampIqIntGain = 50.0f;
        gParam.generator_PolePairs = 0;  // no advance term: frames line up at angle 0
        gStatorContactor_Closed = 1;
        gsc_AngElecCmd = 0;
        gsc_AngEncoder = 0;
        gsc_Ia = 100.0f;
        gsc_Ib = -30.0f;
        gsc_Ic = -70.0f;
    }
};

// Ratio 0: the output is the proportional term on the stationary-frame current,
// the feed-forward and the integrator contribute nothing.
TEST_F(TransientDamping, RatioZeroGivesTheProportionalTerm) {
    frt_gsc_IRotorDampRatio = 0;
    gsc_IdRegDampLim = gsc_IqRegDampLim = 0;
    gsc_IdFbk = 80.0f;
    gsc_IqFbk = -20.0f;
    FRT_GSC_TransientDamping();
    SinCosPair zero;
    gSinCos_SinCos(zero, 0.0);
    float id, iq;
    math_Transformation_Phase2Dq(zero, id, iq, 100.0f, -30.0f);
    EXPECT_EQ(gsc_IdFbkRotor, id);
    EXPECT_EQ(gsc_IdRegDampIntRotor, 0.0f);
    EXPECT_EQ(frt_gsc_VdDampCmd, -0.3f * id);
    EXPECT_EQ(frt_gsc_VqDampCmd, -0.2f * iq);
}

// A constant stationary-frame current at ratio 1 drives the integrators to
// their limits.
TEST_F(TransientDamping, IntegratorsReachTheirLimitsAtRatioOne) {
    frt_gsc_IRotorDampRatio = 1;
    gsc_IdRegDampLim = 40.0f;
    gsc_IqRegDampLim = 60.0f;
    for (int k = 0; k < 2000; ++k) FRT_GSC_TransientDamping();
    EXPECT_EQ(gsc_IdRegDampIntRotor, -40.0f);
    EXPECT_EQ(gsc_IqRegDampIntRotor, -60.0f);  // q current of (100, -30) at angle 0 is positive
    EXPECT_GT(gsc_IqFbkRotor, 0.0f);
    EXPECT_EQ(gsc_IdCmdDampRotorZ, 0.0f);
}

// The high-passed current is rotated into the stationary frame without
// changing its magnitude; forward and reverse angles are opposite.
TEST_F(TransientDamping, StationaryFrameRotation) {
    gParam.generator_PolePairs = 2;
    gsc_AngElecCmd = 1.0f;
    gsc_AngEncoder = 0.5f;
    gsc_IdFbk = 300.0f;
    gsc_IqFbk = 400.0f;
    gsc_IdLPF = gsc_IqLPF = 0;
    gParam.frt_GscDampingHpfBw = 0;  // the low-pass stays at 0: high-pass = current
    FRT_GSC_TransientDamping();
    EXPECT_NEAR(gsc_IMagBPFRotor, 500.0f, 1e-3f);
    const float advance = 2.0f * dt1Gsc / 60.0f;
    EXPECT_EQ(gsc_AngEncoderCmd, -1.0f - 0.5f - advance);
    // The phase route gives the same frame up to the advance term.
    EXPECT_NEAR(gsc_IdFbkBPFRotor1, gsc_IdFbkBPFRotor, 0.01f);
    EXPECT_NEAR(gsc_IqFbkBPFRotor1, gsc_IqFbkBPFRotor, 0.01f);
}

// Damping off or stator contactor open: dq outputs 0; mode 1 forms phase
// voltages and keeps the dq outputs.
TEST_F(TransientDamping, OutputsByModeAndState) {
    frt_gsc_VdDampCmd = frt_gsc_VqDampCmd = 5.0f;
    gStatorContactor_Closed = 0;
    FRT_GSC_TransientDamping();
    EXPECT_EQ(frt_gsc_VdDampCmd, 0.0f);
    EXPECT_EQ(frt_gsc_VqDampCmdRotor, 0.0f);

    gStatorContactor_Closed = 1;
    gParam.frt_GscDampingMode = 1;
    lsc_VdcFbkRcp = 0.001f;
    frt_gsc_VdDampCmd = 5.0f;
    FRT_GSC_TransientDamping();
    EXPECT_EQ(gsc_VaCmdDamp, -0.8f * 100.0f);
    EXPECT_EQ(gsc_UcCmdDamp, 0.001f * (-0.8f * -70.0f));
    EXPECT_EQ(frt_gsc_VdDampCmd, 5.0f);

    gParam.frt_GscDampingMode = 3;
    FRT_GSC_TransientDamping();
    EXPECT_EQ(gsc_UaCmdDamp, 0.0f);
    EXPECT_EQ(frt_gsc_VdDampCmd, 5.0f);
}

class SubSynchronous : public Regulation {
protected:
    void SetUp() override {
        Regulation::SetUp();
        gParam.sso_RegEnb = 1;
        gParam.sso_FilBw = 31.4f;
        gParam.sso_IdRegMax = 30.0f;
        gParam.sso_IqRegMax = 30.0f;
        gParam.sso_IdRegIntGain = 10.0f;
        gParam.sso_IdRegPrpGain = 0.5f;
        gParam.sso_IqRegIntGain = 10.0f;
        gParam.sso_IqRegPrpGain = 0.5f;
        gSinCos_SinCos(SSO_SinCosFbk, 0.3);
        gSinCos_SinCos(gsc_SinCosFbk, 0.3);
    }
};

// A filter gain above 1 makes the input filter a copy; the regulator output is
// clamped after the proportional term is added.
TEST_F(SubSynchronous, FilterCopyAndOutputClamp) {
    gParam.sso_FilBw = 1e6f;
    SSO_IdFbk = 200.0f;
    SSO_IqFbk = -200.0f;
    SSO_CurrentRegulator();
    EXPECT_EQ(SSO_IdFbkFil1, 200.0f);
    EXPECT_EQ(SSO_IdRegErr, -200.0f);
    EXPECT_EQ(SSO_IdReg, -30.0f);
    EXPECT_EQ(SSO_IqReg, 30.0f);
    EXPECT_EQ(SSO_IdRegInt, dt1Gsc * 10.0f * -200.0f);
}

// Only the d output reaches the control frame; with the frames aligned it
// comes back as d.
TEST_F(SubSynchronous, OnlyTheDOutputIsApplied) {
    gParam.sso_FilBw = 1e6f;
    SSO_IdFbk = 0;
    SSO_IqFbk = 20.0f;
    SSO_CurrentRegulator();
    EXPECT_NE(SSO_IqReg, 0.0f);
    EXPECT_EQ(SSO_IdReg, 0.0f);
    EXPECT_NEAR(SSO_VdCmd, 0.0f, 1e-6f);
    EXPECT_NEAR(SSO_VqCmd, 0.0f, 1e-6f);

    SSO_IdFbk = 20.0f;
    SSO_IqFbk = 0;
    SSO_CurrentRegulator();
    EXPECT_NEAR(SSO_VdCmd, SSO_IdReg, 1e-4f);
    EXPECT_NEAR(SSO_VqCmd, 0.0f, 1e-4f);
}

// Switched off: outputs 0, filter and regulator states kept.
TEST_F(SubSynchronous, DisabledKeepsStates) {
    SSO_IdFbk = 20.0f;
    for (int k = 0; k < 3; ++k) SSO_CurrentRegulator();
    const float fil = SSO_IdFbkFil1, integ = SSO_IdRegInt;
    gParam.sso_RegEnb = 0;
    SSO_CurrentRegulator();
    EXPECT_EQ(SSO_VdCmd, 0.0f);
    EXPECT_EQ(SSO_VqCmd, 0.0f);
    EXPECT_EQ(SSO_IdFbkFil1, fil);
    EXPECT_EQ(SSO_IdRegInt, integ);
    // The bounded low-pass step, formed in double.
    gParam.sso_RegEnb = 1;
    SSO_CurrentRegulator();
    const float k = 31.4f * dt1Gsc;
    EXPECT_EQ(SSO_IdFbkFil1, static_cast<float>(fil + static_cast<double>(k) * (20.0 - fil)));
}

}  // namespace
