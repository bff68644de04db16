// A plot line's panel carries each channel's sign convention from the
// model's channel table under its legend, as the README says, and every axis
// writes its ticks in one format.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <simhost/ModelInfo.h>

#include "Scratch.h"
#include "SimhostProcess.h"

namespace {

using testsupport::scratchFile;

std::string xmlText(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else if (c == '\'') out += "&apos;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

// The texts of an SVG's <text> elements, in order.
std::vector<std::string> texts(const std::string& svg) {
    std::vector<std::string> out;
    for (size_t at = svg.find("<text"); at != std::string::npos; at = svg.find("<text", at + 1)) {
        const size_t open = svg.find('>', at), close = svg.find("</text>", at);
        if (open == std::string::npos || close == std::string::npos) break;
        out.push_back(svg.substr(open + 1, close - open - 1));
    }
    return out;
}

bool has(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

TEST(PlotConventions, APlotLinesPanelNotesEachChannelsConventionAndTicksInOneFormat) {
    std::ifstream in(std::string(EMT_SOURCE_DIR) + "/README.md");
    std::stringstream whole;
    whole << in.rdbuf();
    std::string readme;
    for (char c : whole.str()) readme += c == '\n' ? ' ' : c;
    for (size_t at; (at = readme.find("  ")) != std::string::npos;) readme.erase(at, 1);
    EXPECT_NE(readme.find("a `plot` line's panel under its legend, as `simhost channels` lists them), y ticks in one "
                          "format on every axis (with an exponent from 1e6)"),
              std::string::npos);

    std::ofstream(scratchFile("p.scn")) << "network dfig\nduration 6\nspeed = const 1750\nStart = const 1\n"
                                           "TorqueCommand = pwl 3.5 0 4 20000\n"
                                           "plot gsc_TorqueCmdIn plant_Te TorqueCommand\nplot plant_Pbus\n";
    const testsupport::SimhostResult r = testsupport::runSimhost(
        {"run", "quellmark", "--scenario", scratchFile("p.scn"), "--plot", scratchFile("p.svg"), "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> t = texts(testsupport::readWholeFile(scratchFile("p.svg")));
    // The conventions as the channel table gives them.
    const auto& conventions = simhost::quellmarkModel().conventions;
    ASSERT_GE(conventions.size(), 5u);
    EXPECT_EQ(conventions[1].line().rfind("gsc_TorqueCmdIn: ", 0), 0u);
    EXPECT_EQ(conventions[2].line().rfind("plant_Te: ", 0), 0u);
    for (const auto& c : {conventions[0], conventions[1], conventions[2]})
        EXPECT_TRUE(has(t, xmlText(c.line()))) << c.line();
    // One of a convention's several channels.
    EXPECT_EQ(conventions[4].line(), "plant_Pbus, plant_Pstator: > 0 delivered");
    EXPECT_TRUE(has(t, "plant_Pbus: &gt; 0 delivered"));
    // Opposite signs on one axis, each named.
    EXPECT_TRUE(has(t, "-20000"));
    EXPECT_TRUE(has(t, "20000"));
    // Megawatts with an exponent, as on every other axis from 1e6.
    bool exponent = false;
    for (const std::string& s : t) {
        EXPECT_EQ(s.find("000000"), std::string::npos) << s;
        exponent = exponent || s.find("e+06") != std::string::npos;
    }
    EXPECT_TRUE(exponent);
}

}  // namespace
