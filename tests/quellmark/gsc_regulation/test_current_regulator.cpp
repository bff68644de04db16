// Rotor current regulator: feedback selection, command delay lines, clamps,
// band-stop, negative-sequence and DC regulators, over-current retry timer
// and the pre-control.
#include <cmath>
#include <cstdint>
#include <limits>

#include "RegulationFixture.h"
#include "control/BandPass.h"
#include "control/DqTransformation.h"
#include "gsc/GSC_CurrentRegulator.h"

namespace {

class CurrentRegulator : public Regulation {
protected:
    void SetUp() override {
        Regulation::SetUp();
        gParam.gsc_IdRegPrpGain = 0.5f;
        gParam.gsc_IdRegIntGain = 200.0f;
        gParam.gsc_IdRegMax = 300.0f;
        gParam.gsc_IqRegPrpGain = 0.25f;
        gParam.gsc_IqRegIntGain = 100.0f;
        gParam.gsc_IqRegMax = 400.0f;
        gParam.gsc_IqRegIntSyncLim = 4.0f;
        gParam.gsc_IRegResIntMax = 0.5f;
        gParam.gsc_IRegDcIntMax = 0.5f;
        gParam.gsc_IRegResOutScale = 1.0f;
        gParam.gsc_IRegDcOutScale = 1.0f;
        gStatorContactor_Closed = 0;
    }
};

// Which feedback the regulator takes: compensated outside pumpback mode, the
// mean of the previous samples (present one excluded) for 2 to 5 in pumpback
// mode, otherwise the raw present sample.
TEST_F(CurrentRegulator, FeedbackSelection) {
    struct Case {
        int32_t pumpback, avgLen;
        float expected;
    };
    const Case cases[] = {
        {0, 3, 100.0f - 1000.0f},
        {1, 0, 100.0f},
        {1, 1, 100.0f},
        {1, 2, (1.0f + 2.0f) / 2.0f},
        {1, 3, (1.0f + 2.0f + 4.0f) / 3.0f},
        {1, 4, (1.0f + 2.0f + 4.0f + 8.0f) / 4.0f},
        {1, 5, (1.0f + 2.0f + 4.0f + 8.0f + 16.0f) / 5.0f},
        {1, 6, 100.0f},
    };
    for (const Case& c : cases) {
        gParam.pump_PumpbackModeEnb = c.pumpback;
        gParam.gsc_PumpbackIFbkAvgLen = c.avgLen;
        gsc_IdFbk = 100.0f;
        gsc_IqFbk = 100.0f;
        gsc_IdFbkComp = 1000.0f;
        gsc_IqFbkComp = 1000.0f;
        gsc_IdFbkZ = gsc_IqFbkZ = 1.0f;
        gsc_IdFbkZ1 = gsc_IqFbkZ1 = 2.0f;
        gsc_IdFbkZ2 = gsc_IqFbkZ2 = 4.0f;
        gsc_IdFbkZ3 = gsc_IqFbkZ3 = 8.0f;
        gsc_IdFbkZ4 = gsc_IqFbkZ4 = 16.0f;
        gsc_IdCmdZ = 0;
        gsc_IqCmd0 = gsc1_IqCmd1 = gsc1_IqCmd2 = 0;
        GSC_CurrentRegulator();
        EXPECT_EQ(gsc_IdRegErr, -c.expected) << "pumpback " << c.pumpback << " length " << c.avgLen;
        EXPECT_EQ(gsc_IqRegErr, -c.expected) << "pumpback " << c.pumpback << " length " << c.avgLen;
    }
}

// A q command step reaches the proportional path at once, the integral path
// half one run later and fully two runs later.
TEST_F(CurrentRegulator, QCommandStepThroughTheDelayLine) {
    gParam.gsc_IqRegIntGain = 0;
    gsc_IqFbk = 0;
    gsc_IqCmd0 = 10.0f;
    const float expectedCmdZ[] = {0.0f, 5.0f, 10.0f, 10.0f};
    for (float cmdZ : expectedCmdZ) {
        GSC_CurrentRegulator();
        EXPECT_EQ(gsc1_IqRegPrp, 0.25f * 10.0f);
        EXPECT_EQ(gsc_IqCmdZ, cmdZ);
        EXPECT_EQ(gsc_IqRegErr, cmdZ);
    }
}

// Integrator clamps: strict tests, the narrow angle-alignment clamp only for an
// integrator inside the wide one.
TEST_F(CurrentRegulator, IntegratorClamps) {
    gParam.gsc_IdRegIntGain = 0;
    gParam.gsc_IqRegIntGain = 0;
    struct Case {
        float start;
        uint32_t align;
        float expected;
    };
    const Case cases[] = {
        {500.0f, 1, 400.0f},  // above the wide clamp: wide clamp even while aligning
        {-500.0f, 1, -400.0f},
        {400.0f, 0, 400.0f},  // exactly at the clamp: kept
        {400.0f, 1, 4.0f},    // at (not above) the wide clamp: the narrow one applies
        {10.0f, 1, 4.0f},     // inside: the narrow clamp while aligning
        {-10.0f, 1, -4.0f},
        {4.0f, 1, 4.0f},
        {10.0f, 0, 10.0f},
    };
    for (const Case& c : cases) {
        gsc_IqRegInt = c.start;
        g_SeqGenContrlBits.AngleAlignBit = c.align;
        GSC_CurrentRegulator();
        EXPECT_EQ(gsc_IqRegInt, c.expected) << c.start << " align " << c.align;
    }
    for (float start : {300.0f, -300.0f, 299.0f}) {
        gsc_IdRegInt = start;
        GSC_CurrentRegulator();
        EXPECT_EQ(gsc_IdRegInt, start);
    }
    gsc_IdRegInt = 301.0f;
    GSC_CurrentRegulator();
    EXPECT_EQ(gsc_IdRegInt, 300.0f);
}

// The PI output: proportional on the newer d command, integral on the delayed one.
TEST_F(CurrentRegulator, DAxisPiOutput) {
    gsc1_IdCmdP = 50.0f;
    gsc_IdCmdZ = 40.0f;
    gsc_IdFbk = 30.0f;
    gsc_IdFbkComp = 0;
    gsc_IdRegInt = 1.0f;
    GSC_CurrentRegulator();
    const float integ = 1.0f + dt1Gsc * 200.0f * 10.0f;
    EXPECT_EQ(gsc_IdRegErr, 10.0f);
    EXPECT_EQ(gsc_IdRegInt, integ);
    EXPECT_EQ(gsc_IdReg, 0.5f * 20.0f + integ);
}

// The band-stop acts only with the asymmetric HVRT and its switch; when it is
// off its histories keep their values.
TEST_F(CurrentRegulator, BandStopDuringAsymmetricHvrt) {
    gsc1_IdCmdP = 100.0f;
    gsc_IdFbk = 0;
    gsc_IdFbkComp = 0;
    gParam.gsc_IdRegIntGain = 0;

    asymHvrt_Action = 1;
    gParam.gsc_AsymHvrtNotchEnb = 0;
    gsc_IdReg2FilZ1 = 7.0f;
    gsc_IdReg2FilBPFZ1 = 3.0f;
    GSC_CurrentRegulator();
    EXPECT_EQ(gsc_IdReg, gsc_IdReg2Fil);
    EXPECT_EQ(gsc_IdReg2FilBPF, 0.0f);
    EXPECT_EQ(gsc_IdReg2FilZ1, 7.0f);
    EXPECT_EQ(gsc_IdReg2FilBPFZ1, 3.0f);

    gParam.gsc_AsymHvrtNotchEnb = 1;
    float y = 0, y1 = 3.0f, y2 = 0, x1 = 7.0f, x2 = 0;
    const float x = 50.0f;
    BandPassFilter(y, y1, y2, x, x1, x2, gParam.gsc_AsymHvrtNotchZeta, gParam.gsc_AsymHvrtNotchOmega, dt1Gsc);
    GSC_CurrentRegulator();
    EXPECT_EQ(gsc_IdReg2Fil, x);
    EXPECT_EQ(gsc_IdReg2FilBPF, y);
    EXPECT_EQ(gsc_IdReg, x - y);
    EXPECT_EQ(gsc_IdReg2FilZ1, x);
}

// Stator contactor open: all negative-sequence and DC outputs are exactly 0;
// after closing the integrators start from 0.
TEST_F(CurrentRegulator, NegativeSequenceAndDcRegulatorsFollowTheContactor) {
    gParam.gsc_IRegResGainD = 1.0f;
    gParam.gsc_IRegResGainQ = 0.0f;
    gParam.gsc_IRegDcGainD = 1.0f;
    gParam.gsc_IRegDcGainQ = 0.0f;
    gsc_IdRegRes = gsc_IqRegRes = gsc_IdRegDc = gsc_IqRegDc = 0.3f;
    gsc1_IdRegResOut = gsc1_IqRegDcOut = 0.3f;
    gsc_IdCmdZ = 4.0f;
    gsc_IdFbk = 0;
    gsc_IdFbkComp = 0;
    GSC_CurrentRegulator();
    for (float v : {gsc_IdRes2, gsc_IqRes2, gsc_IdRegRes, gsc_IqRegRes, gsc1_IdRegResOut, gsc1_IqRegResOut, gsc_IdDc,
                    gsc_IqDc, gsc_IdRegDc, gsc_IqRegDc, gsc1_IdRegDcOut, gsc1_IqRegDcOut})
        EXPECT_EQ(v, 0.0f);

    // Closed at theta = 0: the d error integrates in both frames.
    gStatorContactor_Closed = 1;
    gSinCos_SinCos(stator_SinCosFbk, 0.0);
    GSC_CurrentRegulator();
    const float err = 4.0f;  // command 4 A, feedback 0
    EXPECT_EQ(gsc_IdRegErr, err);
    EXPECT_EQ(gsc_IdRegRes, err * dt1Gsc);
    EXPECT_EQ(gsc_IdRegDc, err * dt1Gsc);
    EXPECT_EQ(gsc1_IdRegResOut, err * dt1Gsc);
    EXPECT_EQ(gsc1_IdRegDcOut, err * dt1Gsc);
    EXPECT_EQ(gsc1_IqRegResOut, 0.0f);
}

// The negative-sequence regulator rotates the error by +2 theta and its output
// back by -2 theta, the DC regulator by theta; both integrators are clamped.
TEST_F(CurrentRegulator, RotatedRegulatorsAndTheirClamps) {
    gStatorContactor_Closed = 1;
    gParam.gsc_IRegResGainD = 1.3f;
    gParam.gsc_IRegResGainQ = 1.0f;
    gParam.gsc_IRegDcGainD = 1.0f;
    gParam.gsc_IRegDcGainQ = 0.6f;
    gParam.gsc_IdRegIntGain = 0;
    gParam.gsc_IqRegIntGain = 0;
    gsc_IdCmdZ = 10.0f;  // d error 10 A, q error 0
    gsc_IdFbk = gsc_IqFbk = 0;
    gsc_IdFbkComp = gsc_IqFbkComp = 0;
    gsc_IqCmd0 = gsc1_IqCmd1 = gsc1_IqCmd2 = 0;

    const double theta = 0.7853981633974483;  // pi/4: 2 theta = pi/2
    gSinCos_SinCos(stator_SinCosFbk, theta);
    GSC_CurrentRegulator();
    EXPECT_NEAR(gsc_IdRes2, 0.0f, 1e-5f);
    EXPECT_NEAR(gsc_IqRes2, 10.0f, 1e-5f);
    EXPECT_NEAR(gsc_IdDc, 10.0f * std::cos(theta), 1e-5);
    EXPECT_NEAR(gsc_IqDc, 10.0f * std::sin(theta), 1e-5);

    // Output of the integrator state (0, i) with gain (1.3 - j 1.0), rotated by -pi/2.
    const float i = gsc_IqRegRes;
    EXPECT_NEAR(gsc1_IdRegResOut, 1.3f * i, 1e-6f);
    EXPECT_NEAR(gsc1_IqRegResOut, -1.0f * i, 1e-6f);

    for (int k = 0; k < 1000; ++k) GSC_CurrentRegulator();
    EXPECT_EQ(gsc_IqRegRes, 0.5f);
    EXPECT_EQ(gsc_IdRegDc, 0.5f);
    EXPECT_EQ(gsc_IqRegDc, 0.5f);
}

// Over-current retry: the timeout flag is set after P[731] of net over-current
// time and cleared only once the timer has run back to 0.
TEST_F(CurrentRegulator, OverCurrentRetryTimer) {
    gParam.pwm_IgbtOverCurrentRetryEnb = 1;
    gParam.pwm_IgbtOverCurrentRetryTimeMax = 0.025f;
    saberSim_SimMode = 0;
    g_TasksInited = 1;
    g_FpgaRocFaults = 0x5u;

    int runs = 0;
    while (gsc_IgbtOverCurrentRetryTimeout == 0 && runs < 1000) {
        GSC_OverCurrentRetry();
        ++runs;
    }
    EXPECT_EQ(gsc_faultPhaseABC, 5);
    EXPECT_NEAR(runs, 100, 1);
    EXPECT_EQ(gsc_IgbtOverCurrentRetryTime, 0.025f);

    g_FpgaRocFaults = 0;
    int downRuns = 0;
    while (gsc_IgbtOverCurrentRetryTimeout != 0 && downRuns < 1000) {
        GSC_OverCurrentRetry();
        ++downRuns;
    }
    EXPECT_NEAR(downRuns, 100, 1);
    EXPECT_EQ(gsc_IgbtOverCurrentRetryTime, 0.0f);

    // In simulation the word is ignored.
    saberSim_SimMode = 1;
    g_FpgaRocFaults = 1;
    for (int k = 0; k < 200; ++k) GSC_OverCurrentRetry();
    EXPECT_EQ(gsc_faultPhaseABC, 0);
    EXPECT_EQ(gsc_IgbtOverCurrentRetryTime, 0.0f);
    EXPECT_EQ(gsc_IgbtOverCurrentRetryTimeout, 0u);
}

// Pre-control with a bridge thermal test: rotor currents and regulator states
// kept; feed-forward histories, torque values and phase commands still cleared.
TEST_F(CurrentRegulator, PreControlKeepsThermalTestStates) {
    for (uint32_t thermal : {0u, 1u}) {
        gsc_Seq_StateBits.IdleBit = 1;
        gsc_Seq_ThermalTestRequest.ActiveBit = thermal;
        Bits_SetWord(gsc_IRegLim, 0x3FFu);
        gsc_IdFbk = 5.0f;
        gsc_IdRegInt = 6.0f;
        gsc_UdCmd = 0.5f;
        gsc1_IqCmd1 = 7.0f;
        stator_AngElecCmd = 1.0f;
        gsc_UaCmd = 0.4f;
        gsc_TorqueCmdIn = 100.0f;
        gsc1_VdFfZ1 = 8.0f;
        gsc1_FluxLeakageCmdZ = 0.1f;
        gsc_AngElecCmd = 2.0f;
        GSC_PreControl_Task1();
        const float kept = thermal != 0 ? 1.0f : 0.0f;
        EXPECT_EQ(gsc_IdFbk, 5.0f * kept);
        EXPECT_EQ(gsc_IdRegInt, 6.0f * kept);
        EXPECT_EQ(gsc_UdCmd, 0.5f * kept);
        EXPECT_EQ(gsc1_IqCmd1, 7.0f * kept);
        EXPECT_EQ(stator_AngElecCmd, 1.0f * kept);
        EXPECT_EQ(Bits_Word(gsc_IRegLim), 0u);
        EXPECT_EQ(gsc_UaCmd, 0.0f);
        EXPECT_EQ(gsc_TorqueCmdIn, 0.0f);
        EXPECT_EQ(gsc1_VdFfZ1, 0.0f);
        EXPECT_EQ(gsc1_FluxLeakageCmdZ, 0.0f);
        EXPECT_EQ(gsc_AngElecCmd, 0.0f);
    }
}

// Speed while idle: the same low-pass as with the loop on (or a copy with
// bandwidth 0), scaled to mechanical speed.
TEST_F(CurrentRegulator, PreControlSpeedFilter) {
    gParam.generator_PolePairs = 2;
    generator_PolePairRcp = 0.5f;
    gsc_Speed = 150.0f;
    gParam.gsc_SpeedFilBw = 50.0f;
    gsc1_SpeedElecCal = 100.0f;
    GSC_PreControl_Task1();
    const float k = 50.0f * dt1Gsc;
    const float expected = static_cast<float>(300.0f * k + (1.0 - k) * 100.0f);
    EXPECT_EQ(gsc_OmegaRotor, 300.0f);
    EXPECT_EQ(gsc1_SpeedElecCal, expected);
    EXPECT_EQ(gsc_SpeedFbk, 0.5f * expected);

    gParam.gsc_SpeedFilBw = 0;
    GSC_PreControl_Task1();
    EXPECT_EQ(gsc1_SpeedElecCal, 300.0f);
    EXPECT_EQ(gsc_SpeedFbk, 150.0f);
}

// Task2 samples per grid period: truncated toward zero, 0 without a
// frequency, and a defined value for a frequency too small or not a number.
TEST_F(CurrentRegulator, PreControlSamplesPerGridPeriod) {
    for (float omega : {314.15927f, 376.99112f, -314.15927f}) {
        lsc_PllOmega = omega;
        GSC_PreControl_Task1();
        const double samples = 6.28318530718 / (dt2 * omega);
        EXPECT_EQ(Grid_V0nAveDFT.SamplesPerPeriod, static_cast<uint32_t>(static_cast<int64_t>(samples))) << omega;
    }
    lsc_PllOmega = 314.15927f;
    GSC_PreControl_Task1();
    EXPECT_TRUE(Grid_V0nAveDFT.SamplesPerPeriod == 19u || Grid_V0nAveDFT.SamplesPerPeriod == 20u);

    struct Case {
        float omega;
        uint32_t expected;
    };
    const Case cases[] = {
        {0.0f, 0u},
        {std::numeric_limits<float>::quiet_NaN(), 0u},
        {1e-30f, 0xFFFFFFFFu},  // saturated count, low word
    };
    for (const Case& c : cases) {
        Grid_V0nAveDFT.SamplesPerPeriod = 7u;
        lsc_PllOmega = c.omega;
        GSC_PreControl_Task1();
        EXPECT_EQ(Grid_V0nAveDFT.SamplesPerPeriod, c.expected) << c.omega;
    }
}

TEST_F(CurrentRegulator, PreControlTask2ClearsCommandsAndFilters) {
    gsc_IqCmd = gsc_IqCmd0 = gsc_WeakenFluxInt = gsc_ModulationIndexFil = gsc1_IdFil = gsc1_IqFil = 3.0f;
    GSC_PreControl_Task2();
    for (float v : {gsc_IqCmd, gsc_IqCmd0, gsc_WeakenFluxInt, gsc_ModulationIndexFil, gsc1_IdFil, gsc1_IqFil})
        EXPECT_EQ(v, 0.0f);
}

}  // namespace
