// The slot map table and the item table generated from it: the totals the map
// must have, and the bit positions of the generated status-word types.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

#include "SlotMap.h"
#include "state/StateItems.h"
#include "state/StateVars.h"
#include "state/varInput.h"

namespace {

TEST(SlotMapTable, HasTheTotalsOfTheStateBufferFormat) {
    const auto& rows = testsupport::slotRows();
    ASSERT_EQ(rows.size(), 3422u);
    std::map<std::string, int> perKind;
    std::set<std::string> names, variables;
    int freeRuns = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].slot, int(i) + 1);
        perKind[rows[i].kind]++;
        if (rows[i].kind == "free") {
            if (i == 0 || rows[i - 1].kind != "free") ++freeRuns;
            continue;
        }
        EXPECT_TRUE(names.insert(rows[i].item).second) << rows[i].item << " listed twice";
        std::string var = rows[i].item.substr(0, rows[i].item.find_first_of("[."));
        variables.insert(var);
    }
    EXPECT_EQ(names.size(), 2947u);
    EXPECT_EQ(variables.size(), 2184u);
    EXPECT_EQ(perKind["float"], 2312);
    EXPECT_EQ(perKind["double"], 66);
    EXPECT_EQ(perKind["int32"], 53);
    EXPECT_EQ(perKind["uint32"], 356);
    EXPECT_EQ(perKind["int64"], 53);
    EXPECT_EQ(perKind["uint64"], 3);
    EXPECT_EQ(perKind["bit"], 103);
    EXPECT_EQ(perKind["field"], 1);
    EXPECT_EQ(perKind["free"], 475);
    EXPECT_EQ(freeRuns, 25);
}

TEST(SlotMapTable, GeneratedItemTableFollowsTheMap) {
    const auto& rows = testsupport::slotRows();
    int k = 0;
    for (const auto& r : rows) {
        if (r.kind == "free") continue;
        ASSERT_LT(k, kStateItemCount);
        EXPECT_EQ(kStateItems[k].slot, r.slot);
        EXPECT_EQ(std::string(kStateItems[k].name), r.item);
        ++k;
    }
    EXPECT_EQ(k, kStateItemCount);
    EXPECT_EQ(kStateSlotCount, 3423);
}

// Restoring 1.0 into one bit item sets exactly the bit the map gives, in the
// word that the generated type lays out.
TEST(SlotMapTable, StatusWordBitsSitWhereTheMapSays) {
    std::vector<char> buffer(kStateSlotCount * 8, 0);
    for (const StateItem& it : kStateItems) {
        if (it.kind != StateKind::Bit && it.kind != StateKind::Field) continue;
        std::memset(buffer.data(), 0, buffer.size());
        const double one = 1.0;
        std::memcpy(buffer.data() + 8 * it.slot, &one, 8);
        uint32_t zero = 0;
        std::memcpy(it.address, &zero, 4);
        DataRestore(buffer.data());
        uint32_t word;
        std::memcpy(&word, it.address, 4);
        EXPECT_EQ(word, 1u << it.bit) << it.name;
    }
}

}  // namespace
