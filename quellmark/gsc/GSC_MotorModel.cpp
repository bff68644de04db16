#include "gsc/GSC_MotorModel.h"

#include <cmath>

#include "gsc/GSC_ControlIdioms.h"
#include "gsc/LowSpeed_FluxObserver.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

// Stator flux in the stator PLL frame (q on the flux), its damping, and the
// electromagnetic torque and stator power from it.
static void doublyFedFluxAndTorque() {
    if (stator_PllProven != 0) {
        // Forward-Euler integration of the stator voltage equation, V·s.
        stator_FluxDFbk = stator_FluxDFbk +
                          dt1Gsc * (stator_FluxQFbk * stator_PllOmega + stator_VdFbk - generator_RsStator * stator_IdFbk);
        stator_FluxQFbk = (stator_FluxQFbk - gsc_FluxDampingOut) +
                          dt1Gsc * (stator_VqFbk - generator_RsStator * stator_IqFbk - stator_FluxDFbk * stator_PllOmega);
    } else {
        // Preset from the voltage magnitude until the stator PLL is proven.
        stator_FluxDFbk = 0;
        if (gParam.pump_PumpbackModeEnb == 1)
            stator_FluxQFbk = stator_VMag / gParam.grid_OmegaRat;
        else
            stator_FluxQFbk = stator_VMag / (gsc_OmegaRotor + gsc_OmegaElec);
    }

    // Feed the high-passed q flux back to damp the oscillation at stator frequency.
    gsc1_FluxDampingInt = gsc1_FluxDampingInt + (stator_FluxQFbk - gsc1_FluxDampingInt) * (gsc1_FluxDampingWd * dt1Gsc);
    gsc_FluxDampingOut =
        (stator_FluxQFbk - gsc1_FluxDampingInt) * (dt1Gsc * (gsc1_FluxDampingKd * gParam.grid_OmegaRat));

    const float e = (stator_FluxDFbk * stator_IqFbk - stator_FluxQFbk * stator_IdFbk) * 1.5f;
    gsc_TorqueCal = generator_PolePairs * e;
    stator_PowerCal = stator_PllOmega * e;
}

void GSC_MotorElectricalModel() {
    if (gsc_LowSpeedModeAct != 0) {
        LowSpeed_FluxObserver();
        // Torque from the observed rotor flux, N·m.
        const float r = gsc_Lm / (gsc_Lm + gsc_Ls);
        gsc_TorqueCal = generator_PolePairs * static_cast<float>(static_cast<double>(r) * 1.5 * gsc_IdFbk *
                                                                 gsc_LowSpeed_StatorFlux);
        stator_PowerCal = 0;
    } else {
        doublyFedFluxAndTorque();
    }

    gsc_TorqueErr = grid_TorqueComp + gsc_TorqueCmdIn - gsc_TorqueCal;
    if (gParam.pump_PumpbackModeEnb != 0) return;

    gsc_TorqueErrT1Fil = Idiom_TorqueErrorFilter(gsc_TorqueErrT1Fil, gsc_TorqueErr, dt1Gsc, gParam.gsc_TorqueErrT1FilBw);
}

// Step of the magnetising inductance toward its target at the given bandwidth.
// A target that is not a number (no voltage and no magnetising current) leaves
// the inductance as it is.
static inline void adaptInductance(float target, float bandwidth) {
    if (std::isnan(target)) return;
    gsc_LmStatorCalc = Idiom_LowPassBounded(gsc_LmStatorCalc, target, dt3, bandwidth);
}

void GSC_ScaleCalc_Task3() {
    // Magnetising voltage: stator voltage plus the stator leakage drop at rated frequency, V.
    stator_VmCalc = static_cast<float>(static_cast<double>(stator_VdFbkT3) +
                                       static_cast<double>(gParam.generator_FreqRat) * 6.28318530718 *
                                           static_cast<double>(generator_LsStator * stator_IqFbkT3));
    // Magnetising current: stator q current plus the rotor q current referred to the stator, A.
    stator_ImCalc = generator_StatorRatioRcp * gsc_IqFbkT3 + stator_IqFbkT3;

    // Inductance estimate, H, clamped (maximum first).
    float estimate = static_cast<float>(static_cast<double>(std::fabs(stator_VmCalc / stator_ImCalc)) /
                                        (6.28318530718 * static_cast<double>(gParam.generator_FreqRat)));
    if (estimate > gParam.gsc_LmEstMax) estimate = gParam.gsc_LmEstMax;
    if (gParam.gsc_LmEstMin > estimate) estimate = gParam.gsc_LmEstMin;

    const double w = gParam.gsc_LmAdaptWeight;
    const float target = static_cast<float>(w * static_cast<double>(estimate) +
                                            (1.0 - w) * static_cast<double>(generator_LmNomStator));

    if (gsc_IRegEnb == 0)
        gsc_LmStatorCalc = generator_LmNomStator;
    else if (gsc_Running_DFIG != 0)
        adaptInductance(target, gParam.gsc_LmAdaptFilBw);
    else if (stator_XmAdaptionEnb != 0)
        adaptInductance(target, gParam.gsc_LmAdaptFilBwSync);

    // Machine reciprocals used by the command functions.
    generator_LmStator = gsc_LmStatorCalc;
    stator_LmRcp = 1 / generator_LmStator;
    stator1_LsLmSumRcp = 1 / (generator_LmStator + generator_LsStator);
    stator_XmRcp = static_cast<float>(
        1.0 / (static_cast<double>(generator_LmStator) * (6.28318530718 * static_cast<double>(gParam.generator_FreqRat))));
    generator_LSigmaRotorRcp = 1 / gParam.gsc_LSigma;
    gsc1_FluxDampingWd = gParam.gsc1_FluxDampingWd;
    gsc1_FluxDampingKd = gParam.gsc1_FluxDampingKd;
}
