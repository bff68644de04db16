#include "gsc/LowSpeed_FluxObserver.h"

#include <cmath>

#include "control/ControlFaults.h"
#include "control/DqTransformation.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

// Diagnostic: the stator flux from the measured rotor and stator currents and
// the encoder angle, as magnitude and angle in the rotor frame.
static void measuredCurrentFlux() {
    const float c = static_cast<float>(std::cos(static_cast<double>(g_EncoderPosn)));
    const float s = static_cast<float>(std::sin(static_cast<double>(g_EncoderPosn)));

    // Rotor current in rotor-fixed αβ, then in stator-fixed αβ referred to the stator, A.
    gsc_Ialfa_r = gsc_Ia;
    gsc_Ibeta_r = static_cast<float>((static_cast<double>(gsc_Ialfa_r) * 0.5 + gsc_Ib) * 1.154700538);
    gsc_Ialfa_s = (gsc_Ialfa_r * c - gsc_Ibeta_r * s) * generator_StatorRatioRcp;
    gsc_Ibeta_s = (gsc_Ibeta_r * c + gsc_Ialfa_r * s) * generator_StatorRatioRcp;

    // Stator current in stator-fixed αβ, A.
    stator_Ialfa = stator_Ia;
    stator_Ibeta = static_cast<float>((static_cast<double>(stator_Ialfa) * 0.5 + stator_Ib) * 1.154700538);

    // Stator flux in stator-fixed αβ, then in rotor-fixed αβ referred to the rotor, V·s.
    StatorFlux_alfa_s = generator_LmStator * gsc_Ialfa_s + stator_Ialfa * (generator_LmStator + generator_LsStator);
    StatorFlux_beta_s = generator_LmStator * gsc_Ibeta_s + stator_Ibeta * (generator_LmStator + generator_LsStator);
    StatorFlux_alfa_r = (StatorFlux_beta_s * s + StatorFlux_alfa_s * c) * generator_StatorRatioRcp;
    StatorFlux_beta_r = (StatorFlux_beta_s * c - StatorFlux_alfa_s * s) * generator_StatorRatioRcp;

    const float mag = static_cast<float>(std::sqrt(
        static_cast<double>(StatorFlux_alfa_r * StatorFlux_alfa_r + StatorFlux_beta_r * StatorFlux_beta_r)));
    gsc_LowSpeed_StatorFluxNew = mag;
    const double angle = std::acos(static_cast<double>(StatorFlux_alfa_r / mag));
    gsc_LowSpeed_FluxAngFbkNew =
        StatorFlux_beta_r / mag >= 0 ? static_cast<float>(angle) : static_cast<float>(6.28318530718 - angle);
}

void LowSpeed_FluxObserver() {
    if (gParam.gsc_LowSpeedFluxMeasEnb == 1) measuredCurrentFlux();

    // Current-model flux: τ dψ/dt + ψ = Lm × iq, bilinear over one Task1 period, V·s.
    const double a = gsc_TsEstimate / dt1Gsc;
    gsc_LowSpeed_StatorFlux = static_cast<float>(
        (static_cast<double>(gsc_IqFbkZ) + gsc_IqFbk) * (gsc_Lm / (a + 0.5)) / 2 +
        ((a - 0.5) / (a + 0.5)) * gsc_LowSpeed_StatorFlux);

    // Slip frequency of the flux relative to the rotor, rad/s. With no flux and
    // no d current the quotient is not a number; the last slip is kept then.
    const float slip = (gsc_IdFbk * gsc_Lm) / (gsc_TsEstimate * gsc_LowSpeed_StatorFlux);
    if (!std::isnan(slip)) gsc_LowSpeed_SlipOmega = slip;
    if (gsc_LowSpeed_SlipOmega >= gsc_SlipMax) gsc_LowSpeed_SlipOmega = gsc_SlipMax;
    if (gsc_LowSpeed_SlipOmega <= -gsc_SlipMax) gsc_LowSpeed_SlipOmega = -gsc_SlipMax;

    // Flux frame speed relative to the rotor and the flux angle, rad/s and rad.
    gsc_LowSpeed_OmegaRotor = -gsc_OmegaRotor - gsc_LowSpeed_SlipOmega;
    gsc_LowSpeed_FluxAngFbk = static_cast<float>(
        math_Modulo2Pi(static_cast<double>(gsc_LowSpeed_OmegaRotor * dt1Gsc + gsc_LowSpeed_FluxAngFbk) +
                       12.56637061436));

    // Flux outside set-point ± tolerance while running, or above it at any time.
    const float err = std::fabs(gParam.gsc_LowSpeedFluxSetpoint - gsc_LowSpeed_StatorFlux);
    if ((err >= gParam.gsc_LowSpeedFluxErrTol && gsc_Running_LowSpeed != 0) ||
        gsc_LowSpeed_StatorFlux >= gParam.gsc_LowSpeedFluxSetpoint + gParam.gsc_LowSpeedFluxErrTol)
        Fault_PushTask1Fault(Fault_LowSpeedFluxAbnormal);
}
