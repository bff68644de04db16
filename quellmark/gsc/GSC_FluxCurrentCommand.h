// Magnetising and reactive current command.
#pragma once

void GSC_FluxCurrentCommand();
void LowSpeed_TsCompesation_Task3();
