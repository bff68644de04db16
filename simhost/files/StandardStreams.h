// What a command says itself on standard output and standard error: a
// summary, a study's table, a help, a model's channels or scenario, the
// console text of a library, the one-line messages. Each text is written at
// once and whole, straight to the descriptor (stdio's buffer of the stream
// flushed first), and nothing of it is lost unseen: the first write that
// fails is kept, and the command's exit status says it (endCommand); so is
// a text for a standard descriptor closed when the command started (which
// holds the null device, OutputFile.h). A wait
// for a reader that does not read ends at the first SIGINT or SIGTERM
// (Ctrl-C, Ctrl-Break), as the scenario's read does (FileSystem.h's
// writeToPipe, Interrupt.h's interruptWake).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace simhost {

// The lines of fail() and sayLine (Text.h) written by writeStandard from now
// on. Once, at the start of a command.
void routeStandardText();
// Writes `text` on `stream` (stdout or stderr). False where a byte of it did
// not go: the first such loss is kept, `what` naming what was lost ("the
// summary"), and nothing more is written on that stream. A reader that has
// closed it ends the command as SIGPIPE ends a Unix tool there, where SIGPIPE
// was not ignored at start (Interrupt.h's endAtClosedOutput, status 141, no
// line); a SIGINT or SIGTERM that came while it waited for its reader is a
// loss that standardCut() then tells.
bool writeStandard(FILE* stream, std::string_view text, const std::string& what);
// A write of writeStandard's was cut by a SIGINT or SIGTERM while it waited
// for its reader.
bool standardCut();
// The outputs the command has put in place (their options, "--csv, --json"),
// for the line that says a text was lost after them.
void noteOutputsWritten(const std::string& options);
// The exit status of a command that ends with `status`, once it has written
// all it says. Where a write to standard output or error failed, the command
// did not do all it was asked: exit 5 in place of 0, 1, 3 or 4 (another
// status already says the command failed, and stays), after a line on
// standard error, where that still takes one, naming what was lost, the
// system's reason and the outputs that were put in place ("simhost: the
// summary could not be written to standard output (No space left on device);
// the outputs named by --csv, --json were written"). A write cut by a signal
// after the outputs were put in place ends the command with 128 + the signal,
// its line naming what was cut and the outputs written.
int endCommand(int status);

}  // namespace simhost
