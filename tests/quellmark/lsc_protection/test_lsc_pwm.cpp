// Line-side modulation references, mid-point balancing, pulse timers and the
// three-level neutral-point-clamped modulation of the line bridge.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "lsc/LSC_PWM.h"
#include "params/ControlParamInit.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

namespace {

// Drives the line-side modulation routines through global state: a test seeds commands, feedbacks,
// parameters or earlier counts, calls a routine and compares the globals it leaves. One routine
// turns the three commands into limited references, an order code and a mid-point balancing term;
// two others turn references into positive, zero and negative counts for each phase. The
// narrow-pulse step corrects counts against those of the previous call, and the timer step copies
// counts out. The set-up must run before a test writes its own values. Many float results are
// compared exactly, so the expected values repeat the arithmetic in a fixed order.
class LinePwm : public ::testing::Test {
protected:
    void SetUp() override {
        Parameter_Init();  // defaults and the controller initialisation (task periods)
        lsc_VdcUpFbk = 500.0f;
        lsc_VdcDownFbk = 500.0f;
        // The reciprocal is an input of its own and does not follow the two halves, so a test that
        // changes their sum must change it too. Here 500 + 500 = 1000 gives 1/1000.
        lsc_VdcFbkRcp = 1.0f / 1000.0f;
    }
    static void setCommands(float a, float b, float c) {
        lsc_UaCmd = a;
        lsc_UbCmd = b;
        lsc_UcCmd = c;
    }
};

// Adds in float, multiplies in double and rounds once at the end; another order could differ in
// the last bit and fail the exact comparisons. It leaves out the limit, so it only fits results
// inside ±0.999999.
float expectedReference(float un, float cmd) {
    return static_cast<float>(static_cast<double>(un + cmd) * 1.154700538);
}

// ---------------------------------------------------------------------------
// Zero-sequence injection and references

TEST_F(LinePwm, SegmentCodeSelectsTheMiddleCommandForTheZeroSequence) {
    struct Case {
        float a, b, c;
        int32_t seg;
        float middle;
    };
    // The rows cover the six orders and the all-equal case. Code 7 has no middle phase and counts
    // it as 0, although all commands are 0.2: nothing is injected and each reference is just 0.2
    // scaled.
    const Case cases[] = {
        {-0.3f, 0.0f, 0.3f, 1, 0.0f},    // a < b < c
        {0.0f, 0.3f, -0.3f, 2, 0.0f},    // c < a < b
        {-0.3f, 0.3f, 0.1f, 3, 0.1f},    // a <= c <= b
        {0.3f, -0.3f, 0.1f, 4, 0.1f},    // b < c < a
        {0.1f, -0.3f, 0.3f, 5, 0.1f},    // b < a <= c
        {0.5f, -0.2f, -0.3f, 6, -0.2f},  // c <= b <= a
        {0.2f, 0.2f, 0.2f, 7, 0.0f},     // all equal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "a=" << c.a << " b=" << c.b << " c=" << c.c);
        setCommands(c.a, c.b, c.c);
        LSC_PWM_CaculateReference();
        EXPECT_EQ(lsc1_UCmdSeg, c.seg);
        // Half the middle command is added to all three phases. In the third row the middle is
        // 0.1, so 0.05 is added and phase a goes from -0.3 to -0.25 before scaling.
        const float un = static_cast<float>(0.5 * c.middle);
        EXPECT_EQ(lsc1_UnCmd, un);
        EXPECT_EQ(lsc_UaCmd1, expectedReference(un, c.a));
        EXPECT_EQ(lsc_UbCmd1, expectedReference(un, c.b));
        EXPECT_EQ(lsc_UcCmd1, expectedReference(un, c.c));
    }
}

// The commands sum to 0, so half the middle one equals the negative mean of the largest and
// smallest: -(0.5 - 0.3) / 2 = -0.1. The two rules part when the sum is not 0, as in some rows of
// the previous test.
TEST_F(LinePwm, MinMaxInjectionOfABalancedSet) {
    setCommands(0.5f, -0.2f, -0.3f);
    LSC_PWM_CaculateReference();
    EXPECT_FLOAT_EQ(lsc1_UnCmd, -0.1f);
    EXPECT_NEAR(lsc_UaCmd1, 0.4 * 1.154700538, 1e-6);
    EXPECT_NEAR(lsc_UbCmd1, -0.3 * 1.154700538, 1e-6);
    EXPECT_NEAR(lsc_UcCmd1, -0.4 * 1.154700538, 1e-6);
}

TEST_F(LinePwm, ReferencesStopAtTheFloatNearestPointNineNineNineNineNineNine) {
    setCommands(1.0f, 0.0f, -1.0f);  // ±1.1547 after scaling
    LSC_PWM_CaculateReference();
    const float lim = static_cast<float>(0.999999);
    EXPECT_EQ(lsc_UaCmd1, lim);
    EXPECT_LT(lsc_UaCmd1, 1.0f);
    // Neighbouring floats just below 1 are about 6e-8 apart, so a tolerance of 1e-10 admits a
    // single float value.
    EXPECT_NEAR(lsc_UaCmd1, 0.9999989867, 1e-10);
    EXPECT_EQ(lsc_UbCmd1, 0.0f);
    EXPECT_EQ(lsc_UcCmd1, -lim);
}

// ---------------------------------------------------------------------------
// Mid-point error filter and balancing

TEST_F(LinePwm, BalancingRunsWithTheCurrentLoopAndEitherBalancingMember) {
    struct Case {
        int32_t lscBal, gscBal;
        uint32_t iRegEnb;
        bool active;
    };
    // Either member switches the balancing on for this side, but only with the value 1: the last
    // row shows that 2 does not count. Without the current loop both members together have no
    // effect.
    const Case cases[] = {
        {1, 0, 1, true}, {0, 1, 1, true}, {1, 1, 1, true}, {0, 0, 1, false}, {1, 1, 0, false}, {2, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "P1249=" << c.lscBal << " P1250=" << c.gscBal << " IRegEnb=" << c.iRegEnb);
        gParam.pwm_NpcLscBalEnb = c.lscBal;
        gParam.pwm_NpcGscBalEnb = c.gscBal;
        lsc_IRegEnb = c.iRegEnb;
        lsc_VdcUpFbk = 510.0f;
        lsc_VdcDownFbk = 490.0f;
        // The call overwrites its own filter state, so it is seeded again for each row. Filter
        // state and history differ (0.01 and 0.004), which shows which of them the difference is
        // taken from.
        lsc_VdcErrFil = 0.01f;
        lsc_VdcErrFil_1 = 0.004f;
        lsc_d_VdcErrFil = 0.123f;
        lsc_dVdc_PI = 0.2f;

        LSC_PWM_CaculateReference();

        const float err = (510.0f - 490.0f) * (1.0f / 1000.0f);
        EXPECT_EQ(lsc_VdcErr, err);
        // A first-order step from the old state toward the new error, here from 0.01 toward 0.02.
        // It is checked ahead of the branch because the filter also runs while balancing is off.
        const float fil = (err - 0.01f) * (gParam.lsc_VdcHalfFilBw * dt1Lsc) + 0.01f;
        EXPECT_EQ(lsc_VdcErrFil, fil);
        if (c.active) {
            const float d = fil - 0.004f;
            EXPECT_EQ(lsc_d_VdcErrFil, d);
            // The term is built up in increments: the previous value 0.2 plus an integral share of
            // the new filter output plus a proportional share of its change. The previous output
            // therefore acts as the integrator and must survive between calls.
            EXPECT_EQ(lsc_dVdc_PI, dt1Lsc * gParam.pwm_NpBalIntGain * fil + gParam.pwm_NpBalPrpGain * d + 0.2f);
            EXPECT_EQ(lsc_VdcErrFil_1, fil);
        } else {
            // Switching off clears the term but freezes the history and the last difference. The
            // first difference after switching on again is therefore taken against the old history
            // value.
            EXPECT_EQ(lsc_dVdc_PI, 0.0f);
            EXPECT_EQ(lsc_VdcErrFil_1, 0.004f);
            EXPECT_EQ(lsc_d_VdcErrFil, 0.123f);
        }
    }
}

TEST_F(LinePwm, BalancingTermIsLimitedToPlusMinusP1252) {
    gParam.pwm_NpcLscBalEnb = 1;
    lsc_IRegEnb = 1;
    for (float sign : {1.0f, -1.0f}) {
        // The halves become 600 and 400 or the reverse, an error of ±0.2. The filter state already
        // sits there, so it does not move and the seeded 0.7 has to be cut by the limit on either
        // side.
        lsc_VdcUpFbk = 500.0f + sign * 100.0f;
        lsc_VdcDownFbk = 500.0f - sign * 100.0f;
        lsc_VdcErrFil = sign * 0.2f;
        lsc_VdcErrFil_1 = 0.0f;
        lsc_dVdc_PI = sign * 0.7f;
        LSC_PWM_CaculateReference();
        EXPECT_EQ(lsc_dVdc_PI, sign * gParam.pwm_NpBalMax);
    }
}

TEST_F(LinePwm, EqualHalvesLetTheFilteredErrorDecay) {
    lsc_VdcErrFil = 0.05f;
    LSC_PWM_CaculateReference();
    EXPECT_EQ(lsc_VdcErr, 0.0f);
    EXPECT_EQ(lsc_VdcErrFil, (0.0f - 0.05f) * (gParam.lsc_VdcHalfFilBw * dt1Lsc) + 0.05f);
    EXPECT_LT(lsc_VdcErrFil, 0.05f);
}

// A discharged DC link has an infinite reciprocal; the mid-point error is then
// 0 and the filter and the balancing term stay usable after precharge.
TEST_F(LinePwm, DischargedDcLinkLeavesTheBalancingFinite) {
    gParam.pwm_NpcLscBalEnb = 1;
    lsc_IRegEnb = 1;
    const float inf = std::numeric_limits<float>::infinity();
    // Each pair sums to 0, which is why the reciprocal is infinite. The plain product would be NaN
    // for 0 × inf and ±inf for the differences 6 and -4, and a recursive filter would carry such a
    // value into all later calls.
    const float halves[][2] = {{0.0f, 0.0f}, {3.0f, -3.0f}, {-2.0f, 2.0f}};
    for (const auto& h : halves) {
        lsc_VdcUpFbk = h[0];
        lsc_VdcDownFbk = h[1];
        lsc_VdcFbkRcp = inf;
        LSC_PWM_CaculateReference();
        EXPECT_EQ(lsc_VdcErr, 0.0f);
        EXPECT_TRUE(std::isfinite(lsc_VdcErrFil));
        EXPECT_TRUE(std::isfinite(lsc_dVdc_PI));
    }
    // After precharge the filter follows the error again.
    lsc_VdcUpFbk = 520.0f;
    lsc_VdcDownFbk = 480.0f;
    lsc_VdcFbkRcp = 1.0f / 1000.0f;
    LSC_PWM_CaculateReference();
    EXPECT_GT(lsc_VdcErrFil, 0.0f);
}

// ---------------------------------------------------------------------------
// Pulse timers

TEST_F(LinePwm, PulseTimersTakeTheCountsOfTheCarrierHalf) {
    // The nine counts all differ, so a mixed-up phase or level shows up in the timers.
    lsc_tmp_Tap = 12742;
    lsc_tmp_Tao = 11;
    lsc_tmp_Tan = 12;
    lsc_tmp_Tbp = 21;
    lsc_tmp_Tbo = 22;
    lsc_tmp_Tbn = 23;
    lsc_tmp_Tcp = 31;
    lsc_tmp_Tco = 32;
    lsc_tmp_Tcn = 33;
    struct Case {
        int32_t simMode, initState;
        float q;
        int64_t a1, b1, c1;
    };
    const float tick = powerModule_PwmQuantTimer;
    ASSERT_EQ(tick, 1.33333335e-8f);
    // The first timer takes the positive count when the state is 1 and the negative count when it
    // is 0; the second takes the zero count in both. Mode 0 passes raw counts, while modes 1 and 3
    // multiply by the tick, so 12742 becomes about 1.699e-4.
    const Case cases[] = {
        {0, 1, 1.0f, 12742, 21, 31},
        {0, 0, 1.0f, 12, 23, 33},
        {1, 1, tick, 12742, 21, 31},
        {3, 0, tick, 12, 23, 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "P5=" << c.simMode << " half=" << c.initState);
        gParam.saberSim_SimMode = c.simMode;
        lsc_PwmInitState = c.initState;
        LSC_PWM_PulseCal();
        EXPECT_EQ(lsc1_UaPulsetimer1, static_cast<float>(c.a1) * c.q);
        EXPECT_EQ(lsc1_UbPulsetimer1, static_cast<float>(c.b1) * c.q);
        EXPECT_EQ(lsc1_UcPulsetimer1, static_cast<float>(c.c1) * c.q);
        EXPECT_EQ(lsc1_UaPulsetimer2, 11.0f * c.q);
        EXPECT_EQ(lsc1_UbPulsetimer2, 22.0f * c.q);
        EXPECT_EQ(lsc1_UcPulsetimer2, 32.0f * c.q);
    }
    // Going back to mode 0 after the scaled modes must give the raw count again, with no scaling
    // left over.
    gParam.saberSim_SimMode = 0;
    lsc_PwmInitState = 1;
    LSC_PWM_PulseCal();
    EXPECT_EQ(lsc1_UaPulsetimer1, 12742.0f);
}

// No count is written here, so the test relies on the counts being 0 after the set-up.
TEST_F(LinePwm, PulseTimersAreZeroWithoutThreeLevelCounts) {
    for (int32_t half : {0, 1}) {
        lsc_PwmInitState = half;
        LSC_PWM_PulseCal();
        for (float t : {lsc1_UaPulsetimer1, lsc1_UbPulsetimer1, lsc1_UcPulsetimer1, lsc1_UaPulsetimer2,
                        lsc1_UbPulsetimer2, lsc1_UcPulsetimer2})
            EXPECT_EQ(t, 0.0f);
    }
}

// ---------------------------------------------------------------------------
// Three-level modulation

class ThreeLevel : public LinePwm {
protected:
    void SetUp() override {
        // The base set-up goes first, so that nothing it initialises can overwrite the values
        // below.
        LinePwm::SetUp();
        lsc_UFull = 12742;
        powerModule_PwmFullLimt = 374;  // L = 375, T = 562, G = 749
        lsc_ZeroStatelimit = 0.0f;
        // State 0 applies the pulse rule to the negative count and the gap rule to the positive
        // one; state 1 swaps them.
        lsc_PwmUpState = 0;
    }
    static void setOld(int64_t p, int64_t o, int64_t n) {
        lsc_tmp_Tap_old = p;
        lsc_tmp_Tao_old = o;
        lsc_tmp_Tan_old = n;
    }
};

TEST_F(ThreeLevel, PulseRuleSnapsTwoAdjacentNarrowPulses) {
    struct Case {
        int64_t n, nOld, expected;
    };
    // The rule looks at the sum S of the new and the previous count. Inside the window S is moved
    // to 374 or 749 by changing the new count alone: 374 - 100 = 274 and 749 - 100 = 649.
    const Case cases[] = {
        {300, 100, 274},  // S = 400 -> 374
        {500, 100, 649},  // S = 600 -> 749
        {273, 100, 273},  // S = 373 outside the window
        {651, 100, 651},  // S = 751 outside the window
        {350, 380, 369},  // S = 730, old pulse already wide -> G
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n=" << c.n << " old=" << c.nOld);
        // The positive count is 6000 before and now, a gap of 2 × 12742 - 12000 = 13484. That is
        // far outside the window, so only the negative count can change.
        setOld(6000, 0, c.nOld);
        lsc_tmp_Tap = 6000;
        lsc_tmp_Tan = c.n;
        lsc_tmp_Tao = 0;
        NPC_Lsc_narrow_pulse_elimination();
        EXPECT_EQ(lsc_tmp_Tan, c.expected);
        EXPECT_EQ(lsc_tmp_Tap, 6000);
        const int64_t zero = 12742 - 6000 - c.expected;
        EXPECT_EQ(lsc_tmp_Tao, zero < 3 * 375 ? 3 * 375 : zero);
        // The corrected counts, not the requested ones, become the history for the next call.
        EXPECT_EQ(lsc_tmp_Tan_old, lsc_tmp_Tan);
        EXPECT_EQ(lsc_tmp_Tao_old, lsc_tmp_Tao);
    }
}

TEST_F(ThreeLevel, GapRuleSnapsTheTimeBetweenTwoPulses) {
    const int64_t U = 12742;
    struct Case {
        int64_t p, pOld, expected;
    };
    // The gap is what both positive counts leave free, 2U - p - pOld. For 12442 it is 300 + 100 =
    // 400; cutting it to 374 raises the count to 12468, while widening 600 to 749 lowers 12242 to
    // 12093.
    const Case cases[] = {
        {12442, U - 100, 2 * U - 374 - (U - 100)},  // gap 400 -> 374
        {12242, U - 100, 2 * U - (U - 100) - 749},  // gap 600 -> 749
        {12470, U - 100, 12470},                    // gap 372, outside
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "p=" << c.p);
        setOld(c.pOld, 0, 0);
        lsc_tmp_Tap = c.p;
        lsc_tmp_Tan = 0;
        NPC_Lsc_narrow_pulse_elimination();
        EXPECT_EQ(lsc_tmp_Tap, c.expected);
        // With no negative count the zero time is simply the rest and may be short: 274 stays
        // below the 1125 that applies to a phase using both outer levels.
        EXPECT_EQ(lsc_tmp_Tao, U - c.expected);
    }
}

TEST_F(ThreeLevel, CarrierDirectionSwapsTheRules) {
    lsc_PwmUpState = 1;
    setOld(100, 0, 12742 - 100);
    lsc_tmp_Tap = 300;    // pulse rule: 400 -> 374
    lsc_tmp_Tan = 12442;  // gap rule: 400 -> 374
    NPC_Lsc_narrow_pulse_elimination();
    EXPECT_EQ(lsc_tmp_Tap, 274);
    EXPECT_EQ(lsc_tmp_Tan, 2 * 12742 - 374 - (12742 - 100));
}

// Phase a leaves 12742 - 6000 - 5742 = 1000 counts, which is raised to 3 × 375 = 1125. Phase b
// keeps its 6742.
TEST_F(ThreeLevel, PhaseUsingBothOuterLevelsKeepsAMinimumNeutralTime) {
    setOld(6000, 0, 5742);
    lsc_tmp_Tap = 6000;
    lsc_tmp_Tan = 5742;  // zero count 1000
    lsc_tmp_Tbp = 6000;
    lsc_tmp_Tbn = 0;  // one outer level only: zero count stays
    lsc_tmp_Tbp_old = 6000;
    NPC_Lsc_narrow_pulse_elimination();
    EXPECT_EQ(lsc_tmp_Tao, 1125);
    EXPECT_EQ(lsc_tmp_Tbo, 12742 - 6000);
}

TEST_F(ThreeLevel, SpaceVectorWithoutOrderGivesNoCounts) {
    gParam.pwm_NpcNarrowPulseElim = 0.0f;
    for (int32_t seg : {0, 7}) {
        lsc1_UCmdSeg = seg;
        // The seeds touch each phase and each level once, so the zeros prove that the counts are
        // cleared and not merely left alone.
        lsc_tmp_Tap = lsc_tmp_Tbo = lsc_tmp_Tcn = 99;
        NPC_LSC_PWM_CaculateReference_SVPWM_simpl();
        for (int64_t v : {lsc_tmp_Tap, lsc_tmp_Tao, lsc_tmp_Tan, lsc_tmp_Tbp, lsc_tmp_Tbo, lsc_tmp_Tbn, lsc_tmp_Tcp,
                          lsc_tmp_Tco, lsc_tmp_Tcn})
            EXPECT_EQ(v, 0);
    }
}

int64_t ticks(float fraction) { return static_cast<int64_t>(static_cast<float>(12742) * fraction); }

TEST_F(ThreeLevel, SpaceVectorWithoutBalancingUsesThePlainMiddleDuty) {
    gParam.pwm_NpcLscBalEnb = 0;
    gParam.pwm_NpcNarrowPulseElim = 0.0f;
    lsc_UaCmd1 = 0.6f;   // largest
    lsc_UbCmd1 = 0.1f;   // middle
    lsc_UcCmd1 = -0.7f;  // smallest
    lsc1_UCmdSeg = 6;
    lsc_Ia = 5.0f;
    lsc_Ib = 100.0f;
    lsc_Ic = -105.0f;
    // The balancing term and the currents are deliberately not 0: with balancing off they must
    // leave the middle duty at 1 - 0.1 = 0.9.
    lsc_dVdc_PI = 0.3f;
    lsc_PwmEnb = 1;
    lsc_Running = 1;
    lsc_PwmBlockBits = 1;
    NPC_LSC_PWM_CaculateReference_SVPWM_simpl();
    EXPECT_EQ(lsc1_UmaxCmd, 0.6f);
    EXPECT_EQ(lsc_Imid, 100.0f);
    EXPECT_EQ(lsc1_UminCmd, -0.7f);
    // largest
    EXPECT_EQ(lsc_tmp_Tap, ticks(0.6f));
    EXPECT_EQ(lsc_tmp_Tao, ticks(1.0f - 0.6f));
    EXPECT_EQ(lsc_tmp_Tan, 0);
    // middle: zero = 1 - |Umid|, positive = Umid
    const float g = 1.0f - 0.1f;
    EXPECT_EQ(lsc_tmp_Tbo, ticks(g));
    EXPECT_EQ(lsc_tmp_Tbp, ticks((1.0f + 0.1f - g) / 2));
    EXPECT_EQ(lsc_tmp_Tbn, ticks((1.0f - 0.1f - g) / 2));
    EXPECT_EQ(lsc_tmp_Tbn, 0);
    // smallest
    EXPECT_EQ(lsc_tmp_Tcp, 0);
    EXPECT_EQ(lsc_tmp_Tco, ticks(1.0f - 0.7f));
    EXPECT_EQ(lsc_tmp_Tcn, ticks(0.7f));
    // bridge enables and over-current retry enable
    EXPECT_EQ(lsc_PwmBlockBits, 0x7Fu);
    EXPECT_EQ(lsc_IgbtOverCurrentRetryEnable, gParam.pwm_IgbtOverCurrentRetryEnb != 0 ? 1u : 0u);
}

TEST_F(ThreeLevel, SpaceVectorCancelsTheMidPointCurrentAndRespectsTheMinimumDuty) {
    gParam.pwm_NpcLscBalEnb = 1;
    gParam.pwm_NpcNarrowPulseElim = 0.0f;
    gParam.pwm_NpcSvpwmIThr = 20.0f;
    lsc_UaCmd1 = 0.6f;
    lsc_UbCmd1 = 0.1f;
    lsc_UcCmd1 = -0.7f;
    lsc1_UCmdSeg = 6;
    lsc_dVdc_PI = 0.0f;
    // The outer phases' mid-point currents cancel: g = 0 before the bounds.
    lsc_Ia = 3.0f / 0.4f;   // (1 - Umax) * Imax = 3
    lsc_Ic = -3.0f / 0.3f;  // (1 + Umin) * Imin = -3
    // The middle current of 50 lies above the threshold of 20, so the computed duty is used. It
    // comes out as 0 and is raised to the minimum.
    lsc_Ib = 50.0f;
    NPC_LSC_PWM_CaculateReference_SVPWM_simpl();
    const float gMin = static_cast<float>(dt1LscRcp * 2e-5);
    EXPECT_EQ(lsc_tmp_Tbo, ticks(gMin));
}

// A threshold of 0 lets a converter without current reach the division 0/0;
// it then takes the plain duty instead of an undefined one.
TEST_F(ThreeLevel, SpaceVectorWithoutAnyCurrentAndZeroThresholdTakesThePlainDuty) {
    gParam.pwm_NpcLscBalEnb = 1;
    gParam.pwm_NpcNarrowPulseElim = 0.0f;
    gParam.pwm_NpcSvpwmIThr = 0.0f;
    lsc_UaCmd1 = 0.6f;
    lsc_UbCmd1 = 0.1f;
    lsc_UcCmd1 = -0.7f;
    lsc1_UCmdSeg = 6;
    lsc_Ia = lsc_Ib = lsc_Ic = 0.0f;
    lsc_dVdc_PI = 0.0f;
    NPC_LSC_PWM_CaculateReference_SVPWM_simpl();
    EXPECT_EQ(lsc_tmp_Tbo, ticks(1.0f - 0.1f));
    EXPECT_EQ(lsc_tmp_Tbp, ticks((1.0f + 0.1f - (1.0f - 0.1f)) / 2));
}

TEST_F(ThreeLevel, SpaceVectorKeepsTheReferencesOffTheOuterLevels) {
    gParam.pwm_NpcNarrowPulseElim = 0.0f;
    lsc_ZeroStatelimit = 0.1f;
    lsc_UaCmd1 = 0.95f;
    lsc_UbCmd1 = 0.0f;
    lsc_UcCmd1 = -0.95f;
    lsc1_UCmdSeg = 6;
    NPC_LSC_PWM_CaculateReference_SVPWM_simpl();
    // The limit is written back into the reference globals themselves, so later readers see 0.9
    // and not the requested 0.95.
    EXPECT_EQ(lsc_UaCmd1, 1.0f - 0.1f);
    EXPECT_EQ(lsc_UcCmd1, -(1.0f - 0.1f));
}

TEST_F(ThreeLevel, CarrierPolarityGuard) {
    struct Case {
        float old, now, expected;
    };
    // A sign change straight from a value near an outer level is held at 0.05 on the old side.
    // From 0.9 the change passes, and so does 0.96 to 0.5, which keeps its sign.
    const Case cases[] = {{0.96f, -0.1f, 0.05f}, {-0.96f, 0.2f, -0.05f}, {0.9f, -0.1f, -0.1f}, {0.96f, 0.5f, 0.5f}};
    gParam.pwm_NpcLscBalEnb = 0;
    gParam.pwm_NpcNarrowPulseElim = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.old << " -> " << c.now);
        lsc_UaCmd2_old = c.old;
        lsc_UaCmd1 = c.now;
        NPC_LSC_PWM_CaculateReference_SPWM_Simp1();
        EXPECT_EQ(lsc_UaCmd2, c.expected);
        // The held value becomes the history. As 0.05 is far from the outer level, the next call
        // may cross zero, so the guard delays the change by one call.
        EXPECT_EQ(lsc_UaCmd2_old, c.expected);
    }
}

TEST_F(ThreeLevel, CarrierQuantisationCarriesTheFractionOfATick) {
    gParam.pwm_NpcLscBalEnb = 1;
    gParam.pwm_NpcNarrowPulseElim = 0.0f;
    lsc_PwmEnb = 1;
    lsc_VdcErrFil = 0.0f;  // no offset
    lsc1_UCmdSeg = 6;
    lsc_UaCmd1 = 0.5f;
    lsc_UbCmd1 = 0.0f;
    lsc_UcCmd1 = -0.5f;
    NPC_LSC_PWM_CaculateReference_SPWM_Simp1();
    EXPECT_EQ(lsc_Vcom, 0.0f);
    EXPECT_EQ(lsc_tmp_Tap, 6371);
    EXPECT_EQ(lsc_tmp_Tao, 6371);
    EXPECT_EQ(lsc_tmp_Tan, 0);
    EXPECT_EQ(lsc_UaCmdQuant, 6371);
    EXPECT_EQ(lsc_UaCmdFrac, 0.0f);
    EXPECT_EQ(lsc_tmp_Tcn, 6371);
    EXPECT_EQ(lsc_tmp_Tcp, 0);
    EXPECT_EQ(lsc_tmp_Tco, 6371);

    // 0.51 tick above 6371: the count stays, the carry raises the next half.
    lsc_UaCmd1 = 6371.51f / 12742.0f;
    NPC_LSC_PWM_CaculateReference_SPWM_Simp1();
    EXPECT_EQ(lsc_tmp_Tap, 6371);
    EXPECT_NEAR(lsc_UaCmdFrac, 0.51f, 1e-3f);
    NPC_LSC_PWM_CaculateReference_SPWM_Simp1();
    EXPECT_EQ(lsc_tmp_Tap, 6372);

    // PWM off clears the carries.
    lsc_PwmEnb = 0;
    NPC_LSC_PWM_CaculateReference_SPWM_Simp1();
    EXPECT_EQ(lsc_tmp_Tap, 6371);
}

TEST_F(ThreeLevel, CarrierCountIsLimitedButTheCarryKeepsOnlyTheTruncation) {
    gParam.pwm_NpcLscBalEnb = 0;
    gParam.pwm_NpcNarrowPulseElim = 0.0f;
    lsc_PwmEnb = 1;
    lsc_ZeroStatelimit = 0.1f;
    lsc_UaCmd1 = 0.999f;
    NPC_LSC_PWM_CaculateReference_SPWM_Simp1();
    const float v = 12742.0f * 0.999f;
    EXPECT_EQ(lsc_tmp_Tap, static_cast<int64_t>((1.0f - 0.1f) * 12742.0f));
    // The request is 12729.26 counts and the limit allows 11467. Only the fraction of about 0.26
    // is carried; carrying the whole difference of some 1262 counts would pile up while the limit
    // holds.
    EXPECT_EQ(lsc_UaCmdFrac, v - static_cast<float>(static_cast<int64_t>(v)));
}

TEST_F(ThreeLevel, CarrierOffsetSteersTheMidPointCurrent) {
    gParam.pwm_NpcLscBalEnb = 1;
    gParam.pwm_NpcNarrowPulseElim = 0.0f;
    gParam.pwm_NpcVdcDeltaGain = 2.0f;
    gParam.pwm_NpcVdcDeltaMax = 0.1f;
    gParam.pwm_NpcSpwmUMax = 0.97f;
    // Predicted mid-point currents: i(0) = -2.5, i(+0.1) = -4.5, i(-0.1) = -0.5.
    struct Case {
        float errFil, ua;
        float vcom;
    };
    // The prediction sums (1 - |u + offset|) × current over the phases: without offset 0.5 × 10 -
    // 0.8 × 5 - 0.7 × 5 = -2.5. The last row allows only 0.02, because 0.95 may rise no further
    // than 0.97.
    const Case cases[] = {
        {0.05f, 0.5f, 0.1f},                 // upper half high: smallest current
        {-0.05f, 0.5f, -0.1f},               // lower half high: largest current
        {0.05f, 0.95f, 0.97f - 0.95f},       // largest phase kept inside the outer level
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fil=" << c.errFil << " ua=" << c.ua);
        lsc_VdcErrFil = c.errFil;
        lsc_UaCmd1 = c.ua;
        lsc_UbCmd1 = -0.2f;
        lsc_UcCmd1 = -0.3f;
        lsc1_UCmdSeg = 6;
        lsc_Ia = 10.0f;
        lsc_Ib = -5.0f;
        lsc_Ic = -5.0f;
        // Clears the history on each pass so that the polarity guard cannot alter the references.
        lsc_UaCmd2_old = lsc_UbCmd2_old = lsc_UcCmd2_old = 0.0f;
        NPC_LSC_PWM_CaculateReference_SPWM_Simp1();
        EXPECT_FLOAT_EQ(lsc_VdcDelta, 0.1f);
        EXPECT_FLOAT_EQ(lsc_Vcom, c.vcom);
        EXPECT_EQ(lsc_UaCmd2, c.ua + lsc_Vcom);
    }
}

}  // namespace
