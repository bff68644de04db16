// Measurement offset calibration: the request handshake of the three
// calibrations, the averaging, the group tests and the DC-link check.
#include <gtest/gtest.h>

#include <cmath>

#include "LscControlSupport.h"
#include "lsc/LSC_Feedback.h"
#include "lsc/LSC_Offsets.h"

namespace {

// One calibration: its routine, handshake word, timer, period, averaging time
// and one of its channels.
struct Calibration {
    const char* name;
    void (*run)();
    // The reference members alias the controller's globals, so a write through a row is what the
    // routine sees, even when the row itself is const.
    RequestBits& word;
    float& timer;
    const float& period;
    float& averagingTime;
    float& bandwidth;
    float& running;
    float& input;
    float& calibrated;
    // True for the DC row alone: withdrawing its request also clears the done and fail bits, while
    // the other two keep them.
    bool clearsResultOnWithdraw;
};

// The order matters, because later tests pick rows by index: 0 is grid, 1 is dc, 2 is gen.
Calibration calibrations[] = {
    {"grid", Feedback_OffsetsGrid, lsc_OffsetRequest, lsc_OffsetTimer, dt1Lsc, gParam.adc_GridOffsetTime,
     gParam.adc_LscIOffsetFilBw, lsc_IbOffset, lsc_IbFbk, lsc_IbOffsetCal, false},
    {"dc", Feedback_OffsetsVdcT2, lscVdc_OffsetRequest, lscVdc_OffsetTimer, dt2, gParam.adc_GridOffsetTime,
     gParam.adc_VoltOffsetFilBw, lsc_Vdc2Offset, lsc_VdcDownFbk, lsc_Vdc2OffsetCal, true},
    {"gen", Feedback_OffsetsGen, gsc_OffsetRequest, gsc_OffsetTimer, dt1Gsc, gParam.adc_GenOffsetTime,
     gParam.adc_GenIOffsetFilBw, gsc_IcOffset, gsc_IcFbk, gsc_IcOffsetCal, false},
};

class LscOffsets : public ::testing::Test {
protected:
    void SetUp() override { lsctest::startController(); }

    // Requests a calibration and runs it until it reports done; returns the runs.
    static int calibrate(const Calibration& c) {
        // The request stays set on return, so the done bit can still be read; a test that needs
        // the withdrawal does it itself.
        c.word.RequestBit = 1;
        int runs = 0;
        // The count includes the starting call, which averages nothing. The cap ends the loop if
        // done never comes, and a word that is already done gives 0 runs.
        while (c.word.DoneBit == 0 && runs < 1000000) {
            c.run();
            ++runs;
        }
        return runs;
    }
};

TEST_F(LscOffsets, HandshakeStartsFiltersAndFinishes) {
    for (const Calibration& c : calibrations) {
        // The fixture runs this once per test, so each row repeats it to start from a fresh
        // controller state.
        SetUp();
        c.averagingTime = 4.0f * c.period;
        c.input = 12.0f;
        // Nonzero leftovers in the offset and the timer make the zeroing by the first call
        // visible.
        c.running = 99.0f;
        c.timer = 5.0f;
        c.word.RequestBit = 1;

        // The first call only starts: offsets and timer zeroed, active set.
        c.run();
        EXPECT_EQ(c.word.ActiveBit, 1u) << c.name;
        EXPECT_EQ(c.running, 0.0f) << c.name;
        EXPECT_EQ(c.timer, 0.0f) << c.name;

        // Then the bounded low-pass step in double and the timer.
        c.run();
        const float gain = c.period * c.bandwidth;
        // The gain is capped at 1 so that one step cannot overshoot the input. Starting from 0,
        // the step is k * (12 - 0); a gain of 0.25 would give 3.
        const double k = gain <= 1.0f ? gain : 1.0;
        EXPECT_EQ(c.running, static_cast<float>(k * 12.0)) << c.name;
        EXPECT_EQ(c.timer, c.period) << c.name;
        EXPECT_EQ(c.word.DoneBit, 0u);

        // Done on the run whose timer passes the averaging time.
        const int runs = lsctest::runsToPass(c.period, c.averagingTime);
        // One averaging run has already been made above, so the loop adds runs - 2 and stops one
        // short of completion. With runs = 5 that is 1 + 3 = 4, and the call after the next check
        // is the fifth.
        for (int i = 1; i < runs - 1; ++i) c.run();
        EXPECT_EQ(c.word.DoneBit, 0u) << c.name;
        c.run();
        EXPECT_EQ(c.word.DoneBit, 1u) << c.name;
        EXPECT_EQ(c.word.ActiveBit, 0u) << c.name;
        EXPECT_EQ(c.calibrated, c.running) << c.name;

        // A done calibration waits for the requester.
        const float before = c.running;
        // A changed input would move the running offset if the filter still ran, so an unchanged
        // value shows that it has stopped.
        c.input = 50.0f;
        c.run();
        EXPECT_EQ(c.running, before) << c.name;
        EXPECT_EQ(c.word.ActiveBit, 0u) << c.name;
    }
}

TEST_F(LscOffsets, WithdrawingTheRequestClearsActiveAndOnlyTheDcResult) {
    for (const Calibration& c : calibrations) {
        SetUp();
        c.word.RequestBit = 0;
        // All three status bits are set by hand, so whichever are zero afterwards were cleared by
        // this one call.
        c.word.ActiveBit = 1;
        c.word.DoneBit = 1;
        c.word.FailBit = 1;
        c.running = 3.0f;
        c.run();
        EXPECT_EQ(c.word.ActiveBit, 0u) << c.name;
        EXPECT_EQ(c.word.DoneBit, c.clearsResultOnWithdraw ? 0u : 1u) << c.name;
        EXPECT_EQ(c.word.FailBit, c.clearsResultOnWithdraw ? 0u : 1u) << c.name;
        EXPECT_EQ(c.running, 3.0f) << c.name << ": an abandoned calibration keeps its partial offsets";
    }
}

// The averaging coefficient bounded to 1, so every running offset equals its input.
void instantAveraging() {
    gParam.adc_LscIOffsetFilBw = gParam.adc_VoltOffsetFilBw = 1.0e9f;
    gParam.adc_GenIOffsetFilBw = gParam.adc_StatorVOffsetFilBw = 1.0e9f;
    // With a zero averaging time the first averaging run already passes it, so a calibration takes
    // two calls: one to start and one to average and finish.
    gParam.adc_GridOffsetTime = 0.0f;
    gParam.adc_GenOffsetTime = 0.0f;
}

TEST_F(LscOffsets, LineGroupsAreTestedIndependently) {
    struct Case {
        float currentB, voltageBc;
        bool currentsTaken, voltagesTaken;
    };
    // One channel per group varies and the rest stay small, so a single phase decides its whole
    // group. Against limits of 200, -200 passes and -200.5 fails, which shows that the magnitude
    // is compared.
    const Case cases[] = {
        {200.0f, -200.0f, true, true},  // magnitudes equal to the limits are accepted
        {-200.5f, 10.0f, false, true},
        {5.0f, 200.5f, true, false},
    };
    for (const Case& c : cases) {
        SetUp();
        instantAveraging();
        gParam.adc_LscIOffsetMax = 200.0f;
        gParam.adc_LscVOffsetMax = 200.0f;
        lsc_IaFbk = 1, lsc_IbFbk = c.currentB, lsc_IcFbk = 3;
        lsc_VabFbk = 4, lsc_VbcFbk = c.voltageBc, gGrid_VcgFbk = 6;
        Grid_IaFbk = 7, Grid_IbFbk = 8, Grid_IcFbk = 9, TurbineLoad_IaFbk = 10;
        g_CrowbarIaFbk = 500, g_CrowbarIbFbk = 600, g_CrowbarIcFbk = 700;
        // The -1 marks a result that was not written. Channels without this preset, such as
        // lsc_IcOffsetCal, are expected to stay at 0 when their group is rejected.
        lsc_IbOffsetCal = -1, lsc_VbcOffsetCal = -1, gGrid_VcgOffsetCal = -1, TurbineLoad_IaOffsetCal = -1;
        calibrate(calibrations[0]);

        EXPECT_EQ(lsc_IbOffsetCal, c.currentsTaken ? c.currentB : -1.0f);
        EXPECT_EQ(lsc_IcOffsetCal, c.currentsTaken ? 3.0f : 0.0f);
        EXPECT_EQ(Fault_IsActive(Fault_LSC_IacOffsetAbnormal), c.currentsTaken ? 0 : 1);
        EXPECT_EQ(lsctest::eventActive(Event_LSC_IacOffsetAbnormal), !c.currentsTaken);

        EXPECT_EQ(lsc_VbcOffsetCal, c.voltagesTaken ? c.voltageBc : -1.0f);
        EXPECT_EQ(gGrid_VcgOffsetCal, c.voltagesTaken ? 6.0f : -1.0f);
        // The grid and turbine-load currents follow the verdict on the voltages, not the one on
        // the line currents: in the second case they are taken although the line currents are
        // refused.
        EXPECT_EQ(Grid_IcOffsetCal, c.voltagesTaken ? 9.0f : 0.0f);
        EXPECT_EQ(TurbineLoad_IaOffsetCal, c.voltagesTaken ? 10.0f : -1.0f);
        EXPECT_EQ(Fault_IsActive(Fault_LSC_VacOffsetAbnormal), c.voltagesTaken ? 0 : 1);
        EXPECT_EQ(lsctest::eventActive(Event_LSC_VacOffsetAbnormal), !c.voltagesTaken);

        // Filter-branch offsets are always taken; the done bit is set anyway.
        EXPECT_EQ(g_CrowbarIaOffsetCal, 500.0f);
        EXPECT_EQ(g_CrowbarIcOffsetCal, 700.0f);
        EXPECT_EQ(lsc_OffsetRequest.DoneBit, 1u);
    }
}

TEST_F(LscOffsets, GeneratorGroupsAreTestedIndependently) {
    instantAveraging();
    gParam.adc_GscIOffsetMax = 200.0f;
    gParam.adc_StatorIOffsetMax = 400.0f;
    gParam.adc_StatorVOffsetMax = 200.0f;
    // One phase beyond the limit of 200 is enough to reject the group, so the calibrated phase c
    // offset stays at 0.
    gsc_IaFbk = 1, gsc_IbFbk = 2, gsc_IcFbk = -250;  // rotor currents beyond their limit
    stator_IaFbk = 399, stator_IbFbk = -400;         // stator currents at theirs
    // The 210 on Vbc also costs Vab its offset, although 20 is well inside the limit.
    stator_VabFbk = 20, stator_VbcFbk = 210;         // stator voltages beyond
    calibrate(calibrations[2]);
    EXPECT_EQ(gsc_IcOffsetCal, 0.0f);
    EXPECT_EQ(stator_IaOffsetCal, 399.0f);
    EXPECT_EQ(stator_IbOffsetCal, -400.0f);
    EXPECT_EQ(stator_VabOffsetCal, 0.0f);
    EXPECT_EQ(Fault_IsActive(Fault_GSC_IacOffsetAbnormal), 1);
    EXPECT_EQ(Fault_IsActive(Fault_Stator_IacOffsetAbnormal), 0);
    EXPECT_EQ(Fault_IsActive(Fault_Stator_VacOffsetAbnormal), 1);
    EXPECT_TRUE(lsctest::eventActive(Event_GSC_IacOffsetAbnormal));
    EXPECT_FALSE(lsctest::eventActive(Event_Stator_IacOffsetAbnormal));
    EXPECT_TRUE(lsctest::eventActive(Event_Stator_VacOffsetAbnormal));
    EXPECT_EQ(gsc_OffsetRequest.DoneBit, 1u);
}

TEST_F(LscOffsets, DcOffsetTestIsSignedAndRaisesNothing) {
    struct Case {
        float up, down;
        bool fails;
    };
    // The level of 50 is compared with its sign: -80 passes despite its magnitude, exactly 50
    // passes, and anything above fails. Either sensor can fail the test.
    const Case cases[] = {{-80.0f, 10.0f, false}, {50.0f, 50.0f, false}, {10.0f, 50.0001f, true}, {50.5f, 0.0f, true}};
    for (const Case& c : cases) {
        SetUp();
        instantAveraging();
        gParam.lsc_VdcDischargedLvl = 50.0f;
        lsc_VdcUpFbk = c.up, lsc_VdcDownFbk = c.down;
        // The -7 marks untouched results. One failing sensor blocks both: with 10 and 50.0001 the
        // upper offset is not taken either.
        lsc_VdcOffsetCal = -7, lsc_Vdc2OffsetCal = -7;
        // Comparing the latest fault and event numbers covers every code, so the test need not
        // name the ones that must stay away.
        const auto faultBefore = g_FaultNumber;
        const auto eventBefore = g_EventNumber;
        calibrate(calibrations[1]);
        EXPECT_EQ(lscVdc_OffsetRequest.FailBit, c.fails ? 1u : 0u) << c.up << " " << c.down;
        EXPECT_EQ(lsc_VdcOffsetCal, c.fails ? -7.0f : c.up);
        EXPECT_EQ(lsc_Vdc2OffsetCal, c.fails ? -7.0f : c.down);
        EXPECT_EQ(g_FaultNumber, faultBefore);
        EXPECT_EQ(g_EventNumber, eventBefore);
        // The withdrawn request clears the result at the next call.
        lscVdc_OffsetRequest.RequestBit = 0;
        Feedback_OffsetsVdcT2();
        // Comparing the whole word checks that no bit at all is left, not just done and fail.
        EXPECT_EQ(Bits_Word(lscVdc_OffsetRequest), 0u);
    }
}

TEST_F(LscOffsets, TwoSensorPhaseCOffsetStaysZero) {
    instantAveraging();
    gParam.adc_ThreeCtEnb = 0;
    gParam.adc_LscIOffsetMax = 200.0f;
    lsc_IaFbk = 150, lsc_IbFbk = 250;  // only phase b can make the group abnormal
    calibrate(calibrations[0]);
    EXPECT_EQ(lsc_IcOffset, 0.0f);
    EXPECT_EQ(Fault_IsActive(Fault_LSC_IacOffsetAbnormal), 1);
}

TEST_F(LscOffsets, GridCalibrationAveragesThePreviousConversion) {
    saberSim_SimMode = 0;
    // Unit gains and zero offsets make a raw count of 40 read as 40.0, so the expected values are
    // the counts themselves.
    g_adc_k = 1.0f, g_adc_b = 0.0f;
    gParam.adc_LscIaGain = 1.0f, gParam.adc_LscIaOffset = 0.0f;
    gParam.adc_LscIOffsetFilBw = 1.0e9f;
    lsc_OffsetRequest.RequestBit = 1;
    g_AdcResult[12] = 40;
    LSC_Feedback();  // starts the calibration, converts 40
    g_AdcResult[12] = 90;
    // The calibration runs before the conversion within one call, so it sees the feedback of the
    // call before. With the coefficient bounded to 1, the offset becomes exactly that older value.
    LSC_Feedback();  // averages 40, converts 90
    EXPECT_EQ(lsc_IaOffset, 40.0f);
    EXPECT_EQ(lsc_IaFbk, 90.0f);
}

TEST_F(LscOffsets, DefaultVoltageAveragingSettlesWithinSixTimeConstants) {
    lsc_VabFbk = 100.0f;
    const int runs = calibrate(calibrations[0]);
    // The extra 1 is the starting call, which leaves the timer at zero.
    EXPECT_EQ(runs, 1 + lsctest::runsToPass(dt1Lsc, gParam.adc_GridOffsetTime));
    // A first-order filter reaches 1 - exp(-6) of its input after six time constants, here about
    // 99.75 of 100.
    EXPECT_NEAR(lsc_VabOffsetCal, 100.0 * (1.0 - std::exp(-6.0)), 0.01);
}

}  // namespace
