// The model object: parameter table, initial state, time keeping, step
// sources, filter subsystems and instance independence.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "ModelFixture.h"
#include "rt_nonfinite.h"

namespace {

using morrowfentest::kH;
using morrowfentest::ModelTest;

TEST(ParameterTable, HoldsTheModelsValues) {
    const P_Morrowfen_T& p = Morrowfen_P_temp;
    // The loops over the table and the hash below rely on this size; an added or removed entry
    // stops the build here.
    static_assert(sizeof(p.value) / sizeof(p.value[0]) == 252, "P[0] to P[251] are doubles");
    struct Entry {
        int index;
        double value;
    };
    // One entry of every group of the table, and its ends.
    const Entry entries[] = {
        {0, 717.78682115467},    {3, 41},        {6, 780},       {12, 37},
        {23, 1.7320508075688772}, {47, -1},      {48, 0.025},    {51, 1.4142135623730951},
        {53, 0.5773502691896258}, {78, 314.1592653589793},       {79, 0.15915494309189535},
        {82, 1.4},               {83, 0},        {85, 6.283185307179586},
        {88, -98696.04401089359}, {101, 0.6666666666666666},     {150, 81},
        {158, 1732.0508075688772}, {167, 300000000},             {174, 1e12},
        {178, 80000},            {179, -80000},  {206, 1.414},   {233, -200},
        {247, 0},                {248, 0.5},     {251, 1},
    };
    for (const Entry& e : entries) EXPECT_EQ(p.value[e.index], e.value) << "P[" << e.index << "]";
    EXPECT_TRUE(p.IqSourceSelect);

    // Totals of the table: 175 nonzero entries, and a 64-bit FNV-1a hash of
    // the bit patterns of all 252 doubles, so that no value can change unseen.
    int nonzero = 0;
    // FNV-1a starts from its 64-bit offset basis, then for each byte does the xor first and the
    // multiplication by the prime second. Swapping the two gives a different hash.
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (double v : p.value) {
        // Negative zero counts as zero here, but its sign bit still changes the hash.
        if (v != 0.0) ++nonzero;
        unsigned char bytes[sizeof v];
        // The bytes are hashed in memory order, so the expected hash holds for little-endian
        // doubles. A deliberate change to a table value needs a new hash, and a new count if the
        // value becomes zero or stops being zero.
        std::memcpy(bytes, &v, sizeof v);
        for (unsigned char b : bytes) hash = (hash ^ b) * 0x100000001b3ULL;
    }
    EXPECT_EQ(nonzero, 175);
    EXPECT_EQ(hash, 0xa400b48f4ae9b2b4ULL);
}

TEST_F(ModelTest, ConstructionCopiesTheTableAndInitializeOpensTheAngleLimit) {
    // This object is only constructed, not initialized, so it must still match the table byte for
    // byte, unlike the fixture's model.
    auto fresh = std::make_unique<MorrowfenModelClass>();
    EXPECT_EQ(std::memcmp(&fresh->P, &Morrowfen_P_temp, sizeof fresh->P), 0);
    for (int i = 0; i < 252; ++i) {
        // Entry 83 is 0 in the table and infinity after initialization. It is the one entry
        // initialization may change, hence the separate check after the loop.
        if (i == 83) continue;
        EXPECT_EQ(m->P.value[i], Morrowfen_P_temp.value[i]) << "P[" << i << "]";
    }
    EXPECT_EQ(m->P.value[83], std::numeric_limits<double>::infinity());
}

TEST_F(ModelTest, StateAfterInitialize) {
    for (double u : m->U) EXPECT_EQ(u, 0.0);
    for (double y : m->Y) EXPECT_EQ(y, 0.0);
    for (double x : m->X) EXPECT_EQ(x, 0.0);
    EXPECT_EQ(m->DW.PllAngleIntegral, 1.4);
    EXPECT_EQ(m->DW.PllIntegral, 0.0);

    const double filterStates[] = {
        m->DW.LpfPositiveSequenceQ.state,   m->DW.LpfNegativeSequenceQ.state,
        m->DW.LpfNegativeSequenceD.state,   m->DW.LpfPositiveSequenceD.state,
        m->DW.LpfFeedForwardD.state,        m->DW.LpfFeedForwardQ.state,
        m->DW.LpfLineFeedForward[0].state,  m->DW.LpfLineFeedForward[1].state,
        m->DW.LpfLineFeedForward[2].state,
        m->DW.SmootherReactivePower1.state, m->DW.SmootherReactivePower2.state,
        m->DW.SmootherFrequency.state,
    };
    static_assert(sizeof filterStates / sizeof filterStates[0] == 12, "nine low-pass filters, three smoothers");
    // The filters start at 1, not at 0, so their outputs decay from 1 when the input is zero.
    // Tests with zero inputs depend on this, such as the reactive power that falls as 0.996 to the
    // power of the step count.
    for (double s : filterStates) EXPECT_EQ(s, 1.0);
    EXPECT_EQ(m->DW.RateLimiterTime, std::numeric_limits<double>::infinity());
    EXPECT_EQ(m->DW.RateLimiterOutput, 0.0);
    EXPECT_EQ(m->DW.PreEventHold, 0.0);
    EXPECT_EQ(m->DW.TotalDcIntegral[0], 0.0);

    const RT_MODEL_Morrowfen_T* rtm = m->getRTM();
    EXPECT_EQ(rtm->t, 0.0);
    EXPECT_EQ(rtm->stepSize, 5e-5);
    EXPECT_EQ(rtm->stepCountLow, 0U);
    EXPECT_EQ(rtm->stepCountHigh, 0U);
    EXPECT_STREQ(rtm->solverName, "ode1");

    // Three delay blocks with three channels each make nine ring buffers. All their indices start
    // on the single entry with value 0 at time 0.
    for (const TransportDelayChannel* block : {m->DW.RmsDelay1, m->DW.RmsDelay2, m->DW.RmsDelay3}) {
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(block[i].bufferSize, 1024);
            EXPECT_EQ(block[i].oldestIndex, 0);
            EXPECT_EQ(block[i].newestIndex, 0);
            EXPECT_EQ(block[i].searchIndex, 0);
            EXPECT_EQ(block[i].valueBuffer[0], 0.0);
            EXPECT_EQ(block[i].timeBuffer[0], 0.0);
        }
    }
}

TEST_F(ModelTest, StepKRunsAtKTimesTheStepSize) {
    const RT_MODEL_Morrowfen_T* rtm = m->getRTM();
    for (int k = 0; k < 20000; ++k) {
        // The comparison is exact, so the time has to come from the step count times the step
        // size. Adding 5e-5 each step would collect rounding error and drift off the product.
        ASSERT_EQ(rtm->t, kH * k) << "step " << k;
        m->step();
    }
    EXPECT_EQ(rtm->t, kH * 20000);
    EXPECT_EQ(rtm->t, 1.0);
    EXPECT_EQ(rtm->stepCountLow, 20000U);
    EXPECT_EQ(rtm->clockTickLow, 20000U);
}

TEST_F(ModelTest, StepCountCarriesIntoItsHighWord) {
    RT_MODEL_Morrowfen_T* rtm = m->getRTM();
    // Puts the counters on the last value of the low word, 4294967295, as reaching it by stepping
    // would take far too long. The time is set to match.
    rtm->stepCountLow = rtm->clockTickLow = 0xFFFFFFFFU;
    rtm->t = kH * 4294967295.0;
    m->step();
    EXPECT_EQ(rtm->stepCountLow, 0U);
    EXPECT_EQ(rtm->stepCountHigh, 1U);
    EXPECT_EQ(rtm->clockTickLow, 0U);
    EXPECT_EQ(rtm->clockTickHigh, 1U);
    EXPECT_EQ(rtm->t, kH * 4294967296.0);
    m->step();
    // The expected time is written as the share of the high word plus that of the low word, which
    // is now 1.
    EXPECT_EQ(rtm->t, kH * 4294967296.0 + kH);
    // This step ran with low word 0 and high word 1. If only the low word counted, the time would
    // look like 0 and the enable, which needs 500 steps, would be off.
    EXPECT_EQ(m->B.MeasurementEnable, 1.0);  // discrete time counts the high word
}

TEST_F(ModelTest, MeasurementEnableSwitchesAtStep500) {
    m->U[MfIn::RatedLineVoltage] = 35000.0;
    m->U[MfIn::LineVoltageAB] = 1000.0;
    m->U[MfIn::LineVoltageBC] = -400.0;
    m->U[MfIn::LineVoltageCA] = -600.0;
    // Step 500 is at 500 * 5e-5 = 0.025 s, and 600 steps cover both sides of the switch. The
    // switching step itself already delivers measured values.
    for (int k = 0; k < 600; ++k) {
        m->step();
        if (k < 500) {
            ASSERT_EQ(m->B.MeasurementEnable, 0.0) << "step " << k;
            ASSERT_EQ(m->Y[MfOut::LineVoltagePuAB], 0.0) << "step " << k;
            ASSERT_EQ(m->Y[MfOut::LineVoltagePuBC], 0.0);
            ASSERT_EQ(m->Y[MfOut::LineVoltagePuCA], 0.0);
        } else {
            ASSERT_EQ(m->B.MeasurementEnable, 1.0) << "step " << k;
            // The base is the line voltage peak, 35000 * sqrt(2) = 49497.47 V, so 1000 V gives
            // about 0.0202. Before the switch the output is exactly 0, although the inputs are
            // present from the first step.
            ASSERT_EQ(m->Y[MfOut::LineVoltagePuAB], 1000.0 / (35000.0 * 1.4142135623730951));
            ASSERT_EQ(m->Y[MfOut::LineVoltagePuBC], -400.0 / (35000.0 * 1.4142135623730951));
            ASSERT_EQ(m->Y[MfOut::LineVoltagePuCA], -600.0 / (35000.0 * 1.4142135623730951));
        }
    }
}

TEST(FilterSubsystems, LowPassAndSmoother) {
    DW_LPF1_Morrowfen_T lpf;
    B_LPF1_Morrowfen_T lpfOut;
    Morrowfen_LPF1_Init(&lpf);
    EXPECT_EQ(lpf.state, 1.0);
    Morrowfen_LPF1(0.0, 1000.0, &lpfOut, &lpf);
    // With cutoff 1000 Hz, one step from 1 towards 0 gives 1 / (1 + 2 * pi * 1000 * 5e-5) = 1 /
    // 1.314159 = 0.76094.
    EXPECT_EQ(lpfOut.y, 0.7609427763893117);
    EXPECT_EQ(lpf.state, lpfOut.y);

    Morrowfen_LPF1_Init(&lpf);
    // A cutoff of 0 makes that divisor 1 and gives the input no weight, so 123 never enters.
    for (int i = 0; i < 5; ++i) Morrowfen_LPF1(123.0, 0.0, &lpfOut, &lpf);  // fc = 0 holds
    EXPECT_EQ(lpfOut.y, 1.0);

    DW_EmbeddedFunction2_Mrw_T sm;
    B_EmbeddedFunction2_Mrw__T smOut;
    Mrw_EmbeddedFunction2_Init(&sm);
    EXPECT_EQ(sm.state, 1.0);
    Morrowf_EmbeddedFunction2(0.0, &smOut, &sm);
    // The smoother keeps 0.996 of its state and adds 0.004 of the input. With input 0 the second
    // call gives 0.996 * 0.996 = 0.992016, which shows that the state is carried over between
    // calls.
    EXPECT_EQ(smOut.y, 0.996);
    Morrowf_EmbeddedFunction2(0.0, &smOut, &sm);
    EXPECT_EQ(smOut.y, 0.992016);
}

// Inputs that exercise every block: a grid with some unbalance and noise-like
// currents, gains and levels that keep the loops moving.
void driveInputs(MorrowfenModelClass& m, int k) {
    const double t = kH * k;
    morrowfentest::setBalancedGrid(m, 28000.0 * (1.0 + 0.1 * std::sin(3.0 * t)), t);
    // Scaling just one of the three line voltages makes the set unbalanced. It has to follow the
    // call that sets the grid, which supplies the value being scaled.
    m.U[MfIn::LineVoltageCA] *= 0.9;
    for (int i = 0; i < 3; ++i) {
        m.U[MfIn::SvgCurrentA + i] = 300.0 * std::cos(314.0 * t + i);
        // The three consecutive channels get 31000, 31500 and 32000 V, around the 780 * 41 = 31980
        // V of a cluster at nominal cell voltage, so the clusters differ from each other.
        m.U[MfIn::ClusterDcVoltageC + i] = 31000.0 + 500.0 * i;
        m.U[MfIn::GridCurrentA + i] = 200.0 * std::sin(314.0 * t + 2.0 * i);
    }
    m.U[MfIn::RunCommand] = 1.0;
    m.U[MfIn::RatedReactivePower] = 30e6;
    m.U[MfIn::RatedLineVoltage] = 35000.0;
    m.U[MfIn::ProtectionTimerEnable] = 1.0;
    m.U[MfIn::DqVoltageFilterCutoff] = 100.0;
    m.U[MfIn::PllProportionalGain] = 9.0;
    m.U[MfIn::PllIntegralGain] = 300.0;
}

TEST(ModelInstances, TwoObjectsWithTheSameInputsGiveIdenticalOutputs) {
    auto a = morrowfentest::newModel();
    auto other = morrowfentest::newModel();
    for (int k = 0; k < 100; ++k) {  // let the second object drift apart first
        driveInputs(*other, k + 7);
        other->U[MfIn::LineVoltageAB] *= 2.0;
        other->step();
    }
    // Created only after the other object has run, while the first one was created before it. Any
    // state shared between objects would give the two compared models different starting points.
    auto b = morrowfentest::newModel();
    for (int k = 0; k < 3000; ++k) {
        driveInputs(*a, k);
        driveInputs(*b, k);
        a->step();
        b->step();
        // Compares bits, so NaN outputs may match and even a difference in the last digit fails.
        ASSERT_EQ(std::memcmp(a->Y, b->Y, sizeof a->Y), 0) << "step " << k;
    }
}

}  // namespace
