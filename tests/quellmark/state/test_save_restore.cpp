// Encodings of the item kinds and the save and restore over the whole map.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Digests.h"
#include "control/NumericConvert.h"
#include "state/SlotCodec.h"
#include "state/StateItems.h"
#include "state/StateVars.h"
#include "state/varInput.h"

namespace {

using namespace slotcodec;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Sized for one double per slot, with slot 0 included, and zero-filled, so a slot that a test does
// not store to reads as +0.0.
std::vector<unsigned char> buffer() { return std::vector<unsigned char>(kStateSlotCount * 8, 0); }

double slotValue(const std::vector<unsigned char>& b, int slot) { return load(b.data(), slot); }

// Slot to variable for every integer kind and the bit and field items, with the
// values a host may leave in a slot: fractions, out-of-range values, NaN.
TEST(SlotCodec, IntegerKindsTruncateAndHaveDefinedResultsOutsideTheirRange) {
    // One stored double with the result expected from each getter. The columns differ because each
    // kind has its own rule outside its range: int32, int64 and uint64 saturate, while uint32
    // keeps the low 32 bits of the truncated 64-bit value.
    struct Case {
        double slot;
        int32_t i32;
        uint32_t u32;
        int64_t i64;
        uint64_t u64;
        uint32_t bit;
        uint32_t field;
    };
    const double nan = std::nan("");
    // Take -2.9: it truncates to -2, so uint32 gives 0xFFFFFFFE, uint64 clamps to 0, the bit is
    // the low bit 0 and the field the low ten bits 0x3FE. For 4294967296.0 the uint32 wraps to 0,
    // yet bit and field read 1 and 0x3FF, which are the low bits of the saturated INT32_MAX. From
    // 2^63 up, uint32 is 0xFFFFFFFF, the low half of INT64_MAX. NaN gives 0 for every kind.
    const Case cases[] = {
        {2.9, 2, 2, 2, 2, 0, 2},
        {-2.9, -2, 0xFFFFFFFEu, -2, 0, 0, 0x3FEu},
        {-1.0, -1, 0xFFFFFFFFu, -1, 0, 1, 0x3FFu},
        {4294967296.0, INT32_MAX, 0u, 4294967296LL, 4294967296ull, 1, 0x3FFu},
        {1025.0, 1025, 1025u, 1025, 1025u, 1, 1u},
        {0.7, 0, 0, 0, 0, 0, 0},
        {3.0, 3, 3, 3, 3, 1, 3},
        {9007199254740993.0, INT32_MAX, 0u, 9007199254740992LL, 9007199254740992ull, 1, 0x3FFu},
        {9223372036854775808.0, INT32_MAX, 0xFFFFFFFFu, INT64_MAX, 1ull << 63, 1, 0x3FFu},
        {1e30, INT32_MAX, 0xFFFFFFFFu, INT64_MAX, UINT64_MAX, 1, 0x3FFu},
        {-1e30, INT32_MIN, 0u, INT64_MIN, 0, 0, 0},
        {kInf, INT32_MAX, 0xFFFFFFFFu, INT64_MAX, UINT64_MAX, 1, 0x3FFu},
        {nan, 0, 0, 0, 0, 0, 0},
    };
    auto b = buffer();
    for (const Case& c : cases) {
        store(b.data(), 5, c.slot);
        EXPECT_EQ(get_int32(b.data(), 5), c.i32) << c.slot;
        EXPECT_EQ(get_uint32(b.data(), 5), c.u32) << c.slot;
        EXPECT_EQ(get_int64(b.data(), 5), c.i64) << c.slot;
        EXPECT_EQ(get_uint64(b.data(), 5), c.u64) << c.slot;
        EXPECT_EQ(get_bit(b.data(), 5), c.bit) << c.slot;
        EXPECT_EQ(get_field10(b.data(), 5), c.field) << c.slot;
    }
}

TEST(SlotCodec, UnsignedSixtyFourBitValuesAboveTwoToThe63rd) {
    auto b = buffer();
    // Doubles between 2^63 and 2^64 are 2048 apart, so adding 2^20 is exact and the value must
    // come back unchanged. It lies above INT64_MAX, so a conversion through int64 could not return
    // it.
    const uint64_t big = (1ull << 63) + (1ull << 20);
    put_uint64(b.data(), 3, big);
    EXPECT_EQ(slotValue(b, 3), 9223372036855824384.0);
    EXPECT_EQ(get_uint64(b.data(), 3), big);
    // 2^53 + 1 lies halfway between two doubles, 2^53 and 2^53 + 2, and the tie goes to the even
    // one. Integers beyond 2^53 therefore do not always survive a save.
    put_int64(b.data(), 3, (1LL << 53) + 1);  // saved rounded to 2^53
    EXPECT_EQ(get_int64(b.data(), 3), 1LL << 53);
}

TEST(SlotCodec, FloatsWidenExactlyAndRestoreToTheNearestFloat) {
    struct Case {
        double slot;
        float expected;
    };
    // Three times the smallest denormal is itself a denormal float. It is exact as a double, and
    // it would come back as zero if the narrowing flushed denormals.
    const float sub = std::numeric_limits<float>::denorm_min() * 3;
    // The two ties round in opposite directions: 1 + 2^-24 lies midway between 1 and 1 + 2^-23 and
    // goes down, while 1 + 3 * 2^-24 lies midway between 1 + 2^-23 and 1 + 2^-22 and goes up. A
    // finite double too large for a float becomes infinity.
    const Case cases[] = {
        {0.1, 0.1f},
        {double(sub), sub},
        {-0.0, -0.0f},
        {kInf, std::numeric_limits<float>::infinity()},
        {-kInf, -std::numeric_limits<float>::infinity()},
        {1.0 + std::ldexp(1.0, -24), 1.0f},                  // tie: to even
        {1.0 + 3 * std::ldexp(1.0, -24), 1.0f + std::ldexp(1.0f, -22)},  // tie: to even
        {1e300, std::numeric_limits<float>::infinity()},
    };
    auto b = buffer();
    for (const Case& c : cases) {
        store(b.data(), 7, c.slot);
        const float f = get_float(b.data(), 7);
        // Compared as bits, because -0.0 and 0.0 are equal as floats and a lost sign would pass.
        EXPECT_EQ(std::bit_cast<uint32_t>(f), std::bit_cast<uint32_t>(c.expected)) << c.slot;
        put_float(b.data(), 8, f);
        EXPECT_EQ(std::bit_cast<uint64_t>(slotValue(b, 8)), std::bit_cast<uint64_t>(double(f)));
    }
    // NaN stands outside the table because only its being a NaN is required here, not which NaN
    // bits the narrowing yields.
    store(b.data(), 7, std::nan(""));
    EXPECT_TRUE(std::isnan(get_float(b.data(), 7)));
}

TEST(SlotCodec, DoublesKeepEveryBitIncludingNanPayloads) {
    auto b = buffer();
    const uint64_t payload = 0x7FF4000000ABCDEFull;  // a signalling NaN with a payload
    double v;
    // The value is moved with memcpy rather than by arithmetic or a float conversion, either of
    // which could set the quiet bit and change the pattern under test.
    std::memcpy(&v, &payload, 8);
    put_double(b.data(), 9, v);
    uint64_t raw;
    // Slot 9 starts at byte 9 * 8 = 72. Reading the raw bytes checks the save by itself, before
    // get_double takes part.
    std::memcpy(&raw, b.data() + 72, 8);
    EXPECT_EQ(raw, payload);
    const double back = get_double(b.data(), 9);
    std::memcpy(&raw, &back, 8);
    EXPECT_EQ(raw, payload);
}

// The run conversions against the item encodings: every special value alone,
// among plain values, at every position of runs of several lengths.
template <int N>
void checkRuns(digests::Random& rnd) {
    const std::vector<double>& special = digests::specialValues();
    std::vector<unsigned char> b(8 * N);
    // k counts through every pair of special value and position: k / N picks the value and k % N
    // the place. With N = 4, k = 9 puts special[2] at position 1. Each other position gets, one
    // time in four, an arbitrary value, else a plain one between -370,000 and 370,000, so a
    // conversion that lets one slot disturb its neighbours shows up.
    for (size_t k = 0; k < special.size() * N; ++k) {
        for (int i = 0; i < N; ++i) {
            const double plain = double(int64_t(rnd.below(2000000)) - 1000000) * 0.37;
            const double v = int(k % N) == i ? special[k / N] : (rnd.below(4) == 0 ? digests::anyValue(rnd) : plain);
            store(b.data(), i, v);
        }
        int32_t i32[N];
        uint32_t u32[N];
        int64_t i64[N];
        uint64_t u64[N];
        float f[N];
        get_int32s<N>(b.data(), i32);
        get_uint32s<N>(b.data(), u32);
        get_int64s<N>(b.data(), i64);
        get_uint64s<N>(b.data(), u64);
        get_floats<N>(b.data(), f);
        // The integer runs are checked against the scalar helpers and the float run against
        // get_float. Floats are compared as bits, so that NaN results can match and must agree in
        // payload and sign.
        for (int i = 0; i < N; ++i) {
            const double x = load(b.data(), i);
            ASSERT_EQ(i32[i], Util_TruncToInt32(x)) << x;
            ASSERT_EQ(u32[i], Util_TruncToUint32Low(x)) << x;
            ASSERT_EQ(i64[i], Util_TruncToInt64(x)) << x;
            ASSERT_EQ(u64[i], Util_TruncToUint64(x)) << x;
            ASSERT_EQ(std::bit_cast<uint32_t>(f[i]), std::bit_cast<uint32_t>(get_float(b.data(), i))) << x;
        }
        // Both buffers are reused for all five kinds. Each put loop overwrites every slot of item,
        // so a run conversion that skips a slot leaves the previous kind's bytes in run, to be
        // compared with the new ones.
        std::vector<unsigned char> item(8 * N), run(8 * N);
        for (int i = 0; i < N; ++i) {
            put_float(item.data(), i, f[i]);
        }
        put_floats<N>(run.data(), f);
        ASSERT_EQ(item, run);
        for (int i = 0; i < N; ++i) put_uint32(item.data(), i, u32[i]);
        put_uint32s<N>(run.data(), u32);
        ASSERT_EQ(item, run);
        for (int i = 0; i < N; ++i) put_int32(item.data(), i, i32[i]);
        put_int32s<N>(run.data(), i32);
        ASSERT_EQ(item, run);
        for (int i = 0; i < N; ++i) put_int64(item.data(), i, i64[i]);
        put_int64s<N>(run.data(), i64);
        ASSERT_EQ(item, run);
        for (int i = 0; i < N; ++i) put_uint64(item.data(), i, u64[i]);
        put_uint64s<N>(run.data(), u64);
        ASSERT_EQ(item, run);
    }
}

TEST(SlotCodec, RunConversionsGiveTheResultsOfTheItemEncodings) {
    // One generator feeds all lengths in turn, so the values a length sees depend on the calls
    // before it. Lengths 1, 2, 3 and 7 are not multiples of four, so code working on four slots at
    // once must also handle a remainder. An ASSERT failing in checkRuns leaves only that call; the
    // next lengths still run.
    digests::Random rnd(7);
    checkRuns<1>(rnd);
    checkRuns<2>(rnd);
    checkRuns<3>(rnd);
    checkRuns<4>(rnd);
    checkRuns<7>(rnd);
    checkRuns<16>(rnd);
}

TEST(SlotCodec, BranchFreeTruncationsMatchTheHelpersOnSpecialAndRandomValues) {
    digests::Random rnd(11);
    std::vector<double> values = digests::specialValues();
    for (int i = 0; i < 20000; ++i) values.push_back(digests::anyValue(rnd));
    for (double x : values) {
        ASSERT_EQ(trunc_int32(x), Util_TruncToInt32(x)) << x;
        ASSERT_EQ(trunc_int64(x), Util_TruncToInt64(x)) << x;
        ASSERT_EQ(trunc_uint32_low(x), Util_TruncToUint32Low(x)) << x;
        ASSERT_EQ(trunc_uint64(x), Util_TruncToUint64(x)) << x;
    }
}

// A bit item changes only its own bit of the status word, whatever the word held.
TEST(SaveRestore, BitAndFieldItemsReadModifyWriteTheirWord) {
    auto b = buffer();
    const int slotOpenTest = 2016;  // lsc_SeqStateBits.OpenTestBit, bit 4
    struct Case {
        double slot;
        bool set;
    };
    // Both presets are needed: all zeros shows bits set by mistake, all ones shows bits cleared by
    // mistake.
    for (uint32_t preset : {0u, 0xFFFFFFFFu}) {
        for (Case c : {Case{2.0, false}, Case{3.0, true}, Case{-1.0, true}, Case{0.7, false}}) {
            DataBackup(reinterpret_cast<char*>(b.data()));
            // Stored after the backup, which would otherwise overwrite it with the current bit.
            // The backup also fills the other item slots with the variables' present values, so
            // the restore below changes nothing else of note.
            store(b.data(), slotOpenTest, c.slot);
            Bits_SetWord(lsc_SeqStateBits, preset);
            DataRestore(reinterpret_cast<const char*>(b.data()));
            // Every other item of the word restores its saved value; compare only bit 4
            // and the bits the map does not list (12 to 31), which must keep the preset.
            const uint32_t word = Bits_Word(lsc_SeqStateBits);
            EXPECT_EQ((word >> 4) & 1u, c.set ? 1u : 0u) << c.slot << " over " << preset;
            EXPECT_EQ(word & 0xFFFFF000u, preset & 0xFFFFF000u);
        }
    }
    // The fault number field takes the low 10 bits and leaves bits 10 to 31.
    DataBackup(reinterpret_cast<char*>(b.data()));
    // 1025 is 2^10 + 1, so its low ten bits are 1. If the value were not masked, the excess would
    // spill into bit 10, the first flag.
    store(b.data(), 2122, 1025.0);
    for (int s = 2118; s <= 2125; ++s)
        if (s != 2122) store(b.data(), s, 1.0);  // the seven flag bits of the word set
    // The preset has only bits 17 to 31 set. The restore adds the seven flags in bits 10 to 16
    // (0x1FC00) and the number 1, which gives 0xFFFFFC01.
    Bits_SetWord(g_LastFault, 0xFFFE0000u);
    DataRestore(reinterpret_cast<const char*>(b.data()));
    EXPECT_EQ(Bits_Word(g_LastFault), 0xFFFE0000u | 0x1FC00u | 1u);
}

// A value per item that its kind represents exactly and that differs from every
// other item's value.
double distinctValue(const StateItem& it) {
    // The values also sit where a wrong kind would show. Uint32 items run from 3,996,579,000 at
    // slot 1 to 4,000,000,000 at slot 3422, above INT32_MAX but within 32 bits. Uint64 items lie
    // above INT64_MAX in steps of 2048, the spacing of doubles there. The third added to doubles
    // is lost in a float. Bit items take the parity of their slot.
    switch (it.kind) {
    case StateKind::Float: return 0.25 * it.slot + 0.5;
    case StateKind::Double: return it.slot + 1.0 / 3.0;
    case StateKind::Int32: return -3.0 * it.slot;
    case StateKind::Uint32: return 1000.0 * it.slot + 4000000000.0 - 3422000.0;
    case StateKind::Int64: return -std::ldexp(double(it.slot), 40);
    case StateKind::Uint64: return 9223372036854775808.0 + 2048.0 * it.slot;
    case StateKind::Bit: return double(it.slot % 2);
    case StateKind::Field: return double(it.slot % 1024);
    }
    return 0;
}

// False for slot 0 and the free slots, since neither appears in the item table.
bool isItemSlot(int slot) {
    for (const StateItem& it : kStateItems)
        if (it.slot == slot) return true;
    return false;
}

TEST(SaveRestore, EveryItemRoundTripsThroughItsOwnSlotAndNothingElseIsTouched) {
    auto in = buffer();
    for (const StateItem& it : kStateItems) store(in.data(), it.slot, distinctValue(it));
    DataRestore(reinterpret_cast<const char*>(in.data()));

    // Landmarks read their own slots.
    EXPECT_EQ(InterruptCounter, 2472 + 1.0 / 3.0);
    // Slot 1029 gives 1,029,000 + 3,996,578,000 = 3,997,607,000, which a signed 32-bit conversion
    // would saturate.
    EXPECT_EQ(g_RunRequest, uint32_t(1000.0 * 1029 + 4000000000.0 - 3422000.0));
    EXPECT_EQ(gsc_SyncAngErr, 0.25f * 1 + 0.5f);
    EXPECT_EQ(lsc_SeqStateBits.OpenTestBit, 0u);  // slot 2016, even
    EXPECT_EQ(lsc_SeqStateBits.PulseTestBit, 1u);  // slot 2017
    EXPECT_EQ(g_LastFault.Number, 2122u % 1024);
    EXPECT_EQ(Grid_V0nAveDFT.Mag, 0.25f * 2008 + 0.5f);
    EXPECT_EQ(lsc_VcaSquare_Buf[129], 0.25f * 3228 + 0.5f);
    EXPECT_EQ(g_EventNumber, -int64_t(1306) << 40);

    // Saving into a sentinel-filled buffer writes every item slot with the same
    // bytes and leaves slot 0 and the free slots alone.
    std::vector<unsigned char> outBuf(in.size(), 0xA5);
    DataBackup(reinterpret_cast<char*>(outBuf.data()));
    for (int slot = 0; slot < kStateSlotCount; ++slot) {
        // The bytes can be compared directly because each stored value is exact in its item's
        // kind, so restoring and saving it loses nothing.
        if (isItemSlot(slot)) {
            EXPECT_EQ(std::memcmp(outBuf.data() + 8 * slot, in.data() + 8 * slot, 8), 0) << slot;
        } else {
            for (int i = 0; i < 8; ++i) ASSERT_EQ(outBuf[8 * slot + i], 0xA5) << "slot " << slot;
        }
    }
}

TEST(SaveRestore, ZeroBufferRestoresEveryItemToZero) {
    auto in = buffer();
    // Loads other values first, such as 1.75 for the float at slot 1, so that zeros found later
    // come from the zero buffer and not from variables that were zero already.
    for (const StateItem& it : kStateItems) store(in.data(), it.slot, distinctValue(it) + 1);
    DataRestore(reinterpret_cast<const char*>(in.data()));
    auto zero = buffer();
    DataRestore(reinterpret_cast<const char*>(zero.data()));
    // The non-zero fill makes an item slot that the save misses fail the check below.
    std::vector<unsigned char> saved(zero.size(), 0x11);
    DataBackup(reinterpret_cast<char*>(saved.data()));
    for (const StateItem& it : kStateItems) {
        const double v = load(saved.data(), it.slot);
        // Comparing bits rejects -0.0, which would equal zero as a double.
        EXPECT_EQ(std::bit_cast<uint64_t>(v), 0u) << it.name;  // +0.0 for floats too
    }
    EXPECT_EQ(seq_Status, 0);  // not its not-initialised value
}

TEST(SaveRestore, RestoreReadsNeitherSlotZeroNorFreeSlots) {
    auto clean = buffer();
    for (const StateItem& it : kStateItems) store(clean.data(), it.slot, distinctValue(it));
    auto dirty = clean;
    for (int slot = 0; slot < kStateSlotCount; ++slot)
        if (!isItemSlot(slot)) store(dirty.data(), slot, std::nan("") );
    // Both start with the same bytes, so slots the save does not write compare equal and a
    // difference can only come from what the two restores read.
    std::vector<unsigned char> a(clean.size(), 0), b(clean.size(), 0);
    DataRestore(reinterpret_cast<const char*>(clean.data()));
    DataBackup(reinterpret_cast<char*>(a.data()));
    DataRestore(reinterpret_cast<const char*>(dirty.data()));
    DataBackup(reinterpret_cast<char*>(b.data()));
    EXPECT_EQ(a, b);
}

TEST(SaveRestore, WorksOnAnUnalignedBuffer) {
    // The three spare bytes shift every slot off its 8-byte boundary, and the last slot ends
    // exactly at the end of the allocation. The save below uses an offset of 1 instead, so reading
    // and writing meet different misalignments.
    std::vector<unsigned char> raw(kStateSlotCount * 8 + 3, 0);
    unsigned char* odd = raw.data() + 3;
    for (const StateItem& it : kStateItems) store(odd, it.slot, distinctValue(it));
    DataRestore(reinterpret_cast<const char*>(odd));
    std::vector<unsigned char> back(kStateSlotCount * 8 + 1, 0);
    DataBackup(reinterpret_cast<char*>(back.data() + 1));
    for (const StateItem& it : kStateItems)
        EXPECT_EQ(std::memcmp(back.data() + 1 + 8 * it.slot, odd + 8 * it.slot, 8), 0) << it.name;
}

}  // namespace
