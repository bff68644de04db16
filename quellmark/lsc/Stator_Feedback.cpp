#include "lsc/Stator_Feedback.h"

#include <cstdint>

#include "control/ControlFaults.h"
#include "control/DqTransformation.h"
#include "control/ControlIdioms.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

// An over-current delay: above its level the timer runs and, once past the
// delay, the trip is raised on every run (timer held at the delay); at or
// below the level the timer restarts.
static void statorOverCurrentDelay(bool above, float& timer, float delay, uint32_t fault) {
    if (above) {
        timer = timer + dt2;
        if (timer > delay) {
            Fault_PushTask2Fault(fault);
            timer = delay;
        }
    } else {
        timer = 0;
    }
}

// A phase trip on the signed phase current (negative half-waves never count).
static void statorPhaseOverCurrent(float current, float& timer, uint32_t fault) {
    statorOverCurrentDelay(current > gParam.stator_PhaseOcTrpLvl, timer, gParam.stator_PhaseOcTrpTime, fault);
}

void Stator_ProcessFeedback_Task2() {
    // Filtered sum of the squared stator phase currents, A².
    const float squareSum = stator_Ib2T2 + stator_Ia2T2 + stator_Ic2T2;
    Ctl_LowPass(stator_I2SumFil, squareSum, gParam.stator_I2SumFilBw * dt2);

    // Current with the stator contactor commanded open (doubly-fed mode).
    if (gsc_LowSpeedModeAct == 0 && gStatorContactor_OnCmd == 0)
        statorOverCurrentDelay(stator_I2SumFil > gParam.stator_OverCurrentLvl * gParam.stator_OverCurrentLvl,
                               stator_OverCurrentdelayTimer, gParam.stator_OverCurrentTrpTime,
                               Fault_StatorOverCurrentTrip);

    // Phase trips, suspended during fault ride-through and for the hold time
    // after it.
    if (FRT_Action != 0) {
        stator_OverCurrent_FRTdelayTimer = 0;
        stator_OverCurrentAdelayTimer = 0;
        stator_OverCurrentBdelayTimer = 0;
        stator_OverCurrentCdelayTimer = 0;
        return;
    }
    stator_OverCurrent_FRTdelayTimer = stator_OverCurrent_FRTdelayTimer + dt2;
    if (stator_OverCurrent_FRTdelayTimer >= gParam.stator_PhaseOcFrtHoldTime) {
        stator_OverCurrent_FRTdelayTimer = gParam.stator_PhaseOcFrtHoldTime;
        statorPhaseOverCurrent(stator_Ia, stator_OverCurrentAdelayTimer, Fault_Stator_OverCurrentATrip);
        statorPhaseOverCurrent(stator_Ib, stator_OverCurrentBdelayTimer, Fault_Stator_OverCurrentBTrip);
        statorPhaseOverCurrent(stator_Ic, stator_OverCurrentCdelayTimer, Fault_Stator_OverCurrentCTrip);
    }
}

// Slots of the turbine-load phase-a ring.
static constexpr uint32_t kTurbineLoadRingSize = sizeof(TurbineLoad_IaZ) / sizeof(TurbineLoad_IaZ[0]);

// Turbine-load phase b synthesised from the delayed phase-a samples, and the
// load current in the grid PLL frame, A.
static void turbineLoadCurrent() {
    // Age of the oldest sample, runs; the ring cannot hold more than its size.
    uint32_t oldestAge = gParam.load_IbDelaySamples;
    if (oldestAge > kTurbineLoadRingSize - 1) oldestAge = kTurbineLoadRingSize - 1;
    const uint32_t slots = oldestAge + 1;

    uint32_t newest = TurbineLoad_IaZ_CntPointCNT + 1;
    if (newest > oldestAge) newest = 0;
    TurbineLoad_IaZ_CntPointCNT = newest;
    TurbineLoad_IaZ[newest] = TurbineLoad_Ia;

    const float oldest = TurbineLoad_IaZ[(newest + 1) % slots];
    const float secondOldest = TurbineLoad_IaZ[(newest + 2) % slots];
    TurbineLoad_Ib = oldest + (secondOldest - oldest) * gParam.load_IbInterpWeight;

    const float offset = gParam.grid_MediumVoltageCfg != 0 ? gParam.grid_MvAngleOffset : 0.0f;
    SinCosPair frame;
    gSinCos_SinCos(frame, static_cast<float>(math_Modulo2Pi(offset + lsc_AngElecFbk)));
    math_Transformation_Phase2Dq(frame, TurbineLoad_IdFbk, TurbineLoad_IqFbk, TurbineLoad_Ia, TurbineLoad_Ib);
}

void StatorCurrentFbkCalcT2() {
    // Stator sensors fitted: the rotor-side feedback writes the stator currents.
    if (gParam.stator_CtFitted != 0) return;

    if (gParam.load_CtFitted != 0) turbineLoadCurrent();

    // Grid-side current in the PLL frame turned by P[1139], A.
    SinCosPair frame;
    gSinCos_SinCos(frame, math_Modulo2Pi(lsc_AngElecFbk + gParam.grid_IFbkAngOffset));
    math_Transformation_Phase2Dq(frame, Grid_IdFbk, Grid_IqFbk, Grid_Ia, Grid_Ib);

    float loadD = 0, loadQ = 0;
    if (gParam.load_CtFitted != 0 && TurbineLoad_CTErr == 0) {
        loadD = TurbineLoad_IdFbk;
        loadQ = TurbineLoad_IqFbk;
    }

    // Stator current: grid-side current at the converter's voltage level minus
    // the line-converter current, plus the load; the filter capacitor's
    // reactive current on q.
    stator_IdFbk = ((MediumVoltageRatio * Grid_IdFbk * gConcentrationMediumRatio - lsc_IdFbk) + loadD) *
                   gParam.stator_IFbkCalcSign;
    stator_IqFbk = ((lsc_IqHrmFCal + (MediumVoltageRatio * Grid_IqFbk * gConcentrationMediumRatio - lsc_IqFbk)) +
                    loadQ) *
                   gParam.stator_IFbkCalcSign;

    // Back to phases at the PLL angle plus P[908].
    gSinCos_SinCos(frame, lsc_AngElecFbk + gParam.stator_IFbkCalcAngOffset);
    math_Transformation_Dq2Phase(frame, stator_Ia, stator_Ib, stator_IdFbk, stator_IqFbk);
    stator_Ic = -(stator_Ib + stator_Ia);
}
