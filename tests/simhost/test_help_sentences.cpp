// Sentences of the help texts read against what the commands do.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Scratch.h"
#include "SimhostProcess.h"

namespace {

using testsupport::runSimhost;
using testsupport::scratchFile;

// The help with its line breaks read as blanks.
std::string flat(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? ' ' : c;
    return out;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

// `--case K` shows the case as a run: its summary, then the table's head and
// its row, then the lines naming the outputs written.
TEST(HelpSentences, ACaseRunAloneShowsItsRowThenTheOutputsWritten) {
    const testsupport::SimhostResult help = runSimhost({"help", "study"});
    ASSERT_EQ(help.status, 0);
    EXPECT_NE(flat(help.out).find("its summary with the ride-through entries, then its row of the table under the "
                                  "table's head, then the lines naming the CSV and plot written"),
              std::string::npos)
        << help.out;
    std::ofstream(scratchFile("b.scn")) << "network dfig\nduration 0.3\nspeed = const 1750\n";
    std::ofstream(scratchFile("s.study")) << "model quellmark\nbase " << scratchFile("b.scn")
                                          << "\ncase one_dip: grid dip 0.1 0.05 0.5\n";
    const testsupport::SimhostResult r = runSimhost({"study", scratchFile("s.study"), "--case", "1", "--csv",
                                                     scratchFile("c.csv"), "--plot", scratchFile("c.svg"), "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> out = lines(r.out);
    while (!out.empty() && out.back().empty()) out.pop_back();
    ASSERT_GE(out.size(), 4u) << r.out;
    const size_t n = out.size();
    EXPECT_EQ(out[n - 4].rfind("case ", 0), 0u) << r.out;
    EXPECT_EQ(out[n - 3].rfind("one_dip ", 0), 0u) << r.out;
    // (A long path is shown shortened, its file name kept.)
    EXPECT_EQ(out[n - 2].rfind("outputs written to ", 0), 0u) << r.out;
    EXPECT_NE(out[n - 2].find("c.csv"), std::string::npos) << r.out;
    EXPECT_NE(out[n - 1].find("c.svg"), std::string::npos) << r.out;
}

}  // namespace
