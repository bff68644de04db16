// DC-link voltage regulator, pre-control and the over-current retry timer.
#include <gtest/gtest.h>

#include <cmath>

#include "LscControlSupport.h"
#include "lsc/GridControl_PreControl.h"
#include "lsc/LSC_DCLinkVReg.h"

namespace {

// Puts the DC-link regulator at rest before each test: reference, target and measured voltage are
// all 1073 V, the feed-forward is off and the current limits are a wide 2000 A either way. A test
// then disturbs one quantity, and whatever appears in lsc_IdCmd comes from that disturbance.
class LscDcLink : public ::testing::Test {
protected:
    // Tests also call this inside their loops to get a fresh controller. It reloads the whole
    // load-time state first, so a case must set its parameters and inputs after the call or they
    // are lost.
    void SetUp() override {
        lsctest::startController();
        gParam.lsc_VdcRefDynEnb = 0;
        gParam.lsc_VdcRefNom = 1073.0f;
        gParam.lsc_RotorPowerFfEnb = 0;
        lsc_IdPosLim = 2000.0f, lsc_IdNegLim = -2000.0f;
        lsc_VdcReg = 1073.0f;
        lsc_VRegRef = 1073.0f;
    }
};

// The reference may move by dt1Lsc x slew rate per run, about 0.583 V here. The 27 V from 1073 to
// 1100 make 46.3 such steps, so run 47 is a shortened one that must land exactly on the target.
// The loop compares for equality, and its bound of 100 ends it if the reference overshoots or
// stalls.
TEST_F(LscDcLink, ReferenceSlewsToANewTarget) {
    gParam.lsc_VdcRefSlewRate = 3888.0f;
    gParam.lsc_VdcRefNom = 1100.0f;
    int runs = 0;
    while (lsc_VRegRef != 1100.0f && runs < 100) {
        LSC_DCLinkVReg();
        ++runs;
        if (runs == 1) {
            EXPECT_EQ(lsc1_VdcRefDeltMax, dt1Lsc * 3888.0f);
            EXPECT_NEAR(lsc_VRegRef - 1073.0f, 0.583, 1e-3);
        }
    }
    EXPECT_EQ(runs, 47);
    EXPECT_EQ(lsc_VdcRef, 1100.0f);
}

// Only the value 1 selects the dynamic reference; 2 falls back to the nominal one, so the selector
// is not a plain non-zero test. lsc_VdcRef is the target before slewing, which is why one run is
// enough to see it.
TEST_F(LscDcLink, TargetIsTheDynamicReferenceOnlyWhenSelected) {
    lsc_VdcRefcmd = 1150.0f;
    for (int32_t sel : {0, 1, 2}) {
        gParam.lsc_VdcRefDynEnb = sel;
        LSC_DCLinkVReg();
        EXPECT_EQ(lsc_VdcRef, sel == 1 ? 1150.0f : 1073.0f) << sel;
    }
}

// With the limit flag left by the previous run, the reference is brought down to the measured
// voltage plus the rise that the remaining current allows. That rise is the headroom of the
// integrator below lsc_IdMax, turned into volts by lsc_VRegGainRcp, plus a fixed margin.
TEST_F(LscDcLink, ReferencePulledDownWhileTheCommandSitsAtItsPositiveLimit) {
    lsc_VRegRef = 1073.0f;
    lsc_VdcReg = 973.0f;
    lsc_IRegLim.IdCmdPosLimBit = 1;
    lsc_VRegIdInt = 1000.0f;
    LSC_DCLinkVReg();
    const float tranErr = (gParam.lsc_IdMax - 1000.0f) * lsc_VRegGainRcp;
    EXPECT_EQ(lsc_VdcTranErr, tranErr);
    EXPECT_EQ(lsc_VdcTranDel, tranErr + gParam.lsc_VdcTranDelMargin);
    EXPECT_EQ(lsc_VRegRef, 973.0f + lsc_VdcTranDel);

    // An integrator at its top leaves only the margin; without the flag no pull-down.
    SetUp();
    // The headroom is lsc_IdMax minus itself, so the voltage error is 0. SetUp has cleared the
    // limit flag, and the reference stays 100 V above the measurement.
    lsc_VRegIdInt = gParam.lsc_IdMax;
    lsc_VdcReg = 973.0f;
    LSC_DCLinkVReg();
    EXPECT_EQ(lsc_VdcTranErr, 0.0f);
    EXPECT_EQ(lsc_VRegRef, 1073.0f);
}

TEST_F(LscDcLink, IntegratorHeldInTheDirectionOfALimit) {
    struct Case {
        float error;
        unsigned bits;  // lsc_IRegLim bits 0 to 3 from the previous run
        bool integrates;
    };
    // Bits 0 and 2 stop a positive error from integrating, bits 1 and 3 a negative one. An error
    // pointing away from the limit still integrates, so the integrator can leave it.
    const Case cases[] = {
        {10.0f, 0x0, true},  {10.0f, 0x1, false}, {10.0f, 0x4, false}, {10.0f, 0x2, true},
        {10.0f, 0x8, true},  {-10.0f, 0x2, false}, {-10.0f, 0x8, false}, {-10.0f, 0x1, true},
    };
    for (const Case& c : cases) {
        SetUp();
        Bits_SetWord(lsc_IRegLim, c.bits);
        lsc_VdcReg = 1073.0f - c.error;
        LSC_DCLinkVReg();
        // From an empty integrator: one integral step of the error, and the proportional part.
        const float integral = c.integrates ? lsc_VRegBwComp * (dt1Lsc * c.error * gParam.lsc_VRegIntGain) : 0.0f;
        const float proportional = c.error * gParam.lsc_VRegPrpGain * lsc_VRegBwComp;
        EXPECT_EQ(lsc_VRegErr, c.error);
        EXPECT_EQ(lsc_VRegIdInt, integral) << c.error << " bits " << c.bits;
        // The proportional part acts even while the integrator is held.
        EXPECT_EQ(lsc_IdCmd, integral + proportional);
        // This flag is rewritten by each run: cases that enter with bit 0 set leave with it clear,
        // as the new command is well inside 2000 A.
        EXPECT_EQ(lsc_IRegLim.IdCmdPosLimBit, 0u);
        EXPECT_EQ(lsc_IRegLim.IdIntFreezePosBit, (c.bits >> 2) & 1u) << "the freeze bits are the current loop's";
    }
}

TEST_F(LscDcLink, CommandLimitsAreStrict) {
    struct Case {
        float posLim, negLim;
        float cmd;
        unsigned pos, neg;
    };
    // A first run with wide limits yields the unrestricted command; the cases then place their
    // limits exactly on it or 1 A to either side.
    lsc_VdcReg = 1063.0f;  // error +10 V
    LSC_DCLinkVReg();
    const float free = lsc_IdCmd;
    const Case cases[] = {
        {free, -2000.0f, free, 0, 0},  // exactly at the limit: not flagged
        {free - 1.0f, -2000.0f, free - 1.0f, 1, 0},
        {2000.0f, free + 1.0f, free + 1.0f, 0, 1},
    };
    for (const Case& c : cases) {
        SetUp();
        lsc_VdcReg = 1063.0f;
        lsc_IdPosLim = c.posLim, lsc_IdNegLim = c.negLim;
        LSC_DCLinkVReg();
        EXPECT_EQ(lsc_IdCmd, c.cmd);
        EXPECT_EQ(lsc_IRegLim.IdCmdPosLimBit, c.pos);
        EXPECT_EQ(lsc_IRegLim.IdCmdNegLimBit, c.neg);
    }
}

TEST_F(LscDcLink, RotorPowerFedForwardWithinItsLimits) {
    gParam.lsc_RotorPowerFfEnb = 1;
    gParam.lsc_RotorPowerFfFilBw = 1000.0f;
    gParam.lsc_RotorPowerFfLim = 1.0e6f;
    gParam.lsc_RotorPowerFfIdLim = 1000.0f;
    lsc_VdcFbk = 1100.0f;
    // The bracket gives 0.5 x 400 - 0.2 x 100 = 180, so the power is about 171 kW, below its
    // clamp. One filter step of about 0.15 leaves some 25.7 kW, and dividing by 900 V and 1.5
    // gives about 19 A, far from the 1000 A limit.
    gsc_UdCmd = 0.5f, gsc_IdFbk = 400.0f, gsc_UqCmd = -0.2f, gsc_IqFbk = 100.0f;
    lsc_VMagPos = 900.0f;
    LSC_DCLinkVReg();
    const float power = static_cast<float>(1100.0 * 1.5 * static_cast<double>(0.5f * 400.0f + -0.2f * 100.0f) *
                                           0.577350269);
    const float fil = 0.0f + (power - 0.0f) * (1000.0f * dt1Lsc);
    EXPECT_EQ(gsc_powerFil, fil);
    const float ff = static_cast<float>(static_cast<double>(fil / 900.0f) / 1.5);
    // The reference is the measured voltage and the integrator empty: the
    // regulator adds nothing, the command is the feed-forward alone.
    EXPECT_EQ(lsc_VRegErr, 0.0f);
    EXPECT_EQ(lsc_VRegIdInt, 0.0f);
    EXPECT_EQ(lsc_IdCmd, ff);

    // With the power clamp at 0 nothing is added.
    gParam.lsc_RotorPowerFfLim = 0.0f;
    LSC_DCLinkVReg();
    // The filter held some 25.7 kW and one step could not empty it, so the clamp must act on the
    // filter state and not just on its input.
    EXPECT_EQ(gsc_powerFil, 0.0f);
    EXPECT_EQ(lsc_IdCmd, 0.0f);

    // Off: the filter is cleared.
    gParam.lsc_RotorPowerFfEnb = 0;
    gsc_powerFil = 5.0f;
    LSC_DCLinkVReg();
    EXPECT_EQ(gsc_powerFil, 0.0f);
}

TEST_F(LscDcLink, ZeroGridMagnitudeGivesAFiniteFeedForward) {
    gParam.lsc_RotorPowerFfEnb = 1;
    gParam.lsc_RotorPowerFfIdLim = 1000.0f;
    gParam.lsc_RotorPowerFfLim = 1.0e6f;
    lsc_VMagPos = 0.0f;
    // No power: no current (not 0/0).
    LSC_DCLinkVReg();
    EXPECT_EQ(lsc_IdCmd, 0.0f);  // the regulator is at rest (no error, empty integrator)
    // Power without voltage: the feed-forward saturates with the power's sign.
    for (float power : {5000.0f, -5000.0f}) {
        gsc_powerFil = power;
        // A zero bandwidth makes the filter coefficient 0, so the preloaded power reaches the
        // division unchanged.
        gParam.lsc_RotorPowerFfFilBw = 0.0f;  // hold the filter
        LSC_DCLinkVReg();
        EXPECT_EQ(lsc_IdCmd, std::copysign(1000.0f, power));
    }
}

TEST_F(LscDcLink, PreControlZeroesTheRegulatorsAndRampsTheDVoltage) {
    lsc_VRegIdInt = 5, lsc_IdRegIdInt = 6, lsc_IqRegIqInt = 7, lsc_UdLimOut = -8, lsc_IdRegRes = 1, lsc_IqRegDc = 2;
    lsc1_IdCmdZ1 = 3, lsc1_IqCmdZ2 = 4, lsc_IqPowerFactorCmd = 9, lsc_Hrm2Vd = 1, lsc_Hrm2Vq = 2;
    lsc_U2Fil = 0.25f, lsc_IdCmd = 77.0f;
    // All bits are set beforehand so that the check on the low ten proves they were cleared.
    Bits_SetWord(lsc_IRegLim, 0xFFFFFFFFu);
    lsc_VdcReg = 1050.0f;
    lsc_PwmEnb = 0;
    raise_timer = 0.01f;
    GridControl_PreControl();
    for (float v : {lsc_VRegIdInt, lsc_IdRegIdInt, lsc_IqRegIqInt, lsc_UdLimOut, lsc_IdRegRes, lsc_IqRegDc, lsc1_IdCmdZ1,
                    lsc1_IqCmdZ2, lsc_IqPowerFactorCmd, lsc_Hrm2Vd, lsc_Hrm2Vq, lsc_UdCmd, lsc_UqCmd, raise_timer})
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(Bits_Word(lsc_IRegLim) & 0x3FFu, 0u);
    // The reference starts from the measured voltage, so the regulator takes over without an error
    // step.
    EXPECT_EQ(lsc_VRegRef, 1050.0f);
    EXPECT_EQ(lsc_U2Fil, 0.25f) << "the modulation filter is not a regulator state";
    EXPECT_EQ(lsc_IdCmd, 77.0f);

    // PWM on: a linear ramp to P[146] over P[838], then held.
    lsc_PwmEnb = 1;
    // About 167 runs reach 0.025 s, half of the 0.05 s ramp. One run moves the output by about
    // 0.003, which the 0.005 tolerance covers.
    const int halfway = lsctest::runsToReach(dt1Lsc, 0.025f);
    for (int i = 0; i < halfway; ++i) GridControl_PreControl();
    EXPECT_EQ(lsc_UdCmd, raise_timer * -1.0f / 0.05f);
    EXPECT_NEAR(lsc_UdCmd, -0.5f, 0.005f);
    for (int i = 0; i < halfway + 2; ++i) GridControl_PreControl();
    EXPECT_EQ(raise_timer, 0.05f);
    EXPECT_EQ(lsc_UdCmd, -1.0f);
}

// A ramp time of zero or below cannot serve as a divisor; the full target has to appear on the
// first run with the PWM on.
TEST_F(LscDcLink, PreControlWithoutARampTimeStepsToItsTarget) {
    for (float leadTime : {0.0f, -0.01f}) {
        SetUp();
        gParam.lsc_StartLeadTime = leadTime;
        lsc_PwmEnb = 0;
        GridControl_PreControl();
        EXPECT_EQ(lsc_UdCmd, 0.0f) << leadTime;
        lsc_PwmEnb = 1;
        GridControl_PreControl();
        EXPECT_EQ(lsc_UdCmd, gParam.lsc_PreCtrlUdCmd) << leadTime;
    }
}

TEST_F(LscDcLink, OverCurrentRetryTimerAndTimeout) {
    saberSim_SimMode = 0;
    g_TasksInited = 1;
    gParam.pwm_IgbtOverCurrentRetryEnb = 1;
    gParam.pwm_IgbtOverCurrentRetryTimeMax = 0.025f;
    g_FpgaGocFaults = 0x5;
    const int up = lsctest::runsToPass(dt1Lsc, 0.025f);
    // Stops one run short of the strict limit, so the next call is the one that raises the
    // timeout.
    for (int i = 0; i < up - 1; ++i) LSC_OverCurrentRetry();
    EXPECT_EQ(lsc_faultPhaseABC, 5);
    EXPECT_EQ(lsc_IgbtOverCurrentRetryTimeout, 0u);
    LSC_OverCurrentRetry();
    EXPECT_EQ(lsc_IgbtOverCurrentRetryTimeout, 1u);
    EXPECT_EQ(lsc_IgbtOverCurrentRetryTime, 0.025f);

    // Reports gone: the flag holds until the timer has counted back to 0.
    g_FpgaGocFaults = 0;
    int down = 0;
    while (lsc_IgbtOverCurrentRetryTimeout != 0 && down < 1000) {
        LSC_OverCurrentRetry();
        ++down;
        if (lsc_IgbtOverCurrentRetryTimeout != 0) {
            EXPECT_GT(lsc_IgbtOverCurrentRetryTime, 0.0f);
        }
    }
    EXPECT_EQ(lsc_IgbtOverCurrentRetryTime, 0.0f);
    // Counting down starts from the capped 0.025 s and takes about as long as counting up; two
    // runs are left for the cap and for float rounding.
    EXPECT_GE(down, up - 2);
}

TEST_F(LscDcLink, OverCurrentRetryIdleInSimulationOrWhenDisabled) {
    struct Case {
        uint32_t simMode;
        int32_t enb;
        uint32_t inited;
    };
    // Each case breaks one of the three conditions for running. The phase report must stay 0 as
    // well, so the faults are not even copied while the function is idle.
    for (const Case& c : {Case{1, 1, 1}, Case{0, 0, 1}, Case{0, 1, 0}}) {
        SetUp();
        saberSim_SimMode = c.simMode;
        gParam.pwm_IgbtOverCurrentRetryEnb = c.enb;
        g_TasksInited = c.inited;
        g_FpgaGocFaults = 0x7;
        for (int i = 0; i < 500; ++i) LSC_OverCurrentRetry();
        EXPECT_EQ(lsc_faultPhaseABC, 0);
        EXPECT_EQ(lsc_IgbtOverCurrentRetryTime, 0.0f);
        EXPECT_EQ(lsc_IgbtOverCurrentRetryTimeout, 0u);
    }
}

}  // namespace
