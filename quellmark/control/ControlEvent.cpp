/*
 * Keeps one status bit per state event in g_eventStsTbl and the latest recorded code in
 * g_EventNumber. The shorter push and pop forms forward to the two-value forms, which ignore the
 * values. State events act only when their bit changes, while one-shot events record their code
 * without touching the table.
 */
#include "control/ControlEvent.h"

#include "state/StateVars.h"

namespace {

// The status bit of a state event: bit (number - 1) of word (group - 1). Only
// groups 1 to 128 and numbers 1 to 16 have one.
bool stateEventBit(uint32_t code, uint32_t& word, uint32_t& mask) {
    const uint32_t group = (code >> EventCode_GroupShift) & EventCode_GroupMask;
    const uint32_t number = code & EventCode_NumberMask;
    if (group > 128 || number > 16) return false;
    // Zero must be refused before the unsigned subtractions below, which would wrap.
    if (group == 0 || number == 0) return false;
    // Group 3, number 5 gives word 2 and mask 0x10.
    word = group - 1;
    mask = 1u << (number - 1);
    return true;
}

void recordLastEvent(uint32_t code) { g_EventNumber = static_cast<int64_t>(code); }

}  // namespace

void PushEvent2(uint32_t code, const void*, const void*) {
    uint32_t word = 0, mask = 0;
    if (!stateEventBit(code, word, mask)) return;
    // Pushing an event that is already set leaves g_EventNumber as it was.
    if ((g_eventStsTbl[word] & mask) != 0) return;
    recordLastEvent(code);
    g_eventStsTbl[word] |= mask;
}

void PopEvent2(uint32_t code, const void*, const void*) {
    uint32_t word = 0, mask = 0;
    if (!stateEventBit(code, word, mask)) return;
    if ((g_eventStsTbl[word] & mask) == 0) return;
    // A pop records the same code as a push, so g_EventNumber alone does not tell setting from
    // clearing.
    recordLastEvent(code);
    g_eventStsTbl[word] &= ~mask;
}

void PushEvent(uint32_t code) { PushEvent2(code, nullptr, nullptr); }
void PopEvent(uint32_t code) { PopEvent2(code, nullptr, nullptr); }
void PushEvent1(uint32_t code, const void* value1) { PushEvent2(code, value1, nullptr); }
void PopEvent1(uint32_t code, const void* value1) { PopEvent2(code, value1, nullptr); }

// A one-shot event only becomes the last recorded event.
void PushOneEvent2(uint32_t code, const void*, const void*) { recordLastEvent(code); }
void PopOneEvent2(uint32_t code, const void*, const void*) { recordLastEvent(code); }

void PushOneEvent(uint32_t code) { PushOneEvent2(code, nullptr, nullptr); }
void PopOneEvent(uint32_t code) { PopOneEvent2(code, nullptr, nullptr); }
void PushOneEvent1(uint32_t code, const void* value1) { PushOneEvent2(code, value1, nullptr); }
void PopOneEvent1(uint32_t code, const void* value1) { PopOneEvent2(code, value1, nullptr); }
