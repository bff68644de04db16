// Power-module, cabinet and inductor temperature protection (Task3).
#include <gtest/gtest.h>

#include <cstdint>

#include "control/ControlEvent.h"
#include "control/ControlFaults.h"
#include "lsc/TemperatureFeedback.h"
#include "params/ControlParamInit.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

namespace {

// Checks the temperature protection by setting sensor globals and parameters, running the periodic
// task or one of its level checks, and reading back faults, events, timers and filtered values.
// The task filters its inputs, compares the results with trip, alarm and clear levels, and
// advances timers by dt3 on each run, so the number of calls stands for elapsed time. Trips stay
// set until Fault_Reset, while alarms clear by themselves, which is why table tests reset the
// faults between independent rows. Most tests raise the filter bandwidth first, so that an input
// takes full effect in the run that reads it.
bool active(uint32_t code) { return Fault_IsActive(code) != 0; }

// Splits the code into a group in bits 16 to 29 and a number in the low 16 bits, both counted from
// 1: 0x00020003 is bit 2 of table word 1. Group 0 would index outside the table, and the number
// must lie between 1 and 32 for a valid shift.
bool eventSet(uint32_t code) {
    const uint32_t group = (code >> 16) & 0x3FFFu;
    const uint32_t number = code & 0xFFFFu;
    return (g_eventStsTbl[group - 1] & (1u << (number - 1))) != 0;
}

// Starts each test from the default parameters. The clear levels are set by hand 5 K inside their
// alarm levels, which gives the hysteresis the tests walk through: 65 and 60, -20 and -15, 90 and
// 85.
class Temperature : public ::testing::Test {
protected:
    void SetUp() override {
        Parameter_Init();  // defaults and the controller initialisation (dt3 = 10 ms)
        // Levels the rules derive from the defaults.
        gParam.temp_AmbientHighAlmClrLvl = gParam.temp_AmbientHighAlmLvl - 5.0f;
        gParam.temp_AmbientLowAlmClrLvl = gParam.temp_AmbientLowAlmLvl + 5.0f;
        gParam.temp_ModuleOverTempAlmClrLvl = gParam.temp_ModuleOverTempAlmLvl - 5.0f;
    }
    // Filters pass their input in one run.
    static void fastFilters() {
        gParam.temp_FilBw = 200.0f;
        gParam.temp_AmbientFilBw = 200.0f;
    }
};

// Runs no task beforehand, because a run may overwrite some of these values. The core sensors
// start at 0 and not at 27, which matters for the configuration that takes the module extremes
// from them.
TEST_F(Temperature, LoadTimeValuesOfInputsAndThresholds) {
    EXPECT_EQ(g_AmbientTemperature, 27.0f);
    EXPECT_EQ(gFeedback_NTCGridMax, 27.0f);
    EXPECT_EQ(gFeedback_NTCRotorMin, 27.0f);
    EXPECT_EQ(gFeedback_NTCGrid3PhaseMin, 27.0f);
    EXPECT_EQ(gFeedback_NTCCrowbarDownIgbtTemperature, 27.0f);
    EXPECT_EQ(gFeedback_LSC_CoreNTCA, 0.0f);
    EXPECT_EQ(TempObse_PLC_NTC, 0.0f);
    EXPECT_EQ(gFeedback_NTCTemperatureMax, 10.0f);
    EXPECT_EQ(lsc_MaxPowerModuleTempDiffThr, 35.0f);
    EXPECT_EQ(gsc_3PhaseMaxPowerModuleTempDiffThr, 35.0f);
    EXPECT_EQ(GSC_Casetemperature, 27.0f);
    EXPECT_EQ(GSCPhaseB_MaxTemperature, 27.0f);
}

TEST_F(Temperature, LowPassGainIsBoundedAtOne) {
    gParam.temp_FilBw = 5.0f;
    TempObse_PLC_NTC = 27.0f;
    Protection_Temperature_Task3();
    // The gain is 0.01 × 5 = 0.05 and the filter starts at 0, so one run gives 0.05 × 27 = 1.35.
    // The product is formed in double and rounded once, as the exact comparison needs.
    const float k = dt3 * 5.0f;
    EXPECT_EQ(TempObse_PLC_NTCFill, static_cast<float>(static_cast<double>(k) * 27.0));
    EXPECT_NEAR(TempObse_PLC_NTCFill, 1.35f, 1e-6f);

    // Without the bound the step would overshoot: 1.35 + 2 × (31.5 - 1.35) = 61.65.
    gParam.temp_FilBw = 200.0f;  // dt3 × 200 = 2: the output equals the input
    TempObse_PLC_NTC = 31.5f;
    Protection_Temperature_Task3();
    EXPECT_EQ(TempObse_PLC_NTCFill, 31.5f);
}

TEST_F(Temperature, OverTemperatureLevelsAreStrict) {
    // P[441] 95 trip, P[439] 90 alarm, P[440] 85 clear
    struct Step {
        float x;
        bool trip, alarm;
    };
    // The rows form one sequence without a reset, so their order matters. 88 keeps the alarm only
    // because 95 raised it, and 90 raises none because 84.9 has cleared it. At 95.5 the trip comes
    // without the alarm, and cooling to 20 does not remove it.
    const Step steps[] = {
        {95.0f, false, true},  // at the trip level: alarm only
        {88.0f, false, true},  // between clear and alarm level: unchanged
        {84.9f, false, false}, // below the clear level
        {90.0f, false, false}, // at the alarm level: nothing
        {95.5f, true, false},
        {20.0f, true, false},  // the trip stays
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.x);
        PowerModule_OverTemperatureProtection(Fault_GridOverTemperatureTrip, Fault_GridOverTemperatureAlarm, s.x);
        EXPECT_EQ(active(Fault_GridOverTemperatureTrip), s.trip);
        EXPECT_EQ(active(Fault_GridOverTemperatureAlarm), s.alarm);
    }
}

TEST_F(Temperature, UnderTemperatureReportsAWireBreakFirst) {
    // P[912] -100 wire break, P[442] -50 trip, P[443] -20 alarm, P[444] -15 clear
    struct Case {
        float x;
        bool wire, trip, alarm;
    };
    // One level is reported at a time, the most severe first: -120 lies below all three but counts
    // as a broken wire only. At exactly -20 nothing is reported, since the comparison is strict.
    const Case cases[] = {
        {-120.0f, true, false, false},
        {-60.0f, false, true, false},
        {-25.0f, false, false, true},
        {-20.0f, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        // Trips stay set, so without this reset the first rows would leak into the later ones.
        Fault_Reset();
        PowerModule_UnderTemperatureProtection(Fault_RotorUnderTemperatureTrip, Fault_RotorUnderTemperatureAlarm,
                                               Fault_RotorNTCwireTrip, c.x);
        EXPECT_EQ(active(Fault_RotorNTCwireTrip), c.wire);
        EXPECT_EQ(active(Fault_RotorUnderTemperatureTrip), c.trip);
        EXPECT_EQ(active(Fault_RotorUnderTemperatureAlarm), c.alarm);
    }
    // The alarm holds until the clear level is passed.
    PowerModule_UnderTemperatureProtection(Fault_RotorUnderTemperatureTrip, Fault_RotorUnderTemperatureAlarm,
                                           Fault_RotorNTCwireTrip, -25.0f);
    PowerModule_UnderTemperatureProtection(Fault_RotorUnderTemperatureTrip, Fault_RotorUnderTemperatureAlarm,
                                           Fault_RotorNTCwireTrip, -16.0f);
    EXPECT_TRUE(active(Fault_RotorUnderTemperatureAlarm));
    PowerModule_UnderTemperatureProtection(Fault_RotorUnderTemperatureTrip, Fault_RotorUnderTemperatureAlarm,
                                           Fault_RotorNTCwireTrip, -14.0f);
    EXPECT_FALSE(active(Fault_RotorUnderTemperatureAlarm));
}

TEST_F(Temperature, AmbientHighAndLowChecks) {
    fastFilters();
    // P[433] 65 trip, P[434] 65 alarm, clear 60; P[436] -40 trip, P[437] -20 alarm, clear -15
    struct Case {
        float t;
        bool highTrip, highAlarm, lowTrip, lowAlarm;
    };
    // Trip and alarm share the level 65 by default, so 66 gives only the trip and 65 gives
    // nothing. A high alarm on its own cannot appear with these defaults.
    const Case cases[] = {
        {66.0f, true, false, false, false},
        {65.0f, false, false, false, false},
        {-30.0f, false, false, false, true},
        {-41.0f, false, false, true, false},
        {27.0f, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        Fault_Reset();
        g_AmbientTemperature = c.t;
        Protection_Temperature_Task3();
        EXPECT_EQ(g_AmbientTemperatureFill, c.t);
        EXPECT_EQ(active(Fault_AmbientTemperatureHighTrip), c.highTrip);
        EXPECT_EQ(active(Fault_AmbientTemperatureHighAlarm), c.highAlarm);
        EXPECT_EQ(active(Fault_AmbientTemperatureLowTrip), c.lowTrip);
        EXPECT_EQ(active(Fault_AmbientTemperatureLowAlarm), c.lowAlarm);
    }
    // A high alarm (with a lower trip level) clears below its clear level.
    gParam.temp_AmbientHighAlmLvl = 50.0f;
    gParam.temp_AmbientHighAlmClrLvl = 45.0f;
    g_AmbientTemperature = 55.0f;
    Protection_Temperature_Task3();
    EXPECT_TRUE(active(Fault_AmbientTemperatureHighAlarm));
    g_AmbientTemperature = 47.0f;
    Protection_Temperature_Task3();
    EXPECT_TRUE(active(Fault_AmbientTemperatureHighAlarm));
    g_AmbientTemperature = 44.0f;
    Protection_Temperature_Task3();
    EXPECT_FALSE(active(Fault_AmbientTemperatureHighAlarm));
}

TEST_F(Temperature, SensingConfigurationSelectsModuleAndCoreChecks) {
    fastFilters();
    struct Case {
        int32_t config;
        bool moduleChecks, coreChecks;
    };
    // Configurations 0 and 2 check the modules only, 1 checks both, and 3 only the cores. In 3 the
    // module maximum is taken from the core sensors, which read 0 here, so the 120 set below is
    // replaced before it can trip.
    const Case cases[] = {{0, true, false}, {1, true, true}, {2, true, false}, {3, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        Fault_Reset();
        gParam.temp_NtcConfig = c.config;
        // With a delay of one period a single run is enough for the alarm. The timer is cleared
        // for each row so that an earlier row cannot shorten the delay.
        gParam.temp_NtcWireErrAlmTime = dt3;
        gFeedback_NTCGridMax = 120.0f;  // above the trip level, unless the core sensors replace it
        LSC_NtcA_DrvWireErr = 1;
        LSC_NtcA_DrvWireErrTimer = 0.0f;
        Protection_Temperature_Task3();
        EXPECT_EQ(active(Fault_GridOverTemperatureTrip), c.moduleChecks);
        EXPECT_EQ(active(Fault_LSC_NtcA_DrvWireErrAlarm), c.coreChecks);
    }
}

TEST_F(Temperature, CoreSensorsGiveTheModuleExtremes) {
    fastFilters();
    gParam.temp_NtcConfig = 3;
    // Two sensors share the line-side maximum of 40, so the result must not depend on a single
    // hottest phase. The spreads are 40 - 30 = 10 and 50 - 35 = 15.
    gFeedback_LSC_CoreNTCA = 30.0f;
    gFeedback_LSC_CoreNTCB = 40.0f;
    gFeedback_LSC_CoreNTCC = 40.0f;
    gFeedback_GSC_CoreNTCA = 50.0f;
    gFeedback_GSC_CoreNTCB = 35.0f;
    gFeedback_GSC_CoreNTCC = 45.0f;
    Gsc_PowerLoss = 3000.0f;
    Protection_Temperature_Task3();
    EXPECT_EQ(gFeedback_NTCGridMax, 40.0f);
    EXPECT_EQ(gFeedback_NTCGridMin, 30.0f);
    EXPECT_EQ(gFeedback_NTCRotorMax, 50.0f);
    EXPECT_EQ(gFeedback_NTCRotorMin, 35.0f);
    EXPECT_EQ(gFeedback_NTCGridMaxFill, 40.0f);
    EXPECT_EQ(gFeedback_NTCGridMaxDiffFil, 10.0f);
    EXPECT_EQ(gFeedback_NTCRotorMaxDiffFil, 15.0f);
    EXPECT_EQ(gFeedback_NTCTemperatureMax, 50.0f);
    EXPECT_EQ(GSCPhaseB_MaxTemperature, 50.0f);
    // A third of the loss times the thermal resistance is added to the hottest rotor-side value.
    // 3000 × 0.01448 / 3 = 14.48 on top of 50 gives 64.48.
    const float caseT = static_cast<float>(50.0 + static_cast<double>(3000.0f * gParam.temp_GscCaseRth) / 3.0);
    EXPECT_EQ(GSC_Casetemperature, caseT);
    EXPECT_NEAR(GSC_Casetemperature, 64.48f, 1e-4f);
}

TEST_F(Temperature, WireErrorAlarmAfterItsTimeAndCoreTripOtherwise) {
    fastFilters();
    gParam.temp_NtcConfig = 1;
    // Adds up dt3 in the same order as the timer does, so both reach the same float in the third
    // run. A product 3 × dt3 could round differently and move the alarm by one run.
    const float threeRuns = (dt3 + dt3) + dt3;
    gParam.temp_NtcWireErrAlmTime = threeRuns;
    gParam.temp_CoreNtcTrpTime = dt3 + dt3;

    // Wire error on phase B of the rotor side for exactly three runs.
    GSC_NtcB_DrvWireErr = 1;
    gFeedback_GSC_CoreNTCB = 200.0f;  // hot, but the broken wire suppresses the core check
    // Starts the core timer above 0 to show that a broken wire clears it, not just stops it. An
    // old partial time therefore cannot shorten the delay once the wire is back.
    GSC_CoreNTCBFaultTimer = 0.5f;
    for (int run = 1; run <= 4; ++run) {
        Protection_Temperature_Task3();
        EXPECT_EQ(GSC_CoreNTCBFaultTimer, 0.0f);
        EXPECT_EQ(active(Fault_GSC_NtcB_DrvWireErrAlarm), run >= 3) << "run " << run;
    }
    // The fourth run does not add to the timer, which stays at its limit.
    EXPECT_EQ(GSC_NtcB_DrvWireErrTimer, threeRuns);
    EXPECT_FALSE(active(Fault_GSC_PowerModuleB_CoreOTTrip));

    // Wire restored: alarm and timer clear in the same run; the core check runs.
    GSC_NtcB_DrvWireErr = 0;
    // The first run after the repair brings the core timer to one period, still short of the two
    // required, so the trip comes in the run after it.
    Protection_Temperature_Task3();
    EXPECT_FALSE(active(Fault_GSC_NtcB_DrvWireErrAlarm));
    EXPECT_EQ(GSC_NtcB_DrvWireErrTimer, 0.0f);
    EXPECT_FALSE(active(Fault_GSC_PowerModuleB_CoreOTTrip));
    Protection_Temperature_Task3();
    EXPECT_TRUE(active(Fault_GSC_PowerModuleB_CoreOTTrip));
    EXPECT_EQ(GSC_CoreNTCBFaultTimer, gParam.temp_CoreNtcTrpTime);

    // A core fill at the level does not run the timer.
    gFeedback_LSC_CoreNTCC = gParam.temp_LscCoreNtcTrpLvl;
    LSC_CoreNTCCFaultTimer = 0.5f;
    Protection_Temperature_Task3();
    EXPECT_EQ(LSC_CoreNTCCFaultTimer, 0.0f);
}

// The trip needs all three wires of one side. Two broken wires on the rotor side give none, and
// the separate alarm of each wire still waits for its own delay.
TEST_F(Temperature, AllThreeWireErrorsOfASideTripAtOnce) {
    gParam.temp_NtcConfig = 1;
    LSC_NtcA_DrvWireErr = LSC_NtcB_DrvWireErr = LSC_NtcC_DrvWireErr = 1;
    GSC_NtcA_DrvWireErr = GSC_NtcB_DrvWireErr = 1;
    Protection_Temperature_Task3();
    EXPECT_TRUE(active(Fault_LSC_Ntc_DrvWireErr));
    EXPECT_FALSE(active(Fault_GSC_Ntc_DrvWireErr));
    EXPECT_FALSE(active(Fault_LSC_NtcA_DrvWireErrAlarm));  // its delay has not passed
}

TEST_F(Temperature, SpreadThresholdTravelsAndTheSpreadAlarmHolds) {
    fastFilters();
    lsc_PwmEnb = 1;
    io_FanOnCmd = 1;
    Protection_Temperature_Task3();
    // One run moves each threshold by the share k of its distance to the target, from 35 toward 10
    // on the line side and toward 20 on the rotor side. A change of operating state therefore
    // shifts the limit gradually.
    const float k = dt3 * gParam.temp_ModuleDiffLvlFilBw;
    EXPECT_EQ(lsc_MaxPowerModuleTempDiffThr,
              static_cast<float>(35.0 + static_cast<double>(k) * static_cast<double>(10.0f - 35.0f)));
    EXPECT_EQ(gsc_MaxPowerModuleTempDiffThr,
              static_cast<float>(35.0 + static_cast<double>(k) * static_cast<double>(20.0f - 35.0f)));

    // Settled at the run target 10, below the clear level 15.
    lsc_MaxPowerModuleTempDiffThr = 10.0f;
    gFeedback_NTCGridMax = 52.0f;
    gFeedback_NTCGridMin = 40.0f;  // spread 12
    // A spread of 12 is above the threshold 10 but below the clear level 15, so both conditions
    // hold at once. The second run shows that the alarm does not toggle in this overlap; it clears
    // at 9, below the threshold.
    Protection_Temperature_Task3();
    EXPECT_TRUE(active(Fault_GridModuleTemperatureDiff));
    EXPECT_TRUE(eventSet(Event_LSC_ModuleTemperatureDiffTrip));
    EXPECT_EQ(g_PowerModuleTempDiffFault, 1u);
    Protection_Temperature_Task3();
    EXPECT_TRUE(active(Fault_GridModuleTemperatureDiff));

    gFeedback_NTCGridMax = 49.0f;  // spread 9
    Protection_Temperature_Task3();
    EXPECT_FALSE(active(Fault_GridModuleTemperatureDiff));
    EXPECT_FALSE(eventSet(Event_LSC_ModuleTemperatureDiffTrip));
    EXPECT_EQ(g_PowerModuleTempDiffFault, 0u);
}

TEST_F(Temperature, ThreePhaseSpreadTripsAndStays) {
    fastFilters();
    gFeedback_NTCGrid3PhaseMax = 27.0f + 40.0f;  // spread 40 above the moving threshold ~35
    Protection_Temperature_Task3();
    EXPECT_TRUE(active(Fault_GridModule3PhaseTemperatureDiff));
    EXPECT_TRUE(eventSet(Event_Z2_LSC_Module3PhaseTemperatureDiffTrip));
    EXPECT_EQ(g_PowerModuleTempDiffFault, 1u);
    gFeedback_NTCGrid3PhaseMax = 27.0f;
    Protection_Temperature_Task3();
    // The fault stays after the spread is gone, while the summary flag follows the present state
    // and returns to 0. The two may therefore disagree, and the flag cannot tell whether a trip is
    // still stored.
    EXPECT_TRUE(active(Fault_GridModule3PhaseTemperatureDiff));
    EXPECT_EQ(g_PowerModuleTempDiffFault, 0u);
}

TEST_F(Temperature, RotorThreePhaseTargetNearSynchronousSpeed) {
    gParam.temp_ModuleDiffLvlFilBw = 1000.0f;  // thresholds reach their target in one run
    gParam.gsc_SpeedSyncRpm = 1500.0f;
    // P[951] 35, P[1039] +10 within P[1038] 32 rpm, P[1037] 80 otherwise
    struct Case {
        int32_t separateFan;
        uint32_t fan, rotorFan, pwm;
        float rpm;
        float target;
    };
    // The band around 1500 includes its edge: 1532 still gets 35 + 10 = 45, 1533 gets 35. The
    // rotor fan counts only when separate fans are configured, otherwise the common fan does;
    // without the relevant fan or without PWM the target is 80.
    const Case cases[] = {
        {0, 1, 0, 1, 1510.0f, 45.0f}, {0, 1, 0, 1, 1532.0f, 45.0f}, {0, 1, 0, 1, 1533.0f, 35.0f},
        {0, 0, 1, 1, 1500.0f, 80.0f}, {1, 0, 1, 1, 1500.0f, 45.0f}, {1, 1, 0, 1, 1500.0f, 80.0f},
        {0, 1, 0, 0, 1500.0f, 80.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sep=" << c.separateFan << " fan=" << c.fan << " rotorFan=" << c.rotorFan
                                        << " pwm=" << c.pwm << " rpm=" << c.rpm);
        gParam.temp_SeparateFanEnb = c.separateFan;
        io_FanOnCmd = c.fan;
        io_RotorFanOnCmd = c.rotorFan;
        gsc_PwmEnb = c.pwm;
        gsc_SpeedRpmT3 = c.rpm;
        Protection_Temperature_Task3();
        EXPECT_EQ(gsc_3PhaseMaxPowerModuleTempDiffThr, c.target);
    }
}

TEST_F(Temperature, InductorAndCabinetTrips) {
    fastFilters();
    struct Case {
        float* input;
        float value;
        uint32_t fault;
    };
    // Each row points at one input and sets it 1 K beyond its level. Inputs that appear twice are
    // tested on both sides.
    const Case cases[] = {
        {&TempObse_LSC_PT100, 146.0f, Fault_LscIndunctorTemperatureHighTrip},
        {&TempObse_GSC_PT100, 146.0f, Fault_GscIndunctorTemperatureHighTrip},
        {&TempObse_POW_NTCH, 56.0f, Fault_POWCabTemperatureHighTrip},
        {&TempObse_COV_FANIN_NTC, -21.0f, Fault_COV_FANINTemperatureLowTrip},
        {&TempObse_COV_FANOUT_NTC, 56.0f, Fault_COV_FANOUTTemperatureHighTrip},
        {&TempObse_COV_FANOUT_NTC, -21.0f, Fault_COV_FANOUTTemperatureLowTrip},
        {&TempObse_PLC_NTC, 56.0f, Fault_PLCTemperatureHighTrip},
        {&TempObse_PLC_NTC, -21.0f, Fault_PLCTemperatureLowTrip},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        Fault_Reset();
        // All six inputs return to 20 first, and a run without the fault proves that the trip
        // comes from the one input changed afterwards.
        TempObse_LSC_PT100 = TempObse_GSC_PT100 = TempObse_POW_NTCH = 20.0f;
        TempObse_COV_FANIN_NTC = TempObse_COV_FANOUT_NTC = TempObse_PLC_NTC = 20.0f;
        Protection_Temperature_Task3();
        EXPECT_FALSE(active(c.fault));
        *c.input = c.value;
        Protection_Temperature_Task3();
        EXPECT_TRUE(active(c.fault));
    }
    // Cabinet extremes of the control cabinet and the fan outlet.
    TempObse_PLC_NTC = 30.0f;
    TempObse_COV_FANOUT_NTC = 25.0f;
    Protection_Temperature_Task3();
    // The fan inlet is still at 20 here, yet the minimum is 25, so the inlet is not part of these
    // extremes.
    EXPECT_EQ(TempObse_COV_Max, 30.0f);
    EXPECT_EQ(TempObse_COV_Min, 25.0f);
}

TEST_F(Temperature, FanInletTripNeedsARunningConverterAndAllowsForTheHeater) {
    fastFilters();
    // Two periods, summed as the timer sums them, so the raised limit ends in the second run after
    // the heater stops.
    gParam.temp_CovFanInHeaterHoldTime = dt3 + dt3;
    TempObse_COV_FANIN_NTC = 60.0f;  // above 55
    seq_Status = 0;
    Protection_Temperature_Task3();
    EXPECT_FALSE(active(Fault_COV_FANINTemperatureHighTrip));

    // Heater running: the limit is raised by 25 K.
    seq_Status = 3;
    io_CabinetAutoHeaterFbk = 1;
    Protection_Temperature_Task3();
    EXPECT_EQ(COV_FANIN_TempDelta, 25.0f);
    EXPECT_FALSE(active(Fault_COV_FANINTemperatureHighTrip));

    // Heater off: the raise holds for P[1380], then the trip comes.
    io_CabinetAutoHeaterFbk = 0;
    Protection_Temperature_Task3();
    EXPECT_EQ(COV_FANIN_TempDelta, 25.0f);
    EXPECT_FALSE(active(Fault_COV_FANINTemperatureHighTrip));
    // The raise is withdrawn before the comparison, so the trip comes in the same run in which the
    // hold time is reached.
    Protection_Temperature_Task3();
    EXPECT_EQ(COV_FANIN_TempDelta, 0.0f);
    EXPECT_EQ(COV_FANIN_TempDelaytimer, gParam.temp_CovFanInHeaterHoldTime);
    EXPECT_TRUE(active(Fault_COV_FANINTemperatureHighTrip));
}

// This alarm has no level, delay or memory: it appears and goes in the run that sees the command
// change.
TEST_F(Temperature, HeatingAlarmFollowsTheHeatingCommand) {
    io_HeatingOnCmd = 1;
    Protection_Temperature_Task3();
    EXPECT_TRUE(active(Fault_PowerModuleHeatingActivate));
    io_HeatingOnCmd = 0;
    Protection_Temperature_Task3();
    EXPECT_FALSE(active(Fault_PowerModuleHeatingActivate));
}

TEST(NtcVoltage, ConversionByRange) {
    struct Case {
        float v;
        double t;
    };
    // The temperature rises with the voltage, but not along one straight line: the step from 0.1
    // to 0.2 is about 22 K, the one from 0.9 to 1.0 under 10 K. The points are spread so that
    // different ranges of the conversion are used.
    const Case cases[] = {{0.1f, -10.38}, {0.2f, 11.764}, {0.5f, 45.565}, {0.9f, 79.7426}, {1.0f, 89.33}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_NEAR(NTC_Voltage2Temperature(c.v), c.t, 2e-4);
    }
}

}  // namespace
