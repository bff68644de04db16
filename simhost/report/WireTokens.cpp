/*
 * Expands the one list of token sets twice, into compile-time completeness checks and into a
 * run-time table that the address lookup and the help text both walk.
 */
#include <simhost/report/WireTokens.h>

#include <simhost/plant/Network.h>

namespace simhost {

// Every set of the list complete: each value its row, each token snake_case and its row's alone.
#define SIMHOST_CHECK_SET(set, name, members) static_assert(completeTokenSet(set), name);
// The check drops the members argument, so the list's run-time call to recoveryMembers never
// reaches the static_assert.
SIMHOST_WIRE_TOKEN_SETS(SIMHOST_CHECK_SET)
#undef SIMHOST_CHECK_SET

namespace {

template <class S>
std::vector<std::string> tokensOf(const S& set) {
    std::vector<std::string> out;
    for (const auto& r : set) out.emplace_back(r.token);
    return out;
}

}  // namespace

std::string recoveryMembers(const char* suffix) {
    std::string members;
    for (const RideThroughFigure& x : rideThroughFigures())
        if (x.kind == RideThroughFigure::Kind::Recovery)
            members += (members.empty() ? "ride_through[]." : ", ") + recoveryKey(x.key, suffix);
    return members;
}

const std::vector<WireTokenSet>& wireTokenSets() {
#define SIMHOST_LIST_SET(set, name, members) {name, members, &set, set.nullFirst, tokensOf(set)},
    // Built once, on the first call; later calls return the same list.
    static const std::vector<WireTokenSet> list = {SIMHOST_WIRE_TOKEN_SETS(SIMHOST_LIST_SET)};
#undef SIMHOST_LIST_SET
    return list;
}

bool onWireList(const void* set) {
    // Compares addresses, not contents: a copy of a listed set is not found.
    for (const WireTokenSet& s : wireTokenSets())
        if (s.set == set) return true;
    return false;
}

std::string wireTokensHelp() {
    std::string s;
    for (const WireTokenSet& w : wireTokenSets()) {
        std::string tokens;
        // Starts at 1 for a nullFirst set, whose first value the heading gives as null.
        for (size_t i = w.nullFirst ? 1 : 0; i < w.tokens.size(); ++i) tokens += (tokens.empty() ? "" : ", ") + w.tokens[i];
        plant::wrapped(s, "  " + w.members + " (" + w.name + (w.nullFirst ? "; none: null" : "") + "):", 4,
                       tokens);
    }
    return s;
}

}  // namespace simhost
