// Converter static logic with its auxiliaries and diagnostic capture triggers,
// main sequence and circuit-breaker sequence.
#pragma once

#include <cstdint>

// States of the main sequence seq_Status.
inline constexpr int32_t SEQ_NOT_INIT = -1;
inline constexpr int32_t SEQ_CONDITIONING = 0;
inline constexpr int32_t SEQ_READY = 1;
inline constexpr int32_t SEQ_GRID_STARTING = 2;
inline constexpr int32_t SEQ_GRID_RUNNING = 3;
inline constexpr int32_t SEQ_GEN_STARTING = 4;
inline constexpr int32_t SEQ_RUNNING = 5;
inline constexpr int32_t SEQ_GEN_STOPPING = 6;
inline constexpr int32_t SEQ_GRID_STOPPING = 7;

// States of the circuit-breaker sequence gCB_SeqStatus.
inline constexpr int32_t CB_SEQ_NOT_INIT = -1;
inline constexpr int32_t CB_SEQ_OPEN = 0;
inline constexpr int32_t CB_SEQ_PRE_CLOSE = 1;
inline constexpr int32_t CB_SEQ_TIGHTEN = 2;
inline constexpr int32_t CB_SEQ_UV_HOLD = 3;
inline constexpr int32_t CB_SEQ_CLOSING = 4;
inline constexpr int32_t CB_SEQ_CLOSED = 5;
inline constexpr int32_t CB_SEQ_OPENING = 6;
inline constexpr int32_t CB_SEQ_VERIFY_OPEN = 7;

// Seven trigger conditions of a diagnostic capture; run by the converter static
// logic every Task2.
void Diag_CaptureBuffTrig();

void Sequence_StaticLogic();
void Sequence();
void SequenceTask_CircuitBreaker();
