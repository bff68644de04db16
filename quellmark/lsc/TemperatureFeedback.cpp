/*
 * Filters the ambient, power-module, inductor and cabinet temperatures and raises or withdraws
 * faults from the filtered values. A Task3 pass filters the sensors, derives module extremes and
 * spreads, compares them with trip and alarm levels, and moves the spread thresholds before
 * applying them. Filter outputs, timers and moving thresholds are shared state variables that
 * carry over between passes. Filters and timers advance by dt3, so the pass has to run once per
 * Task3 period. The sensing configuration decides whether the module extremes, the per-phase core
 * sensors or both are supervised.
 */
#include "lsc/TemperatureFeedback.h"

#include <cmath>
#include <cstdint>

#include "control/ControlEvent.h"
#include "control/ControlFaults.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

void Protection_Temperature_Task2() {}

namespace {

// Task3 first-order low-pass of a temperature channel: gain dt3 × bandwidth,
// at most 1, the step formed in double and stored as float.
void temperatureLowPass(float& y, float x, float bandwidth) {
    float k = dt3 * bandwidth;
    // A gain above 1 would step past the input; at exactly 1 the output follows it. With y = 20, x
    // = 30 and k = 0.1 the new y is 21.
    if (k > 1.0f) k = 1.0f;
    y = static_cast<float>(static_cast<double>(y) + static_cast<double>(k) * static_cast<double>(x - y));
}

// Hottest of three phase sensors; ties go to C over the larger of A and B, and to A over B.
float hottestOfThree(float a, float b, float c) {
    const float ab = a >= b ? a : b;
    return c >= ab ? c : ab;
}

// Coolest of three phase sensors, with the same tie order.
float coolestOfThree(float a, float b, float c) {
    const float ab = a <= b ? a : b;
    return c <= ab ? c : ab;
}

// One per-phase core sensor of a bridge and its faults.
struct CoreSensor {
    // The timers are references to state variables, so counting persists between runs although the
    // CoreSensor tables are rebuilt on each one, and they stay writable through a const
    // CoreSensor.
    const int32_t& wireErr;  // driver wire-error flag
    float& wireTimer;        // s
    float& coreTimer;        // s
    const float& coreFill;   // °C
    uint32_t wireAlarm;
    uint32_t coreTrip;
};

// Supervision of the three core sensors of a bridge: a driver wire error
// suppresses the phase's core check and raises its alarm after P[1329];
// otherwise a core fill above the level for P[1330] raises the core trip.
// Wire errors on all three phases trip at once.
void superviseCoreSensors(const CoreSensor (&phases)[3], float level, uint32_t allWiresTrip) {
    for (const CoreSensor& s : phases) {
        if (s.wireErr != 0) {
            // Once the wire error is gone, a hot core has to build up its whole delay again.
            s.coreTimer = 0.0f;
            s.wireTimer += dt3;
            if (s.wireTimer >= gParam.temp_NtcWireErrAlmTime) {
                // Holding the timer at the limit keeps it from growing and raises the alarm again
                // on each run while the error lasts. With dt3 = 0.5 s and a limit of 2 s, the
                // fourth consecutive run is the first to raise it.
                s.wireTimer = gParam.temp_NtcWireErrAlmTime;
                Fault_PushTask2Fault(s.wireAlarm);
            }
        } else {
            s.wireTimer = 0.0f;
            // The alarm is withdrawn on the first run without the error; the core trip below is
            // not withdrawn here.
            Fault_PopTask2Fault(s.wireAlarm);
            if (s.coreFill > level) {
                s.coreTimer += dt3;
                if (s.coreTimer >= gParam.temp_CoreNtcTrpTime) {
                    s.coreTimer = gParam.temp_CoreNtcTrpTime;
                    Fault_PushTask2Fault(s.coreTrip);
                }
            } else {
                // One run at or below the level restarts the delay, so only an unbroken excess
                // trips.
                s.coreTimer = 0.0f;
            }
        }
    }
    // With all three wires in error no phase gets a core check, so the bridge trips without
    // waiting for the alarm delay.
    if (phases[0].wireErr != 0 && phases[1].wireErr != 0 && phases[2].wireErr != 0)
        Fault_PushTask2Fault(allWiresTrip);
}

// Module spread check of one bridge against its moving threshold; the state
// event carries the spread and the threshold.
void checkModuleSpread(float& spread, float& threshold, uint32_t fault, uint32_t event) {
    // Between the clear level and the threshold neither branch runs, so the fault and its event
    // keep their state. With a threshold of 15 and a clear level of 10, a spread of 16 raises the
    // fault, 12 leaves it as it was and 9 withdraws it.
    if (spread > threshold) {
        // Unlike the fault, this flag is not held through the band between the two levels: it
        // reports only a spread above its threshold in the current pass.
        g_PowerModuleTempDiffFault = 1;
        Fault_PushTask3Fault(fault);
        PushEvent2(event, &spread, &threshold);
    } else if (spread < gParam.temp_ModuleTempDiffClrLvl) {
        Fault_PopTask3Fault(fault);
        PopEvent2(event, &spread, &threshold);
    }
}

// Three-phase spread check of one bridge; raised only, never cleared here.
void checkThreePhaseSpread(float& spread, float threshold, uint32_t fault, uint32_t event) {
    if (spread > threshold) {
        g_PowerModuleTempDiffFault = 1;
        Fault_PushTask3Fault(fault);
        PushEvent1(event, &spread);
    }
}

}  // namespace

// The levels are expected to descend from trip to alarm to alarm clear, since the first match
// wins. With 100, 90 and 85, a reading of 92 raises the alarm, 87 leaves it unchanged and 84
// withdraws it; 101 raises the trip alone. The trip is not withdrawn here.
void PowerModule_OverTemperatureProtection(uint32_t tripCode, uint32_t alarmCode, float temperature) {
    if (temperature > gParam.temp_ModuleOverTempTrpLvl)
        Fault_PushTask3Fault(tripCode);
    else if (temperature > gParam.temp_ModuleOverTempAlmLvl)
        Fault_PushTask3Fault(alarmCode);
    else if (temperature < gParam.temp_ModuleOverTempAlmClrLvl)
        Fault_PopTask3Fault(alarmCode);
}

// The wire-break level has to be the lowest and is tested first, because a reading that low would
// also satisfy the trip and alarm comparisons and be reported as a cold module. Only the alarm is
// withdrawn, once the reading rises above its clear level.
void PowerModule_UnderTemperatureProtection(uint32_t tripCode, uint32_t alarmCode, uint32_t wireBreakCode,
                                            float temperature) {
    if (temperature < gParam.temp_NtcWireBreakLvl)
        Fault_PushTask3Fault(wireBreakCode);
    else if (temperature < gParam.temp_ModuleUnderTempTrpLvl)
        Fault_PushTask3Fault(tripCode);
    else if (temperature < gParam.temp_ModuleUnderTempAlmLvl)
        Fault_PushTask3Fault(alarmCode);
    else if (temperature > gParam.temp_ModuleUnderTempAlmClrLvl)
        Fault_PopTask3Fault(alarmCode);
}

// A quadratic fit per voltage segment. For v = 0.2 the second segment gives 55.04 - 10.816 -
// 32.46, about 11.8 °C; for v = 0.5 the third gives 51.5 - 3.135 - 2.8, about 45.6 °C. Some
// products are formed in float and others in double, so regrouping the terms can change the last
// digits.
float NTC_Voltage2Temperature(float v) {
    const double x = v;
    double t;
    if (x < 0.137)
        t = 710.4 * v + static_cast<double>(-1866.0f * v * v) - 62.76;
    else if (x > 0.137 && x < 0.34)
        t = 275.2 * v + (-270.4 * v) * v - 32.46;
    else if (x > 0.34 && x < 0.9)
        t = static_cast<double>(103.0f * v) + (-12.54 * v) * v - 2.8;
    else
        t = -88.63 * v + (91.98 * v) * v + 85.98;
    return static_cast<float>(t);
}

// One third of the loss is attributed to the phase, as if the three phases shared it equally. With
// a reading of 60, a loss of 3000 and a factor of 0.01, the result is 60 + 30 / 3 = 70.
// GSCPhaseB_MaxTemperature has to be up to date before the call.
void Feedback_NTCTemperature() {
    // Rotor-side case temperature from the hottest phase-B reading and the power loss.
    GSC_Casetemperature = static_cast<float>(static_cast<double>(GSCPhaseB_MaxTemperature) +
                                             static_cast<double>(Gsc_PowerLoss * gParam.temp_GscCaseRth) / 3.0);
}

void Protection_Temperature_Task3() {
    const float bw = gParam.temp_FilBw;

    // 1. Ambient temperature.
    temperatureLowPass(g_AmbientTemperatureFill, g_AmbientTemperature, gParam.temp_AmbientFilBw);
    // The high and low chains below are evaluated separately on this one filtered value. In each,
    // a reading between the alarm level and its clear level changes nothing, which stops the alarm
    // from toggling; the trips are not withdrawn here.
    const float ambient = g_AmbientTemperatureFill;
    if (ambient > gParam.temp_AmbientHighTrpLvl)
        Fault_PushTask2Fault(Fault_AmbientTemperatureHighTrip);
    else if (ambient > gParam.temp_AmbientHighAlmLvl)
        Fault_PushTask2Fault(Fault_AmbientTemperatureHighAlarm);
    else if (ambient < gParam.temp_AmbientHighAlmClrLvl)
        Fault_PopTask2Fault(Fault_AmbientTemperatureHighAlarm);
    if (ambient < gParam.temp_AmbientLowTrpLvl)
        Fault_PushTask2Fault(Fault_AmbientTemperatureLowTrip);
    else if (ambient < gParam.temp_AmbientLowAlmLvl)
        Fault_PushTask2Fault(Fault_AmbientTemperatureLowAlarm);
    else if (ambient > gParam.temp_AmbientLowAlmClrLvl)
        Fault_PopTask2Fault(Fault_AmbientTemperatureLowAlarm);

    // 2. Per-phase core sensors, line side then rotor side.
    temperatureLowPass(gFeedback_LSC_CoreNTCAFill, gFeedback_LSC_CoreNTCA, bw);
    temperatureLowPass(gFeedback_LSC_CoreNTCBFill, gFeedback_LSC_CoreNTCB, bw);
    temperatureLowPass(gFeedback_LSC_CoreNTCCFill, gFeedback_LSC_CoreNTCC, bw);
    temperatureLowPass(gFeedback_GSC_CoreNTCAFill, gFeedback_GSC_CoreNTCA, bw);
    temperatureLowPass(gFeedback_GSC_CoreNTCBFill, gFeedback_GSC_CoreNTCB, bw);
    temperatureLowPass(gFeedback_GSC_CoreNTCCFill, gFeedback_GSC_CoreNTCC, bw);

    // 3. Module extremes from the core sensors when they are the only sensing.
    if (gParam.temp_NtcConfig == 3) {
        // The inputs are already filtered and the extremes are filtered again in step 4, so those
        // outputs lag the core sensors by two stages. If all three sensors step from 0 to 100 with
        // k = 0.1, the first pass gives 10 here and 1 after step 4.
        gFeedback_NTCGridMax =
            hottestOfThree(gFeedback_LSC_CoreNTCAFill, gFeedback_LSC_CoreNTCBFill, gFeedback_LSC_CoreNTCCFill);
        gFeedback_NTCGridMin =
            coolestOfThree(gFeedback_LSC_CoreNTCAFill, gFeedback_LSC_CoreNTCBFill, gFeedback_LSC_CoreNTCCFill);
        gFeedback_NTCRotorMax =
            hottestOfThree(gFeedback_GSC_CoreNTCAFill, gFeedback_GSC_CoreNTCBFill, gFeedback_GSC_CoreNTCCFill);
        gFeedback_NTCRotorMin =
            coolestOfThree(gFeedback_GSC_CoreNTCAFill, gFeedback_GSC_CoreNTCBFill, gFeedback_GSC_CoreNTCCFill);
        // In this configuration the phase-B input of the case calculation is the hottest of all
        // three phases. It has to be set before the call below, which reads it.
        GSCPhaseB_MaxTemperature =
            gFeedback_NTCRotorMax >= gFeedback_NTCRotorMin ? gFeedback_NTCRotorMax : gFeedback_NTCRotorMin;
        Feedback_NTCTemperature();
    }

    // 4. Module extremes, chopper and crowbar switches, spreads and the overall maximum.
    temperatureLowPass(gFeedback_NTCGridMaxFill, gFeedback_NTCGridMax, bw);
    temperatureLowPass(gFeedback_NTCGridMinFill, gFeedback_NTCGridMin, bw);
    temperatureLowPass(gFeedback_NTCRotorMaxFill, gFeedback_NTCRotorMax, bw);
    temperatureLowPass(gFeedback_NTCRotorMinFill, gFeedback_NTCRotorMin, bw);
    temperatureLowPass(gFeedback_ChopperIgbtTemperatureFill, gFeedback_ChopperIgbtTemperature, bw);
    temperatureLowPass(gFeedback_ChopperNTCTemperatureReservedFill, gFeedback_ChopperNTCTemperatureReserved, bw);
    temperatureLowPass(gFeedback_NTCCrowbarUpIgbtTemperatureFill, gFeedback_NTCCrowbarUpIgbtTemperature, bw);
    temperatureLowPass(gFeedback_NTCCrowbarDownIgbtTemperatureFill, gFeedback_NTCCrowbarDownIgbtTemperature, bw);
    // The spread is built from the extremes before their own step 4 filtering, which avoids adding
    // that lag to it.
    temperatureLowPass(gFeedback_NTCGridMaxDiffFil, std::fabs(gFeedback_NTCGridMax - gFeedback_NTCGridMin), bw);
    temperatureLowPass(gFeedback_NTCRotorMaxDiffFil, std::fabs(gFeedback_NTCRotorMax - gFeedback_NTCRotorMin), bw);
    // The hotter side is picked before filtering, so a changeover between line and rotor side is
    // smoothed instead of making the overall maximum jump.
    temperatureLowPass(gFeedback_NTCTemperatureMax,
                       gFeedback_NTCGridMax >= gFeedback_NTCRotorMax ? gFeedback_NTCGridMax : gFeedback_NTCRotorMax,
                       bw);
    // The three-phase extremes are separate inputs; step 3 does not rebuild them from the core
    // sensors.
    temperatureLowPass(gFeedback_NTCGrid3PhaseMaxDiffFil,
                       std::fabs(gFeedback_NTCGrid3PhaseMax - gFeedback_NTCGrid3PhaseMin), bw);
    temperatureLowPass(gFeedback_NTCRotor3PhaseMaxDiffFil,
                       std::fabs(gFeedback_NTCRotor3PhaseMax - gFeedback_NTCRotor3PhaseMin), bw);

    // 5. Module over- and under-temperature checks.
    if (gParam.temp_NtcConfig != 3) {
        // The hottest reading feeds the over-temperature check and the coolest the
        // under-temperature check, so one module out of range is enough. In configuration 3 the
        // extremes are only core-sensor values, and step 6 applies its own level and delay to
        // those.
        PowerModule_OverTemperatureProtection(Fault_GridOverTemperatureTrip, Fault_GridOverTemperatureAlarm,
                                              gFeedback_NTCGridMaxFill);
        PowerModule_UnderTemperatureProtection(Fault_GridUnderTemperatureTrip, Fault_GridUnderTemperatureAlarm,
                                               Fault_GridNTCwireTrip, gFeedback_NTCGridMinFill);
        PowerModule_OverTemperatureProtection(Fault_RotorOverTemperatureTrip, Fault_RotorOverTemperatureAlarm,
                                              gFeedback_NTCRotorMaxFill);
        PowerModule_UnderTemperatureProtection(Fault_RotorUnderTemperatureTrip, Fault_RotorUnderTemperatureAlarm,
                                               Fault_RotorNTCwireTrip, gFeedback_NTCRotorMinFill);
    }

    // 6. Per-phase core sensors: driver wire errors and core over-temperature.
    if (gParam.temp_NtcConfig == 1 || gParam.temp_NtcConfig == 3) {
        // The entries are matched to CoreSensor by position. The two timers share a type, as do
        // the two fault codes, so a swapped pair would still compile.
        const CoreSensor gsc[3] = {
            {GSC_NtcA_DrvWireErr, GSC_NtcA_DrvWireErrTimer, GSC_CoreNTCAFaultTimer, gFeedback_GSC_CoreNTCAFill,
             Fault_GSC_NtcA_DrvWireErrAlarm, Fault_GSC_PowerModuleA_CoreOTTrip},
            {GSC_NtcB_DrvWireErr, GSC_NtcB_DrvWireErrTimer, GSC_CoreNTCBFaultTimer, gFeedback_GSC_CoreNTCBFill,
             Fault_GSC_NtcB_DrvWireErrAlarm, Fault_GSC_PowerModuleB_CoreOTTrip},
            {GSC_NtcC_DrvWireErr, GSC_NtcC_DrvWireErrTimer, GSC_CoreNTCCFaultTimer, gFeedback_GSC_CoreNTCCFill,
             Fault_GSC_NtcC_DrvWireErrAlarm, Fault_GSC_PowerModuleC_CoreOTTrip},
        };
        superviseCoreSensors(gsc, gParam.temp_GscCoreNtcTrpLvl, Fault_GSC_Ntc_DrvWireErr);
        const CoreSensor lsc[3] = {
            {LSC_NtcA_DrvWireErr, LSC_NtcA_DrvWireErrTimer, LSC_CoreNTCAFaultTimer, gFeedback_LSC_CoreNTCAFill,
             Fault_LSC_NtcA_DrvWireErrAlarm, Fault_LSC_PowerModuleA_CoreOTTrip},
            {LSC_NtcB_DrvWireErr, LSC_NtcB_DrvWireErrTimer, LSC_CoreNTCBFaultTimer, gFeedback_LSC_CoreNTCBFill,
             Fault_LSC_NtcB_DrvWireErrAlarm, Fault_LSC_PowerModuleB_CoreOTTrip},
            {LSC_NtcC_DrvWireErr, LSC_NtcC_DrvWireErrTimer, LSC_CoreNTCCFaultTimer, gFeedback_LSC_CoreNTCCFill,
             Fault_LSC_NtcC_DrvWireErrAlarm, Fault_LSC_PowerModuleC_CoreOTTrip},
        };
        superviseCoreSensors(lsc, gParam.temp_LscCoreNtcTrpLvl, Fault_LSC_Ntc_DrvWireErr);
    }

    // 7. Module and three-phase spreads against thresholds that move toward
    //    their run or idle targets.
    const float thrBw = gParam.temp_ModuleDiffLvlFilBw;
    // The run level applies only while the bridge is switching and its fan is commanded on; with
    // either missing, the idle level is the target.
    const bool lscCooledRun = lsc_PwmEnb != 0 && io_FanOnCmd != 0;
    // With separate fans the rotor side follows its own fan command, otherwise the common one.
    const uint32_t rotorFan = gParam.temp_SeparateFanEnb != 0 ? io_RotorFanOnCmd : io_FanOnCmd;
    const bool gscCooledRun = gsc_PwmEnb != 0 && rotorFan != 0;

    // Filtering the threshold makes it glide when the fan or the bridge switches, instead of
    // jumping past the present spread. From 10 toward 20 with k = 0.1 it goes 11, then 11.9. It is
    // moved before the check, so the check uses this pass's value.
    temperatureLowPass(lsc_MaxPowerModuleTempDiffThr,
                       lscCooledRun ? gParam.temp_ModuleTempDiffLvlRun : gParam.temp_ModuleTempDiffLvl, thrBw);
    // Cleared once ahead of the four spread checks, which only ever set it; clearing it between
    // them would lose an earlier result.
    g_PowerModuleTempDiffFault = 0;
    checkModuleSpread(gFeedback_NTCGridMaxDiffFil, lsc_MaxPowerModuleTempDiffThr, Fault_GridModuleTemperatureDiff,
                      Event_LSC_ModuleTemperatureDiffTrip);

    temperatureLowPass(gsc_MaxPowerModuleTempDiffThr,
                       gscCooledRun ? gParam.temp_ModuleTempDiffLvlRun : gParam.temp_ModuleTempDiffLvl, thrBw);
    checkModuleSpread(gFeedback_NTCRotorMaxDiffFil, gsc_MaxPowerModuleTempDiffThr, Fault_RotorModuleTemperatureDiff,
                      Event_GSC_ModuleTemperatureDiffTrip);

    temperatureLowPass(lsc_3PhaseMaxPowerModuleTempDiffThr,
                       lscCooledRun ? gParam.temp_Module3PhDiffLvlRun : gParam.temp_Module3PhDiffLvl, thrBw);
    checkThreePhaseSpread(gFeedback_NTCGrid3PhaseMaxDiffFil, lsc_3PhaseMaxPowerModuleTempDiffThr,
                          Fault_GridModule3PhaseTemperatureDiff, Event_Z2_LSC_Module3PhaseTemperatureDiffTrip);

    // Near synchronous speed the rotor-side phases load unevenly: a higher threshold.
    float gsc3PhTarget = gParam.temp_Module3PhDiffLvl;
    if (gscCooledRun) {
        // The band is inclusive on both sides. With a synchronous speed of 1500 rpm and a band of
        // 50, 1460 rpm gets the added allowance and 1440 rpm does not. Only the target switches
        // here; the filter below still smooths the threshold.
        if (std::fabs(gsc_SpeedRpmT3 - gParam.gsc_SpeedSyncRpm) <= gParam.temp_Module3PhDiffSyncBand)
            gsc3PhTarget = gParam.temp_Module3PhDiffLvlRun + gParam.temp_Module3PhDiffSyncAdd;
        else
            gsc3PhTarget = gParam.temp_Module3PhDiffLvlRun;
    }
    temperatureLowPass(gsc_3PhaseMaxPowerModuleTempDiffThr, gsc3PhTarget, thrBw);
    checkThreePhaseSpread(gFeedback_NTCRotor3PhaseMaxDiffFil, gsc_3PhaseMaxPowerModuleTempDiffThr,
                          Fault_RotorModule3PhaseTemperatureDiff, Event_Z1_GSC_Module3PhaseTemperatureDiffTrip);

    // 8. Inductors and cabinets.
    temperatureLowPass(TempObse_LSC_PT100Fill, TempObse_LSC_PT100, bw);
    temperatureLowPass(TempObse_GSC_PT100Fill, TempObse_GSC_PT100, bw);
    temperatureLowPass(TempObse_POW_NTCHFill, TempObse_POW_NTCH, bw);
    temperatureLowPass(TempObse_COV_FANIN_NTCFill, TempObse_COV_FANIN_NTC, bw);
    temperatureLowPass(TempObse_COV_FANOUT_NTCFill, TempObse_COV_FANOUT_NTC, bw);
    temperatureLowPass(TempObse_PLC_NTCFill, TempObse_PLC_NTC, bw);
    // These two extremes cover the PLC and fan-outlet sensors; the fan-inlet sensor takes no part.
    TempObse_COV_Max =
        TempObse_PLC_NTCFill >= TempObse_COV_FANOUT_NTCFill ? TempObse_PLC_NTCFill : TempObse_COV_FANOUT_NTCFill;
    TempObse_COV_Min =
        TempObse_COV_FANOUT_NTCFill >= TempObse_PLC_NTCFill ? TempObse_PLC_NTCFill : TempObse_COV_FANOUT_NTCFill;

    // 9. Inductor and cabinet trips.
    if (TempObse_LSC_PT100Fill > gParam.temp_LscInductorHighTrpLvl)
        Fault_PushTask2Fault(Fault_LscIndunctorTemperatureHighTrip);
    // The trips in this step have no alarm stage and no delay beyond the input filter, and nothing
    // in this step withdraws them.
    if (TempObse_GSC_PT100Fill > gParam.temp_GscInductorHighTrpLvl)
        Fault_PushTask2Fault(Fault_GscIndunctorTemperatureHighTrip);
    if (TempObse_POW_NTCHFill > gParam.temp_PowerCabHighTrpLvl) Fault_PushTask2Fault(Fault_POWCabTemperatureHighTrip);

    // The fan-inlet limit is raised while the cabinet heater runs and for a hold time after.
    if (io_CabinetAutoHeaterFbk != 0) {
        COV_FANIN_TempDelta = gParam.temp_CovFanInHeaterDelta;
        COV_FANIN_TempDelaytimer = 0.0f;
    } else {
        // The raised limit stays in full until the hold time has passed, then drops in one step.
        // With a level of 50, a delta of 10 and a hold of 60 s, the limit is 60 until 60 s after
        // the heater stops and 50 from then on.
        COV_FANIN_TempDelaytimer += dt3;
        if (COV_FANIN_TempDelaytimer >= gParam.temp_CovFanInHeaterHoldTime) {
            COV_FANIN_TempDelta = 0.0f;
            COV_FANIN_TempDelaytimer = gParam.temp_CovFanInHeaterHoldTime;
        }
    }
    // Only this high trip depends on the sequence state; the low trip below applies in every
    // state.
    if (TempObse_COV_FANIN_NTCFill > COV_FANIN_TempDelta + gParam.temp_CovFanInHighTrpLvl && seq_Status != 0)
        Fault_PushTask2Fault(Fault_COV_FANINTemperatureHighTrip);
    if (TempObse_COV_FANIN_NTCFill < gParam.temp_CovFanInLowTrpLvl)
        Fault_PushTask2Fault(Fault_COV_FANINTemperatureLowTrip);
    if (TempObse_COV_FANOUT_NTCFill > gParam.temp_CovFanOutHighTrpLvl)
        Fault_PushTask2Fault(Fault_COV_FANOUTTemperatureHighTrip);
    if (TempObse_COV_FANOUT_NTCFill < gParam.temp_CovFanOutLowTrpLvl)
        Fault_PushTask2Fault(Fault_COV_FANOUTTemperatureLowTrip);
    if (TempObse_PLC_NTCFill > gParam.temp_PlcHighTrpLvl) Fault_PushTask2Fault(Fault_PLCTemperatureHighTrip);
    if (TempObse_PLC_NTCFill < gParam.temp_PlcLowTrpLvl) Fault_PushTask2Fault(Fault_PLCTemperatureLowTrip);

    // 10. Power-module heating running.
    if (io_HeatingOnCmd == 1)
        Fault_PushTask2Fault(Fault_PowerModuleHeatingActivate);
    else
        Fault_PopTask2Fault(Fault_PowerModuleHeatingActivate);
}
