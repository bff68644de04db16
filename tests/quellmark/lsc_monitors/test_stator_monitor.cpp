// Task2 stator monitor: voltage loss, PLL clear, proving, synchronisation
// gains, AC line transient, over-voltage and PLL phase trips.
#include <string>

#include "MonitorTest.h"
#include "lsc/GridMonitor_Task3.h"

namespace {

constexpr float kOmega = 314.159271f;  // rad/s

// One run of the monitor evaluates voltage loss, PLL state, AC line transient and over-voltage
// together, so the set-up gives all of them healthy inputs and a test then disturbs the ones it is
// about. The delays are a few Task2 periods long, which keeps the loops short.
class StatorMonitor : public MonitorTest {
protected:
    // Healthy stator voltage, rotor-side sequence out of idle, PLL being proved.
    void SetUp() override {
        MonitorTest::SetUp();
        gsc_Seq_StateBits.IdleBit = 0;
        gsc_SeqStatus = 0;
        // The Task1 and Task2 copies are separate inputs: the PLL clear on low voltage reads the
        // first, the loss latch the second. A test that changes one must decide about the other.
        stator_VMag = stator_VMagT2 = stator_VlnIn;
        stator_PllOmega = stator_PllOmegaT2 = kOmega;
        gParam.stator_VLossLvl = 40.0f;
        gParam.stator_VLossRecoverLvl = 90.0f;
        gParam.stator_VLossTime = 0.002f;
        gParam.stator_PhaseImbIntMax = 0.5f;
        gParam.stator_PllClearVoltRatio = 0.4f;
        gParam.stator_PllProvenTime = 0.005f;
        gParam.stator_PllIntGainAcq = 500.0f, gParam.stator_PllPrpGainAcq = 5.0f;
        gParam.stator_PllIntGainRun = 20.0f, gParam.stator_PllPrpGainRun = 2.0f;
        gParam.stator_PllOmegaMax = 15.0f * kOmega;
        gParam.stator_PllOmegaMin = 0.25f * kOmega;
        gParam.stator_PllOmegaIntFilBw = 50.0f;
        gParam.stator_AcLineWatchdogTime = 0.003f;
        gParam.stator_OverVoltLvl = 1256.588f;
        gParam.stator_OverVoltLvlStartRatio = 1.06f;
        gParam.stator_OverVoltLvlHvrt = 1.35f;
        gParam.stator_OverVoltTrpTime = 0.004f;
        gParam.stator_PllPhaseTrpLvl = 100.0f;
        gParam.stator_PllPhaseTrpTime = 0.003f;
        gParam.frt_HvrtEnb = 1;
    }
    static void run() { runTask2(Stator_Monitor_Task2); }
    // The slow filters hold values their inputs equal.
    static void holdMagnitude(float v) { stator_VMagMon = stator_VMagT2 = v; }
};

TEST_F(StatorMonitor, VoltageLossAtItsLevelHoldsBetweenAndClearsAtRecovery) {
    struct Step {
        float v;
        uint32_t loss;
    };
    // The steps share one state, so their order counts. At 40 V the 0.002 s delay ends on the
    // second run; 89.9 V keeps the latch, 90 V clears it, and 60 V stays clear because it lies
    // between the two levels.
    const Step steps[] = {{40.0f, 0}, {40.0f, 1}, {89.9f, 1}, {90.0f, 0}, {60.0f, 0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.v);
        stator_VMagT2 = s.v;
        run();
        EXPECT_EQ(stator1_VLoss, s.loss);
    }
}

TEST_F(StatorMonitor, ImbalanceIntegratorAndTheAcLineTransient) {
    grid_StatorFaultEnb = 1;
    stator_PhaseImbT2 = 600.0f;  // reaches the limit in one run
    const int watchdogRun = runsUntil(dt2, 0.003f, false);
    for (int n = 1; n <= watchdogRun; ++n) {
        run();
        EXPECT_EQ(stator_PhaseImbInlim, 1u);
        EXPECT_TRUE(isActive(Fault_StatorAcLineTran));
        EXPECT_EQ(isActive(Fault_StatorAcLineWatchdog), n == watchdogRun) << n;
    }
    // Strongly negative, to pull the integrator off its limit in one run. The transient fault
    // clears with it, while the watchdog fault stays.
    stator_PhaseImbT2 = -1000.0f;
    run();
    EXPECT_EQ(stator_PhaseImbInlim, 0u);
    EXPECT_FALSE(isActive(Fault_StatorAcLineTran));
    EXPECT_TRUE(isActive(Fault_StatorAcLineWatchdog));
    EXPECT_EQ(stator_PhaseImbTimer, 0.0f);
}

TEST_F(StatorMonitor, PllClearSetsZeroWhenIdleAndRatedOtherwise) {
    struct Case {
        const char* name;
        uint32_t idle;
        float vMag;   // Task1 magnitude, fraction of the rated phase peak
        float vMagT2;  // for the loss latch
        bool cleared;
        float omega;
    };
    // Shortened so that the single run per row is enough to declare the loss.
    gParam.stator_VLossTime = 0.001f;
    // The 0.3 rows lie below the 0.4 ratio, which clears the PLL in idle alone; a latched loss (10
    // V against 40 V) clears it in either state. The omega of the uncleared row is not used.
    const Case cases[] = {
        {"idle, low voltage", 1, 0.3f, 500.0f, true, 0.0f},
        {"running, low voltage", 0, 0.3f, 500.0f, false, 0.0f},
        {"running, voltage lost", 0, 1.0f, 10.0f, true, stator1_OmegaRat},
        {"idle, voltage lost", 1, 1.0f, 10.0f, true, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gsc_Seq_StateBits.IdleBit = c.idle;
        stator_VMag = c.vMag * stator_VlnIn;
        stator_VMagT2 = c.vMagT2;
        stator1_VLoss = 0;
        stator_PllProven = 1;
        // 100 is neither 0 nor the rated value, so both clear targets can be told apart from no
        // clear.
        stator_PllOmega = stator1_PllOmegaInt = 100.0f;
        run();
        EXPECT_EQ(stator_PllProven, c.cleared ? 0u : 1u);
        if (c.cleared) {
            EXPECT_EQ(stator_PllOmega, c.omega);
            EXPECT_EQ(stator1_PllOmegaInt, c.omega);
        }
    }
}

TEST_F(StatorMonitor, ProvingNarrowsTheWindowAfterItsTime) {
    stator_VMagT2 = 600.0f;
    stator_PllOmegaT2 = 313.0f;
    const int provenRun = runsUntil(dt2, 0.005f, false);
    for (int n = 1; n <= provenRun; ++n) {
        run();
        EXPECT_EQ(stator_PllProven, n == provenRun ? 1u : 0u) << n;
        EXPECT_EQ(stator_PllIntGain, 500.0f);
        EXPECT_EQ(stator_PllOmegaMax, 15.0f * kOmega);
        // Still the wide window on the proving run itself: the narrow one, with its positive
        // minimum, applies from the run after.
        EXPECT_EQ(stator_PllOmegaMin, -15.0f * kOmega);
    }
    EXPECT_EQ(stator_PllOmegaMon, lowPass(313.0f, 313.0f, gParam.stator_PllOmegaMonFilBw * dt2));
    run();
    EXPECT_EQ(stator_PllOmegaMax, 15.0f * kOmega);
    EXPECT_EQ(stator_PllOmegaMin, 0.25f * kOmega);
    EXPECT_FALSE(isActive(Fault_StatorReversePhases));
}

// Proving does not depend on the sign of the frequency, but the positive minimum of the normal
// window would exclude -kOmega. Here the wide window stays even after proving, together with the
// reverse sequence lock.
TEST_F(StatorMonitor, NegativeFrequencyTripsButIsProvenWithTheWideWindow) {
    stator_PllOmega = -kOmega;
    for (int n = 0; n < 10; ++n) run();
    EXPECT_TRUE(isActive(Fault_StatorReversePhases));
    EXPECT_EQ(stator_PllProven, 1u);
    EXPECT_EQ(stator_ReverseSequenceLock, 1u);
    EXPECT_EQ(stator_PllOmegaMax, 15.0f * kOmega);
    EXPECT_EQ(stator_PllOmegaMin, -15.0f * kOmega);
}

// The filtered integrator frequency takes the difference in double: with the
// gain at its bound a tiny input replaces a large filtered value (in float the
// difference would round to the negated filtered value and leave 0).
TEST_F(StatorMonitor, IntegratorFrequencyFilterUpdatesInDouble) {
    struct Case {
        float start, input, bw;
    };
    // Second row: floats near 314 are about 3e-5 apart, so 3e-6 would vanish in a float
    // difference. Third row: near 1e6 the spacing is 0.0625 and 0.3 would be taken as 0.3125.
    const Case cases[] = {{1.0f, 1e-8f, 2000.0f}, {314.159271f, 3e-6f, 1000.0f}, {1e6f, 0.3f, 50.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        gParam.stator_PllOmegaIntFilBw = c.bw;
        stator1_PllOmegaIntFil = c.start, stator1_PllOmegaIntT2 = c.input;
        run();
        EXPECT_EQ(stator1_PllOmegaIntFil, boundedLowPassDouble(c.start, c.input, c.bw, dt2));
    }
    // Guards the reference helper: if it returned 0 too, the first row would pass with a float
    // difference.
    EXPECT_NE(boundedLowPassDouble(1.0f, 1e-8f, 2000.0f, dt2), 0.0f);
}

// At the synchronisation request, while the acquisition gains are in force
// and the stator is open, the window closes onto the filtered integrator
// frequency for one run; then the running gains and the normal window.
TEST_F(StatorMonitor, SynchronisationRequestCollapsesTheWindowForOneRun) {
    stator_PllProven = 1, stator_PllProven0 = 1;
    stator_PllIntGain = 500.0f, stator_PllPrpGain = 5.0f;
    stator1_PllOmegaIntFil = 310.0f, stator1_PllOmegaIntT2 = 312.0f;
    gStatorContactor_Closed = 0;
    stator_SyncRequest.RequestBit = 1;
    run();
    // The window takes the filter value updated in the same run, not the 310 it started from.
    const float fil = boundedLowPassDouble(310.0f, 312.0f, 50.0f, dt2);
    EXPECT_EQ(stator1_PllOmegaIntFil, fil);
    EXPECT_EQ(stator_PllOmegaMax, fil);
    EXPECT_EQ(stator_PllOmegaMin, fil);
    EXPECT_EQ(stator_PllIntGain, 20.0f);
    EXPECT_EQ(stator_PllPrpGain, 2.0f);
    // The request is still set, but the running gains are now in force, so the collapse does not
    // repeat.
    run();
    EXPECT_EQ(stator_PllOmegaMax, 15.0f * kOmega);
    EXPECT_EQ(stator_PllOmegaMin, 0.25f * kOmega);

    // With the contactor closed the window is never collapsed.
    stator_PllIntGain = 500.0f;
    // The integral gain is back at its acquisition value and the request is still pending, yet the
    // closed contactor keeps the normal minimum; the change to the running gain still takes place.
    gStatorContactor_Closed = 1;
    run();
    EXPECT_EQ(stator_PllOmegaMin, 0.25f * kOmega);
    EXPECT_EQ(stator_PllIntGain, 20.0f);
}

TEST_F(StatorMonitor, OverVoltageLimitBySequenceAndRideThrough) {
    struct Case {
        const char* name;
        int32_t seq;
        uint32_t hvrt;
        int32_t hvrtEnb;
        float limit;
    };
    const float level = 1256.588f;
    // The first row has ride-through active as well, so synchronising takes precedence: 1.06 ×
    // 1256.588 is about 1332 V. The ride-through limit scales lsc_VPhaseMag, not the configured
    // level.
    const Case cases[] = {
        {"synchronising", 1, 1, 1, 1.06f * level},
        {"high-voltage ride-through", 3, 1, 1, lsc_VPhaseMag * 1.35f},
        {"ride-through function off", 3, 1, 0, level},
        {"normal", 3, 0, 1, level},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gsc_SeqStatus = c.seq;
        hvrt_Action = c.hvrt;
        gParam.frt_HvrtEnb = c.hvrtEnb;
        run();
        EXPECT_EQ(Stator_OVLim, c.limit);
    }
}

TEST_F(StatorMonitor, OverVoltageTripAtItsLimitAfterItsTime) {
    gsc_SeqStatus = 3;
    hvrt_Action = 0;
    // Exactly at the limit, and it must trip: unlike the strict stator checks, this comparison
    // includes equality.
    holdMagnitude(1256.588f);
    const int tripRun = runsUntil(dt2, 0.004f, false);
    for (int n = 1; n <= tripRun; ++n) {
        run();
        EXPECT_EQ(isActive(Fault_StatorVacOverVoltageTrip), n == tripRun) << n;
    }
    EXPECT_EQ(StatorOverVoltage_Timer, 0.004f);
    holdMagnitude(1200.0f);
    run();
    EXPECT_EQ(StatorOverVoltage_Timer, 0.0f);
}

TEST_F(StatorMonitor, PllPhaseErrorTripsOnlyWithTheLinePwmOn) {
    holdMagnitude(600.0f);
    stator_PllErrFil = lsc_PllVqErrT2 = -100.0f;  // |error| at the level
    lsc_PwmEnb = 0;
    for (int n = 0; n < 10; ++n) run();
    EXPECT_FALSE(isActive(Fault_StatorPllPhaseTrip));
    // Ten runs would outlast the 0.003 s delay. The timer must not even start without the PWM, or
    // enabling it would trip early.
    EXPECT_EQ(Stator_PllErrTimer, 0.0f);

    lsc_PwmEnb = 1;
    const int tripRun = runsUntil(dt2, 0.003f, false);
    for (int n = 1; n <= tripRun; ++n) {
        run();
        EXPECT_EQ(isActive(Fault_StatorPllPhaseTrip), n == tripRun) << n;
    }
}

// The fault pulse is one run long per episode and re-armed only while the
// rotor-side sequence is idle.
TEST_F(StatorMonitor, FaultPulseOncePerEpisode) {
    holdMagnitude(2000.0f);
    // The pulse comes on the first run above the limit, ahead of the timed over-voltage trip, and
    // does not repeat while the voltage stays high.
    const uint32_t expected[] = {1, 0, 0, 0};
    for (uint32_t e : expected) {
        run();
        EXPECT_EQ(stator_VacFaultFlag, e);
    }
    holdMagnitude(600.0f);
    run();
    holdMagnitude(2000.0f);
    run();
    EXPECT_EQ(stator_VacFaultFlag, 0u);  // not re-armed

    gsc_Seq_StateBits.IdleBit = 1;
    stator_VMag = stator_VlnIn;  // no PLL clear
    // The voltage is still at 2000 V: idle re-arms the pulse, and the flag is read after the
    // second run.
    run();
    run();
    EXPECT_EQ(stator_VacFaultFlag, 1u);
}

}  // namespace
