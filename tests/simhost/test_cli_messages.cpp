// What simhost echoes of its input (a model name, a study line, a case name,
// a path) goes through one quoting: cut to 80 characters and with control
// bytes shown as \xNN, so that every line it writes is one line of bounded
// length whatever the input holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Scratch.h"
#include "SimhostProcess.h"

namespace {

using testsupport::lineCount;
using testsupport::runSimhost;
using testsupport::SimhostResult;

constexpr const char* kBase = "network dfig\nduration 0.02\nspeed = const 1750\nStart = const 1\n";

// The lines of `text` that break the rule: a control byte in the line or more
// than `longest` bytes.
std::vector<std::string> badLines(const std::string& text, size_t longest) {
    std::vector<std::string> bad;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        bool control = false;
        for (unsigned char c : line) control = control || c < 0x20 || c == 0x7f;
        if (control || line.size() > longest) bad.push_back(line.substr(0, 200));
    }
    return bad;
}

struct Case {
    std::string what;
    std::vector<std::pair<std::string, std::string>> files;  // made in the test's folder first
    std::vector<std::string> args;
    int status;
    std::string expect;  // in standard error, or for a run that ends well in standard output
};

TEST(CliMessages, EveryEchoOfInputIsOneLineOfBoundedLengthWithItsBytesEscaped) {
    const std::string dir = testsupport::scratchFile("work");
    std::filesystem::create_directories(dir);
    const std::string escNewline = "\x1b[31m\nx";      // an ESC sequence and a line end
    const std::string shown = "\\x1B[31m\\x0Ax";       // as a message shows them
    const std::string huge(1000000, 'q'), longArg(100000, 'q');  // one argument: at most 128 KiB on Linux
    const std::string cut = "'" + std::string(80, 'q') + "...'";
    const std::vector<Case> cases = {
        // Model names: on the command line and in a study file.
        {"a long model name", {}, {"run", longArg}, 2, "unknown model " + cut},
        {"a model name with ESC and a line end", {}, {"run", "q" + escNewline}, 2, "unknown model 'q" + shown + "'"},
        {"channels of such a model", {}, {"channels", "q" + escNewline}, 2, "unknown model 'q" + shown + "'"},
        {"a study of a 10^6-character model", {{"m.study", "model " + huge + "\n"}}, {"study", "m.study"}, 2,
         "m.study: line 1: unknown model " + cut},
        {"a study's model with ESC", {{"e.study", "model q\x1b[31mx\ncase a: grid jump 0.01 1\n"}}, {"study", "e.study"},
         2, "unknown model 'q\\x1B[31mx'"},
        // A study line and a case name.
        {"a study line with ESC", {{"l.study", "model quellmark\nfr\x1b[2Job 1\n"}}, {"study", "l.study"}, 2,
         "l.study: line 2: unknown keyword 'fr\\x1B[2Job'"},
        {"a case name with ESC, given twice",
         {{"c.study", "model quellmark\ncase a\x1b[31mb: grid jump 0.01 1\ncase a\x1b[31mb: grid jump 0.01 2\n"}},
         {"study", "c.study"}, 2, "c.study: line 3: case 'a\\x1B[31mb' is already given"},
        {"--case with ESC and a line end", {{"k.study", "model quellmark\ncase a: grid jump 0.01 1\n"}},
         {"study", "k.study", "--case", "z" + escNewline}, 2, "--case z" + shown + ": no case of that name or number"},
        {"a long --case", {}, {"study", "k.study", "--case", longArg}, 2, "--case " + cut.substr(1, 83) + ": no case"},
        // A plant parameter's name, and an --outputs channel.
        {"a plant name of 10^6 characters", {{"p.scn", std::string(kBase) + "plant " + huge + " 1\n"}},
         {"run", "quellmark", "--scenario", "p.scn"}, 2, "network dfig has no parameter " + cut},
        {"an --outputs channel with ESC", {{"base.scn", kBase}},
         {"run", "quellmark", "--scenario", "base.scn", "--csv", "o.csv", "--outputs", "lsc_VdcFbk,x\x1b[31m"}, 2,
         "--outputs: no output, input or probe named 'x\\x1B[31m'"},
        {"a case name with ESC in a row", {{"base.scn", kBase}, {"r.study", "model quellmark\nbase base.scn\ncase r\x1b[31m: grid jump 0.01 1\n"}},
         {"study", "r.study"}, 0, "\nr\\x1B[31m "},
        // Paths: of the scenario (its refusal and its warning), of the library, of outputs.
        {"a scenario path with ESC", {{"s\x1b[31m.scn", std::string(kBase) + "bogus 1\n"}},
         {"run", "quellmark", "--scenario", "s\x1b[31m.scn"}, 2, "simhost: s\\x1B[31m.scn: line 5: cannot read 'bogus 1'"},
        {"a scenario path with ESC, warned about", {{"w\x1b[31m.scn", std::string(kBase) + "grid jump 5 10\n"}},
         {"run", "quellmark", "--quiet", "--scenario", "w\x1b[31m.scn"}, 0,
         "simhost: w\\x1B[31m.scn: line 5: warning: the grid event starts at 5 s"},
        {"a library path with ESC", {{"l\x1b[31m.so", "not a library\n"}}, {"run", "quellmark", "--lib", "l\x1b[31m.so"},
         2, "cannot open model library 'l\\x1B[31m.so': "},
        {"a missing input path of 10^5 characters", {}, {"run", "quellmark", "--scenario", longArg}, 2,
         "--scenario: '" + std::string(16, 'q') + "..." + std::string(61, 'q') + "' cannot be looked up (File name too long)"},
        {"an output in a folder that does not exist", {}, {"run", "quellmark", "--csv", "no" + escNewline + "/o.csv"}, 2,
         "--csv: the folder of 'no" + shown + "/o.csv' does not exist"},
        {"outputs with ESC and line ends", {{"base.scn", kBase}},
         {"run", "quellmark", "--quiet", "--scenario", "base.scn", "--csv", "c" + escNewline + ".csv", "--json",
          "j" + escNewline + ".json"},
         0, "outputs written to c" + shown + ".csv\nsummary written to j" + shown + ".json\n"},
    };
    for (const Case& c : cases) {
        for (const auto& [name, text] : c.files) std::ofstream(dir + "/" + name, std::ios::binary) << text;
        const SimhostResult r = runSimhost(c.args, dir);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err.substr(0, 300);
        const bool toStdout = c.status == 0 && (c.expect.find("written to") != std::string::npos || c.args[0] == "study");
        const std::string& where = toStdout ? r.out : r.err;
        EXPECT_NE(where.find(c.expect), std::string::npos) << c.what << ":\n" << where.substr(0, 400);
        if (c.status == 2) {
            EXPECT_EQ(lineCount(r.err), 1u) << c.what << ": " << r.err.substr(0, 400);
            EXPECT_EQ(r.out.substr(0, 200), "") << c.what;
        }
        for (const std::string& line : badLines(r.err, 300)) ADD_FAILURE() << c.what << ": on stderr: " << line;
        for (const std::string& line : badLines(r.out, 300)) ADD_FAILURE() << c.what << ": on stdout: " << line;
    }
}

}  // namespace
