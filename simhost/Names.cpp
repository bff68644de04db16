/*
 * Finds the names of a model's faults, events and states by linear search through its tables, and
 * builds a state value's label.
 */
#include <simhost/Names.h>

#include <simhost/Text.h>

namespace simhost {

namespace {

// The first row whose `key` is `k`, or nullptr.
template <class Row, class Key, class K>
const Row* rowOf(const std::vector<Row>& rows, Key Row::*key, const K& k) {
    // The result points into the table's own vector, so changing that vector can leave it
    // dangling.
    for (const Row& r : rows)
        if (k == r.*key) return &r;
    return nullptr;
}

}  // namespace

const FaultName* CodeTables::fault(int number) const { return rowOf(faults, &FaultName::number, number); }
const EventName* CodeTables::event(long code) const { return rowOf(events, &EventName::code, code); }
// The key is a std::string, so == compares text, not pointers.
const StateNames* CodeTables::statesOf(const std::string& output) const {
    return rowOf(states, &StateNames::output, output);
}

std::string stateLabel(const StateNames* names, double value) {
    const std::string number = formatG(value, 6);
    // A null `names`, as statesOf gives for an unlisted output, yields the bare number; matching
    // is exact, so 5.5 never takes the name of 5.
    if (names)
        for (const ValueName& v : names->values)
            if (v.value == value) return std::string(v.name) + " (" + number + ")";
    return number;
}

}  // namespace simhost
