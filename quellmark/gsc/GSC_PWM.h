// Rotor modulation composition, references and pulses.
#pragma once

void GSC_ComposeModulationIndexCommand();
void GSC_LowSpeed_ComposeModulationIndexCommand();
void GSC_PWM_CaculateReference();
void Rotor_PWM_CaculatePulse();
