#include "control/ControlEvent.h"

void PushEvent2(uint32_t, const void*, const void*) {}
void PopEvent2(uint32_t, const void*, const void*) {}
void PushEvent(uint32_t code) { PushEvent2(code, nullptr, nullptr); }
void PopEvent(uint32_t code) { PopEvent2(code, nullptr, nullptr); }
void PushEvent1(uint32_t code, const void* value1) { PushEvent2(code, value1, nullptr); }
void PopEvent1(uint32_t code, const void* value1) { PopEvent2(code, value1, nullptr); }
void PushOneEvent2(uint32_t, const void*, const void*) {}
void PopOneEvent2(uint32_t, const void*, const void*) {}
void PushOneEvent(uint32_t code) { PushOneEvent2(code, nullptr, nullptr); }
void PopOneEvent(uint32_t code) { PopOneEvent2(code, nullptr, nullptr); }
void PushOneEvent1(uint32_t code, const void* value1) { PushOneEvent2(code, value1, nullptr); }
void PopOneEvent1(uint32_t code, const void* value1) { PopOneEvent2(code, value1, nullptr); }
