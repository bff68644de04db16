// simhost's names of Quellmark's codes are the library's own tables: every
// fault (number, name, trip or alarm) and every event (code, name) in the order
// of fault_codes.csv and event_codes.csv, the event of a reset of every fault,
// and the state slots the summary reads where slot_map.csv places them.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <simhost/Names.h>

namespace {

// One of the library's tables (plain cells, no quotes): its column heads and its rows.
struct Table {
    std::vector<std::string> heads;
    std::vector<std::vector<std::string>> rows;

    size_t column(const std::string& head) const {
        for (size_t i = 0; i < heads.size(); ++i)
            if (heads[i] == head) return i;
        ADD_FAILURE() << "no column " << head;
        return 0;
    }
};

Table readTable(const std::string& path) {
    Table t;
    std::ifstream in(std::string(EMT_SOURCE_DIR) + "/quellmark/" + path);
    EXPECT_TRUE(in) << path;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();  // event_codes.csv ends its lines with CR LF
        std::vector<std::string> cells;
        std::stringstream s(line);
        for (std::string cell; std::getline(s, cell, ',');) cells.push_back(cell);
        cells.resize(std::max<size_t>(cells.size(), t.heads.size()));
        if (t.heads.empty())
            t.heads = cells;
        else
            t.rows.push_back(cells);
    }
    return t;
}

long number(const std::string& cell) { return std::stol(cell, nullptr, 0); }

TEST(QuellmarkCodeTables, FaultsAreTheLibrarysTableInItsOrder) {
    const Table table = readTable("control/fault_codes.csv");
    const auto& faults = simhost::quellmarkCodes().faults;
    ASSERT_EQ(faults.size(), table.rows.size());
    ASSERT_EQ(faults.size(), 333u);
    const size_t name = table.column("name"), num = table.column("number"), trip = table.column("trip");
    for (size_t i = 0; i < faults.size(); ++i) {
        const auto& row = table.rows[i];
        EXPECT_EQ(faults[i].number, number(row[num])) << i;
        EXPECT_EQ(faults[i].name, row[name]) << i;
        EXPECT_EQ(faults[i].trip, row[trip] == "1") << row[name];
    }
}

TEST(QuellmarkCodeTables, EventsAreTheLibrarysTableInItsOrder) {
    const Table table = readTable("control/event_codes.csv");
    const auto& events = simhost::quellmarkCodes().events;
    ASSERT_EQ(events.size(), table.rows.size());
    ASSERT_EQ(events.size(), 123u);
    const size_t name = table.column("name"), code = table.column("code_hex");
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].code, number(table.rows[i][code])) << i;
        EXPECT_EQ(events[i].name, table.rows[i][name]) << i;
    }
}

// The single values simhost takes from a row of one of the library's tables.
TEST(QuellmarkCodeTables, SingleValuesAreTheLibrarysRows) {
    const simhost::CodeTables& codes = simhost::quellmarkCodes();
    struct Case {
        const char* table;
        const char* keyColumn;
        const char* key;
        const char* valueColumn;
        long value;
    };
    const Case cases[] = {
        {"control/event_codes.csv", "name", "Event_ResetFault", "code_hex", codes.resetEvent},
        {"state/slot_map.csv", "item", "g_LastFaultPop", "slot", codes.lastFaultPopSlot},
        {"state/slot_map.csv", "item", "g_EventNumber", "slot", codes.lastEventSlot},
    };
    for (const Case& c : cases) {
        const Table table = readTable(c.table);
        const size_t key = table.column(c.keyColumn), value = table.column(c.valueColumn);
        int found = 0;
        for (const auto& row : table.rows)
            if (row[key] == c.key) {
                ++found;
                EXPECT_EQ(c.value, number(row[value])) << c.key;
            }
        EXPECT_EQ(found, 1) << c.key;
    }
}

}  // namespace
