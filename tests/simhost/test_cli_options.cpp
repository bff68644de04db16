// One command line for every command: `run` and `study` read their options
// against one table, so each refuses the same faults in the same words (an
// option twice, a value missing, empty or another option, an option unknown
// or of the other command, a number out of bounds or not whole, an operand too
// many or missing), and the help of each command lists the table's options
// with the words its refusals use.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <simhost/CommandLine.h>
#include "Scratch.h"
#include "SimhostProcess.h"

namespace {

using testsupport::lineCount;
using testsupport::runSimhost;
using testsupport::SimhostResult;

// A study of two cases in the test's own folder; "" as its path where the
// folder is not needed.
std::string studyFile() {
    const std::string path = testsupport::scratchFile("s.study");
    std::ofstream(path) << "model quellmark\ncase a: grid jump 0.01 5\ncase b: grid jump 0.01 9\n";
    return path;
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s == "''" ? "" : s);
    return w;
}

struct Case {
    std::string args;    // words; '' is an empty word, STUDY the study file
    std::string expect;  // the whole line after "simhost: "
};

void expectRefusals(const std::vector<Case>& cases) {
    const std::string study = studyFile();
    for (const Case& c : cases) {
        std::vector<std::string> args = words(c.args);
        for (std::string& a : args)
            if (a == "STUDY") a = study;
        const SimhostResult r = runSimhost(args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.err.substr(0, 400), "simhost: " + c.expect + "\n") << c.args;
        EXPECT_EQ(r.out.substr(0, 200), "") << c.args << ": nothing ran";
        EXPECT_LE(r.err.size(), 160u) << c.args;
    }
}

TEST(CliOptions, RunAndStudyRefuseTheSameFaultsInTheSameWords) {
    expectRefusals({
        // An option twice.
        {"run quellmark --csv a --csv b", "--csv is given twice"},
        {"run quellmark --json a --json b", "--json is given twice"},
        {"run quellmark --quiet --quiet", "--quiet is given twice"},
        {"study STUDY --case a --case b", "--case is given twice"},
        {"study STUDY -j 2 -j 3", "-j is given twice"},
        {"study STUDY --json a --json b", "--json is given twice"},
        // A value missing, empty, or another option.
        {"run quellmark --json", "--json needs a value (FILE)"},
        {"study STUDY --json", "--json needs a value (FILE)"},
        {"study STUDY --case", "--case needs a value (K)"},
        {"run quellmark --json ''", "--json needs a value (FILE), not ''"},
        {"study STUDY --case ''", "--case needs a value (K), not ''"},
        {"run quellmark --json --case", "--json needs a value (FILE), not the option '--case'"},
        {"study STUDY --json --case", "--json needs a value (FILE), not the option '--case'"},
        {"study STUDY --case -j", "--case needs a value (K), not the option '-j'"},
        {"run quellmark --csv --quiet", "--csv needs a value (FILE), not the option '--quiet'"},
        // An option unknown, or of the other command.
        {"run quellmark --bogus", "unknown option '--bogus' of simhost run (simhost run --help lists them)"},
        {"study STUDY --bogus", "unknown option '--bogus' of simhost study (simhost study --help lists them)"},
        {"run quellmark -j 2", "-j is no option of simhost run"},
        {"run quellmark --case 1", "--case is no option of simhost run"},
        {"study STUDY --scenario x", "--scenario is no option of simhost study"},
        {"study STUDY --restore-state x", "--restore-state is no option of simhost study"},
        {"scenario quellmark --csv x", "--csv is no option of simhost scenario"},
        // What looks at one case as a run needs the case.
        {"study STUDY --csv o.csv", "--csv needs --case K in a study (one case looked at as a run)"},
        {"study STUDY --plot o.svg", "--plot needs --case K in a study (one case looked at as a run)"},
        // Numbers out of bounds or not whole: the message stays short.
        {"study STUDY -j 0", "-j needs a whole number in 1 .. 100000, not '0'"},
        {"study STUDY -j 1e3", "-j needs a whole number in 1 .. 100000, not '1e3'"},
        {"study STUDY -j 2.5", "-j needs a whole number in 1 .. 100000, not '2.5'"},
        {"run quellmark --csv o --every 0", "--every needs a whole number in 1 .. 1000000000, not '0'"},
        {"study STUDY --case 1 --csv o --every 0", "--every needs a whole number in 1 .. 1000000000, not '0'"},
        {"run quellmark --snapshot 3e9", "--snapshot needs a whole number in -2147483648 .. 2147483647, not '3e9'"},
        {"run quellmark --snapshot 2147483648",
         "--snapshot needs a whole number in -2147483648 .. 2147483647, not '2147483648'"},
        {"run quellmark --save-at 1e300", "--save-at needs a time in s, 0 .. 3600, not '1e300'"},
        {"run quellmark --from nan", "--from needs a time in s, 0 .. 3600, not 'nan'"},
        {"run quellmark --to -1", "--to needs a time in s, 0 .. 3600, not '-1'"},
        // Operands missing or too many.
        {"run quellmark extra", "simhost run takes one <model>, not also 'extra'"},
        {"study STUDY extra", "simhost study takes one FILE, not also 'extra'"},
        {"channels quellmark extra", "simhost channels takes one <model>, not also 'extra'"},
        {"models extra", "simhost models takes no arguments, not also 'extra'"},
        {"help run extra", "simhost help takes one [scenario|study|run], not also 'extra'"},
        {"--help run extra", "simhost help takes one [scenario|study|run], not also 'extra'"},
        {"help nothing", "no help on 'nothing' (scenario, study, run)"},
    });
    // A missing operand names what is missing, then the usage.
    for (const char* args : {"run", "study", "scenario", "channels", "run --quiet", "study -j 2"}) {
        const SimhostResult r = runSimhost(words(args));
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(lineCount(r.err), 1u) << args << ": " << r.err;
        const std::string command = words(args)[0];
        EXPECT_EQ(r.err.rfind("simhost: simhost " + command + " needs ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("; usage: simhost run <model> [options]"), std::string::npos) << r.err;
    }
}

// Every help asked for is printed with exit 0 and nothing on standard error.
TEST(CliOptions, EveryHelpIsPrintedWithExitZero) {
    struct Help {
        std::string args, shows;
    };
    const Help helps[] = {
        {"help", "commands:"},
        {"--help", "commands:"},
        {"-h", "commands:"},
        {"help run", "run options (each at most once):"},
        {"--help run", "run options (each at most once):"},
        {"help scenario", "  duration 15 "},
        {"help study", "  model quellmark "},
        {"run --help", "run options (each at most once):"},
        {"run quellmark --quiet --help", "run options (each at most once):"},
        {"study --help", "study options (each at most once):"},
        {"study x.study -j 2 --help", "study options (each at most once):"},
        {"scenario --help", "usage: simhost scenario <model>"},
        {"channels --help", "simhost channels <model>"},
        {"models --help", "simhost models"},
    };
    for (const Help& h : helps) {
        const SimhostResult r = runSimhost(words(h.args));
        EXPECT_EQ(r.status, 0) << h.args << ": " << r.err;
        EXPECT_EQ(r.err, "") << h.args;
        EXPECT_NE(r.out.find(h.shows), std::string::npos) << h.args << "\n" << r.out;
    }
}

// The help line of `name` in `help` ("" when it is not listed): the line that
// begins with it and the lines that continue it.
std::string helpLine(const std::string& help, const std::string& name, const std::string& value) {
    const std::string head = "\n  " + name + (value.empty() ? " " : " " + value + " ");
    size_t at = help.find(head);
    if (at == std::string::npos) return "";
    size_t end = at + 1;
    do end = help.find('\n', end + 1);
    while (end != std::string::npos && help.compare(end + 1, 25, std::string(25, ' ')) == 0);
    return help.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

// Each option of the table is listed in the help of every command that takes
// it, with the value's name its refusal uses, and a number with the rule its
// refusal states; and no command's help lists an option of the table that the
// command refuses.
TEST(CliOptions, TheHelpListsEveryOptionOfTheTableInTheWordsOfItsRefusals) {
    const std::string study = studyFile();
    const std::string runHelp = runSimhost({"help", "run"}).out, studyHelp = runSimhost({"help", "study"}).out;
    const std::string fullHelp = runSimhost({"--help"}).out;
    ASSERT_FALSE(runHelp.empty());
    ASSERT_FALSE(studyHelp.empty());
    size_t checked = 0;
    for (const simhost::OptionSpec& o : simhost::optionTable()) {
        if (*o.help == '\0') continue;  // a spelling of another option, or the study's own case processes
        const std::string name = o.name;
        using K = simhost::OptionSpec::Kind;
        struct Where {
            unsigned bits;
            const std::string& help;
            std::vector<std::string> command;
        };
        const Where where[] = {
            {simhost::kRun, runHelp, {"run", "quellmark"}},
            {simhost::kStudy | simhost::kStudyCase, studyHelp, {"study", study, "--case", "1"}},
        };
        for (const Where& w : where) {
            const std::string line = helpLine(w.help, name, o.value);
            if (!(o.commands & w.bits)) {
                EXPECT_EQ(line, "") << name << " is listed where it is refused";
                continue;
            }
            ASSERT_NE(line, "") << name << " is not listed with its value (" << o.value << ")";
            EXPECT_NE(helpLine(fullHelp, name, o.value), "") << name << " in simhost --help";
            if (o.kind == K::Flag) continue;
            // The value missing: the refusal names it as the help does.
            std::vector<std::string> args = w.command;
            if (name == "--case") args.resize(2);
            args.push_back(name);
            const SimhostResult missing = runSimhost(args);
            EXPECT_EQ(missing.err, "simhost: " + name + " needs a value (" + o.value + ")\n") << name;
            // A number not whole or out of bounds: the rule its refusal states is in the help line.
            if (o.kind == K::Whole || o.kind == K::Time) {
                args.push_back("1e999");
                const std::string err = runSimhost(args).err;
                const size_t from = err.find(" needs "), to = err.find(", not '1e999'");
                ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << name << ": " << err;
                const std::string rule = err.substr(from + 7, to - from - 7);
                EXPECT_NE(line.find(rule), std::string::npos) << name << ": '" << rule << "' is not in\n" << line;
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, 8u) << "--every (run and study), --from, --to, --save-at, --snapshot, -j, --timeout";
}

}  // namespace
