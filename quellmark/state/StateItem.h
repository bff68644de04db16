#pragma once

#include <cstdint>

enum class StateKind { Float, Double, Int32, Uint32, Int64, Uint64, Bit, Field };

// One item of the slot map. For a bit or field item `address` is the status
// word and the item occupies `width` bits from bit `bit`.
struct StateItem {
    int slot;
    StateKind kind;
    const char* name;
    void* address;
    int bit;
    int width;
};
