#include "gsc/GSC_PWM.h"

void GSC_ComposeModulationIndexCommand() {}
void GSC_LowSpeed_ComposeModulationIndexCommand() {}
void GSC_PWM_CaculateReference() {}
void Rotor_PWM_CaculatePulse() {}
