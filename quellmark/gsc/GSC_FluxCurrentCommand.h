// Magnetising and reactive current command.
#pragma once

void GSC_FluxCurrentCommand();
void GSC_FluxCurrentDFIG();
void GSC_FluxCurrentLowSpeed();
void LowSpeed_TsCompesation_Task3();
