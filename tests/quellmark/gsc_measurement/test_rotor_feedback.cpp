// Rotor-side measurement acquisition: the simulation and converter paths of
// GSC_Feedback, the DC-link scale, the encoder angle, the filter-branch
// supervision and the stator current magnitude.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "MeasurementSupport.h"
#include "control/DqTransformation.h"
#include "control/FaultCodes.h"
#include "gsc/Encoder_Feedback.h"
#include "gsc/GSC_Feedback.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

using measurement::faultActive;

namespace {

// Checks how raw rotor-side signals become the values the control uses. GSC_Feedback copies host
// signals when saberSim_SimMode is set and otherwise scales g_AdcResult, applies signs and an
// optional two-sample mean, and removes the offsets; setHostSignals and setConverterSamples
// prepare these two paths. Encoder_AngFbkCompensateTask1 and FilterCircuit_RMS are called
// directly, with timers and windows advancing once per call. Results live in globals, so outputs
// are preset to this marker, or to another distinct value, to tell a skipped write from a written
// one.
constexpr float kUnset = 12345.0f;  // marks a value the run must not write

class RotorFeedback : public ::testing::Test {
protected:
    void SetUp() override {
        measurement::setTaskPeriods();
        // Measurements reach the control only once this flag is set, so it is the default here and
        // the test for the start-up phase clears it.
        g_Task2Done = 1;
    }
};

// Host signals of the simulation.
void setHostSignals() {
    saberSim_SimMode = 1;
    // The three rotor currents add up to zero, and the fractions are exact in binary, so the
    // copies can be compared for equality.
    saberSim_IaRotor = 101.5f;
    saberSim_IbRotor = -40.25f;
    saberSim_IcRotor = -61.25f;
    saberSim_IaStator = 300.0f;
    saberSim_IbStator = -120.5f;
    saberSim_VdcGrid = 1070.0f;
    saberSim_VabStator = 690.0f;
    saberSim_VbcStator = -345.0f;
    saberSim_VanGrid = 7.0f;  // no host channel feeds these; set here to see the copy
    saberSim_VbnGrid = 8.0f;
    saberSim_VcnGrid = 9.0f;
    gsc_SpeedPu = 1.2f;
    gParam.gsc_SpeedSyncRpm = 1500.0f;
    g_EncoderElecAngle = 7.5f;
}

// ---------------------------------------------------------------------------
// Simulation path

TEST_F(RotorFeedback, SimulationPathCopiesTheHostSignals) {
    struct Case {
        int32_t ctFitted;
        int32_t phaseVoltMeas;
    };
    // Only the value 1 selects the host stator currents. The case with 2 separates that from a
    // plain non-zero test: it must behave like 0.
    for (const Case c : {Case{1, 0}, Case{0, 1}, Case{2, 0}}) {
        SCOPED_TRACE(testing::Message() << "CT " << c.ctFitted << " phase volts " << c.phaseVoltMeas);
        setHostSignals();
        gParam.stator_CtFitted = c.ctFitted;
        gParam.grid_PhaseVoltMeasEnb = c.phaseVoltMeas;
        stator_Ia = stator_Ib = stator_Ic = kUnset;
        Grid_Van = Grid_Vbn = Grid_Vcn = kUnset;

        GSC_Feedback();

        EXPECT_EQ(gsc_Ia, 101.5f);
        EXPECT_EQ(gsc_Ib, -40.25f);
        EXPECT_EQ(gsc_Ic, -61.25f);
        EXPECT_EQ(gsc_VdcFbk, 1070.0f);
        // √3 / 1070 = 0.0016187, divided in double and rounded to float once.
        EXPECT_EQ(gsc_VdcCompRcp, static_cast<float>(1.73205080757 / 1070.0));
        EXPECT_EQ(stator_Vab, 690.0f);
        EXPECT_EQ(stator_Vbc, -345.0f);
        // 1.2 × 1500 = 1800 rpm, and the factor 2π/60 turns that into 188.5 rad/s.
        EXPECT_EQ(gsc_Speed, static_cast<float>(static_cast<double>(1.2f * 1500.0f) * 0.104719751));
        if (c.ctFitted == 1) {
            EXPECT_EQ(stator_Ia, 300.0f);
            EXPECT_EQ(stator_Ib, -120.5f);
            // The third phase is derived from the other two, -(300 - 120.5) = -179.5 A, and not
            // read from a host channel.
            EXPECT_EQ(stator_Ic, -(300.0f + -120.5f));
        } else {
            // Stator currents are left to the stator current calculation.
            EXPECT_EQ(stator_Ia, kUnset);
            EXPECT_EQ(stator_Ic, kUnset);
        }
        // The squares are formed on every case from whatever the currents hold, here even from the
        // marker when no current was copied.
        EXPECT_EQ(stator_Ia2, stator_Ia * stator_Ia);
        EXPECT_EQ(stator_Ic2, stator_Ic * stator_Ic);
        EXPECT_EQ(Grid_Van, c.phaseVoltMeas ? 7.0f : kUnset);
        EXPECT_EQ(Grid_Vcn, c.phaseVoltMeas ? 9.0f : kUnset);
        // The encoder position is the host angle wrapped into one turn.
        EXPECT_EQ(g_EncoderPosn, static_cast<float>(math_Modulo2Pi(7.5f)));
    }
}

TEST_F(RotorFeedback, BeforeTheFirstTask2TheControlSeesNoMeasurement) {
    setHostSignals();
    // Both options are enabled so that each listed value would be copied if the gate were open;
    // the zeros below therefore come from the gate alone.
    gParam.stator_CtFitted = 1;
    gParam.grid_PhaseVoltMeasEnb = 1;
    g_Task2Done = 0;

    GSC_Feedback();

    for (float v : {gsc_Ia, gsc_Ib, gsc_Ic, gsc_IabcGnd, gsc_VdcFbk, stator_Vab, stator_Vbc, stator_Ia, stator_Ib,
                    stator_Ic, Grid_Van, Grid_Vbn, Grid_Vcn, stator_Ia2})
        EXPECT_EQ(v, 0.0f);
    // The scale already follows the host DC link.
    EXPECT_EQ(gsc_VdcCompRcp, static_cast<float>(1.73205080757 / 1070.0));
}

// Dividing by a zero DC link would give infinity, so the previous scale is kept. The hold ends as
// soon as the quotient is finite again: 535 V gives √3 / 535 = 0.0032375.
TEST_F(RotorFeedback, ADcLinkAtZeroKeepsTheLastFiniteScale) {
    setHostSignals();
    GSC_Feedback();
    const float scale = gsc_VdcCompRcp;

    saberSim_VdcGrid = 0.0f;
    GSC_Feedback();
    EXPECT_EQ(gsc_VdcCompRcp, scale);

    saberSim_VdcGrid = 535.0f;
    GSC_Feedback();
    EXPECT_EQ(gsc_VdcCompRcp, static_cast<float>(1.73205080757 / 535.0));
}

// ---------------------------------------------------------------------------
// Converter path

// Distinct raw samples and channel laws, so every channel's value is its own.
void setConverterSamples() {
    saberSim_SimMode = 0;
    // The step of 37 gives each channel its own count, for example 1148 on channel 4, so a swapped
    // channel cannot pass unnoticed.
    for (int e = 0; e < 36; ++e) g_AdcResult[e] = static_cast<uint16_t>(1000 + 37 * e);
    g_adc_k = 1.0f;
    g_adc_b = -2.0f;
    gParam.adc_GscIaGain = 0.5f, gParam.adc_GscIaOffset = -1.0f;
    gParam.adc_GscIbGain = 0.25f, gParam.adc_GscIbOffset = 2.0f;
    gParam.adc_GscIcGain = 0.125f, gParam.adc_GscIcOffset = 3.0f;
    gParam.adc_StatorIaGain = 2.0f, gParam.adc_StatorIaOffset = -4.0f;
    gParam.adc_StatorIbGain = 1.5f, gParam.adc_StatorIbOffset = 5.0f;
    gParam.adc_StatorVabGain = 0.75f, gParam.adc_StatorVabOffset = -6.0f;
    gParam.adc_StatorVbcGain = 0.625f, gParam.adc_StatorVbcOffset = 7.0f;
    gParam.adc_GridIaGain = 3.0f, gParam.adc_GridIaOffset = -8.0f;
    gParam.adc_GridIbGain = 3.5f, gParam.adc_GridIbOffset = 9.0f;
    gParam.adc_GridIcGain = 4.0f, gParam.adc_GridIcOffset = -10.0f;
    gParam.adc_LoadIaGain = 4.5f, gParam.adc_LoadIaOffset = 11.0f;
    gParam.adc_GridISign = -1.0f;
    g_debugCTReverse = 0;
}

// Repeats the two-stage law: a common gain and offset, then those of the channel. Channel 4 gives
// (1148 - 2) × 0.5 - 1 = 572.
float sample(int e, float gain, float offset) {
    return (g_adc_k * static_cast<float>(g_AdcResult[e]) + g_adc_b) * gain + offset;
}

TEST_F(RotorFeedback, ConverterPathTakesEachChannelUnderItsCondition) {
    struct Case {
        int32_t ctFitted, threeCt, mediumVoltage;
        float filterCt;
        bool rotorC, stator, grid, gridC, load;
    };
    // Stator and grid phases a and b share channels 1 and 3, so the fitted stator CT decides which
    // pair is taken. Channel 9 is likewise shared: grid phase c takes it without a stator CT at
    // medium voltage, the turbine load without either or with a filter CT fitted.
    const Case cases[] = {
        {1, 1, 0, 0.0f, true, true, false, false, false},
        {0, 0, 1, 0.0f, false, false, true, true, false},
        {0, 0, 0, 0.0f, false, false, true, false, true},
        {1, 0, 0, 1.0f, false, true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "CT " << c.ctFitted << " 3CT " << c.threeCt << " MV " << c.mediumVoltage
                                        << " filter " << c.filterCt);
        setConverterSamples();
        gParam.stator_CtFitted = c.ctFitted;
        gParam.adc_ThreeCtEnb = c.threeCt;
        gParam.grid_MediumVoltageCfg = c.mediumVoltage;
        gParam.filter_ICtFitted = c.filterCt;
        // With the mean off, the feedback value is the scaled sample itself and can be compared
        // directly.
        gParam.adc_CurrentAvg2Enb = 0;
        for (float* v : {&gsc_IcFbk, &stator_IaFbk, &stator_IbFbk, &Grid_IaFbk, &Grid_IbFbk, &Grid_IcFbk,
                         &TurbineLoad_IaFbk})
            *v = kUnset;

        GSC_Feedback();

        EXPECT_EQ(gsc_IaFbk, sample(4, 0.5f, -1.0f));
        EXPECT_EQ(gsc_IbFbk, sample(6, 0.25f, 2.0f));
        EXPECT_EQ(gsc_IcFbk, c.rotorC ? sample(0, 0.125f, 3.0f) : kUnset);
        EXPECT_EQ(stator_IaFbk, c.stator ? sample(1, 2.0f, -4.0f) : kUnset);
        EXPECT_EQ(stator_IbFbk, c.stator ? sample(3, 1.5f, 5.0f) : kUnset);
        // Grid a and b carry the grid current sign; phase c does not.
        EXPECT_EQ(Grid_IaFbk, c.grid ? sample(1, 3.0f, -8.0f) * -1.0f : kUnset);
        EXPECT_EQ(Grid_IbFbk, c.grid ? sample(3, 3.5f, 9.0f) * -1.0f : kUnset);
        EXPECT_EQ(Grid_IcFbk, c.gridC ? sample(9, 4.0f, -10.0f) : kUnset);
        EXPECT_EQ(TurbineLoad_IaFbk, c.load ? sample(9, 4.5f, 11.0f) : kUnset);
        EXPECT_EQ(stator_VabFbk, sample(8, 0.75f, -6.0f));
        EXPECT_EQ(stator_VbcFbk, sample(10, 0.625f, 7.0f));
    }
}

// The delay line starts empty, so the first mean is only half the sample: (572 + 0) / 2 = 286.
// After the raw value 3000 the sample is 1498 and the mean (1498 + 572) / 2 = 1035.
TEST_F(RotorFeedback, TwoSampleMeanStartsFromZeroAndFollowsTheDelayLine) {
    setConverterSamples();
    gParam.adc_CurrentAvg2Enb = 1;
    const float first = sample(4, 0.5f, -1.0f);
    GSC_Feedback();
    EXPECT_EQ(gsc_IaFbkZ0, first);
    EXPECT_EQ(gsc_IaFbkZ1, 0.0f);
    EXPECT_EQ(gsc_IaFbk, (first + 0.0f) * 0.5f);

    g_AdcResult[4] = 3000;
    const float second = sample(4, 0.5f, -1.0f);
    GSC_Feedback();
    EXPECT_EQ(gsc_IaFbkZ1, first);
    EXPECT_EQ(gsc_IaFbk, (second + first) * 0.5f);
}

// Both conditions for the turbine load hold here, so the delay line shifts twice within one run.
// Channel 9 gives 1331 × 4.5 + 11 = 6000.5 in both places, and the mean is the full value from the
// first run on, not half of it.
TEST_F(RotorFeedback, TurbineLoadChannelTakenTwiceAveragesTheNewestSampleWithItself) {
    setConverterSamples();
    gParam.adc_CurrentAvg2Enb = 1;
    gParam.stator_CtFitted = 0;
    gParam.grid_MediumVoltageCfg = 0;
    gParam.filter_ICtFitted = 1.0f;
    GSC_Feedback();
    const float s = sample(9, 4.5f, 11.0f);
    EXPECT_EQ(TurbineLoad_IaFbkZ0, s);
    EXPECT_EQ(TurbineLoad_IaFbkZ1, s);
    EXPECT_EQ(TurbineLoad_IaFbk, (s + s) * 0.5f);
}

TEST_F(RotorFeedback, ConverterPathRemovesOffsetsAndTakesTheLineSideDcLink) {
    struct Case {
        int32_t threeCt, ctFitted, mediumVoltage;
        uint32_t ctReverse;
    };
    // The last case sets the CT reversal without a stator CT, where the stator currents must stay
    // untouched.
    for (const Case c : {Case{1, 1, 1, 1}, Case{0, 1, 0, 0}, Case{0, 0, 0, 1}}) {
        SCOPED_TRACE(testing::Message() << "3CT " << c.threeCt << " CT " << c.ctFitted << " MV " << c.mediumVoltage);
        setConverterSamples();
        gParam.adc_CurrentAvg2Enb = 0;
        gParam.adc_ThreeCtEnb = c.threeCt;
        gParam.stator_CtFitted = c.ctFitted;
        gParam.grid_MediumVoltageCfg = c.mediumVoltage;
        g_debugCTReverse = c.ctReverse;
        gsc_IaOffsetCal = 1.5f, gsc_IbOffsetCal = -2.5f, gsc_IcOffsetCal = 0.75f;
        stator_IaOffsetCal = 3.0f, stator_IbOffsetCal = -1.0f;
        stator_VabOffsetCal = 2.0f, stator_VbcOffsetCal = -4.0f;
        Grid_IaOffsetCal = 0.5f, Grid_IbOffsetCal = 1.0f, Grid_IcOffsetCal = -1.5f;
        TurbineLoad_IaOffsetCal = 2.25f;
        lsc_VdcFbk = 1100.0f;
        stator_Ia = stator_Ib = stator_Ic = kUnset;
        Grid_Ic = TurbineLoad_Ia = kUnset;

        GSC_Feedback();

        EXPECT_EQ(gsc_Ia, gsc_IaFbk - 1.5f);
        EXPECT_EQ(gsc_Ib, gsc_IbFbk - -2.5f);
        // Without a third CT, phase c is built from a and b after their offsets are removed, so
        // its own offset plays no part.
        EXPECT_EQ(gsc_Ic, c.threeCt ? gsc_IcFbk - 0.75f : -(gsc_Ia + gsc_Ib));
        if (c.ctFitted) {
            const float sign = c.ctReverse ? -1.0f : 1.0f;
            // The reversal acts before the offset is removed: 2066 becomes -2066, and subtracting
            // the offset of 3 gives -2069.
            EXPECT_EQ(stator_IaFbk, sign * sample(1, 2.0f, -4.0f));
            EXPECT_EQ(stator_Ia, stator_IaFbk - 3.0f);
            EXPECT_EQ(stator_Ib, stator_IbFbk - -1.0f);
            EXPECT_EQ(stator_Ic, -(stator_Ia + stator_Ib));
        } else {
            EXPECT_EQ(stator_Ia, kUnset);
        }
        // Offset removal does not depend on the acquisition. With a stator CT fitted the grid
        // channels are not sampled, yet Grid_Ia is still formed from whatever Grid_IaFbk holds.
        EXPECT_EQ(Grid_Ia, Grid_IaFbk - 0.5f);
        EXPECT_EQ(Grid_Ib, Grid_IbFbk - 1.0f);
        // The medium-voltage setting alone decides which of these two is updated; the other keeps
        // its last value.
        EXPECT_EQ(Grid_Ic, c.mediumVoltage ? Grid_IcFbk - -1.5f : kUnset);
        EXPECT_EQ(TurbineLoad_Ia, c.mediumVoltage ? kUnset : TurbineLoad_IaFbk - 2.25f);
        EXPECT_EQ(stator_Vab, stator_VabFbk - 2.0f);
        EXPECT_EQ(stator_Vbc, stator_VbcFbk - -4.0f);
        // On this path the DC link is the line-side converter's measurement, and the scale follows
        // from it.
        EXPECT_EQ(gsc_VdcFbk, 1100.0f);
        EXPECT_EQ(gsc_VdcCompRcp, static_cast<float>(1.73205080757 / 1100.0));
    }
}

TEST_F(RotorFeedback, GroundCurrentCheckRunsOnlyWhenArmedAndTripsAtItsLevel) {
    struct Case {
        uint32_t tasksInited, offsetsDone;
        int32_t threeCt;
        uint32_t lvrt, asymLvrt;
        bool runs;
    };
    // The first case meets all conditions and each later one breaks exactly one of them. A third
    // CT is needed because a phase c derived as -(a + b) would make the sum zero by construction.
    const Case cases[] = {
        {1, 1, 1, 0, 0, true},  {0, 1, 1, 0, 0, false}, {1, 0, 1, 0, 0, false},
        {1, 1, 0, 0, 0, false}, {1, 1, 1, 1, 0, false}, {1, 1, 1, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        setConverterSamples();
        gParam.adc_CurrentAvg2Enb = 0;
        g_TasksInited = c.tasksInited;
        gsc_OffsetRequest.DoneBit = c.offsetsDone;
        gParam.adc_ThreeCtEnb = c.threeCt;
        lvrt_Action = c.lvrt;
        frt_AsymLvrtAct = c.asymLvrt;
        gParam.gsc_IabcGndFilBw = 100.0f;
        gsc_IabcGndFil = 2.0f;
        gsc_IabcGnd = kUnset;

        GSC_Feedback();

        if (c.runs) {
            const float sum = (gsc_Ia + gsc_Ib) + gsc_Ic;
            EXPECT_EQ(gsc_IabcGnd, sum);
            const double k = static_cast<double>(dt1Gsc * 100.0f);
            // One filter step from 2 towards the magnitude of the sum, so a negative ground
            // current counts like a positive one.
            EXPECT_EQ(gsc_IabcGndFil, static_cast<float>(2.0 + k * (std::fabs(static_cast<double>(sum)) - 2.0)));
        } else {
            EXPECT_EQ(gsc_IabcGnd, kUnset);
            // When the check is not armed the filter holds its value and is not reset, so it
            // resumes from there.
            EXPECT_EQ(gsc_IabcGndFil, 2.0f);
        }
    }
}

TEST_F(RotorFeedback, GroundCurrentTripsWhenTheFilterReachesTheLevel) {
    setConverterSamples();
    g_TasksInited = 1;
    gsc_OffsetRequest.DoneBit = 1;
    gParam.adc_ThreeCtEnb = 1;
    gParam.gsc_IabcGndFilBw = 1e6f;  // gain capped at 1: the filter takes |sum| at once
    // An unreachable level lets the first run show what the filter settles at; the real levels are
    // then placed around that value.
    gParam.gsc_IabcGndTrpLvl = 1e9f;
    GSC_Feedback();
    const float level = gsc_IabcGndFil;
    EXPECT_EQ(level, std::fabs((gsc_Ia + gsc_Ib) + gsc_Ic));

    gParam.gsc_IabcGndTrpLvl = level + 1.0f;
    GSC_Feedback();
    EXPECT_FALSE(faultActive(Fault_RotorIabcGndTrip));
    // A level equal to the filtered current trips, so the comparison is inclusive.
    gParam.gsc_IabcGndTrpLvl = level;
    GSC_Feedback();
    EXPECT_TRUE(faultActive(Fault_RotorIabcGndTrip));
}

// ---------------------------------------------------------------------------
// Encoder angle

TEST_F(RotorFeedback, IndexErrorExtrapolatesTheEncoderAngleUntilTheFlagClears) {
    gParam.gsc_EncoderIndexErrEnb = 1;
    gsc_SpeedFbkT3 = 150.0f;
    generator_PolePairs = 2.0f;
    g_EncoderElecAngle = 1.0f;
    // This run without an error stores 1.0 as the angle from which the extrapolation starts.
    Encoder_AngFbkCompensateTask1();
    EXPECT_EQ(g_EncoderElecAngleCal, 1.0f);

    g_IndexError = 1;
    g_EncoderElecAngle = 4.0f;  // ignored while extrapolating
    float expected = 1.0f;
    for (int run = 0; run < 30; ++run) {
        // Each run adds mechanical speed × pole pairs × period, that is 300 rad/s electrical, and
        // wraps. The wrapped result is the start of the next step, so the expected value is
        // carried through the loop too.
        expected = static_cast<float>(math_Modulo2Pi(expected + 150.0f * 2.0f * dt1Gsc));
        Encoder_AngFbkCompensateTask1();
        ASSERT_EQ(g_EncoderPosn, expected) << run;
        ASSERT_EQ(g_EncoderElecAngleCal, expected);
    }

    g_IndexError = 0;
    Encoder_AngFbkCompensateTask1();
    // Once the flag clears, the position jumps to the host angle in a single run, without a blend
    // from the extrapolated one.
    EXPECT_EQ(g_EncoderPosn, 4.0f);

    // Without the extrapolation enabled the host angle is used throughout.
    gParam.gsc_EncoderIndexErrEnb = 0;
    g_IndexError = 1;
    g_EncoderElecAngle = -1.0f;
    Encoder_AngFbkCompensateTask1();
    // On the direct path this value keeps the host angle unwrapped; only the position is brought
    // into one turn.
    EXPECT_EQ(g_EncoderElecAngleCal, -1.0f);
    EXPECT_EQ(g_EncoderPosn, static_cast<float>(math_Modulo2Pi(-1.0)));
}

// ---------------------------------------------------------------------------
// Filter-branch supervision

class FilterCircuit : public RotorFeedback {
protected:
    void SetUp() override {
        RotorFeedback::SetUp();
        VRMS_CNTNUM = 20;
        ABS_LENGTH = 20;
        // Trip levels and the open-circuit time are out of reach by default, so a test lowers just
        // the limit it is about and no other check interferes.
        gParam.filter_IRmsFilBw = 1e6f;  // RMS filter follows at once
        gParam.filter_IRmsTrpLvl = 1e9f;
        gParam.filter_IPeakTrpLvl = 1e9f;
        gParam.filter_OpenTrpTime = 1e9f;
    }
};

TEST_F(FilterCircuit, WindowSumsAreConsumedOncePerWindow) {
    // The sums hold squared samples: 180 / 20 = 9 gives 3 A, 320 / 20 = 16 gives 4 A.
    g_CrowbarIaSumTask2 = 20.0f * 9.0f;
    g_CrowbarIbSumTask2 = 20.0f * 16.0f;
    g_CrowbarIcSumTask2 = 7.0f;
    RMS_CONTFLAG = 1;
    FilterCircuit_RMS();
    EXPECT_EQ(g_CrowbarIa_RMS, 3.0f);
    EXPECT_EQ(FilterIb_RMS, 4.0f);
    EXPECT_EQ(FilterIc_RMS, static_cast<float>(std::sqrt(static_cast<double>(7.0f / 20.0f))));
    // Clearing the flag marks the sums as used, so the same window is not evaluated again in the
    // next run.
    EXPECT_EQ(RMS_CONTFLAG, 0);

    // A flag other than 1 leaves the window values as they are.
    g_CrowbarIaSumTask2 = 0.0f;
    RMS_CONTFLAG = 2;
    FilterCircuit_RMS();
    EXPECT_EQ(FilterIa_RMS, 3.0f);
    EXPECT_EQ(RMS_CONTFLAG, 2);
}

TEST_F(FilterCircuit, FaultsAreDisabledDuringAndForADelayAfterARideThrough) {
    EXPECT_EQ(FilterCurrentFaultEnb, 1u);  // load-time values: enabled from the start
    // The count starts far above the delay set below, so the faults are enabled without a
    // ride-through ever having happened.
    EXPECT_EQ(FilterCurrentFaultEnbTimeCount, 1000.0f);
    gParam.filter_FaultEnbDelay = 0.0105f;
    FilterCircuit_RMS();
    EXPECT_EQ(FilterCurrentFaultEnb, 1u);

    FRT_Action = 1;
    FilterCircuit_RMS();
    EXPECT_EQ(FilterCurrentFaultEnb, 0u);
    EXPECT_EQ(FilterCurrentFaultEnbTimeCount, 0.0f);

    FRT_Action = 0;
    int disabledRuns = 0;
    // The bound of 100 ends the loop if the enable never returns. Runs 1 to 11 start with 0 to 10
    // ms counted, still short of 10.5 ms; run 12 starts with 11 ms and enables the faults again.
    while (FilterCurrentFaultEnb == 0 && disabledRuns < 100) {
        FilterCircuit_RMS();
        if (FilterCurrentFaultEnb == 0) ++disabledRuns;
    }
    EXPECT_EQ(disabledRuns, 11);  // the count passes 10.5 ms after 11 runs of 1 ms
}

TEST_F(FilterCircuit, RmsOverCurrentTripsAfterItsTimeAndHoldsTheTimer) {
    g_CrowbarIbSumTask2 = 20.0f * 100.0f;  // phase b at 10 A rms
    // Only the first run consumes a window. The later ones find the flag cleared and keep working
    // with the same 10 A.
    RMS_CONTFLAG = 1;
    gParam.filter_IRmsTrpLvl = 9.0f;
    gParam.filter_IRmsTrpTime = 0.003f;
    for (int run = 1; run <= 2; ++run) FilterCircuit_RMS();
    EXPECT_EQ(FilterCircuitDelayTimer0, 2 * dt2);
    EXPECT_FALSE(faultActive(Fault_FilterCircuitTrip));
    FilterCircuit_RMS();
    // Two more runs, not one, because three float steps added together need not reach 0.003
    // exactly. The timer is then held at the trip time and does not grow further.
    FilterCircuit_RMS();
    EXPECT_TRUE(faultActive(Fault_FilterCircuitTrip));
    EXPECT_EQ(FilterCircuitDelayTimer0, 0.003f);
    EXPECT_EQ(FilterCircuitDelayTimer, 0.0f);  // phase a below the level
}

TEST_F(FilterCircuit, PeakWindowTakesTheLargestSampleOfEachWindow) {
    ABS_LENGTH = 4;
    const float samples[] = {1.0f, -7.0f, 3.0f, 7.0f, 99.0f, 2.0f, -5.0f, 4.0f, 1.0f, 50.0f};
    // A window takes five runs at length 4: four collect samples and the fifth publishes the
    // maximum. The first gives 7 from 1, -7, 3, 7 and the second 5 from 2, -5, 4, 1.
    const float windowMax[] = {0, 0, 0, 0, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 5.0f};
    for (int run = 0; run < 10; ++run) {
        Filter_IcS = samples[run];
        FilterCircuit_RMS();
        EXPECT_EQ(FilterIcAbs, std::fabs(samples[run])) << run;
        EXPECT_EQ(FilterIcAbsMaxZ, windowMax[run]) << run;
    }
    // The run that closes a window does not use its sample (99 and 50 above).
    EXPECT_EQ(FilterIcAbsMaxCalCount, 0u);
}

TEST_F(FilterCircuit, PeakTripWaitsAtLeastOneWindow) {
    struct Case {
        float tripTime;
        int runsToTrip;
    };
    // A period of 2^-10 s keeps the timer sums exact. ABS_LENGTH 5: the limit is
    // the larger of the trip time and five periods.
    dt2 = 0.0009765625f;
    // Five periods are 0.00488 s. With 0.002 s the window is the limit: run 5 only equals it and
    // run 6 exceeds it. With 0.0085 s the trip time is the limit, passed at run 9 with 0.00879 s.
    for (const Case c : {Case{0.002f, 6}, Case{0.0085f, 9}}) {
        SCOPED_TRACE(c.tripTime);
        ABS_LENGTH = 5;
        FilterIaAbsMaxZ = 20.0f;
        FilterIaAbsMaxCalCount = 0;
        // The running maximum and the sample are both at 20, so the peak stays the same when a
        // window closes during the wait.
        FilterIaAbsMax = 20.0f;
        Filter_IaS = 20.0f;
        FilterCircuitIMaxDelayTimer = 0;
        Fault_Reset();
        // The peak equals the level and the timer still runs, so reaching the level is enough.
        gParam.filter_IPeakTrpLvl = 20.0f;
        gParam.filter_IPeakTrpTime = c.tripTime;
        int run = 0;
        while (!faultActive(Fault_FilterCircuitTrip) && run < 50) {
            FilterCircuit_RMS();
            ++run;
        }
        EXPECT_EQ(run, c.runsToTrip);
        // After the trip the timer is set to the trip time, even in the first case, where the
        // longer window decided when to trip.
        EXPECT_EQ(FilterCircuitIMaxDelayTimer, c.tripTime);
    }
}

TEST_F(FilterCircuit, OpenCircuitCheckCoversTheSelectedPhases) {
    struct Case {
        int32_t sel;
        bool a, b, c;
    };
    // Selections 1 to 3 pick one phase, 4 picks all three, and values outside that range check
    // none.
    const Case cases[] = {{1, true, false, false}, {2, false, true, false}, {3, false, false, true},
                          {4, true, true, true},   {0, false, false, false}, {5, false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sel);
        gParam.filter_OpenCheckSel = c.sel;
        gParam.filter_OpenIRmsLvl = 1.0f;  // every phase at 0 A is below it
        gParam.filter_ICtFitted = 1.0f;
        lsc_PwmEnb = 1;
        lsc_SeqStatus = 5;
        // Starting at 0.5 separates the outcomes: counting on gives more, keeping gives 0.5 and a
        // reset would give 0.
        FilterOpenCircuitDelayTimer = FilterOpenCircuitDelayTimer0 = FilterOpenCircuitDelayTimer1 = 0.5f;

        FilterCircuit_RMS();

        // A selected phase counts on; a phase not selected keeps its timer.
        EXPECT_EQ(FilterOpenCircuitDelayTimer, c.a ? 0.5f + dt2 : 0.5f);
        EXPECT_EQ(FilterOpenCircuitDelayTimer0, c.b ? 0.5f + dt2 : 0.5f);
        EXPECT_EQ(FilterOpenCircuitDelayTimer1, c.c ? 0.5f + dt2 : 0.5f);
    }
}

TEST_F(FilterCircuit, OpenCircuitTripsOnlyWhileTheLineConverterRuns) {
    gParam.filter_OpenCheckSel = 2;
    gParam.filter_OpenIRmsLvl = 1.0f;
    gParam.filter_ICtFitted = 1.0f;
    gParam.filter_OpenTrpTime = 0.002f;
    lsc_PwmEnb = 1;
    lsc_SeqStatus = 4;
    FilterOpenCircuitDelayTimer0 = 0.5f;
    FilterCircuit_RMS();
    // With the line converter not in state 5 the timer of the selected phase is cleared, so time
    // gathered earlier cannot shorten the next delay.
    EXPECT_EQ(FilterOpenCircuitDelayTimer0, 0.0f);

    lsc_SeqStatus = 5;
    // Two runs of 1 ms reach the 2 ms trip time exactly, and equality trips. The fault is reported
    // for phase b alone.
    for (int run = 0; run < 2; ++run) FilterCircuit_RMS();
    EXPECT_TRUE(faultActive(Fault_FilterBOpenCircuitTrip));
    EXPECT_FALSE(faultActive(Fault_FilterAOpenCircuitTrip));
    EXPECT_EQ(FilterOpenCircuitDelayTimer0, 0.002f);
}

TEST_F(RotorFeedback, StatorCurrentMagnitudeFromTheTask2Copies) {
    stator_IdFbkT2 = 300.0f;
    stator_IqFbkT2 = -400.0f;
    GSC_Calculation_Task2();
    // The magnitude is the root of the squares, √(300² + 400²) = 500, so the sign of the q current
    // has no effect.
    EXPECT_EQ(stator_IMagT2, 500.0f);
}

}  // namespace
