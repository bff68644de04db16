// Recorded digests of long runs: a stream of 64-bit words folded into one hash
// per chunk, compared against the digests checked in under digests/.
//
// QUELLMARK_RECORD_DIGESTS=<directory> writes the digests of this build there
// instead of comparing (used once, on the code whose results are the reference).
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace digests {

// Order-sensitive hash of 64-bit words and byte ranges.
class Hash {
public:
    void word(uint64_t w) { h_ = (std::rotl(h_ ^ w, 23) + 0x632BE59BD9B4E019ull) * 0x9E3779B97F4A7C15ull; }
    void real(double d) { word(std::bit_cast<uint64_t>(d)); }
    void bytes(const void* p, size_t n) {
        const unsigned char* c = static_cast<const unsigned char*>(p);
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, c + i, 8);
            word(w);
        }
        uint64_t tail = n;
        for (; i < n; ++i) tail = (tail << 8) | c[i];
        word(tail);
    }
    // Doubles with every NaN counted as one value.
    void reals(const void* p, size_t count) {
        const unsigned char* c = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < count; ++i) {
            double d;
            std::memcpy(&d, c + 8 * i, 8);
            word(d == d ? std::bit_cast<uint64_t>(d) : 0x7FF8000000000000ull);
        }
    }
    uint64_t value() const { return h_; }

private:
    uint64_t h_ = 0xCBF29CE484222325ull;
};

// Deterministic generator (splitmix64), the same on every platform.
class Random {
public:
    explicit Random(uint64_t seed) : s_(seed) {}
    uint64_t next() {
        uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint64_t below(uint64_t n) { return next() % n; }

private:
    uint64_t s_;
};

// Values a host or a damaged file may leave in a slot: every boundary of the
// integer and float encodings, NaNs with payloads, infinities, denormals.
inline const std::vector<double>& specialValues() {
    static const std::vector<double> v = [] {
        const uint64_t rawNaNs[] = {0x7FF8000000000000ull, 0xFFF8000000000000ull, 0x7FF4000000ABCDEFull,
                                    0xFFF0000000000001ull, 0x7FFFFFFFFFFFFFFFull, 0x7FF80000DEADBEEFull};
        std::vector<double> out;
        for (uint64_t r : rawNaNs) out.push_back(std::bit_cast<double>(r));
        const double values[] = {
            1.0 / 0.0, -1.0 / 0.0, 1e300, -1e300, 1.7976931348623157e308, -1.7976931348623157e308,
            4.9406564584124654e-324, -4.9406564584124654e-324, 1e-310, 1.401298464324817e-45,
            7.006492321624085e-46, 1.1754943508222875e-38, 3.4028234663852886e38, 3.4028235677973366e38,
            3.402823567797337e38, -3.4028235677973366e38, 1e39, 0.0, -0.0, 0.5, -0.5, 0.9999999999999999,
            1.0, -1.0, 1.5, 2.5, -2.5, 3.0, 1023.0, 1024.0, 1025.0, 2147483647.0, 2147483647.5,
            2147483648.0, -2147483648.0, -2147483648.5, -2147483649.0, 4294967295.0, 4294967295.5,
            4294967296.0, -4294967296.0, 9007199254740993.0, 9223372036854774784.0, 9223372036854775808.0,
            -9223372036854775808.0, -9223372036854777856.0, 18446744073709549568.0, 18446744073709551616.0,
            -1e19, 1e19, 1e30, -1e30, 0.1, 1e-7};
        out.insert(out.end(), std::begin(values), std::end(values));
        return out;
    }();
    return v;
}

// A slot value: a special value, arbitrary bits, or a plain value of either sign.
inline double anyValue(Random& r) {
    switch (r.below(4)) {
    case 0:
    case 1: return specialValues()[r.below(specialValues().size())];
    case 2: return std::bit_cast<double>(r.next());
    default: return (double(int64_t(r.next() >> 11)) - 4503599627370496.0) * 1e-12;
    }
}

inline std::string path(const char* dir, const std::string& key) { return std::string(dir) + "/" + key + ".txt"; }

// Compares `got` with the recorded digests of `key` (or records them).
inline void check(const std::string& key, const std::vector<uint64_t>& got) {
    if (const char* dir = std::getenv("QUELLMARK_RECORD_DIGESTS")) {
        FILE* f = std::fopen(path(dir, key).c_str(), "w");
        ASSERT_TRUE(f) << path(dir, key);
        for (uint64_t d : got) std::fprintf(f, "%016" PRIx64 "\n", d);
        std::fclose(f);
        return;
    }
    std::ifstream in(path(EMT_SOURCE_DIR "/tests/quellmark/state/digests", key));
    ASSERT_TRUE(in) << "no recorded digests for " << key;
    std::vector<uint64_t> want;
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) want.push_back(std::strtoull(line.c_str(), nullptr, 16));
    ASSERT_EQ(want.size(), got.size()) << key;
    for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << key << ": first difference in chunk " << i;
}

}  // namespace digests
