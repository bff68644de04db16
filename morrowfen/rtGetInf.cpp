/*
 * Assembles the IEEE 754 infinities from their bit patterns; the double versions fall back to the
 * float ones only where double is 32 bits wide.
 */
#include "rtGetInf.h"

#include <cstdint>
#include <cstring>

namespace {

// The two halves are placed in memory order, so the copy yields the same double on either byte
// order.
double doubleFromWords(uint32_t high, uint32_t low) {
    uint32_t words[2];
    if (rtIsLittleEndian()) {
        words[0] = low;
        words[1] = high;
    } else {
        words[0] = high;
        words[1] = low;
    }
    double value;
    std::memcpy(&value, words, sizeof value);
    return value;
}

float floatFromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

double rtGetInf() {
    const std::size_t bitsPerReal = sizeof(double) * 8U;
    if (bitsPerReal == 32U) return rtGetInfF();
    return doubleFromWords(0x7FF00000U, 0x00000000U);
}

float rtGetInfF() { return floatFromBits(0x7F800000U); }

double rtGetMinusInf() {
    const std::size_t bitsPerReal = sizeof(double) * 8U;
    if (bitsPerReal == 32U) return rtGetMinusInfF();
    return doubleFromWords(0xFFF00000U, 0x00000000U);
}

float rtGetMinusInfF() { return floatFromBits(0xFF800000U); }
