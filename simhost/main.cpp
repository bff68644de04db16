// simhost: a stand-in for the EMT simulator host. `simhost --help` lists the
// commands and options, `simhost help scenario` the scenario format.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <simhost/ChannelsCommand.h>
#include <simhost/ConsoleText.h>
#include <simhost/ModelInfo.h>
#include <simhost/RunPlot.h>
#include <simhost/Runner.h>
#include <simhost/Scenario.h>
#include <simhost/Study.h>
#include <simhost/Text.h>
#include <simhost/plant/Network.h>

namespace {

using simhost::fail;

constexpr const char* kUsage = "usage: simhost run <model> [options] | simhost study FILE [-j N] [--case K] | "
                               "simhost scenario <model> | simhost channels <model> | simhost models | "
                               "simhost help [scenario|study]";

constexpr const char* kCommands = R"(simhost: steps a model library every 50 us through a scenario, as a simulator host does.

commands:
  simhost run <model> [options]      run a scenario (default: the model's own), print the summary
  simhost study FILE [-j N] [--case K] [--lib PATH]
                                     run every case of a study set, each in its own process, and
                                     print one table (`simhost help study`: the study file)
  simhost scenario <model>           print the model's default scenario
  simhost channels <model>           list the model's inputs, outputs and host parameters (index,
                                     name, unit, meaning), and each network's probes, drive signals
                                     and plant parameters
  simhost models                     list the models
  simhost help scenario              the scenario format, with an example of each line
  simhost help study                 the study file

)";

constexpr const char* kRunOptions = R"(run options (each at most once):
  --scenario FILE        scenario file (default: the model's default scenario)
  --csv FILE             CSV: time, then every output and network probe of every step
  --every N              CSV: only every N-th step
  --outputs a,b,...      CSV: only these channels (outputs, inputs or network probes)
  --plot FILE            stacked panels of the run, FILE.svg or FILE.png (scenario `plot` lines choose them)
  --json FILE            the summary as JSON
  --from T, --to T       min and max of the summary over T_from <= t <= T_to, s (a step of the run must lie
                         in the window); also the plot's time axis
  --save-state FILE      write a snapshot at the end of the run (or at --save-at T, s)
  --restore-state FILE   start from a snapshot instead of Init (Quellmark)
  --fail-on-trip         exit 3 when a counted trip-class fault was raised (`simhost channels <model>`)
  --quiet                no progress line
  --lib PATH             the model library (default: ../lib beside simhost)
  --snapshot FLAG        snapshot flag passed to every Step (default 0)
Every input and output is checked before the first step; an output may not name an input
(scenario, snapshot, library) or another output.

exit status: 0 run done; 2 the run could not start or an entry point failed (one line on stderr
saying why); 3 the model tripped (a counted trip-class fault was raised in the window, whether or
not the converter stopped) and --fail-on-trip was given; 4 a quantity of the network (its
state or a probe) became NaN or infinite: the run stopped at that step, the summary covers it and
one line on stderr names the quantity, the step and the time (NaN or infinite model outputs are
counted in the summary and do not stop the run). A study exits 0 when every case ran, 1 when a
case did not, 2 when the study could not start.
)";

constexpr const char* kScenarioHelp = R"(Scenario format: one statement per line, '#' starts a comment, "a = b" and "a=b" read alike;
blanks, tabs and carriage returns separate words. A channel is a model input by name or by its
index in plain digits; channels no line sets are 0 (or the network's value), and a line on a
channel the network forms overrides the network. Step k (k = 1, 2, ...) is taken at
t = k * 5e-5 s.

  duration 15                          run length in s: one step (5e-5 s) up to 3600 s,
                                       round(duration / 5e-5) steps
  param 0 50                           parameter array element <index> <value>
  Start = const 1                      constant
  Start = step 13 1 0                  <t> <before> <after>: the value jumps at t
  VoltDCbus = ramp 0 0.1 0 1800        <t0> <t1> <v0> <v1>: linear from v0 at t0 to v1 at t1
  StatorVoltAB = sine 1612 50 30       <amplitude> <Hz> <phase deg> [<offset>]
  MechAngle = angle 50                 <Hz> [<phase deg>]: rotating angle in rad, in [0, 2 pi)
  TorqueCommand = pwl 3.5 0 5 38197    <t0> <v0> <t1> <v1> ...: piecewise linear, held before the
                                       first and after the last point (a time twice: a step)
  sine3 GridVoltAB GridVoltBC StatorVoltAB 1612 50 30
                                       balanced set: B lags A by 120 deg, C leads by 120 deg
  dip 2 0.15 0.5 V1a V1b V1c           <t0> <duration> <level> <channels>: scaled by level
  plot lsc_VdcFbk lsc_VdcRef plant_Vdc one panel of --plot (outputs, inputs, probes); plot lines
                                       replace the model's default panels
Networks (the plant closes the model's loops; Quellmark runs on network dfig by default):
  network dfig                         "none" or one of the model's networks
  plant encoder_offset 0.0             plant parameter <name> <value>, checked against the
                                       network's table (`simhost channels <model>`), wherever
                                       the network line is
  speed = const 1750                   drive signal of the network (speed in rpm, turbine_torque)
  grid dip 9 0.15 0.5                  <t0> <duration> <level> [<level_b> <level_c>] [ramp <s>]:
                                       source voltage in pu of rated, one level or one per
                                       phase, each 0..1
  grid swell 9 0.1 1.2                 the same as dip, levels 1..2 pu
  grid jump 11 20                      <t0> <deg>: phase jump of the source, -180..180 deg
  grid freq 5 49.5 ramp 1              <t0> <Hz> [ramp <s>]: frequency step or ramp, 25..100 Hz

Refused, with the line and what is wrong (exit status 2, nothing run): a channel, drive signal,
parameter, plant parameter, network or duration given twice; dips on one channel or grid events
of one kind that overlap; an unknown word, channel or plant parameter; a plant value outside the
parameter's range; a NaN or infinite number; a control byte (other than tab and carriage return)
anywhere in a line; a dip level above 1 pu or a swell level below 1 pu; a grid level outside
0..2 pu, a frequency outside 25..100 Hz, a phase jump beyond 180 deg either way; a duration below
one step or above 3600 s; no duration. A quoted line or word is cut to 80 characters.
Warned about on standard error, with the line, and run: a plant value that is possible but
unusual; an event that starts after the end of the run (kept, since a run that saves a snapshot
may stop before the events of the study that resumes from it); a speed outside the machine's
operating range (network dfig: a slip within 1/3 of the synchronous speed 60 f / p either way,
1000..2000 rpm at 50 Hz with two pole pairs).
)";

// The study file and its table: in Study.cpp, beside the code that prints the table.
const char* const kStudyHelp = simhost::studyHelp();


std::string modelNames() {
    std::string names;
    for (const auto* m : simhost::allModels()) names += (names.empty() ? "" : ", ") + m->name;
    return names;
}

void printRunHelp() {
    std::printf("usage: simhost run <model> [options]   (models: %s)\n\n%s", modelNames().c_str(), kRunOptions);
}

std::vector<std::string> splitList(const std::string& s) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s + ",") {
        if (c == ',') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else if (c != ' ') {
            cur += c;
        }
    }
    return out;
}

// What the run options say.
struct RunArgs {
    std::string scenarioPath, csvPath, plotPath, jsonPath;
    simhost::RunOptions options;
    bool failOnTrip = false, quiet = false, help = false;
};

constexpr const char* kRunFlags[] = {"--fail-on-trip", "--quiet", "--help", "-h"};
constexpr const char* kRunValueOptions[] = {"--scenario", "--csv",        "--every",         "--outputs", "--plot",
                                            "--json",     "--from",       "--to",            "--save-state",
                                            "--save-at",  "--restore-state", "--lib",        "--snapshot"};

template <size_t N>
bool isOneOf(const std::string& s, const char* const (&names)[N]) {
    return std::find(std::begin(names), std::end(names), s) != std::end(names);
}

// Sets the option `opt` from `val`; "" or why `val` is refused.
std::string setRunOption(const std::string& opt, const std::string& val, RunArgs& a) {
    simhost::RunOptions& o = a.options;
    if (opt == "--scenario") a.scenarioPath = val;
    else if (opt == "--csv") a.csvPath = val;
    else if (opt == "--plot") a.plotPath = val;
    else if (opt == "--json") a.jsonPath = val;
    else if (opt == "--lib") o.libraryPath = val;
    else if (opt == "--save-state") o.savePath = val;
    else if (opt == "--restore-state") o.restorePath = val;
    else if (opt == "--outputs") {
        o.csvChannels = splitList(val);
        if (o.csvChannels.empty()) return "--outputs needs channel names, not '" + simhost::quoteInput(val) + "'";
    } else if (opt == "--every") {
        int64_t n;
        if (!simhost::parseInt64(val, n) || n < 1 || n > 1000000000)
            return "--every needs a whole number >= 1, not '" + simhost::quoteInput(val) + "'";
        o.csvEvery = static_cast<long>(n);
    } else if (opt == "--from" || opt == "--to" || opt == "--save-at") {
        double t;
        if (!simhost::parseNumber(val, t) || t < 0)
            return opt + " needs a time in s >= 0, not '" + simhost::quoteInput(val) + "'";
        (opt == "--from" ? o.windowFrom : opt == "--to" ? o.windowTo : o.saveAt) = t;
    } else if (opt == "--snapshot") {
        int64_t f;
        if (!simhost::parseInt64(val, f) || f < INT32_MIN || f > INT32_MAX)
            return "--snapshot needs an integer, not '" + simhost::quoteInput(val) + "'";
        o.snapshotFlag = static_cast<int>(f);
    }
    return "";
}

// Reads the run options (argv[3] on). Returns -1 when they can be used, else
// the exit status after the one line that says why not.
int readRunArgs(int argc, char** argv, RunArgs& a) {
    std::set<std::string> seen;
    for (int i = 3; i < argc; ++i) {
        const std::string opt = argv[i];
        const bool flag = isOneOf(opt, kRunFlags);
        if (!flag && !isOneOf(opt, kRunValueOptions))
            return fail("unknown option '" + simhost::quoteInput(opt) + "'; " + kUsage);
        if (!seen.insert(opt).second) return fail(opt + " is given twice");
        if (flag) {
            (opt == "--fail-on-trip" ? a.failOnTrip : opt == "--quiet" ? a.quiet : a.help) = true;
            continue;
        }
        // A value that is another option means this one's value is missing.
        if (i + 1 >= argc) return fail(opt + " needs a value");
        const std::string val = argv[++i];
        if (val.rfind("--", 0) == 0)
            return fail(opt + " needs a value, not the option '" + simhost::quoteInput(val) + "'");
        if (val.empty()) return fail(opt + " needs a value, not ''");
        if (const std::string why = setRunOption(opt, val, a); !why.empty()) return fail(why);
    }
    const simhost::RunOptions& o = a.options;
    if (o.windowTo < o.windowFrom) return fail("--to is before --from");
    if (!std::isnan(o.saveAt) && o.savePath.empty()) return fail("--save-at needs --save-state FILE");
    if ((o.csvEvery != 1 || !o.csvChannels.empty()) && a.csvPath.empty())
        return fail("--every and --outputs need --csv FILE");
    return -1;
}

// ---- outputs: checked against the inputs and each other, then opened ----

struct NamedPath {
    std::string what, path;  // "--csv", or the input it is ("the scenario file")
};

// The same file: the same canonical path, or one file under two names (a link).
bool sameFile(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code ea, eb, eq;
    const fs::path ca = fs::weakly_canonical(a, ea), cb = fs::weakly_canonical(b, eb);
    if (!ea && !eb && ca == cb) return true;
    return fs::equivalent(a, b, eq) && !eq;
}

bool endsWithNoCase(const std::string& s, const std::string& suffix) {
    if (s.size() < suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), s.end() - static_cast<long>(suffix.size()),
                      [](char x, char y) { return std::tolower(static_cast<unsigned char>(y)) == x; });
}

// An output file can be written: its folder exists, it is not a folder, and
// it opens for writing. Nothing existing is changed; a file made to find out is removed.
std::string checkOutput(const NamedPath& o) {
    namespace fs = std::filesystem;
    const std::string quoted = "'" + simhost::quoteInput(o.path) + "'";
    // The plot writer's own rule, checked before the run instead of after it.
    if (o.what == "--plot" && !endsWithNoCase(o.path, ".svg") && !endsWithNoCase(o.path, ".png"))
        return "--plot: the file name must end in .svg or .png, not " + quoted;
    const fs::path p(o.path);
    const fs::path folder = p.has_parent_path() ? p.parent_path() : fs::path(".");
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return o.what + ": the folder of " + quoted + " does not exist";
    if (fs::is_directory(p, ec)) return o.what + ": " + quoted + " is a folder";
    const bool exists = fs::exists(fs::symlink_status(p, ec));
    FILE* f = std::fopen(o.path.c_str(), exists ? "ab" : "wb");
    if (!f) return o.what + ": cannot write " + quoted;
    std::fclose(f);
    if (!exists) std::remove(o.path.c_str());
    return "";
}

// The output files that stay open through the run.
struct OpenOutputs {
    FILE* csv = nullptr;
    FILE* json = nullptr;
    std::vector<char> csvBuffer = std::vector<char>(1 << 20);
    ~OpenOutputs() {
        for (FILE* f : {csv, json})
            if (f) std::fclose(f);
    }
    // Closes `f`; false when what was written did not reach the file.
    static bool close(FILE*& f) {
        const bool ok = std::fclose(f) == 0;
        f = nullptr;
        return ok;
    }
};

// Why output `o` (the i-th of `outputs`) cannot be written, or "": it names an
// input or an earlier output, or checkOutput refuses it.
std::string refusedOutput(const std::vector<NamedPath>& inputs, const std::vector<NamedPath>& outputs, size_t i) {
    const NamedPath& o = outputs[i];
    const std::string quoted = "'" + simhost::quoteInput(o.path) + "'";
    for (const NamedPath& in : inputs)
        if (sameFile(o.path, in.path))
            return o.what + " " + quoted + " is " + in.what + ": an output may not overwrite an input";
    for (size_t j = 0; j < i; ++j)
        if (sameFile(o.path, outputs[j].path))
            return outputs[j].what + " and " + o.what + " name the same file " + quoted;
    return checkOutput(o);
}

// Refuses an output that names an input or another output, or that cannot be
// written; then opens the CSV and the JSON. One line in `error` on refusal.
bool openOutputs(const RunArgs& a, const simhost::PreparedRun& run, OpenOutputs& files, std::string& error) {
    std::vector<NamedPath> inputs, outputs;
    if (!a.scenarioPath.empty()) inputs.push_back({"the scenario file", a.scenarioPath});
    if (!a.options.restorePath.empty()) inputs.push_back({"the snapshot it restores", a.options.restorePath});
    inputs.push_back({"the model library", run.modelLibrary->path()});
    for (const auto& [what, path] : {std::pair<const char*, const std::string&>{"--csv", a.csvPath},
                                     {"--json", a.jsonPath},
                                     {"--plot", a.plotPath},
                                     {"--save-state", a.options.savePath}})
        if (!path.empty()) outputs.push_back({what, path});
    for (size_t i = 0; i < outputs.size(); ++i)
        if (error = refusedOutput(inputs, outputs, i); !error.empty()) return false;
    // Binary mode: the same LF line ends on every system.
    if (!a.csvPath.empty() && !(files.csv = std::fopen(a.csvPath.c_str(), "wb"))) {
        error = "cannot write CSV file " + a.csvPath;
        return false;
    }
    // A CSV of every step runs to hundreds of MB: a large buffer, few writes to the system.
    if (files.csv) std::setvbuf(files.csv, files.csvBuffer.data(), _IOFBF, files.csvBuffer.size());
    if (!a.jsonPath.empty() && !(files.json = std::fopen(a.jsonPath.c_str(), "wb"))) {
        error = "cannot write JSON file " + a.jsonPath;
        return false;
    }
    return true;
}

// ---- the run ----

// What a run that ended shows: the summary on standard output, the JSON and
// the plot; returns the exit status (4 when a network quantity stopped the run).
int reportRun(const simhost::ModelInfo& model, const RunArgs& a, const simhost::RunReport& report,
              const simhost::PlotRecorder& plot, OpenOutputs& files, const std::string& stopLine) {
    std::fflush(stdout);
    std::fputs(simhost::formatSummary(model, report).c_str(), stdout);
    if (!a.csvPath.empty()) std::printf("outputs written to %s\n", a.csvPath.c_str());
    if (files.json) {
        const std::string json = simhost::formatJson(model, report);
        const bool written = std::fwrite(json.data(), 1, json.size(), files.json) == json.size();
        if (!OpenOutputs::close(files.json) || !written) return fail("cannot write JSON file " + a.jsonPath);
        std::printf("summary written to %s\n", a.jsonPath.c_str());
    }
    if (!a.plotPath.empty()) {
        std::string error;
        if (!plot.write(a.plotPath, model, report, error)) return fail(error);
        std::printf("plot written to %s\n", a.plotPath.c_str());
    }
    std::fflush(stdout);
    if (report.stoppedNonFinite.seen()) {
        fail(stopLine);
        return 4;
    }
    if (a.failOnTrip && report.tripped) {
        std::fprintf(stderr, "simhost: %s tripped\n", model.name.c_str());
        return 3;
    }
    return 0;
}

// Options, then every input (scenario, plot lines, snapshot, library,
// network), then the outputs, then the steps.
int runCommand(const simhost::ModelInfo& model, int argc, char** argv) {
    RunArgs a;
    if (const int rc = readRunArgs(argc, argv, a); rc >= 0) return rc;
    if (a.help) {
        printRunHelp();
        return 0;
    }
    std::string text = model.defaultScenario, error;
    if (!a.scenarioPath.empty() && !simhost::readFile(a.scenarioPath, text, error))
        return fail("--scenario: " + error);
    simhost::Scenario scenario;
    const std::string source = a.scenarioPath.empty() ? std::string("default scenario") : a.scenarioPath;
    if (!simhost::parseScenario(text, model, scenario, error)) return fail(source + ": " + error);
    simhost::printWarnings(scenario, source);
    simhost::PlotRecorder plot;
    if (!a.plotPath.empty()) {
        if (endsWithNoCase(a.plotPath, ".png") && !simhost::pngAvailable())
            return fail("--plot: this simhost was built without PNG output; write an .svg file");
        if (!plot.setup(model, scenario, error, a.options.windowFrom, a.options.windowTo))
            return fail(source + ": " + error);
        a.options.observers.push_back(plot.observer());
    }
    a.options.progress = !a.quiet && isatty(STDERR_FILENO);
    simhost::PreparedRun run;
    if (!simhost::prepareRun(model, scenario, a.options, run, error)) return fail(error);
    OpenOutputs files;
    if (!openOutputs(a, run, files, error)) return fail(error);
    run.options.csv = files.csv;

    simhost::RunReport report;
    const bool ok = simhost::runPrepared(run, report, error);
    simhost::printConsoleLines(model.name, report.console);
    const bool csvWritten = !files.csv || OpenOutputs::close(files.csv);
    if (!ok && !report.stoppedNonFinite.seen()) return fail(error);
    if (!csvWritten) return fail("error writing CSV file " + a.csvPath);
    return reportRun(model, a, report, plot, files, error);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return fail(kUsage);
    const std::string cmd = argv[1];
    if (cmd == "--help" || cmd == "-h" || (cmd == "help" && argc == 2)) {
        std::fputs(kCommands, stdout);
        std::fputs(kRunOptions, stdout);
        return 0;
    }
    if (cmd == "help") {
        if (argc == 3 && std::string(argv[2]) == "scenario") {
            std::fputs(kScenarioHelp, stdout);
            return 0;
        }
        if (argc == 3 && std::string(argv[2]) == "study") {
            std::fputs(kStudyHelp, stdout);
            return 0;
        }
        return fail(kUsage);
    }
    if (cmd == "models") {
        if (argc != 2) return fail(kUsage);
        for (const auto* m : simhost::allModels())
            std::printf("%s  %s  %zu inputs, %zu outputs, %d state slots\n", m->name.c_str(),
                        simhost::libraryFileName(*m).c_str(), m->inputs.size(), m->outputs.size(), m->stateSlots);
        return 0;
    }
    if (cmd == "study") {
        std::vector<std::string> args(argv + 2, argv + argc);
        return simhost::studyMain(args);
    }
    if (cmd != "run" && cmd != "scenario" && cmd != "channels") return fail("unknown command '" + cmd + "'; " + kUsage);
    if (argc < 3) return fail(kUsage);
    if (cmd == "run" && (std::string(argv[2]) == "--help" || std::string(argv[2]) == "-h")) {
        printRunHelp();
        return 0;
    }
    const simhost::ModelInfo* model = simhost::findModel(argv[2]);
    if (!model) return fail("unknown model '" + std::string(argv[2]) + "' (models: " + modelNames() + ")");
    if (cmd == "scenario") {
        if (argc != 3) return fail(kUsage);
        std::fputs(model->defaultScenario.c_str(), stdout);
        return 0;
    }
    if (cmd == "channels") {
        if (argc != 3) return fail(kUsage);
        std::fputs(simhost::channelsText(*model).c_str(), stdout);
        return 0;
    }
    return runCommand(*model, argc, argv);
}
