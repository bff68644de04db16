#include "lsc/PosNegSeq.h"

#include "control/ControlFaults.h"
#include "control/DqTransformation.h"
#include "lsc/MonitorFilters.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

// Decoupled double synchronous frame, split of one voltage vector given in the
// positive frame (vd, vq; c, s = cos 2*theta, sin 2*theta of the frame angle) with the
// filtered sequences of the previous run (posD, posQ, negD, negQ):
// the positive sequence is the input less the negative sequence turned back by
// 2*theta; the negative sequence (frame turning with -theta) is the residual of the
// filtered positive sequence turned forward by 2*theta.
static void PosNegSeq_Split(float vd, float vq, float c, float s, float posD, float posQ, float negD, float negQ,
                            float& pd, float& pq, float& nd, float& nq) {
    pd = vd - (s * negQ + c * negD);
    pq = vq - (c * negQ - s * negD);
    const float ed = vd - posD;
    const float eq = vq - posQ;
    nd = c * ed - s * eq;
    nq = c * eq + s * ed;
}

// Low-pass of the four sequence components while the grid is present; held at
// 0 without it.
static void PosNegSeq_Filter(uint32_t gate, float gain, float pd, float pq, float nd, float nq, float& posD,
                             float& posQ, float& negD, float& negQ) {
    if (gate != 0) {
        Ctl_LowPass(posD, pd, gain);
        Ctl_LowPass(posQ, pq, gain);
        Ctl_LowPass(negD, nd, gain);
        Ctl_LowPass(negQ, nq, gain);
    } else {
        posD = 0.0f;
        posQ = 0.0f;
        negD = 0.0f;
        negQ = 0.0f;
    }
}

// Grid line voltages in the grid PLL frame, every line-side Task1.
void LSC_PosNegSeq_CalGridVoltage_Task1() {
    PosNegSeq_Split(grid_Vd, grid_Vq, lsc_Cos2Ang, lsc_Sin2Ang, lsc_VdPosFil, lsc_VqPosFil, lsc_VdNegFil,
                    lsc_VqNegFil, lsc_VdPos, lsc_VqPos, lsc_VdNeg, lsc_VqNeg);
    PosNegSeq_Filter(lsc_AcLinePres, gParam.grid_SeqDecoupFilBw * dt1Lsc, lsc_VdPos, lsc_VqPos, lsc_VdNeg,
                     lsc_VqNeg, lsc_VdPosFil, lsc_VqPosFil, lsc_VdNegFil, lsc_VqNegFil);
}

// Stator voltages in the stator PLL frame, every rotor-side Task1 (doubly-fed
// mode); then the Task2 negative-sequence compensation turned into the
// positive frame for the rotor current feedback (A).
void Stator_PosNegVoltage_Task1() {
    PosNegSeq_Split(stator_VdFbk, stator_VqFbk, stator_Cos2Ang, stator_Sin2Ang, stator_VdPosFil, stator_VqPosFil,
                    stator_VdNegFil, stator_VqNegFil, stator_VdPos, stator_VqPos, stator_VdNeg, stator_VqNeg);
    PosNegSeq_Filter(lsc_AcLinePres, gParam.grid_SeqDecoupFilBw * dt1Gsc, stator_VdPos, stator_VqPos,
                     stator_VdNeg, stator_VqNeg, stator_VdPosFil, stator_VqPosFil, stator_VdNegFil,
                     stator_VqNegFil);

    const float c = stator_Cos2Ang;
    const float s = stator_Sin2Ang;
    gsc_IdFbkComp = c * gsc_IdNegFbkComp + s * gsc_IqNegFbkComp;
    gsc_IqFbkComp = c * gsc_IqNegFbkComp - s * gsc_IdNegFbkComp;
}

// Stator sequence magnitudes (once the stator PLL is enabled), the
// negative-sequence high flag, and the rotor current compensation (A): a
// vector at right angles to the negative-sequence voltage that grows with its
// excess over the high level.
void Stator_PosNegVoltage_Task2() {
    if (stator_PllEnb != 0) {
        Monitor_SequenceMagnitudes(stator_VdPosFilT2, stator_VqPosFilT2, stator_VdNegFilT2, stator_VqNegFilT2,
                                   gParam.grid_NegSeqT2FilBw * dt2, stator_VMagPos, stator_VdNegT2Fil,
                                   stator_VqNegT2Fil, stator_VMagNeg);
    } else {
        stator_VMagNeg = 0.0f;
        stator_VMagPos = 0.0f;
        stator_VqNegT2Fil = 0.0f;
        stator_VdNegT2Fil = 0.0f;
    }

    stator_NegVoltHi = (stator_VMagNeg >= gParam.grid_NegSeqHiLvl) ? 1u : 0u;

    // A zero magnitude has no direction: no compensation (reachable only with a
    // high level of 0 or below).
    if (stator_NegVoltHi != 0 && stator_VMagNeg > 0.0f) {
        const float k = (stator_VMagNeg - gParam.grid_NegSeqHiLvl) * gParam.gsc_NegSeqCompGain;
        gsc_IdNegFbkComp = (stator_VqNegT2Fil / stator_VMagNeg) * k;
        gsc_IqNegFbkComp = -(stator_VdNegT2Fil / stator_VMagNeg) * k;
    } else {
        gsc_IdNegFbkComp = 0.0f;
        gsc_IqNegFbkComp = 0.0f;
    }
}

// Measured grid phase-to-neutral voltages (when fitted), every Task2: sequence
// decomposition in the frame 30 degrees behind the grid PLL, and the zero-sequence
// voltage supervision.
void Grid_PosNegSeq_Cal_Task2() {
    if (gParam.grid_PhaseVoltMeasEnb == 0) return;

    // Frame angle, rad, in [0, 2*pi).
    Grid_PhaseAngElecFbk = lsc_AngElecFbk - 0.5235987756;
    Grid_PhaseAngElecFbk = math_Modulo2Pi(Grid_PhaseAngElecFbk);
    gSinCos_SinCos(stator2_SinCosFbk, Grid_PhaseAngElecFbk);
    Grid_PhaseCosAngFbk = stator2_SinCosFbk.Cos;
    Grid_PhaseSinAngFbk = stator2_SinCosFbk.Sin;
    Grid_PhaseCos2Ang = 2.0f * Grid_PhaseCosAngFbk * Grid_PhaseCosAngFbk - 1.0f;
    Grid_PhaseSin2Ang = 2.0f * Grid_PhaseCosAngFbk * Grid_PhaseSinAngFbk;

    PosNegSeq_Split(Grid_VdnFbk, Grid_VqnFbk, Grid_PhaseCos2Ang, Grid_PhaseSin2Ang, Grid_PhaseVdPosFil,
                    Grid_PhaseVqPosFil, Grid_PhaseVdNegFil, Grid_PhaseVqNegFil, Grid_PhaseVdPos, Grid_PhaseVqPos,
                    Grid_PhaseVdNeg, Grid_PhaseVqNeg);

    // Zero-sequence magnitude (V): no estimator, the record holds 0.
    Grid_V0nAveDFT.Mag = 0.0f;
    Grid_V0nMag = Grid_V0nAveDFT.Mag;

    PosNegSeq_Filter(lsc_AcLinePres, gParam.grid_SeqDecoupFilBw * dt2, Grid_PhaseVdPos, Grid_PhaseVqPos,
                     Grid_PhaseVdNeg, Grid_PhaseVqNeg, Grid_PhaseVdPosFil, Grid_PhaseVqPosFil, Grid_PhaseVdNegFil,
                     Grid_PhaseVqNegFil);
    if (lsc_AcLinePres != 0)
        Ctl_LowPass(Grid_PhaseV0Fil, Grid_V0nMag, gParam.grid_ZeroSeqFilBw * dt2);
    else
        Grid_PhaseV0Fil = 0.0f;

    Grid_PhaseVMagPos = Ctl_Magnitude(Grid_PhaseVdPosFil, Grid_PhaseVqPosFil);
    Grid_PhaseVMagNeg = Ctl_Magnitude(Grid_PhaseVdNegFil, Grid_PhaseVqNegFil);

    // Zero-sequence voltage high while the line side runs in the doubly-fed mode.
    if (lsc_Running != 0 && gsc_LowSpeedModeAct == 0 &&
        Grid_PhaseV0Fil > gParam.grid_ZeroSeqHiLvl * lsc_VPhaseMag) {
        Grid_PhaseZeroVoltHi = 1;
        if (Monitor_TimerPassed(LSC_VoltZeroHiTripTimer, dt2, gParam.grid_ZeroSeqTrpTime))
            Fault_PushTask2Fault(Fault_GridZeroVoltHiTrip);
    } else {
        LSC_VoltZeroHiTripTimer = 0.0f;
    }
}
