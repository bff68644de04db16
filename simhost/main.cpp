// simhost: a stand-in for the EMT simulator host. `simhost --help` lists the
// commands and options, `simhost help scenario` the scenario format.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <simhost/ChannelsCommand.h>
#include <simhost/CommandLine.h>
#include <simhost/files/Interrupt.h>
#include <simhost/Loader.h>
#include <simhost/ConsoleText.h>
#include <simhost/ModelInfo.h>
#include <simhost/files/PathCheck.h>
#include <simhost/files/OutputFile.h>
#include <simhost/files/FileRead.h>
#include <simhost/files/StandardStreams.h>
#include <simhost/report/ReportJson.h>
#include <simhost/Runner.h>
#include <simhost/Scenario.h>
#include <simhost/study/Study.h>
#include <simhost/Text.h>
#include <simhost/plant/Network.h>

namespace {

using simhost::fail;

// Each network's steady quantities with their units, what each is rated by
// and the probe it samples, from the network registry: "network dfig: Pbus W
// (the rated power; plant_Pbus), ...".
std::string steadyQuantities() {
    // The result grows in s, since plant::wrapped adds its laid-out text to the string passed as
    // its first argument. Networks come out in registry order, and s goes back empty if none of
    // them has a steady quantity.
    std::string s;
    for (const simhost::plant::NetworkEntry& n : simhost::plant::networkRegistry()) {
        std::string list;
        // Unit and probe are C strings tested by their first character, so they may be empty but
        // not null. An empty unit drops out with its blank, and an empty probe with its "; ". A
        // quantity named X, rated by "the rated power", with neither of them reads "X (the rated
        // power)". The separator is put before an entry, when list already holds one, so no
        // trailing comma has to be cut off.
        for (const simhost::plant::SteadyQuantity& q : n.steady)
            list += (list.empty() ? "" : ", ") + std::string(q.name) + (*q.unit ? std::string(" ") + q.unit : "") +
                    " (" + q.rating + (*q.probe ? std::string("; ") + q.probe : "") + ")";
        // A network without steady quantities is left out altogether, as its head would otherwise
        // stand with nothing after it.
        if (!list.empty()) simhost::plant::wrapped(s, "  network " + std::string(n.name) + ":", 4, list);
    }
    return s;
}

// What the summary's steady values judge (plant::SteadyValues).
std::string steadyHelp() {
    using SV = simhost::plant::SteadyValues;
    // Three digits keep the products below readable: 0.07 * 100 is 7.000000000000001 in a double
    // and should print as 7. The limits are taken from SteadyValues, so the help follows a change
    // of them. The "50 ms" in the next text is typed out and has to be changed by hand.
    const auto g = [](double v) { return simhost::formatG(v, 3); };
    std::string s =
        "Steady values (summary, JSON): per stretch in which the scenario holds still (commands, drive\n"
        "signals and grid unchanged; a command that ramps makes one stretch until it holds, named by\n"
        "where it began and where it went, \"QCmd 0.3 -> -0.5\"), the means of the network's main\n"
        "quantities over the stretch's closing 50 ms (a restored run's first stretch starts at its first\n"
        "step); each network's quantities, with the rating each is judged against and the probe it\n"
        "samples (none named: the network's own, network dfig's BusV the magnitude of the bus phases'\n"
        "space vector in pu of the rated phase peak):\n" +
        steadyQuantities();
    using simhost::plant::wrapped;
    // kBand and kRate are fractions of the rating and are shown in percent, hence the * 100: a
    // band of 0.02 would read "2 %". kSpan is printed in seconds as it is, kFit as a bare R^2, and
    // kToggles is a count, so it goes through std::to_string instead of g.
    wrapped(s, "", 0,
            "A stretch is judged over its span, its second half and at most its last " + g(SV::kSpan) +
                " s, on each quantity's one-cycle means (each over one rated grid period, so the grid's ripple "
                "cancels), against the quantity's rating whatever its own size. A quantity is not steady where its "
                "one-cycle means leave a band of " + g(SV::kBand * 100) + " % of its rating peak-to-peak, or slide by "
                "more than " + g(SV::kRate * 100) + " % of its rating per second where a straight line explains them "
                "(the least-squares line's R^2 " + g(SV::kFit) + " or more; a rate, so a slide is judged alike in a "
                "stretch of any length). The verdict reads the whole span, so the phase of a swing the span holds a "
                "period of does not move it (of a slower swing it judges the part the span holds). A "
                "state output of the model that changes " + std::to_string(SV::kToggles) + " times or more in the "
                "span keeps toggling, which makes the stretch not steady too. The summary names what each quantity "
                "that is not steady does, by the shape of its means over the span, the first that fits of:");
    // Each kind, in the order the shapes are tried.
    using Kind = SV::Kind;
    // The order of the rows is part of what the help promises, as the paragraph before ends in
    // "the first that fits of". A kind added to the judgement, or a change in the order it tries
    // them, has to be repeated here. MovingAway has no row because it belongs to the "else" entry
    // after the loop.
    const std::pair<Kind, std::string> kinds[] = {
        {Kind::Step, "with its size and time: within the band for a cycle or more before and after a change of at "
                     "most " + std::to_string(SV::kStepCycles) + " cycles, sliding on neither side (its time where "
                     "the means pass halfway, taken at the middle of their cycle: the time of the raw step);"},
        {Kind::Settling, "with the time it entered its band: outside the band around its last one-cycle mean (half "
                         "the band either way) at the span's start, inside it from then on for at least the span's "
                         "second half and no longer sliding there (the slope of its means over that stay, and over the "
                         "stay's second half, at most " + g(SV::kRate * 100) + " % of its rating per second: a slide "
                         "or a swing that ended);"},
        {Kind::Drift, "with its rate (\"Vdc drifts -41 V/s\"): a slide as above;"},
        {Kind::Swing, "with its peak-to-peak and period: its means rise and fall by a quarter of their range or more "
                      "each way; the period between two rises or two falls through their middle, or twice between "
                      "two turns; where the span holds less, \"period over\" the least it can be by what the span "
                      "shows (twice its longest leg, from one extreme of its means to the next, or twice the time "
                      "from a rise to a fall);"},
    };
    // The words of a kind come from kSteadyKindTokens, the table that also gives the list of JSON
    // kinds further down, so the two parts of the help cannot name a kind differently. The 12 is
    // the indent handed to wrapped for the entry's text, the same as for the "else" entry.
    for (const auto& [kind, text] : kinds)
        wrapped(s, "  " + std::string(simhost::kSteadyKindTokens.words(kind)), 12, text);
    // The last entry covers two outcomes that none of the shapes above describes. The first is
    // quoted as fixed text, so a change of that wording in the summary must be made here as well;
    // the second takes its words from the token of MovingAway.
    wrapped(s, "  else", 12,
            "it \"settles but is not within its band by the end\" where its means move slower over the span's second "
            "half than over its first, or else it \"" +
                std::string(simhost::kSteadyKindTokens.words(Kind::MovingAway)) +
                " from where it was, not slowing by the end\".");
    wrapped(s, "", 0,
            "A quantity whose span holds a value that is not finite (a run stopped by one ends its last stretch with "
            "it) \"is not finite\": not steady, no figure of it judged.");
    // A span too short to judge is told apart from one judged not steady: the JSON then holds
    // null, not false. The list of kinds is built from the token table, so a new token shows up in
    // it without an edit here.
    wrapped(s, "", 0,
            "A stretch whose span holds under two rated grid cycles is not judged (\"not judged\"; in the JSON "
            "null for each quantity's swing, settled, drift, drifts and fit, and for the stretch's steady), unless a "
            "toggling makes it not steady. In the JSON each quantity has its verdicts (settled: within the band; "
            "drifts: a slide), the line's slope (drift, per second) and R^2 (fit), and where it is not steady its "
            "kind (" + simhost::tokenList(simhost::kSteadyKindTokens, false) + ") with its period (s) and "
            "period_at_least (true: a bound) of a swing, size of a step, and at (s) of a step or a settling (null "
            "where it did not settle by the end).");
    // The added newline sets this part off from runExit's text, which runHelp and fullHelp both
    // append straight after it.
    return s + "\n";
}

// What each model's snapshot does not carry (its slowest fault task with it),
// and the snapshot formats the reader takes, for the help.
std::string resumeCaveats() {
    // Models without a caveat get no entry, while the paragraph on snapshot formats is added
    // whatever the models say. Its format numbers are plain text: a new format, or one no longer
    // read, has to be entered here by hand.
    std::string s;
    for (const simhost::ModelInfo* m : simhost::allModels())
        if (!m->snapshotCaveat.empty()) simhost::plant::wrapped(s, "  " + m->name + ":", 4, m->snapshotCaveat);
    // (An empty head of no indent: a blank line before the paragraph.)
    simhost::plant::wrapped(
        s, "", 0,
        "Snapshot files (--save-state; \"simhost-snapshot N\", the format, on the first line, then a header of \"key "
        "value\" lines, the state buffer and the network's state, with a checksum of the whole): the format "
        "written is 5, and formats 2 to 5 are read (a run resumed from format 2 or 3 writes its snapshot in "
        "format 3, the record of faults before it unknown still, and one resumed from format 4 in format 5). "
        "Format 5 carries the model and its array sizes, "
        "the step and its time, the parameters, the network and its settings, the grid dips of its run that "
        "act before its step (dips), the host's record of the faults active at its step, each once, with when "
        "each was raised (before the snapshot, by its run or one that run resumed from) and why a trip did "
        "not count (faults), the first counted trip raised by then (first_trip), and whether the outputs the "
        "state buffer does not carry read anything but 0 at its step (uncarried_outputs, zero or nonzero: "
        "with zero and no fault active a resumed run goes on bit for bit); format 4 all but "
        "uncarried_outputs (such a resume marks its figures); format 3 no record of faults either (a resumed "
        "run's faults and trips before its start are unknown); format 2 no dips either (its run's dips are "
        "unknown, and none of the scenario's is refused). Format 1, without a checksum, is refused: take it "
        "again.");
    return s;
}

// The closing part of the run help, shared by runHelp and fullHelp: the rules for files, resuming
// from a snapshot, and the exit statuses. It is two fixed texts with resumeCaveats() between them,
// as that piece depends on the models. The statuses are written as numbers here while the code
// returns the names in exitstatus, so a change to one needs the same change in the other.
std::string runExit() {
    // In this raw literal line breaks and quotes stand as typed, so its layout is the layout on
    // the screen. A closing parenthesis directly followed by a double quote would end the literal
    // early; the text must never hold that pair.
    return R"(Every file is checked before anything is read or written: an input must be a regular file
(a FIFO or a device is refused, never waited on; the scenario of a run may also be '-',
standard input, or a FIFO, read once to its end when every path has been checked, so that a
refused run reads nothing of it); an output a regular file, the null device or a new file in a
folder that exists, and no output may name an input (scenario, the file standard input comes
from, study file, base, snapshot, library, a file the library writes itself), another output
or the file standard output or error goes to, however it is spelled; a file opened is compared
with the one checked, by identity, before a byte is read or written. --lib NAME is the file
NAME in the working folder, never one the system's library search finds.

Outputs are whole or not at all: each is written to a new file beside it, named
.<name>.simhost-partial-<pid>-<n>, and the outputs are renamed onto their names together when
the run (or study) has ended and every one is complete on the disk, with the ending signals
held back meanwhile; until then the old files, if any, are as they were, and a run that fails,
is cut by any signal or is ended by its library leaves them so. Only what no process can act
on leaves a partial file: SIGKILL, signals 32 and 33 (which the C library keeps for itself: they
end the process at once, status 160 and 161), a library that calls _exit, a crash of the system
or a power cut, unless the model library itself defeats these safeguards from inside simhost's
process (simhost's README lists the ways out and what a library can defeat). Where a finished or a
partial file cannot be put in place or removed, the message names it. An output whose folder
was moved while the run ran goes with it, and the lines naming the files say where. A target
that is a hard link is replaced by a new file: its other links keep the old contents. So a
CSV can be read only after the run. '-' as an output is standard output, written as it goes (the
summary, or the study's table, then goes to standard error); one output at most, refused where
standard output was closed when simhost started (as '--scenario -' is where standard input was).
Where its reader closes it (`| head`), the command ends at that write as Unix tools do: no line,
ended by SIGPIPE (status 141), the other outputs as a cut run leaves them; started with SIGPIPE
ignored (and on Windows) the write fails instead: exit 5 and one line with the reason "Broken pipe".
The summary, a study's table, a help or a list whose reader closes standard output ends the
command the same way (a run's summary and a case's come after their outputs are put in place, a
study's table before its --json is), and a write there that fails otherwise (a full disk; a
standard output or error closed when simhost started, which takes nothing) ends it with exit 5
and one line naming what was lost, the reason and the outputs that were written; where standard
error is what failed, the exit status alone says it. A write to a pipe, '-' or the summary or
table, waits for its reader as long as it does not read, and a SIGINT or SIGTERM ends that wait.

--restore-state goes on from the snapshot's step with the scenario given: the snapshot must be
one of the model on the scenario's network, settings and parameters, and hold the grid's
frequency drift and phase jump that the scenario's events give by its step (else it is refused,
naming the lines of the scenario's jumps and frequency events by then); a dip the scenario starts
before the snapshot's step must be one the snapshot's run had, which the snapshot lists (else it is
refused naming its line, the dips the snapshot's run had by then and that it had no such dip; a
snapshot of format 2 lists none and is taken as having had them); a record of faults that cannot
be true (a fault listed twice, a counted trip that its first_trip does not cover: none, or raised
later) is refused before Init, naming the file and the entry. A grid event that began before the
restored start is not reached ("the event began before the restored start", no figures) but
keeps its window, and the stops in it are listed as for every verdict: a later event's
before-span stays out of it, and one inside it has no before-values; one from the snapshot's
time on is measured as the run from the start measures it, with these exceptions: no
before-values where the restored start cut their span (`simhost help study`); the faults active
at the snapshot are those of the host's record it carries, listed as raised before it (by the
run that saved it or one that run resumed from) and counted in no window; a fault's timeline:
the resumed model's fault table starts empty and holds none of the record, while its fault
output still shows the last fault raised, so a recorded fault is taken as still active where
that output shows it within the run's first period of the model's slowest fault task (the one
that raises again every fault whose cause still holds) and as no longer active where it does not
(JSON shown_on_resume, true or false for a fault active at the restored start of a run whose
snapshot carries the record, null for every other); in a run that ends inside that period, one
its output has not shown is not judged (shown_on_resume and active_at_end null, not counted
active at the end, and the faults line says how many of the record were not judged); what the
output shows after that period, or a fault the record does not hold, is raised in the resumed
run (the first raise of a recorded fault not shown says it was active at the snapshot as well;
JSON active_at_snapshot, true for the record's faults and that raise, null where the snapshot
carries no record); a recorded fault the output shows only because it was the last one raised
before the snapshot is cleared by nothing the resumed model does (it clears only what it raised
again): it reads active until a reset or to the end, where the run from the start clears it;
where the snapshot carries no record (formats 2 and 3), the faults its first step shows read
active at the restored start, and the faults and trips before it are unknown; and what the
model's state buffer does not carry, which every rendering of the resumed run states (the
summary's "resumed:" line, the JSON's resume_caveat and its words, a restore study's line under
its table, marked *, as is every figure of a resumed case, which it can move; of a snapshot
taken with none of it held, resume_caveat "nothing_held", the run goes on bit for bit, and the
study's line says so and marks nothing):
)" + resumeCaveats() + R"(
exit status: 0 run done; 2 the run could not start or an entry point failed (one line on stderr
saying why); 5 the run ended but an output could not be completed (one line with the
system's reason, such as "No space left on device", "File too large" or "Broken pipe"; the old
file is kept), or what it writes on standard output or error could not be written (above; 5 then
in place of 3 or 4); 3 the model tripped (a counted trip-class fault was raised in the window, whether or not the
converter stopped) and --fail-on-trip was given; 4 a quantity of the network (its
state or a probe) or a model input became NaN or infinite: the run stopped at that step, the
summary covers it and one line on stderr names the quantity, the step and the time (NaN or
infinite model outputs are counted in the summary and do not stop the run). A study exits 0
when every case ran, 1 when a case did not, 2 when the study could not start, 5 when its
--json could not be completed or its table could not be written. 6 the model library ended the process from inside a call
(exit in Init, Step or Terminate), or a thread of it did while the run was in progress: one
line on stderr, no output written (a thread's exit while the outputs are put in place waits
for them, and its line names them, whole and new).
130 SIGINT (Ctrl-C), 143 SIGTERM: a run stops at the end of its current step (at once while its
scenario is read from a FIFO or standard input, before its Init where it came earlier, and as
its Init returns, before any Step, where it came during Init), a study
passes the signal to its cases and waits for them; one line on stderr says when, no output is
written and the files that were there stay as they were; a second signal ends the process at
once. One that comes while a write waits for the reader of a pipe ends the command there: while
'-' or a study's table waits, as above; while the summary waits, its outputs are already in
place, and the line says the summary was cut. They are taken though the process was started with them ignored or blocked.
Every other signal whose default ends the process (SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU,
SIGPIPE, SIGABRT, the real-time signals, ...; a closed console, a logoff or a shutdown on
Windows) removes the partial files and then ends the process as the signal does; one the
process was started with ignored (nohup) stays ignored. A model library that changes the action
of one of them inside its calls is warned once per signal, by the check that finds it changed:
one that comes during a call is lost where the library sets its action to ignored, or has a
handler of its own on it and unblocks it inside the call; the warning names a signal that
still ends the process (one no check has found the library changing, nor blocked or ignored
when simhost started: a change made and undone inside one call is not found); where none of
them is left, it names those of
the fault signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP), which end it as a crash would
(the partial files removed), that still do, or says that none but SIGKILL is left. A study's
cases end with it, however it ends.
)";
}

// The inputs each model samples more slowly than the host steps, from its
// table, for the scenario help.
std::string sampledInputsHelp() {
    // The head is written first and a model's entry is appended to it in the loop. scenarioFormat
    // places the result just after its paragraph on warnings, which points to it with "(below)".
    std::string out = "Inputs a model takes more slowly than every step (a sine at or above half that rate is warned\n"
                      "about; where the model takes means of picks of them, the warning names each value a mean yields,\n"
                      "the frequencies the tone is at in it and the gain it sees each with):\n";
    for (const auto* m : simhost::allModels()) {
        // The distinct sample periods of this model. They are compared with ==, so inputs share a
        // group only if their table entries hold exactly the same double; two values that differ
        // in the last bit would print as two groups that look alike.
        std::vector<double> periods;
        for (const auto& s : m->sampledInputs)
            if (std::find(periods.begin(), periods.end(), s.period) == periods.end()) periods.push_back(s.period);
        // Sorting puts the shortest period, the fastest sampling, first, whatever the order of the
        // model's table.
        std::sort(periods.begin(), periods.end());
        std::string text;
        for (double period : periods) {
            // Names already listed for this period. Several table entries may share a period and
            // repeat an input: entries {A, B} and {B, C} of one period give "A, B, C". An input
            // sampled at two periods is still shown under both, since seen starts empty for each
            // period.
            std::vector<std::string> seen;
            std::string names;
            for (const auto& s : m->sampledInputs)
                for (const std::string& name : s.inputs)
                    if (s.period == period && std::find(seen.begin(), seen.end(), name) == seen.end()) {
                        // seen and names must grow together: the first decides whether a name is
                        // new, the second holds the text. The names keep the order of the model's
                        // table.
                        seen.push_back(name);
                        names += (names.empty() ? "" : ", ") + name;
                    }
            // Periods are held in seconds and shown in microseconds. A period of 2e-4 s reads
            // "every 200 µs (half that rate 2500 Hz)", the second figure being 0.5 / 2e-4, the
            // frequency from which a sine on that input is warned about. The division needs a
            // period above zero.
            text += (text.empty() ? "" : "; ") + std::string("every ") + simhost::formatG(period * 1e6, 6) + " µs (half that rate " +
                    simhost::formatG(0.5 / period, 6) + " Hz): " + names;
        }
        // An empty text means the model's table names no slower input, and the entry then says so;
        // leaving the model out would not tell the reader whether it had been considered.
        simhost::plant::wrapped(out, "  " + m->name + ":", 13, text.empty() ? "none, every input every step" : text);
    }
    return out;
}

// `simhost help scenario`: the statements, the networks' part from their
// registry, what is refused and what is warned about.
std::string scenarioFormat() {
    // The limits on grid events and dips come from kMaxGridEvents and kMaxDips, but the step of
    // 5e-5 s, the 3600 s and the 80 characters are typed out and must be kept in line with the
    // parser by hand. Other figures hang on the step: "duration 15" gives round(15 / 5e-5) =
    // 300000 steps, and half the step rate is 0.5 / 5e-5 = 10000 Hz, the 10 kHz named under the
    // warnings.
    return std::string(R"(Scenario format: one statement per line, '#' starts a comment, "a = b" and "a=b" read alike;
blanks, tabs and carriage returns separate words. A channel is a model input by name or by its
index in plain digits; channels no line sets are 0 (or the network's value), and a line on a
channel the network forms overrides the network. Step k (k = 1, 2, ...) is taken at
t = k * 5e-5 s. A number may have any number of digits; a phase of 2^53 deg or more is taken
modulo 360 deg.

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
  plot lsc_VdcFbk lsc_VdcRef plant_Vdc one panel of --plot (outputs, inputs, probes), one per unit
                                       where they differ; plot lines replace the model's default panels
)") + simhost::plant::scenarioHelpNetworks() +
           "\nAt most " + std::to_string(simhost::kMaxGridEvents) + " grid events and " +
           std::to_string(simhost::kMaxDips) + R"( dips (a dip line counts once per channel) in one run.

Refused, with the line and what is wrong (exit status 2, nothing run): a channel, drive signal,
parameter, plant parameter, network or duration given twice; dips on one channel or grid events
of one kind that overlap (times are compared to 1e-12 s, so 'grid dip 0.2 0.1 0.5' and
'grid dip 0.3 0.1 0.5' follow each other); an unknown word, channel or plant parameter; a plant
value outside the parameter's range; a NaN or infinite number; a source whose values over the
run, or a quantity computed on the way to them, would not be finite (a ramp's or pwl pair's
v1 - v0 or t1 - t0, a sine's or angle's 2 pi f t + phase, a sine's offset +- amplitude, a dipped
value), and a dip or grid event whose end overflows; more grid events or dips than the limits
above; a plot line naming a channel that is no output, input or probe of the scenario's network
(with or without --plot); a control byte (other than tab and carriage return) anywhere in a
line; a dip level above 1 pu or a swell level below 1 pu; a grid level outside 0..2 pu, a
frequency outside 25..100 Hz, a phase jump beyond 180 deg either way; a duration below one step
or above 3600 s; no duration. A quoted line or word is cut to 80 characters.
Warned about on standard error, with the file and line, and run: a plant value that is possible
but unusual; an event that starts after the end of the run (kept, since a run that saves a
snapshot may stop before the events of the study that resumes from it); what the network warns
of (each network's own list is given with it above); a sine or angle whose frequency, by its
magnitude, is at or above half the step rate (10 kHz), of which the steps sample an alias, or half
the rate at which the model itself samples that input (below), where what it feeds (the warning
names it) sees an alias, or where a frame the model turns it into (at f - f0 and f + f0, f0 the
grid's frequency) or its square (at 2 f) takes it to half the rate of a mean of it; inputs that
the model's protections and regulators need, left at 0 by the scenario and its network (named,
at the network line).
)" + sampledInputsHelp() + R"(
In a study, a case's lines are laid over its base: a case line replaces the base line of the
same key (duration; a channel's source, each channel of a sine3 on its own; param <index>;
plant <name>; a drive signal; network), and that base line's checks and warnings go with it;
dip, grid and plot lines add to the base's. Two lines of one key within the base, or within
one case, are refused as in one file. Messages and warnings name the file and line:
'<file>: line N: ...'.
)";
}

// The model names in the order of allModels, joined by ", ". The usage lines and the refusal of an
// unknown model both take them from here, so a newly registered model appears in each without
// further edits.
std::string modelNames() {
    std::string names;
    for (const auto* m : simhost::allModels()) names += (names.empty() ? "" : ", ") + m->name;
    return names;
}

// The text of both `simhost help run` and `simhost run --help`. The options come from the command
// line's own table, filtered by kRun, and the two long parts at the end are the ones fullHelp
// prints as well.
std::string runHelp() {
    return "usage: simhost run <model> [options]   (models: " + modelNames() +
           ")\n\nrun options (each at most once):\n" + simhost::optionsHelp(simhost::kRun) + "\n" + steadyHelp() +
           runExit();
}

// `simhost help study`, `simhost study --help`: the study file and table, then
// the options of a study from the table.
std::string studyHelp() {
    // The simhost:: in front is essential: a bare studyHelp() would find this function first and
    // call itself without end. The flags are joined with | so that options meant for a study and
    // options meant for its cases are listed together.
    return simhost::studyHelp() + std::string("\nstudy options (each at most once):\n") +
           simhost::optionsHelp(simhost::kStudy | simhost::kStudyCase);
}

// `simhost scenario --help`: what the command prints, then the format.
std::string scenarioHelp() {
    // The usage lines stand here and not in scenarioFormat, because `simhost help scenario` prints
    // the format alone.
    return "usage: simhost scenario <model> [--network none]   prints the model's default scenario, or\n"
           "its open-loop one (models: " + modelNames() + ")\n\n" + scenarioFormat();
}

// `simhost --help`: the commands, the options of a run and of a study.
std::string fullHelp() {
    // Put together from the same pieces as the help of the single commands, so a correction to one
    // of them shows in both places. The study file's format is not included; the heading of the
    // study options sends the reader to `simhost help study` for it.
    return simhost::commandsHelp() + "run options (each at most once):\n" + simhost::optionsHelp(simhost::kRun) +
           "\nstudy options (each at most once; `simhost help study`):\n" +
           simhost::optionsHelp(simhost::kStudy | simhost::kStudyCase) + "\n" + steadyHelp() + runExit();
}

// What a run that ended shows: the summary on standard output (on standard
// error where an output goes there) and the names of the files written;
// returns the exit status (4 when a non-finite value stopped the run; a
// summary that could not be written makes it 5, simhost::endCommand).
int reportRun(const simhost::ModelInfo& model, const simhost::CommandLine& cl, const simhost::RunOptions& o,
              const simhost::RunReport& report, const std::string& stopLine, FILE* out) {
    // The result is not looked at: writeStandard keeps a failed write itself, and endCommand turns
    // it into the exit status at the end of main. By now the outputs are in place, so a lost
    // summary must not stop the lines and the status that follow.
    simhost::writeStandard(out, simhost::formatSummary(model, report) + simhost::writtenLines(o), "the summary");
    // A value that is not finite is looked at before a trip, so a run with both ends with 4 and
    // not 3, even with --fail-on-trip.
    if (report.stoppedNonFinite.seen()) {
        // fail() is used here for its line on standard error alone; the status it returns is
        // dropped, because a run stopped this way has one of its own.
        fail(stopLine);
        return simhost::exitstatus::kNonFinite;
    }
    // A trip changes the exit status just where the option asks for it. Without --fail-on-trip a
    // tripped run still ends as done, and the trip is left for the report to tell.
    if (cl.has("--fail-on-trip") && report.tripped) {
        simhost::sayLine(model.name + " tripped");
        return simhost::exitstatus::kTripped;
    }
    return simhost::exitstatus::kDone;
}

// Options, the files, the scenario, then every input (snapshot, library,
// network, plot panels), then the outputs opened, then the steps.
int runCommand(const simhost::ModelInfo& model, const simhost::CommandLine& cl) {
    // An empty path stands for the model's default scenario and "-" for standard input. Both
    // meanings are tested again below, at the path check, the read and the naming of the source.
    const std::string scenarioPath = cl.text("--scenario");
    simhost::RunOptions options;
    // A result below zero means the options were read and the run goes on. Zero or more is a
    // finished exit status, so 0 ends the command here too and must not be taken for "no error,
    // continue".
    if (const int rc = simhost::readRunOptions(cl, options); rc >= 0) return rc;
    // Every file of the run, checked before anything is read or written.
    simhost::PathPlan plan;
    if (!scenarioPath.empty())
        plan.stream("--scenario", scenarioPath == "-" ? "the scenario's standard input" : "the scenario file",
                    scenarioPath);
    // The inputs are entered before checkOutputs is handed the plan, so that an output can be
    // compared with them; one entered later would miss that comparison. The snapshot goes in by
    // input() and not stream(), since the scenario alone may be a FIFO or standard input.
    if (!options.restorePath.empty()) plan.input("--restore-state", "the snapshot it restores", options.restorePath);
    // checkOutputs answers with the reason for a refusal, or with an empty string where it has
    // none. Nothing has been read or opened at this point, so returning leaves nothing to undo.
    if (std::string why = simhost::checkOutputs(model, options, plan); !why.empty()) return fail(why);
    // The default scenario is what gets parsed when no --scenario is given, as the && below then
    // skips the read. error is shared by the steps that follow, down to the line reportRun prints
    // for a stopped run.
    std::string text = model.defaultScenario, error;
    // Read only once every file is checked: a refused run reads nothing of a pipe.
    if (!scenarioPath.empty() && !simhost::readTextStream(scenarioPath, text, error)) {
        // The signal is asked about before the error is reported: a read cut by Ctrl-C fails as
        // well, and would otherwise be shown as a fault of the scenario file, with the status of a
        // refusal.
        if (simhost::interruptSignal()) return simhost::endInterrupted("the run", "while its scenario was read");
        return fail("--scenario: " + error);
    }
    simhost::Scenario scenario;
    // The name put in front of messages about this text, so that a line number always comes with
    // the place it belongs to, even when the text is built in and has no file.
    const std::string source = scenarioPath.empty() ? std::string("default scenario") : simhost::streamName(scenarioPath);
    if (!simhost::parseScenario(text, model, scenario, error)) return fail(source + ": " + error);
    simhost::printWarnings(scenario, source);
    scenario.origins.assign(1, source);  // later messages name the file with the line
    simhost::PreparedRun run;
    if (!simhost::prepareRun(model, scenario, options, run, error))
        return fail(error.rfind("line ", 0) == 0 ? source + ": " + error : error);
    // A signal that came while the scenario was read or checked ends the run before its Init.
    if (simhost::interruptSignal()) return simhost::endInterrupted("the run", "before its Init");
    // Outputs are opened last, after the scenario and the other inputs have been accepted, so a
    // run refused earlier has created no partial file that would need removing.
    simhost::OpenOutputs files;
    if (!simhost::openOutputs(options, files, error)) return fail(error);

    // The report is needed even when the run does not reach its end: after a stop on a non-finite
    // value it still supplies the summary of the steps taken.
    simhost::RunReport report;
    // false covers two different ends, an actual failure and a stop on a NaN or infinite value.
    // They are told apart below by stoppedNonFinite.seen(); in the second case the outputs are
    // still committed, and error holds the line that names the stop.
    const bool ok = simhost::runPrepared(run, files.view, report, error);
    // This has to come before the commit. Returning here leaves the files that were there as they
    // were, even if the signal arrived after the last step and the run itself had succeeded.
    if (simhost::interruptSignal()) return simhost::endInterrupted("the run", ok ? "after its last step" : error);
    // The library's text is written before the outputs are put in place, because the write may
    // wait for a slow reader and be cut by a signal. At this point such a run can still end with
    // no output written.
    simhost::printConsoleText(model.name, report.console);
    // A cut in that wait ends the run as any other interruption does. The status returned is one
    // of those for a signal, which endCommand passes on unchanged, so the cut is not reported a
    // second time.
    if (simhost::standardCut()) return simhost::endInterrupted("the run", "as the library's console text was written");
    // Each output was closed, and checked, by its observer at the run's end;
    // an output that could not be completed is not put in place.
    if ((!ok && !report.stoppedNonFinite.seen()) || !files.commit(error)) {
        // Reached when the run failed, in which case the || skipped the commit, or when the commit
        // itself failed. A stop on a non-finite value comes here only through a failed commit.
        files.dropAll(error);
        fail(error);
        // The status tells whose failure it was: 5 where an output could not be completed, 2 where
        // the run itself failed. That is why the value fail() returned on the line before is not
        // used.
        return files.failed() ? simhost::exitstatus::kOutputFailed : simhost::exitstatus::kRefused;
    }
    // A snapshot whose folder was moved while the run ran is named where it went.
    if (const std::string at = simhost::OutputFile::placedAt(options.savePath); !at.empty()) report.saved.path = at;
    // Each output the options name was put in place, but a snapshot not taken (a run stopped before its step).
    simhost::RunOptions placed = options;
    // The path is cleared in the copy, since reportRun still needs the options as they were given.
    // If a run with --csv and --save-state stops before the snapshot's step, the note then names
    // --csv and claims no snapshot.
    if (report.saved.empty()) placed.savePath.clear();
    // The note must be set before reportRun writes the summary. If that write fails, endCommand
    // adds it to its line, as in "; the outputs named by --csv, --json were written", so the user
    // knows the results are there although the summary is not.
    simhost::noteOutputsWritten(simhost::outputsNamed(placed));
    return reportRun(model, cl, options, report, error, files.summary());
}

// help and models: what they print; then the commands of a model: run, scenario, channels.
int dispatch(const simhost::CommandLine& cl) {
    // help and models are dealt with first because they work without a model; below them the first
    // operand is taken as a model's name.
    if (cl.command == "help") {
        // No topic means the full help. A topic not in the list is refused, with the known ones
        // named, so a new topic needs both a branch here and a word in that message.
        const std::string topic = cl.operands.empty() ? "" : cl.operands[0];
        if (topic.empty()) simhost::writeStandard(stdout, fullHelp(), "the help");
        else if (topic == "scenario") simhost::writeStandard(stdout, scenarioFormat(), "the help");
        else if (topic == "study") simhost::writeStandard(stdout, studyHelp(), "the help");
        else if (topic == "run") simhost::writeStandard(stdout, runHelp(), "the help");
        else return fail("no help on '" + simhost::quoteInput(topic) + "' (scenario, study, run)");
        // Done is returned even if the help could not be written. endCommand knows of the loss and
        // puts 5 in its place, so the branches above need not check their writes.
        return simhost::exitstatus::kDone;
    }
    if (cl.command == "models") {
        // The list is built whole and written with one call, so that a loss is recorded once,
        // under the name "the list of models", and a failed write cannot be followed by further
        // lines.
        std::string list;
        for (const auto* m : simhost::allModels())
            list += m->name + "  " + simhost::libraryFileName(*m) + "  " + std::to_string(m->inputs.size()) +
                    " inputs, " + std::to_string(m->outputs.size()) + " outputs, " + std::to_string(m->stateSlots) +
                    " state slots\n";
        simhost::writeStandard(stdout, list, "the list of models");
        return simhost::exitstatus::kDone;
    }
    // The first operand is read without a test, so the command line's parser must already have
    // refused a model command that has none.
    const simhost::ModelInfo* model = simhost::findModel(cl.operands[0]);
    if (!model)
        return fail("unknown model '" + simhost::quoteInput(cl.operands[0]) + "' (models: " + modelNames() + ")");
    if (cl.command == "run") return runCommand(*model, cl);
    if (cl.command == "scenario") {
        // The order of this list matters: its first network is taken as the one the model's
        // default scenario is written for. An empty list means the model has no network, and its
        // default scenario then counts as the one for "none".
        const std::vector<std::string> nets = simhost::plant::networksFor(model->name);
        const std::string net = cl.text("--network", nets.empty() ? "none" : nets.front());
        // own says that the network asked for is the default scenario's. With networks {a, b}, no
        // option or "--network a" gives the default scenario, "--network none" the open-loop one,
        // and "--network b" is refused below. With no networks, "none" gives the default scenario
        // and any other name is refused.
        const bool own = nets.empty() ? net == "none" : net == nets.front();
        if (!own && (net != "none" || model->openLoopScenario.empty()))
            return fail("model " + model->name + " has no scenario for network '" + simhost::quoteInput(net) +
                        "' (--network none: its open-loop scenario" +
                        (model->openLoopScenario.empty() ? ", which it lacks)" : ")"));
        // Past the refusal above, a network that is not the model's own can only be "none" with an
        // open-loop scenario at hand, so the text chosen here is not an empty one in that case.
        simhost::writeStandard(stdout, own ? model->defaultScenario : model->openLoopScenario,
                               "the scenario of " + model->name);
    } else {
        // Whatever command is left ends here as channels, without a test of its name. A new
        // command needs its own branch before this one, or it would print the channel list.
        simhost::writeStandard(stdout, simhost::channelsText(*model), "the list of channels of " + model->name);
    }
    return simhost::exitstatus::kDone;
}

}  // namespace

// The first two calls make standard output and error usable and must stay ahead of anything that
// opens a file or prints. After that come the arguments, the signal handlers and the command
// itself. Except for a study's case process, each way out passes its status through endCommand,
// which must come last because it judges what has been written up to then.
int main(int argc, char** argv) {
    // On POSIX systems an opened file gets the lowest free descriptor. Were standard output closed
    // at the start and left so, an output file could become descriptor 1 and the summary would be
    // written into it.
    simhost::ensureStandardDescriptors();
    // Set before the arguments are parsed, so that even the line refusing a bad command line goes
    // through writeStandard and its loss is noticed.
    simhost::routeStandardText();
    const std::vector<std::string> args = simhost::programArguments(argc, argv);
    simhost::CommandLine cl;
    std::string error;
    bool help = false;
    // fail() writes its line while the argument is evaluated, before endCommand looks for losses.
    // The status of a refusal stays as it is even if that line was lost, as it already says the
    // command failed.
    if (!simhost::parseCommandLine(args, cl, error, help)) return simhost::endCommand(fail(error));
    // The handlers need to know whether this process is a case of a study, so they wait for the
    // parsed options. They are in place before any scenario is read or output opened, which are
    // the steps a signal must be able to end in an orderly way.
    simhost::installInterruptHandlers(cl.has("--case-on-stdin"));
    // A help request is answered before any command is started, so `simhost run --help` opens no
    // file of a run. Commands without a text of their own get the full help.
    if (help) {
        if (cl.command == "run") simhost::writeStandard(stdout, runHelp(), "the help");
        else if (cl.command == "study") simhost::writeStandard(stdout, studyHelp(), "the help");
        else if (cl.command == "scenario") simhost::writeStandard(stdout, scenarioHelp(), "the help");
        else simhost::writeStandard(stdout, fullHelp(), "the help");
        return simhost::endCommand(simhost::exitstatus::kDone);
    }
    // A study's case process hands its study a report and its own status, which the study reads.
    if (cl.has("--case-on-stdin")) return simhost::studyMain(cl);
    // The command runs to its end before endCommand is entered. A run that returns 0 but lost its
    // summary thus ends with 5, while one that returned 2 keeps its 2.
    return simhost::endCommand(cl.command == "study" ? simhost::studyMain(cl) : dispatch(cl));
}
