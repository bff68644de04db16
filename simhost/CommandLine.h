// simhost's command line: one table of options serves every command (run,
// study, scenario, channels, models, help). Each option is given at most once,
// with a value that is present, not empty and not another option; a number is
// read whole and within its bounds. The help of each command and the errors
// are written from the same table, in the same words.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace simhost {

// The commands, as bits, for the commands an option belongs to.
enum CommandBit : unsigned {
    kRun = 1u << 0,
    kStudy = 1u << 1,
    kStudyCase = 1u << 2,  // study with --case K: one case, looked at as a run is
    kScenario = 1u << 3,
    kChannels = 1u << 4,
    kModels = 1u << 5,
    kHelp = 1u << 6,
};

struct OptionSpec {
    enum class Kind {
        Flag,    // no value
        Text,    // any value that is not empty
        Input,   // a file read
        Output,  // a file written
        List,    // names separated by commas
        Whole,   // a whole number in [lo, hi]
        Time,    // s, a number in [lo, hi]
    };
    const char* name;      // "--csv"
    Kind kind;
    unsigned commands;     // CommandBit: where it may be given
    const char* value;     // the value's name in the help ("FILE", "N")
    const char* help;      // one line (continued lines start with a blank); empty: not listed
    double lo = 0, hi = 0;  // Whole and Time
};

// Every option of every command, in the order the help lists them.
std::span<const OptionSpec> optionTable();

// A command line read against the table.
struct CommandLine {
    std::string command;                       // "run", "study", "scenario", "channels", "models", "help"
    std::vector<std::string> operands;         // the model, the study file, the help topic
    std::map<std::string, std::string> given;  // option name -> its value ("" for a flag)

    bool has(const std::string& option) const { return given.count(option) != 0; }
    // The value of an option given, or `otherwise`.
    std::string text(const std::string& option, const std::string& otherwise = "") const;
    int64_t whole(const std::string& option, int64_t otherwise) const;
    double time(const std::string& option, double otherwise) const;
};

// Reads `args` (argv[1] on). False with a one-line `error`; `help` is set
// where --help or -h follows a command and the rest of its options read well
// (its help is asked for whatever its operands are). `simhost --help [topic]`
// reads as `simhost help [topic]`.
bool parseCommandLine(const std::vector<std::string>& args, CommandLine& out, std::string& error, bool& help);

// The options of the commands in `commands` (CommandBit), one per line, for the help.
std::string optionsHelp(unsigned commands);

// The first lines of `simhost --help`: the commands.
std::string commandsHelp();

}  // namespace simhost
