#include <simhost/Names.h>

#include <simhost/Text.h>

#include <cstdio>

namespace simhost {

const FaultName* CodeTables::fault(int number) const {
    for (const FaultName& f : faults)
        if (f.number == number) return &f;
    return nullptr;
}

const EventName* CodeTables::event(long code) const {
    for (const EventName& e : events)
        if (e.code == code) return &e;
    return nullptr;
}

const StateNames* CodeTables::statesOf(const std::string& output) const {
    for (const StateNames& s : states)
        if (output == s.output) return &s;
    return nullptr;
}

std::string stateLabel(const StateNames* names, double value) {
    const std::string number = formatG(value, 6);
    if (names)
        for (const ValueName& v : names->values)
            if (v.value == value) return std::string(v.name) + " (" + number + ")";
    return number;
}

}  // namespace simhost
