// Line-side sequence and static logic, DC-link checks and chopper discharge.
#pragma once

void LSC_Sequence_StaticLogic();
void LSC_Sequence();
void Chopper_DischargeSequence();
void Chopper_AutoCheckTask2();
void Capacitor_AutoCheckTask2();
