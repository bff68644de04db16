// Rotor modulation composition, references and pulses; the three-level
// (neutral-point-clamped) reference and pulse-time variants.
#pragma once

void GSC_ComposeModulationIndexCommand();
void GSC_LowSpeed_ComposeModulationIndexCommand();
void GSC_PWM_CaculateReference();
void Rotor_PWM_CaculatePulse();
void FRT_GSC_AdjustPWM();

// Three-level references and P/O/N pulse times: space-vector-equivalent with
// mid-value injection, carrier-based with min-max injection and common-mode
// offset, and the narrow-pulse elimination both call.
void NPC_GSC_PWM_CaculateReference_SVPWM_simpl();
void NPC_GSC_PWM_CaculateReference_SPWM();
void NPC_Gsc_narrow_pulse_elimination();
