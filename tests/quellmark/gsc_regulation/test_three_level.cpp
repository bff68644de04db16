// Three-level (NPC) rotor modulation: sector order, space-vector-equivalent
// duties, carrier-based references with common-mode offset and polarity
// guard, narrow-pulse elimination.
#include <cmath>
#include <cstdint>

#include "RegulationFixture.h"
#include "gsc/GSC_PWM.h"

namespace {

class ThreeLevel : public Regulation {
protected:
    void SetUp() override {
        Regulation::SetUp();
        gsc_UFull = 1000;
        gsc_ZeroStatelimit = 0.01f;
        powerModule_PwmFullLimt = 5;
        gParam.pwm_NpcNarrowPulseElim = 0;
        gParam.pwm_NpcGscBalEnb = 0;
    }
};

// Mid-value injection: the middle command (ties toward a >= b >= c) halved.
TEST_F(ThreeLevel, SpaceVectorReferencesAndSector) {
    struct Case {
        float a, b, c;
        int32_t code;
        float un;
    };
    const Case cases[] = {
        {0.5f, -0.25f, -0.25f, 6, -0.125f},
        {-0.25f, 0.5f, -0.25f, 3, -0.125f},
        {0.1f, 0.2f, 0.3f, 1, 0.1f},
        {0.3f, 0.3f, 0.3f, 7, 0.0f},
    };
    for (const Case& c : cases) {
        gsc_UaCmd = c.a;
        gsc_UbCmd = c.b;
        gsc_UcCmd = c.c;
        NPC_GSC_PWM_CaculateReference_SVPWM_simpl();
        EXPECT_EQ(gsc1_UCmdSeg, c.code);
        EXPECT_EQ(gsc1_UnCmd, c.un);
        EXPECT_EQ(gsc_UaCmd1, static_cast<float>((c.un + c.a) * 1.154700538));
    }
    gsc_UaCmd = 0.5f;
    gsc_UbCmd = -0.25f;
    gsc_UcCmd = -0.25f;
    NPC_GSC_PWM_CaculateReference_SVPWM_simpl();
    EXPECT_NEAR(gsc_UaCmd1, 0.4330127f, 1e-6f);
    EXPECT_NEAR(gsc_UbCmd1, -0.4330127f, 1e-6f);
}

// All commands equal: no phase order, every pulse time 0.
TEST_F(ThreeLevel, EqualCommandsGiveNoPulses) {
    gsc_tmp_Tap = gsc_tmp_Tbo = gsc_tmp_Tcn = 77;
    gsc_UaCmd = gsc_UbCmd = gsc_UcCmd = 0.2f;
    NPC_GSC_PWM_CaculateReference_SVPWM_simpl();
    EXPECT_EQ(gsc1_UCmdSeg, 7);
    for (int64_t t : {gsc_tmp_Tap, gsc_tmp_Tao, gsc_tmp_Tan, gsc_tmp_Tbp, gsc_tmp_Tbo, gsc_tmp_Tbn, gsc_tmp_Tcp,
                      gsc_tmp_Tco, gsc_tmp_Tcn})
        EXPECT_EQ(t, 0);
    EXPECT_EQ(gsc_Imid, 0.0f);
}

// Duties: the largest phase between P and O, the smallest between O and N, the
// middle phase with O = 1 - |Umid| while its current is small (or balancing off).
TEST_F(ThreeLevel, SpaceVectorDuties) {
    gsc_UaCmd = 0.6f;
    gsc_UbCmd = 0.1f;
    gsc_UcCmd = -0.5f;
    gsc_Ia = 30.0f;
    gsc_Ib = 10.0f;  // below the 20 A threshold
    gsc_Ic = -40.0f;
    NPC_GSC_PWM_CaculateReference_SVPWM_simpl();
    const float uMax = gsc_UaCmd1, uMid = gsc_UbCmd1, uMin = gsc_UcCmd1;
    EXPECT_EQ(gsc1_UmaxCmd, uMax);
    EXPECT_EQ(gsc_Imid, 10.0f);
    const auto counts = [](float duty) { return static_cast<int64_t>(duty * 1000.0f); };
    EXPECT_EQ(gsc_tmp_Tap, counts(uMax));
    EXPECT_EQ(gsc_tmp_Tao, counts(1.0f - uMax));
    EXPECT_EQ(gsc_tmp_Tan, 0);
    EXPECT_EQ(gsc_tmp_Tcp, 0);
    EXPECT_EQ(gsc_tmp_Tco, counts(1.0f + uMin));
    EXPECT_EQ(gsc_tmp_Tcn, counts(-uMin));
    const float v = 1.0f - std::fabs(uMid);
    EXPECT_EQ(gsc_tmp_Tbo, counts(v));
    EXPECT_EQ(gsc_tmp_Tbp, counts((1.0f + uMid - v) / 2.0f));
    EXPECT_EQ(gsc_tmp_Tbn, counts((1.0f - uMid - v) / 2.0f));

    // Balancing on and a large middle current: the O time that cancels the
    // neutral-point current, within [minimum O duty, 1 - |Umid|].
    gParam.pwm_NpcGscBalEnb = 1;
    gsc_UaCmd = 0.6f;
    gsc_UbCmd = 0.1f;
    gsc_UcCmd = -0.5f;
    gsc_Ib = 100.0f;
    NPC_GSC_PWM_CaculateReference_SVPWM_simpl();
    float vBal = -((1.0f - uMax) * 30.0f + (1.0f + uMin) * -40.0f) / 100.0f;
    const float w = static_cast<float>(dt1GscRcp * 2e-05);
    if (vBal < w) vBal = w;
    if (vBal > v) vBal = v;
    EXPECT_EQ(gsc_tmp_Tbo, counts(vBal));
}

// A middle-phase O time that is not a number (no currents and a zero current
// threshold) gives defined pulse counts of 0 instead of an undefined conversion.
TEST_F(ThreeLevel, UndefinedOTimeGivesZeroCounts) {
    gParam.pwm_NpcGscBalEnb = 1;
    gParam.pwm_NpcSvpwmIThr = 0;
    gsc_UaCmd = 0.6f;
    gsc_UbCmd = 0.1f;
    gsc_UcCmd = -0.5f;
    gsc_Ia = gsc_Ib = gsc_Ic = 0;
    NPC_GSC_PWM_CaculateReference_SVPWM_simpl();
    EXPECT_EQ(gsc_tmp_Tbp, 0);
    EXPECT_EQ(gsc_tmp_Tbo, 0);
    EXPECT_EQ(gsc_tmp_Tbn, 0);
    EXPECT_GT(gsc_tmp_Tap, 0);
}

// Switch bits and the over-current retry permission.
TEST_F(ThreeLevel, BlockBitsAndRetryPermission) {
    gsc_PwmBlockBits = 0x1u;
    gsc_PwmEnb = 1;
    gsc_Running = 1;
    gParam.pwm_IgbtOverCurrentRetryEnb = 1;
    gsc_IgbtOverCurrentRetryTimeout = 0;
    NPC_GSC_PWM_CaculateReference_SVPWM_simpl();
    EXPECT_EQ(gsc_PwmBlockBits, 0x7Fu);
    EXPECT_EQ(gsc_IgbtOverCurrentRetryEnable, 1u);

    // The carrier method asks for the DFIG or low-speed running flag instead.
    gsc_Running_DFIG = 0;
    gsc_Running_LowSpeed = 0;
    NPC_GSC_PWM_CaculateReference_SPWM();
    EXPECT_EQ(gsc_IgbtOverCurrentRetryEnable, 0u);
    gsc_Running_LowSpeed = 1;
    NPC_GSC_PWM_CaculateReference_SPWM();
    EXPECT_EQ(gsc_IgbtOverCurrentRetryEnable, 1u);
    gsc_IgbtOverCurrentRetryTimeout = 1;
    NPC_GSC_PWM_CaculateReference_SPWM();
    EXPECT_EQ(gsc_IgbtOverCurrentRetryEnable, 0u);
}

// Carrier method without balancing: min-max injected references, quantised,
// with the zero-state limit on the count.
TEST_F(ThreeLevel, CarrierReferencesQuantised) {
    gsc_UaCmd = 0.5f;
    gsc_UbCmd = -0.2f;
    gsc_UcCmd = -0.3f;
    NPC_GSC_PWM_CaculateReference_SPWM();
    EXPECT_EQ(gsc_UaCmd2, gsc_UaCmd1);
    const int64_t qa = static_cast<int64_t>(1000.0f * std::fabs(gsc_UaCmd2));
    EXPECT_EQ(gsc_UaCmdQuant, qa);
    EXPECT_EQ(gsc_tmp_Tap, qa);
    EXPECT_EQ(gsc_tmp_Tan, 0);
    EXPECT_EQ(gsc_tmp_Tao, 1000 - qa);
    const int64_t qc = static_cast<int64_t>(1000.0f * std::fabs(gsc_UcCmd2));
    EXPECT_EQ(gsc_tmp_Tcn, qc);
    EXPECT_EQ(gsc_tmp_Tcp, 0);

    // Full modulation: the count stops at (1 - zero-state limit) of the period.
    gsc_UaCmd2_old = gsc_UbCmd2_old = gsc_UcCmd2_old = 0;
    gsc_UaCmd = 1.0f;
    gsc_UbCmd = -1.0f;
    gsc_UcCmd = 0;
    NPC_GSC_PWM_CaculateReference_SPWM();
    EXPECT_EQ(gsc_UaCmdQuant, static_cast<int64_t>((1.0f - 0.01f) * 1000.0f));
}

// A reference that swings from near one rail to the other polarity in one
// period is held just beside zero for that period.
TEST_F(ThreeLevel, PolarityReversalGuard) {
    struct Case {
        float previous, now, expected;
    };
    const Case cases[] = {
        {0.97f, -0.3f, 0.05f},
        {-0.97f, 0.3f, -0.05f},
        {0.5f, -0.97f, -0.05f},
        {-0.5f, 0.97f, 0.05f},
        {0.5f, -0.3f, -0.3f},
    };
    for (const Case& c : cases) {
        // Commands (x, -x, 0) keep the reference of phase a at x * 2/sqrt(3).
        const float x = static_cast<float>(c.now / 1.154700538);
        gsc_UaCmd = x;
        gsc_UbCmd = -x;
        gsc_UcCmd = 0;
        gsc_UaCmd2_old = c.previous;
        NPC_GSC_PWM_CaculateReference_SPWM();
        if (c.expected == c.now) {
            EXPECT_NEAR(gsc_UaCmd2, c.now, 1e-6f);
        } else {
            EXPECT_EQ(gsc_UaCmd2, c.expected) << c.previous << " -> " << c.now;
        }
        EXPECT_EQ(gsc_UaCmd2_old, gsc_UaCmd2);
    }
}

// Balancing on, middle reference above the offset window: the whole window on
// the first slope; the offset drives the neutral-point current toward zero as
// far as the window allows.
TEST_F(ThreeLevel, CommonModeOffsetOnTheFirstSlope) {
    gParam.pwm_NpcGscBalEnb = 1;
    gParam.pwm_NpcSpwmUMax = 0.97f;
    gsc_ZeroStatelimit = 0;
    gsc_SeqStatus = 4;
    const double k = 1.154700538;
    gsc_UaCmd = static_cast<float>(0.9 / k);
    gsc_UbCmd = static_cast<float>(0.5 / k);
    gsc_UcCmd = static_cast<float>(-0.9 / k);
    gsc_Ia = 10.0f;
    gsc_Ib = 20.0f;
    gsc_Ic = -30.0f;
    NPC_GSC_PWM_CaculateReference_SPWM();
    EXPECT_EQ(gsc1_UCmdSeg, 6);
    EXPECT_NEAR(gsc_Ucm_min, -0.07f, 1e-5f);
    EXPECT_NEAR(gsc_Ucm_max, 0.07f, 1e-5f);
    EXPECT_EQ(gsc_skope1, -60.0f);
    EXPECT_NEAR(gsc_i_np_org, -8.0f, 1e-4f);
    EXPECT_EQ(gsc_SPWM_flag, 1);
    EXPECT_EQ(gsc_SPWM_VcomFlag, 1);
    // Current at the lower window end -8 + 60 x 0.07 = -3.8 A, the best reachable.
    EXPECT_NEAR(gsc_i_np_mod, -3.8f, 1e-4f);
    EXPECT_NEAR(gsc_Vcom, -0.07f, 1e-5f);
    EXPECT_NEAR(gsc_UaCmd2, gsc_UaCmd1 + 0.07f, 1e-5f);
    EXPECT_NEAR(gsc_UbCmd2, gsc_UbCmd1 + 0.07f, 1e-5f);

    // Not in a running state: no offset.
    gsc_SeqStatus = 0;
    gsc_UaCmd2_old = gsc_UbCmd2_old = gsc_UcCmd2_old = 0;
    gsc_UaCmd = static_cast<float>(0.9 / k);
    gsc_UbCmd = static_cast<float>(0.5 / k);
    gsc_UcCmd = static_cast<float>(-0.9 / k);
    NPC_GSC_PWM_CaculateReference_SPWM();
    EXPECT_EQ(gsc_Vcom, 0.0f);
    EXPECT_EQ(gsc_UaCmd2, gsc_UaCmd1);
}

// Narrow-pulse elimination with a minimum pulse of E = 5 counts (F = 6, G = 12,
// H = 9, L = 11) and a period of 1000 counts; the N times are joined across the
// boundary, the P times checked as gaps (carrier direction flag 0).
TEST_F(ThreeLevel, NarrowPulseElimination) {
    struct Case {
        int64_t nNew, nOld, pNew, pOld;
        int64_t nOut, pOut, oOut;
    };
    const Case cases[] = {
        {4, 3, 500, 500, 2, 500, 498},    // joined 7 < 9, old part under 5: 5 counts in all
        {2, 5, 500, 500, 6, 500, 494},    // old part 5: 11 counts in all
        {20, 5, 500, 500, 20, 500, 480},  // joined 25: wide enough
        {0, 0, 997, 996, 0, 999, 1},      // gap 7 < 9, 1000 - 996 + 1 < 6: T - E
        {0, 0, 1000, 990, 0, 999, 1},     // gap 10: T - 2F + 1
        {0, 0, 990, 996, 0, 990, 10},     // gap 14: kept
        {490, 490, 500, 500, 490, 500, 7},  // O of 10 between P and N: widened to trunc(1.3 F)
    };
    gsc_PwmUpState = 0;
    for (const Case& c : cases) {
        gsc_tmp_Tan = c.nNew;
        gsc_tmp_Tan_old = c.nOld;
        gsc_tmp_Tap = c.pNew;
        gsc_tmp_Tap_old = c.pOld;
        NPC_Gsc_narrow_pulse_elimination();
        EXPECT_EQ(gsc_tmp_Tan, c.nOut) << c.nNew << " after " << c.nOld;
        EXPECT_EQ(gsc_tmp_Tap, c.pOut) << c.pNew << " after " << c.pOld;
        EXPECT_EQ(gsc_tmp_Tao, c.oOut);
        EXPECT_EQ(gsc_tmp_Tap_old, gsc_tmp_Tap);
        EXPECT_EQ(gsc_tmp_Tan_old, gsc_tmp_Tan);
        EXPECT_EQ(gsc_tmp_Tao_old, gsc_tmp_Tao);
    }

    // With the carrier direction flag set the roles swap: P joined, N a gap.
    gsc_PwmUpState = 1;
    gsc_tmp_Tbp = 4;
    gsc_tmp_Tbp_old = 3;
    gsc_tmp_Tbn = 500;
    gsc_tmp_Tbn_old = 500;
    NPC_Gsc_narrow_pulse_elimination();
    EXPECT_EQ(gsc_tmp_Tbp, 2);
    EXPECT_EQ(gsc_tmp_Tbn, 500);
}

}  // namespace
