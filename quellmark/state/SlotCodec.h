// Encoding of one controller variable in an 8-byte slot of the state buffer,
// per item kind. Slots are accessed with memcpy: the host's buffer need not be
// aligned.
//
// The per-item functions (put_<kind>, get_<kind>) state each encoding; the run
// functions further down convert N adjacent slots of one kind to or from N
// adjacent variables of that kind with the same results: floats, doubles and
// every save in loops the compiler turns into vector conversions; integer
// restores with vector truncations and one test per run, which sends a run
// holding a NaN or a value beyond +-2^31 through the exact functions (their
// NaN and range handling has no branches).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "control/NumericConvert.h"

// Each instruction-set build of the codec has these functions in a namespace
// of its own (SLOTCODEC_ISA), so that no build calls another build's copy.
#ifndef SLOTCODEC_ISA
#define SLOTCODEC_ISA baseline
#endif

namespace slotcodec {
inline namespace SLOTCODEC_ISA {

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

// Slot value to integer without branches, with the results of the
// Util_TruncTo... helpers: NaN gives 0, values beyond the range its ends. The
// range test works on the exponent of the double: a value outside the range is
// replaced by +0.0 before the conversion, and its end of the range (or 0 for a
// NaN) is or-ed into the result through a mask.
inline uint64_t bits_of(double x) { return std::bit_cast<uint64_t>(x); }
inline uint64_t exponent_of(uint64_t u) { return (u >> 52) & 0x7FF; }
inline uint64_t mask_if(bool b) { return uint64_t{0} - b; }  // all ones when b
inline uint64_t not_nan_mask(uint64_t u) { return mask_if((u & 0x7FFFFFFFFFFFFFFFull) <= 0x7FF0000000000000ull); }
inline double kept_or_zero(uint64_t u, uint64_t keep) { return std::bit_cast<double>(u & keep); }

inline int32_t trunc_int32(double x) {
    const uint64_t u = bits_of(x);
    const uint64_t keep = mask_if(exponent_of(u) < 1023 + 31);  // |x| < 2^31
    const uint32_t r = static_cast<uint32_t>(static_cast<int32_t>(kept_or_zero(u, keep)));
    const uint32_t end = 0x7FFFFFFFu + static_cast<uint32_t>(u >> 63);
    return static_cast<int32_t>(r | (end & static_cast<uint32_t>(~keep & not_nan_mask(u))));
}
inline int64_t trunc_int64(double x) {
    const uint64_t u = bits_of(x);
    const uint64_t keep = mask_if(exponent_of(u) < 1023 + 63);  // |x| < 2^63
    const uint64_t r = static_cast<uint64_t>(static_cast<int64_t>(kept_or_zero(u, keep)));
    const uint64_t end = 0x7FFFFFFFFFFFFFFFull + (u >> 63);
    return static_cast<int64_t>(r | (end & ~keep & not_nan_mask(u)));
}
inline uint32_t trunc_uint32_low(double x) { return static_cast<uint32_t>(static_cast<uint64_t>(trunc_int64(x))); }
inline uint64_t trunc_uint64(double x) {
    const uint64_t u = bits_of(x);
    const uint64_t e = exponent_of(u);
    const uint64_t below63 = mask_if(e < 1023 + 63);
    const uint64_t r = static_cast<uint64_t>(static_cast<int64_t>(kept_or_zero(u, below63)));
    // 2^63 <= x < 2^64: the 53 significant bits shifted into place; beyond: all ones.
    const uint64_t top = ((u & 0x000FFFFFFFFFFFFFull) | (uint64_t{1} << 52)) << 11;
    const uint64_t high = (top & mask_if(e == 1023 + 63)) | mask_if(e > 1023 + 63);
    return (r | (high & ~below63)) & mask_if(x > -1.0);  // NaN and values down from -1 give 0
}

// Runs: slots s .. s+N-1 starting at `b`, variables v[0] .. v[N-1].
template <int N, class T, class Decode>
inline void get_run(const unsigned char* __restrict b, T* __restrict v, Decode decode) {
    for (int i = 0; i < N; ++i) {
        double d;
        std::memcpy(&d, b + 8 * i, sizeof d);
        v[i] = decode(d);
    }
}
template <int N, class T>
inline void put_run(unsigned char* __restrict b, const T* __restrict v) {
    for (int i = 0; i < N; ++i) {
        const double d = static_cast<double>(v[i]);
        std::memcpy(b + 8 * i, &d, sizeof d);
    }
}

template <int N> inline void get_floats(const unsigned char* b, float* v) {
    get_run<N>(b, v, [](double d) { return static_cast<float>(d); });
}
template <int N> inline void get_doubles(const unsigned char* b, double* v) { std::memcpy(v, b, 8 * N); }

// Integer runs. Where every slot of the run holds a value within +-2^31 (the
// usual case), the truncation toward zero gives the result of every integer
// encoding and converts two slots per instruction; a run with any other value
// (NaN, or beyond) is converted again, slot by slot, by the exact function.
template <class T, T (*Exact)(double)>
[[gnu::noinline, gnu::cold]] inline void get_exact(const unsigned char* b, T* v, int n) {
    for (int i = 0; i < n; ++i) v[i] = Exact(load(b, i));
}

#if defined(__SSE2__)
// Two (one) truncated 32-bit results as T.
template <class T> inline void store_pair(T* v, __m128i r) {
    if constexpr (sizeof(T) == 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v), _mm_unpacklo_epi32(r, _mm_srai_epi32(r, 31)));
    else
        _mm_storel_epi64(reinterpret_cast<__m128i*>(v), r);
}
template <class T> inline void store_one(T* v, __m128i r) { *v = static_cast<T>(_mm_cvtsi128_si32(r)); }
#endif

template <int N, class T, T (*Exact)(double)>
inline void get_ints(const unsigned char* __restrict b, T* __restrict v) {
#if defined(__SSE2__)
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    const __m128d limit = _mm_set1_pd(2147483648.0);
    __m128d outside = _mm_setzero_pd();
    int done = 0;
#if defined(__AVX2__)
    // Four slots per instruction where the build may use AVX2.
    if constexpr (N >= 4) {
        const __m256d absMask4 = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
        const __m256d limit4 = _mm256_set1_pd(2147483648.0);
        __m256d outside4 = _mm256_setzero_pd();
        for (; done + 4 <= N; done += 4) {
            const __m256d d = _mm256_loadu_pd(reinterpret_cast<const double*>(b + 8 * done));
            outside4 = _mm256_or_pd(outside4, _mm256_cmp_pd(_mm256_and_pd(d, absMask4), limit4, _CMP_NLT_UQ));
            const __m128i r = _mm256_cvttpd_epi32(d);
            if constexpr (sizeof(T) == 8)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + done), _mm256_cvtepi32_epi64(r));
            else
                _mm_storeu_si128(reinterpret_cast<__m128i*>(v + done), r);
        }
        outside = _mm_or_pd(_mm256_castpd256_pd128(outside4), _mm256_extractf128_pd(outside4, 1));
    }
#endif
    for (; done + 2 <= N; done += 2) {
        const __m128d d = _mm_loadu_pd(reinterpret_cast<const double*>(b + 8 * done));
        outside = _mm_or_pd(outside, _mm_cmpnlt_pd(_mm_and_pd(d, absMask), limit));  // NaN too
        store_pair(v + done, _mm_cvttpd_epi32(d));
    }
    if constexpr (N % 2 != 0) {
        const __m128d d = _mm_set_sd(load(b, N - 1));  // the buffer need not be aligned
        outside = _mm_or_pd(outside, _mm_cmpnlt_pd(_mm_and_pd(d, absMask), limit));
        store_one(v + (N - 1), _mm_cvttpd_epi32(d));
    }
    if (_mm_movemask_pd(outside) != 0) get_exact<T, Exact>(b, v, N);
#else
    get_run<N>(b, v, Exact);
#endif
}
template <int N> inline void get_int32s(const unsigned char* b, int32_t* v) { get_ints<N, int32_t, trunc_int32>(b, v); }
template <int N> inline void get_uint32s(const unsigned char* b, uint32_t* v) {
    get_ints<N, uint32_t, trunc_uint32_low>(b, v);
}
template <int N> inline void get_int64s(const unsigned char* b, int64_t* v) { get_ints<N, int64_t, trunc_int64>(b, v); }
template <int N> inline void get_uint64s(const unsigned char* b, uint64_t* v) { get_run<N>(b, v, trunc_uint64); }

template <int N> inline void put_floats(unsigned char* b, const float* v) { put_run<N>(b, v); }
template <int N> inline void put_doubles(unsigned char* b, const double* v) { std::memcpy(b, v, 8 * N); }
template <int N> inline void put_int32s(unsigned char* b, const int32_t* v) { put_run<N>(b, v); }
template <int N> inline void put_uint32s(unsigned char* b, const uint32_t* v) { put_run<N>(b, v); }
template <int N> inline void put_int64s(unsigned char* b, const int64_t* v) { put_run<N>(b, v); }
template <int N> inline void put_uint64s(unsigned char* b, const uint64_t* v) { put_run<N>(b, v); }

// Bits and fields of a status word held as a plain word: `value`, a slot
// truncated as an int32, sets `width` bits from bit `lo` (its low bits); the
// other bits of the word stay.
inline uint32_t set_bits(uint32_t word, int32_t value, int lo, int width) {
    const uint32_t mask = ((uint32_t{1} << width) - 1u) << lo;
    return (word & ~mask) | ((static_cast<uint32_t>(value) << lo) & mask);
}
inline void put_bits(unsigned char* b, uint32_t word, int lo, int width) {
    store(b, 0, static_cast<double>((word >> lo) & ((uint32_t{1} << width) - 1u)));
}

// A status word as a plain 32-bit word.
template <class W> inline uint32_t word_bits(const W& w) {
    static_assert(sizeof(W) == 4);
    uint32_t v;
    std::memcpy(&v, &w, 4);
    return v;
}
template <class W> inline void set_word_bits(W& w, uint32_t v) { std::memcpy(&w, &v, 4); }

}  // namespace SLOTCODEC_ISA
}  // namespace slotcodec
