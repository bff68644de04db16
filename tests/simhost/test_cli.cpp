// The simhost command line: a run writes its CSV and summary; every bad use
// gives one line on standard error and a non-zero exit.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <simhost/ModelInfo.h>
#include <simhost/Text.h>
#include "Scratch.h"
#include "SimhostProcess.h"

namespace {

struct Result {
    int status;
    std::string out, err;
};

std::string readAll(const std::string& path) { return testsupport::readWholeFile(path); }

// Files of one test case in the process's own scratch directory (test cases run
// in parallel processes, the same case also inside the whole-binary runs).
std::string scratch(const std::string& name) { return testsupport::scratchFile(name); }

// Runs simhost with `args`; `env` is put before the command (e.g. "NAME=value ").
Result run(const std::string& args, const std::string& env = "") {
    const std::string out = scratch("stdout"), err = scratch("stderr");
    const std::string cmd = env + std::string(EMT_BIN_DIR) + "/simhost " + args + " >" + out + " 2>" + err;
    const testsupport::SimhostResult r = testsupport::runShellCommand(cmd);
    return {r.status, readAll(out), readAll(err)};
}

TEST(SimhostCli, BadUseGivesOneLineAndNonZeroExit) {
    {
        std::ofstream bad(scratch("bad.scn"));
        bad << "duration 0.01\nVoltDCbus = const\n";
    }
    const char* cases[] = {
        "", "frobnicate", "run", "run nosuchmodel", "run quellmark --csv",
        "run quellmark --bogus 1", "run quellmark --snapshot x",
        "run quellmark --scenario /nonexistent/file.scn",
        "run quellmark --lib /nonexistent/lib.so",
        "run quellmark --csv /nonexistent/dir/out.csv",
    };
    for (const char* args : cases) {
        Result r = run(args);
        EXPECT_NE(r.status, 0) << args;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << args << ": " << r.err;
    }
    Result r = run("run quellmark --scenario " + scratch("bad.scn"));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("line 2"), std::string::npos) << r.err;
}

TEST(SimhostCli, RunWritesOneCsvRowPerStepAtFullPrecision) {
    {
        std::ofstream scn(scratch("short.scn"));
        scn << "network none\nduration 0.001\nVoltDCbus = const 1700.1\nStart = const 1\n";
    }
    Result r = run("run quellmark --scenario " + scratch("short.scn") + " --csv " + scratch("out.csv"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("quellmark: 20 steps"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("g_FaultNumber"), std::string::npos);
    std::ifstream csv(scratch("out.csv"));
    std::string header, line, last;
    std::getline(csv, header);
    EXPECT_EQ(header.rfind("time,rotorUa,rotorUb,rotorUc,gsc_PwmEnb,", 0), 0u) << header;
    int rows = 0;
    while (std::getline(csv, line)) {
        ++rows;
        last = line;
    }
    EXPECT_EQ(rows, 20);
    EXPECT_EQ(last.rfind("0.001,", 0), 0u) << last;
    // Output 20 is the DC link narrowed to single precision, written with 17 digits.
    char expect[64];
    std::snprintf(expect, sizeof expect, ",%.17g,", double(float(1700.1)));
    EXPECT_NE(last.find(expect), std::string::npos) << last;
}

// Writes a scratch file of this test case and returns its path.
std::string file(const std::string& name, const std::string& text) {
    const std::string path = scratch(name);
    std::ofstream(path) << text;
    return path;
}

size_t lines(const std::string& s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

// Standard error without the model's console lines ("<model>: ...").
std::string hostLines(const std::string& err, const std::string& model) {
    std::istringstream in(err);
    std::string line, out;
    while (std::getline(in, line))
        if (line.rfind(model + ": ", 0) != 0) out += line + "\n";
    return out;
}

// Quellmark on its network from Init for `duration` s: start-up with the start command.
std::string quellmarkRun(const std::string& duration) {
    return "network dfig\nduration " + duration +
           "  # s\nspeed = const 1750  # rpm\nStart = const 1\nplant encoder_offset 0.0  # rad\n";
}

TEST(SimhostCli, HelpListsTheOptionsAndAnExampleOfEveryScenarioLine) {
    Result help = run("--help");
    ASSERT_EQ(help.status, 0) << help.err;
    for (const char* word : {"--scenario", "--csv", "--every", "--outputs", "--plot", "--json", "--from", "--to",
                             "--save-state", "--save-at", "--restore-state", "--fail-on-trip", "--quiet", "study",
                             "-j N", "--case K", "exit status"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    Result sc = run("help scenario");
    ASSERT_EQ(sc.status, 0) << sc.err;
    for (const char* example : {"duration 15", "param 0 50", "= const", "= step", "= ramp", "= sine", "= angle",
                                "= pwl", "sine3 ", "dip 2", "plot ", "network dfig", "plant <name> <value>",
                                "plant grid_FreqRat 50", "speed = <source>", "grid dip", "grid swell", "grid jump",
                                "grid freq", "3600 s", "a case line replaces the base line of the", "10000 grid events"})
        EXPECT_NE(sc.out.find(example), std::string::npos) << example;
    Result st = run("help study");
    ASSERT_EQ(st.status, 0) << st.err;
    for (const char* example : {"model quellmark", "base ", "restore ", "vary depth", "case dip_{depth}_{len}:"})
        EXPECT_NE(st.out.find(example), std::string::npos) << example;
    EXPECT_NE(run("help nothing").status, 0);
}

// `channels` lists every channel of the model's table with index, name, unit and
// meaning, and for each network its probes, drive signals and plant parameters.
TEST(SimhostCli, ChannelsListEveryChannelWithItsUnitAndMeaning) {
    struct Case {
        const char* model;
        std::vector<std::string> expect;  // lines (or parts of lines) that must appear
    };
    const Case cases[] = {
        {"quellmark",
         {"inputs (29):", "outputs (32):", "    6  VoltDCbus ", "   31  grid_VMagPosPuT2 ",
          "network dfig: drive signals speed, turbine_torque", "plant_Te ", "N*m   electrical torque",
          "encoder_offset ", "(default 0)"}},
        {"tarnveil", {"inputs (49):", "outputs (20):", "host parameters (40):", "network svg"}},
        {"morrowfen", {"inputs (90):", "outputs (36):", "network cascaded_svg"}},
    };
    for (const Case& c : cases) {
        Result r = run(std::string("channels ") + c.model);
        ASSERT_EQ(r.status, 0) << c.model << ": " << r.err;
        for (const std::string& e : c.expect) EXPECT_NE(r.out.find(e), std::string::npos) << c.model << ": " << e;
        // Every input is listed by name.
        const simhost::ModelInfo* m = simhost::findModel(c.model);
        ASSERT_TRUE(m);
        for (const auto& ch : m->inputChannels) EXPECT_NE(r.out.find(" " + ch.name + " "), std::string::npos) << ch.name;
    }
    for (const char* bad : {"channels", "channels nosuchmodel", "channels quellmark extra"}) {
        Result r = run(bad);
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_EQ(lines(r.err), 1u) << bad;
    }
}

// A refused scenario: exit 2, nothing run, one line with the file, the line and
// what is wrong (the scenario tests hold every refusal of the reader; these
// show that the command line passes them on, and the plot line's own check).
TEST(SimhostCli, ScenarioRefusalsNameFileAndLineAndRunNothing) {
    struct Case {
        const char* text;
        const char* expect;
    };
    const Case cases[] = {
        {"duration 1\nduration 1\n", ":line 2: duration is already given (line 1)"},
        {"duration 1\nVoltDCbus = const nan\n", ":line 2: 'nan' is not a finite number"},
        {"duration 1\ngrid dip 0.2 0.3 0.5\ngrid dip 0.4 0.1 0.2 0.2 0.2\n",
         ":line 3: grid dip 0.4..0.5 s overlaps grid dip 0.2..0.5 s (line 2)"},
        {"duration 1\nplot lsc_VdcFbk NoSuchChannel\n", ":line 2: plot: no output, input or probe named 'NoSuchChannel'"},
    };
    for (const Case& c : cases) {
        const std::string path = file("bad.scn", c.text);
        Result r = run("run quellmark --plot " + scratch("p.svg") + " --scenario " + path);
        EXPECT_EQ(r.status, 2) << c.text;
        EXPECT_EQ(lines(r.err), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("simhost: " + simhost::quotePath(path) + ":", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.expect + 1), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << c.text;
    }
    // A dip on a channel the network forms would act on nothing: refused before the run.
    Result dip = run("run quellmark --scenario " +
                     file("dip.scn", "duration 0.01\nStart = const 1\ndip 0 0.005 0.5 VoltDCbus\n"));
    EXPECT_EQ(dip.status, 2);
    EXPECT_EQ(lines(dip.err), 1u) << dip.err;
    EXPECT_NE(dip.err.find("dip on VoltDCbus, which network dfig forms"), std::string::npos) << dip.err;
    EXPECT_EQ(dip.out, "");
}

// Bad options and snapshots that do not fit: exit 2 and one line saying why.
TEST(SimhostCli, OptionAndSnapshotRefusalsGiveOneLine) {
    const std::string scn = file("ok.scn", quellmarkRun("0.01"));
    const std::string snap = scratch("q.snap");
    ASSERT_EQ(run("run quellmark --quiet --scenario " + scn + " --save-state " + snap).status, 0);
    std::string bytes = readAll(snap);
    auto edited = [&](const std::string& from, const std::string& to) {
        std::string b = bytes;
        b.replace(b.find(from), from.size(), to);
        return file("edited_" + std::to_string(b.size()) + to.substr(0, 3) + ".snap", b);
    };
    const std::string otherModel = edited("model quellmark", "model morrowfen");
    const std::string otherSize = edited("sizes 1 29 32 3423", "sizes 1 29 32 3422");
    const std::string truncated = file("short.snap", bytes.substr(0, bytes.size() - 8));
    const std::string noNet = file("none.scn", "network none\nduration 0.02\n");
    struct Case {
        std::string args, expect;
    };
    const Case cases[] = {
        {"run quellmark --csv x.csv --every 0", "--every needs a whole number in 1 .. 1000000000, not '0'"},
        {"run quellmark --csv x.csv --every 2x", "--every needs a whole number"},
        {"run quellmark --outputs lsc_VdcFbk", "--every and --outputs need --csv FILE"},
        {"run quellmark --scenario " + scn + " --csv " + scratch("x.csv") + " --outputs lsc_VdcFbk,NoSuch",
         "--outputs: no output, input or probe named 'NoSuch'"},
        {"run quellmark --from x", "--from needs a time in s, 0 .. 3600, not 'x'"},
        {"run quellmark --from 2 --to 1", "--to is before --from"},
        {"run quellmark --save-at 1", "--save-at needs --save-state FILE"},
        {"run quellmark --scenario " + scn + " --save-state " + scratch("a.snap") + " --save-at 5",
         "--save-at 5 s is outside the run (5e-05 .. 0.01 s)"},
        {"run quellmark --restore-state /nonexistent/q.snap", "--restore-state: '/nonexistent/q.snap' does not exist"},
        {"run tarnveil --save-state " + scratch("t.snap"),
         "snapshots are not available for tarnveil: its state buffer carries only the control-period counter"},
        {"run morrowfen --restore-state " + snap, "snapshots are not available for morrowfen: its state buffer"},
        {"run quellmark --scenario " + scn + " --restore-state " + otherModel,
         "snapshot " + simhost::quotePath(otherModel) + " is damaged (its checksum does not match its contents)"},
        {"run quellmark --scenario " + scn + " --restore-state " + otherSize,
         "snapshot " + simhost::quotePath(otherSize) + " is damaged (its checksum does not match its contents)"},
        {"run quellmark --scenario " + scn + " --restore-state " + truncated,
         "is not a simhost snapshot (its length does not match its header)"},
        {"run quellmark --scenario " + noNet + " --restore-state " + snap,
         "was taken on network 'dfig encoder_offset=0', this scenario runs on 'none'"},
        {"run quellmark --scenario " + scn + " --restore-state " + snap, "was taken at 0.010000 s, not before"},
    };
    for (const Case& c : cases) {
        Result r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(lines(r.err), 1u) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find(c.expect), std::string::npos) << c.args << ": " << r.err;
    }
}

bool exists(const std::string& path) { return std::ifstream(path).good(); }

// Every input and output of a run is checked before its first step: a refusal
// is one line, exit 2, nothing on standard output and no output file made.
TEST(SimhostCli, RunChecksInputsAndOutputsFirst) {
    const std::string scn = file("ok.scn", quellmarkRun("0.01"));
    const std::string svgScn = file("scn.svg", quellmarkRun("0.01"));
    const std::string half = file("half.scn", quellmarkRun("0.005"));
    const std::string snap = scratch("half.snap");
    ASSERT_EQ(run("run quellmark --quiet --scenario " + half + " --save-state " + snap).status, 0);
    const std::string folder = scratch("folder");
    ASSERT_TRUE(std::filesystem::create_directories(folder) || std::filesystem::is_directory(folder));
    const std::string existing = file("existing.json", "{}\n");
    const std::string link = scratch("link.csv");
    std::filesystem::remove(link);
    std::filesystem::create_symlink(existing, link);
    const std::string lib = scratch("libcopy.so");
    std::filesystem::copy_file(std::string(EMT_LIB_DIR) + "/libquellmark.so", lib,
                               std::filesystem::copy_options::overwrite_existing);
    const std::string out = scratch("new.csv"), json = scratch("new.json");
    std::remove(out.c_str()), std::remove(json.c_str());  // the refusals below must not make them
    const std::string run0 = "run quellmark --quiet --scenario " + scn + " ";
    struct Case {
        std::string args, expect;
    };
    const Case cases[] = {
        {"run quellmark --csv --quiet", "--csv needs a value (FILE), not the option '--quiet'"},
        {run0 + "--csv", "--csv needs a value"},
        {run0 + "--quiet", "--quiet is given twice"},
        {run0 + "--csv " + out + " --csv " + json, "--csv is given twice"},
        {"run quellmark --scenario ''", "--scenario needs a value (FILE), not ''"},
        {"run quellmark --scenario " + folder, "--scenario: '" + simhost::quotePath(folder) + "' is a folder, not a file it can read"},
        {"run quellmark --scenario /dev/zero", "--scenario: '/dev/zero' is a device, not a file it can read"},
        {run0 + "--csv " + scn, "--csv '" + simhost::quotePath(scn) + "' is the scenario file: an output may not overwrite an input"},
        {"run quellmark --scenario " + svgScn + " --plot " + svgScn, "--plot '" + simhost::quotePath(svgScn) + "' is the scenario file"},
        {run0 + "--save-state " + scn, "--save-state '" + simhost::quotePath(scn) + "' is the scenario file"},
        {run0 + "--restore-state " + snap + " --json " + snap, "--json '" + simhost::quotePath(snap) + "' is the snapshot it restores"},
        {run0 + "--lib " + lib + " --csv " + lib, "--csv '" + simhost::quotePath(lib) + "' is the model library"},
        {run0 + "--csv " + out + " --json " + out, "--csv and --json name the same file '" + simhost::quotePath(out) + "'"},
        {run0 + "--json " + existing + " --csv " + link, "--csv and --json name the same file '" + simhost::quotePath(existing) + "'"},
        {run0 + "--plot " + scratch("o.pdf"), "--plot: the file name must end in .svg or .png, not '"},
        {run0 + "--json /nonexistent/x.json", "--json: the folder of '/nonexistent/x.json' does not exist"},
        {run0 + "--plot /nonexistent/x.svg", "--plot: the folder of '/nonexistent/x.svg' does not exist"},
        {run0 + "--save-state /nonexistent/x.snap", "--save-state: the folder of '/nonexistent/x.snap' does not exist"},
        {run0 + "--csv " + folder, "--csv: '" + simhost::quotePath(folder) + "' is a folder"},
        {run0 + "--csv " + out + " --outputs lsc_VdcFbk,Bogus", "--outputs: no output, input or probe named 'Bogus'"},
        {run0 + "--csv " + out + " --from 1", "--from 1 s is after the end of the run (0.01 s)"},
        {run0 + "--from 0.00501 --to 0.00502", "--from 0.00501 .. --to 0.00502 s holds no step of the run"},
        {run0 + "--restore-state " + snap + " --to 0.001",
         "--to 0.001 s is before the first step of the run (0.00505 s)"},
    };
    for (const Case& c : cases) {
        Result r = run(c.args + " --json " + json);
        if (c.args.find("--json") != std::string::npos) r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(lines(r.err), 1u) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find(c.expect), std::string::npos) << c.args << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_FALSE(exists(out)) << c.args;
        EXPECT_FALSE(exists(json)) << c.args;
        EXPECT_EQ(readAll(existing), "{}\n") << c.args;
        EXPECT_EQ(readAll(scn), quellmarkRun("0.01")) << c.args;
    }

    // And what must still run.
    const Case runs[] = {
        {run0 + "--csv " + out + " --json " + json + " --plot " + scratch("new.svg") + " --save-state " +
             scratch("new.snap"),
         "state saved to " + simhost::quotePath(scratch("new.snap"))},
        {run0 + "--from 0.005 --to 0.005", "min .. max over 0.005 .. 0.005 s"},
        {run0 + "--csv /dev/null", "outputs written to /dev/null"},
        {run0 + "--csv " + existing, "outputs written to " + simhost::quotePath(existing)},
        {run0 + "--restore-state " + snap + " --from 0.006", "(resumed at 0.005 s)"},
    };
    for (const Case& c : runs) {
        Result r = run(c.args);
        if (r.err.find("the plot writer is not built") != std::string::npos) continue;
        EXPECT_EQ(r.status, 0) << c.args << ": " << r.err;
        EXPECT_NE(r.out.find(c.expect), std::string::npos) << c.args << "\n" << r.out;
    }
    EXPECT_EQ(readAll(out).rfind("time,rotorUa,", 0), 0u);
    EXPECT_EQ(nlohmann::json::parse(readAll(json))["model"], "quellmark");
    EXPECT_EQ(lines(readAll(existing)), 201u);
}

// A restore that is refused changes nothing: the CSV and JSON named beside it
// keep their bytes (or are not made), and no entry point of the library runs,
// so none of its console text appears.
TEST(SimhostCli, ARefusedRestoreLeavesTheOutputsAloneAndStartsNoLibrary) {
    const std::string half = file("half.scn", quellmarkRun("0.005"));
    const std::string whole = file("whole.scn", quellmarkRun("0.01"));
    const std::string snap = scratch("half.snap");
    ASSERT_EQ(run("run quellmark --quiet --scenario " + half + " --save-state " + snap).status, 0);
    std::string bytes = readAll(snap);
    // The network's state is the last part of the file: its first byte damaged.
    const size_t at = bytes.find("\nbytes ");
    ASSERT_NE(at, std::string::npos);
    const size_t netBytes = std::stoul(bytes.substr(bytes.find(' ', at + 7) + 1));
    ASSERT_GT(netBytes, 0u);
    bytes[bytes.size() - netBytes] ^= 0x5a;
    const std::string damaged = file("damaged.snap", bytes);
    const std::string noNet = file("none.scn", "network none\nduration 0.01\n");
    const std::string csv = file("keep.csv", "keep me\n"), json = scratch("never.json");
    for (const std::string& args : {"--scenario " + whole + " --restore-state " + damaged,
                                    "--scenario " + noNet + " --restore-state " + snap}) {
        Result r = run("run quellmark " + args + " --csv " + csv + " --json " + json);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(r.out, "") << args;  // not even the library's text of Init or Terminate
        EXPECT_EQ(lines(r.err), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("simhost: snapshot ", 0), 0u) << r.err;
        EXPECT_EQ(readAll(csv), "keep me\n") << args;
        EXPECT_FALSE(exists(json)) << args;
    }
}

// A controller gain far out of range drives Tarnveil's modulation to infinity,
// and with it a network without a converter voltage limit: the run stops at the first step whose network
// quantities are not finite, exit 4, the summary and outputs up to that step.
TEST(SimhostCli, ANetworkThatGoesNonFiniteStopsTheRunWithExitFour) {
    const std::string scn = file("nf.scn", "network svg\nplant converter_VoltageLimit 0\nduration 0.05\nStart = step 0.01 0 1\nControlMode = const 1\n"
                                           "CurrentRegGain = const 1e300\n");
    const std::string dir = scratch("work");  // Tarnveil writes its logs in the working directory
    ASSERT_TRUE(std::filesystem::create_directories(dir) || std::filesystem::is_directory(dir));
    Result r = run("run tarnveil --quiet --scenario " + scn + " --csv " + scratch("nf.csv") + " --json " +
                       scratch("nf.json"),
                   "cd " + dir + " && ");
    EXPECT_EQ(r.status, 4) << r.err;
    r.err = hostLines(r.err, "tarnveil");
    ASSERT_EQ(lines(r.err), 1u) << r.err;
    ASSERT_EQ(r.err.rfind("simhost: network quantity ", 0), 0u) << r.err;
    const size_t at = r.err.find(" is not finite at step ");
    ASSERT_NE(at, std::string::npos) << r.err;
    const long step = std::stol(r.err.substr(at + 23));
    EXPECT_GT(step, 200) << "Start rises at 0.01 s";  // before it the converter does not modulate
    EXPECT_LT(step, 1000);
    EXPECT_NE(r.out.find("stopped at step " + std::to_string(step) + " ("), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("outputs written to"), std::string::npos) << r.out;
    EXPECT_EQ(lines(readAll(scratch("nf.csv"))), static_cast<size_t>(step) + 1) << "header and the steps up to it";
    const auto json = nlohmann::json::parse(readAll(scratch("nf.json")));
    EXPECT_EQ(json["stopped_non_finite"]["kind"], "network_quantity") << json.dump(1);
    EXPECT_EQ(json["stopped_non_finite"]["kind_words"], "network quantity") << json.dump(1);
    EXPECT_EQ(json["stopped_non_finite"]["step"], step) << json.dump(1);
}

TEST(SimhostCli, RunHelpPrintsTheRunOptionsAndEveryExitStatus) {
    for (const char* args : {"run --help", "run -h", "run quellmark --help", "--help"}) {
        Result r = run(args);
        EXPECT_EQ(r.status, 0) << args;
        EXPECT_EQ(r.err, "") << args;
        for (const char* word : {"--restore-state", "--outputs", "exit status: 0 run done",
                                 "; 2 the run could not start", "; 3 the model tripped",
                                 "; 4 a quantity of the network"})
            EXPECT_NE(r.out.find(word), std::string::npos) << args << ": " << word;
    }
}

TEST(SimhostCli, SummaryNamesFaultsEventsAndStatesAndTheJsonCopyHoldsTheSame) {
    const std::string scn = file("q.scn", quellmarkRun("0.3"));
    Result r = run("run quellmark --quiet --scenario " + scn + " --json " + scratch("q.json"));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string json = readAll(scratch("q.json"));
    for (const char* text : {"SEQ_NOT_INIT (-1) @5e-05s -> SEQ_CONDITIONING (0) @0.00085s", "SEQ_GRID_STARTING (2)",
                             "LSC_SEQ_PRECHARGE (1) @0.00885s", "GSC_SEQ_STOPPED (0)", "SYNC_IDLE (0)",
                             "TRIP  Fault_GridSeqNotInited (17): 0.00085 s .. 0.10085 s",
                             "(during start-up, not counted)", "no trip; 0 fault(s) active at end",
                             "Event_ResetFault (0x10004) @0.10085s",
                             "Event_LSC_SeqStatusChange (0x70003) @0.00085s"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    // The JSON holds the same facts.
    const auto j = nlohmann::json::parse(json);
    ASSERT_FALSE(j["faults"].empty());
    EXPECT_EQ(j["faults"][0],
              (nlohmann::json{{"output", "g_FaultNumber"}, {"name", "Fault_GridSeqNotInited"}, {"kind", "number"},
                              {"value", 17}, {"trip", true}, {"counted", false}, {"not_counted", "start_up"},
                              {"not_counted_words", "during start-up"}, {"active_at_restored_start", false},
                              {"shown_on_resume", nullptr}, {"active_at_snapshot", nullptr}, {"raised", 17 * 5e-5}, {"cleared", 2017 * 5e-5}, {"active_at_end", false}, {"latched", false},
                              {"converter_running", false}}));
    bool precharge = false;
    ASSERT_GE(j["states"].size(), 2u) << j["states"].dump(1);
    for (const auto& c : j["states"][1]["changes"])
        precharge = precharge || c == nlohmann::json{{"time", 177 * 5e-5}, {"value", 1}, {"name", "LSC_SEQ_PRECHARGE"}};
    EXPECT_TRUE(precharge) << j["states"].dump(1);
    bool reset = false;
    for (const auto& e : j["events"]) reset = reset || e["name"] == "Event_ResetFault (0x10004)";
    EXPECT_TRUE(reset);
    EXPECT_EQ(j["tripped"], false);
    bool vdc = false;
    for (const auto& p : j["network"]["probes"]) vdc = vdc || (p["name"] == "plant_Vdc" && p["unit"] == "V");
    EXPECT_TRUE(vdc);

    // Still active at the end; a fault word decoded bit by bit.
    Result early = run("run quellmark --quiet --scenario " + file("e.scn", quellmarkRun("0.05")));
    EXPECT_NE(early.out.find("TRIP  Fault_GridSeqNotInited (17): 0.00085 s .. active at end"), std::string::npos)
        << early.out;
    Result mf = run("run morrowfen --quiet --scenario " +
                    file("m.scn", "duration 0.05\nRatedLineVoltage = const 35000\nRunCommand = const 1\n"));
    ASSERT_EQ(mf.status, 0) << mf.err;
    EXPECT_NE(mf.out.find("faults of FaultWord"), std::string::npos) << mf.out;
    EXPECT_NE(mf.out.find("(bit "), std::string::npos) << mf.out;
}

TEST(SimhostCli, WindowKeepsStartUpOutOfMinAndMaxAndOfTheTripCheck) {
    const std::string scn = file("q.scn", quellmarkRun("0.3"));
    // The grid lost from 0.15 s: the line side trips on the missing grid voltage.
    const std::string lost = file("lost.scn", quellmarkRun("0.4") + "grid dip 0.15 0.3 0\n");
    struct Case {
        std::string args;
        int status;
        std::string expect;
    };
    const Case cases[] = {
        {"", 0, "final values (min .. max over the run):\n  lsc_VdcFbk = "},
        {"--from 0.2", 0, "final values (min .. max over 0.2 s .. the end):"},
        {"--from 0.1 --to 0.2", 0, "min .. max over 0.1 .. 0.2 s"},
        // A window that ends before the run: the final values are the run's end's, and say so.
        {"--from 0.1 --to 0.2", 0, "final values (at the run's end, 0.3 s; min .. max over 0.1 .. 0.2 s):"},
        {"--from 0.1 --to 0.2", 0, "network dfig (final at the run's end, 0.3 s; min .. max over 0.1 .. 0.2 s):"},
        {"--to 0.3", 0, "final values (min .. max over 0 .. 0.3 s):"},
        {"--fail-on-trip", 0, "no trip; 0 fault(s) active at end"},  // the start-up's own trip is not counted
        {"--fail-on-trip LOST", 3,
         "tripped: TRIP-class fault Fault_NoGridVoltage (12) @0.38585 s (the converter was not running; it did not "
         "run again); 1 fault(s) active at end"},
        {"--fail-on-trip --to 0.3 LOST", 0, "no trip in the window"},
    };
    for (const Case& c : cases) {
        std::string args = c.args, file = scn;
        if (const size_t at = args.find(" LOST"); at != std::string::npos) args.erase(at), file = lost;
        Result r = run("run quellmark --quiet --scenario " + file + " " + args);
        EXPECT_EQ(r.status, c.status) << c.args << ": " << r.err;
        EXPECT_NE(r.out.find(c.expect), std::string::npos) << c.args << "\n" << r.out;
        if (c.status == 3) {
            EXPECT_EQ(hostLines(r.err, "quellmark"), "simhost: quellmark tripped\n");
        }
    }
    // Start-up zeros are left out of the window's minimum.
    Result all = run("run quellmark --quiet --scenario " + scn);
    Result late = run("run quellmark --quiet --scenario " + scn + " --from 0.2");
    auto minOf = [](const std::string& out, const std::string& name) {
        const size_t at = out.find("  " + name + " = ");
        const size_t open = out.find('(', at);
        return std::stod(out.substr(open + 1));
    };
    EXPECT_GT(minOf(all.out, "plant_Vdc"), 1600.0);  // the plant's link starts precharged
    EXPECT_LT(minOf(all.out, "lsc_VdcFbk"), 1.0);
    EXPECT_GT(minOf(late.out, "lsc_VdcFbk"), 1000.0) << late.out;
    // A window that holds no step of the run is refused before it starts.
    Result none = run("run quellmark --quiet --scenario " + scn + " --from 1");
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, "simhost: --from 1 s is after the end of the run (0.3 s)\n");
    EXPECT_EQ(none.out, "");
}

TEST(SimhostCli, CsvKeepsEveryNthStepOfTheChosenChannelsUnderTheirNames) {
    const std::string scn = file("q.scn", quellmarkRun("0.01"));
    struct Case {
        std::string options, header;
        int rows;
        std::string firstTime;
    };
    const Case cases[] = {
        {"", "", 200, "5.0000000000000002e-05"},
        {"--every 10", "", 20, "0.00050000000000000001"},
        {"--every 7 --outputs lsc_VdcFbk,Start,plant_Vdc", "time,lsc_VdcFbk,Start,plant_Vdc", 28,
         "0.00035"},
        {"--outputs 13,speedPU", "time,g_FaultNumber,speedPU", 200, "5.0000000000000002e-05"},
    };
    for (const Case& c : cases) {
        Result r = run("run quellmark --quiet --scenario " + scn + " --csv " + scratch("o.csv") + " " + c.options);
        ASSERT_EQ(r.status, 0) << c.options << ": " << r.err;
        std::ifstream csv(scratch("o.csv"));
        std::string header, line, first;
        std::getline(csv, header);
        if (!c.header.empty()) EXPECT_EQ(header, c.header) << c.options;
        else EXPECT_NE(header.find(",plant_Vdc,"), std::string::npos) << header;
        int rows = 0;
        while (std::getline(csv, line)) {
            if (rows++ == 0) first = line;
            EXPECT_EQ(std::count(line.begin(), line.end(), ','), std::count(header.begin(), header.end(), ','));
        }
        EXPECT_EQ(rows, c.rows) << c.options;
        EXPECT_EQ(first.substr(0, first.find(',')), c.firstTime) << c.options;
        if (c.options.find("Start") != std::string::npos) {
            EXPECT_NE(first.find(",1,"), std::string::npos) << first;  // the input Start is 1
        }
    }
}

// The progress line appears only on a terminal, once the run has taken its
// threshold of wall time (set to 0 here, so the test does not depend on speed),
// and --quiet silences it.
TEST(SimhostCli, ProgressLineOnlyOnATerminal) {
    const std::string scn = file("long.scn", quellmarkRun("0.5"));
    // Not a terminal: no line, even with the threshold at 0.
    Result plain = run("run quellmark --scenario " + scn, "SIMHOST_PROGRESS_AFTER=0 ");
    ASSERT_EQ(plain.status, 0);
    EXPECT_EQ(hostLines(plain.err, "quellmark"), "");
    if (testsupport::runShellCommand("command -v script >/dev/null 2>&1").status != 0) GTEST_SKIP() << "no 'script' to give a terminal";
    for (const char* quiet : {"", " --quiet"}) {
        const std::string cmd = "SIMHOST_PROGRESS_AFTER=0 script -qec \"" + std::string(EMT_BIN_DIR) +
                                "/simhost run quellmark --scenario " +
                                scn + quiet + " >/dev/null\" /dev/null >" + scratch("tty") + " 2>&1";
        ASSERT_EQ(testsupport::runShellCommand(cmd).status, 0);
        const std::string tty = readAll(scratch("tty"));
        EXPECT_EQ(tty.find("steps/s") != std::string::npos, *quiet == '\0') << quiet << ": " << tty;
        if (*quiet == '\0') {
            EXPECT_NE(tty.find(" / 0.5 s   wall "), std::string::npos) << tty;
        }
    }
}

// A run resumed from a snapshot continues the uninterrupted run bit for bit,
// on every output and probe, with the network running.
TEST(SimhostCli, SnapshotResumesTheRunBitForBit) {
    const std::string whole = file("a.scn", quellmarkRun("0.8") + "grid dip 0.5 0.05 0.7\n");
    const std::string part = file("b.scn", quellmarkRun("0.3") + "grid dip 0.5 0.05 0.7\n");
    ASSERT_EQ(run("run quellmark --quiet --scenario " + whole + " --csv " + scratch("a.csv")).status, 0);
    Result b = run("run quellmark --quiet --scenario " + part + " --save-state " + scratch("b.snap"));
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_NE(b.out.find("state saved to " + simhost::quotePath(scratch("b.snap")) + " (at 0.3 s)"), std::string::npos) << b.out;
    EXPECT_NE(b.out.find("; note: the state buffer does not carry the instance's held bridge voltages"),
              std::string::npos)
        << b.out;
    Result c = run("run quellmark --quiet --scenario " + whole + " --restore-state " + scratch("b.snap") + " --csv " +
                   scratch("c.csv"));
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_NE(c.out.find("quellmark: 10000 steps of 50 us, 0.8 s (resumed at 0.3 s)"), std::string::npos) << c.out;
    // --save-at in the uninterrupted run writes the same snapshot.
    ASSERT_EQ(run("run quellmark --quiet --scenario " + whole + " --save-state " + scratch("d.snap") +
                  " --save-at 0.3").status,
              0);
    EXPECT_EQ(readAll(scratch("d.snap")), readAll(scratch("b.snap")));

    std::ifstream a(scratch("a.csv")), cc(scratch("c.csv"));
    std::string ha, hc, la, lc;
    std::getline(a, ha);
    std::getline(cc, hc);
    ASSERT_EQ(ha, hc);
    EXPECT_NE(ha.find(",plant_Vdc,"), std::string::npos);
    for (int k = 0; k < 6000; ++k) std::getline(a, la);  // steps 1..6000: up to the snapshot
    int rows = 0;
    while (std::getline(cc, lc)) {
        ASSERT_TRUE(static_cast<bool>(std::getline(a, la)));
        ASSERT_EQ(lc, la) << "row " << rows;  // 17 significant digits: equal text is equal bits
        ++rows;
    }
    EXPECT_EQ(rows, 10000);
    EXPECT_FALSE(static_cast<bool>(std::getline(a, la)));
}

TEST(SimhostCli, StudyRunsEachCaseInItsOwnProcessAndPrintsOneTable) {
    file("base.scn", quellmarkRun("0.4"));
    const std::string study = file("rt.study", "# a small ride-through set\nmodel quellmark\nbase " +
                                                   scratch("base.scn") + "\nvary depth 0.5 0.8\nvary len 0.02 0.05\n"
                                                   "case dip_{depth}_{len}: grid dip 0.3 {len} {depth}\n"
                                                   "case jump: grid jump 0.3 20\ncase broken: wobble 1\n");
    Result r = run("study " + study + " -j 3");
    EXPECT_EQ(r.status, 1) << r.err;  // one case did not run
    EXPECT_EQ(lines(r.out), 8u) << r.out;
    EXPECT_EQ(r.out.rfind("case ", 0), 0u) << r.out;
    // The converter runs from 2.63 s on: at 0.3 s it is still starting.
    for (const char* name : {"\ndip_0.5_0.02 ", "\ndip_0.5_0.05 ", "\ndip_0.8_0.02 ", "\ndip_0.8_0.05 ", "\njump "})
        EXPECT_NE(r.out.find(name + std::string(25 - std::string(name).size() + 2, ' ') + "not running"),
                  std::string::npos)
            << name << "\n" << r.out;
    EXPECT_NE(r.out.find("\nbroken                    error "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("rt.study: line 8: cannot read 'wobble 1'"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("cannot read 'wobble 1'"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("6 cases, 5 ran, 1 did not"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\xD6\xB4"), std::string::npos) << "the library's own messages stay out of the table";

    // One case alone, as a job array runs it; the same row as in the table.
    Result one = run("study " + study + " --case 2");
    ASSERT_EQ(one.status, 0) << one.err;
    const std::string row = one.out.substr(one.out.rfind('\n', one.out.size() - 2) + 1);
    EXPECT_NE(r.out.find(row), std::string::npos) << row;

    // Cases that start from a steady point: the snapshot of the base at 0.25 s.
    ASSERT_EQ(run("run quellmark --quiet --scenario " + scratch("base.scn") + " --save-state " + scratch("s.snap") +
                  " --save-at 0.25")
                  .status,
              0);
    auto local = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };  // beside the study
    const std::string resumed = file("rs.study", "model quellmark\nbase " + local(scratch("base.scn")) +
                                                     "\nrestore " + local(scratch("s.snap")) +
                                                     "\ncase dip: grid dip 0.3 0.02 0.5\n");
    Result rs = run("study " + resumed);
    EXPECT_EQ(rs.status, 0) << rs.out << rs.err;
    EXPECT_NE(rs.out.find("\ndip                       not running"), std::string::npos) << rs.out;
    EXPECT_NE(rs.out.find("1 cases, 1 ran, 0 did not"), std::string::npos) << rs.out;

    struct Case {
        std::string text, args, expect;
    };
    const Case refusals[] = {
        {"case x: grid jump 1 2\n", "", ": line 1: a study starts with 'model <name>'"},
        {"model nosuch\n", "", ": line 1: unknown model 'nosuch'"},
        {"model quellmark\nbase /nonexistent.scn\n", "", ": line 2: cannot read the base scenario: cannot open '/nonexistent.scn'"},
        {"model quellmark\ncase x grid jump 1 2\n", "", ": line 2: case needs a name, ':' and scenario lines"},
        {"model quellmark\ncase d{x}: grid jump 1 {x}\n", "", ": line 2: no 'vary x' before this case"},
        {"model quellmark\ncase a: grid jump 1 2\ncase a: grid jump 1 3\n", "", ": line 3: case 'a' is already given"},
        {"model quellmark\nfrob 1\n", "", ": line 2: unknown keyword 'frob'"},
        {"model quellmark\n", "", ": no case given"},
        {"model quellmark\ncase a: grid jump 1 2\n", "--case 2", "--case 2: the study has 1 cases"},
        {"model quellmark\ncase a: grid jump 1 2\n", "-j 0", "-j needs a whole number in 1 .. 100000, not '0'"},
    };
    for (const Case& c : refusals) {
        const std::string path = file("bad.study", c.text);
        Result bad = run("study " + path + " " + c.args);
        EXPECT_EQ(bad.status, 2) << c.text;
        EXPECT_EQ(lines(bad.err), 1u) << bad.err;
        EXPECT_NE(bad.err.find(c.expect), std::string::npos) << c.text << ": " << bad.err;
    }
}

// Tarnveil writes its two logs under fixed names in the working directory: a
// study of it runs one case at a time whatever -j says, so that the logs left
// are whole, those of the last case, as a run of that case alone leaves them.
TEST(SimhostCli, StudyOfAModelWritingFixedFilesRunsItsCasesOneAtATime) {
    const simhost::ModelInfo& tarnveil = *simhost::findModel("tarnveil");
    ASSERT_FALSE(tarnveil.workingDirectoryFiles.empty());
    std::string base = tarnveil.defaultScenario;
    const std::string longRun = "duration 8 ";
    ASSERT_NE(base.find(longRun), std::string::npos);
    base.replace(base.find(longRun), longRun.size(), "duration 1.05 ");  // the logs cover the first second
    file("svg.scn", base);
    const std::string study = file("svg.study", "model tarnveil\nbase " + scratch("svg.scn") +
                                                    "\nvary depth 0.6 0.7 0.8 0.9\n"
                                                    "case dip_{depth}: grid dip 0.7 0.1 {depth}\n");
    const std::string together = scratch("together"), alone = scratch("alone");
    for (const std::string& d : {together, alone})
        ASSERT_TRUE(std::filesystem::create_directories(d) || std::filesystem::is_directory(d));

    Result all = run("study " + study + " -j 4", "cd " + together + " && ");
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_NE(all.out.find("4 cases, 4 ran, 0 did not"), std::string::npos) << all.out;
    EXPECT_NE(all.err.find("tarnveil writes TarnveilDLLinput.txt and TarnveilDLLoutput.txt in the working "
                           "directory; its cases run one at a time"),
              std::string::npos)
        << all.err;
    Result last = run("study " + study + " --case 4", "cd " + alone + " && ");
    ASSERT_EQ(last.status, 0) << last.err;
    for (const std::string& log : tarnveil.workingDirectoryFiles) {
        const std::string left = readAll(together + "/" + log);
        EXPECT_EQ(lines(left), 20000u) << log;  // a line per step of the first second
        EXPECT_TRUE(left == readAll(alone + "/" + log)) << log;
    }
}

// The plot: each model's default panels, or the scenario's plot lines.
TEST(SimhostCli, PlotDrawsTheDefaultPanelsOrThePlotLines) {
    struct Case {
        std::string model, scenario;
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        {"quellmark", quellmarkRun("0.05"),
         {"DC link: lsc_VdcFbk, lsc_VdcRef, plant_Vdc [V]", "Main sequence: seq_Status",
          // the signs: torque command and probe both < 0 generating, power delivered
          "Torque (&lt; 0 generating): gsc_TorqueCmdIn, plant_Te [N m]",
          "Power at the grid (P, Q &gt; 0 delivered): plant_Pbus, plant_Qbus [W, var]"}},
        {"quellmark", quellmarkRun("0.05") + "plot plant_Vdc\nplot lsc_VdcFbk Start\n",
         {"plant_Vdc [V]", "lsc_VdcFbk [V]"}},
        {"tarnveil", "duration 0.05\n", {"Ride-through and trips: LvActive, HvActive, TripLatch, OvTrip, UvTrip"}},
        {"morrowfen", "duration 0.05\n", {"Fault word: FaultWord"}},
    };
    for (const Case& c : cases) {
        const std::string svg = scratch(c.model + ".svg");
        std::remove(svg.c_str());
        Result r = run("run " + c.model + " --quiet --scenario " + file("p.scn", c.scenario) + " --plot " + svg);
        if (r.err.find("the plot writer is not built") != std::string::npos) GTEST_SKIP() << r.err;
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string text = readAll(svg);
        EXPECT_NE(text.find("<svg"), std::string::npos);
        EXPECT_NE(text.find("</svg>"), std::string::npos);
        for (const std::string& t : c.titles) EXPECT_NE(text.find(t), std::string::npos) << c.model << ": " << t;
    }
}

}  // namespace

// Trips raised while a model's run command is off belong to its start: every
// model's own run command (Morrowfen: RunCommand, from 0.1 s in its default
// scenario) keeps them out of the count, so --fail-on-trip exits 0.
TEST(SimhostCli, TripsWhileTheRunCommandIsOffDoNotCountForAnyModel) {
    const std::string scn = file("mf.scn", "duration 0.2\nRunCommand = step 0.1 0 1\n");
    Result r = run("run morrowfen --quiet --fail-on-trip --scenario " + scn);
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("(run command off, not counted)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  no trip; "), std::string::npos) << r.out;
    // With the run command on from the start the same protection flags count.
    Result on = run("run morrowfen --quiet --fail-on-trip --scenario " +
                    file("mf1.scn", "duration 0.2\nRunCommand = const 1\n"));
    EXPECT_EQ(on.status, 3) << on.out;
    // What counts is said by `simhost channels`.
    for (const char* model : {"quellmark", "tarnveil", "morrowfen"}) {
        Result c = run(std::string("channels ") + model);
        EXPECT_NE(c.out.find("\noperation (the summary's trips and stops"), std::string::npos) << model;
        EXPECT_NE(c.out.find("\n  running: "), std::string::npos) << model;
        EXPECT_NE(c.out.find("\n  trips that count"), std::string::npos) << model;
        EXPECT_NE(c.out.find("\nsign conventions:\n"), std::string::npos) << model;
    }
}

// The library's console text (Quellmark's GBK termination text) is shown on
// standard error as UTF-8, marked with the model's name; standard output
// begins with the summary.
TEST(SimhostCli, TheLibrarysConsoleTextGoesToStandardErrorDecoded) {
    Result r = run("run quellmark --quiet --scenario " + file("c.scn", quellmarkRun("0.01")));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("quellmark: 200 steps of 50 us", 0), 0u) << r.out.substr(0, 40);
    EXPECT_EQ(r.err, "quellmark: \xE6\x89\xA7\xE8\xA1\x8C\xE7\xBB\x88\xE6\xAD\xA2\xE5\x87\xBD\xE6\x95\xB0\n");  // 执行终止函数
}

// --from/--to set the plot's time axis (the title says what is shown); a PNG
// is refused before the run where simhost has no PNG writer.
TEST(SimhostCli, PlotTimeAxisIsTheWindow) {
    const std::string scn = file("pw.scn", quellmarkRun("0.3"));
    const std::string svg = scratch("w.svg");
    Result r = run("run quellmark --quiet --scenario " + scn + " --from 0.1 --to 0.2 --plot " + svg);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(readAll(svg).find("quellmark, 0 .. 0.3 s, shown 0.1 .. 0.2 s"), std::string::npos);
}

TEST(SimhostCli, PngIsRefusedBeforeTheRunWithoutAPngWriter) {
    const std::string scn = file("pw.scn", quellmarkRun("0.3"));
    const std::string png = scratch("w.png");
    std::remove(png.c_str());
    Result p = run("run quellmark --quiet --scenario " + scn + " --plot " + png);
    if (p.status == 0) {
        EXPECT_TRUE(exists(png));
        GTEST_SKIP() << "this simhost writes PNG";
    }
    EXPECT_EQ(p.status, 2);
    EXPECT_EQ(p.out, "") << "nothing run";
    EXPECT_EQ(p.err, "simhost: --plot: this simhost was built without PNG output; write an .svg file\n");
}

// The ride-through section: one entry per grid event in the summary and in the
// JSON's top-level list "ride_through" with its keys.
TEST(SimhostCli, RideThroughEntriesInTheSummaryAndTheJson) {
    const std::string scn = file("rt.scn", quellmarkRun("0.3") + "grid dip 0.2 0.05 0.5\n");
    Result r = run("run quellmark --quiet --scenario " + scn + " --json " + scratch("rt.json"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nride-through (per grid event"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n  dip 0.2 .. 0.25 s: not running; voltage 0.49"), std::string::npos) << r.out;
    const auto json = nlohmann::json::parse(readAll(scratch("rt.json")));
    ASSERT_EQ(json["ride_through"].size(), 1u) << json.dump(1);
    const auto& e = json["ride_through"][0];
    EXPECT_EQ(e["kind"], "dip");
    EXPECT_EQ(e["t0"], 0.2);
    EXPECT_EQ(e["t1"], 0.25);
    EXPECT_EQ(e["verdict"], "not_running");
    EXPECT_TRUE(e["stopped_at"].is_null());
    EXPECT_TRUE(e["restarted_at"].is_null());
    EXPECT_TRUE(json["stops"].empty()) << "no stop with the run command on";
    for (const char* key : {"blocked_s", "faults", "v_residual_pu", "iq_pu", "iq_rise_s", "p_recovery_s",
                            "vdc_recovery_s", "peaks"})
        EXPECT_TRUE(e.contains(key)) << key;
}
