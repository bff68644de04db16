// Line-side modulation references and pulse timers.
#pragma once

void LSC_PWM_CaculateReference();
void LSC_PWM_PulseCal();
