// Every enumeration on the wire is one token set of the wire's one list
// (WireTokens.h, whose sets are checked whole when it compiles): each set of
// the list is tested here and each tested set is in it (a reader refuses a
// token of a set left out); each value has its words for people where a
// rendering prints them; the record it is a field of writes its token and
// reads it back as the same value, and a text that is none of its tokens (its
// words among them) is refused with the field's path. The help lists exactly
// the tokens the readers take, every set of the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <simhost/ModelInfo.h>
#include <simhost/report/ReportJson.h>
#include <simhost/report/RideThroughTable.h>
#include <simhost/report/RideThroughText.h>
#include <simhost/report/StudyTable.h>
#include <simhost/report/WireTokens.h>
#include <simhost/study/Study.h>
#include <simhost/Text.h>

namespace {

using simhost::Json;

struct Row {
    std::size_t value;
    std::string token, words;
};

template <class S>
std::vector<Row> rowsOf(const S& set) {
    std::vector<Row> rows;
    for (const auto& r : set) rows.push_back({static_cast<std::size_t>(r.value), r.token, r.words});
    return rows;
}

// One token set as the wire sees it: its rows, the values whose words a
// renderer builds around data (or that are none), where the record's JSON
// holds its token (a JSON pointer; `nullAt`: where its first value is null
// instead), the path a refusal names, and the record written with value i and
// read back.
struct TokenSetCase {
    const char* name;
    const void* set;  // to tell it in the wire's list
    std::vector<Row> rows;
    std::vector<std::size_t> wordless;
    std::string at, nullAt, path;
    std::function<Json(std::size_t)> write;
    std::function<bool(const Json&, std::size_t&, std::string&)> read;
};

// A set whose field is in a record with a field list (an entry, a fault).
template <class Record, class S, class Set, class Get>
TokenSetCase recordCase(const char* name, const S& set, std::vector<std::size_t> wordless, std::string at,
                        std::string nullAt, std::string path, Record start, Set put, Get get) {
    using E = typename S::Value;
    return {name,
            &set,
            rowsOf(set),
            std::move(wordless),
            std::move(at),
            std::move(nullAt),
            std::move(path),
            [start, put](std::size_t i) {
                Record r = start;
                put(r, static_cast<E>(i));
                return simhost::toJsonValue(r);
            },
            [get](const Json& j, std::size_t& v, std::string& error) {
                Record back;
                if (!simhost::fromJson(j, back, error)) return false;
                v = static_cast<std::size_t>(get(back));
                return true;
            }};
}

const simhost::ModelInfo& quellmark() { return *simhost::findModel("quellmark"); }

simhost::RunReport emptyReport() {
    simhost::RunReport r;
    r.model = "quellmark";
    return r;
}

std::vector<TokenSetCase> tokenSets() {
    using namespace simhost;
    using E = RideThroughEntry;
    RideThroughEntry entry;
    entry.peaks = {{"stator current", "A", false, 100, NAN, NAN, ""}};
    FaultRecord fault;
    fault.output = "o", fault.name = "F", fault.trip = true;
    std::vector<TokenSetCase> cases = {
        recordCase("verdict", kVerdictTokens, {}, "/verdict", "", "verdict", entry,
                   [](E& e, Verdict v) { e.verdict.verdict = v; }, [](const E& e) { return e.verdict.verdict; }),
        recordCase("why a window was cut", kRunCutTokens, {0}, "/verdict_why/cut", "/verdict_why", "verdict_why.cut",
                   entry, [](E& e, RunCut c) { e.verdict.cut = c; }, [](const E& e) { return e.verdict.cut; }),
        recordCase("why a recovery is missing", kMissingTokens, {0, 1, 2}, "/p_recovery_missing", "",
                   "p_recovery_missing", entry, [](E& e, Missing m) { e.pRecovery.missing = m; },
                   [](const E& e) { return e.pRecovery.missing; }),
        recordCase("why a figure is not measured", kReasonTokens, {0}, "/k_factor_why/reason", "/k_factor_why",
                   "k_factor_why.reason", entry, [](E& e, Reason r) { e.kFactorWhy = {r, 5000, "converter"}; },
                   [](const E& e) { return e.kFactorWhy.reason; }),
        recordCase("what ended the watch", kWatchEndTokens, {}, "/watch_end", "", "watch_end", entry,
                   [](E& e, WatchEnd w) { e.watchEnd = w; }, [](const E& e) { return e.watchEnd; }),
        recordCase("what disturbed the span before", kDisturbanceTokens, {0}, "/disturbed", "", "disturbed", entry,
                   [](E& e, Disturbance d) { e.disturbed = d; }, [](const E& e) { return e.disturbed; }),
        recordCase("what a peak is of", kPeakOfTokens, {}, "/peaks/0/of", "", "peaks[0].of", entry,
                   [](E& e, bool v) { e.peaks[0].vector = v; }, [](const E& e) { return e.peaks.at(0).vector; }),
        recordCase("a fault's kind", kFaultKindTokens, {0, 1, 2}, "/kind", "", "kind", fault,
                   [](FaultRecord& f, FaultKind k) { f.kind = k; }, [](const FaultRecord& f) { return f.kind; }),
        recordCase("why a trip does not count", kNotCountedTokens, {0}, "/not_counted", "/not_counted", "not_counted",
                   fault, [](FaultRecord& f, NotCounted n) { f.notCounted = n; },
                   [](const FaultRecord& f) { return f.notCounted; }),
    };
    // A non-finite value's kind, in a run's report.
    cases.push_back({"what a non-finite value was of", &kNonFiniteTokens, rowsOf(kNonFiniteTokens), {}, "/stopped_non_finite/kind", "",
                     "report.stopped_non_finite.kind",
                     [](std::size_t i) {
                         RunReport r = emptyReport();
                         r.stoppedNonFinite = {"Vdc", static_cast<NonFiniteKind>(i), 7, 3.5e-4};
                         return reportToJson(quellmark(), r);
                     },
                     [](const Json& j, std::size_t& v, std::string& error) {
                         RunReport back;
                         if (!reportFromJson(quellmark(), j, back, error)) return false;
                         v = static_cast<std::size_t>(back.stoppedNonFinite.kind);
                         return true;
                     }});
    // How a resumed run knows its snapshot's faults, in a run's report.
    cases.push_back({"how a resumed run knows its snapshot's faults", &kFaultRecordTokens, rowsOf(kFaultRecordTokens), {0},
                     "/fault_record", "/fault_record", "report.fault_record",
                     [](std::size_t i) {
                         RunReport r = emptyReport();
                         r.faultRecord = static_cast<FaultRecordOf>(i);
                         return reportToJson(quellmark(), r);
                     },
                     [](const Json& j, std::size_t& v, std::string& error) {
                         RunReport back;
                         if (!reportFromJson(quellmark(), j, back, error)) return false;
                         v = static_cast<std::size_t>(back.faultRecord);
                         return true;
                     }});
    // What a resumed run cannot carry, in a run's report.
    cases.push_back({"what a resumed run cannot carry", &kResumeCaveatTokens, rowsOf(kResumeCaveatTokens), {0},
                     "/resume_caveat", "/resume_caveat", "report.resume_caveat",
                     [](std::size_t i) {
                         RunReport r = emptyReport();
                         r.resumeCaveat = static_cast<ResumeCaveat>(i);
                         return reportToJson(quellmark(), r);
                     },
                     [](const Json& j, std::size_t& v, std::string& error) {
                         RunReport back;
                         if (!reportFromJson(quellmark(), j, back, error)) return false;
                         v = static_cast<std::size_t>(back.resumeCaveat);
                         return true;
                     }});
    // What a quantity that is not steady does, in a run's steady values (steady where it is none).
    cases.push_back({"what a quantity that is not steady does", &kSteadyKindTokens, rowsOf(kSteadyKindTokens), {0},
                     "/network/steady/stretches/0/values/0/kind", "/network/steady/stretches/0/values/0/kind",
                     "report.network.steady.stretches[0].values[0].kind",
                     [](std::size_t i) {
                         RunReport r = emptyReport();
                         r.network = "dfig";
                         r.steady.names = {"Vdc"}, r.steady.units = {"V"}, r.steady.window = 0.05;
                         plant::SteadyValues::Stretch t;
                         t.to = 1, t.partFrom = 0.5, t.label = "grid 1 pu";
                         plant::SteadyValues::Value v;
                         v.mean = 1700, v.kind = static_cast<plant::SteadyValues::Kind>(i);
                         v.settled = v.kind == plant::SteadyValues::Kind::Steady;
                         // The figures its kind has.
                         if (v.kind == plant::SteadyValues::Kind::Swing) v.period = 0.02;
                         if (v.kind == plant::SteadyValues::Kind::Step) v.size = 20, v.at = 0.75;
                         t.values = {v};
                         r.steady.stretches = {t};
                         return reportToJson(quellmark(), r);
                     },
                     [](const Json& j, std::size_t& v, std::string& error) {
                         RunReport back;
                         if (!reportFromJson(quellmark(), j, back, error)) return false;
                         if (back.steady.stretches.size() != 1 || back.steady.stretches[0].values.size() != 1) return false;
                         v = static_cast<std::size_t>(back.steady.stretches[0].values[0].kind);
                         return true;
                     }});
    // A case's result, in a study's JSON.
    cases.push_back({"a study case's result", &kCaseResultTokens, rowsOf(kCaseResultTokens), {}, "/cases/0/result", "", "cases[0].result",
                     [](std::size_t i) {
                         CaseOutcome o = outcomeOf(quellmark(), emptyReport());
                         o.result = static_cast<CaseResult>(i);
                         return Json::parse(studyJson(quellmark(), {"c"}, {o}));
                     },
                     [](const Json& j, std::size_t& v, std::string& error) {
                         std::vector<std::string> names;
                         std::vector<CaseOutcome> back;
                         if (!readStudyJson(quellmark(), j.dump(), names, back, error)) return false;
                         if (back.size() != 1) return false;
                         v = static_cast<std::size_t>(back[0].result);
                         return true;
                     }});
    return cases;
}

bool contains(const std::vector<std::size_t>& list, std::size_t v) {
    for (std::size_t x : list)
        if (x == v) return true;
    return false;
}

// The sets tested here are the wire's list, each once: a set added to the
// list without its case here, or tested but left out of the list, fails.
TEST(TokenSets, EverySetOfTheWiresListIsTestedAndNoOther) {
    const std::vector<TokenSetCase> sets = tokenSets();
    const std::vector<simhost::WireTokenSet>& list = simhost::wireTokenSets();
    for (const simhost::WireTokenSet& w : list) {
        const auto n = std::count_if(sets.begin(), sets.end(), [&](const TokenSetCase& c) { return c.set == w.set; });
        EXPECT_EQ(n, 1) << w.name;
    }
    for (const TokenSetCase& c : sets) {
        const auto n = std::count_if(list.begin(), list.end(), [&](const simhost::WireTokenSet& w) { return c.set == w.set; });
        EXPECT_EQ(n, 1) << c.name << " is not in the wire's list";
    }
    // A value has its words, but for those the renderers build around data.
    for (const TokenSetCase& s : sets) {
        SCOPED_TRACE(s.name);
        for (std::size_t i = 0; i < s.rows.size(); ++i)
            EXPECT_EQ(s.rows[i].words.empty(), contains(s.wordless, i))
                << s.rows[i].token << ": \"" << s.rows[i].words << "\"";
    }
}

// A token set that is not in the wire's list reads nothing: its reader says so.
TEST(TokenSets, ASetLeftOutOfTheListIsRefusedByTheReader) {
    enum class Colour { Red, Blue };
    static constexpr auto kColours = simhost::tokenSet<simhost::TokenRow<Colour>>({
        {Colour::Red, "red", "red"},
        {Colour::Blue, "blue", "blue"},
    });
    Colour c = Colour::Red;
    std::string error;
    try {
        simhost::fromJsonValue(Json("blue"), simhost::word(c, kColours), "colour");
    } catch (const std::exception& e) {
        error = e.what();
    }
    EXPECT_EQ(error, "colour is read by a token set that is not in the wire's list");
    EXPECT_EQ(c, Colour::Red);
}

TEST(TokenSets, EveryValueIsWrittenAsItsTokenAndReadsBack) {
    for (const TokenSetCase& s : tokenSets()) {
        SCOPED_TRACE(s.name);
        for (const Row& r : s.rows) {
            SCOPED_TRACE(r.token);
            const Json j = s.write(r.value);
            if (r.value == 0 && !s.nullAt.empty()) {
                ASSERT_TRUE(j.contains(Json::json_pointer(s.nullAt))) << j.dump();
                EXPECT_TRUE(j.at(Json::json_pointer(s.nullAt)).is_null()) << "none is written as null";
            } else {
                ASSERT_TRUE(j.contains(Json::json_pointer(s.at))) << j.dump();
                EXPECT_EQ(j.at(Json::json_pointer(s.at)), r.token);
            }
            std::size_t back = 99;
            std::string error;
            ASSERT_TRUE(s.read(j, back, error)) << error;
            EXPECT_EQ(back, r.value);
        }
    }
}

// Whether a set's none is null is said once, by the set: the help's list
// ("; none: null") and the JSON agree for every set of the wire's list (the
// list's own flag had been written apart from the field lists: flipped in
// one, the help said "none: null" while the JSON wrote "none").
TEST(TokenSets, TheHelpsNullFlagIsWhatTheJsonWrites) {
    const std::vector<TokenSetCase> sets = tokenSets();
    const std::string help = simhost::wireTokensHelp();
    for (const simhost::WireTokenSet& w : simhost::wireTokenSets()) {
        SCOPED_TRACE(w.name);
        const auto c = std::find_if(sets.begin(), sets.end(), [&](const TokenSetCase& k) { return k.set == w.set; });
        ASSERT_NE(c, sets.end());
        const Json j = c->write(0);
        const bool writtenNull = !c->nullAt.empty() && j.contains(Json::json_pointer(c->nullAt)) &&
                                 j.at(Json::json_pointer(c->nullAt)).is_null();
        EXPECT_EQ(writtenNull, w.nullFirst) << j.dump();
        const bool helpSaysNull = help.find("(" + std::string(w.name) + "; none: null):") != std::string::npos;
        EXPECT_EQ(helpSaysNull, writtenNull);
    }
}

TEST(TokenSets, ATextThatIsNoneOfItsTokensIsRefusedWithItsPath) {
    for (const TokenSetCase& s : tokenSets()) {
        SCOPED_TRACE(s.name);
        std::vector<std::string> refused = {"garbage", "", "RIDE_THROUGH"};
        // Its words are for people: never taken for its token.
        for (const Row& r : s.rows)
            if (!r.words.empty() && r.words != r.token) refused.push_back(r.words);
        // None is null on the wire, never its token written out.
        if (!s.nullAt.empty()) refused.push_back(s.rows[0].token);
        const Json good = s.write(s.rows.size() - 1);
        for (const std::string& text : refused) {
            SCOPED_TRACE(text);
            Json bad = good;
            bad[Json::json_pointer(s.at)] = text;
            std::size_t back = 99;
            std::string error;
            EXPECT_FALSE(s.read(bad, back, error));
            EXPECT_EQ(error, s.path + " is not one of its tokens: " + simhost::quoteInput(text));
        }
    }
}

// The tokens a help text lists after `lead` up to `end`, its lines joined.
std::vector<std::string> listed(const std::string& help, const std::string& lead, const std::string& end) {
    const size_t from = help.find(lead);
    if (from == std::string::npos) return {};
    const size_t to = help.find(end, from + lead.size());
    std::string text;
    for (char c : help.substr(from + lead.size(), to - from - lead.size())) {
        if (c == '\n') text += ' ';
        else if (c != ' ' || text.empty() || text.back() != ' ') text += c;
    }
    std::vector<std::string> tokens;
    for (size_t at = 0; at <= text.size();) {
        const size_t comma = std::min(text.find(", ", at), text.size());
        tokens.push_back(text.substr(at, comma - at));
        at = comma + 2;
    }
    return tokens;
}

// The tokens a help text lists on the lines indented by four below `lead`.
std::vector<std::string> listedBelow(const std::string& help, const std::string& lead) {
    const size_t from = help.find(lead);
    if (from == std::string::npos) return {};
    std::string text;
    for (size_t at = from + lead.size(); help.compare(at, 4, "    ") == 0;) {
        const size_t eol = std::min(help.find('\n', at), help.size());
        text += (text.empty() ? "" : " ") + help.substr(at + 4, eol - at - 4);
        at = eol + 1;
    }
    std::vector<std::string> tokens;
    for (size_t at = 0; at < text.size();) {
        const size_t comma = std::min(text.find(", ", at), text.size());
        tokens.push_back(text.substr(at, comma - at));
        at = comma + 2;
    }
    return tokens;
}

template <class S>
std::vector<std::string> tokensOf(const S& set, bool withFirst = true) {
    std::vector<std::string> tokens;
    for (const auto& r : set)
        if (withFirst || &r != set.begin()) tokens.push_back(r.token);
    return tokens;
}

TEST(TokenSets, TheHelpListsExactlyTheTokensTheReadersTake) {
    const std::string study = simhost::studyHelp();
    EXPECT_EQ(listed(study, "one of these and no other: ", "\n  figures"), tokensOf(simhost::kCaseResultTokens));
    EXPECT_EQ(listed(study, "  verdict (JSON tokens: ", "):\n"), tokensOf(simhost::kVerdictTokens));
    EXPECT_EQ(listed(study, "; the tokens: ", "; a reader refuses any other"),
              tokensOf(simhost::kReasonTokens, false));
    // Every set of the wire's list, generated from it: its members, then its tokens.
    for (const simhost::WireTokenSet& w : simhost::wireTokenSets()) {
        SCOPED_TRACE(w.name);
        const std::string lead = "  " + std::string(w.members) + " (" + w.name + (w.nullFirst ? "; none: null" : "") + "):\n";
        std::vector<std::string> tokens(w.tokens.begin() + (w.nullFirst ? 1 : 0), w.tokens.end());
        EXPECT_EQ(listedBelow(study, lead), tokens) << study;
    }
    const std::string cut = simhost::rideThroughDefinitions();
    for (const std::string& token : tokensOf(simhost::kRunCutTokens, false))
        EXPECT_NE(cut.find("\"" + token + "\""), std::string::npos) << token;
}

// The help's members of a recovery's "missing" field are the keys the
// ride-through entry writes it under, one for each recovery of the table:
// every recovery set to one value, the keys that carry its token and no
// other.
TEST(TokenSets, TheHelpNamesTheKeysOfEveryRecoverysMissing) {
    using namespace simhost;
    RideThroughEntry entry;
    const Missing mark = Missing::NoWatchedStep;
    for (const RideThroughFigure& x : rideThroughFigures())
        if (x.kind == RideThroughFigure::Kind::Recovery) (entry.*x.recovery).missing = mark;
    const Json j = toJsonValue(entry);
    std::vector<std::string> written;
    for (const auto& [key, value] : j.items())
        if (value.is_string() && value.get<std::string>() == kMissingTokens.token(mark)) written.push_back(key);
    ASSERT_GE(written.size(), 3u) << j.dump();
    const auto w = std::find_if(wireTokenSets().begin(), wireTokenSets().end(),
                                [](const WireTokenSet& t) { return t.set == &kMissingTokens; });
    ASSERT_NE(w, wireTokenSets().end());
    const std::string prefix = "ride_through[].";
    ASSERT_EQ(w->members.rfind(prefix, 0), 0u) << w->members;
    std::vector<std::string> named = listed(w->members.substr(prefix.size()) + "\n", "", "\n");
    std::sort(named.begin(), named.end()), std::sort(written.begin(), written.end());
    EXPECT_EQ(named, written) << w->members;
    // And the help says so, as the list gives it.
    EXPECT_NE(std::string(studyHelp()).find("  " + w->members + " (why a recovery is missing):"), std::string::npos);
}

}  // namespace
