// Shortened texts are cut between characters: a quoted line or path with
// characters beyond ASCII stays valid UTF-8, and counts characters, not bytes.
#include <gtest/gtest.h>

#include <simhost/Text.h>
#include <simhost/ModelInfo.h>
#include <simhost/report/StudyTable.h>

#include <fstream>
#include <string>
#include <vector>

#include "SimhostProcess.h"

namespace {

// Every byte belongs to a well-formed character.
bool validUtf8(const std::string& s) {
    std::uint32_t cp = 0;
    for (size_t i = 0; i < s.size();) {
        i += simhost::utf8At(s, i, cp);
        if (cp == simhost::kNotText) return false;
    }
    return true;
}

std::string times(const std::string& piece, size_t n) {
    std::string s;
    for (size_t k = 0; k < n; ++k) s += piece;
    return s;
}

const std::string kE = "\xC3\xA9";          // é, two bytes
const std::string kEuro = "\xE2\x82\xAC";   // €, three bytes
const std::string kClef = "\xF0\x9D\x84\x9E";  // 𝄞, four bytes

TEST(TextCut, CharactersAreCountedAndKeptWhole) {
    struct Case {
        std::string what, text;
        size_t chars;
    };
    const Case cases[] = {
        {"ascii", "abc", 3},
        {"two-byte", times(kE, 5), 5},
        {"three-byte", "a" + kEuro + "b", 3},
        {"four-byte", kClef + kClef, 2},
        {"a byte that begins no character", "a\xC3" "b", 3},
        {"a lone continuation byte", "\x80\x80", 2},
        {"an overlong form", "\xC0\xAF", 2},
        {"a surrogate", "\xED\xA0\x80", 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(simhost::utf8Count(c.text), c.chars) << c.what;
        EXPECT_EQ(simhost::utf8Prefix(c.text, c.chars), c.text.size()) << c.what;
        for (size_t k = 0; k <= c.chars; ++k) {
            const size_t cut = simhost::utf8Prefix(c.text, k);
            ASSERT_LE(cut, c.text.size()) << c.what;
            EXPECT_EQ(simhost::utf8Count(c.text.substr(0, cut)), k) << c.what << " cut after " << k;
            EXPECT_EQ(simhost::utf8Count(c.text.substr(cut)), c.chars - k) << c.what << " cut after " << k;
        }
    }
}

TEST(TextCut, QuotedInputIsCutBetweenCharacters) {
    struct Case {
        std::string what, line, shown;
    };
    const Case cases[] = {
        {"80 characters stay whole", times(kE, 80), times(kE, 80)},
        {"81 are cut to 80", times(kE, 81), times(kE, 80) + "..."},
        // 79 ASCII bytes, then characters of two, three and four bytes: the
        // 80th character is the two-byte one, whole.
        {"mixed widths", std::string(79, 'a') + kE + kEuro + kClef, std::string(79, 'a') + kE + "..."},
        {"a scenario line", "speed = const 1750 # " + times(kEuro, 70), "speed = const 1750 # " + times(kEuro, 59) + "..."},
    };
    for (const Case& c : cases) {
        const std::string q = simhost::quoteInput(c.line);
        EXPECT_EQ(q, c.shown) << c.what;
        EXPECT_TRUE(validUtf8(q)) << c.what;
    }
}

TEST(TextCut, QuotedPathsAreCutBetweenCharacters) {
    const std::string dir = "/" + times(kE, 120);
    struct Case {
        std::string what, path, shown;
    };
    const Case cases[] = {
        {"80 characters stay whole", "/" + times(kE, 79), "/" + times(kE, 79)},
        {"the file name kept", dir + "/run.csv", "/" + times(kE, 68) + ".../run.csv"},
        {"a name beyond ASCII kept", dir + "/" + kEuro + ".csv", "/" + times(kE, 70) + ".../" + kEuro + ".csv"},
        {"a long name: its end", "/q/" + times(kClef, 200), "/q/" + times(kClef, 16 - 3) + "..." + times(kClef, 61)},
    };
    for (const Case& c : cases) {
        const std::string q = simhost::quotePath(c.path);
        EXPECT_EQ(q, c.shown) << c.what;
        EXPECT_TRUE(validUtf8(q)) << c.what;
        EXPECT_LE(simhost::utf8Count(q), 80u) << c.what;
    }
}

// A refused scenario line beyond ASCII is quoted in the message as valid text.
TEST(TextCut, MessagesOfARunQuoteWholeCharacters) {
    const std::string scenario = testsupport::scratchFile("accents.scn");
    std::ofstream(scenario, std::ios::binary) << "network dfig\nduration 0.01\nspeed = x" << times(kE, 100) << "\n";
    testsupport::SimhostCall call;
    call.args = {"run", "quellmark", "--scenario", scenario};
    call.timeout = false;  // refused before its first step
    const testsupport::SimhostResult r = testsupport::runSimhost(call);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(kE + "..."), std::string::npos) << r.err;
    EXPECT_TRUE(validUtf8(r.err)) << r.err;
}

// The study table's name column: a long name beyond ASCII is cut between
// characters, and the columns after it start at the same character of every
// row, whatever the bytes of the names.
TEST(TextCut, TheStudyTablesNameColumnCountsCharacters) {
    const simhost::ModelInfo& model = simhost::quellmarkModel();
    const std::vector<std::string> names = {"plain", times(kE, 30), times(kEuro, 100)};
    const simhost::StudyTable t = simhost::tableOf(model, names);
    simhost::CaseOutcome o;
    o.result = simhost::CaseResult::NoEvent;
    std::vector<size_t> resultAt;
    for (const std::string& name : names) {
        const std::string row = simhost::tableRow(t, name, o);
        EXPECT_TRUE(validUtf8(row)) << row;
        const size_t at = row.find("no event");
        ASSERT_NE(at, std::string::npos) << row;
        resultAt.push_back(simhost::utf8Count(row.substr(0, at)));
    }
    ASSERT_EQ(resultAt.size(), 3u);
    EXPECT_EQ(resultAt[0], resultAt[1]);
    EXPECT_EQ(resultAt[0], resultAt[2]);
    EXPECT_EQ(resultAt[0], 80u + 3 + 1);  // 80 characters, "...", a blank
    const std::string header = simhost::tableHeader(t);
    EXPECT_EQ(header.find("result"), resultAt[0]) << header;
}

}  // namespace
