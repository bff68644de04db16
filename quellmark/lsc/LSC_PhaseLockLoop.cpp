#include "lsc/LSC_PhaseLockLoop.h"

#include "control/DqTransformation.h"
#include "control/ControlIdioms.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

// x held in the window [min, max]: the maximum tested first, then the minimum.
static inline float pllWindow(float x, float max, float min) {
    if (x >= max) x = max;
    if (x <= min) x = min;
    return x;
}

// Ride-through gain lock of the grid PLL: during a deep dip with the rotor side
// running the gains are scaled down, and released once the dip has stayed
// shallow for the release time.
static void gridPllGainLock() {
    if (gParam.lsc_PllFrtLockEnb != 0 && gsc_Running != 0) {
        const float dip = 1.0f - grid_VMagPosPuT2;  // pu
        if (dip > gParam.lsc_PllFrtLockOnDipPu) {
            FRT_PLL_LockKiRatio = gParam.lsc_PllFrtLockKiRatio;
            FRT_PLL_LockKpRatio = gParam.lsc_PllFrtLockKpRatio;
            FRT_PLL_Lock_Enb = 1;
            FRT_PLL_Lock_timer = 0;
        } else if (dip < gParam.lsc_PllFrtLockOffDipPu) {
            FRT_PLL_Lock_timer = FRT_PLL_Lock_timer + dt1Lsc;
            if (FRT_PLL_Lock_timer >= gParam.lsc_PllFrtLockTime) {
                FRT_PLL_Lock_Enb = 0;
                FRT_PLL_Lock_timer = gParam.lsc_PllFrtLockTime;
                FRT_PLL_LockKiRatio = 1.0f;
                FRT_PLL_LockKpRatio = 1.0f;
            }
        }
    } else {
        FRT_PLL_LockKiRatio = 1.0f;
        FRT_PLL_LockKpRatio = 1.0f;
        FRT_PLL_Lock_Enb = 0;
        FRT_PLL_Lock_timer = gParam.lsc_PllFrtLockTime;
    }
}

void LSC_PhaseLockLoop() {
    // Drive the grid q voltage to zero (voltage vector on the negative d axis).
    lsc_PllVqErr = gParam.grid_PllPosSeqEnb != 0 ? -lsc_VqPos : -grid_Vq;

    gridPllGainLock();

    // PI on the error within the frequency window, rad/s.
    lsc_PllOmegaInt = lsc_PllOmegaInt + dt1Lsc * lsc_PllIntGain * lsc_PllVqErr * FRT_PLL_LockKiRatio;
    lsc_PllOmegaInt = pllWindow(lsc_PllOmegaInt, lsc_PllOmegaMax, lsc_PllOmegaMin);
    lsc_PllOmega = lsc_PllPrpGain * lsc_PllVqErr * FRT_PLL_LockKpRatio + lsc_PllOmegaInt;
    lsc_PllOmega = pllWindow(lsc_PllOmega, lsc_PllOmegaMax, lsc_PllOmegaMin);

    // Frame angle for the next run and the command angle one step further, rad.
    lsc1_PllDelAng = lsc_PllOmega * dt1Lsc;
    lsc_AngElecFbk = lsc_AngElecFbk + lsc1_PllDelAng;
    lsc_AngElecCmd = lsc_AngElecFbk + lsc1_PllDelAng;
    if (lsc_Task1St == 1) {
        lsc_AngElecFbk = static_cast<float>(math_Modulo2Pi(lsc_AngElecFbk));
        lsc_AngElecCmd = static_cast<float>(math_Modulo2Pi(lsc_AngElecCmd));
    }
}

void Stator_PhaseLockLoop() {
    // Stator voltage magnitude and its filtered value, V.
    stator_VMag = Ctl_Magnitude(stator_VdFbk, stator_VqFbk);
    Ctl_LowPassBounded(stator_VMagFil, stator_VMag, dt1Gsc * gParam.stator_VMagFilBw);

    stator_PllVqErr = gParam.grid_PllPosSeqEnb != 0 ? 0.0f - stator_VqPos : 0.0f - stator_VqFbk;

    gsc_IRegLim.StatorPllMaxLimBit = 0;
    gsc_IRegLim.StatorPllMinLimBit = 0;

    if (gsc_IRegEnb != 0) {
        // Own loop while the rotor current regulator runs; the window limits of
        // the frequency output are reported.
        stator1_PllOmegaInt = stator1_PllOmegaInt + dt1Gsc * stator_PllIntGain * stator_PllVqErr;
        stator1_PllOmegaInt = pllWindow(stator1_PllOmegaInt, stator_PllOmegaMax, stator_PllOmegaMin);
        stator_PllOmega = stator_PllPrpGain * stator_PllVqErr + stator1_PllOmegaInt;
        if (stator_PllOmega >= stator_PllOmegaMax) {
            stator_PllOmega = stator_PllOmegaMax;
            gsc_IRegLim.StatorPllMaxLimBit = 1;
        }
        if (stator_PllOmega <= stator_PllOmegaMin) {
            stator_PllOmega = stator_PllOmegaMin;
            gsc_IRegLim.StatorPllMinLimBit = 1;
        }
        stator1_PllDelAng = stator_PllOmega * dt1Gsc;
        stator_AngElecFbk = stator_AngElecFbk + stator1_PllDelAng;
    } else {
        // Follow the grid PLL.
        stator1_PllOmegaInt = lsc_PllOmegaInt;
        stator_PllOmega = lsc_PllOmega;
        stator_AngElecFbk = lsc_AngElecFbk;
    }

    if (gsc_Task1St == 1) stator_AngElecFbk = static_cast<float>(math_Modulo2Pi(stator_AngElecFbk));
}
