// Several Quellmark instances in one process, through the shared library as a
// simulator drives them: each behaves exactly as if it ran alone, Init always
// gives the same start state, and the state buffer's footprint is exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include <simhost/Scenario.h>
#include "SlotMap.h"
#include "QuellmarkLibraryTest.h"
#include "TestSupport.h"

namespace {

constexpr int kSlots = 3423;

class Instances : public QuellmarkLibraryTest {
protected:
    // Two different operating points: the default start on a healthy grid, and a
    // weaker grid with the start command and the ride-through disable toggling.
    simhost::Scenario scenario(int which) {
        if (which != 1) return openLoopWith("");
        return openLoopWith(kWeakGridLines);
    }

    struct Trace {
        std::vector<std::vector<double>> outputs;
        std::vector<char> finalState;
    };

    static void stepOnce(simhost::Instance& q, const simhost::Scenario& s, long k, Trace& t) {
        const double time = k * simhost::kHostStep;
        s.fillInputs(time, q.inputs.data());
        ASSERT_EQ(q.step(time, 0), 0);
        t.outputs.push_back(q.outputs);
    }
};

constexpr long kSteps = 2500;  // covers Task2 and Task3 ticks

TEST_F(Instances, AlternatelySteppedInstancesMatchEachRunAlone) {
    const simhost::Scenario s0 = scenario(0), s1 = scenario(1);
    Trace alone[2];
    for (int i = 0; i < 2; ++i) {
        auto q = create();
        for (long k = 1; k <= kSteps; ++k) stepOnce(*q, i ? s1 : s0, k, alone[i]);
        alone[i].finalState = q->state;
    }
    Trace both[2];
    auto a = create();
    auto b = create();
    for (long k = 1; k <= kSteps; ++k) {
        stepOnce(*a, s0, k, both[0]);
        stepOnce(*b, s1, k, both[1]);
    }
    both[0].finalState = a->state;
    both[1].finalState = b->state;
    for (int i = 0; i < 2; ++i) {
        for (long k = 0; k < kSteps; ++k)
            ASSERT_EQ(std::memcmp(alone[i].outputs[k].data(), both[i].outputs[k].data(),
                                  sizeof(double) * alone[i].outputs[k].size()), 0)
                << "instance " << i << " step " << k + 1;
        EXPECT_EQ(alone[i].finalState, both[i].finalState) << "instance " << i;
    }
}

TEST_F(Instances, InitAfterOtherInstancesRanSavesTheFreshProcessState) {
    // This test case runs in a process of its own: the first Init is a fresh one.
    auto first = create();
    const std::vector<char> fresh = first->state;
    const simhost::Scenario s1 = scenario(1);
    Trace t;
    for (long k = 1; k <= kSteps; ++k) stepOnce(*first, s1, k, t);
    // Leave things behind that the buffer carries and that it does not.
    first->setStateSlot(testsupport::slotOf("bDllDataLoaded"), 1.0);
    stepOnce(*first, s1, kSteps + 1, t);
    auto second = create();
    EXPECT_EQ(second->state, fresh);
}

TEST_F(Instances, StateBufferFootprintIsSlotsOneToTheEndExceptFreeSlots) {
    simhost::Instance q(*lib, *model);
    // A distinct NaN in every slot: Init must replace every item slot and no other.
    for (int slot = 0; slot < kSlots; ++slot)
        q.setStateSlot(slot, std::bit_cast<double>(0x7FF8000000000000ull | uint64_t(slot + 1)));
    ASSERT_EQ(q.init(0.0, 0), 0);
    std::vector<bool> isItem(kSlots, false);
    for (const auto& r : testsupport::slotRows()) isItem[r.slot] = r.kind != "free";
    auto sentinelKept = [&](int slot) {
        return std::bit_cast<uint64_t>(q.stateSlot(slot)) == (0x7FF8000000000000ull | uint64_t(slot + 1));
    };
    for (int slot = 0; slot < kSlots; ++slot)
        EXPECT_EQ(sentinelKept(slot), !isItem[slot]) << "slot " << slot;

    const simhost::Scenario s0 = scenario(0);
    Trace t;
    for (long k = 1; k <= 300; ++k) stepOnce(q, s0, k, t);
    for (int slot = 0; slot < kSlots; ++slot) {
        if (!isItem[slot]) {
            EXPECT_TRUE(sentinelKept(slot)) << "slot " << slot;
        }
    }
}

}  // namespace
