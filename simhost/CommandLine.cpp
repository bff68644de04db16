#include <simhost/CommandLine.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>

#include <simhost/RunOptions.h>
#include <simhost/Scenario.h>
#include <simhost/Text.h>

namespace simhost {

namespace {

using K = OptionSpec::Kind;
constexpr unsigned kRunLike = kRun | kStudyCase;  // a run, or one case of a study looked at as a run

constexpr OptionSpec kOptions[] = {
    {"--scenario", K::Input, kRun, "FILE",
     "scenario file, a FIFO or - (standard input), read to its end (default: the model's own)"},
    {"--csv", K::Output, kRunLike, "FILE", "CSV: time, then every output and network probe of every step"},
    {"--every", K::Whole, kRunLike, "N", "CSV: only every N-th step", 1, 1e9},
    {"--outputs", K::List, kRunLike, "a,b,...", "CSV: only these channels (outputs, inputs, network probes)"},
    {"--plot", K::Output, kRunLike, "FILE",
     "stacked panels of the run, .svg or .png (scenario `plot` lines choose them)"},
    {"--json", K::Output, kRun | kStudy | kStudyCase, "FILE",
     "run: the summary as JSON; study: every case's result and report"},
    {"--from", K::Time, kRun, "T", "min and max of the summary from T, s; also the plot's time axis", 0, kMaxDuration},
    {"--to", K::Time, kRun, "T", "... up to T, s (a step of the run must lie in the window)", 0, kMaxDuration},
    {"--save-state", K::Output, kRun, "FILE", "write a snapshot at the end of the run (or at --save-at T)"},
    {"--save-at", K::Time, kRun, "T", "the time of the snapshot, s", 0, kMaxDuration},
    {"--restore-state", K::Input, kRun, "FILE", "start from a snapshot instead of Init (Quellmark)"},
    {"--fail-on-trip", K::Flag, kRun, "",
     "exit 3 when a counted trip-class fault was raised (`simhost channels <model>`)"},
    {"--quiet", K::Flag, kRunLike, "", "no progress line"},
    {"--lib", K::Input, kRun | kStudy | kStudyCase, "PATH", "the model library (default: ../lib beside simhost)"},
    {"--snapshot", K::Whole, kRun, "FLAG", "snapshot flag passed to every Step (default 0)", INT32_MIN, INT32_MAX},
    {"-j", K::Whole, kStudy, "N", "study: run N cases at a time, each in its own process", 1, 100000},
    {"--timeout", K::Time, kStudy, "S",
     "study: end a case that runs longer than S s of wall time, its row saying so\n"
     "(default: no limit; a case whose library never returns holds the study)", 0.001, 1e6},
    {"--case", K::Text, kStudy | kStudyCase, "K",
     "study: run case K alone, in this process (its name, else its number\n"
     "from 1), and show it as a run: its summary; --csv, --plot, --every,\n"
     "--outputs, --quiet"},
    // A study's own case processes: the case on standard input, its report on standard output.
    {"--case-on-stdin", K::Flag, kStudy | kStudyCase, "", ""},
    {"--network", K::Text, kScenario, "none", "scenario: the model's open-loop scenario (no network) instead"},
    {"--help", K::Flag, ~0u, "", "this help"},
    {"-h", K::Flag, ~0u, "", ""},
};

struct CommandSpec {
    const char* name;
    CommandBit bit;
    size_t operands;  // exactly this many (help: at most one)
    const char* operand;
};

constexpr CommandSpec kCommands[] = {
    {"run", kRun, 1, "<model>"},           {"study", kStudy, 1, "FILE"},  {"scenario", kScenario, 1, "<model>"},
    {"channels", kChannels, 1, "<model>"}, {"models", kModels, 0, ""},     {"help", kHelp, 1, "[scenario|study|run]"},
};

// The row of a table (of options, of commands) by its name, or nullptr.
template <class Row, size_t N>
const Row* named(const Row (&rows)[N], const std::string& name) {
    for (const Row& r : rows)
        if (name == r.name) return &r;
    return nullptr;
}

std::string quoted(const std::string& s) { return "'" + quoteInput(s) + "'"; }

// A value is missing where the next word is an option of the table (or looks like one).
bool looksLikeOption(const std::string& s) { return named(kOptions, s) != nullptr || s.rfind("--", 0) == 0; }

// A bound as the help and the refusals write it: whole numbers in full.
std::string bound(double v) { return formatG(v, 17); }

// What a value of `o` must be, as its help and its refusal say it ("a whole
// number in 1 .. 100000", "channel names"); empty for the kinds that take any value.
std::string valueRule(const OptionSpec& o) {
    switch (o.kind) {
    case K::List: return "channel names";
    case K::Whole: return "a whole number in " + bound(o.lo) + " .. " + bound(o.hi);
    case K::Time: return "a time in s, " + bound(o.lo) + " .. " + bound(o.hi);
    default: return "";
    }
}

const char* usageLine() {
    return "usage: simhost run <model> [options] | simhost study FILE [options] | simhost scenario <model> | "
           "simhost channels <model> | simhost models | simhost help [scenario|study|run]";
}

// The value of `o` read against its kind; "" or why it is refused, in the
// words of the help.
std::string checkValue(const OptionSpec& o, const std::string& v) {
    int64_t n = 0;
    double t = 0;
    bool sound = true;
    if (o.kind == K::List) sound = v.find_first_not_of(", ") != std::string::npos;
    else if (o.kind == K::Whole) sound = parseInt64(v, n) && double(n) >= o.lo && double(n) <= o.hi;
    else if (o.kind == K::Time) sound = parseNumber(v, t) && t >= o.lo && t <= o.hi;
    return sound ? "" : std::string(o.name) + " needs " + valueRule(o) + ", not " + quoted(v);
}

// The command its first word names (`simhost --help [topic]` reads as
// `simhost help [topic]`); null, with why, for none.
const CommandSpec* readCommand(const std::vector<std::string>& args, std::string& error) {
    if (args.empty()) {
        error = usageLine();
        return nullptr;
    }
    const CommandSpec* cmd = named(kCommands, args[0] == "--help" || args[0] == "-h" ? "help" : args[0]);
    if (!cmd) error = "unknown command " + quoted(args[0]) + "; " + usageLine();
    return cmd;
}

// A word that is not an option: the model, the study file, the help topic ("-" alone is one).
bool isOperand(const std::string& a) { return a.empty() || a[0] != '-' || a == "-"; }

// The value of `o`, the word after args[i] (i moves onto it): present, not
// empty, not an option, and sound for its kind; false with why not.
bool readValue(const OptionSpec& o, const std::vector<std::string>& args, size_t& i, std::string& value,
               std::string& error) {
    const std::string needs = std::string(o.name) + " needs a value (" + o.value + ")";
    if (i + 1 >= args.size()) return refuseWith(error, needs);
    value = args[++i];
    std::string why;
    if (value.empty()) why = needs + ", not ''";
    else if (looksLikeOption(value)) why = needs + ", not the option " + quoted(value);
    else why = checkValue(o, value);
    return why.empty() || refuseWith(error, why);
}

// The option args[i] names and its value into `out` (i moves past the value):
// one of the table, of this command, given once; --help and -h set `help`
// instead. False with why it is refused.
bool readOption(const std::vector<std::string>& args, size_t& i, const CommandSpec& cmd, CommandLine& out, bool& help,
                std::string& error) {
    const std::string& a = args[i];
    const OptionSpec* o = named(kOptions, a);
    if (!o)
        return refuseWith(error, "unknown option " + quoted(a) + " of simhost " + out.command + " (simhost " +
                                     out.command + " --help lists them)");
    if (std::string(o->name) == "--help" || std::string(o->name) == "-h") {
        help = true;
        return true;
    }
    if (!(o->commands & (cmd.bit | (cmd.bit == kStudy ? kStudyCase : 0u))))
        return refuseWith(error, std::string(o->name) + " is no option of simhost " + out.command);
    if (out.has(o->name)) return refuseWith(error, std::string(o->name) + " is given twice");
    std::string value;
    if (o->kind != K::Flag && !readValue(*o, args, i, value, error)) return false;
    out.given[o->name] = value;
    return true;
}

// In a study, the options that look at one case as a run need --case.
bool checkCaseOptions(const CommandSpec& cmd, const CommandLine& out, std::string& error) {
    if (cmd.bit != kStudy || out.has("--case")) return true;
    for (const auto& [name, value] : out.given)
        if (const OptionSpec* o = named(kOptions, name); o && !(o->commands & kStudy))
            return refuseWith(error, name + " needs --case K in a study (one case looked at as a run)");
    return true;
}

// The operands: exactly as many as the command takes (help: at most one).
bool checkOperands(const CommandSpec& cmd, const CommandLine& out, std::string& error) {
    const bool helpTopic = cmd.bit == kHelp;
    if (helpTopic ? out.operands.size() <= 1 : out.operands.size() == cmd.operands) return true;
    error = out.operands.size() > cmd.operands
                ? "simhost " + out.command + " takes " +
                      (cmd.operands ? std::string("one ") + cmd.operand : std::string("no arguments")) + ", not also " +
                      quoted(out.operands[cmd.operands])
                : "simhost " + out.command + " needs " + cmd.operand + "; " + usageLine();
    return false;
}

}  // namespace

std::span<const OptionSpec> optionTable() { return kOptions; }

std::string CommandLine::text(const std::string& option, const std::string& otherwise) const {
    const auto it = given.find(option);
    return it == given.end() ? otherwise : it->second;
}

int64_t CommandLine::whole(const std::string& option, int64_t otherwise) const {
    int64_t n = otherwise;
    if (has(option)) parseInt64(text(option), n);
    return n;
}

double CommandLine::time(const std::string& option, double otherwise) const {
    double t = otherwise;
    if (has(option)) parseNumber(text(option), t);
    return t;
}

bool parseCommandLine(const std::vector<std::string>& args, CommandLine& out, std::string& error, bool& help) {
    out = CommandLine{};
    help = false;
    const CommandSpec* cmd = readCommand(args, error);
    if (!cmd) return false;
    out.command = cmd->name;
    for (size_t i = 1; i < args.size(); ++i) {
        if (isOperand(args[i])) out.operands.push_back(args[i]);
        else if (!readOption(args, i, *cmd, out, help, error)) return false;
    }
    if (help) return true;
    return checkCaseOptions(*cmd, out, error) && checkOperands(*cmd, out, error);
}

std::string optionsHelp(unsigned commands) {
    std::string s;
    for (const OptionSpec& o : kOptions) {
        if (!(o.commands & commands) || !*o.help) continue;
        std::string head = std::string("  ") + o.name + (*o.value ? std::string(" ") + o.value : "");
        if (head.size() < 25) head += std::string(25 - head.size(), ' ');
        else head += "\n" + std::string(25, ' ');
        // In a study, what looks at one case as a run needs --case.
        const bool caseOnly = (commands & kStudy) && !(o.commands & kStudy);
        std::string help = std::string(o.help) + (caseOnly ? " (with --case K)" : "");
        // A number's rule, in the words its refusal uses.
        if (const std::string rule = valueRule(o); !rule.empty() && o.kind != K::List) {
            const std::string tail = std::string(o.value) + ": " + rule;
            const size_t last = help.rfind('\n') == std::string::npos ? 0 : help.rfind('\n') + 1;
            help += 25 + (help.size() - last) + 2 + tail.size() > 100 ? "\n" + tail : "; " + tail;
        }
        for (size_t nl = help.find('\n'); nl != std::string::npos; nl = help.find('\n', nl + 26))
            help.insert(nl + 1, std::string(25, ' '));
        s += head + help + "\n";
    }
    return s;
}

std::string commandsHelp() {
    return R"(simhost: steps a model library every 50 us through a scenario, as a simulator host does.

commands:
  simhost run <model> [options]      run a scenario (default: the model's own), print the summary
  simhost study FILE [options]       run every case of a study set, each in its own process, and
                                     print one table (`simhost help study`: the study file)
  simhost scenario <model>           print the model's default scenario (--network none: its
                                     open-loop one, every measured input a scenario source)
  simhost channels <model>           list the model's inputs, outputs and host parameters (index,
                                     name, unit, meaning), and each network's probes, drive signals,
                                     plant parameters and the inputs it forms or sets
  simhost models                     list the models
  simhost help scenario              the scenario format, with an example of each line
  simhost help study                 the study file
  simhost help run                   the options of a run

)";
}

int readRunOptions(const CommandLine& cl, RunOptions& o) {
    for (const OutputSpec& kind : runOutputs()) o.*kind.path = cl.text(kind.option);
    o.libraryPath = cl.text("--lib");
    o.restorePath = cl.text("--restore-state");
    for (std::string cur; char c : cl.text("--outputs") + ",")
        if (c != ',') {
            if (c != ' ') cur += c;
        } else if (!cur.empty()) {
            o.csvChannels.push_back(std::move(cur)), cur.clear();
        }
    o.csvEvery = static_cast<long>(cl.whole("--every", 1));
    o.windowFrom = cl.time("--from", 0.0);
    o.windowTo = cl.time("--to", INFINITY);
    o.saveAt = cl.time("--save-at", NAN);
    o.snapshotFlag = static_cast<int>(cl.whole("--snapshot", 0));
    o.progress = !cl.has("--quiet") && isatty(STDERR_FILENO);
    if (o.windowTo < o.windowFrom) return fail("--to is before --from");
    if (!std::isnan(o.saveAt) && o.savePath.empty()) return fail("--save-at needs --save-state FILE");
    if ((cl.has("--every") || cl.has("--outputs")) && o.csvPath.empty())
        return fail("--every and --outputs need --csv FILE");
    return -1;
}

}  // namespace simhost
