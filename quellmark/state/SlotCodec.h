// Encoding of one controller variable in an 8-byte slot of the state buffer,
// per item kind. Slots are accessed with memcpy: the host's buffer need not be
// aligned.
#pragma once

#include <cstdint>
#include <cstring>

#include "control/NumericConvert.h"

namespace slotcodec {

inline double load(const unsigned char* b, int slot) {
    double d;
    std::memcpy(&d, b + 8 * slot, sizeof d);
    return d;
}
inline void store(unsigned char* b, int slot, double d) { std::memcpy(b + 8 * slot, &d, sizeof d); }

// float: widened exactly; restored to the nearest float (ties to even).
inline void put_float(unsigned char* b, int slot, float v) { store(b, slot, static_cast<double>(v)); }
inline float get_float(const unsigned char* b, int slot) { return static_cast<float>(load(b, slot)); }

// double: the eight bytes bit for bit, NaN payloads included.
inline void put_double(unsigned char* b, int slot, const double& v) { std::memcpy(b + 8 * slot, &v, 8); }
inline double get_double(const unsigned char* b, int slot) {
    double v;
    std::memcpy(&v, b + 8 * slot, 8);
    return v;
}

inline void put_int32(unsigned char* b, int slot, int32_t v) { store(b, slot, static_cast<double>(v)); }
inline int32_t get_int32(const unsigned char* b, int slot) { return Util_TruncToInt32(load(b, slot)); }

inline void put_uint32(unsigned char* b, int slot, uint32_t v) { store(b, slot, static_cast<double>(v)); }
inline uint32_t get_uint32(const unsigned char* b, int slot) { return Util_TruncToUint32Low(load(b, slot)); }

inline void put_int64(unsigned char* b, int slot, int64_t v) { store(b, slot, static_cast<double>(v)); }
inline int64_t get_int64(const unsigned char* b, int slot) { return Util_TruncToInt64(load(b, slot)); }

inline void put_uint64(unsigned char* b, int slot, uint64_t v) { store(b, slot, static_cast<double>(v)); }
inline uint64_t get_uint64(const unsigned char* b, int slot) { return Util_TruncToUint64(load(b, slot)); }

// One bit of a status word: 0.0 or 1.0; restored from the lowest bit of the
// truncated value.
inline void put_bit(unsigned char* b, int slot, uint32_t bit) { store(b, slot, bit ? 1.0 : 0.0); }
inline uint32_t get_bit(const unsigned char* b, int slot) {
    return static_cast<uint32_t>(Util_TruncToInt32(load(b, slot))) & 1u;
}

// The 10-bit fault number of the last fault word.
inline void put_field(unsigned char* b, int slot, uint32_t v) { store(b, slot, static_cast<double>(v)); }
inline uint32_t get_field10(const unsigned char* b, int slot) {
    return static_cast<uint32_t>(Util_TruncToInt32(load(b, slot))) & 0x3FFu;
}

}  // namespace slotcodec
