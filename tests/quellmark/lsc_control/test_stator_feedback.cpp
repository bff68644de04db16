// Stator current feedback computed from the grid-side, line-side and
// turbine-load currents, and the stator over-current trips.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "LscControlSupport.h"
#include "lsc/Stator_Feedback.h"

namespace {

constexpr double kThird = 2.0943951023931953;

class StatorCurrentCalc : public ::testing::Test {
protected:
    void SetUp() override {
        lsctest::startController();
        gParam.stator_CtFitted = 0;
        gParam.load_CtFitted = 1;
        gParam.load_IbInterpWeight = 0.25f;
    }
    // One run per sample: TurbineLoad_Ia takes the run number.
    static std::vector<uint32_t> indicesOver(int runs) {
        std::vector<uint32_t> out;
        for (int k = 1; k <= runs; ++k) {
            TurbineLoad_Ia = static_cast<float>(k);
            StatorCurrentFbkCalcT2();
            out.push_back(TurbineLoad_IaZ_CntPointCNT);
        }
        return out;
    }
};

TEST_F(StatorCurrentCalc, NothingWithStatorSensorsFitted) {
    gParam.stator_CtFitted = 1;
    TurbineLoad_Ia = 50.0f, Grid_Ia = 100.0f;
    stator_IdFbk = 3.0f, stator_Ia = 4.0f;
    StatorCurrentFbkCalcT2();
    EXPECT_EQ(TurbineLoad_IaZ_CntPointCNT, 0u);
    EXPECT_EQ(TurbineLoad_IaZ[1], 0.0f);
    EXPECT_EQ(stator_IdFbk, 3.0f);
    EXPECT_EQ(stator_Ia, 4.0f);
}

TEST_F(StatorCurrentCalc, LoadRingInterpolatesItsTwoOldestSamples) {
    gParam.load_IbDelaySamples = 6;
    const std::vector<uint32_t> idx = indicesOver(12);
    EXPECT_EQ(idx, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 0, 1, 2, 3, 4, 5}));
    // Newest at slot 5 (run 12): oldest in slot 6 (run 6), then slot 0 (run 7).
    EXPECT_EQ(TurbineLoad_Ib, 6.0f + (7.0f - 6.0f) * 0.25f);
    // Newest at slot 6 (run 13): slots 0 (run 7) and 1 (run 8).
    TurbineLoad_Ia = 13.0f;
    StatorCurrentFbkCalcT2();
    EXPECT_EQ(TurbineLoad_IaZ_CntPointCNT, 6u);
    EXPECT_EQ(TurbineLoad_Ib, 7.0f + (8.0f - 7.0f) * 0.25f);
}

TEST_F(StatorCurrentCalc, DelayBeyondTheRingIsBoundedToItsLastSlot) {
    gParam.load_IbDelaySamples = 27;  // what the rules derive for a 50 Hz grid
    for (float& v : FilterIa_Buf) v = -1.0f;
    const std::vector<uint32_t> idx = indicesOver(25);
    for (uint32_t k : idx) EXPECT_LE(k, 9u);
    EXPECT_EQ(idx[8], 9u);
    EXPECT_EQ(idx[9], 0u);
    // A ten-slot ring: the oldest sample is nine runs old.
    EXPECT_EQ(TurbineLoad_Ib, 16.0f + (17.0f - 16.0f) * 0.25f);
    for (float v : FilterIa_Buf) EXPECT_EQ(v, -1.0f) << "nothing written past the ring";

    // An index restored out of range starts the ring again.
    TurbineLoad_IaZ_CntPointCNT = 4000000000u;
    StatorCurrentFbkCalcT2();
    EXPECT_EQ(TurbineLoad_IaZ_CntPointCNT, 0u);
}

TEST_F(StatorCurrentCalc, StatorCurrentIsGridMinusLineCurrentPlusLoad) {
    struct Case {
        int32_t loadFitted;
        uint32_t ctErr;
        bool loadUsed;
    };
    for (const Case& c : {Case{1, 0, true}, Case{1, 1, false}, Case{0, 0, false}}) {
        SetUp();
        gParam.load_CtFitted = c.loadFitted;
        gParam.grid_IFbkAngOffset = -0.105f;
        TurbineLoad_CTErr = c.ctErr;
        const double theta = 1.3, grid = 800.0;
        lsc_AngElecFbk = static_cast<float>(theta);
        // Grid-side currents in phase with the offset frame: pure d.
        Grid_Ia = static_cast<float>(grid * std::cos(theta - 0.105));
        Grid_Ib = static_cast<float>(grid * std::cos(theta - 0.105 - kThird));
        lsc_IdFbk = 200.0f, lsc_IqFbk = 50.0f;
        lsc_IqHrmFCal = 30.0f;
        TurbineLoad_Ia = 10.0f;
        MediumVoltageRatio = 1.0f;
        gConcentrationMediumRatio = 1.0f;
        const float ringBefore = TurbineLoad_IaZ[1];
        StatorCurrentFbkCalcT2();
        EXPECT_NEAR(Grid_IdFbk, grid, 2e-3);
        EXPECT_NEAR(Grid_IqFbk, 0.0, 2e-3);
        const float ld = c.loadUsed ? TurbineLoad_IdFbk : 0.0f, lq = c.loadUsed ? TurbineLoad_IqFbk : 0.0f;
        EXPECT_EQ(stator_IdFbk, ((1.0f * Grid_IdFbk * 1.0f - 200.0f) + ld) * -1.0f);
        EXPECT_EQ(stator_IqFbk, ((30.0f + (1.0f * Grid_IqFbk * 1.0f - 50.0f)) + lq) * -1.0f);
        EXPECT_EQ(TurbineLoad_IaZ[1] != ringBefore, c.loadFitted != 0) << "the ring runs with a faulty sensor too";
        // Phases at the PLL angle plus P[908].
        const double back = theta + static_cast<double>(gParam.stator_IFbkCalcAngOffset);
        EXPECT_NEAR(stator_Ia, stator_IdFbk * std::cos(back) - stator_IqFbk * std::sin(back), 2e-3);
        EXPECT_EQ(stator_Ic, -(stator_Ib + stator_Ia));
    }
}

class StatorOverCurrent : public ::testing::Test {
protected:
    void SetUp() override {
        lsctest::startController();
        gParam.stator_PhaseOcTrpLvl = 1000.0f;
        gParam.stator_PhaseOcTrpTime = 0.002f;
        gParam.stator_PhaseOcFrtHoldTime = 0.0f;  // phase trips armed at once
        gStatorContactor_OnCmd = 1;
        FRT_Action = 0;
    }
};

TEST_F(StatorOverCurrent, PhaseTripsOnTheThirdRunAboveTheLevel) {
    stator_Ia = 1000.5f, stator_Ib = 1000.0f, stator_Ic = -5000.0f;
    Stator_ProcessFeedback_Task2();
    Stator_ProcessFeedback_Task2();
    EXPECT_EQ(Fault_IsActive(Fault_Stator_OverCurrentATrip), 0);
    Stator_ProcessFeedback_Task2();
    EXPECT_EQ(Fault_IsActive(Fault_Stator_OverCurrentATrip), 1);
    EXPECT_EQ(stator_OverCurrentAdelayTimer, 0.002f);
    // Exactly at the level and negative half-waves never count.
    EXPECT_EQ(stator_OverCurrentBdelayTimer, 0.0f);
    EXPECT_EQ(Fault_IsActive(Fault_Stator_OverCurrentBTrip), 0);
    EXPECT_EQ(Fault_IsActive(Fault_Stator_OverCurrentCTrip), 0);
}

TEST_F(StatorOverCurrent, RideThroughResetsAndHoldsThePhaseTrips) {
    gParam.stator_PhaseOcFrtHoldTime = 0.003f;
    stator_Ic = 2000.0f;
    FRT_Action = 1;
    stator_OverCurrentCdelayTimer = 0.0015f;
    stator_OverCurrent_FRTdelayTimer = 0.003f;
    Stator_ProcessFeedback_Task2();
    EXPECT_EQ(stator_OverCurrentCdelayTimer, 0.0f);
    EXPECT_EQ(stator_OverCurrent_FRTdelayTimer, 0.0f);

    // After the ride-through the phases are tested again once the hold time
    // has passed; until then the phase timers keep their values.
    FRT_Action = 0;
    const int hold = lsctest::runsToReach(dt2, 0.003f);
    for (int i = 0; i < hold - 1; ++i) Stator_ProcessFeedback_Task2();
    EXPECT_EQ(stator_OverCurrentCdelayTimer, 0.0f);
    Stator_ProcessFeedback_Task2();
    EXPECT_EQ(stator_OverCurrent_FRTdelayTimer, 0.003f);
    EXPECT_EQ(stator_OverCurrentCdelayTimer, dt2);
    EXPECT_EQ(Fault_IsActive(Fault_Stator_OverCurrentCTrip), 0);
}

TEST_F(StatorOverCurrent, SquaredSumTripsOnlyWithTheContactorCommandedOpen) {
    gParam.stator_OverCurrentLvl = 100.0f;
    gParam.stator_OverCurrentTrpTime = 0.005f;
    gParam.stator_I2SumFilBw = 1.0f / dt2;
    stator_Ia2T2 = 4000.0f, stator_Ib2T2 = 3000.0f, stator_Ic2T2 = 3000.5f;  // sum just above 100²
    gStatorContactor_OnCmd = 0;
    const int runs = lsctest::runsToPass(dt2, 0.005f);
    for (int i = 0; i < runs - 1; ++i) Stator_ProcessFeedback_Task2();
    EXPECT_EQ(stator_I2SumFil, 3000.0f + 4000.0f + 3000.5f);
    EXPECT_EQ(Fault_IsActive(Fault_StatorOverCurrentTrip), 0);
    Stator_ProcessFeedback_Task2();
    EXPECT_EQ(Fault_IsActive(Fault_StatorOverCurrentTrip), 1);
    EXPECT_EQ(stator_OverCurrentdelayTimer, 0.005f);

    // Commanded on (or low-speed mode): the timer keeps its value.
    gStatorContactor_OnCmd = 1;
    stator_Ia2T2 = 0.0f;
    Stator_ProcessFeedback_Task2();
    EXPECT_EQ(stator_OverCurrentdelayTimer, 0.005f);
    gStatorContactor_OnCmd = 0;
    gsc_LowSpeedModeAct = 1;
    Stator_ProcessFeedback_Task2();
    EXPECT_EQ(stator_OverCurrentdelayTimer, 0.005f);
    // Back below the level with the contactor open: restart.
    gsc_LowSpeedModeAct = 0;
    Stator_ProcessFeedback_Task2();
    EXPECT_EQ(stator_OverCurrentdelayTimer, 0.0f);
}

TEST_F(StatorOverCurrent, SquaredSumFilterIsTheUnboundedFloatStep) {
    gParam.stator_I2SumFilBw = 300.0f;
    stator_Ia2T2 = 10.0f, stator_Ib2T2 = 20.0f, stator_Ic2T2 = 30.0f;
    stator_I2SumFil = 5.0f;
    Stator_ProcessFeedback_Task2();
    EXPECT_EQ(stator_I2SumFil, 5.0f + ((20.0f + 10.0f + 30.0f) - 5.0f) * (300.0f * dt2));
}

}  // namespace
