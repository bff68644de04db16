// The controller runtime seen through the exported entry points, as a
// simulator host sees it: the state buffer after Init and over the first steps.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "TestSupport.h"

namespace {

// State-buffer slots of the task periods and their reciprocals.
constexpr int kSlotDt1Lsc = 1173;
constexpr int kSlotDt1Gsc = 1174;
constexpr int kSlotDt2 = 1175;
constexpr int kSlotDt3 = 1176;
constexpr int kSlotDt1LscRcp = 1177;
constexpr int kSlotDt1GscRcp = 1178;
constexpr int kSlotDt2Rcp = 1179;
// Frame reciprocals and the task done flags.
constexpr int kSlotGscTask1FramesRcp = 1166;
constexpr int kSlotOsTask2FramesRcp = 1167;
constexpr int kSlotTask3Done = 1169;
constexpr int kSlotTask2Done = 1170;
// Rotor-side Task1 runs summed by the data pass since its last publication.
constexpr int kSlotDataPassGenCounter = 3321;

double widened(uint32_t bits) { return static_cast<double>(std::bit_cast<float>(bits)); }

// A frame count read back from its reciprocal in the state buffer.
int framesFromReciprocal(double rcp) { return std::isfinite(rcp) && rcp > 0 ? static_cast<int>(std::lround(1.0 / rcp)) : 0; }

struct Started {
    std::unique_ptr<simhost::Library> lib;
    std::unique_ptr<simhost::Instance> inst;
};

Started startQuellmark() {
    Started s;
    s.lib = testsupport::openModel("quellmark");
    if (!s.lib) return s;
    s.inst = std::make_unique<simhost::Instance>(*s.lib, *simhost::findModel("quellmark"));
    if (s.inst->init() != 0) s.inst.reset();
    return s;
}

// The first host step (counted from 1 after Init) after which the slot reads 1,
// or 0 when it never does within `steps`.
int firstStepWithFlag(simhost::Instance& inst, int slot, int steps) {
    for (int k = 1; k <= steps; ++k) {
        inst.step(k * simhost::kHostStep);
        if (inst.stateSlot(slot) == 1.0) return k;
    }
    return 0;
}

TEST(ControlHost, TaskPeriodsAreInTheirStateSlotsAfterInit) {
    auto lib = testsupport::openModel("quellmark");
    ASSERT_TRUE(lib);
    simhost::Instance inst(*lib, *simhost::findModel("quellmark"));
    ASSERT_EQ(inst.init(), 0);
    struct Case {
        int slot;
        double value;
    };
    const Case cases[] = {
        {kSlotDt1Lsc, widened(0x391D4D58u)},
        {kSlotDt1Gsc, widened(0x3983126Fu)},
        {kSlotDt2, widened(0x3A83126Fu)},
        {kSlotDt3, widened(0x3C23D70Au)},
        {kSlotDt1LscRcp, 6666.00048828125},
        {kSlotDt1GscRcp, 3999.999755859375},
        {kSlotDt2Rcp, 999.9999389648438},
    };
    for (const Case& c : cases) EXPECT_EQ(inst.stateSlot(c.slot), c.value) << "slot " << c.slot;
}

// The data pass sums after every rotor-side Task1 (steps 2, 7, 12, 17, ...) and
// publishes every P[7]-th time: with the simulation's P[7] = 4 its counter reads
// 1, 2, 3, 0 after steps 2, 7, 12 and 17.
TEST(ControlHost, DataPassCounterCyclesWithTheRotorSideTask1) {
    Started a = startQuellmark();
    ASSERT_TRUE(a.inst);
    EXPECT_EQ(framesFromReciprocal(a.inst->stateSlot(kSlotGscTask1FramesRcp)), 4);
    std::vector<double> seen;
    for (int k = 1; k <= 37; ++k) {
        a.inst->step(k * simhost::kHostStep);
        if (k % 5 == 2) seen.push_back(a.inst->stateSlot(kSlotDataPassGenCounter));
    }
    // After steps 2, 7, 12, 17, 22, 27, 32, 37.
    EXPECT_EQ(seen, (std::vector<double>{1, 2, 3, 0, 1, 2, 3, 0}));
}

// The rotor-side Task1 runs at steps 2, 7, 12, ...; every fourth of them runs
// Task2 (first at step 17, then every 20 steps) and every P[8]-th Task2 runs
// Task3 (at step 197 with the simulation's P[8] = 10).
TEST(ControlHost, Task2AndTask3DoneFlagsRiseAtTheirFirstRuns) {
    Started a = startQuellmark();
    ASSERT_TRUE(a.inst);
    EXPECT_EQ(a.inst->stateSlot(kSlotTask2Done), 0.0);
    EXPECT_EQ(a.inst->stateSlot(kSlotTask3Done), 0.0);
    EXPECT_EQ(firstStepWithFlag(*a.inst, kSlotTask2Done, 400), 17);

    Started b = startQuellmark();
    ASSERT_TRUE(b.inst);
    EXPECT_EQ(framesFromReciprocal(b.inst->stateSlot(kSlotOsTask2FramesRcp)), 10);
    EXPECT_EQ(firstStepWithFlag(*b.inst, kSlotTask3Done, 400), 197);
}

}  // namespace
