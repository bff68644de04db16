// Rotor-side sequence and static logic, stator synchronisation sequence.
#pragma once

void GSC_Sequence_StaticLogic();
void GSC_VerifyDCLink_Task2();
void GSC_Sequence();
void SequenceTask_Synchronization();
