// Rotor-side sequence and static logic, stator synchronisation sequence.
#pragma once

#include <cstdint>

// States of the rotor-side sequence gsc_SeqStatus (7 is not a state).
inline constexpr int32_t GSC_SEQ_NOT_INIT = -1;
// Signed, as GSC_SEQ_NOT_INIT lies at -1; a plain test for nonzero would therefore also take an
// uninitialised sequence as started.
inline constexpr int32_t GSC_SEQ_STOPPED = 0;
inline constexpr int32_t GSC_SEQ_SYNCHRONISING = 1;
inline constexpr int32_t GSC_SEQ_STATOR_CLOSING = 2;
inline constexpr int32_t GSC_SEQ_TORQUE_ENABLING = 3;
inline constexpr int32_t GSC_SEQ_RUNNING_DFIG = 4;
inline constexpr int32_t GSC_SEQ_TORQUE_DISABLING = 5;
inline constexpr int32_t GSC_SEQ_STATOR_OPENING = 6;
// The numbering jumps from 6 to 8, so a table or loop indexed by these values has to allow for the
// gap.
inline constexpr int32_t GSC_SEQ_STOP = 8;
inline constexpr int32_t GSC_SEQ_SHORT_CLOSING = 9;
inline constexpr int32_t GSC_SEQ_LS_EXCITATION = 10;
inline constexpr int32_t GSC_SEQ_LS_TORQUE_ENABLING = 11;
inline constexpr int32_t GSC_SEQ_RUNNING_LOWSPEED = 12;
inline constexpr int32_t GSC_SEQ_LS_TORQUE_DISABLING = 13;
inline constexpr int32_t GSC_SEQ_SHORT_OPENING = 14;
inline constexpr int32_t GSC_SEQ_LS_STOP = 15;
inline constexpr int32_t GSC_SEQ_BRIDGE_TEST = 16;

// States of the stator synchronisation sequence stator_SyncStatus.
inline constexpr uint32_t SYNC_IDLE = 0;
inline constexpr uint32_t SYNC_START = 1;
inline constexpr uint32_t SYNC_EXCITATION = 2;
inline constexpr uint32_t SYNC_CHECK = 3;
inline constexpr uint32_t SYNC_PLL_LOCK = 4;
inline constexpr uint32_t SYNC_FREQ_VOLT_MATCH = 5;
inline constexpr uint32_t SYNC_GRID_FREQ_MATCH = 6;
inline constexpr uint32_t SYNC_ANGLE_MATCH = 7;
inline constexpr uint32_t SYNC_DONE = 8;
// Numbered above SYNC_DONE, so success has to be tested with equality: a test for at least 8 would
// also accept an aborted synchronisation.
inline constexpr uint32_t SYNC_ABORT = 9;

// With no arguments and no return value, these functions can exchange inputs and results only
// through shared state.
void GSC_Sequence_StaticLogic();
void GSC_VerifyDCLink_Task2();
void GSC_Sequence();
void SequenceTask_Synchronization();
