// Token sets: each enumeration a record carries across a process (the run
// report, a study's JSON) is one table of rows {value, token, words}, in the
// order of its values. The token (snake_case) is what the JSON writes and the
// only text its reader takes; the words are what people read of the value in
// the summary, a study's table and the help ("" where a value has none, or
// where a renderer builds its sentence around data). Every reader of an
// enumeration's text looks it up here:
//   inline constexpr auto kWatchEndTokens = tokenSet<TokenRow<WatchEnd>>({
//       {WatchEnd::RunEnd, "end_of_run", "end"}, ...});
//   static_assert(completeTokenSet(kWatchEndTokens));
// The check, at compile time: row i holds value i, no value follows the last
// row's, and each token is snake_case and of one row only.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace simhost {

template <class E>
struct TokenRow {
    E value{};
    const char* token = "";
    const char* words = "";
};

template <class Row, std::size_t N>
struct TokenSet {
    using Value = decltype(Row::value);
    std::array<Row, N> rows;
    // Its first value (none) is written as null on the wire, and its token is
    // refused there: said here alone, which the JSON's writer and reader, the
    // wire's list and the help all read.
    bool nullFirst = false;

    static constexpr std::size_t size() { return N; }
    constexpr const Row* begin() const { return rows.data(); }
    constexpr const Row* end() const { return rows.data() + N; }
    constexpr const Row& operator[](Value v) const { return rows[static_cast<std::size_t>(v)]; }
    constexpr const char* token(Value v) const { return (*this)[v].token; }
    constexpr const char* words(Value v) const { return (*this)[v].words; }
    // The row whose token is `token`; null where it is no row's.
    constexpr const Row* find(std::string_view token) const {
        for (const Row& r : rows)
            if (token == r.token) return &r;
        return nullptr;
    }
};

// The tokens of `set` for the help, ", " between them; `withFirst` false:
// without its first value's (none, written as null).
template <class S>
std::string tokenList(const S& set, bool withFirst = true) {
    std::string s;
    for (const auto& r : set)
        if (withFirst || &r != set.begin()) s += (s.empty() ? "" : ", ") + std::string(r.token);
    return s;
}

// Whether `set` is one of the list of the wire's token sets (WireTokens.h):
// the JSON's readers take a token only by a set of that list.
bool onWireList(const void* set);

template <class Row, std::size_t N>
constexpr TokenSet<Row, N> tokenSet(const Row (&rows)[N]) {
    TokenSet<Row, N> s{};
    for (std::size_t i = 0; i < N; ++i) s.rows[i] = rows[i];
    return s;
}
// A set whose first value (none) is null on the wire.
template <class Row, std::size_t N>
constexpr TokenSet<Row, N> nullableTokenSet(const Row (&rows)[N]) {
    TokenSet<Row, N> s = tokenSet(rows);
    s.nullFirst = true;
    return s;
}

namespace tokensDetail {

// Whether V is a named value of its enumeration: the compiler writes the
// template's argument into the function's name by its enumerator's name
// ("[with auto V = simhost::WatchEnd::Stop]") and a value of no name as a cast
// ("[with auto V = (simhost::WatchEnd)5]").
template <auto V>
constexpr bool named() {
    constexpr std::string_view f = __PRETTY_FUNCTION__;
    constexpr std::size_t at = f.rfind("= ");
    return at != std::string_view::npos && at + 2 < f.size() && f[at + 2] != '(';
}

constexpr bool snakeCase(std::string_view t) {
    if (t.empty() || t.front() == '_' || t.back() == '_') return false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c == '_' && t[i - 1] != '_');
        if (!ok) return false;
    }
    return true;
}

}  // namespace tokensDetail

// Every value of the set's enumeration (a flag: false, true) has its row, in
// the order of the values, each with a snake_case token no other row has and
// its words (a string, "" for none).
template <class Row, std::size_t N>
constexpr bool completeTokenSet(const TokenSet<Row, N>& s) {
    using E = typename TokenSet<Row, N>::Value;
    if constexpr (std::is_same_v<E, bool>) {
        if (N != 2) return false;
    } else {
        static_assert(std::is_enum_v<E>, "a token set of an enumeration or a flag");
        if (tokensDetail::named<static_cast<E>(N)>()) return false;  // a value without its row
    }
    for (std::size_t i = 0; i < N; ++i) {
        const Row& r = s.rows[i];
        if (static_cast<std::size_t>(r.value) != i || !r.words || !r.token || !tokensDetail::snakeCase(r.token))
            return false;
        for (std::size_t k = 0; k < i; ++k)
            if (std::string_view(s.rows[k].token) == r.token) return false;
    }
    return true;
}

}  // namespace simhost
