// Line-side feedback: the simulation and measurement paths, the ground-current
// supervision, the DC-link checks and the filter-branch RMS window.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "LscControlSupport.h"
#include "lsc/LSC_Feedback.h"

namespace {

// Tests start on the simulation path, because the start-up leaves saberSim_SimMode non-zero. Those
// that need converter samples call useMeasurementPath, and must do so after any SetUp, which would
// undo it.
class LscFeedback : public ::testing::Test {
protected:
    void SetUp() override { lsctest::startController(); }

    // Measurement path with unit gains and zero offsets on every channel, so a
    // converted value is its raw sample.
    void useMeasurementPath() {
        // Simulation mode has to be off, or LSC_Feedback takes the saberSim inputs and ignores
        // g_AdcResult.
        saberSim_SimMode = 0;
        g_adc_k = 1.0f;
        g_adc_b = 0.0f;
        for (float* g : {&gParam.adc_CbVabGain, &gParam.adc_CbVbcGain, &gParam.adc_GridVcgGain, &gParam.adc_LscIaGain,
                         &gParam.adc_LscIbGain, &gParam.adc_LscIcGain, &gParam.adc_GridVbcGain,
                         &gParam.adc_CrowbarIaGain, &gParam.adc_CrowbarIbGain, &gParam.adc_CrowbarIcGain})
            *g = 1.0f;
        for (float* o : {&gParam.adc_CbVabOffset, &gParam.adc_CbVbcOffset, &gParam.adc_GridVcgOffset,
                         &gParam.adc_LscIaOffset, &gParam.adc_LscIbOffset, &gParam.adc_LscIcOffset,
                         &gParam.adc_GridVbcOffset, &gParam.adc_CrowbarIaOffset, &gParam.adc_CrowbarIbOffset,
                         &gParam.adc_CrowbarIcOffset})
            *o = 0.0f;
        // Distinct raw samples per element.
        for (int e = 0; e < 36; ++e) g_AdcResult[e] = static_cast<uint16_t>(100 * e + 7);
    }
    // The expected sample of an element, matching the fill above: element 12 reads 1207. As no two
    // elements are equal, a wrong index shows up as a wrong value.
    static float raw(int e) { return static_cast<float>(100 * e + 7); }
};

TEST_F(LscFeedback, SimulationPathTakesTheHarnessInputsAsTheyAre) {
    ASSERT_NE(saberSim_SimMode, 0u);
    saberSim_IaGrid = 11.5f, saberSim_IbGrid = -4.25f, saberSim_IcGrid = -7.25f;
    saberSim_VabGrid = 1612.0f, saberSim_VbcGrid = -806.0f;
    saberSim_VdcGridUp = 851.0f, saberSim_VdcGridDown = 849.5f;
    saberSim_IaFilter = 1, saberSim_IbFilter = 2, saberSim_IcFilter = 3;
    saberSim_PCCia = 40, saberSim_PCCib = -20, saberSim_IaTurbineLoad = 5;
    // Measurement-path state that must stay as it is.
    lsc_IaOffsetCal = 100, lsc_VabOffsetCal = 50;
    // These are markers with values that the inputs could not produce. If the simulation path ran
    // any filter or conversion of the measurement path, they would change.
    lsc_IaFbk = 7, Filter_IaS = 3, lsc_IabcGndFil = 5;
    lsc_OffsetRequest.RequestBit = 1;

    LSC_Feedback();

    EXPECT_EQ(lsc_Ia, 11.5f);
    EXPECT_EQ(lsc_Ib, -4.25f);
    EXPECT_EQ(lsc_Ic, -7.25f);
    EXPECT_EQ(lsc_Vab, 1612.0f);
    EXPECT_EQ(lsc_Vbc, -806.0f);
    EXPECT_EQ(lsc_VdcUpFbk, 851.0f);
    EXPECT_EQ(lsc_VdcDownFbk, 849.5f);
    // The total is the sum of the two halves, 851 + 849.5, and is not an input of its own.
    EXPECT_EQ(lsc_VdcFbk, 1700.5f);
    EXPECT_EQ(lsc_VdcFbkRcp, 1.0f / 1700.5f);
    EXPECT_EQ(g_CrowbarIc, 3.0f);
    EXPECT_EQ(Grid_Ia, 40.0f);
    EXPECT_EQ(Grid_Ib, -20.0f);
    EXPECT_EQ(TurbineLoad_Ia, 5.0f);
    EXPECT_EQ(lsc_IaFbk, 7.0f);
    EXPECT_EQ(Filter_IaS, 3.0f);
    EXPECT_EQ(lsc_IabcGndFil, 5.0f);
    EXPECT_EQ(lsc_OffsetRequest.ActiveBit, 0u) << "the offset calibration does not run in simulation";
}

// The reciprocal is a plain float division, so an uncharged link yields infinity and not a
// substitute value. Code that multiplies by lsc_VdcFbkRcp has to expect this.
TEST_F(LscFeedback, ZeroDcLinkGivesAnInfiniteReciprocal) {
    saberSim_VdcGridUp = 0, saberSim_VdcGridDown = 0;
    LSC_Feedback();
    EXPECT_TRUE(std::isinf(lsc_VdcFbkRcp));
}

TEST_F(LscFeedback, MeasurementPathReadsItsElementsBySensorCount) {
    struct Case {
        int32_t threeCt;
        float ia, ib, ic, vab, vbc;
    };
    // Element 2 changes its meaning with the sensor count: phase c current with three sensors,
    // line voltage bc with two. In the first case phase c is 207 - 3 = 204; in the second it is
    // -(1206 + 1405) = -2611, and vbc is 207 - 20 = 187.
    const Case cases[] = {
        // Three sensors: phase c from element 2, line voltages = breaker-side voltages.
        {1, raw(12) - 1, raw(14) - 2, raw(2) - 3, raw(11) - 10, raw(13) - 20},
        // Two sensors: phase c computed, line voltages from elements 0 and 2.
        {0, raw(12) - 1, raw(14) - 2, -((raw(12) - 1) + (raw(14) - 2)), raw(0) - 10, raw(2) - 20},
    };
    for (const Case& c : cases) {
        SetUp();
        useMeasurementPath();
        gParam.adc_ThreeCtEnb = c.threeCt;
        lsc_IaOffsetCal = 1, lsc_IbOffsetCal = 2, lsc_IcOffsetCal = 3;
        lsc_VabOffsetCal = 10, lsc_VbcOffsetCal = 20;
        LSC_Feedback();
        EXPECT_EQ(lsc_Ia, c.ia) << c.threeCt;
        EXPECT_EQ(lsc_Ib, c.ib) << c.threeCt;
        EXPECT_EQ(lsc_Ic, c.ic) << c.threeCt;
        EXPECT_EQ(lsc_Vab, c.vab) << c.threeCt;
        EXPECT_EQ(lsc_Vbc, c.vbc) << c.threeCt;
        // The calibration offsets of 10 and 20 are taken off the line voltages only; the breaker
        // feedback keeps the full sample.
        EXPECT_EQ(gCB_VabFbk, raw(11));
        EXPECT_EQ(gCB_VbcFbk, raw(13));
        EXPECT_EQ(gGrid_VcgFbk, raw(7));
    }
}

TEST_F(LscFeedback, CommonScaleAppliesToConvertersButNotToFilterBranches) {
    useMeasurementPath();
    g_adc_k = 2.0f, g_adc_b = 3.0f;
    gParam.adc_LscIaGain = 0.5f, gParam.adc_LscIaOffset = -1.0f;
    gParam.adc_CrowbarIaGain = 0.5f, gParam.adc_CrowbarIaOffset = -1.0f;
    LSC_Feedback();
    // The common scale comes first and the channel gain and offset second: (2 x 1207 + 3) x 0.5 -
    // 1 = 1207.5.
    EXPECT_EQ(lsc_IaFbkZ0, (2.0f * raw(12) + 3.0f) * 0.5f - 1.0f);
    // Here only the channel's own gain and offset count: 0.5 x 707 - 1 = 352.5.
    EXPECT_EQ(g_CrowbarIaFbk, 0.5f * raw(7) - 1.0f);
}

TEST_F(LscFeedback, CurrentsAreTheNewestSampleOrTheMeanOfTheLastTwo) {
    for (int32_t avg2 : {0, 1}) {
        SetUp();
        useMeasurementPath();
        gParam.adc_CurrentAvg2Enb = avg2;
        g_AdcResult[12] = 1000;
        LSC_Feedback();
        // A second sample that differs from the first separates the two modes: the newest is 1101,
        // the mean of 1000 and 1101 is 1050.5.
        g_AdcResult[12] = 1101;
        LSC_Feedback();
        EXPECT_EQ(lsc_IaFbkZ1, 1000.0f);
        EXPECT_EQ(lsc_IaFbkZ0, 1101.0f);
        EXPECT_EQ(lsc_IaFbk, avg2 ? 1050.5f : 1101.0f);
    }
}

TEST_F(LscFeedback, FilterBranchCurrentsOnlyWithTheirSensorsFitted) {
    for (float fitted : {0.0f, 1.0f}) {
        SetUp();
        useMeasurementPath();
        gParam.filter_ICtFitted = fitted;
        g_CrowbarIaOffsetCal = 7;
        LSC_Feedback();
        g_AdcResult[7] = 1207;
        LSC_Feedback();
        // The offset calibration is subtracted from the newest sample, 1207 - 7 = 1200. Without
        // sensors the result is forced to 0, so the offset does not show up as a current of -7.
        const float expected = fitted != 0 ? 1207.0f - 7.0f : 0.0f;
        EXPECT_EQ(g_CrowbarIa, expected) << fitted;
        EXPECT_EQ(Filter_Ia, expected);
        // The S variant averages the last two corrected samples: (700 + 1200) / 2 = 950.
        EXPECT_EQ(Filter_IaS, fitted != 0 ? (raw(7) - 7.0f + 1200.0f) * 0.5f : 0.0f);
        EXPECT_EQ(g_CrowbarIc, fitted != 0 ? raw(17) : 0.0f);
        // With no sensors the RMS window sums only zeros.
        LSC_RMS_Task1();
        if (fitted == 0) {
            EXPECT_EQ(g_CrowbarIaSumTask1, 0.0f);
        }
    }
}

TEST_F(LscFeedback, BreakerVoltagesScaledInTheHighVoltageVersion) {
    useMeasurementPath();
    gHVRT_Version = 1;
    gParam.adc_CbVoltHvrtVerScale = 1.5f;
    LSC_Feedback();
    EXPECT_EQ(gCB_VabFbk, raw(11) * 1.5f);
    EXPECT_EQ(gCB_VbcFbk, raw(13) * 1.5f);
    // The line voltage carries the factor too, so the scaling happens before the breaker voltage
    // is passed on.
    EXPECT_EQ(lsc_Vab, raw(11) * 1.5f);
}

TEST_F(LscFeedback, GridPhaseVoltagesRebuiltFromPhaseCWhenMeasured) {
    for (int32_t enb : {0, 1}) {
        SetUp();
        useMeasurementPath();
        gParam.grid_PhaseVoltMeasEnb = enb;
        gGrid_VcgOffsetCal = 7;
        // A marker: with the measurement disabled the phase voltages are left alone, not cleared.
        Grid_Van = -1;
        LSC_Feedback();
        if (enb == 0) {
            EXPECT_EQ(Grid_Van, -1.0f);
            continue;
        }
        // Phase c is the only one measured, 707 - 7 = 700. The others follow by adding line
        // voltages, b from c and then a from b, so an error in phase c shifts all three equally.
        EXPECT_EQ(gGrid_Vcg, raw(7) - 7);
        EXPECT_EQ(Grid_Vcn, gGrid_Vcg);
        EXPECT_EQ(Grid_Vbn, Grid_Vcn + lsc_Vbc);
        EXPECT_EQ(Grid_Van, Grid_Vbn + lsc_Vab);
    }
}

TEST_F(LscFeedback, GroundCurrentSupervisedOnlyWhenEveryConditionHolds) {
    struct Case {
        uint32_t tasksInited, offsetsDone;
        int32_t threeCt;
        uint32_t lvrt, asymLvrt;
        bool supervised;
    };
    // The first case meets all conditions and each later one breaks exactly one: tasks started,
    // offsets calibrated, three sensors fitted, neither ride-through action running. With two
    // sensors phase c is computed from the others, so the sum would be zero and carry no
    // information.
    const Case cases[] = {
        {1, 1, 1, 0, 0, true},  {0, 1, 1, 0, 0, false}, {1, 0, 1, 0, 0, false},
        {1, 1, 0, 0, 0, false}, {1, 1, 1, 1, 0, false}, {1, 1, 1, 0, 1, false},
    };
    for (const Case& c : cases) {
        SetUp();
        useMeasurementPath();
        g_TasksInited = c.tasksInited;
        lsc_OffsetRequest.DoneBit = c.offsetsDone;
        gParam.adc_ThreeCtEnb = c.threeCt;
        lvrt_Action = c.lvrt;
        frt_AsymLvrtAct = c.asymLvrt;
        gParam.lsc_IabcGndFilBw = 1.0e7f;  // coefficient bounded to 1: the filter takes |sum| at once
        // The supervision stores a magnitude, which cannot be negative, so a remaining -3 proves
        // that it was skipped.
        lsc_IabcGndFil = -3;
        lsc_IabcGnd = -3;
        // Sum of the three phase samples exactly at the trip level.
        const float sum = raw(12) + raw(14) + raw(2);
        // The sum is 1207 + 1407 + 207 = 2821. A level equal to it must trip, so the comparison is
        // inclusive.
        gParam.lsc_IabcGndTrpLvl = sum;
        LSC_Feedback();
        if (c.supervised) {
            EXPECT_EQ(lsc_IabcGnd, sum);
            EXPECT_EQ(lsc_IabcGndFil, sum);
        } else {
            EXPECT_EQ(lsc_IabcGnd, -3.0f);
            EXPECT_EQ(lsc_IabcGndFil, -3.0f);
        }
        EXPECT_EQ(Fault_IsActive(Fault_GridIabcGndTrip), c.supervised ? 1 : 0);
    }
}

TEST_F(LscFeedback, GroundCurrentFilterStepInDouble) {
    useMeasurementPath();
    g_TasksInited = 1;
    lsc_OffsetRequest.DoneBit = 1;
    gParam.lsc_IabcGndFilBw = 1000.0f;
    // A level out of reach keeps the trip out of a test that is about the filter alone.
    gParam.lsc_IabcGndTrpLvl = 1.0e9f;
    lsc_IabcGndFil = 10.0f;
    LSC_Feedback();
    const double a = static_cast<double>(dt1Lsc * 1000.0f);
    // The step is worked out in double and rounded to float once at the end. Doing it in float
    // could differ in the last bit, which this exact comparison would reject.
    EXPECT_EQ(lsc_IabcGndFil, static_cast<float>(10.0 + a * (static_cast<double>(std::fabs(lsc_IabcGnd)) - 10.0)));
    EXPECT_EQ(Fault_IsActive(Fault_GridIabcGndTrip), 0);
}

TEST_F(LscFeedback, DcLinkOverVoltageTotalAtTheLevelHalvesAboveIt) {
    struct Case {
        float up, down;
        int total, upper, lower;
    };
    // The total trips at its level, while a half has to exceed its own. The cases for the halves
    // keep the total near 1300 V, below 1400 V, so that only the half under test can raise a
    // fault.
    const Case cases[] = {
        {700.0f, 700.0f, 1, 0, 0},          // total exactly at 1400 V trips
        {699.9f, 700.0f, 0, 0, 0},          // just below
        {900.0f, 400.0f, 0, 0, 0},          // a half exactly at 900 V does not trip
        {900.001f, 400.0f, 0, 1, 0},        // upper half above
        {400.0f, 900.001f, 0, 0, 1},        // lower half above
    };
    for (const Case& c : cases) {
        SetUp();
        gParam.lsc_VdcOverVoltTrpLvl = 1400.0f;
        gParam.lsc_VdcUpOverVoltTrpLvl = 900.0f;
        gParam.lsc_VdcDownOverVoltTrpLvl = 900.0f;
        saberSim_VdcGridUp = c.up, saberSim_VdcGridDown = c.down;
        LSC_Feedback();
        EXPECT_EQ(Fault_IsActive(Fault_DCLinkOverVoltage), c.total) << c.up << " " << c.down;
        EXPECT_EQ(Fault_IsActive(Fault_VdcUpOverVoltageTrip), c.upper) << c.up << " " << c.down;
        EXPECT_EQ(Fault_IsActive(Fault_VdcDownOverVoltageTrip), c.lower) << c.up << " " << c.down;
    }
}

TEST_F(LscFeedback, HalfVoltageImbalanceTripsOnlyWithThePwmOn) {
    for (uint32_t pwm : {0u, 1u}) {
        SetUp();
        gParam.lsc_VdcHalfFilBw = 1.0e7f;  // the filter takes the error at once
        gParam.lsc_VdcUnbalanceTrpLvl = 60.0f;
        lsc_PwmEnb = pwm;
        saberSim_VdcGridUp = 800.0f, saberSim_VdcGridDown = 860.5f;
        LSC_Feedback();
        // The lower half is the larger one here and the error is still positive, so it is a
        // magnitude: 860.5 - 800 = 60.5, just over the 60 V level.
        EXPECT_EQ(lsc_Mdc_ProErr, 60.5f);
        EXPECT_EQ(lsc_Mdc_ProErrFil, 60.5f) << "the filter runs with the PWM off too";
        EXPECT_EQ(Fault_IsActive(Fault_BusVoltageUnbalance), static_cast<int>(pwm));
    }
}

TEST_F(LscFeedback, ImbalanceFilterUsesTheBoundedStep) {
    saberSim_VdcGridUp = 900.0f, saberSim_VdcGridDown = 800.0f;
    LSC_Feedback();
    // With the default bandwidth the coefficient is used as it is. The filter starts at 0, so one
    // run yields that fraction of the 100 V difference.
    const double a = static_cast<double>(dt1Lsc * gParam.lsc_VdcHalfFilBw);
    EXPECT_EQ(lsc_Mdc_ProErrFil, static_cast<float>(0.0 + a * 100.0));
}

TEST_F(LscFeedback, RegulatedVoltageWeighsTheLastTwoSamples) {
    gParam.lsc_VdcFilPrevWeight = 0.25f;
    gParam.lsc_VdcFilCurrWeight = 0.75f;
    saberSim_VdcGridUp = 500, saberSim_VdcGridDown = 500;
    LSC_Feedback();
    saberSim_VdcGridUp = 600, saberSim_VdcGridDown = 600;
    LSC_Feedback();
    EXPECT_EQ(lsc_VdcFbkZ1, 1000.0f);
    EXPECT_EQ(lsc_VdcFbkZ0, 1200.0f);
    EXPECT_EQ(lsc_VdcUpFbkZ1, 500.0f);
    EXPECT_EQ(lsc_VdcDownFbkZ0, 600.0f);
    // The older sample gets the first weight: 0.25 x 1000 + 0.75 x 1200 = 1150. Unequal weights
    // make a swap visible.
    EXPECT_EQ(lsc_VdcReg, 0.25f * 1000.0f + 0.75f * 1200.0f);
    EXPECT_EQ(gChopper_DischargeVdcCmd, lsc_VdcReg);

    // A running discharge keeps its own target.
    gChopper_DischargeRequest.ActiveBit = 1;
    // While no discharge is active its target follows the regulated voltage; once it is,
    // LSC_Feedback must not overwrite the target.
    gChopper_DischargeVdcCmd = 700;
    LSC_Feedback();
    EXPECT_EQ(gChopper_DischargeVdcCmd, 700.0f);
}

// Call 118 hands over the sum of calls 1 to 117, resets the counter and puts its own sample into
// the new window. The second window therefore spans calls 118 to 235, a full 118 samples, and is
// handed over at call 236. Only the first window after start is one sample short.
TEST_F(LscFeedback, RmsWindowHandsOverEveryWindowLength) {
    VRMS_CNTNUM = 118;
    g_CrowbarIa = 2.0f, g_CrowbarIb = 1.0f, g_CrowbarIc = 0.5f;
    for (int call = 1; call <= 118 + 118; ++call) {
        LSC_RMS_Task1();
        if (call == 117) {
            EXPECT_EQ(RMS_CONTFLAG, 0);
        }
        if (call == 118) {
            // First window: 117 samples.
            EXPECT_EQ(RMS_CONTFLAG, 1);
            EXPECT_EQ(g_CrowbarIaSumTask2, 4.0f * 117);
            EXPECT_EQ(g_CrowbarIbSumTask2, 117.0f);
            EXPECT_EQ(g_CrowbarIcSumTask2, 0.25f * 117);
            EXPECT_EQ(g_CrowbarIaSumTask1, 4.0f) << "the hand-over sample opens the next window";
            EXPECT_EQ(RMS_CONTER, 0);
            // LSC_RMS_Task1 sets the flag but does not clear it before the next hand-over; the
            // consumer does that. Without this line the check at call 235 would see the old flag.
            RMS_CONTFLAG = 0;  // the Task2 consumer
        }
        if (call == 235) {
            EXPECT_EQ(RMS_CONTFLAG, 0);
        }
    }
    EXPECT_EQ(RMS_CONTFLAG, 1);
    EXPECT_EQ(g_CrowbarIaSumTask2, 4.0f * 118);
}

// With a length of 0 each call must leave counter, flag and both sums at zero, so the consumer is
// never told of an empty window.
TEST_F(LscFeedback, RmsWindowOfZeroLengthNeverAccumulates) {
    VRMS_CNTNUM = 0;
    g_CrowbarIa = 2.0f;
    for (int i = 0; i < 5; ++i) LSC_RMS_Task1();
    EXPECT_EQ(RMS_CONTER, 0);
    EXPECT_EQ(RMS_CONTFLAG, 0);
    EXPECT_EQ(g_CrowbarIaSumTask1, 0.0f);
    EXPECT_EQ(g_CrowbarIaSumTask2, 0.0f);
}

}  // namespace
