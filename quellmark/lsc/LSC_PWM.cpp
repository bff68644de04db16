#include "lsc/LSC_PWM.h"

void LSC_PWM_CaculateReference() {}
void LSC_PWM_PulseCal() {}
