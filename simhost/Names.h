// Names of a model's codes for the run summary, the plot and the study table:
// sequence states, fault numbers, event codes, and the state-buffer slots
// where the model keeps its last cleared fault and its last event.
#pragma once

#include <string>
#include <vector>

namespace simhost {

struct ValueName {
    double value;
    const char* name;
};

struct StateNames {
    const char* output;  // the state output these values belong to
    std::vector<ValueName> values;
};

struct FaultName {
    int number;
    const char* name;
    bool trip;  // a trip (the converter stops), else an alarm
};

struct EventName {
    long code;
    const char* name;
};

struct CodeTables {
    std::vector<StateNames> states;
    std::vector<FaultName> faults;
    std::vector<EventName> events;
    long resetEvent = -1;      // the event recorded when every fault is cleared at once
    int lastFaultPopSlot = -1;  // state slot: number of the fault cleared last
    int lastEventSlot = -1;     // state slot: code of the event recorded last

    const FaultName* fault(int number) const;
    const EventName* event(long code) const;
    const StateNames* statesOf(const std::string& output) const;
};

// "SEQ_RUNNING (5)", or the value alone when the table has no name for it.
std::string stateLabel(const StateNames* names, double value);

// Quellmark's tables, generated from the library's own (models/gen_quellmark_names.py).
const CodeTables& quellmarkCodes();

}  // namespace simhost
