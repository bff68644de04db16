// The event table: state events set and cleared by code, one-shot events that
// only become the last recorded event. value1 and value2 name a variable the
// caller associates with the event; the table keeps nothing of them.
#pragma once

#include <cstdint>

#include "control/EventCodes.h"

void PushEvent2(uint32_t code, const void* value1, const void* value2);
void PopEvent2(uint32_t code, const void* value1, const void* value2);
void PushEvent(uint32_t code);
void PopEvent(uint32_t code);
void PushEvent1(uint32_t code, const void* value1);
void PopEvent1(uint32_t code, const void* value1);
void PushOneEvent2(uint32_t code, const void* value1, const void* value2);
void PopOneEvent2(uint32_t code, const void* value1, const void* value2);
void PushOneEvent(uint32_t code);
void PopOneEvent(uint32_t code);
void PushOneEvent1(uint32_t code, const void* value1);
void PopOneEvent1(uint32_t code, const void* value1);
