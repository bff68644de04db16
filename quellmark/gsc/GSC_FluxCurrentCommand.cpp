#include "gsc/GSC_FluxCurrentCommand.h"

void GSC_FluxCurrentCommand() {}
void LowSpeed_TsCompesation_Task3() {}
