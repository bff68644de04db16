// The rotor-bridge test drives: the bridge thermal test (open-loop voltage, AC
// current, stepped DC current) and the stator voltage-source test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "MeasurementSupport.h"
#include "control/DqTransformation.h"
#include "control/FaultCodes.h"
#include "gsc/GSC_BridgeThermalTest.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

using measurement::faultActive;

namespace {

// Runs GSC_BridgeThermalTest_Task1 on global state and checks the voltage commands, angles and
// alarms it leaves behind. The first tests cover how a run is started and the three thermal modes;
// those built on VoltageSource select the stator voltage source, where a voltage regulator feeds a
// current regulator. Many tests keep their own copy of a ramp, angle or integrator and advance it
// with the same float operations, because they compare exactly. One call stands for one period of
// 0.25 ms, and ramps, timers and integrators carry over from call to call.
class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        measurement::setTaskPeriods();
        gParam.test_BridgeThermalEnb = 1;
        gParam.gsc_ModulationIndexLim = 0.95f;
        lsc_VdcFbkRcp = 1.0f / 1100.0f;
    }
    static void request(uint32_t on) { gsc_Seq_ThermalTestRequest.RequestBit = on; }
};

// The force starts a test by itself, even with the enable at 0. A request also needs the enable
// and an accepted source: cmd_Source 0 passes, while 2 passes only in simulation mode, as the
// second and third cases show.
TEST_F(BridgeTest, ATestRunsOnForceOrOnAnAcceptedRequest) {
    struct Case {
        int32_t force;
        uint32_t request;
        int32_t cmdSource;
        uint32_t simMode;
        int32_t enb;
        bool runs;
    };
    const Case cases[] = {
        {0, 1, 0, 0, 1, true},  {0, 1, 2, 1, 1, true},  {0, 1, 2, 0, 1, false},
        {0, 1, 0, 0, 0, false}, {0, 0, 0, 1, 1, false}, {1, 0, 2, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        gParam.test_BridgeThermalForce = c.force;
        request(c.request);
        gParam.cmd_Source = c.cmdSource;
        saberSim_SimMode = c.simMode;
        gParam.test_BridgeThermalEnb = c.enb;
        // Preset to the opposite of the expected value, so the call has to write the enable in
        // both directions and a leftover cannot pass.
        gsc_PwmEnb = c.runs ? 0 : 1;
        GSC_BridgeThermalTest_Task1();
        EXPECT_EQ(gsc_PwmEnb, c.runs ? 1u : 0u);
        EXPECT_EQ(gsc_Seq_ThermalTestRequest.ActiveBit, c.runs ? 1u : 0u);
    }
}

// The timer must be copied to gsc_BridgeThermal_DCcurrentTestTime before it is cleared with the
// rest; in the other order the 2.5 s would be lost.
TEST_F(BridgeTest, NoTestClearsTheCommandsAndKeepsTheDcTestTime) {
    gsc_BridgeThermalTest_Ucmd = 0.2f;
    gsc_BridgeThermalTest_AngElecCmd = 1.0f;
    gsc_UdCmd = 0.3f;
    gsc_UqCmd = -0.1f;
    gsc_IdRegErr_test = gsc_IdRegInt_test = gsc_IqRegErr_test = gsc_IqRegInt_test = 5.0f;
    gsc_BridgeThermalTest_Icmd = 100.0f;
    gsc_BridgeThermalTestTimer = 2.5f;
    gsc_Seq_ThermalTestRequest.ActiveBit = 1;
    GSC_BridgeThermalTest_Task1();
    for (float v : {gsc_BridgeThermalTest_Ucmd, gsc_BridgeThermalTest_AngElecCmd, gsc_UdCmd, gsc_UqCmd,
                    gsc_IdRegErr_test, gsc_IdRegInt_test, gsc_IqRegErr_test, gsc_IqRegInt_test,
                    gsc_BridgeThermalTest_Icmd, gsc_BridgeThermalTestTimer})
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(gsc_BridgeThermal_DCcurrentTestTime, 2.5f);
    EXPECT_EQ(gsc_Seq_ThermalTestRequest.ActiveBit, 0u);
}

// The target of 0.5 lies above the clamp of 0.3, so at 0.01 per run the command climbs for about
// 30 runs and then stays at the clamp for the rest of the 40.
TEST_F(BridgeTest, OpenLoopVoltageRampsToItsTargetWithinItsClamp) {
    gParam.test_BridgeThermalForce = 1;
    gParam.test_ThermalMode = 0;
    gParam.test_OmegaElec = 31.4f;
    gParam.test_ThermalUcmd = 0.5f;
    gParam.test_VoltageRampRate = 40.0f;  // 0.01 per run
    gParam.test_ThermalUcmdLim = 0.3f;
    float u = 0.0f, angle = 0.0f;
    for (int run = 0; run < 40; ++run) {
        GSC_BridgeThermalTest_Task1();
        // The rate is the whole remaining gap in one period, cut to the ramp rate: at first 0.5 *
        // 4000 = 2000, cut to 40. A gap smaller than one step is closed exactly, with no
        // overshoot.
        float r = (0.5f - u) * dt1GscRcp;
        if (r > 40.0f) r = 40.0f;
        u = u + dt1Gsc * r;
        if (u > 0.3f) u = 0.3f;
        angle = static_cast<float>(math_Modulo2Pi(angle + dt1Gsc * 31.4f));
        ASSERT_EQ(gsc_BridgeThermalTest_Ucmd, u) << run;
        ASSERT_EQ(gsc_UdCmd, u);
        ASSERT_EQ(gsc_UqCmd, 0.0f);
        ASSERT_EQ(gsc_AngElecCmd, angle);
    }
    EXPECT_EQ(gsc_BridgeThermalTest_Ucmd, 0.3f);
    // The commands reach the phases at the test angle.
    SinCosPair p;
    gSinCos_SinCos(p, angle);
    float a, b;
    math_Transformation_Dq2Phase(p, a, b, 0.3f, 0.0f);
    EXPECT_EQ(gsc_UaCmd, a);
    EXPECT_EQ(gsc_UbCmd, b);
    // Outside the DC mode there is no DC test time and no completion alarm.
    EXPECT_EQ(gsc_BridgeThermalTestTimer, 0.0f);
}

// With a frequency of 0 the angle stays at 0.7 rad, and the phase currents are fixed, so the
// errors are constant and the integrators grow by equal steps. The 200 A command is cut to its 150
// A maximum.
TEST_F(BridgeTest, AcCurrentModeRegulatesTheTestCurrentInTheTestFrame) {
    gParam.test_BridgeThermalForce = 1;
    gParam.test_ThermalMode = 1;
    gParam.test_OmegaElec = 0.0f;
    gParam.test_ThermalIcmd = 200.0f;
    gParam.test_ThermalIcmdRampRate = 1e6f;  // reached at once
    gParam.test_ThermalIcmdMax = 150.0f;
    gParam.test_ThermalIdPrpGain = 0.5f;
    gParam.test_ThermalIdIntGain = 40.0f;
    gParam.test_ThermalIdRegMax = 30.0f;
    gParam.test_ThermalIqPrpGain = 0.25f;
    gParam.test_ThermalIqIntGain = 20.0f;
    gParam.test_ThermalIqRegMax = 30.0f;
    gParam.gsc_ModulationIndexLim = 0.02f;
    gsc_BridgeThermalTest_AngElecCmd = 0.7f;
    gsc_Ia = 80.0f;
    gsc_Ib = -10.0f;
    float intD = 0.0f, intQ = 0.0f;
    for (int run = 0; run < 5; ++run) {
        GSC_BridgeThermalTest_Task1();
        SinCosPair p;
        gSinCos_SinCos(p, static_cast<float>(math_Modulo2Pi(0.7f)));
        float d, q;
        math_Transformation_Phase2Dq(p, d, q, 80.0f, -10.0f);
        ASSERT_EQ(gsc_IdFbk, d);
        ASSERT_EQ(gsc_BridgeThermalTest_Icmd, 150.0f);
        const float errD = 150.0f - d, errQ = 0 - q;
        intD = intD + dt1Gsc * 40.0f * errD;
        if (intD > 30.0f) intD = 30.0f;
        intQ = intQ + dt1Gsc * 20.0f * errQ;
        if (intQ < -30.0f) intQ = -30.0f;
        ASSERT_EQ(gsc_IdRegInt_test, intD) << run;
        ASSERT_EQ(gsc_IqRegInt_test, intQ) << run;
        const float regD = errD * 0.5f + intD, regQ = errQ * 0.25f + intQ;
        ASSERT_EQ(gsc_IdReg_test, regD);
        ASSERT_EQ(gsc_IqReg_test, regQ);
        // Regulator volts become a modulation command by sqrt(3) / 1100. The limit of 0.02 is thus
        // reached at 0.02 * 1100 / 1.732 = 12.7 V, well before the regulators' own 30 V integrator
        // limits.
        float ud = static_cast<float>(static_cast<double>((1.0f / 1100.0f) * regD) * 1.73205080757);
        float uq = static_cast<float>(static_cast<double>((1.0f / 1100.0f) * regQ) * 1.73205080757);
        ud = std::fmin(std::fmax(ud, -0.02f), 0.02f);
        uq = std::fmin(std::fmax(uq, -0.02f), 0.02f);
        ASSERT_EQ(gsc_UdCmd, ud) << run;
        ASSERT_EQ(gsc_UqCmd, uq) << run;
    }
    EXPECT_EQ(gsc_UdCmd, 0.02f);  // the d command saturates at the modulation limit
}

// The six positions are 60 degrees apart. At 1 rad/s each move takes 1.047 s, so a step time of
// 1.1 s leaves about 0.05 s at the target; a step time below 1.047 s would end a band before its
// angle is reached.
TEST_F(BridgeTest, DcCurrentModeStepsThroughSixPositionsThenReportsCompletion) {
    request(1);
    gParam.test_ThermalMode = 2;
    gParam.test_ThermalDcStepTime = 1.1f;  // long enough to reach each position
    gParam.test_ThermalIcmdRampRate = 1e6f;
    gParam.test_ThermalIcmdMax = 1e6f;
    const float targets[6] = {0.0f, 1.0471976f, 2.0943952f, 3.1415927f, 4.1887903f, 5.2359877f};
    const float step = dt1Gsc * 1.01f;  // one 1 rad/s step, with the rounding of the angle
    int band = 0;
    float previous = gsc_BridgeThermalTest_AngElecCmd;
    while (gsc_BridgeThermalTestTimer < 6.5f) {
        GSC_BridgeThermalTest_Task1();
        const int nowBand = static_cast<int>(gsc_BridgeThermalTestTimer / 1.1f);
        // previous still holds the angle from the last run of the old band here, so it is compared
        // with that band's target before band moves on.
        if (nowBand != band) {
            // At the end of a band the angle sits at its target or one step beside it.
            EXPECT_LE(std::fabs(previous - targets[band]), step) << band;
            band = nowBand;
        }
        // Never more than one step per run.
        ASSERT_LE(std::fabs(gsc_BridgeThermalTest_AngElecCmd - previous), step);
        previous = gsc_BridgeThermalTest_AngElecCmd;
        // Starting at 0 the first position holds at once.
        if (gsc_BridgeThermalTestTimer < 1.09f) {
            // The bound of 1.09 s stays just short of the 1.1 s change, so rounding in the summed
            // timer cannot bring the first move into this check.
            ASSERT_EQ(previous, 0.0f);
        }
    }
    EXPECT_EQ(band, 5);
    EXPECT_FALSE(faultActive(Fault_GSC_BridgeThermal_DCcurrentTestComplete));

    // Past six step times: the alarm every run and the angle kept.
    while (gsc_BridgeThermalTestTimer < 6 * 1.1f) GSC_BridgeThermalTest_Task1();
    const float last = gsc_BridgeThermalTest_AngElecCmd;
    GSC_BridgeThermalTest_Task1();
    EXPECT_TRUE(faultActive(Fault_GSC_BridgeThermal_DCcurrentTestComplete));
    EXPECT_EQ(gsc_BridgeThermalTest_AngElecCmd, last);
    EXPECT_NEAR(last, 5.2359877f, step);

    // Leaving the DC mode clears the alarm and the DC test time.
    gParam.test_ThermalMode = 1;
    GSC_BridgeThermalTest_Task1();
    EXPECT_FALSE(faultActive(Fault_GSC_BridgeThermal_DCcurrentTestComplete));
    EXPECT_EQ(gsc_BridgeThermalTestTimer, 0.0f);
}

// The timer follows the request, not the force. Four runs give 0.001 s, and the sum below adds in
// the same order as the timer so that the floats match exactly. Ending the request saves the time
// and then clears the timer.
TEST_F(BridgeTest, DcTimeCountsOnlyWhileRequestedAndIsKeptWhenTheRequestEnds) {
    gParam.test_BridgeThermalForce = 1;
    gParam.test_ThermalMode = 2;
    gParam.test_ThermalDcStepTime = 1.0f;
    request(1);
    for (int run = 0; run < 4; ++run) GSC_BridgeThermalTest_Task1();
    const float t = gsc_BridgeThermalTestTimer;
    EXPECT_EQ(t, dt1Gsc + dt1Gsc + dt1Gsc + dt1Gsc);
    request(0);  // the force keeps the test running, the DC timer stops
    GSC_BridgeThermalTest_Task1();
    EXPECT_EQ(gsc_BridgeThermal_DCcurrentTestTime, t);
    EXPECT_EQ(gsc_BridgeThermalTestTimer, 0.0f);
}

// Voltage commands from before the call pass through untouched, but the shared steps still run:
// the angle advances by 100 * 0.00025 = 0.025 rad and the DC timer is cleared.
TEST_F(BridgeTest, AnUnknownModeDrivesNoCommandOfItsOwn) {
    gParam.test_BridgeThermalForce = 1;
    gParam.test_ThermalMode = 3;
    gParam.test_OmegaElec = 100.0f;
    gsc_UdCmd = 0.25f;
    gsc_UqCmd = -0.125f;
    gsc_BridgeThermalTestTimer = 0.5f;
    GSC_BridgeThermalTest_Task1();
    EXPECT_EQ(gsc_UdCmd, 0.25f);
    EXPECT_EQ(gsc_UqCmd, -0.125f);
    EXPECT_EQ(gsc_BridgeThermalTestTimer, 0.0f);
    EXPECT_EQ(gsc_AngElecCmd, static_cast<float>(math_Modulo2Pi(dt1Gsc * 100.0f)));
}

// ---------------------------------------------------------------------------
// Stator voltage-source test

class VoltageSource : public BridgeTest {
protected:
    // The base must run first, since it sets a modulation limit of 0.95 that is raised to 10 here.
    // With the current limits at 1e6 as well, no clamp hides the regulator arithmetic unless a
    // test lowers one.
    void SetUp() override {
        BridgeTest::SetUp();
        gParam.test_BridgeThermalForce = 1;
        gParam.test_VoltageSourceSel = 1;
        gParam.test_OmegaElec = 314.159f;
        gParam.grid_MvAngleOffset = 0.5f;
        gParam.test_VsVllRef = 690.0f;
        gParam.test_VoltageRampRate = 1e6f;
        gParam.generator_StatorRatio = 2.6f;
        gParam.gsc_LLeakTot = 0.0005f;
        gParam.gsc_IRat = 1e6f;
        gParam.gsc_IdRegMax = 1e6f;
        gParam.gsc_IqRegMax = 1e6f;
        gParam.gsc_ModulationIndexLim = 10.0f;
    }
};

// The frequency jump grows by 0.25 rad/s per run and is complete after 40 runs; the phase jump
// grows by 0.00025 and is complete after 4. Sixty runs cover both ramps and the steady part.
TEST_F(VoltageSource, AnglesTurnAtTheTestFrequencyWithRampedJumps) {
    gParam.test_VsFreqJump = 10.0f;
    gParam.test_VsFreqJumpRate = 1000.0f;  // 0.25 rad/s per run
    gParam.test_VsPhaseJump = 0.001f;
    gParam.test_VsPhaseJumpRate = 1.0f;
    float f = 0.0f, ph = 0.0f, angle = 0.0f;
    for (int run = 0; run < 60; ++run) {
        GSC_BridgeThermalTest_Task1();
        f = std::fmin(f + dt1Gsc * 1000.0f, 10.0f);
        ph = std::fmin(ph + dt1Gsc * 1.0f, 0.001f);
        ASSERT_NEAR(FrequencyJumpOmega, f, 1e-4f) << run;
        ASSERT_NEAR(PhaseJumpOmega, ph, 1e-7f) << run;
        // Uses the controller's own jump values, not f and ph, so rounding differences in those
        // copies cannot build up in the exact angle comparison.
        angle = static_cast<float>(
            math_Modulo2Pi((FrequencyJumpOmega + 314.159f) * dt1Gsc + PhaseJumpOmega + angle));
        ASSERT_EQ(gsc_BridgeThermalTest_AngElecCmd, angle) << run;
        ASSERT_EQ(gsc_AngElecFbk, angle);
        // The command angle leads the feedback angle by one period at the base frequency, 0.0785
        // rad, without the jumps; the stator angle adds the fixed offset of 0.5 rad.
        const float cmd = static_cast<float>(math_Modulo2Pi(314.159f * dt1Gsc + angle));
        ASSERT_EQ(gsc_AngElecCmd, cmd);
        ASSERT_EQ(stator_AngElecCmd, static_cast<float>(math_Modulo2Pi(cmd + 0.5f)));
    }
    EXPECT_FLOAT_EQ(FrequencyJumpOmega, 10.0f);
    EXPECT_FLOAT_EQ(PhaseJumpOmega, 0.001f);
}

// 100 V line rms is 81.65 V phase peak, reached in 17 runs of at most 5 V. The hold of 0.0021 s is
// 8.4 periods, so it spans 9 runs before the ramp down. The 200 runs leave ample time for a second
// jump to show while the switch stays at 1.
TEST_F(VoltageSource, OneVoltageJumpPerRisingEdgeRampedInHeldAndRampedOut) {
    gParam.VoltageJumpEnb = 1;
    gParam.test_VsVoltJump = 100.0f;   // V line rms
    gParam.test_VsVoltJumpRate = 20000.0f;  // 5 V per run
    gParam.test_VsVoltJumpTime = 0.0021f;  // held for 9 runs
    const double peak = 100.0 / 1.73205080757 * 1.41421356237;
    int runsAtTop = 0;
    float highest = 0.0f;
    for (int run = 0; run < 200; ++run) {
        GSC_BridgeThermalTest_Task1();
        highest = std::fmax(highest, Stator_VoltageJumpSetPoint);
        // Run 16 stands at 80 V, below the threshold of 80.65 V, so counting starts with the run
        // that reaches the peak.
        if (FRT_VoltageJumpEnb == 1 && static_cast<double>(Stator_VoltageJumpSetPoint) > peak - 1.0) ++runsAtTop;
    }
    EXPECT_NEAR(highest, peak, 1e-3);
    EXPECT_EQ(runsAtTop, 9);  // the 10th run at the top ends the jump
    EXPECT_EQ(FRT_VoltageJumpEnb, 0u);
    EXPECT_NEAR(Stator_VoltageJumpSetPoint, 0.0f, 1e-3f);
    EXPECT_EQ(VoltageJumpTimer, 0.0f);

    // The switch held at 1 gives no second jump; off and on again does.
    gParam.VoltageJumpEnb = 0;
    // A run with the switch at 0 is needed between the two settings; without it the controller
    // would see no rising edge.
    GSC_BridgeThermalTest_Task1();
    gParam.VoltageJumpEnb = 1;
    GSC_BridgeThermalTest_Task1();
    EXPECT_EQ(FRT_VoltageJumpEnb, 1u);
    EXPECT_EQ(Stator_VoltageJumpRef, static_cast<float>(peak));
}

// The stator voltage regulators produce the rotor current commands, and the current regulators
// turn their errors into volts. All integrators start at 0, so after one run each integral is a
// single step. The faster ramp matters: at 1e6 V/s one run would reach only 250 V of the 563.4 V
// set-point.
TEST_F(VoltageSource, RegulatorsAndFeedForwardFormTheRotorVoltageCommands) {
    gParam.stator_VRegIntGain = 2.0f;
    gParam.stator_VRegPrpGain = 0.5f;
    gParam.test_VoltageRampRate = 1e9f;  // the set-point is reached in one run
    gParam.gsc_IdRegIntGain = 100.0f;
    gParam.gsc_IdRegPrpGain = 0.02f;
    gParam.gsc_IqRegIntGain = 120.0f;
    gParam.gsc_IqRegPrpGain = 0.03f;
    stator_Vab = 650.0f;
    stator_Vbc = -325.0f;
    gsc_IdFbk = 40.0f;
    gsc_IqFbk = -15.0f;
    GSC_BridgeThermalTest_Task1();

    const float setPoint = Stator_VoltageSetPoint;
    EXPECT_NEAR(setPoint, 690.0 / 1.73205080757 * 1.41421356237, 1e-3);
    SinCosPair p;
    gSinCos_SinCos(p, stator_AngElecCmd);
    float vd, vq;
    math_Transformation_Ll2Dq(p, vd, vq, 650.0f, -325.0f);
    EXPECT_EQ(stator_VdFbk, vd);
    const float errVd = 0.0f + setPoint - vd;
    const float intVd = dt1Gsc * 2.0f * errVd;
    EXPECT_EQ(Stator_VdReg, errVd * 0.5f + intVd);
    EXPECT_EQ(gsc_IdCmdZ, Stator_VdReg);
    const float errId = Stator_VdReg - 40.0f;
    const float intId = dt1Gsc * 100.0f * errId;
    EXPECT_EQ(gsc_IdReg, errId * 0.02f + intId);
    const float errVq = 0 - vq;
    EXPECT_EQ(Stator_VqReg, errVq * 0.5f + dt1Gsc * 2.0f * errVq);
    const float errIq = Stator_VqReg - -15.0f;
    EXPECT_EQ(gsc_IqReg, errIq * 0.03f + dt1Gsc * 120.0f * errIq);

    const float rcp = 1.0f / 1100.0f;
    // The stator set-point over the ratio, 563.4 / 2.6 = 216.7 V, is fed forward. The cross term
    // uses the current of the other axis: 15 * 0.0005 * 314.159 = 2.36 V is added here, and 40 A
    // gives 6.28 V on the q axis.
    EXPECT_EQ(gsc_UdCmd, static_cast<float>(static_cast<double>(
                                                (setPoint / 2.6f + gsc_IdReg - -15.0f * 0.0005f * 314.159f) * rcp) *
                                            1.73205080757));
    EXPECT_EQ(gsc_UqCmd, static_cast<float>(static_cast<double>((40.0f * 0.0005f * 314.159f + gsc_IqReg) * rcp) *
                                            1.73205080757));
}

// The first run ramps the set-point to 250 V. With no feedback voltage the proportional part alone
// is 125, so the regulator stops at gsc_IRat, 50. The feed-forward alone gives 250 / 2.6 * 1.732 /
// 1100 = 0.151, already above the modulation limit of 0.1.
TEST_F(VoltageSource, RegulatorClampsRaiseTheSaturationAlarmAndCommandsHitTheModulationLimit) {
    gParam.stator_VRegIntGain = 2.0f;
    gParam.stator_VRegPrpGain = 0.5f;
    gParam.gsc_IRat = 50.0f;
    gParam.gsc_ModulationIndexLim = 0.1f;
    GSC_BridgeThermalTest_Task1();
    EXPECT_EQ(Stator_VdReg, 50.0f);
    EXPECT_TRUE(faultActive(Fault_RotorCurrentRegulatorSatAlarm));
    EXPECT_EQ(gsc_UdCmd, 0.1f);
}

}  // namespace
