// Power-module test modes and the open-loop test drive.
#pragma once

#include <cstdint>

// Test supervisor (Task2) and its reset.
void UnitTest_Init();
void CellTest_ConfigVariables();
void UnitTest_Task2();
void UnitTest_Sequence_Task2();

// Command entry: 0x1000 enters test mode, 0x2000 leaves it, 4 starts the
// chopper tests, 1, 2 and 3 the short-circuit, open-circuit and double-pulse
// tests.
void Test_UnitTest_Start(int32_t code);
int32_t Test_UnitTest_Run(int32_t type);

// Task1 executor of a requested test and its pulse sequence.
void UnitTest_Task1();
void UnitTest_Sequence_Task1();
int32_t UnitTest_CheckConfig();

// Pulse timing; pulse and park times in s. Each returns 1 when the timing is valid.
int32_t UnitTest_CalcTime(float pulse, float park);
int32_t CellTest_ConfigTimer(float inductance, float current);
int32_t PulseTest_ConfigTimer(int32_t loop);

// Bridge primitives of the tested converter.
void PowerStage_BridgeOff();
void PowerStage_BridgePark();
void PowerStage_BridgePulseFull();
int32_t PowerStage_BridgePulseFrac(int32_t direction, int64_t compare);

// Test feedback: sample, accumulate, clear, capture.
void Feedback_UnitTest();
void TestFeedback_Acc();
void TestFeedback_Clear();
void UnitTest_CollectDate();

// Open-loop voltage drive of the line-side and the rotor-side converter.
void LSC_OpenLoopTest();
void GSC_OpenLoopTest();
