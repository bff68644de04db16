// Task2 grid monitor: AC line loss, imbalance integrator, line RMS window,
// voltage flags, PLL clear and proving.
#include <cmath>
#include <string>

#include "MonitorTest.h"
#include "lsc/LSCFault.h"

namespace {

// Drives GridMonitor_Task2 one simulated period at a time and checks how it times, latches and
// clears grid conditions. The fixture puts a healthy grid into the global state and parameters, a
// test changes a few inputs, and run() makes one pass whose results are read back from the same
// globals. Timers, flags, running sums and the proving state carry over between passes, so the
// number and order of runs decide the outcome. Run counts for delays mostly come from runsUntil,
// which repeats the float accumulation, because steps of 0.001 s need not land exactly on a limit.
constexpr float kOmega = 314.159271f;  // rad/s

class GridMonitor : public MonitorTest {
protected:
    // A present, healthy grid with the line-side current regulator on and the
    // PLL still being proved.
    void SetUp() override {
        // Has to come first: lsc_VPhaseMag is read just below, and the parameters set here replace
        // the start-up values.
        MonitorTest::SetUp();
        g_TasksInited = 1;
        lsc_AcLinePres = 1;
        lsc_IRegEnb = 1;
        lsc_AcVoltMag = lsc_AcVoltMagT2 = lsc_VPhaseMag;
        grid_VMagPosPuT2 = 1.0f;
        lsc_PllOmega = lsc_PllOmegaT2 = kOmega;
        gParam.grid_AcLossVoltLvl = 50.0f;
        gParam.grid_AcLossRecoverLvl = 100.0f;
        // Two and a half periods of 1 ms, so the third counted run reaches the limit and the timer
        // stops at 0.0025 instead of 0.003.
        gParam.grid_AcLossTime = 0.0025f;
        gParam.grid_PhaseImbIntMax = 0.5f;
        gParam.lsc_PllReverseSeqEnb = 0;
        gParam.grid_OmegaRat = kOmega;
        gParam.lsc_PllOmegaMax = 13.33f * kOmega;
        gParam.lsc_PllOmegaMin = 0.25f * kOmega;
        gParam.lsc_PllGainSwitchTime = 0.002f;  // reached exactly after two runs
        gParam.lsc_PllProvenTime = 0.01f;
        // Four different values, so the gain in use tells which set is loaded.
        gParam.lsc_PllIntGainAcq = 11.0f, gParam.lsc_PllPrpGainAcq = 12.0f;
        gParam.lsc_PllIntGainRun = 21.0f, gParam.lsc_PllPrpGainRun = 22.0f;
        gParam.grid_VHighSetLvl = 1.2f, gParam.grid_VHighClrLvl = 1.15f, gParam.grid_VHighTime = 0.01f;
        gParam.grid_VLowSetLvl = 0.65f, gParam.grid_VLowClrLvl = 0.7f, gParam.grid_VLowTime = 0.008f;
        gParam.grid_VShortSetLvl = 0.1f, gParam.grid_VShortTime = 0.005f;
        // The short flag can clear in two ways: above 0.3 pu after 3 ms, or above 0.15 pu after 20
        // ms.
        gParam.grid_VShortClrHighLvl = 0.3f, gParam.grid_VShortClrHighTime = 0.003f;
        gParam.grid_VShortClrLowLvl = 0.15f, gParam.grid_VShortClrLowTime = 0.02f;
    }
    static void run() { runTask2(GridMonitor_Task2); }
};

TEST_F(GridMonitor, AcLineLossLatchesAtItsLevelAndClearsAtTheRecoveryLevel) {
    struct Step {
        float v;
        uint32_t loss;
        float timer;
    };
    // The rows build on each other and cannot be reordered. Two runs at exactly 50 V count 0.001
    // and 0.002 s, 75 V neither adds nor resets, and the run at 10 V reaches the limit and
    // latches. 99.9 V then changes nothing, while 100 V clears flag and timer in one run.
    const Step steps[] = {
        {50.0f, 0, 0.001f},  {50.0f, 0, 0.002f},  {75.0f, 0, 0.002f},   {10.0f, 1, 0.0025f},
        {99.9f, 1, 0.0025f}, {10.0f, 1, 0.0025f}, {100.0f, 0, 0.0f},    {100.1f, 0, 0.0f},
    };
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(++n);
        lsc_AcVoltMagT2 = s.v;
        run();
        EXPECT_EQ(lsc_AcLineLoss, s.loss);
        EXPECT_FLOAT_EQ(lsc1_AcLossTimer, s.timer);
    }
}

TEST_F(GridMonitor, ImbalanceIntegratorLimitFlagHasHysteresis) {
    struct Step {
        float ripple;  // V^2 above the allowance
        float integ;
        uint32_t atLimit;
    };
    // Each run adds the ripple times 0.001 s. 300 gives 0.3; the next sum, 0.6, is limited to 0.5
    // and sets the flag; -200 leads back to 0.3 with the flag kept; -1000 would give -0.7, so the
    // sum is limited to 0 and the flag clears.
    const Step steps[] = {
        {300.0f, 0.3f, 0}, {300.0f, 0.5f, 1}, {-200.0f, 0.3f, 1}, {-1000.0f, 0.0f, 0}, {300.0f, 0.3f, 0},
    };
    for (const Step& s : steps) {
        grid_PhaseImbT2 = s.ripple;
        run();
        EXPECT_NEAR(grid_PhaseImbInt, s.integ, 1e-6);
        EXPECT_EQ(grid_PhaseImbInlim, s.atLimit);
    }
    // Exactly 0 keeps the flag: only a negative sum clears it.
    grid_PhaseImbInt = 0.0f, grid_PhaseImbInlim = 1, grid_PhaseImbT2 = 0.0f;
    run();
    EXPECT_EQ(grid_PhaseImbInlim, 1u);
}

TEST_F(GridMonitor, LineRmsWindowFillsOverTwentyRunsThenGivesTheHighestVoltage) {
    gParam.grid_VllRat = 1140.0f;
    gParam.lsc_VllRmsFilBw = 200.0f;
    lsc_VabT2 = 1000.0f, lsc_VbcT2 = -400.0f;  // Vca = -600 V
    grid_VMagPosPuT2 = 0.5f;
    for (int n = 1; n <= 20; ++n) {
        run();
        // The sum of squares is divided by the full 20 slots even while some are still empty, so
        // after 5 runs the 1000 V input reads 1000 * sqrt(5/20) = 500 V.
        EXPECT_NEAR(lsc_VabRMS, 1000.0 * std::sqrt(n / 20.0), 0.01) << n;
        EXPECT_NEAR(lsc_VcaRMS, 600.0 * std::sqrt(n / 20.0), 0.01) << n;
        // While the window fills, 1 pu stands in for the partial RMS, which reads too low. It
        // cannot come from the positive-sequence input, which is 0.5 here.
        EXPECT_EQ(lsc_VMagMaxPu, 1.0f) << n;
    }
    run();
    EXPECT_EQ(lsc_VRMSCounter, 20u);
    EXPECT_NEAR(lsc_VabRMS, 1000.0, 0.01);
    EXPECT_EQ(lsc_VMagMaxPu, lsc_VabRMSPu);
    // The RMS itself is already 1000 V, but the per-unit value comes through a low-pass and is
    // still on its way to 0.877.
    EXPECT_LT(lsc_VMagMaxPu, 1000.0f / 1140.0f);

    for (int n = 0; n < 200; ++n) run();
    EXPECT_NEAR(lsc_VabRMSPu, 1000.0 / 1140.0, 1e-5);
    EXPECT_NEAR(lsc_VbcRMSPu, 400.0 / 1140.0, 1e-5);
    EXPECT_EQ(lsc_VMagMaxPu, lsc_VabRMSPu);

    // A positive-sequence voltage above every line voltage is the highest.
    grid_VMagPosPuT2 = 1.3f;
    run();
    EXPECT_EQ(lsc_VMagMaxPu, 1.3f);
}

// The running sums are never rebuilt, so their rounding can leave them just
// below 0 once the voltage has gone: the RMS is then 0, not undefined.
TEST_F(GridMonitor, NegativeRunningSumGivesZeroRms) {
    // The slot holds 5 but the sum only 4: once the slot is overwritten with 0, the sum becomes 4
    // - 5 = -1, whose square root would be NaN.
    lsc_VabSquare_Buf[0] = 5.0f;
    lsc_VabT2_SquareSum = 4.0f;
    lsc_VabT2 = 0.0f, lsc_VbcT2 = 0.0f;
    for (int n = 0; n < 25; ++n) run();
    EXPECT_EQ(lsc_VabRMS, 0.0f);
    EXPECT_EQ(lsc_VabRMSFil, 0.0f);
    EXPECT_TRUE(std::isfinite(lsc_VMagMaxPu));
}

// The window length comes back from the state buffer every step; a length
// outside 1..130 must neither divide by 0 nor reach past the buffers.
TEST_F(GridMonitor, WindowLengthIsKeptWithinTheBuffers) {
    struct Case {
        uint32_t count;
        uint32_t used;
    };
    for (const Case c : {Case{0u, 1u}, Case{1u, 1u}, Case{130u, 130u}, Case{4000000000u, 130u}}) {
        SCOPED_TRACE(c.count);
        VRMS_Cnt = c.count;
        lsc_VRMSCounter = 0;
        lsc_VabT2_SquareSum = 0.0f;
        for (float& v : lsc_VabSquare_Buf) v = 0.0f;
        lsc_VabT2 = 300.0f, lsc_VbcT2 = 0.0f;
        // One run more than the window length: the oldest square is then replaced by an equal one,
        // and the RMS must stay at 300 V.
        for (uint32_t n = 0; n < c.used + 1; ++n) run();
        EXPECT_NEAR(lsc_VabRMS, 300.0f, 0.01f);
        EXPECT_EQ(lsc_VRMSCounter, c.used);
        EXPECT_EQ(lsc_VabSquare_Buf[c.used - 1], 90000.0f);
        // The limit applies to the length in use; the stored count stays as it was given.
        EXPECT_EQ(VRMS_Cnt, c.count);
    }
}

TEST_F(GridMonitor, ShortAndLowFlagsOnADipAndTheirClearingDelays) {
    struct Case {
        float recovery;
        int clearRun;  // run after the recovery that clears the short flag; 0: never
    };
    // 0.35 pu clears by the 3 ms delay and 0.2 pu by the 20 ms one. 0.12 pu is above the 0.1 set
    // level but below both clear levels, so the flag stays. Clearing delays must be exceeded,
    // while the setting delays below need only be reached.
    const Case cases[] = {{0.35f, runsUntil(dt2, 0.003f, true)}, {0.2f, runsUntil(dt2, 0.02f, true)}, {0.12f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recovery);
        lsc_AcLinePres = 0;  // clears the flags and their timers
        run();
        lsc_AcLinePres = 1;
        grid_VMagPosPuT2 = 0.05f;
        // 0.05 pu is below both set levels, so both timers start on the same run and the short
        // flag comes first.
        const int shortRun = runsUntil(dt2, 0.005f, false), lowRun = runsUntil(dt2, 0.008f, false);
        for (int n = 1; n <= lowRun; ++n) {
            run();
            EXPECT_EQ(grid1_VShort, n >= shortRun ? 1u : 0u) << n;
            EXPECT_EQ(grid1_VLow, n >= lowRun ? 1u : 0u) << n;
        }
        EXPECT_EQ(grid1_VShortTimer, 0.005f);

        grid_VMagPosPuT2 = c.recovery;
        // 40 runs last beyond the longer clearing delay of 20 ms, so a flag still set at the end
        // is not just late.
        for (int n = 1; n <= 40; ++n) {
            run();
            const bool cleared = c.clearRun != 0 && n >= c.clearRun;
            EXPECT_EQ(grid1_VShort, cleared ? 0u : 1u) << n;
        }
        if (c.clearRun != 0) {
            EXPECT_EQ(grid1_VShortTimer, 0.0f);
        }
        EXPECT_EQ(grid1_VLow, 1u);  // still below its clear level 0.7
    }
}

// Both levels are inclusive: exactly 1.2 pu runs the timer, and exactly 1.15 pu clears the flag in
// one run, without a clearing delay.
TEST_F(GridMonitor, HighFlagSetsAfterItsDelayAndClearsAtItsClearLevel) {
    grid_VMagPosPuT2 = 1.2f;
    const int setRun = runsUntil(dt2, 0.01f, false);
    for (int n = 1; n <= setRun; ++n) {
        run();
        EXPECT_EQ(grid1_VHigh, n == setRun ? 1u : 0u) << n;
    }
    grid_VMagPosPuT2 = 1.16f;  // between clear and set levels: holds
    run();
    EXPECT_EQ(grid1_VHigh, 1u);
    grid_VMagPosPuT2 = 1.15f;
    run();
    EXPECT_EQ(grid1_VHigh, 0u);
    EXPECT_EQ(grid1_VHighTimer, 0.0f);
}

TEST_F(GridMonitor, WithoutGridFlagsAreClearedAndThePllIsHeld) {
    grid_VMagPosPuT2 = 0.0f;
    for (int n = 0; n < 10; ++n) run();
    ASSERT_EQ(grid1_VShort, 1u);
    lsc_PllProven = 1;
    lsc_AcLinePres = 0;
    // One run is enough: the clearing delays do not apply here, and the flags go although the
    // voltage is still 0 pu.
    run();
    EXPECT_EQ(grid1_VShort, 0u);
    EXPECT_EQ(grid1_VLow, 0u);
    EXPECT_EQ(grid1_VShortTimer, 0.0f);
    EXPECT_EQ(grid1_VLowTimer, 0.0f);
    EXPECT_EQ(lsc_PllClear, 1u);
    EXPECT_EQ(lsc_PllProven, 0u);
}

TEST_F(GridMonitor, PllClearRestartsFromRatedOrZeroFrequency) {
    struct Case {
        const char* name;
        uint32_t iregEnb, linePres;
        float voltage;  // Task1 magnitude as a fraction of the rated phase peak
        float lossVolt;  // Task2 magnitude
        uint32_t cleared;
        float omega;
    };
    const Case cases[] = {
        {"low voltage, regulator off", 0, 1, 0.3f, 900.0f, 1, 0.0f},
        {"low voltage, regulator on", 1, 1, 0.3f, 900.0f, 0, 0.0f},
        {"no grid, regulator on", 1, 0, 1.0f, 900.0f, 1, kOmega},
        {"line loss, regulator on", 1, 1, 1.0f, 10.0f, 1, kOmega},
    };
    // One run reaches this time, so the single run of the line-loss row can latch the loss. The
    // 900 V of the rows before it is above the 100 V recovery level and keeps the loss timer at 0.
    gParam.grid_AcLossTime = 0.001f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gParam.lsc_PllClearVoltRatio = 0.4f;
        lsc_IRegEnb = c.iregEnb;
        lsc_AcLinePres = c.linePres;
        lsc_AcVoltMag = c.voltage * lsc_VPhaseMag;
        lsc_AcVoltMagT2 = c.lossVolt;
        lsc_AcLineLoss = 0;
        lsc_PllProven = 1;
        // Neither 0 nor rated, so a restart can be told from a value left alone.
        lsc_PllOmega = lsc_PllOmegaInt = 100.0f;
        run();
        EXPECT_EQ(lsc_PllClear, c.cleared);
        EXPECT_EQ(lsc_PllProven, c.cleared ? 0u : 1u);
        if (c.cleared) {
            EXPECT_EQ(lsc_PllOmega, c.omega);
            EXPECT_EQ(lsc_PllOmegaInt, c.omega);
        }
    }
}

// Until it is proven, the PLL may move within 13.33 times rated frequency in both directions, so
// either phase order fits. Proving the forward order raises the lower limit to 0.25 of rated,
// about 78.5 rad/s.
TEST_F(GridMonitor, ProvingSwitchesGainsThenNarrowsTheWindow) {
    lsc_AcVoltMagT2 = 905.0f;
    lsc_PllOmegaT2 = 313.0f;
    const int gainRun = runsUntil(dt2, 0.002f, false), provenRun = runsUntil(dt2, 0.01f, false);
    ASSERT_EQ(gainRun, 2);
    for (int n = 1; n <= provenRun; ++n) {
        run();
        EXPECT_EQ(lsc_PllIntGain, n >= gainRun ? 21.0f : 11.0f) << n;
        EXPECT_EQ(lsc_PllPrpGain, n >= gainRun ? 22.0f : 12.0f) << n;
        EXPECT_EQ(lsc_PllProven, n == provenRun ? 1u : 0u) << n;
        if (n < provenRun) {
            EXPECT_EQ(lsc_PllOmegaMax, gParam.lsc_PllOmegaMax);
            EXPECT_EQ(lsc_PllOmegaMin, -gParam.lsc_PllOmegaMax);
        }
    }
    EXPECT_EQ(lsc_ReverseSequence, 0u);
    // The difference is 0, so this expects 905 whatever the gain: the slow monitor already stands
    // at the present voltage when the PLL is proven.
    EXPECT_EQ(lsc_VoltMagMon, lowPass(905.0f, 905.0f, gParam.grid_VoltMagMonFilBw * dt2));
    run();
    EXPECT_EQ(lsc_PllOmegaMax, gParam.lsc_PllOmegaMax);
    EXPECT_EQ(lsc_PllOmegaMin, gParam.lsc_PllOmegaMin);
    EXPECT_FALSE(isActive(Fault_GridReversePhases));

    // An unhealthy grid no longer un-proves a proven PLL.
    grid1_VHigh = 1;
    // Above the 1.15 pu clear level, so the flag set by hand survives the run.
    grid_VMagPosPuT2 = 1.3f;
    run();
    EXPECT_EQ(lsc_PllProven, 1u);
}

TEST_F(GridMonitor, UnhealthyGridRestartsTheProvingTimer) {
    // 100 runs long, far more than this test makes, so the PLL cannot become proven in the
    // meantime.
    gParam.lsc_PllProvenTime = 0.1f;
    for (int n = 0; n < 3; ++n) run();
    EXPECT_GT(lsc_PllProven0Timer, 0.0f);
    grid_VMagPosPuT2 = 0.6f;  // low flag after its delay
    for (int n = 0; n < 20; ++n) run();
    EXPECT_EQ(grid1_VLow, 1u);
    EXPECT_EQ(lsc_PllProven0Timer, 0.0f);
    EXPECT_EQ(lsc_PllProven, 0u);
    // The first three runs were enough to switch to the run gains; the restart brings the
    // acquisition gain back.
    EXPECT_EQ(lsc_PllIntGain, 11.0f);
}

TEST_F(GridMonitor, WrongPhaseOrderLocksTheWideWindowAtTheFirstProving) {
    // A negative frequency means reverse phase order, which is the wrong one while
    // lsc_PllReverseSeqEnb is 0.
    lsc_PllOmega = lsc_PllOmegaT2 = -kOmega;
    const int provenRun = runsUntil(dt2, 0.01f, false);
    for (int n = 0; n < provenRun; ++n) run();
    EXPECT_TRUE(isActive(Fault_GridReversePhases));
    EXPECT_EQ(lsc_ReverseSequence, 1u);
    EXPECT_EQ(lsc_ReverseSequenceLock, 1u);
    EXPECT_EQ(lsc_PllProven, 0u);

    // Proving goes on and succeeds without a new judgement; the window stays wide.
    for (int n = 0; n < provenRun; ++n) run();
    EXPECT_EQ(lsc_PllProven, 1u);
    run();
    EXPECT_EQ(lsc_PllOmegaMax, gParam.lsc_PllOmegaMax);
    // The narrow forward window starts at about +78.5 rad/s and would shut out the present -314
    // rad/s.
    EXPECT_EQ(lsc_PllOmegaMin, -gParam.lsc_PllOmegaMax);

    // The lock raises the trip on every run.
    Fault_PopTask2Fault(Fault_GridReversePhases);
    run();
    EXPECT_TRUE(isActive(Fault_GridReversePhases));
}

TEST_F(GridMonitor, ExpectedReversePhaseOrderIsProvenWithItsOwnWindow) {
    gParam.lsc_PllReverseSeqEnb = 1;
    // For a reverse grid the limits are signed, so the one nearer to 0 is the maximum.
    gParam.lsc_PllOmegaMax = -0.25f * kOmega;
    gParam.lsc_PllOmegaMin = -13.33f * kOmega;
    lsc_PllOmega = lsc_PllOmegaT2 = -kOmega;
    run();
    // The wide window takes its size from the outer limit, here the minimum, and is symmetric
    // again.
    EXPECT_EQ(lsc_PllOmegaMax, 13.33f * kOmega);
    EXPECT_EQ(lsc_PllOmegaMin, -13.33f * kOmega);
    for (int n = 0; n < 20; ++n) run();
    EXPECT_EQ(lsc_PllProven, 1u);
    EXPECT_EQ(lsc_ReverseSequence, 1u);
    EXPECT_EQ(lsc_ReverseSequenceLock, 0u);
    EXPECT_FALSE(isActive(Fault_GridReversePhases));
    EXPECT_EQ(lsc_PllOmegaMax, -0.25f * kOmega);
    EXPECT_EQ(lsc_PllOmegaMin, -13.33f * kOmega);
}

}  // namespace
