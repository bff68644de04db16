/*
 * Builds the NaN constants by copying bit patterns, chosen by byte order, into the real types.
 */
#include "rtGetNaN.h"

#include "rtGetInf.h"

#include <cstdint>
#include <cstring>

double rtGetNaN() {
    const std::size_t bitsPerReal = sizeof(double) * 8U;
    if (bitsPerReal == 32U) return rtGetNaNF();
    uint32_t words[2];
    if (rtIsLittleEndian()) {
        words[0] = 0x00000000U;  // low word
        words[1] = 0xFFF80000U;  // high word
    } else {
        // Sign and payload differ from the little-endian branch, but the result is still a quiet
        // NaN.
        words[0] = 0x7FFFFFFFU;  // high word
        words[1] = 0xFFFFFFFFU;  // low word
    }
    double nan;
    std::memcpy(&nan, words, sizeof nan);
    return nan;
}

float rtGetNaNF() {
    const uint32_t bits = rtIsLittleEndian() ? 0xFFC00000U : 0x7FFFFFFFU;
    float nan;
    std::memcpy(&nan, &bits, sizeof nan);
    return nan;
}
