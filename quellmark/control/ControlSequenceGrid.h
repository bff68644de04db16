// Line-side sequence and static logic, DC-link checks and chopper discharge.
#pragma once

#include <cstdint>

// States of the line-side sequence lsc_SeqStatus.
inline constexpr int32_t LSC_SEQ_NOT_INIT = -1;
inline constexpr int32_t LSC_SEQ_IDLE = 0;
inline constexpr int32_t LSC_SEQ_PRECHARGE = 1;
inline constexpr int32_t LSC_SEQ_MAIN_CONTACTOR = 2;
inline constexpr int32_t LSC_SEQ_PLL_LOCK = 3;
inline constexpr int32_t LSC_SEQ_DC_BOOST = 4;
inline constexpr int32_t LSC_SEQ_RUNNING = 5;
inline constexpr int32_t LSC_SEQ_STOP_REQUEST = 6;
inline constexpr int32_t LSC_SEQ_STOPPING = 7;
inline constexpr int32_t LSC_SEQ_STANDBY = 8;
inline constexpr int32_t LSC_SEQ_BREAKER_HOLD = 9;

void LSC_Sequence_StaticLogic();
void LSC_Sequence();
void Chopper_DischargeSequence();
void Chopper_AutoCheckTask2();
void Capacitor_AutoCheckTask2();
