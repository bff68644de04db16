// Transport delay: reads before the window is filled, interpolated reads,
// the ring wrap, and the model's RMS chains reading it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "ModelFixture.h"
#include "TransportDelay.h"

namespace {

using morrowfentest::kH;

constexpr double kWindow = 0.02;  // s

double read(TransportDelayChannel& ch, double t, double delay, bool discrete = false) {
    return rt_TDelayInterpolate(t - delay, 0.0, ch.timeBuffer, ch.valueBuffer, ch.bufferSize,
                                &ch.searchIndex, ch.oldestIndex, ch.newestIndex, -1.0, discrete,
                                false);
}

// The model's use: read at step k (t = k*h), then append (t, v(k)).
TEST(TransportDelay, ReadsTheValueOneWindowBackAcrossTheRingWrap) {
    auto ch = std::make_unique<TransportDelayChannel>();
    TransportDelay_Init(ch.get(), 0.0, -1.0);
    auto value = [](int k) { return 3.0 * k + 0.5; };
    for (int k = 0; k <= 3000; ++k) {
        const double t = kH * k;
        const double y = read(*ch, t, kWindow);
        if (k <= 400) {
            ASSERT_EQ(y, -1.0) << "step " << k << " is still inside the first window";
        } else {
            // Sample k - 400 was stored at a time equal to t - 0.02 up to rounding.
            ASSERT_NEAR(y, value(k - 400), 1e-6) << "step " << k;
        }
        TransportDelay_Append(ch.get(), t, value(k));
        if (k == 1022) {
            EXPECT_EQ(ch->newestIndex, 1023);
            EXPECT_EQ(ch->oldestIndex, 0);
        }
        if (k == 1023) {  // the 1,024th append overwrites the initial sample
            EXPECT_EQ(ch->newestIndex, 0);
            EXPECT_EQ(ch->oldestIndex, 1);
        }
    }
    EXPECT_EQ(ch->oldestIndex, (ch->newestIndex + 1) % 1024);
}

TEST(TransportDelay, WantedTimeBeforeTheOldestSampleIsExtrapolatedBackwards) {
    auto ch = std::make_unique<TransportDelayChannel>();
    TransportDelay_Init(ch.get(), 1.0, 10.0);
    TransportDelay_Append(ch.get(), 2.0, 20.0);
    // Samples (1, 10) and (2, 20); the line through them at 0.5 is 5.
    EXPECT_DOUBLE_EQ(read(*ch, 0.5, 0.0), 5.0);
    EXPECT_EQ(read(*ch, 0.5, 0.0, true), 10.0);  // discrete: the oldest value
}

TEST(TransportDelay, DiscreteReadTakesTheSampleAtOrBefore) {
    auto ch = std::make_unique<TransportDelayChannel>();
    TransportDelay_Init(ch.get(), 0.0, 0.0);
    for (int k = 1; k <= 10; ++k) TransportDelay_Append(ch.get(), k * 1.0, k * 100.0);
    EXPECT_EQ(read(*ch, 5.5, 0.0, true), 500.0);
    EXPECT_EQ(read(*ch, 7.0, 0.0, true), 700.0);
    EXPECT_DOUBLE_EQ(read(*ch, 5.5, 0.0, false), 550.0);
}

// In the model, the RMS of a constant u over the first 20 ms is
// sqrt(50 * u^2 * t) (the delay returns 0), the full RMS from step 400 on,
// and from step 401 the value one window back is subtracted.
TEST(TransportDelay, RmsChainOfTheModel) {
    auto m = morrowfentest::newModel();
    const double u = 1000.0;
    m->U[MfIn::GridVoltageA] = u;
    for (int k = 0; k <= 1200; ++k) {
        m->step();
        const double rms = m->B.GridVoltageRmsA / 1.7320508075688772;
        if (k <= 400) {
            ASSERT_NEAR(rms, std::sqrt(50.0 * u * u * kH * k), 1e-7) << "step " << k;
        } else {
            ASSERT_NEAR(rms, u, 1e-7) << "step " << k;
        }
    }
    EXPECT_GT(m->DW.RmsDelay1[0].newestIndex, 0);
    EXPECT_EQ(m->DW.RmsDelay1[0].oldestIndex, m->DW.RmsDelay1[0].newestIndex + 1);
}

// The model reads the three channels of an RMS chain with one search and
// appends to them with one ring update: each value equals that channel's own
// read, every channel's search index ends where a read of its own leaves it,
// and its ring indices and newest sample where its own appends leave them, for
// delays inside the window, at its edge and beyond the ring (the oldest sample
// held).
TEST(TransportDelay, ChainReadAndAppendEqualEachChannelsOwn) {
    constexpr int kCount = 3;
    struct Case {
        double delay;  // s
        int steps;     // appended before each read
    } cases[] = {{0.02, 3000}, {0.0, 500}, {0.02, 401}, {0.06, 3000}, {0.0501, 1500}};
    for (const Case& c : cases) {
        auto chain = std::make_unique<TransportDelayChannel[]>(kCount);
        auto alone = std::make_unique<TransportDelayChannel[]>(kCount);
        for (int j = 0; j < kCount; ++j) {
            TransportDelay_Init(&chain[j], 0.0, -1.0);
            TransportDelay_Init(&alone[j], 0.0, -1.0);
        }
        for (int k = 0; k <= c.steps; ++k) {
            const double t = kH * k;
            double out[kCount];
            TransportDelay_ReadChain(chain.get(), kCount, t - c.delay, -1.0, out);
            for (int j = 0; j < kCount; ++j) {
                ASSERT_EQ(out[j], read(alone[j], t, c.delay)) << "delay " << c.delay << " step " << k << " ch " << j;
                ASSERT_EQ(chain[j].searchIndex, alone[j].searchIndex) << "delay " << c.delay << " step " << k;
            }
            double v[kCount];
            for (int j = 0; j < kCount; ++j) {
                v[j] = std::sin(0.01 * k + j) * (j + 1);
                TransportDelay_Append(&alone[j], t, v[j]);
            }
            TransportDelay_AppendChain(chain.get(), kCount, t, v);
            for (int j = 0; j < kCount; ++j) {
                ASSERT_EQ(chain[j].newestIndex, alone[j].newestIndex) << "step " << k << " ch " << j;
                ASSERT_EQ(chain[j].oldestIndex, alone[j].oldestIndex) << "step " << k << " ch " << j;
                ASSERT_EQ(chain[j].timeBuffer[chain[j].newestIndex], t);
                ASSERT_EQ(chain[j].valueBuffer[chain[j].newestIndex], v[j]);
            }
        }
    }
}

}  // namespace
