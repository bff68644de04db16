// simhost: a stand-in for the EMT simulator host. `simhost --help` lists the
// commands and options, `simhost help scenario` the scenario format.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ChannelsCommand.h"
#include "ModelInfo.h"
#include "RunPlot.h"
#include "Runner.h"
#include "Scenario.h"
#include "Study.h"
#include "plant/Network.h"

namespace {

constexpr const char* kUsage = "usage: simhost run <model> [options] | simhost study FILE [-j N] [--case K] | "
                               "simhost scenario <model> | simhost channels <model> | simhost models | "
                               "simhost help [scenario|study]";

constexpr const char* kHelp = R"(simhost: steps a model library every 50 us through a scenario, as a simulator host does.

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

run options:
  --scenario FILE        scenario file (default: the model's default scenario)
  --csv FILE             CSV: time, then every output and network probe of every step
  --every N              CSV: only every N-th step
  --outputs a,b,...      CSV: only these channels (outputs, inputs or network probes)
  --plot FILE            stacked panels of the run, FILE.svg or FILE.png (scenario `plot` lines choose them)
  --json FILE            the summary as JSON
  --from T, --to T       min and max of the summary over T_from <= t <= T_to, s
  --save-state FILE      write a snapshot at the end of the run (or at --save-at T, s)
  --restore-state FILE   start from a snapshot instead of Init (Quellmark)
  --fail-on-trip         exit 3 when the model tripped
  --quiet                no progress line
  --lib PATH             the model library (default: ../lib beside simhost)
  --snapshot FLAG        snapshot flag passed to every Step (default 0)

exit status: 0 run done; 2 the run could not start or an entry point failed (one line on stderr
saying why); 3 the model tripped and --fail-on-trip was given. A study exits 0 when every case
ran, 1 when a case did not, 2 when the study could not start.
)";

constexpr const char* kScenarioHelp = R"(Scenario format: one statement per line, '#' starts a comment, "a = b" and "a=b" read alike.
A channel is a model input by name or index; channels no line sets are 0 (or the network's value).
Step k (k = 1, 2, ...) is taken at t = k * 5e-5 s.

  duration 15                          run length in s: one step (5e-5 s) up to 3600 s
  param 0 50                           parameter array element <index> <value>
  Start = const 1                      constant
  Start = step 13 1 0                  <t> <before> <after>: the value jumps at t
  VoltDCbus = ramp 0 0.1 0 1800        <t0> <t1> <v0> <v1>: linear from v0 at t0 to v1 at t1
  StatorVoltAB = sine 1612 50 30       <amplitude> <Hz> <phase deg> [<offset>]
  MechAngle = angle 50                 <Hz> [<phase deg>]: rotating angle in rad, in [0, 2 pi)
  TorqueCommand = pwl 3.5 0 5 38197    <t0> <v0> <t1> <v1> ...: piecewise linear (a time twice: a step)
  sine3 GridVoltAB GridVoltBC StatorVoltAB 1612 50 30
                                       balanced set: B lags A by 120 deg, C leads by 120 deg
  dip 2 0.15 0.5 V1a V1b V1c           <t0> <duration> <level> <channels>: scaled by level
  plot lsc_VdcFbk lsc_VdcRef plant_Vdc one panel of --plot (outputs, inputs, probes); plot lines
                                       replace the model's default panels
Networks (the plant closes the model's loops; Quellmark runs on network dfig by default):
  network dfig                         "none" or one of the model's networks
  plant encoder_offset 0.0             plant parameter <name> <value>
  speed = const 1750                   drive signal of the network (speed in rpm, turbine_torque)
  grid dip 9 0.15 0.5                  <t0> <duration> <level> [<level_b> <level_c>] [ramp <s>]:
                                       source voltage in pu, one level or one per phase
  grid swell 9 0.1 1.2                 the same as dip, levels above 1
  grid jump 11 20                      <t0> <deg>: phase jump of the source
  grid freq 5 49.5 ramp 1              <t0> <Hz> [ramp <s>]: frequency step or ramp

Refused, with the line and what is wrong (exit status 2, nothing run): a channel, drive signal,
parameter, plant parameter, network or duration given twice; dips on one channel or grid events
of one kind that overlap; an unknown word; a NaN or infinite number; a duration below one step
or above 3600 s; no duration.
)";

constexpr const char* kStudyHelp = R"(Study file: one statement per line, '#' starts a comment.

  model quellmark                      the model (first statement)
  base ride_base.scn                   scenario every case extends (default: the model's own);
                                       relative paths are taken from the study file's folder
  restore steady.snap                  every case starts from this snapshot (optional)
  vary depth 0.05 0.2 0.5 0.9          values of {depth} in case lines
  vary len 0.15 0.5 1 3
  case dip_{depth}_{len}: grid dip 5 {len} {depth}
                                       one case per combination of the variables the line
                                       uses; ';' separates scenario lines of one case
  case asym: grid dip 5 0.15 0.2 1 1
  case jump: grid jump 5 20

`simhost study FILE -j N` runs every case in its own process, N at a time, and prints one
row per case: ride-through or TRIP with the first trip fault from the case's first event on,
peak stator, rotor and line currents (A) and DC-link voltage (V) from that event on, and the
time (s) from the end of the case's events until the DC link is back within 5 % and the bus
power within 5 % of rating of their values before the events and stays there. `--case K`
runs case K alone (1-based, for a job array). Tarnveil writes its logs under fixed names in
the working directory, so its cases run one at a time whatever N is.
)";

int failWith(const std::string& line) {
    std::fprintf(stderr, "simhost: %s\n", line.c_str());
    return 2;
}

bool readFile(const std::string& path, std::string& text) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream s;
    s << f.rdbuf();
    if (f.bad()) return false;
    text = s.str();
    return true;
}

std::string modelNames() {
    std::string names;
    for (const auto* m : simhost::allModels()) names += (names.empty() ? "" : ", ") + m->name;
    return names;
}

bool parseTime(const std::string& val, double& out) {
    char* end = nullptr;
    out = std::strtod(val.c_str(), &end);
    return !val.empty() && *end == '\0' && std::isfinite(out) && out >= 0;
}

bool parseCount(const std::string& val, long& out) {
    char* end = nullptr;
    out = std::strtol(val.c_str(), &end, 10);
    return !val.empty() && *end == '\0' && out >= 1 && out <= 1000000000L;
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

int runCommand(const simhost::ModelInfo& model, int argc, char** argv) {
    std::string scenarioPath, csvPath, plotPath, jsonPath;
    simhost::RunOptions options;
    bool failOnTrip = false, quiet = false;
    for (int i = 3; i < argc; ++i) {
        const std::string opt = argv[i];
        if (opt == "--fail-on-trip") {
            failOnTrip = true;
            continue;
        }
        if (opt == "--quiet") {
            quiet = true;
            continue;
        }
        if (i + 1 >= argc) return failWith("option '" + opt + "' needs a value; " + kUsage);
        const std::string val = argv[++i];
        if (opt == "--scenario") scenarioPath = val;
        else if (opt == "--csv") csvPath = val;
        else if (opt == "--plot") plotPath = val;
        else if (opt == "--json") jsonPath = val;
        else if (opt == "--lib") options.libraryPath = val;
        else if (opt == "--save-state") options.savePath = val;
        else if (opt == "--restore-state") options.restorePath = val;
        else if (opt == "--outputs") {
            options.csvChannels = splitList(val);
            if (options.csvChannels.empty()) return failWith("--outputs needs channel names, not '" + val + "'");
        } else if (opt == "--every") {
            if (!parseCount(val, options.csvEvery)) return failWith("--every needs a whole number >= 1, not '" + val + "'");
        } else if (opt == "--from" || opt == "--to" || opt == "--save-at") {
            double t;
            if (!parseTime(val, t)) return failWith(opt + " needs a time in s >= 0, not '" + val + "'");
            (opt == "--from" ? options.windowFrom : opt == "--to" ? options.windowTo : options.saveAt) = t;
        } else if (opt == "--snapshot") {
            char* end = nullptr;
            long f = std::strtol(val.c_str(), &end, 10);
            if (val.empty() || *end != '\0' || f < -2147483648L || f > 2147483647L)
                return failWith("--snapshot needs an integer, not '" + val + "'");
            options.snapshotFlag = static_cast<int>(f);
        } else return failWith("unknown option '" + opt + "'; " + kUsage);
    }
    if (options.windowTo < options.windowFrom) return failWith("--to is before --from");
    if (!std::isnan(options.saveAt) && options.savePath.empty()) return failWith("--save-at needs --save-state FILE");
    if ((options.csvEvery != 1 || !options.csvChannels.empty()) && csvPath.empty())
        return failWith("--every and --outputs need --csv FILE");

    std::string text = model.defaultScenario;
    if (!scenarioPath.empty() && !readFile(scenarioPath, text))
        return failWith("cannot read scenario file " + scenarioPath);
    simhost::Scenario scenario;
    std::string error;
    const std::string source = scenarioPath.empty() ? std::string("default scenario") : scenarioPath;
    if (!simhost::parseScenario(text, model, scenario, error)) return failWith(source + ": " + error);

    simhost::PlotRecorder plot;
    if (!plotPath.empty()) {
        if (!plot.setup(model, scenario, error)) return failWith(source + ": " + error);
        options.observers.push_back(plot.observer());
    }
    FILE* csv = nullptr;
    if (!csvPath.empty()) {
        csv = std::fopen(csvPath.c_str(), "w");
        if (!csv) return failWith("cannot write CSV file " + csvPath);
    }
    options.csv = csv;
    options.progress = !quiet && isatty(STDERR_FILENO);
    simhost::RunReport report;
    bool ok = simhost::runScenario(model, scenario, options, report, error);
    if (csv && std::fclose(csv) != 0 && ok) return failWith("error writing CSV file " + csvPath);
    if (!ok) return failWith(error);
    std::fflush(stdout);
    std::fputs(simhost::formatSummary(model, report).c_str(), stdout);
    if (!csvPath.empty()) std::printf("outputs written to %s\n", csvPath.c_str());
    if (!jsonPath.empty()) {
        std::ofstream j(jsonPath, std::ios::trunc);
        j << simhost::formatJson(model, report);
        j.close();
        if (!j) return failWith("cannot write JSON file " + jsonPath);
        std::printf("summary written to %s\n", jsonPath.c_str());
    }
    if (!plotPath.empty()) {
        if (!plot.write(plotPath, model, report, error)) return failWith(error);
        std::printf("plot written to %s\n", plotPath.c_str());
    }
    if (failOnTrip && report.tripped) {
        std::fflush(stdout);
        std::fprintf(stderr, "simhost: %s tripped\n", model.name.c_str());
        return 3;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return failWith(kUsage);
    const std::string cmd = argv[1];
    if (cmd == "--help" || cmd == "-h" || (cmd == "help" && argc == 2)) {
        std::fputs(kHelp, stdout);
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
        return failWith(kUsage);
    }
    if (cmd == "models") {
        if (argc != 2) return failWith(kUsage);
        for (const auto* m : simhost::allModels())
            std::printf("%s  %s  %zu inputs, %zu outputs, %d state slots\n", m->name.c_str(),
                        m->libraryFile.c_str(), m->inputs.size(), m->outputs.size(), m->stateSlots);
        return 0;
    }
    if (cmd == "study") {
        std::vector<std::string> args(argv + 2, argv + argc);
        return simhost::studyMain(args);
    }
    if (cmd != "run" && cmd != "scenario" && cmd != "channels") return failWith("unknown command '" + cmd + "'; " + kUsage);
    if (argc < 3) return failWith(kUsage);
    const simhost::ModelInfo* model = simhost::findModel(argv[2]);
    if (!model) return failWith("unknown model '" + std::string(argv[2]) + "' (models: " + modelNames() + ")");
    if (cmd == "scenario") {
        if (argc != 3) return failWith(kUsage);
        std::fputs(model->defaultScenario.c_str(), stdout);
        return 0;
    }
    if (cmd == "channels") {
        if (argc != 3) return failWith(kUsage);
        std::fputs(simhost::channelsText(*model).c_str(), stdout);
        return 0;
    }
    return runCommand(*model, argc, argv);
}
