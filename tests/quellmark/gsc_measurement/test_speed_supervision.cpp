// Speed flags, torque-error supervision, generator speed checks and the
// regulator saturation alarms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "MeasurementSupport.h"
#include "control/EventCodes.h"
#include "control/FaultCodes.h"
#include "gsc/GSC_SpeedMonitor.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

using measurement::eventActive;
using measurement::faultActive;

namespace {

// Shared base of the supervision tests: the task periods and the three speed levels behind the
// flags. The derived fixtures call this set-up first and add their own levels. Inputs, timers and
// flags are globals, so a test has to put back what an earlier loop pass changed.
class SpeedSupervision : public ::testing::Test {
protected:
    void SetUp() override {
        measurement::setTaskPeriods();
        gParam.gsc_ZeroSpeedRpm = 50.0f;
        gParam.gsc_SpeedMinRpm = 1000.0f;
        gParam.gsc_SpeedSyncRpm = 1500.0f;
    }
};

TEST_F(SpeedSupervision, SpeedInRpmAndItsFlags) {
    EXPECT_EQ(gsc_ZeroSpeed, 1u);  // load-time value
    struct Case {
        float radPerSecond;
        uint32_t zero, low, superSync;
    };
    // In rpm the speeds are 0, about 477, 1146 and 1528, one in each band set by the levels 50,
    // 1000 and 1500. Standstill counts as low speed too, so the first case has both flags set.
    const Case cases[] = {{0.0f, 1, 1, 0}, {50.0f, 0, 1, 0}, {120.0f, 0, 0, 0}, {160.0f, 0, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radPerSecond);
        gsc_SpeedFbkT2 = c.radPerSecond;
        GSC_SpeedCalc_Task2();
        // The factor is 60/2π. The product is formed in double and rounded once to float, which
        // the exact comparison depends on.
        EXPECT_EQ(gsc_SpeedRpmT2, static_cast<float>(static_cast<double>(c.radPerSecond) * 9.549296586));
        EXPECT_EQ(gsc_ZeroSpeed, c.zero);
        EXPECT_EQ(gsc_SpeedLow, c.low);
        EXPECT_EQ(gsc_SuperSync, c.superSync);
    }
}

class TorqueError : public SpeedSupervision {
protected:
    // Turns on the conditions the torque-error supervision depends on, so that a test can remove
    // one of them and see its effect.
    void SetUp() override {
        SpeedSupervision::SetUp();
        g_TasksInited = 1;
        gsc_Seq_TorqueRequest.DoneBit = 1;
        TorqueError_Enb = 1;
        gsc1_TorqueRatRcp = 0.5f;  // 1 N·m of error is 0.5 pu
        gParam.gsc_TorqueErrT2FilBw = 1e6f;  // filter follows at once
        gParam.gsc_TorqueErrAlmLvl = 0.2f;
        gParam.gsc_TorqueErrTrpLvl = 0.5f;
    }
    // One Task2 run with the filtered error at e pu.
    void runAt(float e) {
        // The scaling by 0.5 undoes this division exactly, as both only change the binary
        // exponent. The filtered error therefore equals e bit for bit, which the tests placed
        // exactly on a level rely on.
        gsc_TorqueErrT2 = e / 0.5f;
        GSC_SpeedCalc_Task2();
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(gsc_TorqueErrT2Fil, e);
    }
};

TEST_F(TorqueError, AlarmAboveItsLevelWithHysteresisDownToHalf) {
    runAt(0.2f);  // exactly at the level: no alarm
    EXPECT_FALSE(faultActive(Fault_RotorTorqueErrorAlarm));
    // The sign does not matter: -0.25 raises the alarm because its magnitude exceeds 0.2. The
    // alarm then holds down to and including 0.1 and clears below that.
    runAt(-0.25f);
    EXPECT_TRUE(faultActive(Fault_RotorTorqueErrorAlarm));
    runAt(0.1f);  // exactly at half the level: kept
    EXPECT_TRUE(faultActive(Fault_RotorTorqueErrorAlarm));
    runAt(0.09f);
    EXPECT_FALSE(faultActive(Fault_RotorTorqueErrorAlarm));
}

TEST_F(TorqueError, TripTakesPrecedenceAndNeedsTheSupervisionEnabled) {
    // 0.6 lies above both levels, yet only the trip is set.
    runAt(0.6f);
    EXPECT_TRUE(faultActive(Fault_RotorTorqueErrorTrip));
    EXPECT_FALSE(faultActive(Fault_RotorTorqueErrorAlarm));

    // The trip stays set until it is reset, so it has to be removed before checking that it does
    // not come back.
    Fault_Reset();
    g_Tsk2FaultCount = 0;
    // The first pass switches the supervision off by its enable, the second leaves it enabled and
    // sets the current limit flag instead. Either one alone must suppress both the trip and the
    // alarm.
    for (int disabledBy = 0; disabledBy < 2; ++disabledBy) {
        TorqueError_Enb = disabledBy == 0 ? 0 : 1;
        stator1_IRegLim = disabledBy == 1 ? 1 : 0;
        runAt(0.6f);
        EXPECT_FALSE(faultActive(Fault_RotorTorqueErrorTrip)) << disabledBy;
        EXPECT_FALSE(faultActive(Fault_RotorTorqueErrorAlarm)) << disabledBy;
    }
}

TEST_F(TorqueError, TorqueLoopOffZeroesTheFilterAndClearsTheAlarm) {
    runAt(0.3f);
    ASSERT_TRUE(faultActive(Fault_RotorTorqueErrorAlarm));
    gsc_Seq_TorqueRequest.DoneBit = 0;
    // This is 0.5 pu, above the alarm level. The alarm can therefore clear only because the torque
    // loop is off, not because the error has gone.
    gsc_TorqueErrT2 = 1.0f;
    GSC_SpeedCalc_Task2();
    EXPECT_EQ(gsc_TorqueErrT2Fil, 0.0f);
    EXPECT_FALSE(faultActive(Fault_RotorTorqueErrorAlarm));
}

TEST_F(TorqueError, FilterIsTheBoundedLowPassOfThePerUnitError) {
    gParam.gsc_TorqueErrT2FilBw = 30.0f;
    gsc_TorqueErrT2Fil = 0.1f;
    gsc_TorqueErrT2 = 0.8f;
    GSC_SpeedCalc_Task2();
    // The filter moves from 0.1 towards 0.8 × 0.5 = 0.4 by the fraction 30 × dt2. The gain is
    // multiplied in float, the rest in double with one rounding at the end.
    const double k = static_cast<double>(dt2 * 30.0f);
    EXPECT_EQ(gsc_TorqueErrT2Fil, static_cast<float>(static_cast<double>(0.1f) +
                                                      k * (0.5 * static_cast<double>(0.8f) - static_cast<double>(0.1f))));
}

TEST_F(TorqueError, TestModesSkipTheSupervisionButNotTheSpeed) {
    for (int mode = 0; mode < 2; ++mode) {
        SCOPED_TRACE(mode);
        gParam.pump_PumpbackModeEnb = mode == 0 ? 1 : 0;
        gParam.gsc_MotorModeEnb = mode == 1 ? 1 : 0;
        // If the filter still ran, its fast setting would take it to 2.0 × 0.5 = 1.0 and above the
        // trip level. Keeping 0.3 shows that it is neither updated nor zeroed, unlike when the
        // torque loop is off.
        gsc_TorqueErrT2Fil = 0.3f;
        gsc_TorqueErrT2 = 2.0f;
        gsc_SpeedFbkT2 = 100.0f;
        GSC_SpeedCalc_Task2();
        EXPECT_EQ(gsc_TorqueErrT2Fil, 0.3f);
        EXPECT_FALSE(faultActive(Fault_RotorTorqueErrorAlarm));
        EXPECT_EQ(gsc_SpeedRpmT2, static_cast<float>(100.0 * 9.549296586));
    }
}

// ---------------------------------------------------------------------------
// GSC_CheckGeneratorSpeed

class GeneratorSpeed : public SpeedSupervision {
protected:
    void SetUp() override {
        SpeedSupervision::SetUp();
        g_TasksInited = 1;
        gParam.gsc_OverSpeedTrpRpm = 2000.0f;
        gParam.gsc_UnderSpeedTrpRpm = 900.0f;
        gParam.gsc_SpeedJumpMinRpm = 600.0f;
        gParam.gsc_SpeedJumpLvlRpm = 100.0f;
        gParam.gsc_SpeedJumpTrpTime = 0.025f;
        gParam.gsc_EncoderIndexErrEnb = 1;
        gParam.gsc_EncoderIndexTripTime = 0.03f;
        // The rad/s value feeds the over- and underspeed checks, the rpm values the jump check.
        // They are independent here, so changing one does not move the other. The start lies
        // between the trip levels, and the equal present and previous speeds mean no jump.
        gsc_SpeedFbkT3 = 130.0f;  // 1241 rpm
        gsc_SpeedRpmT3 = 1241.0f;
        gsc_SpeedRpmT3Z = 1241.0f;
    }
};

TEST_F(GeneratorSpeed, OverSpeedTripsAndTheEventFollowsTheSpeed) {
    gsc_SpeedFbkT3 = 210.0f;  // 2005 rpm
    GSC_CheckGeneratorSpeed();
    EXPECT_TRUE(faultActive(Fault_GeneratorOverSpeed));
    EXPECT_TRUE(eventActive(Event_GeneratorOverSpeed));

    // 200 rad/s is about 1910 rpm, below the level of 2000. The event clears with the speed while
    // the trip remains.
    gsc_SpeedFbkT3 = 200.0f;
    GSC_CheckGeneratorSpeed();
    EXPECT_FALSE(eventActive(Event_GeneratorOverSpeed));
    EXPECT_TRUE(faultActive(Fault_GeneratorOverSpeed));  // a trip stays
}

TEST_F(GeneratorSpeed, UnderSpeedTripsOnlyWithTheStatorClosingOrClosed) {
    gsc_SpeedFbkT3 = 90.0f;  // 859 rpm
    // The range runs past both ends of the tripping states 2 to 4, so a bound that is off by one
    // on either side fails.
    for (int32_t state = -1; state <= 6; ++state) {
        SCOPED_TRACE(state);
        // Without the reset the trip from state 4 would still be set when states 5 and 6 are
        // checked.
        Fault_Reset();
        g_Tsk3FaultCount = 0;
        gsc_SeqStatus = state;
        GSC_CheckGeneratorSpeed();
        EXPECT_EQ(faultActive(Fault_GeneratorUnderSpeed), state >= 2 && state <= 4);
    }
}

TEST_F(GeneratorSpeed, SpeedJumpTripsAfterItsTimeAboveTheMinimumSpeed) {
    // Jumps of 150 rpm every Task3.
    float rpm = 1241.0f;
    int runs = 0;
    while (!faultActive(Fault_GeneratorSpeedJumpError) && runs < 20) {
        // The speed alternates between 1391 and 1241 rpm, so rises and falls both count towards
        // the same timer.
        rpm += runs % 2 == 0 ? 150.0f : -150.0f;
        gsc_SpeedRpmT3 = rpm;
        GSC_CheckGeneratorSpeed();
        ++runs;
        EXPECT_EQ(gsc_SpeedRpmT3Z, rpm);
    }
    EXPECT_EQ(runs, 3);  // 30 ms > 25 ms
    // The timer is held at the trip time instead of keeping the 30 ms it would have reached.
    EXPECT_EQ(Generator_MaxSpeedAccelProtectDelayTime, 0.025f);

    // A steady speed resets the timer.
    GSC_CheckGeneratorSpeed();
    EXPECT_EQ(Generator_MaxSpeedAccelProtectDelayTime, 0.0f);
}

TEST_F(GeneratorSpeed, AtOrBelowTheJumpMinimumNothingIsCompared) {
    // Exactly at the minimum counts as below it. The previous speed, the jump timer and the index
    // timer all stay frozen, even though the index error is set.
    gsc_SpeedRpmT3 = 600.0f;
    gsc_SpeedRpmT3Z = 1241.0f;
    Generator_MaxSpeedAccelProtectDelayTime = 0.01f;
    g_IndexError = 1;
    g_Encoder_AngFbkCompensateTimer = 0.02f;
    GSC_CheckGeneratorSpeed();
    EXPECT_EQ(gsc_SpeedRpmT3Z, 1241.0f);
    EXPECT_EQ(Generator_MaxSpeedAccelProtectDelayTime, 0.01f);
    EXPECT_EQ(g_Encoder_AngFbkCompensateTimer, 0.02f);

    // The first check above it compares with the speed of the last check above it.
    gsc_SpeedRpmT3 = 700.0f;
    GSC_CheckGeneratorSpeed();
    // The comparison is with the old 1241 rpm: a difference of 541 rpm exceeds 100, so the timer
    // continues from its frozen 0.01 s.
    EXPECT_EQ(Generator_MaxSpeedAccelProtectDelayTime, 0.01f + dt3);
    EXPECT_EQ(gsc_SpeedRpmT3Z, 700.0f);
}

TEST_F(GeneratorSpeed, IndexErrorTimerCountsUpToTheTripAndDownAfter) {
    g_IndexError = 1;
    GSC_CheckGeneratorSpeed();
    GSC_CheckGeneratorSpeed();
    EXPECT_EQ(g_Encoder_AngFbkCompensateTimer, dt3 + dt3);
    g_IndexError = 0;
    GSC_CheckGeneratorSpeed();
    // One run without the error takes off one period and does not reset the timer, which leaves
    // about 10 ms of the 20 ms.
    EXPECT_EQ(g_Encoder_AngFbkCompensateTimer, dt3 + dt3 - dt3);
    // Short errors add up.
    g_IndexError = 1;
    // From about 10 ms, two more runs bring the timer to about the 30 ms trip time. A third is
    // allowed because the rounded float sum may fall just short.
    for (int run = 0; run < 3 && !faultActive(Fault_EncoderIndexTrip); ++run) GSC_CheckGeneratorSpeed();
    EXPECT_TRUE(faultActive(Fault_EncoderIndexTrip));
    EXPECT_EQ(g_Encoder_AngFbkCompensateTimer, 0.03f);

    g_IndexError = 0;
    // Five runs are more than the 30 ms need, so this also shows that the timer stops at zero.
    for (int run = 0; run < 5; ++run) GSC_CheckGeneratorSpeed();
    EXPECT_EQ(g_Encoder_AngFbkCompensateTimer, 0.0f);
}

// ---------------------------------------------------------------------------
// GSC_ControllerAlarm

class ControllerAlarm : public SpeedSupervision {
protected:
    // The integrators are compared with the regulator maxima, the regulator outputs with separate
    // alarm levels. At 10 ms per run the 25 ms rotor times need three runs and the 15 ms stator
    // time needs two.
    void SetUp() override {
        SpeedSupervision::SetUp();
        gParam.gsc_IdRegMax = 100.0f;
        gParam.gsc_IqRegMax = 80.0f;
        gParam.gsc_IdRegSatAlmLvl = 90.0f;
        gParam.gsc_IqRegSatAlmLvl = 70.0f;
        gParam.gsc_IRegSatAlmTime = 0.025f;
        gParam.gsc_VRegSatAlmTime = 0.025f;
        gParam.stator_IqRegMax = 300.0f;
        gParam.stator_IdRegMax = 200.0f;
        gParam.stator_IRegSatAlmTime = 0.015f;
    }
};

TEST_F(ControllerAlarm, RotorAlarmsRiseAfterTheirTimeAndFallAfterAboutAsLong) {
    struct Case {
        float* value;
        float level;
        float* timer;
        uint32_t alarm;
    };
    // The first two inputs share one timer and alarm, the last two another. Each case must
    // therefore end with its timer at zero and its alarm off, or the next would need fewer runs.
    const Case cases[] = {
        {&gsc_IdRegInt, 100.0f, &gsc1_IRegAlarmTimer, Fault_RotorCurrentRegulatorSatAlarm},
        {&gsc_IqRegInt, 80.0f, &gsc1_IRegAlarmTimer, Fault_RotorCurrentRegulatorSatAlarm},
        {&gsc_IdReg, 90.0f, &gsc1_VRegAlarmTimer, Fault_RotorVoltageRegulatorSatAlarm},
        {&gsc_IqReg, 70.0f, &gsc1_VRegAlarmTimer, Fault_RotorVoltageRegulatorSatAlarm},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        *c.value = c.level;  // at the limit counts
        int runs = 0;
        while (!faultActive(c.alarm) && runs < 20) {
            GSC_ControllerAlarm();
            ++runs;
        }
        EXPECT_EQ(runs, 3);
        // Three runs would make 30 ms, but the timer stops at the alarm time. This bounds the way
        // back: 15 ms, 5 ms, then zero, where the alarm falls.
        EXPECT_EQ(*c.timer, 0.025f);

        *c.value = 0.0f;
        runs = 0;
        while (faultActive(c.alarm) && runs < 20) {
            GSC_ControllerAlarm();
            ++runs;
        }
        EXPECT_EQ(runs, 3);  // 25 ms back down, popped once below 0
        EXPECT_EQ(*c.timer, 0.0f);
    }
}

TEST_F(ControllerAlarm, RotorChecksIgnoreTheNegativeLimits) {
    // Both values sit at their limit with the sign reversed. Ten runs are well beyond the alarm
    // time, so the silence is not just a timer still counting.
    gsc_IdRegInt = -100.0f;
    gsc_IqReg = -70.0f;
    for (int run = 0; run < 10; ++run) GSC_ControllerAlarm();
    EXPECT_FALSE(faultActive(Fault_RotorCurrentRegulatorSatAlarm));
    EXPECT_FALSE(faultActive(Fault_RotorVoltageRegulatorSatAlarm));
    EXPECT_EQ(gsc1_IRegAlarmTimer, 0.0f);
}

TEST_F(ControllerAlarm, StatorAlarmAtEitherLimitIsClearedAtOnce) {
    struct Case {
        float iq, id;
    };
    // Unlike the rotor checks, the stator check responds to both signs, and one axis at its limit
    // is enough.
    for (const Case c : {Case{300.0f, 0}, Case{-300.0f, 0}, Case{0, 200.0f}, Case{0, -200.0f}}) {
        SCOPED_TRACE(testing::Message() << c.iq << " " << c.id);
        stator_IqRegOut = c.iq;
        stator_IdRegOut = c.id;
        for (int run = 0; run < 2; ++run) GSC_ControllerAlarm();
        EXPECT_TRUE(faultActive(Fault_StatorCurrentRegulatorSatAlarm));
        EXPECT_EQ(stator_IRegAlarmTimer, 0.015f);

        stator_IqRegOut = stator_IdRegOut = 0.0f;
        // A single run takes the timer from 15 ms straight to zero and clears the alarm, where the
        // rotor timers count down step by step.
        GSC_ControllerAlarm();
        EXPECT_FALSE(faultActive(Fault_StatorCurrentRegulatorSatAlarm));
        EXPECT_EQ(stator_IRegAlarmTimer, 0.0f);
    }
}

TEST_F(ControllerAlarm, StatorAlarmIsOffInTestModesAndInCurrentLimit) {
    stator_IqRegOut = 400.0f;
    // Each pass applies one of the three conditions and removes the other two, so each must switch
    // the alarm off on its own.
    for (int off = 0; off < 3; ++off) {
        SCOPED_TRACE(off);
        gParam.pump_PumpbackModeEnb = off == 0 ? 1 : 0;
        gParam.gsc_MotorModeEnb = off == 1 ? 1 : 0;
        stator1_IRegLim = off == 2 ? 1 : 0;
        // With 10 ms already on the timer, one more counted run would pass 15 ms and raise the
        // alarm. Reading zero shows that the timer is cleared, not merely stopped.
        stator_IRegAlarmTimer = 0.01f;
        GSC_ControllerAlarm();
        EXPECT_EQ(stator_IRegAlarmTimer, 0.0f);
        EXPECT_FALSE(faultActive(Fault_StatorCurrentRegulatorSatAlarm));
    }
}

}  // namespace
