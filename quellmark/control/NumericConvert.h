// Conversions of outside data (host inputs, state-buffer slots, rule results) to
// integers. Each truncates toward zero like a C cast where the value fits, and
// has a defined result everywhere else: NaN gives 0, values beyond the range
// saturate at its ends.
#pragma once

#include <cmath>
#include <cstdint>

inline int32_t Util_TruncToInt32(double x) {
    if (!(x == x)) return 0;
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(x);
}

inline int64_t Util_TruncToInt64(double x) {
    if (!(x == x)) return 0;
    if (x >= 9223372036854775808.0) return INT64_MAX;
    if (x < -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(x);
}

// Below 2^63 directly; from 2^63 on, 2^63 is taken off before the truncation
// and bit 63 set after it.
inline uint64_t Util_TruncToUint64(double x) {
    if (!(x > -1.0)) return 0;  // NaN and negative values up to -1
    if (x >= 18446744073709551616.0) return UINT64_MAX;
    if (x >= 9223372036854775808.0)
        return static_cast<uint64_t>(x - 9223372036854775808.0) | (uint64_t{1} << 63);
    return static_cast<uint64_t>(x);
}

// An unsigned 32-bit word from a double: truncated to a signed 64-bit integer,
// whose low 32 bits are kept (so -1.0 gives 0xFFFFFFFF and 2^32 gives 0).
inline uint32_t Util_TruncToUint32Low(double x) {
    return static_cast<uint32_t>(static_cast<uint64_t>(Util_TruncToInt64(x)));
}
