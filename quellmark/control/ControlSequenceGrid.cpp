#include "control/ControlSequenceGrid.h"

void LSC_Sequence_StaticLogic() {}
void LSC_Sequence() {}
void Chopper_DischargeSequence() {}
void Chopper_AutoCheckTask2() {}
void Capacitor_AutoCheckTask2() {}
