// DC-link chopper thermal model, protection, unit tests, discharge end,
// ride-through level shift, self-check and the firmware's own hysteresis.
#include <gtest/gtest.h>

#include <cstdint>

#include "control/ControlFaults.h"
#include "lsc/ChopperProtection.h"
#include "params/ControlParamInit.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

namespace {

bool active(uint32_t code) { return Fault_IsActive(code) != 0; }

// Event_ChopperOverload: group 6, number 1.
bool chopperOverloadEventSet() { return (g_eventStsTbl[6 - 1] & 1u) != 0; }

// Starts from the default parameters with the DC link at rest. The levels set here give half
// levels of 1000 V on and 965 V off, which the half-voltage tests rely on, and lsc_VdcFbk equals
// the sum of the two halves.
class Chopper : public ::testing::Test {
protected:
    void SetUp() override {
        Parameter_Init();  // defaults and the controller initialisation (dt1Lsc)
        // Several expected run counts follow from this period, such as seven runs to exceed 1 ms.
        // A failure here ends SetUp and skips the test body. The overrides come after
        // Parameter_Init, which would otherwise replace them with the defaults.
        ASSERT_EQ(dt1Lsc, 1.50015e-4f);
        gParam.chopper_OnLvl = 2000.0f;
        gParam.chopper_OffLvl = 1930.0f;
        lsc_VdcUpFbk = 900.0f;
        lsc_VdcDownFbk = 900.0f;
        lsc_VdcFbk = 1800.0f;
        lsc_VdcFbkZ0 = 1800.0f;
    }
};

// ---------------------------------------------------------------------------
// Thermal model

TEST_F(Chopper, FiringIntegratesOnTimeAndEnergyWithTheUpperHalfInDouble) {
    gChopper_Enb = 1;
    gChopper2_Enb = 1;
    FRT_Chopper_ThermalModel();
    FRT_Chopper_ThermalModel();
    // Each chopper is charged with half the configured resistance, so a run adds dt · 900² /
    // (R/2), about 121.5 / (R/2).
    const double r = static_cast<double>(gParam.chopper_Resistance) * 0.5;
    const double step = static_cast<double>(dt1Lsc) * static_cast<double>(900.0f * 900.0f) / r;
    EXPECT_EQ(frt_ChopperOnTimer_long, static_cast<double>(dt1Lsc) + static_cast<double>(dt1Lsc));
    EXPECT_EQ(frt_ChopperRThermal_long, step + step);
    EXPECT_EQ(frt_ChopperOnTimer, static_cast<float>(frt_ChopperOnTimer_long));
    EXPECT_EQ(frt_ChopperRThermal, static_cast<float>(step + step));

    // The lower pair accumulates in float: the first sum is rounded before the second step is
    // added in double and rounded again. Summing both steps in double first could differ in the
    // last bit.
    const float step2 = static_cast<float>(step);
    EXPECT_EQ(frt_Chopper2OnTimer_long, dt1Lsc + dt1Lsc);
    EXPECT_EQ(frt_Chopper2RThermal_long, static_cast<float>(static_cast<double>(step2) + step));
    EXPECT_EQ(frt_Chopper2OnTimer, frt_Chopper2OnTimer_long);
    EXPECT_EQ(frt_Chopper2RThermal, frt_Chopper2RThermal_long);
}

TEST_F(Chopper, CoolingWhileOffAndNoFurtherBelowZero) {
    gChopper_Enb = 0;
    gChopper2_Enb = 0;
    frt_ChopperOnTimer_long = 1.0;
    frt_ChopperRThermal_long = 600000.0;
    frt_Chopper2OnTimer_long = 1.0f;
    frt_Chopper2RThermal_long = 600000.0f;
    FRT_Chopper_ThermalModel();
    const float onStep = dt1Lsc / 1800.0f;
    // Cooling is linear: 1 s of on-time or 600000 of energy drains in 1800 s, that is about 0.05
    // of energy per run.
    const float energyStep = 600000.0f / 1800.0f * dt1Lsc;
    EXPECT_EQ(frt_ChopperOnTimer_long, 1.0 - static_cast<double>(onStep));
    EXPECT_EQ(frt_ChopperRThermal_long, 600000.0 - static_cast<double>(energyStep));
    EXPECT_EQ(frt_Chopper2OnTimer_long, 1.0f - onStep);
    // Here the float format shows: near 600000 the spacing is 0.0625, so the lower energy falls by
    // 0.0625 and not by 0.05.
    EXPECT_EQ(frt_Chopper2RThermal_long, 600000.0f - energyStep);

    // Slightly below zero: stays there until the chopper fires again.
    frt_ChopperOnTimer_long = -1e-9;
    // Cooling stops once a value is negative, so a step may overshoot zero, but the undershoot
    // neither grows nor is clamped.
    frt_Chopper2RThermal_long = -0.5f;
    FRT_Chopper_ThermalModel();
    EXPECT_EQ(frt_ChopperOnTimer_long, -1e-9);
    EXPECT_EQ(frt_Chopper2RThermal_long, -0.5f);

    // Copies are rewritten from the integrators on every run.
    frt_ChopperOnTimer = 0.0f;
    frt_ChopperOnTimer_long = 0.25;
    FRT_Chopper_ThermalModel();
    EXPECT_EQ(frt_ChopperOnTimer, static_cast<float>(0.25 - static_cast<double>(onStep)));
}

// ---------------------------------------------------------------------------
// Overload and resistor energy

TEST_F(Chopper, OverloadIsStrictlyAboveTheOnTimeLimitAndClearsItself) {
    // P[634] = 1 s
    struct Case {
        float upper, lower;
        bool overload;
    };
    // Either half is enough to raise the fault, and 1.0 is not above the 1 s limit. There is no
    // Fault_Reset between rows, so the second and fourth also prove that fault and event clear by
    // themselves.
    const Case cases[] = {{1.01f, 0.0f, true}, {1.0f, 0.0f, false}, {0.0f, 1.01f, true}, {0.5f, 1.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.upper << " / " << c.lower);
        frt_ChopperOnTimer = c.upper;
        frt_Chopper2OnTimer = c.lower;
        FRT_Chopper_Protection();
        EXPECT_EQ(active(Fault_ChopperOverload), c.overload);
        EXPECT_EQ(chopperOverloadEventSet(), c.overload);
        EXPECT_FALSE(active(Fault_ChopperTrip));
    }
}

TEST_F(Chopper, AutomaticDischargeOrAnActiveChopperTripReplacesTheOwnFaults) {
    struct Case {
        uint32_t autoDischarge;
        bool tripActive;
        bool overload, overTemp, chopperTrip;
    };
    const Case cases[] = {
        {0, false, true, true, false},
        {1, false, false, false, true},
        {0, true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "auto=" << c.autoDischarge << " tripActive=" << c.tripActive);
        // Needed because the over-temperature trip does not clear by itself and would leak from
        // the first row into the others.
        Fault_Reset();
        if (c.tripActive) Fault_PushTask1Fault(Fault_ChopperTrip);
        gChopper_AutoDischargeCommand = c.autoDischarge;
        // Overload on the upper half and excess energy on the lower one hold in each row, so a
        // missing own fault is due to the replacement.
        frt_ChopperOnTimer = 2.0f;
        frt_Chopper2RThermal = 600001.0f;
        FRT_Chopper_Protection();
        EXPECT_EQ(active(Fault_ChopperOverload), c.overload);
        EXPECT_EQ(active(Fault_ChopperResistorOverTemperatureTrip), c.overTemp);
        EXPECT_EQ(active(Fault_ChopperTrip), c.chopperTrip);
    }
}

TEST_F(Chopper, ResistorOverTemperatureTripIsNotClearedHere) {
    frt_ChopperRThermal = 600001.0f;
    FRT_Chopper_Protection();
    EXPECT_TRUE(active(Fault_ChopperResistorOverTemperatureTrip));
    // With its quantity back at 0 the overload fault would clear; this trip stays until something
    // other than the protection removes it.
    frt_ChopperRThermal = 0.0f;
    FRT_Chopper_Protection();
    EXPECT_TRUE(active(Fault_ChopperResistorOverTemperatureTrip));
}

TEST_F(Chopper, DisabledChopperFunctionHoldsOnlyTheUpperChopperOff) {
    gParam.chopper_Enb = 0;
    Fault_PushTask1Fault(Fault_ChopperActing);
    gChopper_Enb = 1;
    gChopper2_Enb = 1;
    gParam.chopper_FrtThrsShiftEnb = 1;
    // A marker: with no ride-through active the level shift step would set it to 0, so a surviving
    // 7 shows the early return.
    ChopperOnThrsDelta = 7.0f;
    FRT_Chopper_Protection();
    EXPECT_EQ(gChopper_Enb, 0u);
    EXPECT_EQ(gChopper2_Enb, 1u);
    EXPECT_FALSE(active(Fault_ChopperActing));
    EXPECT_EQ(ChopperOnThrsDelta, 7.0f);  // nothing after this step runs
}

// ---------------------------------------------------------------------------
// Unit tests

TEST_F(Chopper, TwoChopperUnitTestFiresForItsTestTime) {
    gTest_UnitTestEnb = 1;
    gChopper_Testing = 1;
    gChopper_TestTimer = 0.0f;
    lsc_VdcFbk = lsc_VdcFbkZ0 = 2000.0f;  // above the off level
    // Two periods of firing with the default test time; the third run ends the test and the fourth
    // shows that it does not restart.
    const uint32_t expected[] = {1, 1, 0, 0};
    for (uint32_t e : expected) {
        FRT_Chopper_Protection();
        EXPECT_EQ(gChopper_Enb, e);
        EXPECT_EQ(gChopper2_Enb, e);
    }
    EXPECT_EQ(gChopper_Testing, 0u);
    EXPECT_EQ(gChopper_TestTimer, 0.0f);
}

TEST_F(Chopper, UnitTestEndsWhenTheDcLinkReachesTheOffLevelTwiceOrOnATrip) {
    struct Case {
        float v, vZ0;
        uint32_t tripFault;
        bool running;
    };
    // The off level, equality included, must be met by both the present and the previous sample,
    // so a single dip from 1950 to 1900 V does not end the test.
    const Case cases[] = {
        {1930.0f, 1930.0f, 0, false},  // two samples at the off level
        {1900.0f, 1950.0f, 0, true},   // only one sample below
        {2000.0f, 2000.0f, 1, false},  // a trip is active
    };
    gTest_UnitTestEnb = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.v << " " << c.vZ0 << " trip " << c.tripFault);
        gChopper_Testing = 1;
        gChopper_TestTimer = 0.0f;
        lsc_VdcFbk = c.v;
        lsc_VdcFbkZ0 = c.vZ0;
        g_TripFault = c.tripFault;
        FRT_Chopper_Protection();
        EXPECT_EQ(gChopper_Testing != 0, c.running);
        EXPECT_EQ(gChopper_Enb != 0, c.running);
        EXPECT_EQ(gChopper_TestTimer != 0.0f, c.running);
    }
}

TEST_F(Chopper, SingleHalfUnitTestsDriveOnlyTheirChopper) {
    gTest_UnitTestEnb = 1;
    // Long enough that the voltage, not the timer, ends the upper test below.
    gParam.chopper_TestTime = 1.0f;
    // Upper only: compared with half the off level.
    gChopperTestUp = 1;
    gChopperTestDown = 0;
    gChopper1_Testing = 1;
    gChopper2_Enb = 1;
    lsc_VdcUpFbk = lsc_VdcUpFbkZ0 = 970.0f;
    FRT_Chopper_Protection();
    EXPECT_EQ(gChopper_Enb, 1u);
    EXPECT_EQ(gChopper1_TestTimer, dt1Lsc);
    EXPECT_EQ(gChopper2_Enb, 1u);  // untouched
    lsc_VdcUpFbk = lsc_VdcUpFbkZ0 = 965.0f;
    FRT_Chopper_Protection();
    EXPECT_EQ(gChopper1_Testing, 0u);
    EXPECT_EQ(gChopper_Enb, 0u);

    // Lower only.
    gChopperTestUp = 0;
    gChopperTestDown = 1;
    gChopper2_Testing = 1;
    gChopper_Enb = 1;
    lsc_VdcDownFbk = lsc_VdcDownFbkZ0 = 970.0f;
    FRT_Chopper_Protection();
    EXPECT_EQ(gChopper2_Enb, 1u);
    EXPECT_EQ(gChopper_Enb, 1u);  // untouched

    // Neither selected: nothing.
    gChopperTestDown = 0;
    // gChopper2_Testing is still set, but without a selection neither the output nor the timer
    // moves; the timer keeps its one period.
    gChopper2_Enb = 0;
    FRT_Chopper_Protection();
    EXPECT_EQ(gChopper2_Enb, 0u);
    EXPECT_EQ(gChopper2_TestTimer, dt1Lsc);
}

// ---------------------------------------------------------------------------
// Commanded discharge

TEST_F(Chopper, CommandedDischargeEndsBelowItsTarget) {
    gChopper_DischargeRequest.RequestBit = 1;
    gChopper_DischargeRequest.ActiveBit = 1;
    gChopper_DischargeVdcCmd = 500.0f;
    lsc_VdcUpFbk = lsc_VdcDownFbk = 255.0f;  // below half the on level (1000 V)

    lsc_VdcReg = 510.0f;
    FRT_Chopper_Protection();
    EXPECT_EQ(gChopper_Enb, 1u);
    EXPECT_EQ(gChopper2_Enb, 1u);
    EXPECT_EQ(gChopper_DischargeRequest.DoneBit, 0u);

    // Just below the target: the request is reported done, not failed, and both choppers go off in
    // the same run.
    lsc_VdcReg = 499.0f;
    FRT_Chopper_Protection();
    EXPECT_EQ(gChopper_DischargeRequest.DoneBit, 1u);
    EXPECT_EQ(gChopper_DischargeRequest.ActiveBit, 0u);
    EXPECT_EQ(gChopper_DischargeRequest.FailBit, 0u);
    EXPECT_EQ(gChopper_Enb, 0u);
    EXPECT_EQ(gChopper2_Enb, 0u);
}

TEST_F(Chopper, WithdrawnDischargeEndsAndHighHalvesLeaveItAlone) {
    // RequestBit is left clear, which makes this an active discharge whose request has been
    // withdrawn.
    gChopper_DischargeRequest.ActiveBit = 1;
    gChopper_DischargeVdcCmd = 500.0f;
    lsc_VdcReg = 900.0f;

    // A half at half the on level: this step does nothing.
    lsc_VdcUpFbk = 1000.0f;
    // One half at 1000 V, which is not below half the on level, is enough to suspend the step
    // although the other half is low.
    lsc_VdcDownFbk = 300.0f;
    gChopper_Enb = 0;
    FRT_Chopper_Protection();
    EXPECT_EQ(gChopper_DischargeRequest.ActiveBit, 1u);
    EXPECT_EQ(gChopper_Enb, 0u);

    // Request bit dropped.
    lsc_VdcUpFbk = 300.0f;
    // Now both halves are low. The discharge ends as done even though 900 V is well above its 500
    // V target: the missing request decides.
    FRT_Chopper_Protection();
    EXPECT_EQ(gChopper_DischargeRequest.DoneBit, 1u);
    EXPECT_EQ(gChopper_DischargeRequest.ActiveBit, 0u);
}

// ---------------------------------------------------------------------------
// Ride-through level shift

class LevelShift : public Chopper {
protected:
    void SetUp() override {
        Chopper::SetUp();
        gParam.chopper_FrtThrsShiftEnb = 1;
    }
    // Task1 runs until the shift has ended (at most n); returns the number of
    // runs that ended with the level shifts set.
    static int runsShifted(int n) {
        int shifted = 0;
        for (int i = 0; i < n; ++i) {
            FRT_Chopper_Protection();
            if (ChopperOnThrsDelta != 0.0f) {
                EXPECT_EQ(ChopperOnThrsDelta, gParam.chopper_FrtOnThrsDelta);
                EXPECT_EQ(ChopperOffThrsDelta, gParam.chopper_FrtOffThrsDelta);
                ++shifted;
            }
            // Tested after the count, so a call that starts no shift returns 0 after one run.
            if (frt_ChopperThrsChgTimer == 0.0f) break;
        }
        return shifted;
    }
};

TEST_F(LevelShift, RideThroughStartShiftsTheLevelsForTheShiftTime) {
    gParam.chopper_FrtThrsShiftTime = 0.1f;
    lvrt_Action = 1;
    const int shifted = runsShifted(2000);
    // 0.1 s / 150.015 µs = 666.6, truncated to 666. One run of tolerance either way covers the
    // rounding of the accumulated float timer and the way the first run is counted.
    const int expectedRuns = static_cast<int>(0.1 / 1.50015e-4);
    EXPECT_GE(shifted, expectedRuns - 1);
    EXPECT_LE(shifted, expectedRuns + 1);
    EXPECT_EQ(frt_ChopperThrsChgTimer, 0.0f);
    EXPECT_EQ(ChopperOnThrsDelta, 0.0f);
    EXPECT_EQ(lvrt_ActionZ_ChopperThrs, 1u);
    // The flag staying set is no new start.
    EXPECT_EQ(runsShifted(10), 0);
}

TEST_F(LevelShift, ASecondEdgeDoesNotRestartARunningShift) {
    gParam.chopper_FrtThrsShiftTime = 0.1f;
    frt_AsymLvrtAct = 1;
    FRT_Chopper_Protection();
    FRT_Chopper_Protection();
    // The first flag drops and then both rise, yet the timer goes on from here by one period per
    // run. The brackets in the final check repeat the order of the two float additions.
    const float t = frt_ChopperThrsChgTimer;
    frt_AsymLvrtAct = 0;
    FRT_Chopper_Protection();
    frt_AsymLvrtAct = 1;
    lvrt_Action = 1;
    FRT_Chopper_Protection();
    EXPECT_EQ(frt_ChopperThrsChgTimer, ((t + dt1Lsc) + dt1Lsc));
}

TEST_F(LevelShift, NoShiftWithAShiftTimeBelowOnePeriodOrTheShiftOff) {
    // Shorter than the 150 µs period, so the shift is over before a run can end with shifted
    // levels.
    gParam.chopper_FrtThrsShiftTime = 1e-4f;
    lvrt_Action = 1;
    EXPECT_EQ(runsShifted(5), 0);

    gParam.chopper_FrtThrsShiftEnb = 0;
    gParam.chopper_FrtThrsShiftTime = 0.1f;
    // Makes the still active lvrt_Action look like a new start, so it is the disabled function
    // that prevents the shift. Leftover level shifts must be cleared as well.
    lvrt_ActionZ_ChopperThrs = 0;
    ChopperOnThrsDelta = 3.0f;
    ChopperOffThrsDelta = 3.0f;
    FRT_Chopper_Protection();
    EXPECT_EQ(ChopperOnThrsDelta, 0.0f);
    EXPECT_EQ(ChopperOffThrsDelta, 0.0f);
    EXPECT_EQ(frt_ChopperThrsChgTimer, 0.0f);
}

// A timer that lands exactly on the shift time ends the shift instead of
// holding the shifted levels for good.
TEST_F(LevelShift, ShiftEndsWhenTheTimerLandsExactlyOnTheShiftTime) {
    gParam.chopper_FrtThrsShiftTime = dt1Lsc + dt1Lsc;
    lvrt_Action = 1;
    FRT_Chopper_Protection();
    EXPECT_EQ(ChopperOnThrsDelta, gParam.chopper_FrtOnThrsDelta);
    // The starting run advances the timer by two periods, so it stands on the shift time after one
    // run, with the levels still shifted.
    EXPECT_EQ(frt_ChopperThrsChgTimer, gParam.chopper_FrtThrsShiftTime);
    FRT_Chopper_Protection();
    EXPECT_EQ(frt_ChopperThrsChgTimer, 0.0f);
    EXPECT_EQ(ChopperOnThrsDelta, 0.0f);
    // A later ride-through starts a new shift.
    lvrt_Action = 0;
    // A run with the flag low is needed: it updates the stored previous value, without which the
    // next rise is no edge.
    FRT_Chopper_Protection();
    lvrt_Action = 1;
    FRT_Chopper_Protection();
    EXPECT_EQ(ChopperOnThrsDelta, gParam.chopper_FrtOnThrsDelta);
}

// ---------------------------------------------------------------------------
// Self-check

class SelfCheck : public Chopper {
protected:
    void SetUp() override {
        Chopper::SetUp();
        // P[1369] 0.05 s window, P[1370] 0.001 s firing time, P[1371] 50 V drop
        FRT_ChopperSelfCheckRequest = 1;
        // References from which the drops are measured; the feedback starts at the same 900 V, so
        // no drop is seen at first.
        lsc_VdcUp_ChopperCheckVolt = 900.0f;
        lsc_VdcDown_ChopperCheckVolt = 900.0f;
    }
};

TEST_F(SelfCheck, UpperChopperPassesWithADropAboveP1371) {
    FRT_Chopper_SelfCheck();
    EXPECT_EQ(gChopper_Enb, 1u);
    EXPECT_EQ(gChopperUp_SelfCheckTimer, dt1Lsc);
    // 900 - 849 = 51 V, above the 50 V needed. A pass switches the chopper off at once, without
    // using up the firing time.
    lsc_VdcUpFbk = 849.0f;
    FRT_Chopper_SelfCheck();
    EXPECT_EQ(FRT_ChopperUpSelfCheckSuccess, 1u);
    EXPECT_EQ(gChopper_Enb, 0u);
    // Passed: not fired again during the window.
    lsc_VdcUpFbk = 900.0f;
    FRT_Chopper_SelfCheck();
    EXPECT_EQ(gChopper_Enb, 0u);
    EXPECT_FALSE(active(Fault_ChopperUpSelfCheckFail));
}

TEST_F(SelfCheck, ADropOfExactlyP1371FailsAfterTheFiringTime) {
    lsc_VdcUpFbk = 850.0f;
    int runs = 0;
    while (!active(Fault_ChopperUpSelfCheckFail) && runs < 100) {
        FRT_Chopper_SelfCheck();
        ++runs;
        if (!active(Fault_ChopperUpSelfCheckFail)) {
            EXPECT_EQ(gChopper_Enb, 1u);
        }
    }
    EXPECT_EQ(runs, 7);  // 7 × 150 µs is the first time above 1 ms
    EXPECT_EQ(gChopper_Enb, 0u);
    EXPECT_EQ(FRT_ChopperUpSelfCheckSuccess, 0u);
}

TEST_F(SelfCheck, LowerChopperIsCheckedAfterTheWindowAndARequestDropResetsAll) {
    gChopper_SelfCheckTimer = gParam.chopper_SelfCheckWindow;  // the next run is past the window
    FRT_ChopperUpSelfCheckSuccess = 1;
    gChopper_Enb = 0;
    FRT_Chopper_SelfCheck();
    EXPECT_EQ(gChopper2_Enb, 1u);
    EXPECT_EQ(gChopper_Enb, 0u);
    EXPECT_EQ(gChopperDown_SelfCheckTimer, dt1Lsc);
    lsc_VdcDownFbk = 800.0f;
    FRT_Chopper_SelfCheck();
    EXPECT_EQ(FRT_ChopperDownSelfCheckSuccess, 1u);
    EXPECT_EQ(gChopper2_Enb, 0u);

    // Dropping the request clears the timers and both results, so a new request starts the
    // sequence over.
    FRT_ChopperSelfCheckRequest = 0;
    FRT_Chopper_SelfCheck();
    EXPECT_EQ(gChopper_SelfCheckTimer, 0.0f);
    EXPECT_EQ(gChopperUp_SelfCheckTimer, 0.0f);
    EXPECT_EQ(gChopperDown_SelfCheckTimer, 0.0f);
    EXPECT_EQ(FRT_ChopperUpSelfCheckSuccess, 0u);
    EXPECT_EQ(FRT_ChopperDownSelfCheckSuccess, 0u);
}

// The upper result is in but the window has not elapsed, so the lower check waits: it starts by
// time, not by the upper result.
TEST_F(SelfCheck, NothingHappensBetweenAPassedUpperCheckAndTheEndOfTheWindow) {
    FRT_ChopperUpSelfCheckSuccess = 1;
    gChopper_Enb = 0;
    gChopper2_Enb = 0;
    FRT_Chopper_SelfCheck();
    EXPECT_EQ(gChopper_Enb, 0u);
    EXPECT_EQ(gChopper2_Enb, 0u);
    EXPECT_EQ(gChopperDown_SelfCheckTimer, 0.0f);
}

// ---------------------------------------------------------------------------
// The firmware's own hysteresis

TEST_F(Chopper, HysteresisWithRideThroughShiftsAndDischargeHold) {
    struct Case {
        float up;
        uint32_t before;
        uint32_t discharging;
        uint32_t after;
    };
    // On at (2000 - 50) / 2 = 975 V, off at (1930 - 50) / 2 = 940 V.
    const Case cases[] = {
        {975.0f, 0, 0, 1}, {974.0f, 0, 0, 0}, {950.0f, 1, 0, 1}, {940.0f, 1, 0, 0}, {940.0f, 1, 1, 1},
    };
    saberSim_SimMode = 1;  // half voltages as they stand
    ChopperOnThrsDelta = 50.0f;
    ChopperOffThrsDelta = 50.0f;
    // 950 V lies between the two levels and keeps the previous state. At 940 V the chopper goes
    // off unless a discharge is active, which holds it on.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.up << " before " << c.before << " discharging " << c.discharging);
        lsc_VdcUpFbk = c.up;
        lsc_VdcDownFbk = c.up;
        gChopper_Enb = gChopper2_Enb = c.before;
        gChopper_DischargeRequest.ActiveBit = c.discharging;
        FRT_Chopper_Action();
        EXPECT_EQ(gChopper_Enb, c.after);
        EXPECT_EQ(gChopper2_Enb, c.after);
    }
    // Not during a unit test or a self-check, nor with the chopper function off.
    lsc_VdcUpFbk = 1200.0f;
    // 1200 V is above the 975 V switch-on level, so a call whose block did not work would fire the
    // chopper.
    gChopper_Enb = 0;
    gTest_UnitTestEnb = 1;
    FRT_Chopper_Action();
    gTest_UnitTestEnb = 0;
    FRT_ChopperSelfCheckRequest = 1;
    FRT_Chopper_Action();
    FRT_ChopperSelfCheckRequest = 0;
    gParam.chopper_Enb = 0;
    FRT_Chopper_Action();
    EXPECT_EQ(gChopper_Enb, 0u);
}

TEST_F(Chopper, HysteresisScalesTheRawHalfVoltagesOutsideSimulation) {
    saberSim_SimMode = 0;
    g_AdcResult[5] = 2500;
    g_AdcResult[16] = 2400;
    g_adc_k2 = 1.0f;
    gParam.adc_VdcUpGain = -0.37206253f;
    gParam.adc_VdcDownGain = -0.37206253f;
    lsc_VdcOffsetCal = 1.5f;
    FRT_Chopper_Action();
    // The gain is negative and the outer minus restores the sign: 2500 × 0.37206 is about 930.2 V
    // before the offsets. lsc_VdcOffsetCal enters the upper half only; the lower sum has 0 in its
    // place.
    const float up = -((1.0f * 2500.0f + 0.0f) * -0.37206253f + gParam.adc_VdcUpOffset + 1.5f);
    const float down = -((1.0f * 2400.0f + 0.0f) * -0.37206253f + gParam.adc_VdcDownOffset + 0.0f);
    EXPECT_EQ(lsc_VdcUpFbk, up);
    EXPECT_EQ(lsc_VdcDownFbk, down);
    EXPECT_EQ(lsc_VdcFbk, up + down);
}

}  // namespace
