// Positive- and negative-sequence decomposition of the grid and stator
// voltages, their Task2 magnitudes, the rotor current compensation and the
// phase-voltage decomposition with its zero-sequence supervision.
#include <cmath>
#include <limits>

#include "MonitorTest.h"
#include "control/DqTransformation.h"
#include "lsc/GridMonitor_Task3.h"
#include "lsc/PosNegSeq.h"

namespace {

// One Task1 decomposition and its variables.
struct SeqSet {
    const char* name;
    void (*run)();
    // A pointer, so the step is read when a test runs and not when the table is built; the two
    // sets point at different steps.
    float* dt;
    // Inputs of a run: the voltage vector, then the cosine and sine of twice the frame angle,
    // which turn a vector between the two sequence frames.
    float *vd, *vq, *c2, *s2;
    float *posD, *posQ, *negD, *negQ;  // filtered
    float *pd, *pq, *nd, *nq;          // instantaneous
};

// Entries are filled by position. Nearly all members are float pointers, so two swapped names
// still compile and only show up as failed expectations; keep the order of SeqSet.
const SeqSet kSets[] = {
    {"grid", LSC_PosNegSeq_CalGridVoltage_Task1, &dt1Lsc, &grid_Vd, &grid_Vq, &lsc_Cos2Ang, &lsc_Sin2Ang,
     &lsc_VdPosFil, &lsc_VqPosFil, &lsc_VdNegFil, &lsc_VqNegFil, &lsc_VdPos, &lsc_VqPos, &lsc_VdNeg, &lsc_VqNeg},
    {"stator", Stator_PosNegVoltage_Task1, &dt1Gsc, &stator_VdFbk, &stator_VqFbk, &stator_Cos2Ang,
     &stator_Sin2Ang, &stator_VdPosFil, &stator_VqPosFil, &stator_VdNegFil, &stator_VqNegFil, &stator_VdPos,
     &stator_VqPos, &stator_VdNeg, &stator_VqNeg},
};

class Decomposition : public MonitorTest {};

// The split uses the filtered values left by the run before, and only then are the filters
// cleared. Hence two runs: the first still subtracts the old values, the second sees zeros and
// passes the input through.
TEST_F(Decomposition, WithoutGridTheFiltersHoldZeroAndTheInputIsSplitAsItStands) {
    for (const SeqSet& s : kSets) {
        SCOPED_TRACE(s.name);
        lsc_AcLinePres = 0;
        *s.posD = 11.0f, *s.posQ = -7.0f, *s.negD = 5.0f, *s.negQ = 3.0f;
        *s.vd = -500.0f, *s.vq = 20.0f, *s.c2 = 0.6f, *s.s2 = 0.8f;

        s.run();  // split with last run's filtered values, then filters cleared
        // The filtered negative vector, turned into the positive frame, is subtracted from the
        // input: 0.8 * 3 + 0.6 * 5 = 5.4, so -505.4. The comparison is exact, so the expression
        // has to keep this order of float operations.
        EXPECT_EQ(*s.pd, -500.0f - (0.8f * 3.0f + 0.6f * 5.0f));
        // The other way round, the filtered positive vector is taken off first and the rest is
        // turned: 0.6 * -511 - 0.8 * 27 = -328.2.
        EXPECT_EQ(*s.nd, 0.6f * (-500.0f - 11.0f) - 0.8f * (20.0f + 7.0f));
        EXPECT_EQ(*s.posD, 0.0f);
        EXPECT_EQ(*s.posQ, 0.0f);
        EXPECT_EQ(*s.negD, 0.0f);
        EXPECT_EQ(*s.negQ, 0.0f);

        s.run();
        EXPECT_EQ(*s.pd, -500.0f);
        EXPECT_EQ(*s.pq, 20.0f);
        // With cleared filters the negative part is just the turned input: -300 - 16 = -316 here
        // and 12 - 400 = -388 for q.
        EXPECT_EQ(*s.nd, 0.6f * -500.0f - 0.8f * 20.0f);
        EXPECT_EQ(*s.nq, 0.6f * 20.0f + 0.8f * -500.0f);
    }
}

TEST_F(Decomposition, OneFilteredStepUsesTheSharedBandwidthAtEachRate) {
    for (const SeqSet& s : kSets) {
        SCOPED_TRACE(s.name);
        lsc_AcLinePres = 1;
        gParam.grid_SeqDecoupFilBw = 157.0f;
        *s.posD = -480.0f, *s.posQ = 4.0f, *s.negD = 12.0f, *s.negQ = -6.0f;
        *s.vd = -500.0f, *s.vq = 20.0f, *s.c2 = 0.28f, *s.s2 = -0.96f;
        // The turned negative vector is 5.76 + 3.36 = 9.12, which leaves -509.12 as the input of
        // the positive d filter.
        const float pd = -500.0f - (-0.96f * -6.0f + 0.28f * 12.0f);
        // What remains after the filtered positive vector is removed, -20 and 16; turned, its q
        // part is 4.48 + 19.2 = 23.68.
        const float ed = -500.0f + 480.0f, eq = 20.0f - 4.0f;
        const float nq = 0.28f * eq + -0.96f * ed;
        // Both sets share one bandwidth parameter, so only the step behind dt makes their gains
        // differ.
        const float gain = 157.0f * *s.dt;
        s.run();
        EXPECT_EQ(*s.posD, lowPass(-480.0f, pd, gain));
        EXPECT_EQ(*s.negQ, lowPass(-6.0f, nq, gain));
    }
}

// A positive-sequence vector (constant in the PLL frame) plus a negative-sequence
// one (constant in the frame turning backwards) separate into their filters.
TEST_F(Decomposition, MixedSequencesSettleIntoTheirOwnFilters) {
    const float posD = -530.0f, posQ = 15.0f, negD = 40.0f, negQ = -25.0f;
    for (const SeqSet& s : kSets) {
        SCOPED_TRACE(s.name);
        lsc_AcLinePres = 1;
        gParam.grid_SeqDecoupFilBw = 157.0f;
        const double omega = 314.159;
        // Each sequence is cleaned with the other one's filtered value, so the two estimates
        // improve together and need many runs to settle.
        for (int k = 0; k < 4000; ++k) {
            // Taken from k in double instead of being summed up, so no rounding error builds up
            // over the 4000 steps.
            const double theta = omega * *s.dt * k;
            const float c = static_cast<float>(std::cos(2.0 * theta));
            const float sn = static_cast<float>(std::sin(2.0 * theta));
            *s.c2 = c, *s.s2 = sn;
            *s.vd = posD + c * negD + sn * negQ;
            *s.vq = posQ + c * negQ - sn * negD;
            s.run();
        }
        // The filters only approach their final values, so a tolerance replaces the exact
        // comparison used for single steps.
        EXPECT_NEAR(*s.posD, posD, 0.05);
        EXPECT_NEAR(*s.posQ, posQ, 0.05);
        EXPECT_NEAR(*s.negD, negD, 0.05);
        EXPECT_NEAR(*s.negQ, negQ, 0.05);
    }
}

TEST_F(Decomposition, StatorCompensationIsTurnedIntoThePositiveFrameWhateverTheGate) {
    for (uint32_t gate : {0u, 1u}) {
        lsc_AcLinePres = gate;
        stator_Cos2Ang = 0.6f, stator_Sin2Ang = 0.8f;
        gsc_IdNegFbkComp = 3.0f, gsc_IqNegFbkComp = -2.0f;
        Stator_PosNegVoltage_Task1();
        // The same turn as for the negative voltage vector: 1.8 - 1.6 = 0.2 for d and -1.2 - 2.4 =
        // -3.6 for q. It must hold with the gate at 0 too, where the voltage filters are cleared.
        EXPECT_EQ(gsc_IdFbkComp, 0.6f * 3.0f + 0.8f * -2.0f);
        EXPECT_EQ(gsc_IqFbkComp, 0.6f * -2.0f - 0.8f * 3.0f);
    }
}

// Task2 magnitudes of the grid and stator decompositions.
struct MagSet {
    const char* name;
    void (*run)();
    float *posDT2, *posQT2, *negDT2, *negQT2;
    // The two negative-sequence filters are both state and output: a test presets them to choose
    // where the step starts.
    float *magPos, *negDFil, *negQFil, *magNeg;
    uint32_t* high;
};

// Filled by position like kSets, with the same risk of swapped float pointers.
const MagSet kMagSets[] = {
    {"grid", LSC_PosNegSeq_CalGridVoltage_Task2, &lsc_VdPosFilT2, &lsc_VqPosFilT2, &lsc_VdNegFilT2,
     &lsc_VqNegFilT2, &lsc_VMagPos, &lsc_VdNegT2Fil, &lsc_VqNegT2Fil, &lsc_VMagNeg, &lsc_NegVoltHi},
    {"stator", Stator_PosNegVoltage_Task2, &stator_VdPosFilT2, &stator_VqPosFilT2, &stator_VdNegFilT2,
     &stator_VqNegFilT2, &stator_VMagPos, &stator_VdNegT2Fil, &stator_VqNegT2Fil, &stator_VMagNeg,
     &stator_NegVoltHi},
};

TEST_F(Decomposition, Task2MagnitudesAndTheHighFlagAtItsLevel) {
    struct Case {
        float level;
        uint32_t high;
    };
    // The level is inclusive: a magnitude of 50 is high at 49.99 and at exactly 50, but not at
    // 50.01.
    const Case cases[] = {{49.99f, 1}, {50.0f, 1}, {50.01f, 0}};
    for (const MagSet& m : kMagSets) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(m.name) + " level " + std::to_string(c.level));
            // Needed by the stator entry, whose outputs are held at 0 while its PLL is disabled.
            stator_PllEnb = 1;
            gParam.grid_NegSeqT2FilBw = 200.0f;
            gParam.grid_NegSeqHiLvl = c.level;
            *m.posDT2 = -520.0f, *m.posQT2 = 9.0f;
            *m.negDT2 = 30.0f, *m.negQT2 = -40.0f;  // already settled: magnitude 50
            *m.negDFil = 30.0f, *m.negQFil = -40.0f;
            m.run();
            // The positive magnitude comes straight from the inputs, without the extra filter
            // stage that the negative sequence passes through.
            EXPECT_EQ(*m.magPos, magnitude(-520.0f, 9.0f));
            EXPECT_EQ(*m.magNeg, 50.0f);
            EXPECT_EQ(*m.high, c.high);
        }
    }
}

TEST_F(Decomposition, StatorNegativeSequenceCompensation) {
    gParam.grid_NegSeqT2FilBw = 200.0f;
    gParam.grid_NegSeqHiLvl = 20.0f;
    gParam.gsc_NegSeqCompGain = 0.7f;
    stator_PllEnb = 1;
    // Input and filter state are equal, so the filter step changes nothing and the magnitude is
    // exactly 50.
    stator_VdNegFilT2 = stator_VdNegT2Fil = 30.0f;
    stator_VqNegFilT2 = stator_VqNegT2Fil = -40.0f;
    Stator_PosNegVoltage_Task2();
    // Only the part above the level counts: (50 - 20) * 0.7 = 21. The unit vector (0.6, -0.8)
    // turned by a quarter gives the direction, so the results are -16.8 for d and -12.6 for q.
    const float k = (50.0f - 20.0f) * 0.7f;
    EXPECT_EQ(gsc_IdNegFbkComp, (-40.0f / 50.0f) * k);
    EXPECT_EQ(gsc_IqNegFbkComp, -(30.0f / 50.0f) * k);

    // Before the stator PLL is enabled everything is held at 0.
    stator_PllEnb = 0;
    // The inputs are still 30 and -40, so the zeros below come from the disabled PLL and not from
    // missing voltage.
    Stator_PosNegVoltage_Task2();
    EXPECT_EQ(stator_VMagNeg, 0.0f);
    EXPECT_EQ(stator_VMagPos, 0.0f);
    EXPECT_EQ(stator_VdNegT2Fil, 0.0f);
    EXPECT_EQ(stator_NegVoltHi, 0u);
    EXPECT_EQ(gsc_IdNegFbkComp, 0.0f);
    EXPECT_EQ(gsc_IqNegFbkComp, 0.0f);
}

// A high level of 0 flags a zero negative sequence as high; the compensation
// then has no direction and stays 0 instead of 0/0.
TEST_F(Decomposition, ZeroNegativeSequenceAtAZeroLevelGivesNoCompensation) {
    gParam.grid_NegSeqHiLvl = 0.0f;
    gParam.gsc_NegSeqCompGain = 0.7f;
    for (uint32_t enabled : {0u, 1u}) {
        stator_PllEnb = enabled;
        Stator_PosNegVoltage_Task2();
        // The comparison also runs with the PLL disabled, and 0 >= 0 counts as high.
        EXPECT_EQ(stator_NegVoltHi, 1u);
        EXPECT_EQ(gsc_IdNegFbkComp, 0.0f);
        EXPECT_EQ(gsc_IqNegFbkComp, 0.0f);
        stator_Cos2Ang = 1.0f;
        Stator_PosNegVoltage_Task1();
        // Task1 turns the compensation into the positive frame, so a NaN from Task2 would spread
        // to this value.
        EXPECT_TRUE(std::isfinite(gsc_IdFbkComp));
    }
}

class PhaseVoltages : public MonitorTest {};

TEST_F(PhaseVoltages, WithoutTheMeasurementNothingChanges) {
    gParam.grid_PhaseVoltMeasEnb = 0;
    lsc_AcLinePres = 0;  // would clear the filters
    lsc_AngElecFbk = 1.0f;
    Grid_PhaseVdPosFil = 7.0f;
    Grid_PhaseV0Fil = 900.0f;
    LSC_VoltZeroHiTripTimer = 0.5f;
    // A run that did calculate would replace this with about 0.476, the angle of 1.0 less thirty
    // degrees.
    Grid_PhaseAngElecFbk = 2.5f;
    Grid_PosNegSeq_Cal_Task2();
    EXPECT_EQ(Grid_PhaseVdPosFil, 7.0f);
    EXPECT_EQ(Grid_PhaseV0Fil, 900.0f);
    EXPECT_EQ(LSC_VoltZeroHiTripTimer, 0.5f);
    EXPECT_EQ(Grid_PhaseAngElecFbk, 2.5f);
}

TEST_F(PhaseVoltages, FrameThirtyDegreesBehindTheGridAngle) {
    gParam.grid_PhaseVoltMeasEnb = 1;
    lsc_AcLinePres = 1;
    struct Case {
        float angle;
    };
    // 0.1 is smaller than the shift and gives -0.424, which has to wrap to about 5.86; the other
    // two stay in range without wrapping.
    for (const Case c : {Case{0.1f}, Case{2.0f}, Case{6.2f}}) {
        lsc_AngElecFbk = c.angle;
        Grid_PosNegSeq_Cal_Task2();
        // The literal is a double, so the subtraction is done in double and rounded to float once.
        // A float literal could change the last bit and break the exact comparisons.
        const float shifted = c.angle - 0.5235987756;
        const float wrapped = static_cast<float>(math_Modulo2Pi(shifted));
        EXPECT_EQ(Grid_PhaseAngElecFbk, wrapped);
        EXPECT_GE(Grid_PhaseAngElecFbk, 0.0f);
        // The sine is compared in double, the cosine after rounding to float.
        EXPECT_EQ(stator2_SinCosFbk.Sin, std::sin(static_cast<double>(wrapped)));
        EXPECT_EQ(Grid_PhaseCosAngFbk, static_cast<float>(std::cos(static_cast<double>(wrapped))));
        // The double-angle values follow from the single-angle ones by the trigonometric
        // identities, so rounding in the cosine carries over into them.
        EXPECT_EQ(Grid_PhaseCos2Ang, 2.0f * Grid_PhaseCosAngFbk * Grid_PhaseCosAngFbk - 1.0f);
        EXPECT_EQ(Grid_PhaseSin2Ang, 2.0f * Grid_PhaseCosAngFbk * Grid_PhaseSinAngFbk);
        EXPECT_EQ(Grid_V0nMag, 0.0f);
    }
}

// The zero-sequence filter decays from a high start; while it is above its
// level the timer runs, and the trip needs the timer strictly past its time.
TEST_F(PhaseVoltages, ZeroSequenceSupervisionTripsStrictlyAfterItsTime) {
    gParam.grid_PhaseVoltMeasEnb = 1;
    gParam.grid_ZeroSeqHiLvl = 0.3f;
    gParam.grid_ZeroSeqFilBw = 31.4f;
    gParam.grid_ZeroSeqTrpTime = 0.002f;
    lsc_AcLinePres = 1;
    lsc_Running = 1;
    gsc_LowSpeedModeAct = 0;
    Grid_PhaseV0Fil = 2.0f * lsc_VPhaseMag;

    // Derived from dt2, so the expected run follows the task step instead of being a fixed count.
    const int trips = runsUntil(dt2, 0.002f, true);
    for (int n = 1; n <= trips; ++n) {
        runTask2(Grid_PosNegSeq_Cal_Task2);
        EXPECT_EQ(Grid_PhaseZeroVoltHi, 1u);
        EXPECT_EQ(isActive(Fault_GridZeroVoltHiTrip), n == trips) << "run " << n;
    }
    // The timer reads exactly its trip time after the trip, without the overshoot of the last
    // step.
    EXPECT_EQ(LSC_VoltZeroHiTripTimer, 0.002f);

    // Low-speed mode ends the condition: timer 0, the flag stays.
    gsc_LowSpeedModeAct = 1;
    runTask2(Grid_PosNegSeq_Cal_Task2);
    // Only the timer depends on the speed mode; the flag follows the filter, which is still above
    // its level.
    EXPECT_EQ(LSC_VoltZeroHiTripTimer, 0.0f);
    EXPECT_EQ(Grid_PhaseZeroVoltHi, 1u);

    // Without the grid the filters are cleared.
    lsc_AcLinePres = 0;
    runTask2(Grid_PosNegSeq_Cal_Task2);
    EXPECT_EQ(Grid_PhaseV0Fil, 0.0f);
    EXPECT_EQ(Grid_PhaseVMagPos, 0.0f);
}

}  // namespace
