// Power-module test modes and the open-loop test drive.
#pragma once

void UnitTest_Init();
void UnitTest_Task2();
void LSC_OpenLoopTest();
void GSC_OpenLoopTest();
