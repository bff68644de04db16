// Power-module test modes and the open-loop test drive.
#include <gtest/gtest.h>

#include <cmath>

#include "SequenceTestSupport.h"
#include "control/ControlTest.h"

namespace {

using seqtest::active;

using TestModes = seqtest::Controller;

TEST_F(TestModes, PulseTimingRejectsImpossiblePulsesAndKeepsThePreviousTiming) {
    ASSERT_EQ(UnitTest_CalcTime(100e-6f, 50e-6f), 1);
    const int64_t head = test_PulseFracRefHead, tail = test_PulseFracRefTail, repeat = test_PulseRepeatCount;
    const float time = test_PulseTime;
    struct Case {
        float pulse, park;
    };
    const Case rejected[] = {{gParam.pwm_DeadTime, 0}, {1.0f, 0}, {2.0f, 0}, {100e-6f, -1e-6f}};
    for (const Case& c : rejected) {
        EXPECT_EQ(UnitTest_CalcTime(c.pulse, c.park), 0) << c.pulse << " " << c.park;
        EXPECT_EQ(test_PulseFracRefHead, head);
        EXPECT_EQ(test_PulseFracRefTail, tail);
        EXPECT_EQ(test_PulseRepeatCount, repeat);
        EXPECT_EQ(test_PulseTime, time);
    }
}

TEST_F(TestModes, PulseIsSplitIntoWholeHalfPeriodsAndFractionsOfTheCarrier) {
    ASSERT_EQ(gCellTest_Dt1, dt1Gsc);  // rotor bridge bound at start-up
    ASSERT_EQ(test_PwmUFull, gsc_UFull);
    struct Case {
        float pulse, park;
        bool folded;  // fraction below the minimum pulse merged into the tail
        int64_t parkPeriods;
    };
    // x = 2000 (pulse + dead time) carrier half-periods.
    const Case cases[] = {{100e-6f, 50e-6f, false, 1}, {505e-6f - 5e-6f, 0.0f, true, 0}, {1.3e-3f, 1e-3f, false, 4}};
    for (const Case& c : cases) {
        ASSERT_EQ(UnitTest_CalcTime(c.pulse, c.park), 1);
        const double x = 4000.0 * 0.5 * (static_cast<double>(gParam.pwm_DeadTime) + c.pulse);
        EXPECT_EQ(test_PulseRepeatCount, 2 * static_cast<int64_t>(x)) << c.pulse;
        if (c.folded) {
            EXPECT_EQ(test_PulseFracRefHead, 0) << c.pulse;
            EXPECT_LE(test_PulseFracRefTail, 2 * powerModule_PwmFullLimt) << c.pulse;
        } else {
            EXPECT_GT(test_PulseFracRefHead, powerModule_PwmFullLimt) << c.pulse;
            EXPECT_EQ(test_PulseFracRefTail, test_PulseFracRefHead) << c.pulse;
        }
        // The effective pulse is the requested one to within one PWM count.
        EXPECT_NEAR(test_PulseTime, c.pulse, 2.0 * dt1Gsc / static_cast<double>(gsc_UFull)) << c.pulse;
        EXPECT_EQ(test_ParkRepeatCount, c.parkPeriods) << c.park;
    }
}

TEST_F(TestModes, ConfigurationCheckCountsEachFaultOfTheMasks) {
    struct Case {
        uint32_t pulse, park;
        int test;  // 1 short, 2 open, 3 double pulse, 0 none
        int errors;
    };
    const Case cases[] = {
        {0b0000010, 0b0000000, 1, 0},  // upper A pulsed, nothing parked
        {0b0000010, 0b0010000, 1, 1},  // short test with a parked switch
        {0b0000110, 0b0010000, 2, 1},  // two pulsed switches
        {0b0000010, 0b0010000, 2, 0},
        {0b0000010, 0b0011000, 3, 1},  // both switches of phase B parked
        {0b0000010, 0b1010000, 3, 0},
        {0b0000000, 0b1111000, 0, 4},  // no pulse, four parked, two phases shorted
    };
    for (const Case& c : cases) {
        gPulseTest_PulseBridgeConfig = c.pulse;
        g_ParkBridgeConfig = c.park;
        gCellTest_ShortTestCommand = c.test == 1;
        gCellTest_OpenTestCommand = c.test == 2;
        gCellTest_PulseTestCommand = c.test == 3;
        EXPECT_EQ(UnitTest_CheckConfig(), c.errors) << c.pulse << " " << c.park << " " << c.test;
    }
}

TEST_F(TestModes, IdleSupervisorHoldsTheExecutorAndTheContactorRequestOff) {
    gUnitTest_MainContactorOnCmd = 1;
    Bits_SetWord(gUnitTest_RequestSeqT1, 5);
    UnitTest_Task2();
    EXPECT_EQ(gUnitTest_PulsSeqStatusT2, 0);
    EXPECT_EQ(Bits_Word(gUnitTest_RequestSeqT1), 0u);
    EXPECT_EQ(gUnitTest_MainContactorOnCmd, 0u);
    EXPECT_FALSE(active(Fault_gTest_UnitTestActivate));
    EXPECT_FALSE(active(Fault_gTest_IOTestActivate));
    gTest_UnitTestEnb = 1;
    UnitTest_Task2();
    EXPECT_TRUE(active(Fault_gTest_UnitTestActivate));
    gTest_UnitTestEnb = 0;
    UnitTest_Task2();
    EXPECT_FALSE(active(Fault_gTest_UnitTestActivate));
}

TEST_F(TestModes, UnknownTestTypeIsReportedButStillRequestsTheSupervisor) {
    lsc_SeqStateBits.ShortTestBit = 1;
    EXPECT_EQ(Test_UnitTest_Run(9), 1);
    EXPECT_TRUE(active(Fault_FeatureNotFinished));
    EXPECT_EQ(g_eventArg1, 1002u);
    EXPECT_EQ(Bits_Word(gUnitTest_RequestSeqT2), 1u);
    EXPECT_EQ(gsc_Seq_StateBits.TestStateBit, 1u);
    EXPECT_EQ(lsc_SeqStateBits.ShortTestBit, 0u);  // the other converter's test bits cleared
}

TEST_F(TestModes, ChopperTestStartsTheSelectedChoppersAndLeavingTestModeClearsTheBits) {
    struct Case {
        uint32_t up, down;
        uint32_t both, first, second;
        bool pleaseSelect;
    };
    const Case cases[] = {{1, 1, 1, 0, 0, false}, {1, 0, 0, 1, 0, false}, {0, 1, 0, 0, 1, false}, {0, 0, 0, 0, 0, true}};
    for (const Case& c : cases) {
        gChopper_Testing = gChopper1_Testing = gChopper2_Testing = 0;
        gChopperTestUp = c.up;
        gChopperTestDown = c.down;
        gCellTest_OpenloopCommand = 1;
        Test_UnitTest_Start(4);
        EXPECT_EQ(gChopper_Testing, c.both);
        EXPECT_EQ(gChopper1_Testing, c.first);
        EXPECT_EQ(gChopper2_Testing, c.second);
        EXPECT_EQ(active(Fault_Chopper_PleaseSelect), c.pleaseSelect);
        EXPECT_EQ(gCellTest_OpenloopCommand, 0u);
    }

    Test_UnitTest_Start(0x1000);
    EXPECT_EQ(gTest_UnitTestEnb, 1u);
    Bits_SetWord(gsc_Seq_StateBits, 0b1111001);
    gCellTest_OpenTestCommand = 1;
    Test_UnitTest_Start(0x2000);
    EXPECT_EQ(gTest_UnitTestEnb, 0u);
    EXPECT_EQ(Bits_Word(gsc_Seq_StateBits), 1u);  // idle bit kept
    EXPECT_EQ(gCellTest_OpenTestCommand, 0u);
}

// Runs a requested test: the supervisor every Task2, the executor every rotor-side
// Task1 in between with the carrier half alternating. Returns the Task2 count.
int runTest(uint32_t& maxBlockBits) {
    for (int t2 = 1; t2 <= 100; ++t2) {
        UnitTest_Task2();
        if (Bits_Word(gUnitTest_RequestSeqT2) == 0 && gUnitTest_PulsSeqStatusT2 == 0) return t2;
        for (int t1 = 0; t1 < 4; ++t1) {
            gsc_PwmInitState = 1 - gsc_PwmInitState;
            UnitTest_Task1();
            maxBlockBits |= gsc_PwmBlockBits;
        }
    }
    return -1;
}

TEST_F(TestModes, OpenCircuitTestPulsesTheSelectedSwitchAndReportsDone) {
    lsc_VdcT2Rcp = 1.0f / 1700.0f;
    lsc_VdcFbk = 1700.0f;
    gsc_Ia = 12.0f;
    gParam.gsc_SeriesL = 2.0f;  // above 0.01: a pulse of two Task1 periods
    Test_UnitTest_Start(0x1000);
    gPulseTest_PulseBridgeConfig = 0b0000010;  // upper switch of phase A
    g_ParkBridgeConfig = 0b0010000;            // lower switch of phase B held on
    Test_UnitTest_Start(2);
    EXPECT_EQ(gCellTest_OpenTestCommand, 1u);
    EXPECT_EQ(gsc_Seq_StateBits.OpenTestBit, 1u);
    EXPECT_EQ(gsc_Seq_StateBits.TestStateBit, 1u);
    EXPECT_EQ(gPulseTest_PulseTime[0], gCellTest_Dt1 * 2.0f);
    EXPECT_EQ(test_PulseRepeatCount, 2);

    uint32_t blockBits = 0;
    EXPECT_GT(runTest(blockBits), 0);
    EXPECT_FALSE(active(Fault_UnitTestError));
    EXPECT_EQ(blockBits & 0b0010011u, 0b0010011u);  // bridge active, pulsed and parked switches
    EXPECT_EQ(gsc_PwmEnb, 0u);                       // bridge off at the end
    EXPECT_GT(test_ResultVdc, 0.0f);
    EXPECT_EQ(test_ResultVdc / 1700.0f, test_ResultIa / 12.0f);
}

TEST_F(TestModes, TestWithAnInvalidMaskFailsWithTheTestFault) {
    lsc_VdcT2Rcp = 1.0f / 1700.0f;
    Test_UnitTest_Start(0x1000);
    gPulseTest_PulseBridgeConfig = 0b0000110;  // both switches of phase A pulsed
    g_ParkBridgeConfig = 0;
    Test_UnitTest_Start(1);
    uint32_t blockBits = 0;
    EXPECT_GT(runTest(blockBits), 0);
    EXPECT_TRUE(active(Fault_UnitTestError));
    EXPECT_EQ(blockBits, 0u);  // nothing was switched
}

// --- open-loop drive ---

using OpenLoop = seqtest::Controller;

TEST_F(OpenLoop, RotorSideDriveTurnsAFixedVoltageAtTheTestFrequency) {
    ASSERT_EQ(GSC_OpenLoopEnb, 1u);
    gCellTest_OpenloopCommand = 1;
    LSC_OpenLoopEnb = 1;
    GSC_OpenLoopTest();
    EXPECT_NEAR(gsc_AngElecAng, 0.0785398, 1e-7);
    EXPECT_EQ(gsc_AngElecTest, gsc_AngElecAng);
    EXPECT_EQ(gsc_UdCmd, GSC_TestVmag);
    EXPECT_EQ(gsc_PwmEnb, 1u);
    EXPECT_EQ(LSC_OpenLoopEnb, 0u);  // one drive at a time
    // The phase commands come back from the reference calculation scaled by 2/sqrt(3)
    // with a common zero-sequence term, so their differences keep the drive's
    // 0.2 amplitude at the drive angle.
    const double th = 0.0785398;
    EXPECT_NEAR(gsc_UaCmd - gsc_UbCmd, 1.154700538 * 0.2 * (std::cos(th) - std::cos(th - 2 * M_PI / 3)), 1e-5);
    EXPECT_NEAR(gsc_UbCmd - gsc_UcCmd, 1.154700538 * 0.2 * (std::cos(th - 2 * M_PI / 3) - std::cos(th + 2 * M_PI / 3)), 1e-5);
    GSC_OpenLoopTest();
    EXPECT_NEAR(gsc_AngElecTest, 2 * 0.0785398, 1e-6);

    // The command falls: PWM off once, commands zeroed, angle kept.
    gCellTest_OpenloopCommand = 0;
    GSC_OpenLoopTest();
    EXPECT_EQ(gsc_PwmEnb, 0u);
    EXPECT_EQ(gsc_UaCmd, 0.0f);
    EXPECT_NEAR(gsc_AngElecTest, 2 * 0.0785398, 1e-6);
    gsc_PwmEnb = 1;
    GSC_OpenLoopTest();
    EXPECT_EQ(gsc_PwmEnb, 1u);  // no edge any more
}

TEST_F(OpenLoop, LineSideDriveLeadsItsCommandAngleByOneStep) {
    LSC_OpenLoopEnb = 1;
    gCellTest_OpenloopCommand = 1;
    gCellTest_PulseTestCommand = 1;
    LSC_OpenLoopTest();
    EXPECT_EQ(lsc_PllOmega, static_cast<float>(50.0 * 6.28318530718));
    EXPECT_EQ(lsc_AngElecFbk, lsc1_PllDelAng);
    EXPECT_NEAR(lsc_AngElecCmd - lsc_AngElecFbk, lsc1_PllDelAng, 1e-7);
    EXPECT_EQ(lsc_PwmEnb, 1u);
    EXPECT_EQ(GSC_OpenLoopEnb, 0u);
    EXPECT_EQ(gCellTest_PulseTestCommand, 0u);
}

TEST_F(OpenLoop, CommandWithoutTheSidesEnableZeroesTheCommandsButLeavesThePwm) {
    gCellTest_OpenloopCommand = 1;
    LSC_OpenLoopEnb = 0;
    lsc_PwmEnb = 1;
    lsc_UdCmd = 0.5f;
    lsc_AngElecFbk = 1.0f;
    LSC_OpenLoopTest();
    EXPECT_EQ(lsc_PwmEnb, 1u);
    EXPECT_EQ(lsc_UdCmd, 0.0f);
    EXPECT_EQ(lsc_AngElecFbk, 0.0f);
}

}  // namespace
