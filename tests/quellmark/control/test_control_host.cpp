// The controller runtime seen through the exported entry points, as a
// simulator host sees it: the state buffer after Init and over the first steps.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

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

double widened(uint32_t bits) { return static_cast<double>(std::bit_cast<float>(bits)); }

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

}  // namespace
