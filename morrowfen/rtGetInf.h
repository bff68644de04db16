// Infinities of the model's real types, built bit by bit for the machine's
// byte order.
#pragma once

#include <cstdint>
#include <cstring>

// True when the machine stores the low byte of a 16-bit 1 first.
inline bool rtIsLittleEndian() {
    const uint16_t one = 1U;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 1U;
}

double rtGetInf();
float rtGetInfF();
double rtGetMinusInf();
float rtGetMinusInfF();
