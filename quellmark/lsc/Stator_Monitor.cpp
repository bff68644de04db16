#include "lsc/Stator_Monitor.h"

#include "lsc/MonitorFilters.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

// Stator voltage monitor, every rotor-side Task1 in the doubly-fed mode after
// the stator PLL: ripple of the voltage vector against its allowance and the
// tracked voltage peak.
void Stator_Monitor_Task1() {
    const float setpoint = (stator_PllProven != 0 && gsc_Running_DFIG != 0) ? gParam.stator_PhaseImbSetpointRun
                                                                             : gParam.stator_PhaseImbSetpointIdle;
    stator1_VMagUp = Monitor_RippleAndPeak(
        stator_VdFbk, stator_VMag, stator_PllVqErr, dt1Gsc, gParam.stator_VdqErrFilBw, gParam.stator_VdqImbFilBw,
        gParam.stator_VMagPeakRiseBw, gParam.stator_VMagPeakFallBw, setpoint, gParam.stator_PhaseImbRefOffset,
        stator1_VlnInRcp, stator1_VdErr, stator_VdErrFil, stator_VqErrFil, stator_VdVqImb, stator_VdqImbFil,
        stator_VMagPeak, stator1_PhaseImbSetpoint, stator_PhaseImbRef, stator_PhaseImb);
}
