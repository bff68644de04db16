// What a command says itself on standard output and standard error, where a
// write there fails: every command (run, study, a study's case, help,
// channels, scenario, models) whose standard output is the full device exits
// 5 with one line naming what was lost, the system's reason and the outputs
// that were written; a summary whose reader closed before the start ends as
// '--csv -' does there, by how SIGPIPE was at the start (ignored, blocked,
// pending or at its default); a standard error that fails is said by the exit
// status alone. Linux only.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "MisbehavingRun.h"

namespace {

using namespace testsupport;  // the runs on the misbehaving library

// The old output, the scenario and the study of a fresh folder.
std::string prepared() {
    const std::string dir = freshFolder();
    putFile(dir + "/out.json", "old\n");
    putFile(dir + "/run.scn", "network dfig\nduration 0.1\nspeed = const 1750\nStart = const 1\n");
    putFile(dir + "/one.study", "model quellmark\nbase run.scn\ncase a: grid jump 0.03 5\ncase b: duration 0.05\n");
    return dir;
}

// The last line of `text` with its line end ("" where it has none).
std::string lastLine(const std::string& text) {
    if (text.empty() || text.back() != '\n') return "";
    const size_t from = text.rfind('\n', text.size() - 2);
    return text.substr(from == std::string::npos ? 0 : from + 1);
}

// The misbehaving library's run of Quellmark on run.scn, with `more`.
std::vector<std::string> misbehaving(std::vector<std::string> args, const std::vector<std::string>& more = {}) {
    for (const std::string& w : {std::string("--lib"), kMisbehaving}) args.push_back(w);
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// simhost run to its end in `dir` with standard output (`fd` 1) or error (2) on the full device.
Ended onFullDevice(const std::vector<std::string>& args, const std::string& dir, int fd) {
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    EXPECT_GE(full, 0);
    Launch l{args, dir, "", ""};
    (fd == 1 ? l.stdoutFd : l.stderrFd) = full;
    const Ended e = runToEnd(l);
    close(full);
    return e;
}

// Every command with standard output on the full device: exit 5 and, last on
// standard error, the line naming what was lost and what was written; each
// of them exits 0 where standard output takes what it writes.
TEST(StandardStreams, EveryCommandSaysWhatItCouldNotWriteToStandardOutput) {
    const std::string lost = " could not be written to standard output (No space left on device)";
    const std::string json = "; the outputs named by --json were written";
    const std::vector<std::string> run = {"run", "quellmark", "--quiet", "--scenario", "run.scn"};
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string line;     // the last line on standard error, without "simhost: "
        bool jsonNew = false;  // out.json is written
    } kCases[] = {
        {"a run's summary", {"run", "morrowfen", "--quiet"}, "the summary" + lost},
        {"a run's summary, its JSON written", misbehaving(run, {"--json", "out.json"}), "the summary" + lost + json, true},
        {"a run's summary, its CSV and JSON written", misbehaving(run, {"--csv", "out.csv", "--json", "out.json"}),
         "the summary" + lost + "; the outputs named by --csv, --json were written", true},
        {"a study's table", misbehaving({"study", "one.study"}), "the study's table" + lost},
        {"a study's table, its JSON written", misbehaving({"study", "one.study", "--json", "out.json"}),
         "the study's table" + lost + json, true},
        {"a study's case", misbehaving({"study", "one.study", "--case", "a", "--json", "out.json"}),
         "the case's summary with its row" + lost + json, true},
        {"help", {"help"}, "the help" + lost},
        {"help study", {"help", "study"}, "the help" + lost},
        {"help run", {"help", "run"}, "the help" + lost},
        {"help scenario", {"help", "scenario"}, "the help" + lost},
        {"--help", {"--help"}, "the help" + lost},
        {"run --help", {"run", "--help"}, "the help" + lost},
        {"study --help", {"study", "--help"}, "the help" + lost},
        {"scenario --help", {"scenario", "--help"}, "the help" + lost},
        {"channels", {"channels", "tarnveil"}, "the list of channels of tarnveil" + lost},
        {"scenario", {"scenario", "morrowfen"}, "the scenario of morrowfen" + lost},
        {"models", {"models"}, "the list of models" + lost},
    };
    for (const auto& c : kCases) {
        const Ended whole = runToEnd({c.args, prepared(), "", ""});
        EXPECT_EQ(whole.status, 0) << c.what << ": " << whole.err;
        EXPECT_NE(whole.out, "") << c.what;
        const std::string dir = prepared();
        const Ended e = onFullDevice(c.args, dir, 1);
        EXPECT_EQ(e.status, 5) << c.what << ": signal " << e.signal << " " << e.err;
        EXPECT_EQ(lastLine(e.err), "simhost: " + c.line + "\n") << c.what << ": " << e.err;
        EXPECT_EQ(readWholeFile(dir + "/out.json") != "old\n", c.jsonNew) << c.what;
    }
    // The helps' exit statuses say it, and that 5 then takes the place of the status that says the rest.
    const struct {
        std::vector<std::string> help;
        const char* says;  // its line ends read as blanks
    } kHelps[] = {
        {{"help", "run"}, "or what it writes on standard output or error could not be written (above; 5 then in place "
                          "of 3 or 4)"},
        {{"help", "run"}, "5 when its --json could not be completed or its table could not be written"},
        {{"help", "run"}, "(a full disk; a standard output or error closed when simhost started, which takes nothing)"},
        {{"help", "run"}, "ends the command the same way (a run's summary and a case's come after their outputs are put "
                          "in place, a study's table before its --json is)"},
        {{"help", "study"}, "5 its --json could not be completed or its table could not be written to standard "
                            "output (the system's reason on stderr; 5 then in place of 1)"},
        {{"help", "study"}, "With --case K: 0 ran, 2 did not run, 4 non-finite, 5 an output could not be completed or "
                            "its summary could not be written (5 then in place of 4)"},
    };
    for (const auto& h : kHelps) {
        std::string out = runToEnd({h.help, prepared(), "", ""}).out;
        std::replace(out.begin(), out.end(), '\n', ' ');
        EXPECT_NE(out.find(h.says), std::string::npos) << h.help[1] << ": " << h.says;
    }
}

// The line of a lost summary names the outputs that were put in place, and
// only those: a run stopped by a non-finite value keeps the old snapshot (it
// is not taken), and its line leaves --save-state out; one that takes its
// snapshot names it.
TEST(StandardStreams, ALostSummaryNamesOnlyTheOutputsPutInPlace) {
    const std::string lost = " could not be written to standard output (No space left on device); the outputs named by ";
    const std::vector<std::string> saving = {"--json", "out.json", "--save-state", "snap.bin"};
    const struct {
        const char* what;
        std::vector<std::string> args;
        bool runaway;  // the run goes non-finite at 5 ms
        std::string line;
        bool snapshotNew;
    } kCases[] = {
        {"a run stopped non-finite", misbehaving({"run", "quellmark", "--quiet", "--scenario", "run.scn"}, saving), true,
         "the summary" + lost + "--json were written", false},
        {"a run that takes its snapshot", misbehaving({"run", "quellmark", "--quiet", "--scenario", "run.scn"}, saving),
         false, "the summary" + lost + "--json, --save-state were written", true},
    };
    for (const auto& c : kCases) {
        const std::string dir = prepared();
        putFile(dir + "/snap.bin", "old\n");
        if (c.runaway) putFile(dir + "/run.scn", kRunawayScenario);
        const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(full, 0);
        Launch l{c.args, dir, c.runaway ? "outputs-step" : "", ""};
        if (c.runaway) l.env = {{"SIMHOST_TEST_OUTPUTS", runawayOutputs()}};
        l.stdoutFd = full;
        const Ended e = runToEnd(l);
        close(full);
        EXPECT_EQ(e.status, 5) << c.what << ": signal " << e.signal << " " << e.err;
        EXPECT_EQ(lastLine(e.err), "simhost: " + c.line + "\n") << c.what << ": " << e.err;
        EXPECT_NE(readWholeFile(dir + "/out.json"), "old\n") << c.what;
        EXPECT_EQ(readWholeFile(dir + "/snap.bin") != "old\n", c.snapshotNew) << c.what;
    }
}

// A summary whose reader closed before the start ends as '--csv -' there
// ends: by SIGPIPE (status 141, no line) where SIGPIPE was at its default,
// blocked or pending at the start, its outputs as they were left (put in
// place before the summary; for '--csv -' old, no partial file); where it was
// ignored, the write fails, exit 5, and the line ends with the reason.
TEST(StandardStreams, ASummaryWhoseReaderHasGoneEndsAsTheCsvDoes) {
    const std::vector<std::string> run = {"run", "quellmark", "--quiet", "--scenario", "run.scn", "--json", "out.json"};
    const struct {
        const char* what;
        std::vector<std::string> args;
        bool jsonNew;   // the summary comes after the outputs are put in place
        std::string ignoredLine;  // the line where SIGPIPE was ignored ("*...": its end)
    } kOutputs[] = {
        {"the summary", misbehaving(run), true,
         "simhost: the summary could not be written to standard output (Broken pipe); the outputs named by --json "
         "were written\n"},
        {"--csv -", misbehaving(run, {"--csv", "-"}), false, "*(Broken pipe)\n"},
    };
    const struct {
        const char* how;
        std::vector<int> ignored, blocked, pending;
    } kStarts[] = {
        {"SIGPIPE at its default", {}, {}, {}},
        {"SIGPIPE ignored", {SIGPIPE}, {}, {}},
        {"SIGPIPE blocked", {}, {SIGPIPE}, {}},
        {"SIGPIPE blocked and pending", {}, {SIGPIPE}, {SIGPIPE}},
    };
    for (const auto& o : kOutputs)
        for (const auto& s : kStarts) {
            const std::string what = std::string(o.what) + ", " + s.how;
            const std::string dir = prepared();
            int p[2];
            ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
            close(p[0]);
            Launch l{o.args, dir, "", ""};
            l.stdoutFd = p[1];
            l.ignored = s.ignored, l.blocked = s.blocked, l.pending = s.pending;
            const pid_t pid = launch(l);
            close(p[1]);
            const Ended e = finish(pid, dir);
            const std::string json = readWholeFile(dir + "/out.json");
            EXPECT_EQ(json != "old\n", o.jsonNew) << what;
            EXPECT_EQ(filesIn(dir).size(), 3u) << what << ": a partial file left";
            if (s.ignored.empty()) {
                EXPECT_EQ(e.signal, SIGPIPE) << what << ": status " << e.status << " " << e.err;
                EXPECT_EQ(e.err, "") << what;
                continue;
            }
            EXPECT_EQ(e.status, 5) << what << ": signal " << e.signal << " " << e.err;
            if (o.ignoredLine.rfind('*', 0) == 0) {
                const std::string end = o.ignoredLine.substr(1);
                EXPECT_TRUE(e.err.size() >= end.size() && e.err.substr(e.err.size() - end.size()) == end)
                    << what << ": " << e.err;
            } else {
                EXPECT_EQ(e.err, o.ignoredLine) << what;
            }
        }
}

// A standard descriptor closed when simhost started takes nothing (simhost
// holds the null device on it, so that no file takes its number): what goes
// there is lost as on the full device. With standard output closed, a run's
// summary and a help exit 5, the line saying it was closed; with standard
// error closed, the exit status alone says a line was lost there, and a
// command that writes nothing there exits 0.
TEST(StandardStreams, AStandardDescriptorClosedAtStartTakesNothing) {
    const std::string closed = " could not be written to standard output (it was closed when simhost started)";
    const struct {
        const char* what;
        std::vector<std::string> args;
        int fd;            // the descriptor closed at start
        int status;
        std::string line;  // the last line on standard error ("": none read)
        bool jsonNew = false;
    } kCases[] = {
        {"a run's summary", misbehaving({"run", "quellmark", "--quiet", "--scenario", "run.scn", "--json", "out.json"}),
         1, 5, "simhost: the summary" + closed + "; the outputs named by --json were written\n", true},
        {"help", {"help"}, 1, 5, "simhost: the help" + closed + "\n"},
        {"the list of models", {"models"}, 1, 5, "simhost: the list of models" + closed + "\n"},
        {"a refusal, with standard output closed", {"run", "nomodel"}, 1, 2, ""},
        {"the summary of a run with --csv -, standard error closed",
         misbehaving({"run", "quellmark", "--quiet", "--scenario", "run.scn", "--csv", "-", "--json", "out.json"}), 2, 5,
         "", true},
        {"help, which writes nothing on standard error, closed", {"help"}, 2, 0, ""},
    };
    for (const auto& c : kCases) {
        const std::string dir = prepared();
        Launch l{c.args, dir, "", ""};
        l.closed = {c.fd};
        const Ended e = runToEnd(l);
        EXPECT_EQ(e.status, c.status) << c.what << ": signal " << e.signal << " " << e.err;
        if (!c.line.empty()) {
            EXPECT_EQ(lastLine(e.err), c.line) << c.what << ": " << e.err;
        }
        EXPECT_EQ(readWholeFile(dir + "/out.json") != "old\n", c.jsonNew) << c.what;
    }
}

// Where standard error is what fails (the full device), the exit status
// alone says it: 5 in place of 0, whatever was lost there (the summary of a
// run whose CSV goes to standard output, a warning); a command that wrote
// nothing there exits 0, and a refusal keeps its own status.
TEST(StandardStreams, AFailedStandardErrorIsSaidByTheExitStatus) {
    const struct {
        const char* what;
        std::vector<std::string> args;
        const char* scenario;  // run.scn ("": prepared()'s)
        int status;
    } kCases[] = {
        {"the summary of a run with --csv -",
         misbehaving({"run", "quellmark", "--quiet", "--scenario", "run.scn", "--csv", "-"}), "", 5},
        {"a warning of the scenario's",
         misbehaving({"run", "quellmark", "--quiet", "--scenario", "run.scn", "--csv", "out.csv"}),
         "network dfig\nduration 0.1\nspeed = const 1750\nStart = const 1\ngrid dip 5 0.1 0.5\n", 5},
        {"help, which writes nothing there", {"help"}, "", 0},
        {"a refusal", {"run", "nomodel"}, "", 2},
    };
    for (const auto& c : kCases) {
        const std::string dir = prepared();
        if (*c.scenario) putFile(dir + "/run.scn", c.scenario);
        const Ended told = runToEnd({c.args, dir, "", ""});
        EXPECT_EQ(told.status, c.status == 5 ? 0 : c.status) << c.what << ": " << told.err;
        EXPECT_EQ(told.err != "", c.status != 0) << c.what << ": " << told.err;
        const Ended e = onFullDevice(c.args, dir, 2);
        EXPECT_EQ(e.status, c.status) << c.what << ": signal " << e.signal;
        if (c.status != 2) {
            EXPECT_NE(e.out, "") << c.what;
        }
    }
}

// A line on standard error whose reader has gone ends the command as a
// summary on standard output does: by SIGPIPE where it was at its default at
// the start; where it was ignored the write fails and the status alone says
// it (a refusal keeps its 2). The command line's own refusal, said before the
// signals are taken, the same.
TEST(StandardStreams, AStandardErrorWhoseReaderHasGoneEndsAsStandardOutputDoes) {
    const struct {
        const char* what;
        std::vector<std::string> args;
        const char* scenario;  // run.scn ("": prepared()'s)
        int ignoredStatus;     // where SIGPIPE was ignored at start
    } kCases[] = {
        {"an option the command line refuses", {"run", "quellmark", "--no-such-option"}, "", 2},
        {"a model refused", {"run", "nomodel"}, "", 2},
        {"a warning of the scenario's",
         misbehaving({"run", "quellmark", "--quiet", "--scenario", "run.scn", "--csv", "out.csv"}),
         "network dfig\nduration 0.1\nspeed = const 1750\nStart = const 1\ngrid dip 5 0.1 0.5\n", 5},
    };
    for (const auto& c : kCases)
        for (const bool ignored : {false, true}) {
            const std::string what = std::string(c.what) + (ignored ? ", SIGPIPE ignored" : ", SIGPIPE at its default");
            const std::string dir = prepared();
            if (*c.scenario) putFile(dir + "/run.scn", c.scenario);
            int p[2];
            ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
            close(p[0]);
            Launch l{c.args, dir, "", ""};
            l.stderrFd = p[1];
            if (ignored) l.ignored = {SIGPIPE};
            const pid_t pid = launch(l);
            close(p[1]);
            const Ended e = finish(pid, dir);
            if (ignored) {
                EXPECT_EQ(e.status, c.ignoredStatus) << what << ": signal " << e.signal;
            } else {
                EXPECT_EQ(e.signal, SIGPIPE) << what << ": status " << e.status;
            }
        }
}

}  // namespace
