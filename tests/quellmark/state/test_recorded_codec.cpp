// Restore and save of buffers full of special and random values, compared with
// digests recorded from an earlier build: the variables every restore produces
// (status words whole, so the bits the map leaves out count too) and the bytes
// every save writes into a sentinel-filled buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Digests.h"
#include "state/StateItems.h"
#include "state/StateVars.h"
#include "state/varInput.h"

namespace {

// The value of an item's variable as restored; bit and field items give their whole word.
void hashItem(const StateItem& it, digests::Hash& h) {
    uint64_t v = 0;
    switch (it.kind) {
    case StateKind::Float:
    case StateKind::Int32:
    case StateKind::Uint32:
    case StateKind::Bit:
    case StateKind::Field: std::memcpy(&v, it.address, 4); break;
    case StateKind::Double:
    case StateKind::Int64:
    case StateKind::Uint64: std::memcpy(&v, it.address, 8); break;
    }
    h.word(v);
}

// Every build of the codec that this processor runs gives the recorded digests.
class RecordedCodec : public ::testing::TestWithParam<int> {};

TEST_P(RecordedCodec, RestoreAndSaveOfSpecialAndRandomBuffers) {
    const StateCodecBuild& codec = kStateCodecBuild[GetParam()];
    if (!codec.usable) GTEST_SKIP() << "this processor does not run the " << codec.name << " build";
    g_state = ControllerState{};
    digests::Random rnd(0xC0DEC5EEDull);
    const size_t bytes = kStateSlotCount * 8;
    std::vector<unsigned char> in(bytes + 8), out(bytes + 8);
    std::vector<uint64_t> got;
    digests::Hash h;
    for (int n = 1; n <= 3000; ++n) {
        // Buffers at every misalignment.
        const size_t shift = n % 8;
        unsigned char* src = in.data() + shift;
        unsigned char* dst = out.data() + (7 - shift);
        for (int slot = 0; slot < kStateSlotCount; ++slot) {
            const double v = digests::anyValue(rnd);
            std::memcpy(src + 8 * slot, &v, 8);
        }
        codec.restore(src);
        for (const StateItem& it : kStateItems) hashItem(it, h);
        std::memset(out.data(), 0xA5, out.size());
        codec.save(dst);
        h.bytes(dst, bytes);
        if (n % 100 == 0) got.push_back(h.value());
    }
    digests::check("codec_special_values", got);
}
INSTANTIATE_TEST_SUITE_P(Builds, RecordedCodec, ::testing::Range(0, kStateCodecBuilds),
                         [](const auto& info) { return std::string(kStateCodecBuild[info.param].name); });

// The library uses the widest build the processor runs: AVX2 where the processor
// has it (asked here of the processor itself), else the baseline build.
TEST(StateCodecBuilds, TheWidestUsableBuildIsSelected) {
#if defined(__x86_64__)  // the AVX2 build is compiled in on x86-64
    const bool avx2 = __builtin_cpu_supports("avx2");
#else
    const bool avx2 = false;
#endif
    EXPECT_STREQ(StateCodec_Selected().name, avx2 ? "avx2" : "baseline");
    EXPECT_EQ(kStateCodecBuild[1].usable, avx2);
    EXPECT_TRUE(kStateCodecBuild[0].usable);
}

}  // namespace
