// The one list of every token set the JSON carries (Tokens.h): its name for
// people and the members whose values are its tokens. What walks it: the
// check at compile time (every set complete, WireTokens.cpp), the JSON's
// readers (a token is read only by a set of the list: fieldsDetail::tokenRow),
// `simhost help study`'s list of tokens, and the token sets' test.
#pragma once

#include <string>
#include <vector>

#include <simhost/report/RideThroughEntry.h>
#include <simhost/report/RideThroughTable.h>
#include <simhost/report/RunReport.h>
#include <simhost/report/StudyTable.h>

// X(set, name, members): each set once, in the order the help lists them
// (whether its first value is null on the wire, the set says: nullFirst);
// the members of a recovery's field from the recoveries' rows of the
// ride-through table (recoveryMembers).
#define SIMHOST_WIRE_TOKEN_SETS(X)                                                                               \
    X(kCaseResultTokens, "a study case's result", "cases[].result")                                      \
    X(kVerdictTokens, "an event's verdict", "ride_through[].verdict")                                   \
    X(kRunCutTokens, "what cut an event's window", "ride_through[].verdict_why.cut")                     \
    X(kReasonTokens, "why a figure is not measured", "ride_through[].*_why.reason")                      \
    X(kMissingTokens, "why a recovery is missing", recoveryMembers("_missing"))                              \
    X(kWatchEndTokens, "what ended the watch of the recoveries", "ride_through[].watch_end")           \
    X(kDisturbanceTokens, "what disturbed the span before an event", "ride_through[].disturbed")       \
    X(kPeakOfTokens, "what a peak is of", "ride_through[].peaks[].of")                                   \
    X(kFaultKindTokens, "how a fault output shows its fault", "faults[].kind")                          \
    X(kNotCountedTokens, "why a trip-class fault does not count", "faults[].not_counted")                \
    X(kFaultRecordTokens, "how a resumed run knows the faults of its snapshot's run", "fault_record")     \
    X(kResumeCaveatTokens, "what a resumed run cannot carry from its snapshot", "resume_caveat")           \
    X(kNonFiniteTokens, "what a non-finite value was of", "first_non_finite_output.kind, stopped_non_finite.kind") \
    X(kSteadyKindTokens, "what a quantity that is not steady does", "network.steady.stretches[].values[].kind")

namespace simhost {

struct WireTokenSet {
    const char* name;
    std::string members;
    const void* set;                  // the set itself, to tell it by
    bool nullFirst;                   // its first value is null on the wire
    std::vector<std::string> tokens;  // in the order of its values, the first's too
};
const std::vector<WireTokenSet>& wireTokenSets();

// The members that a field of every recovery of the ride-through table is
// written under, its figure's key with `suffix` for its "_s":
// "ride_through[].p_recovery_missing, iq_recovery_missing, ...".
std::string recoveryMembers(const char* suffix);

// The help's list: each set's members and its tokens.
std::string wireTokensHelp();

}  // namespace simhost
