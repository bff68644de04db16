// The member table and the store disciplines of the parameter block.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "ParamTestSupport.h"
#include "params/ControlParamInit.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

namespace {

// Checks the parameter block from three sides: the member table with number, kind and offset, the
// bitmap with one override bit per member, and the store functions that consult it. Rule stores
// honour a set bit and leave the bitmap alone, while variant stores honour it and otherwise write
// and set it. Forced stores write regardless and set the bit; host copies write regardless and
// leave it as it was. These functions share the globals gParam and gParamOverride, so the store
// tests begin each scenario with Param_ResetToLoadTime().
int bitCount() {
    int n = 0;
    // Counting over the whole bitmap lets a test notice a store that sets some other member's bit
    // as well.
    for (uint8_t b : gParamOverride.Bits)
        for (int k = 0; k < 8; ++k) n += (b >> k) & 1;
    return n;
}

using paramtest::widthOf;

TEST(ParamMembers, KindTotalsAndEightByteMembers) {
    int count[6] = {};
    std::set<int> wide;
    for (int n = 0; n < kParamCount; ++n) {
        ++count[static_cast<int>(kParamMembers[n].kind)];
        if (widthOf(kParamMembers[n].kind) == 8) wide.insert(n);
        // Each offset must be a multiple of the member's own width, and offsets must rise strictly
        // with the number, so no two members share one.
        EXPECT_EQ(kParamMembers[n].offset % widthOf(kParamMembers[n].kind), 0u) << n;
        if (n > 0) {
            EXPECT_GT(kParamMembers[n].offset, kParamMembers[n - 1].offset) << n;
        }
    }
    EXPECT_EQ(kParamCount, 1407);
    EXPECT_EQ(count[static_cast<int>(ParamKind::F32)], 1050);
    EXPECT_EQ(count[static_cast<int>(ParamKind::I32)], 203);
    EXPECT_EQ(count[static_cast<int>(ParamKind::U32)], 9);
    EXPECT_EQ(count[static_cast<int>(ParamKind::Spare32)], 4);
    EXPECT_EQ(count[static_cast<int>(ParamKind::I64)], 7);
    EXPECT_EQ(count[static_cast<int>(ParamKind::Addr)], 134);

    // The 141 eight-byte members as the block lists them.
    std::set<int> expected = {1, 582, 583, 585, 586, 937, 1023, 1025, 1027, 1029, 1031, 1188};
    // Both ends are included: the ranges give 65 + 12 + 9 + 4 + 28 + 7 + 4 = 129 numbers, which
    // with the 12 single ones make 141, matching 7 I64 plus 134 Addr.
    auto range = [&](int a, int b) { for (int n = a; n <= b; ++n) expected.insert(n); };
    range(451, 515); range(589, 600); range(732, 740); range(795, 798); range(844, 871);
    range(1075, 1081); range(1279, 1282);
    // A set drops duplicates silently, so this size check exposes a number listed twice or
    // overlapping ranges.
    EXPECT_EQ(expected.size(), 141u);
    EXPECT_EQ(wide, expected);

    // Nine numbers here and a U32 total of nine above mean that no other member can be U32; the
    // four Spare32 numbers below work the same way.
    for (int n : {6, 7, 8, 194, 883, 896, 909, 1386, 1387})
        EXPECT_EQ(kParamMembers[n].kind, ParamKind::U32) << n;
    for (int n : {575, 705, 709, 718}) EXPECT_EQ(kParamMembers[n].kind, ParamKind::Spare32) << n;
}

TEST(ParamMembers, NumberOfFindsEveryMemberByAddress) {
    const char* base = reinterpret_cast<const char*>(&gParam);
    for (int n = 0; n < kParamCount; ++n) EXPECT_EQ(Param_NumberOf(base + kParamMembers[n].offset), n);
    EXPECT_EQ(Param_NumberOf(&gParam.sys_VariantId), 0);
    EXPECT_EQ(Param_NumberOf(&gParam.stator_FluxMotorHvrtSel), 1406);
    // P[1] is eight bytes wide, so four bytes in is still its storage; the lookup accepts a
    // member's first byte only.
    EXPECT_EQ(Param_NumberOf(base + kParamMembers[1].offset + 4), -1);  // inside P[1]
    EXPECT_EQ(Param_NumberOf(&g_fwVerDsp), -1);
    EXPECT_EQ(Param_NumberOf(nullptr), -1);
}

TEST(ParamOverride, BitOfMemberNIsBitNMod8OfByteNDiv8) {
    struct Case { int member, byte, bit; };
    // 7 and 8 straddle a byte boundary, and 1406 is the last member: 1406 = 175 * 8 + 6.
    for (Case c : {Case{0, 0, 0}, Case{7, 0, 7}, Case{8, 1, 0}, Case{1406, 175, 6}}) {
        gParamOverride = ParamOverrideBitmap{};
        Param_SetFixed(c.member);
        EXPECT_EQ(gParamOverride.Bits[c.byte], 1u << c.bit) << c.member;
        EXPECT_EQ(bitCount(), 1);
        EXPECT_TRUE(Param_IsFixed(c.member));
    }
    // 1407 bits need 176 bytes, which leaves one bit of the last byte unused.
    EXPECT_EQ(sizeof(gParamOverride.Bits), 176u);
}

// Each discipline on P[2] (f32) with its bit clear or set beforehand.
TEST(ParamStores, DisciplinesByBitBefore) {
    enum Discipline { Rule, RuleByMember, Variant, Forced, HostCopy };
    struct Case {
        const char* name;
        Discipline how;
        bool bitBefore;
        // Each row starts from 1.0, so 1.0 here means the store was refused and 7.5 means it went
        // through.
        float valueAfter;
        bool bitAfter;
    };
    const Case cases[] = {
        {"rule, clear", Rule, false, 7.5f, false},
        {"rule, set", Rule, true, 1.0f, true},
        {"rule by member, clear", RuleByMember, false, 7.5f, false},
        {"rule by member, set", RuleByMember, true, 1.0f, true},
        {"variant, clear", Variant, false, 7.5f, true},
        {"variant, set", Variant, true, 1.0f, true},
        {"forced, clear", Forced, false, 7.5f, true},
        {"forced, set", Forced, true, 7.5f, true},
        {"host copy, clear", HostCopy, false, 7.5f, false},
        {"host copy, set", HostCopy, true, 7.5f, true},
    };
    for (const Case& c : cases) {
        Param_ResetToLoadTime();
        // A plain assignment bypasses the disciplines and leaves the bitmap untouched; it has to
        // follow the reset, which would otherwise overwrite it.
        gParam.lsc_VdcRefNom = 1.0f;
        if (c.bitBefore) Param_SetFixed(2);
        switch (c.how) {
        case Rule: Param_RuleStore(2, ParamWord{.f32 = 7.5f}); break;
        case RuleByMember: Param_Rule(gParam.lsc_VdcRefNom, 7.5); break;
        case Variant: Param_VariantStore(2, ParamWord{.f32 = 7.5f}); break;
        case Forced: Param_ForceStore(2, ParamWord{.f32 = 7.5f}); break;
        case HostCopy: Param_HostCopy(gParam.lsc_VdcRefNom, 7.5); break;
        }
        EXPECT_EQ(gParam.lsc_VdcRefNom, c.valueAfter) << c.name;
        EXPECT_EQ(Param_IsFixed(2), c.bitAfter) << c.name;
        EXPECT_EQ(bitCount(), c.bitAfter ? 1 : 0) << c.name;
        EXPECT_EQ(gParam.lsc_VdcRefNomCopy, 0.0f) << c.name;  // the neighbour is untouched
    }
}

// The commissioning store ignores the bit, whatever it holds.
TEST(ParamStores, CommissioningStoreIgnoresTheBit) {
    for (bool bitBefore : {false, true}) {
        Param_ResetToLoadTime();
        // 40 differs from the 3 expected below, so the check cannot pass on a value that was never
        // written.
        gParam.sys_VariantId = 40;
        if (bitBefore) Param_SetFixed(0);
        Param_CommissioningStore();
        EXPECT_EQ(gParam.sys_VariantId, 3);
        EXPECT_TRUE(Param_IsFixed(0));
        EXPECT_EQ(bitCount(), 1);
    }
}

// A variant store fixes the member: a second variant store and every later
// rule store leave the first value; a forced store replaces it.
TEST(ParamStores, FirstVariantWinsAndForcedReplacesIt) {
    Param_ResetToLoadTime();
    Param_VariantStore(39, ParamWord{.f32 = 950.0f});
    Param_VariantStore(39, ParamWord{.f32 = 690.0f});
    Param_RuleStore(39, ParamWord{.f32 = 1.0f});
    EXPECT_EQ(gParam.grid_VllRat, 950.0f);
    Param_ForceStore(39, ParamWord{.f32 = 1140.0f});
    // The forced store leaves the bit set, so this variant store is refused too and 1140 stays.
    Param_VariantStore(39, ParamWord{.f32 = 690.0f});
    EXPECT_EQ(gParam.grid_VllRat, 1140.0f);
}

// Rule stores into integer members truncate toward zero and give defined
// values for NaN and out-of-range results.
TEST(ParamStores, RuleIntoIntegerMembersTruncates) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // One source value with the result expected for each integer type. -2.5 truncates to -2, which
    // as uint32 wraps to 2^32 - 2 = 0xFFFFFFFE, whereas -inf gives 0 there. A plain C++ cast of
    // NaN or infinity to an integer is undefined, so the store has to handle these cases itself.
    struct Case { double value; int32_t i32; uint32_t u32; int64_t i64; };
    const Case cases[] = {
        {5.9, 5, 5u, 5},
        {-2.5, -2, 0xFFFFFFFEu, -2},
        {nan, 0, 0u, 0},
        {inf, INT32_MAX, 0xFFFFFFFFu, INT64_MAX},
        {-inf, INT32_MIN, 0u, INT64_MIN},
    };
    for (const Case& c : cases) {
        Param_ResetToLoadTime();
        Param_Rule(gParam.seq_CbServiceModeEnb, c.value);   // P[9], i32
        Param_Rule(gParam.os_Task2Frames, c.value);         // P[8], u32
        Param_Rule(gParam.gsc_LowSpeedModeCfg, c.value);    // P[740], int64
        EXPECT_EQ(gParam.seq_CbServiceModeEnb, c.i32) << c.value;
        EXPECT_EQ(gParam.os_Task2Frames, c.u32) << c.value;
        EXPECT_EQ(gParam.gsc_LowSpeedModeCfg, c.i64) << c.value;
    }
    // A double result is rounded once, on the store into a float member.
    Param_Rule(gParam.lsc_VdcRefNom, 0.1);
    // The float nearest to 0.1 differs from the double 0.1, so the comparison needs the float
    // literal.
    EXPECT_EQ(gParam.lsc_VdcRefNom, 0.1f);
}

TEST(ParamStores, AddressMembersTakeAddresses) {
    Param_ResetToLoadTime();
    Param_Rule(gParam.io_DigitalIn1Ptr, &gCB_OnFbk);
    EXPECT_EQ(gParam.io_DigitalIn1Ptr, static_cast<void*>(&gCB_OnFbk));
    // P[844] is io_DigitalIn1Ptr. The rule store above left its bit clear, so this variant store
    // goes through, and null is stored like any other address.
    Param_VariantStore(844, ParamWord{.addr = nullptr});
    EXPECT_EQ(gParam.io_DigitalIn1Ptr, nullptr);
}

}  // namespace
