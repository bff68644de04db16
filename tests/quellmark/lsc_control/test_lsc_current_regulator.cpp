// Line-side current regulator: d clamp, spill into q and the freeze flags, the
// over-modulation integrator, the q command limits with a reverse phase
// sequence, and the negative-sequence and DC-component integrators.
#include <gtest/gtest.h>

#include <cmath>

#include "LscControlSupport.h"
#include "lsc/LSC_CurrentRegulator.h"

namespace {

class LscCurrentRegulator : public ::testing::Test {
protected:
    void SetUp() override {
        lsctest::startController();
        lsc_VdcFbkRcp = 1.0f / 1000.0f;
        lsc_CosAngFbk = 1.0f, lsc_SinAngFbk = 0.0f;
        lsc_Cos2Ang = 1.0f, lsc_Sin2Ang = 0.0f;
        lsc_IqLim = 500.0f;
        lsc_PllOmega = 314.0f;
    }
    // The unclamped d modulation this nominal feed-forward gives with zero
    // currents and states.
    static float dModulationFor(float vnomFf) {
        return static_cast<float>(static_cast<double>(lsc_VdcFbkRcp * -vnomFf) * 1.73205080757);
    }
};

TEST_F(LscCurrentRegulator, ClampedDOutputWithoutSpillFreezesPositiveErrors) {
    gParam.lsc_IdSpillGain = 0.0f;
    lsc_IRegVnomFf = -700.0f;  // d modulation about +1.21
    gParam.lsc_IRegDMax = dModulationFor(-700.0f);  // exactly at the clamp
    LSC_CurrentRegulator();
    EXPECT_EQ(lsc_IRegD, gParam.lsc_IRegDMax);
    EXPECT_EQ(lsc_IRegLim.IRegDPosLimBit, 1u);
    EXPECT_EQ(lsc_IRegLim.IdIntFreezePosBit, 1u);
    EXPECT_EQ(lsc_IdRegSpill, 0.0f);

    // Next run: a positive d error is held, a negative one integrates.
    gParam.lsc_IRegDMax = 1.1f;
    lsc_IdFbk = -10.0f;
    LSC_CurrentRegulator();
    EXPECT_EQ(lsc_IdRegIdInt, 0.0f);
    EXPECT_EQ(lsc_IRegLim.IdIntFreezePosBit, 1u);
    lsc_IdFbk = 10.0f;
    lsc_IRegVnomFf = 0.0f;
    LSC_CurrentRegulator();
    EXPECT_EQ(lsc_IdRegIdInt, -10.0f * gParam.lsc_IdRegIntGain * dt1Lsc);
    EXPECT_EQ(lsc_IRegLim.IdIntFreezePosBit, 0u);
}

TEST_F(LscCurrentRegulator, NegativeFreezeHoldsOnlyNegativeErrors) {
    Bits_SetWord(lsc_IRegLim, 1u << 3);  // IdIntFreezeNegBit from the previous run
    lsc_IdFbk = -10.0f;                  // positive error
    LSC_CurrentRegulator();
    const float afterPositive = 10.0f * gParam.lsc_IdRegIntGain * dt1Lsc;
    EXPECT_EQ(lsc_IdRegIdInt, afterPositive);
    lsc_IRegLim.IdIntFreezeNegBit = 1;
    lsc_IdFbk = 10.0f;  // the reference model still holds the old command
    lsc1_IdCmdZ1 = lsc1_IdCmdZ2 = 0.0f;
    LSC_CurrentRegulator();
    EXPECT_EQ(lsc_IdRegIdInt, afterPositive);
}

TEST_F(LscCurrentRegulator, SpillMovesTheDExcessIntoTheQCommand) {
    struct Case {
        float iqLim;
        bool frozen;
    };
    // Room in q: the excess goes to q and nothing freezes; q at its limit: frozen.
    for (const Case& c : {Case{500.0f, false}, Case{1.0f, true}}) {
        SetUp();
        lsc_IqLim = c.iqLim;
        gParam.lsc_IdSpillGain = 100.0f;
        lsc_IqPowerFactorCmd = 0.0f;
        lsc_IRegVnomFf = -700.0f;
        LSC_CurrentRegulator();
        const float excess = lsc_IRegDUc - gParam.lsc_IRegDMax;
        EXPECT_EQ(lsc_IRegLim.IRegDPosLimBit, 1u);
        EXPECT_EQ(lsc_IdRegSpill, excess);
        EXPECT_EQ(lsc_IdSpillTot, excess * 100.0f + lsc_UdLimOut);
        EXPECT_EQ(lsc_IqCmd, c.frozen ? c.iqLim : lsc_IdSpillTot);
        EXPECT_EQ(lsc_IRegLim.IqCmdPosLimBit, c.frozen ? 1u : 0u);
        EXPECT_EQ(lsc_IRegLim.IdIntFreezePosBit, c.frozen ? 1u : 0u);
    }
}

TEST_F(LscCurrentRegulator, OverModulationIntegratorLowersTheQDemandBeyondMinusOne) {
    lsc_IRegVnomFf = static_cast<float>(1.2 / (1.73205080757 * 1.0e-3));  // d modulation -1.2
    LSC_CurrentRegulator();
    const float perRun = (lsc_IRegDUc + 1.0f) * (100000.0f * dt1Lsc);
    EXPECT_NEAR(perRun, -3.0, 1e-3);
    EXPECT_EQ(lsc_UdLimOut, perRun);
    int runs = 1;
    while (lsc_UdLimOut > gParam.lsc_UdLimOutMin && runs < 5000) {
        LSC_CurrentRegulator();
        ++runs;
    }
    EXPECT_EQ(lsc_UdLimOut, gParam.lsc_UdLimOutMin);
    EXPECT_NEAR(runs, std::ceil(-gParam.lsc_UdLimOutMin / 3.0003), 1);

    // Back inside: recovers toward 0 and never becomes positive.
    lsc_IRegVnomFf = 0.0f;
    for (int i = 0; i < 5000; ++i) LSC_CurrentRegulator();
    EXPECT_EQ(lsc_UdLimOut, 0.0f);
}

TEST_F(LscCurrentRegulator, QCommandLimitsReferToTheCommandBeforeTheReversal) {
    struct Case {
        float demand;
        uint32_t reverse;
        float cmd0;
        unsigned pos, neg;
    };
    const Case cases[] = {
        {600.0f, 0, 500.0f + 5.0f, 1, 0},
        {600.0f, 1, -(500.0f + 5.0f), 1, 0},
        {-600.0f, 1, -(-500.0f + 5.0f), 0, 1},
        {-500.0f, 0, -500.0f + 5.0f, 0, 1},  // exactly at the limit
        {100.0f, 1, -(100.0f + 5.0f), 0, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        gParam.lsc_IqCmdOffset = 5.0f;
        lsc_IqPowerFactorCmd = c.demand;
        lsc_ReverseSequence = c.reverse;
        LSC_CurrentRegulator();
        EXPECT_EQ(lsc_IqCmd0, c.cmd0) << c.demand << " " << c.reverse;
        EXPECT_EQ(lsc_IRegLim.IqCmdPosLimBit, c.pos);
        EXPECT_EQ(lsc_IRegLim.IqCmdNegLimBit, c.neg);
        EXPECT_EQ(lsc1_IqCmdZ1, lsc_IqCmd0);
    }
}

TEST_F(LscCurrentRegulator, QIntegratorHeldByThePreviousRunsClamp) {
    lsc_IqFbk = -20.0f;  // positive q error
    lsc_IRegLim.IRegQPosLimBit = 1;
    LSC_CurrentRegulator();
    EXPECT_EQ(lsc_IqRegIqInt, 0.0f);
    EXPECT_EQ(lsc_IRegLim.IRegQPosLimBit, 0u) << "this run's q output is inside";
    LSC_CurrentRegulator();
    EXPECT_EQ(lsc_IqRegIqInt, 20.0f * gParam.lsc_IqRegIntGain * dt1Lsc);
}

TEST_F(LscCurrentRegulator, ResonantAndDcIntegratorsRampToTheirStrictLimits) {
    gParam.lsc_IdSpillGain = 0.0f;  // no spill: the q error stays 0
    lsc_IdFbk = -1000.0f;           // a constant d error far beyond what the limits allow
    for (int i = 0; i < 400; ++i) LSC_CurrentRegulator();
    EXPECT_EQ(lsc_IdRegRes, gParam.lsc_ResLimDyn);
    EXPECT_EQ(lsc_ResLimDyn, gParam.lsc_ResLimDyn);
    EXPECT_EQ(lsc_IdRegDc, gParam.lsc_IRegDcIntMax);
    EXPECT_EQ(lsc_IqRegResQ, 0.0f);
    // With the frame at angle 0 the gain matrix acts directly on the pair.
    EXPECT_EQ(lsc_IRegResD2, gParam.lsc_IRegResGainQ * lsc_IqRegResQ + gParam.lsc_IRegResGainD * lsc_IdRegRes);
    EXPECT_EQ(lsc_IRegResQ2, gParam.lsc_IRegResGainD * lsc_IqRegResQ - gParam.lsc_IRegResGainQ * lsc_IdRegRes);
    EXPECT_EQ(lsc_IdRegResOut, lsc_IRegResD2 * gParam.lsc_IRegResOutScale);
    EXPECT_EQ(lsc_UdCmd, lsc_IdRegResOut + lsc_IRegD + lsc_IdRegDcOut);
    EXPECT_EQ(lsc_UqCmd, lsc_IqRegResOut + lsc_IRegQ + lsc_IqRegDcOut);
}

TEST_F(LscCurrentRegulator, ErrorTurnsFollowTheDoubleAndSingleAngle) {
    const float c = 0.6f, s = 0.8f;
    lsc_Cos2Ang = c, lsc_Sin2Ang = s;
    lsc_CosAngFbk = s, lsc_SinAngFbk = c;
    lsc_IdFbk = -10.0f, lsc_IqFbk = -5.0f;  // errors (10, 5)
    LSC_CurrentRegulator();
    EXPECT_EQ(lsc_IRegResId2, 10.0f * c - 5.0f * s);
    EXPECT_EQ(lsc_IRegResIq2, 5.0f * c + s * 10.0f);
    EXPECT_EQ(lsc_IRegDcId, 10.0f * s - 5.0f * c);
    EXPECT_EQ(lsc_IRegResDOut, c * lsc_IRegResD2 + s * lsc_IRegResQ2);
    EXPECT_EQ(lsc_IRegResQOut, c * lsc_IRegResQ2 - s * lsc_IRegResD2);
}

TEST_F(LscCurrentRegulator, ReferenceModelAndFeedForwardsUseTheCommandHistory) {
    lsc_IdCmd = 100.0f;
    lsc_IqPowerFactorCmd = 40.0f;
    lsc_IdFfMeld = 80.0f;
    LSC_CurrentRegulator();
    EXPECT_EQ(lsc_IdRegZErr, 0.0f) << "the model still holds the zero history";
    EXPECT_EQ(lsc_IqRegV2Ff, 80.0f * gParam.lsc_LTot * 314.0f);
    LSC_CurrentRegulator();
    LSC_CurrentRegulator();
    EXPECT_EQ(lsc1_IdCmdZ2, 100.0f);
    EXPECT_EQ(lsc_IdCmdZ, lsc1_IdCmdZ1Sc * 100.0f + lsc1_IdCmdZ2Sc * 100.0f);
    EXPECT_EQ(lsc_IqRegVFf, gParam.lsc_RTot * (lsc1_IqCmdA1Sc * 40.0f + lsc1_IqCmdA0Sc * 40.0f) +
                                lsc_LTotDt * (lsc1_IqCmdD1Sc * 40.0f + lsc1_IqCmdD0Sc * 40.0f));
    const float before = lsc_U2Fil;
    LSC_CurrentRegulator();
    EXPECT_EQ(lsc_U2Fil, before + (lsc_UqCmd * lsc_UqCmd + lsc_UdCmd * lsc_UdCmd - before) *
                                      (gParam.pwm_UCmd2FilBw * dt1Lsc));
}

}  // namespace
