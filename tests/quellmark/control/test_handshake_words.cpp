// Layouts of the handshake and sequence state words: each member at its bit,
// and a member write leaves the other bits of the word alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "state/StateVars.h"

namespace {

// Checks bit layouts by writing one member at a time and reading the whole word back. MEMBER
// builds an entry with a name, a setter and the expected single-bit mask; checkLayout runs through
// a list of them together with the mask of all used bits. Bits_Word and Bits_SetWord move between
// the struct and its 32-bit value.
template <class W>
struct Member {
    const char* name;
    void (*write)(W&, uint32_t);
    uint32_t mask;
};

// Writing 1 into an empty word shows where the member sits; writing 0 into a full word shows that
// its neighbours survive. With used bits 0xF, clearing bit 2 must leave 0xB.
template <class W>
void checkLayout(const std::vector<Member<W>>& members, uint32_t usedBits) {
    uint32_t all = 0;
    for (const Member<W>& m : members) {
        SCOPED_TRACE(m.name);
        W w{};
        m.write(w, 1);
        EXPECT_EQ(Bits_Word(w), m.mask);
        Bits_SetWord(w, usedBits);
        m.write(w, 0);
        EXPECT_EQ(Bits_Word(w), usedBits & ~m.mask);
        all |= m.mask;
    }
    // Fails when a used bit has no entry in the list or an entry lies outside the used bits.
    EXPECT_EQ(all, usedBits);
    W full{};
    Bits_SetWord(full, usedBits);
    EXPECT_EQ(Bits_Word(full), usedBits);
    static_assert(sizeof(W) == 4);
}

// A bit-field cannot be reached through a pointer or a non-const reference, so each entry carries
// a small function that assigns it. The lambda captures nothing, which lets it convert to the
// plain function pointer in Member.
#define MEMBER(W, m, bit) Member<W>{#m, [](W& w, uint32_t v) { w.m = v; }, 1u << (bit)}

TEST(HandshakeWords, RequestBitsLayout) {
    checkLayout<RequestBits>({MEMBER(RequestBits, RequestBit, 0), MEMBER(RequestBits, ActiveBit, 1),
                              MEMBER(RequestBits, DoneBit, 2), MEMBER(RequestBits, FailBit, 3)},
                             0xFu);
}

TEST(HandshakeWords, SeqStateBitsLayout) {
    checkLayout<SeqStateBits>(
        {MEMBER(SeqStateBits, IdleBit, 0), MEMBER(SeqStateBits, Spare1Bit, 1), MEMBER(SeqStateBits, Spare2Bit, 2),
         MEMBER(SeqStateBits, PulseTestBit, 3), MEMBER(SeqStateBits, OpenTestBit, 4),
         MEMBER(SeqStateBits, ShortTestBit, 5), MEMBER(SeqStateBits, TestStateBit, 6),
         MEMBER(SeqStateBits, Spare7Bit, 7), MEMBER(SeqStateBits, Spare8Bit, 8), MEMBER(SeqStateBits, Spare9Bit, 9),
         MEMBER(SeqStateBits, Spare10Bit, 10), MEMBER(SeqStateBits, Spare11Bit, 11)},
        0xFFFu);
}

TEST(HandshakeWords, SeqGenContrlBitsLayout) {
    checkLayout<SeqGenContrlBits>(
        {MEMBER(SeqGenContrlBits, FixedAngleBit, 0), MEMBER(SeqGenContrlBits, StatorVoltRegBit, 1),
         MEMBER(SeqGenContrlBits, EncoderZeroSearchBit, 2), MEMBER(SeqGenContrlBits, ExcitationBit, 3),
         MEMBER(SeqGenContrlBits, AngleAlignBit, 4)},
        0x1Fu);
}

// The words of each layout, all zero at load.
TEST(HandshakeWords, WordsOfEachLayoutStartClear) {
    // These globals are read as they stand, with no reset in this test, so bits left set earlier
    // in the same process would show up here.
    const RequestBits* requests[] = {&gsc_OffsetRequest,      &lsc_OffsetRequest,         &lscVdc_OffsetRequest,
                                     &stator_SyncRequest,     &gsc_Seq_TorqueRequest,     &gsc_Seq_ThermalTestRequest,
                                     &gChopper_DischargeRequest, &status_Dehumidify,      &status_PowerModuleHeating,
                                     &status_CapacitorAutoCheck};
    for (const RequestBits* w : requests) EXPECT_EQ(Bits_Word(*w), 0u);
    const SeqStateBits* states[] = {&lsc_SeqStateBits, &gsc_Seq_StateBits};
    for (const SeqStateBits* w : states) EXPECT_EQ(Bits_Word(*w), 0u);
    EXPECT_EQ(Bits_Word(g_SeqGenContrlBits), 0u);
}

}  // namespace
