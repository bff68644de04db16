// Stator fault checks: synchronisation over-current, grid-stator voltage
// mismatch, current transformer plausibility, voltage feedback check.
#include <string>

#include "MonitorTest.h"
#include "lsc/StatorFault.h"

namespace {

// Adds nothing to MonitorTest, so its tests write the thresholds, bandwidths and signals they
// depend on themselves. The current transformer tests need a shared operating point and use
// CtCheck instead.
class StatorChecks : public MonitorTest {};

TEST_F(StatorChecks, SynchronisationOverCurrentIsStrictAndNeedsItsWindow) {
    // Bandwidth times period is 1, so the filter takes over the new sum in one run and the compare
    // sees the row's own value, e.g. 30² + 40² + 1² = 2501.
    gParam.statorSync_OverCurrentFilBw = 4000.0f;  // 1 / dt1Gsc
    gParam.statorSync_OverCurrentLvl = 50.0f;  // compared squared: 2500 A^2
    struct Case {
        uint32_t enabled;
        float ia, ib, ic;
        uint32_t act;
    };
    const Case cases[] = {
        {1, 30.0f, 40.0f, 0.0f, 0},   // exactly 2500: not above
        {1, 30.0f, 40.0f, 1.0f, 1},   // 2501
        {0, 300.0f, 400.0f, 0.0f, 0}, // outside the closing window
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.enabled) + " " + std::to_string(c.ic));
        // The rows share the fault state; without the reset the trip raised by the 2501 row would
        // still be active in the row outside the window.
        Fault_Reset();
        statorSync_OverCurrentEnb = c.enabled;
        gsc_Ia = c.ia, gsc_Ib = c.ib, gsc_Ic = c.ic;
        gsc_ISynFil = 123.0f;
        StatorSync_DetectOverCurrent();
        ASSERT_EQ(statorSync_OverCurrentFilGain, 1.0f);
        // Also holds in the disabled row, where the sum is 250000 and no trip follows: the enable
        // gates the trip, not the filter.
        EXPECT_EQ(gsc_ISynFil, (c.ia * c.ia + c.ib * c.ib) + c.ic * c.ic);  // the instantaneous sum
        EXPECT_EQ(gsc_SyncIOCAct, c.act);
        EXPECT_EQ(isActive(Fault_RotorSyncOverCurrentTrip), c.act == 1);
    }
}

TEST_F(StatorChecks, VoltageMismatchFiltersAndTripsStrictlyAboveTheThreshold) {
    gParam.stator_GridVdqErrFilBw = 300.0f;
    gParam.stator_GridVdqErrPowFilBw = 54.0f;
    lsc_Running = 1, gStatorContactor_Closed = 1, gsc_LowSpeedModeAct = 0;
    // Line side minus stator gives -30 V on d and, with the next line, 10 V on q.
    lsc_VdFbkT2 = -930.0f, stator_VdFbkT2 = -900.0f;
    lsc_VqFbkT2 = 5.0f, stator_VqFbkT2 = -5.0f;
    lsc_StatorVdErrFil = -20.0f, lsc_StatorVqErrFil = 8.0f, lsc_StatorVdqErrFil = 100.0f;
    lsc_StatorVdqImbThrs = 1e6f;
    runTask2(Stator_CheckVoltsFault_Task2);
    // Order matters: the components are filtered first, then squared and summed, and that sum
    // passes a second filter with its own bandwidth. Squaring the raw errors would give 1000 here
    // instead of d² + q².
    const float d = lowPass(-20.0f, -30.0f, 300.0f * dt2), q = lowPass(8.0f, 10.0f, 300.0f * dt2);
    EXPECT_EQ(lsc_StatorVdErr, -30.0f);
    EXPECT_EQ(lsc_StatorVdErrFil, d);
    EXPECT_EQ(lsc_StatorVdqErr, d * d + q * q);
    EXPECT_EQ(lsc_StatorVdqErrFil, lowPass(100.0f, d * d + q * q, 54.0f * dt2));

    // Strict: at the threshold nothing, above it the trip.
    lsc_StatorVdErrFil = -30.0f, lsc_StatorVqErrFil = 10.0f;
    // The component filters now equal their inputs, so the sum is 30² + 10² = 1000 and the power
    // filter stays at 1000, level with the threshold.
    lsc_StatorVdqErrFil = lsc_StatorVdqImbThrs = 1000.0f;
    runTask2(Stator_CheckVoltsFault_Task2);
    EXPECT_FALSE(isActive(Fault_GridStatorVdqImbTrip));
    lsc_StatorVdqErrFil = 1000.0f, lsc_StatorVdqImbThrs = 999.0f;
    runTask2(Stator_CheckVoltsFault_Task2);
    EXPECT_TRUE(isActive(Fault_GridStatorVdqImbTrip));
}

TEST_F(StatorChecks, VoltageMismatchIsHeldAtZeroOutsideTheConnectedDoublyFedMode) {
    struct Case {
        const char* name;
        uint32_t running, closed, lowSpeed;
    };
    const Case cases[] = {{"line side stopped", 0, 1, 0}, {"stator open", 1, 0, 0}, {"low-speed mode", 1, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lsc_Running = c.running, gStatorContactor_Closed = c.closed, gsc_LowSpeedModeAct = c.lowSpeed;
        // An 830 V difference and a large filtered value: a zero afterwards comes from the forced
        // reset, not from small inputs or decay.
        lsc_VdFbkT2 = -930.0f, stator_VdFbkT2 = -100.0f;
        lsc_StatorVdqErrFil = 5e5f;
        runTask2(Stator_CheckVoltsFault_Task2);
        EXPECT_EQ(lsc_StatorVdqErrFil, 0.0f);
        if (c.lowSpeed) {
            EXPECT_EQ(lsc_StatorVdErr, 0.0f);
        }
    }
}

// Operating point for comparing the measured stator current with one computed from the gsc current
// and the stator flux. The computed current is about (-979, 608) A against a measured (-700, 950)
// A, a squared error near 1.95e5 and so far above the 4000 level.
class CtCheck : public MonitorTest {
protected:
    void SetUp() override {
        MonitorTest::SetUp();
        generator_LsStator = 2e-4f;
        // Ratio and reciprocal are separate variables and both enter the calculation; changing one
        // without the other makes the computed current inconsistent.
        generator_StatorRatioRcp = 1.0f / 0.289021f;
        gParam.generator_StatorRatio = 0.289021f;
        stator1_LsLmSumRcp = 1.0f / 0.012f;
        gParam.stator_CtErrFilBw = 100.0f;
        gParam.stator_CtErrTrpLvl = 4000.0f;
        gsc_IdFbkT2 = 300.0f, gsc_IqFbkT2 = -120.0f;
        stator_FluxDFbkT2 = 0.5f, stator_FluxQFbkT2 = 2.4f;
        stator_IdFbkT2 = -700.0f, stator_IqFbkT2 = 950.0f;
        stator_SyncRequest.DoneBit = 1;
    }
};

TEST_F(CtCheck, ComputedStatorCurrentAndFilteredSquaredError) {
    gStatorCT_Err2Fil = 50.0f;
    runTask2(Stator_CheckCT);
    // Worked through, (0.06 + 0.1445) / 0.012 is about 17.0 for imD, and imQ comes to about 55.8.
    // Reciprocals are multiplied rather than divided by, because the exact comparisons need the
    // same float rounding.
    const float imD = (300.0f * 2e-4f + 0.289021f * 0.5f) * (1.0f / 0.012f);
    const float imQ = (-120.0f * 2e-4f + 0.289021f * 2.4f) * (1.0f / 0.012f);
    const float idCalc = (imD - 300.0f) * (1.0f / 0.289021f), iqCalc = (imQ + 120.0f) * (1.0f / 0.289021f);
    const float err2 = (iqCalc - 950.0f) * (iqCalc - 950.0f) + (idCalc + 700.0f) * (idCalc + 700.0f);
    EXPECT_EQ(gsc_ImCalcD, imD);
    EXPECT_EQ(gsc_ImCalcQ, imQ);
    EXPECT_EQ(stator_IdCalc, idCalc);
    EXPECT_EQ(stator_IqCalc, iqCalc);
    EXPECT_EQ(gStatorCT_Err2, err2);
    EXPECT_EQ(stator1_CTErrFilGain, 100.0f * dt2);
    EXPECT_EQ(gStatorCT_Err2Fil, lowPass(50.0f, err2, 100.0f * dt2));

    // A bandwidth beyond the rate is bounded to a gain of 1.
    gParam.stator_CtErrFilBw = 5000.0f;
    runTask2(Stator_CheckCT);
    EXPECT_EQ(stator1_CTErrFilGain, 1.0f);
    EXPECT_EQ(gStatorCT_Err2Fil, err2);

    // Before the end of synchronisation the check is held at 0.
    stator_SyncRequest.DoneBit = 0;
    runTask2(Stator_CheckCT);
    EXPECT_EQ(gStatorCT_Err2Fil, 0.0f);
    EXPECT_EQ(stator_IdCalc, 0.0f);
    EXPECT_EQ(stator_IqCalc, 0.0f);
}

TEST_F(CtCheck, FaultNeedsTheWindowAndTheClosingStateAndNamesTheTransformer) {
    struct Case {
        const char* name;
        uint32_t window;
        int32_t seq;
        int32_t statorCt;
        uint32_t fault;  // 0: none
    };
    const Case cases[] = {
        {"stator transformers", 1, 2, 1, Fault_StatorCTError},
        {"computed stator current", 1, 2, 0, Fault_GridCTError},
        {"window closed", 0, 2, 1, 0},
        {"not closing the stator", 1, 3, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fault_Reset();
        gParam.stator_CtErrFilBw = 5000.0f;  // filter follows at once
        gStatorCT_CheckEnb = c.window, gsc_SeqStatus = c.seq, gParam.stator_CtFitted = c.statorCt;
        runTask2(Stator_CheckCT);
        // Proves that the error exceeds the level in each row, so a missing fault in the last two
        // is due to the window or the sequence state and not to a small error.
        ASSERT_GT(gStatorCT_Err2Fil, 4000.0f);
        EXPECT_EQ(isActive(Fault_StatorCTError), c.fault == Fault_StatorCTError);
        EXPECT_EQ(isActive(Fault_GridCTError), c.fault == Fault_GridCTError);
    }
}

TEST_F(CtCheck, TurbineLoadTransformerCheckWithoutStatorTransformers) {
    gParam.load_IMagFilBw = 100.0f;
    gParam.load_CtErrLvl = 50.0f;
    gParam.load_CtErrTime = 0.003f;
    gParam.load_CtFitted = 1;
    gParam.stator_CtFitted = 0;
    // 60² = 3600 equals the filtered value set next, so the filter stands still and the run count
    // depends on the delay timer alone.
    TurbineLoad_IdFbk = 60.0f, TurbineLoad_IqFbk = 0.0f;
    TurbineLoad_I2MagFil = 3600.0f;  // settled above 2500 A^2
    const int alarmRun = runsUntil(dt2, 0.003f, true);
    for (int n = 1; n <= alarmRun; ++n) {
        runTask2(Stator_CheckCT);
        EXPECT_EQ(isActive(Fault_TurbineLoadCTError), n == alarmRun) << n;
        EXPECT_EQ(TurbineLoad_CTErr, n == alarmRun ? 1u : 0u);
    }
    EXPECT_EQ(TurbineLoadCTErrorCheckTimer, 0.003f);

    // 10² = 100 with the filter already there: one run below the level drops the fault, the flag
    // and the timer, with no delay on the way back.
    TurbineLoad_IdFbk = 10.0f;
    TurbineLoad_I2MagFil = 100.0f;
    runTask2(Stator_CheckCT);
    EXPECT_FALSE(isActive(Fault_TurbineLoadCTError));
    EXPECT_EQ(TurbineLoad_CTErr, 0u);
    EXPECT_EQ(TurbineLoadCTErrorCheckTimer, 0.0f);
}

TEST_F(CtCheck, TurbineLoadFilterRunsButTheCheckStaysOffWithStatorTransformers) {
    gParam.load_IMagFilBw = 100.0f;
    gParam.load_CtErrLvl = 50.0f;
    gParam.load_CtErrTime = 0.0f;
    gParam.load_CtFitted = 1;
    gParam.stator_CtFitted = 1;
    Fault_PushTask2Fault(Fault_TurbineLoadCTError);
    TurbineLoad_IdFbk = 60.0f, TurbineLoad_IqFbk = -20.0f;
    TurbineLoad_I2MagFil = 100.0f;
    runTask2(Stator_CheckCT);
    EXPECT_EQ(TurbineLoad_I2Mag, 60.0f * 60.0f + -20.0f * -20.0f);
    EXPECT_EQ(TurbineLoad_I2MagFil, boundedLowPassDouble(100.0f, 4000.0f, 100.0f, dt2));
    EXPECT_TRUE(isActive(Fault_TurbineLoadCTError));  // neither raised nor cleared here

    // The update is in double, the difference included: a small load current
    // replaces a large filtered value when the gain is at its bound.
    gParam.load_IMagFilBw = 2000.0f;
    // (1e-4)² = 1e-8. In float, 1e-8 - 1 rounds to -1 and the sum becomes 0; in double the small
    // value survives.
    TurbineLoad_IdFbk = 1e-4f, TurbineLoad_IqFbk = 0.0f, TurbineLoad_I2MagFil = 1.0f;
    runTask2(Stator_CheckCT);
    EXPECT_EQ(TurbineLoad_I2MagFil, static_cast<float>(1.0 + (static_cast<double>(1e-4f * 1e-4f) - 1.0)));
    EXPECT_GT(TurbineLoad_I2MagFil, 0.0f);
    // A load below the level clears the fault in the test above; here it must survive even at zero
    // current.
    TurbineLoad_IdFbk = 0.0f, TurbineLoad_IqFbk = 0.0f, TurbineLoad_I2MagFil = 0.0f;
    runTask2(Stator_CheckCT);
    EXPECT_TRUE(isActive(Fault_TurbineLoadCTError));
}

TEST_F(StatorChecks, VoltageFeedbackErrorIsStrict) {
    gParam.stator_VFbkErrFilBw = 1.0f;
    gParam.stator_VFbkErrTrpLvl = 90.0f;
    gStatorContactor_Closed = 1, lsc_AcLinePres = 1;
    // 900 - 990 = -90: the error is signed and its magnitude is compared, so 90 against 90 does
    // not trip.
    lsc_VMagT3 = 900.0f, stator_VMagT3 = 990.0f;
    stator_VFbkErrFil = -90.0f;  // settled at the level
    runTask2(Stator_Monitor_Task3);
    EXPECT_EQ(stator_VFbkErr, -90.0f);
    EXPECT_EQ(stator_VFbkErrFil, -90.0f);
    EXPECT_FALSE(isActive(Fault_StatorVoltageFbkError));
    stator_VMagT3 = 1000.0f;
    runTask2(Stator_Monitor_Task3);
    // The new error is -100, so the filter moves slightly beyond -90, which is enough. The gain
    // uses dt3 although the call goes through runTask2.
    EXPECT_EQ(stator_VFbkErrFil, lowPass(-90.0f, -100.0f, 1.0f * dt3));
    EXPECT_TRUE(isActive(Fault_StatorVoltageFbkError));

    // With the stator open the error input is 0 and the filter decays.
    gStatorContactor_Closed = 0;
    runTask2(Stator_Monitor_Task3);
    // The magnitudes still differ by 100 V, so this 0 comes from the open contactor.
    EXPECT_EQ(stator_VFbkErr, 0.0f);
}

}  // namespace
