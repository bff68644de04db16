// Rotor modulation: composition of the voltage command (doubly-fed and
// low-speed), two-level phase references with min-max injection and their
// clamp, pulse timers.
#include <cmath>
#include <cstdint>

#include "RegulationFixture.h"
#include "gsc/GSC_PWM.h"

namespace {

class Modulation : public Regulation {
protected:
    void SetUp() override {
        Regulation::SetUp();
        gParam.gsc_LSigma = 0.002f;
        gParam.gsc_VdImplsGain = 0.4f;
        gsc_Rr = 0.01f;
        gsc_VdcCompRcp = 0.0016f;
        gsc_OmegaElecFf = 30.0f;
        gsc_FluxCmd = 2.0f;
    }
};

// The voltage command: feed-forward + PI + ride-through damping + damping
// gains, into modulation units with the DC and negative-sequence outputs.
TEST_F(Modulation, DoublyFedComposition) {
    gsc_IdCmd0 = 100.0f;
    gsc_IqCmd0 = 40.0f;
    gsc_IdFbk = 90.0f;
    gsc_IdReg = 3.0f;
    gsc_IqReg = -2.0f;
    frt_gsc_VdDampCmd = 0.5f;
    frt_gsc_VqDampCmd = 0.25f;
    SSO_VdCmd = 8.0f;
    SSO_VqCmd = 4.0f;
    gParam.sso_RegGainD = 0.5f;
    gParam.sso_RegGainQ = 0.25f;
    gsc1_IdRegDcOut = 0.01f;
    gsc1_IdRegResOut = 0.02f;
    gsc1_IqRegDcOut = -0.01f;
    gsc1_IqRegResOut = 0.03f;
    gsc_VdFfZ0 = 11.0f;
    gsc_VqFfZ0 = 12.0f;
    gsc1_VdFfZ1 = 13.0f;

    GSC_ComposeModulationIndexCommand();

    const float leak = 0.002f * 100.0f;
    const float vdImpls = (leak - 0.0f) * (0.4f * dt1GscRcp);
    const float vdFlux = 100.0f * 0.01f - 30.0f * 2.0f;
    EXPECT_EQ(gsc_VdImpls, vdImpls);
    EXPECT_EQ(gsc_VdFlux, vdFlux);
    EXPECT_EQ(gsc_VdFfCmd, vdFlux + vdImpls);
    EXPECT_EQ(gsc1_FluxLeakageCmdZ, leak);
    const float vqFf = static_cast<float>(40.0f * 0.01f + 30.0 * 0.002f * 0.5 * (100.0f + 90.0f));
    EXPECT_FLOAT_EQ(gsc_VqFfCmd, vqFf);

    // Default damping switches off: the sub-synchronous term is its gain times its command.
    EXPECT_EQ(SSO_VdOut, 0.5f * 8.0f);
    EXPECT_EQ(SSO_VqOut, 0.25f * 4.0f);
    EXPECT_EQ(gsc_VdFfZ0, gsc_VdFfCmd + 3.0f + 0.5f + 4.0f);
    EXPECT_EQ(gsc_VqFfZ0, gsc_VqFfCmd + -2.0f + 0.25f + 1.0f);
    EXPECT_EQ(gsc1_VdFfZ1, 11.0f);
    EXPECT_EQ(gsc1_VdFfZ2, 13.0f);
    EXPECT_EQ(gsc1_VqFfZ1, 12.0f);
    EXPECT_EQ(gsc_VdCmd, gsc_VdFfZ0);
    EXPECT_EQ(gsc_UdCmd, gsc_VdCmd * 0.0016f + 0.01f + 0.02f);
    EXPECT_EQ(gsc_UqCmd, gsc_VqCmd * 0.0016f + -0.01f + 0.03f);
    EXPECT_EQ(gsc_UCmd2Fil, (gsc_UqCmd * gsc_UqCmd + gsc_UdCmd * gsc_UdCmd) * (gParam.pwm_UCmd2FilBw * dt1Gsc));

    // Same command again: no leakage-flux derivative.
    GSC_ComposeModulationIndexCommand();
    EXPECT_EQ(gsc_VdImpls, 0.0f);
}

// High- and band-pass damping terms: zero at once when the bridge stops,
// resuming from the held filter states.
TEST_F(Modulation, DampingTermsFollowRunning) {
    gParam.sso_HpfEnb = 1;
    gParam.sso_BpfEnb = 1;
    gParam.sso_HpfGainD = 1.0f;
    gParam.sso_BpfGainD = 1.0f;
    gParam.sso_RegGainD = 0;
    stator_PllOmega = 314.15927f;
    gsc_Running = 1;
    gsc_IdFbk = 50.0f;
    for (int k = 0; k < 5; ++k) GSC_ComposeModulationIndexCommand();
    const float heldFil = gsc_IdFbkFil;
    const float heldBpfZ1 = gsc_IdRegFilZ1;
    EXPECT_NE(gsc_IdFbkHPF, 0.0f);
    EXPECT_NE(gsc_IdFbkBPF, 0.0f);
    EXPECT_EQ(SSO_VdOut, gsc_IdFbkHPF + gsc_IdFbkBPF);

    gsc_Running = 0;
    GSC_ComposeModulationIndexCommand();
    EXPECT_EQ(gsc_IdFbkHPF, 0.0f);
    EXPECT_EQ(gsc_IdFbkBPF, 0.0f);
    EXPECT_EQ(SSO_VdOut, 0.0f);
    EXPECT_EQ(gsc_IdFbkFil, heldFil);
    EXPECT_EQ(gsc_IdRegFilZ1, heldBpfZ1);

    gsc_Running = 1;
    GSC_ComposeModulationIndexCommand();
    EXPECT_EQ(gsc_IdFbkFil, heldFil + (50.0f - heldFil) * gParam.sso_FilBw * dt1Gsc);
}

// Low-speed mode: stator-shorted feed-forward and PI only; the ride-through and
// sub-synchronous damping terms do not enter.
TEST_F(Modulation, LowSpeedComposition) {
    gsc_LSigma = 0.003f;
    gsc_Lm = 0.02f;
    gsc_Ls = 0.0005f;
    gsc_LowSpeed_OmegaRotor = 100.0f;
    gsc_LowSpeed_StatorFlux = 1.5f;
    gsc_IdFbk = 20.0f;
    gsc_IqFbk = 30.0f;
    gsc_IdReg = 1.0f;
    gsc_IqReg = 2.0f;
    frt_gsc_VdDampCmd = 100.0f;
    SSO_VdOut = 7.0f;
    gsc_VdImpls = 9.0f;

    GSC_LowSpeed_ComposeModulationIndexCommand();
    const float w = 0.003f * 100.0f;
    const float vd = (-100.0f) * 1.5f * 0.02f / (0.02f + 0.0005f) - 30.0f * w;
    EXPECT_EQ(gsc_VdFfCmd, vd);
    EXPECT_EQ(gsc_VqFfCmd, 20.0f * w);
    EXPECT_EQ(gsc_VdFfZ0, vd + 1.0f);
    EXPECT_EQ(gsc_VqFfZ0, 20.0f * w + 2.0f);
    EXPECT_EQ(gsc_UdCmd, gsc_VdFfZ0 * gsc_VdcCompRcp);
    EXPECT_EQ(SSO_VdOut, 7.0f);
    EXPECT_EQ(gsc_VdImpls, 9.0f);
}

// Two-level references: 2/sqrt(3) scaling in place, min-max zero sequence.
TEST_F(Modulation, PhaseReferencesWithMinMaxInjection) {
    gsc_UaCmd = 0.9f;
    gsc_UbCmd = -0.45f;
    gsc_UcCmd = -0.45f;
    gsc_Ia = 10.0f;
    gsc_Ib = -4.0f;
    gsc_Ic = -6.0f;
    GSC_PWM_CaculateReference();
    EXPECT_NEAR(gsc_UaCmd, 1.0392305f, 1e-6f);
    EXPECT_NEAR(gsc_UbCmd, -0.5196152f, 1e-6f);
    EXPECT_NEAR(gsc1_UnCmd, -0.2598076f, 1e-6f);
    EXPECT_NEAR(gsc_UaCmd1, 0.7794229f, 1e-6f);
    EXPECT_NEAR(gsc_UbCmd1, -0.7794229f, 1e-6f);
    EXPECT_NEAR(gsc_UcCmd1, -0.7794229f, 1e-6f);
    EXPECT_EQ(gsc_UaCmd2, gsc_UaCmd1);
    EXPECT_EQ(gsc_UcCmd2, gsc_UcCmd1);
    EXPECT_EQ(gsc_IaBPF, 10.0f);
    EXPECT_EQ(gsc_IcBPF, -6.0f);
}

// The references are clamped to the float nearest +-0.999999 (not to 1).
TEST_F(Modulation, ReferenceClamp) {
    const float limit = static_cast<float>(0.999999);
    // Commands (x, 0, 0) give references (x', -x', -x') with x' = x * 2/sqrt(3) / 2.
    gsc_UaCmd = 2.0f;
    gsc_UbCmd = 0;
    gsc_UcCmd = 0;
    GSC_PWM_CaculateReference();
    EXPECT_EQ(gsc_UaCmd1, limit);
    EXPECT_EQ(gsc_UbCmd1, -limit);
    EXPECT_EQ(gsc_UcCmd1, -limit);

    // The limit itself lies below 0.999999, so a reference at it stays.
    EXPECT_LT(static_cast<double>(limit), 0.999999);
    EXPECT_EQ(limit, 0.99999899f);
}

// Pulse timers from the three-level counts: P or N time by carrier half, O time
// in both, scaled by the counter tick in simulation.
TEST_F(Modulation, PulseTimers) {
    gsc_tmp_Tap = 100;
    gsc_tmp_Tao = 200;
    gsc_tmp_Tan = 300;
    gsc_tmp_Tcp = 7;
    gsc_tmp_Tcn = 9;
    powerModule_PwmQuantTimer = 0.5f;
    struct Case {
        int32_t simMode, initState;
        float a1, a2, c1;
    };
    const Case cases[] = {
        {0, 1, 100.0f, 200.0f, 7.0f},
        {0, 0, 300.0f, 200.0f, 9.0f},
        {1, 1, 50.0f, 100.0f, 3.5f},
        {1, 0, 150.0f, 100.0f, 4.5f},
    };
    for (const Case& c : cases) {
        gParam.saberSim_SimMode = c.simMode;
        gsc_PwmInitState = c.initState;
        Rotor_PWM_CaculatePulse();
        EXPECT_EQ(gsc1_UaPulsetimer1, c.a1);
        EXPECT_EQ(gsc1_UaPulsetimer2, c.a2);
        EXPECT_EQ(gsc1_UcPulsetimer1, c.c1);
        EXPECT_EQ(gsc1_UbPulsetimer1, 0.0f);
    }
}

}  // namespace
