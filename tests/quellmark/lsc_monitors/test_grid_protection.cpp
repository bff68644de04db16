// Protective steps of the grid monitor: ride-through over-time, AC line
// transient and watchdog, grid voltage with high-voltage time, grid frequency.
#include <string>
#include <vector>

#include "MonitorTest.h"
#include "control/ControlEvent.h"
#include "lsc/LSCFault.h"

namespace {

// Calls single protective steps of the grid monitor instead of the whole Task2 pass. Values that
// the full monitor would supply, such as lsc_PllProven, lsc_AcLineLoss and lsc_VMagMaxPu, are
// therefore written by hand and hold from run to run. The fixture opens the protection gate and
// sets the levels; a test then puts an input on or near a level, runs one step and reads which
// faults are active. Faults and timers outlive a run, so the table tests reset the faults before
// each row, and the timers where rows share them.
constexpr float kOmega = 314.159271f;  // rad/s

class GridProtection : public MonitorTest {
protected:
    // Protection gate open: PLL proven, tasks running, line side out of idle.
    void SetUp() override {
        // Must run before vp is read, since lsc_VPhaseMag is one of the derived ratings.
        MonitorTest::SetUp();
        vp = lsc_VPhaseMag;
        lsc_PllProven = 1;
        g_TasksInited = 1;
        lsc_SeqStateBits.IdleBit = 0;
        lsc_Running = 1;
        hvrt_Action = 0;
        gParam.grid_OverVoltTrpLvl = 1.35f * vp;
        gParam.grid_OverVoltAlmLvl = 1.12f * vp;
        gParam.grid_UnderVoltTrpLvl = 0.5f * vp;
        gParam.grid_UnderVoltAlmLvl = 0.82f * vp;
        // The clear levels lie inside the alarm levels: the low alarm comes at 0.82 and goes at
        // 0.9 of the phase peak, the high one comes at 1.12 and goes at 1.1.
        gParam.grid_UnderVoltAlmClrLvl = 0.9f * vp;
        gParam.grid_OverVoltAlmClrLvl = 1.1f * vp;
        gParam.grid_UnderVoltFaultDisable = 1;
        gParam.frt_HvrtEnb = 0;
        gParam.frt_HvrtOverTimeEnb = 0;
        gParam.frt_HvrtOverTimeLvl1Pu = 1.1f, gParam.frt_HvrtOverTimeLvl1Time = 3.0f;
        gParam.frt_HvrtOverTimeLvl2Pu = 1.13f, gParam.frt_HvrtOverTimeLvl2Time = 1.0f;
        gParam.frt_HvrtOverTimeLvl3Pu = 1.15f, gParam.frt_HvrtOverTimeLvl3Time = 0.5f;
        gParam.frt_HvrtOverTimeLvl4Pu = 1.15f, gParam.frt_HvrtOverTimeLvl4Time = 0.5f;
        // Added to each level before the comparison, so levels 1 to 4 act above 1.13, 1.16, 1.18
        // and 1.18 pu.
        gParam.frt_HvrtOverTimeMarginPu = 0.03f;
        gParam.grid_OverFreqTrpLvl = 1.25f * kOmega;
        // Deviations are given in Hz times 2 pi. With 50 Hz rated, the alarm is at 52.75 Hz, about
        // 331.4 rad/s, and clears at 52.5 Hz.
        gParam.grid_OverFreqAlmLvl = kOmega + 6.28318530718f * 2.75f;
        gParam.grid_UnderFreqTrpLvl = 0.5f * kOmega;
        gParam.grid_UnderFreqAlmLvl = kOmega - 6.28318530718f * 2.75f;
        gParam.grid_UnderFreqAlmClrLvl = kOmega - 6.28318530718f * 2.5f;
        gParam.grid_OverFreqAlmClrLvl = kOmega + 6.28318530718f * 2.5f;
    }
    // The slow monitor filter holds a value its input equals.
    static void voltage(float v) { lsc_VoltMagMon = lsc_AcVoltMagT2 = v; }
    // Takes the sign of the phase order. Input and monitor are equal, so the filter leaves the
    // value exact and a level can be tested right at its boundary.
    static void frequency(float w) { lsc_PllOmegaMon = lsc_PllOmegaT2 = w; }
    // Returns the active codes in the order asked, so the expected list of a row has to keep that
    // order: over before under, trip before alarm.
    static std::vector<uint32_t> active(std::initializer_list<uint32_t> codes) {
        std::vector<uint32_t> out;
        for (uint32_t c : codes)
            if (isActive(c)) out.push_back(c);
        return out;
    }
    float vp = 0.0f;
};

TEST_F(GridProtection, VoltageLevelsAreInclusiveAndGated) {
    struct Case {
        const char* name;
        // Points at the parameter whose value becomes the input, so the row lands exactly on the
        // level.
        float ParamBlock::*level;
        uint32_t hvrt;
        int32_t uvDisable;
        uint32_t proven, inited, idle;
        std::vector<uint32_t> faults;
    };
    // A trip level lies beyond its alarm level, so both faults are expected there: 1.35 is above
    // 1.12, and 0.5 is below 0.82. Ride-through holds back both over-voltage faults and the
    // disable both under-voltage faults. The last three rows each close one gate condition and
    // expect nothing.
    const Case cases[] = {
        {"at over-voltage trip", &ParamBlock::grid_OverVoltTrpLvl, 0, 1, 1, 1, 0,
         {Fault_GridOverVoltageTrip, Fault_GridOverVoltageAlarm}},
        {"over-voltage in HVRT", &ParamBlock::grid_OverVoltTrpLvl, 1, 1, 1, 1, 0, {}},
        {"at over-voltage alarm", &ParamBlock::grid_OverVoltAlmLvl, 0, 1, 1, 1, 0, {Fault_GridOverVoltageAlarm}},
        {"at under-voltage trip", &ParamBlock::grid_UnderVoltTrpLvl, 0, 0, 1, 1, 0,
         {Fault_GridUnderVoltageTrip, Fault_GridUnderVoltageAlarm}},
        {"under-voltage disabled", &ParamBlock::grid_UnderVoltTrpLvl, 0, 1, 1, 1, 0, {}},
        {"at under-voltage alarm", &ParamBlock::grid_UnderVoltAlmLvl, 0, 0, 1, 1, 0, {Fault_GridUnderVoltageAlarm}},
        {"PLL not proven", &ParamBlock::grid_OverVoltTrpLvl, 0, 0, 0, 1, 0, {}},
        {"tasks not initialised", &ParamBlock::grid_OverVoltTrpLvl, 0, 0, 1, 0, 0, {}},
        {"line side idle", &ParamBlock::grid_UnderVoltTrpLvl, 0, 0, 1, 1, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Trips do not clear by themselves, so without this a row would inherit faults from the
        // row before.
        Fault_Reset();
        hvrt_Action = c.hvrt;
        gParam.grid_UnderVoltFaultDisable = c.uvDisable;
        lsc_PllProven = c.proven, g_TasksInited = c.inited, lsc_SeqStateBits.IdleBit = c.idle;
        voltage(gParam.*c.level);
        runTask2(GridMonitor_VoltageProtection);
        EXPECT_EQ(active({Fault_GridOverVoltageTrip, Fault_GridOverVoltageAlarm, Fault_GridUnderVoltageTrip,
                          Fault_GridUnderVoltageAlarm}),
                  c.faults);
    }
}

TEST_F(GridProtection, VoltageAlarmsClearAtTheirClearLevelsWhateverTheGate) {
    // With the gate closed the step raises no alarm of its own, so the alarms are pushed by hand
    // and just their clearing is seen.
    lsc_PllProven = 0;
    Fault_PushTask2Fault(Fault_GridOverVoltageAlarm);
    Fault_PushTask2Fault(Fault_GridUnderVoltageAlarm);
    // About 1.101 of the peak: not yet down to the 1.1 that clears the high alarm, but well above
    // the 0.9 that clears the low one.
    voltage(gParam.grid_OverVoltAlmClrLvl * 1.001f);
    runTask2(GridMonitor_VoltageProtection);
    EXPECT_TRUE(isActive(Fault_GridOverVoltageAlarm));
    EXPECT_FALSE(isActive(Fault_GridUnderVoltageAlarm));  // above 0.9 Vp
    voltage(gParam.grid_OverVoltAlmClrLvl);
    runTask2(GridMonitor_VoltageProtection);
    EXPECT_FALSE(isActive(Fault_GridOverVoltageAlarm));

    Fault_PushTask2Fault(Fault_GridUnderVoltageAlarm);
    voltage(gParam.grid_UnderVoltAlmClrLvl * 0.999f);
    runTask2(GridMonitor_VoltageProtection);
    EXPECT_TRUE(isActive(Fault_GridUnderVoltageAlarm));
    voltage(gParam.grid_UnderVoltAlmClrLvl);
    runTask2(GridMonitor_VoltageProtection);
    EXPECT_FALSE(isActive(Fault_GridUnderVoltageAlarm));
}

TEST_F(GridProtection, VoltageMonitorIsASlowLowPass) {
    gParam.grid_VoltMagMonFilBw = 1.2f;
    lsc_VoltMagMon = 900.0f;
    lsc_AcVoltMagT2 = 950.0f;
    runTask2(GridMonitor_VoltageProtection);
    // The gain is 1.2 * 0.001 = 0.0012, so the 50 V difference moves the monitor by just 0.06 V in
    // one run, to 900.06 V.
    EXPECT_EQ(lsc_VoltMagMon, lowPass(900.0f, 950.0f, 1.2f * dt2));
}

TEST_F(GridProtection, HighVoltageTimeAboveEachLevelPlusItsMargin) {
    struct Case {
        const char* name;
        float maxPu;
        int32_t hvrtEnb, overTimeEnb;
        uint32_t running;
        float time34;  // time at levels 3 and 4, s
        int tripRun;   // 0: no trip within the run count
        int runs;
    };
    const int halfSecond = runsUntil(dt2, 0.5f, true), oneSecond = runsUntil(dt2, 1.0f, true);
    // The timer equals 0.002 after two runs, and a time must be exceeded to trip. That is why the
    // row with this time expects run 3.
    ASSERT_EQ(runsUntil(dt2, 0.002f, false), 2);  // two periods make the time exactly
    // At 1.2 pu all four levels count and the shortest time, 0.5 s, decides. 1.17 pu passes 1.13
    // and 1.16 but not 1.18, so the 1 s of level 2 decides. Either enable is enough by itself, and
    // a stopped line side does not trip.
    const Case cases[] = {
        {"1.2 pu, ride-through on", 1.2f, 1, 0, 1, 0.5f, halfSecond, halfSecond + 3},
        {"1.2 pu, time supervision on", 1.2f, 0, 1, 1, 0.5f, halfSecond, halfSecond + 3},
        {"timer strictly past its time", 1.2f, 1, 0, 1, 0.002f, 3, 5},
        {"1.2 pu, both off", 1.2f, 0, 0, 1, 0.5f, 0, halfSecond + 3},
        {"1.2 pu, line side stopped", 1.2f, 1, 0, 0, 0.5f, 0, halfSecond + 3},
        {"1.17 pu: levels 1 and 2 only", 1.17f, 1, 0, 1, 0.5f, oneSecond, oneSecond + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fault_Reset();
        g_eventStsTbl[5] = 0;
        // The timers are global and would carry the time of the previous row into this one.
        g_HvrtOnLvl1Timer = g_HvrtOnLvl2Timer = g_HvrtOnLvl3Timer = g_HvrtOnLvl4Timer = 0.0f;
        gParam.frt_HvrtEnb = c.hvrtEnb, gParam.frt_HvrtOverTimeEnb = c.overTimeEnb;
        gParam.frt_HvrtOverTimeLvl3Time = gParam.frt_HvrtOverTimeLvl4Time = c.time34;
        lsc_Running = c.running;
        lsc_VMagMaxPu = c.maxPu;
        // The rated magnitude keeps the ordinary voltage levels quiet; the time supervision goes
        // by lsc_VMagMaxPu instead.
        voltage(vp);
        for (int n = 1; n <= c.runs; ++n) {
            runTask2(GridMonitor_VoltageProtection);
            ASSERT_EQ(isActive(Fault_HVRTOverTime), c.tripRun != 0 && n >= c.tripRun) << n;
        }
        const bool tripped = c.tripRun != 0;
        // Group and number count from 1, so group 6 is word 5 and number 8 is bit 7.
        EXPECT_EQ((g_eventStsTbl[5] >> 7) & 1u, tripped ? 1u : 0u);  // event group 6, number 8
        if (tripped) {
            EXPECT_EQ(g_EventNumber, static_cast<int64_t>(Event_HVRTOverTime));
        }
        // Below 1.15 + 0.03 = 1.18 pu the level 3 timer must not have started.
        if (c.maxPu < 1.18f) {
            EXPECT_EQ(g_HvrtOnLvl3Timer, 0.0f);
        }
    }
    // The timers are not bounded.
    EXPECT_GT(g_HvrtOnLvl1Timer, 1.0f);
}

TEST_F(GridProtection, FrequencyLevelsOnTheMagnitudeForEitherPhaseOrder) {
    struct Case {
        const char* name;
        float w;
        uint32_t proven;
        std::vector<uint32_t> faults;
    };
    // The two rows with negative frequency expect faults just as a positive one would. The trip
    // levels, 62.5 and 25 Hz, lie beyond the alarm levels, so a trip comes with its alarm.
    const Case cases[] = {
        {"over-frequency trip", 1.25f * kOmega, 1, {Fault_GridOverFrequencyTrip, Fault_GridOverFrequencyAlarm}},
        {"over-frequency, reverse order", -1.25f * kOmega, 1,
         {Fault_GridOverFrequencyTrip, Fault_GridOverFrequencyAlarm}},
        {"over-frequency alarm", kOmega + 6.28318530718f * 2.75f, 1, {Fault_GridOverFrequencyAlarm}},
        {"under-frequency trip", -0.5f * kOmega, 1, {Fault_GridUnderFrequencyTrip, Fault_GridUnderFrequencyAlarm}},
        {"under-frequency alarm", kOmega - 6.28318530718f * 2.75f, 1, {Fault_GridUnderFrequencyAlarm}},
        {"rated", kOmega, 1, {}},
        {"PLL not proven", 1.25f * kOmega, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fault_Reset();
        lsc_PllProven = c.proven;
        frequency(c.w);
        runTask2(GridMonitor_FrequencyProtection);
        EXPECT_EQ(active({Fault_GridOverFrequencyTrip, Fault_GridOverFrequencyAlarm, Fault_GridUnderFrequencyTrip,
                          Fault_GridUnderFrequencyAlarm}),
                  c.faults);
    }
}

TEST_F(GridProtection, FrequencyAlarmsClearAtTheirClearLevelsOrWithTheLineSideStopped) {
    lsc_PllProven = 0;
    Fault_PushTask2Fault(Fault_GridOverFrequencyAlarm);
    frequency(gParam.grid_OverFreqAlmClrLvl);
    runTask2(GridMonitor_FrequencyProtection);
    EXPECT_FALSE(isActive(Fault_GridOverFrequencyAlarm));

    Fault_PushTask2Fault(Fault_GridUnderFrequencyAlarm);
    // About -298.5 rad/s. The clear test goes by magnitude too; taken with its sign, this value
    // would be far below the level and the alarm would stay.
    frequency(-gParam.grid_UnderFreqAlmClrLvl);
    runTask2(GridMonitor_FrequencyProtection);
    EXPECT_FALSE(isActive(Fault_GridUnderFrequencyAlarm));

    Fault_PushTask2Fault(Fault_GridOverFrequencyAlarm);
    Fault_PushTask2Fault(Fault_GridUnderFrequencyAlarm);
    // About 628 rad/s is even above the trip level, but the gate is closed, so this run raises
    // nothing new.
    frequency(2.0f * kOmega);  // far above the under-frequency clear level only
    runTask2(GridMonitor_FrequencyProtection);
    EXPECT_TRUE(isActive(Fault_GridOverFrequencyAlarm));
    EXPECT_FALSE(isActive(Fault_GridUnderFrequencyAlarm));
    // The frequency has not changed, so the alarm goes because the line side has stopped.
    lsc_Running = 0;
    runTask2(GridMonitor_FrequencyProtection);
    EXPECT_FALSE(isActive(Fault_GridOverFrequencyAlarm));
}

TEST_F(GridProtection, LowVoltageRideThroughOverTime) {
    // Ties a ride-through flag to its own timer, time limit and trip, so one loop can check both
    // kinds.
    struct Case {
        const char* name;
        uint32_t* action;
        float* timer;
        float ParamBlock::*limit;
        uint32_t fault;
    };
    const Case cases[] = {
        {"asymmetric", &frt_AsymLvrtAct, &FRT_AsymLVRTTimer, &ParamBlock::frt_AsymLvrtTimeMax,
         Fault_FRT_AsymLVRTOverTime},
        {"symmetric", &lvrt_Action, &FRT_SymLVRTTimer, &ParamBlock::frt_SymLvrtTimeMax, Fault_FRT_SymLVRTOverTime},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fault_Reset();
        frt_AsymLvrtAct = 0, lvrt_Action = 0;
        gParam.*c.limit = 0.005f;
        *c.action = 1;
        gsc_Running = 1;
        // Not strict here: the trip comes on the run that reaches the limit, unlike the
        // high-voltage times, which must be exceeded.
        const int tripRun = runsUntil(dt2, 0.005f, false);
        for (int n = 1; n <= tripRun + 2; ++n) {
            runTask2(GridMonitor_LvrtOverTime);
            ASSERT_EQ(isActive(c.fault), n >= tripRun) << n;
        }
        // Two runs after the trip the timer still stands at its limit.
        EXPECT_EQ(*c.timer, 0.005f);
        // The ride-through flag is still 1, so it is the stopped generator side that empties the
        // timer.
        gsc_Running = 0;
        runTask2(GridMonitor_LvrtOverTime);
        EXPECT_EQ(*c.timer, 0.0f);
        EXPECT_TRUE(isActive(c.fault));  // trips stay
        *c.action = 0;
    }
}

TEST_F(GridProtection, AcLineTransientAndWatchdog) {
    gParam.grid_AcLineWatchdogTime = 0.004f;
    grid1_FaultEnb = 1;
    lsc_AcLineLoss = 1;
    const int watchdogRun = runsUntil(dt2, 0.004f, false);
    // The transient fault is there from the first run with the line lost, while the watchdog waits
    // until the loss has lasted 4 ms.
    for (int n = 1; n <= watchdogRun; ++n) {
        runTask2(GridMonitor_AcLineWatchdog);
        EXPECT_TRUE(isActive(Fault_GridAcLineTran));
        EXPECT_EQ(isActive(Fault_GridAcLineWatchdog), n == watchdogRun) << n;
    }
    lsc_AcLineLoss = 0;
    grid_PhaseImbInlim = 0;
    // With the line back, one run takes the transient fault away and leaves the watchdog trip
    // standing.
    runTask2(GridMonitor_AcLineWatchdog);
    EXPECT_FALSE(isActive(Fault_GridAcLineTran));
    EXPECT_TRUE(isActive(Fault_GridAcLineWatchdog));
    EXPECT_EQ(grid_PhaseImbTimer, 0.0f);

    // Without the grid fault enable nothing is raised.
    Fault_Reset();
    grid1_FaultEnb = 0;
    // This time the integrator limit flag is set while the line loss stays 0.
    grid_PhaseImbInlim = 1;
    runTask2(GridMonitor_AcLineWatchdog);
    EXPECT_FALSE(isActive(Fault_GridAcLineTran));
}

}  // namespace
