// Field lists: a record names its fields once, in a static member
//   template <class R, class F> static void fields(R& r, F&& f) { f("at", r.at); f("state", r.state); }
// (R is the record, const or not), and its JSON writer, its one reader and
// its comparison all walk that list. A field is a number (NaN and the
// infinities as null), a whole number, a flag, a string, a list of fields, a
// record with a field list, one of the wrappers below, or a type of its own
// with toJson() const and fromJson(const Json&, const std::string& where);
// a Json field is taken as it is. An enumeration is written as its token from
// its token set (Tokens.h) and read back by it alone.
#pragma once

#include <cmath>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <simhost/report/Tokens.h>

namespace simhost {

using Json = nlohmann::ordered_json;

// Wrappers: an empty field (a string, a record with empty() and clear())
// written as null (and null read back as empty); a value whose null reads
// back as `null` (an infinite bound, a flag not set), written as null where
// `writeNull`; a value that follows from the others, written but never read
// or compared; two fields written as the list [a, b]; a field written only
// where `given` is set (a missing key reads as not given); an enumeration (or
// a flag) written as its token in `set` (below). A field given as an lvalue is
// held by reference.
template <class T> struct OrNull { T v; };
template <class T> struct NullAs { T& v; std::remove_const_t<T> null; bool writeNull; };
template <class T> struct WriteOnly { T v; };
template <class A, class B> struct Both { A a; B b; };
template <class B, class T> struct WhenGiven { B& given; T v; };
template <class T> OrNull<T> orNull(T&& v) { return {std::forward<T>(v)}; }
template <class T> NullAs<T> nullAs(T& v, std::remove_const_t<T> null, bool writeNull = false) {
    return {v, null, writeNull};
}
template <class T> WriteOnly<T> writeOnly(T v) { return {std::move(v)}; }
template <class A, class B> Both<A, B> both(A&& a, B&& b) { return {std::forward<A>(a), std::forward<B>(b)}; }
template <class B, class T> WhenGiven<B, T> whenGiven(B& given, T&& v) { return {given, std::forward<T>(v)}; }

namespace fieldsDetail {
template <class T, template <class...> class W> struct Is : std::false_type {};
template <template <class...> class W, class... A> struct Is<W<A...>, W> : std::true_type {};
template <class T> concept Record = requires(T& r) { T::fields(r, [](const char*, auto&&) {}); };
template <class T> concept Custom = requires(const T& c) { c.toJson(); };
struct Refused : std::runtime_error { using std::runtime_error::runtime_error; };
inline std::string join(const std::string& where, const char* key) { return where.empty() ? key : where + "." + key; }
inline const Json& need(const Json& j, bool ok, const std::string& where, const char* what) {
    if (!ok) throw Refused((where.empty() ? std::string("the record") : where) + " " + what);
    return j;
}
// Throws the refusal of `token`, none of its set's, naming `where` and quoting it.
[[noreturn]] void refuseToken(const std::string& where, const std::string& token);
// The row of `set` whose token `j` is; refused, naming `where`, where it is
// no string or no row's token, or (`nullFirst`) the first value's, which is
// written as null.
template <class S>
const auto& tokenRow(const Json& j, const S& set, const std::string& where) {
    if (!onWireList(&set)) throw Refused(where + " is read by a token set that is not in the wire's list");
    const std::string t = need(j, j.is_string(), where, "is not a string").template get<std::string>();
    const auto* row = set.find(t);
    if (!row || (set.nullFirst && row == set.begin())) refuseToken(where, t);
    return *row;
}
}  // namespace fieldsDetail

// A flag written as null where `known` is not set (it has no meaning there);
// read back, null leaves `known` unset and the flag at `null`.
template <class B>
struct FlagOrNull {
    B& v;
    B& known;
    bool null;
    Json toJson() const { return known ? Json(static_cast<bool>(v)) : Json(nullptr); }
    void fromJson(const Json& j, const std::string& where) {
        known = !j.is_null();
        v = known ? fieldsDetail::need(j, j.is_boolean(), where, "is not true, false or null").template get<bool>() : null;
    }
};
template <class B> FlagOrNull<B> flagOrNull(B& v, B& known, bool null) { return {v, known, null}; }

// An enumeration (or a flag) as its token in `set`; read back, any text but
// one of its tokens is refused with its path. Of a set whose first value is
// null on the wire (TokenSet::nullFirst), that value is written as null and
// its token refused.
template <class E, class S>
struct Word {
    E& v;
    const S& set;
    Json toJson() const { return set.nullFirst && v == E{} ? Json(nullptr) : Json(set.token(v)); }
    void fromJson(const Json& j, const std::string& where) {
        v = set.nullFirst && j.is_null() ? E{} : fieldsDetail::tokenRow(j, set, where).value;
    }
};
template <class E, class S> Word<E, S> word(E& v, const S& set) { return {v, set}; }
// The same, where the field's list says that its none is null (the set says so).
template <class E, class S> Word<E, S> tokenOrNull(E& v, const S& set) { return {v, set}; }

// `v` as JSON; `exact` (for comparing): non-finite numbers as "nan", "inf",
// "-inf" and write-only fields left out.
template <class T>
Json toJsonValue(const T& v, bool exact = false) {
    using namespace fieldsDetail;
    if constexpr (std::is_floating_point_v<T>) {
        if (std::isfinite(v) || !exact) return std::isfinite(v) ? Json(v) : Json(nullptr);
        return std::isnan(v) ? "nan" : v > 0 ? "inf" : "-inf";
    } else if constexpr (std::is_integral_v<T> || std::is_same_v<T, std::string> || std::is_same_v<T, Json>) {
        return v;
    } else if constexpr (Is<T, std::vector>::value) {
        Json a = Json::array();
        for (const auto& x : v) a.push_back(toJsonValue(x, exact));
        return a;
    } else if constexpr (Is<T, OrNull>::value) {
        return v.v.empty() ? Json(nullptr) : toJsonValue(v.v, exact);
    } else if constexpr (Is<T, NullAs>::value) {
        return v.writeNull ? Json(nullptr) : toJsonValue(v.v, exact);
    } else if constexpr (Is<T, Both>::value) {
        return Json::array({toJsonValue(v.a, exact), toJsonValue(v.b, exact)});
    } else if constexpr (Record<T>) {
        Json o = Json::object();
        T::fields(v, [&](const char* key, const auto& f) {
            using F = std::remove_cvref_t<decltype(f)>;
            if constexpr (Is<F, WriteOnly>::value) {
                if (!exact) o[key] = toJsonValue(f.v);
            } else if constexpr (Is<F, WhenGiven>::value) {
                if (f.given) o[key] = toJsonValue(f.v, exact);
            } else {
                o[key] = toJsonValue(f, exact);
            }
        });
        return o;
    } else {
        static_assert(Custom<T>, "a field of no kind the field lists know");
        return v.toJson();
    }
}

// Reads `j` into `v`; throws fieldsDetail::Refused naming the path (`where`).
template <class T>
void fromJsonValue(const Json& j, T&& v, const std::string& where) {
    using namespace fieldsDetail;
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_floating_point_v<U>) {
        v = j.is_null() ? U(NAN) : need(j, j.is_number(), where, "is not a number or null").template get<U>();
    } else if constexpr (std::is_same_v<U, bool>) {
        v = need(j, j.is_boolean(), where, "is not true or false").template get<bool>();
    } else if constexpr (std::is_unsigned_v<U>) {
        const bool ok = j.is_number_unsigned() || (j.is_number_integer() && j.template get<long long>() >= 0);
        v = need(j, ok, where, "is not a whole number of 0 or more").template get<U>();
    } else if constexpr (std::is_integral_v<U>) {
        v = need(j, j.is_number_integer(), where, "is not a whole number").template get<U>();
    } else if constexpr (std::is_same_v<U, std::string>) {
        v = need(j, j.is_string(), where, "is not a string").template get<std::string>();
    } else if constexpr (std::is_same_v<U, Json>) {
        v = j;
    } else if constexpr (Is<U, std::vector>::value) {
        need(j, j.is_array(), where, "is not a list");
        v.clear();
        for (size_t i = 0; i < j.size(); ++i) fromJsonValue(j[i], v.emplace_back(), where + "[" + std::to_string(i) + "]");
    } else if constexpr (Is<U, OrNull>::value) {
        if (j.is_null()) v.v.clear();
        else fromJsonValue(j, v.v, where);
    } else if constexpr (Is<U, NullAs>::value) {
        if (j.is_null()) v.v = v.null;
        else fromJsonValue(j, v.v, where);
    } else if constexpr (Is<U, Both>::value) {
        need(j, j.is_array() && j.size() == 2, where, "is not a list of two");
        fromJsonValue(j[0], v.a, where + "[0]"), fromJsonValue(j[1], v.b, where + "[1]");
    } else if constexpr (Record<U>) {
        need(j, j.is_object(), where, "is not an object");
        U::fields(v, [&](const char* key, auto&& f) {
            using F = std::remove_cvref_t<decltype(f)>;
            const auto it = j.find(key);
            if constexpr (Is<F, WriteOnly>::value) {
                return;
            } else if constexpr (Is<F, WhenGiven>::value) {
                if ((f.given = it != j.end())) fromJsonValue(*it, f.v, join(where, key));
            } else {
                if (it == j.end()) throw Refused(join(where, key) + " is missing");
                fromJsonValue(*it, f, join(where, key));
            }
        });
    } else {
        v.fromJson(j, where);
    }
}

// A record from JSON: false with a one-line `error` naming the first field
// that is missing or of the wrong kind (its path from `where`); `out` is
// untouched then (a view of other records, which cannot be copied, may be
// partly read).
template <class T>
bool fromJson(const Json& j, T& out, std::string& error, const std::string& where = "") {
    try {
        if constexpr (std::is_copy_assignable_v<T>) {
            T r{out};
            fromJsonValue(j, r, where);
            out = std::move(r);
        } else {
            fromJsonValue(j, out, where);
        }
        return true;
    } catch (const fieldsDetail::Refused& e) {
        error = e.what();
    } catch (const Json::exception& e) {
        error = (where.empty() ? std::string() : where + ": ") + e.what();
    }
    return false;
}

// JSON text as simhost writes it: indented, bytes that are not UTF-8 replaced.
inline std::string jsonText(const Json& j) { return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n"; }

}  // namespace simhost
