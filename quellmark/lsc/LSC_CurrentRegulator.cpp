#include "lsc/LSC_CurrentRegulator.h"

#include "lsc/MonitorFilters.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

void LSC_CurrentRegulator() {}

// Grid voltage monitor, every line-side Task1 after the PLL: ripple of the
// voltage vector against its allowance, the tracked voltage peak, and the line
// voltages in the frame turning with the negated grid angle (there the negative
// sequence stands still and the positive sequence turns at twice the grid
// frequency).
void GridMonitor_Task1() {
    const float setpoint = (lsc_PllProven != 0 && lsc_IRegEnb != 0) ? gParam.grid_PhaseImbSetpointRun
                                                                   : gParam.grid_PhaseImbSetpointIdle;
    Monitor_RippleAndPeak(grid_Vd, lsc_AcVoltMag, lsc_PllVqErr, dt1Lsc, gParam.grid_VdqErrFilBw,
                          gParam.grid_VdqImbFilBw, gParam.grid_AcVoltPeakRiseBw, gParam.grid_AcVoltPeakFallBw,
                          setpoint, gParam.grid_PhaseImbRefOffset, lsc_VlnInRcp, lsc_VdLineErr, lsc_VdErrFil,
                          lsc_VqErrFil, lsc_VdVqImb, lsc_VdqImbFil, lsc_AcVoltPeak, grid_PhaseImbSetpoint,
                          grid_PhaseImbRef, grid_PhaseImb);

    // Line-voltage Clarke transform turned forward by the grid angle, in double.
    const double s = lsc1_SinCosFbk.Sin;
    const double c = lsc1_SinCosFbk.Cos;
    lsc_Hrm2Vd = (0.6666666666666666 * c) * lsc_Vab + (0.3333333333333333 * c) * lsc_Vbc +
                 (-0.577350269 * s) * lsc_Vbc;
    lsc_Hrm2Vq = (0.6666666666666666 * s) * lsc_Vab + (0.3333333333333333 * s) * lsc_Vbc +
                 (0.577350269 * c) * lsc_Vbc;
}
