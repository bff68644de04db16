// Controller initialisation: task periods and the power-up state of the
// sequences, commands, switchgear signals and data pass.
#pragma once

void Control_Init();
void LSC_InitControl();
void GSC_InitControl();
