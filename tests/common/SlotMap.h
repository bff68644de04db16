// Quellmark's slot map as the tests read it: the project's table
// quellmark/state/slot_map.csv, by item name.
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// The first four columns of a table row. The text fields are taken as they stand between commas,
// with no trimming or quote handling.
struct SlotRow {
    int slot;
    std::string kind, item, bit;
};

// The file is read once, on the first call, and later calls share that vector. A file that cannot
// be opened gives an empty vector, so slotOf then returns -1 for every item.
inline const std::vector<SlotRow>& slotRows() {
    static const std::vector<SlotRow> rows = [] {
        std::vector<SlotRow> out;
        std::ifstream f(std::string(EMT_SOURCE_DIR) + "/quellmark/state/slot_map.csv");
        std::string line;
        std::getline(f, line);  // header
        while (std::getline(f, line)) {
            std::stringstream s(line);
            SlotRow r;
            std::string slot, init;
            std::getline(s, slot, ',');
            std::getline(s, r.kind, ',');
            std::getline(s, r.item, ',');
            std::getline(s, r.bit, ',');
            // std::stoi throws if the field does not start with a number, so a blank line ends the
            // read with an exception.
            r.slot = std::stoi(slot);
            out.push_back(r);
        }
        return out;
    }();
    return rows;
}

// Slot of an item ("g_RunRequest", "stator_SyncRequest.DoneBit"), or -1.
inline int slotOf(const std::string& item) {
    static const std::map<std::string, int> bySlot = [] {
        std::map<std::string, int> m;
        // If an item appears in several rows, the last one wins.
        for (const auto& r : slotRows())
            if (r.kind != "free") m[r.item] = r.slot;
        return m;
    }();
    auto it = bySlot.find(item);
    return it == bySlot.end() ? -1 : it->second;
}

}  // namespace testsupport
