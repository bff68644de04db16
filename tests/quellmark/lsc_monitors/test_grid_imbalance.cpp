// Task3 grid imbalance and phase-loss monitor.
#include <cmath>

#include "MonitorTest.h"
#include "lsc/GridMonitor_Task3.h"

namespace {

class GridImbalance : public MonitorTest {
protected:
    void SetUp() override {
        MonitorTest::SetUp();
        gParam.grid_Hrm2FilBw = 10.0f;
        gParam.grid_Hrm2MagGain = 1.16f;
        gParam.grid_PhaseImbAlmLvl = 0.075f;
        gParam.grid_PhaseImbAlmTime = 0.05f;
        gParam.grid_PhaseImbTrpLvl = 0.085f;
        gParam.grid_PhaseImbTrpDisable = 0;
        gParam.grid_PhaseImbTrpTime = 0.08f;
        gParam.grid_PhaseLossLvl = 0.3f;
        gParam.grid_PhaseLossTrpTime = 0.05f;
        gParam.grid_PhaseLossTrpDisable = 0;
        lsc_PllOmegaT2 = 314.0f;
        lsc_AcVoltPeakT3 = 930.0f;
        lsc_PllProven = 1;
        lsc_Running = 1;
        grid1_VShort = 0;
        frt_AsymLvrtAct = 0;
    }
    static void run() { runTask2(GridMonitor_Task3); }

    // Settled negative-frame voltage (V) giving this per-unit measure.
    static void holdNegativeSequence(float d) { lsc_Hrm2DFil = lsc_Hrm2VdT3 = d, lsc_Hrm2QFil = lsc_Hrm2VqT3 = 0.0f; }
    static float measureOf(float d) {
        const float mag = static_cast<float>(std::sqrt(static_cast<double>(d * d)) * (1.16f * 1.73205080757));
        return static_cast<float>(mag / (930.0f * 1.2247448710692732));
    }
};

TEST_F(GridImbalance, MeasureInPerUnitOfThePeak) {
    lsc_Hrm2DFil = 20.0f, lsc_Hrm2QFil = -10.0f;
    lsc_Hrm2VdT3 = 30.0f, lsc_Hrm2VqT3 = 5.0f;
    run();
    const float d = lowPass(20.0f, 30.0f, 10.0f * dt3), q = lowPass(-10.0f, 5.0f, 10.0f * dt3);
    const float mag = static_cast<float>(std::sqrt(static_cast<double>(d * d + q * q)) * (1.16f * 1.73205080757));
    EXPECT_EQ(lsc_Hrm2DFil, d);
    EXPECT_EQ(lsc_Hrm2QFil, q);
    EXPECT_EQ(lsc_Hrm2Mag, mag);
    EXPECT_EQ(lsc_Hrm2Pu, static_cast<float>(mag / (930.0f * 1.2247448710692732)));
    EXPECT_EQ(lsc_PllOmegaRcp, 1.0f / 314.0f);
}

TEST_F(GridImbalance, BalancedGridRaisesNothing) {
    holdNegativeSequence(0.0f);
    for (int n = 0; n < 50; ++n) run();
    EXPECT_EQ(lsc_Hrm2Pu, 0.0f);
    for (uint32_t c : {Fault_GridPhaseImbalanceAlarm, Fault_GridPhaseImbalanceTrip, Fault_GridPhaseLossAlarm,
                       Fault_GridPhaseLossTrip})
        EXPECT_FALSE(isActive(c));
}

// The alarm level is inclusive; the alarm comes on the first run after its
// timer has passed its time and goes once the timer has leaked back to 0.
TEST_F(GridImbalance, AlarmAtItsLevelUntilTheLeakyTimerEmpties) {
    holdNegativeSequence(40.0f);
    gParam.grid_PhaseImbAlmLvl = measureOf(40.0f);
    gParam.grid_PhaseImbTrpLvl = 1.0f;
    const int raiseRun = runsUntil(dt3, 0.05f, true);
    for (int n = 1; n <= raiseRun + 3; ++n) {
        run();
        ASSERT_EQ(isActive(Fault_GridPhaseImbalanceAlarm), n >= raiseRun) << n;
    }
    EXPECT_EQ(lsc_Hrm2AlmTimer, 0.05f);

    holdNegativeSequence(0.0f);
    int clearedAfter = 0;
    while (isActive(Fault_GridPhaseImbalanceAlarm) && clearedAfter < 100) {
        run();
        ++clearedAfter;
    }
    EXPECT_NEAR(clearedAfter, 5, 1);  // as long to leak as to fill
    EXPECT_EQ(lsc_Hrm2AlmTimer, 0.0f);
}

TEST_F(GridImbalance, AsymmetricRideThroughSuspendsOnlyTheTrip) {
    holdNegativeSequence(60.0f);  // above both levels
    ASSERT_GT(measureOf(60.0f), 0.085f);
    frt_AsymLvrtAct = 1;
    for (int n = 0; n < 20; ++n) run();
    EXPECT_EQ(lsc_Hrm2TrpTimer, 0.0f);
    EXPECT_FALSE(isActive(Fault_GridPhaseImbalanceTrip));
    EXPECT_TRUE(isActive(Fault_GridPhaseImbalanceAlarm));

    frt_AsymLvrtAct = 0;
    const int tripRun = runsUntil(dt3, 0.08f, true);
    for (int n = 1; n <= tripRun; ++n) {
        run();
        ASSERT_EQ(isActive(Fault_GridPhaseImbalanceTrip), n == tripRun) << n;
    }
    // The trip is not cleared when its timer leaks away.
    holdNegativeSequence(0.0f);
    for (int n = 0; n < 30; ++n) run();
    EXPECT_EQ(lsc_Hrm2TrpTimer, 0.0f);
    EXPECT_TRUE(isActive(Fault_GridPhaseImbalanceTrip));
}

TEST_F(GridImbalance, ShortGridOrUnprovenPllLetsTheAlarmTimerLeak) {
    holdNegativeSequence(60.0f);
    for (int n = 0; n < 3; ++n) run();
    const float filled = lsc_Hrm2AlmTimer;
    ASSERT_GT(filled, 0.0f);
    grid1_VShort = 1;
    run();
    EXPECT_LT(lsc_Hrm2AlmTimer, filled);
    grid1_VShort = 0;
    lsc_PllProven = 0;
    for (int n = 0; n < 5; ++n) run();
    EXPECT_EQ(lsc_Hrm2AlmTimer, 0.0f);
}

TEST_F(GridImbalance, PhaseLossAlarmHysteresisAndTrip) {
    struct Step {
        float measure;  // multiple of the phase-loss level
        uint32_t phaseShort;
    };
    const Step steps[] = {{1.001f, 1}, {0.96f, 1}, {1.0f, 1}, {0.949f, 0}, {0.96f, 0}, {1.0f, 0}, {1.01f, 1}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.measure);
        // Choose the level so that the held measure is the wanted multiple of it.
        holdNegativeSequence(100.0f);
        gParam.grid_PhaseLossLvl = measureOf(100.0f) / s.measure;
        run();
        EXPECT_EQ(grid_PhaseShort, s.phaseShort);
        EXPECT_EQ(isActive(Fault_GridPhaseLossAlarm), s.phaseShort == 1);
    }
    const int tripRun = runsUntil(dt3, 0.05f, false);
    for (int n = 2; n <= tripRun; ++n) run();  // one run already counted
    EXPECT_TRUE(isActive(Fault_GridPhaseLossTrip));
    EXPECT_EQ(grid_PhaseLossTimer, 0.05f);
}

TEST_F(GridImbalance, PhaseLossTripDisabledStillRunsItsTimer) {
    gParam.grid_PhaseLossTrpDisable = 1;
    holdNegativeSequence(400.0f);
    for (int n = 0; n < 20; ++n) run();
    EXPECT_EQ(grid_PhaseShort, 1u);
    EXPECT_EQ(grid_PhaseLossTimer, 0.05f);
    EXPECT_FALSE(isActive(Fault_GridPhaseLossTrip));

    // Below the level the timer leaks back and stops at 0.
    holdNegativeSequence(0.0f);
    for (int n = 0; n < 20; ++n) run();
    EXPECT_EQ(grid_PhaseShort, 0u);
    EXPECT_EQ(grid_PhaseLossTimer, 0.0f);
}

// Before the PLL and the peak tracker have values the quotients are not finite:
// an undefined measure fails every level test, so the timers leak.
TEST_F(GridImbalance, ZeroFrequencyAndPeakRaiseNothing) {
    lsc_PllOmegaT2 = 0.0f;
    lsc_AcVoltPeakT3 = 0.0f;
    lsc_Hrm2AlmTimer = 0.02f;
    grid_PhaseShort = 1;
    holdNegativeSequence(0.0f);
    for (int n = 0; n < 3; ++n) run();
    EXPECT_TRUE(std::isinf(lsc_PllOmegaRcp));
    EXPECT_TRUE(std::isnan(lsc_Hrm2Pu));
    EXPECT_EQ(lsc_Hrm2AlmTimer, 0.0f);
    EXPECT_FALSE(isActive(Fault_GridPhaseImbalanceAlarm));
    EXPECT_EQ(grid_PhaseShort, 1u);  // neither above nor below: kept
}

}  // namespace
