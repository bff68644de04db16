// Line-side modulation references and pulse timers; three-level
// neutral-point-clamped modulation of the line bridge.
#pragma once

void LSC_PWM_CaculateReference();
void NPC_Lsc_narrow_pulse_elimination();
void NPC_LSC_PWM_CaculateReference_SVPWM_simpl();
void NPC_LSC_PWM_CaculateReference_SPWM_Simp1();
void LSC_PWM_PulseCal();
