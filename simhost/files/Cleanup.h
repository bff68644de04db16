// What must not outlive the process: the temporary files of outputs that are
// not yet complete, and the child processes running (a study's cases). An
// output is written to a temporary file beside its target and renamed onto it
// when whole (OutputFile.h); until then it is held here, so that whatever
// ends the process early (a signal, a library that exits) removes it and
// leaves the old file as it was; a child is held from its start to its reap
// (ChildProcess.h), so that a signal that ends the process ends it first.
#pragma once

#include <string>

namespace simhost {

// Holds the temporary `name` for removal: on POSIX a name in the folder open
// as descriptor `folder` (which stays open while it is held), on Windows an
// absolute path (`folder` unused). Returns its slot, or -1 when every slot is
// taken or the name is too long (the caller then refuses the output).
int holdTemporary(int folder, const std::string& name);
// The temporary of `slot` was renamed onto its target or removed.
void releaseTemporary(int slot);
// Whether any temporary is held.
bool holdingTemporaries() noexcept;
// Removes every temporary still held. Safe in a signal handler and an exit
// handler: it only removes files whose names were stored beforehand, and
// only in the process that installed the handlers (Interrupt.h).
void removeHeldTemporaries() noexcept;
// Kills every child held (SIGKILL, to its process group and to its pid, so
// that one that left its group goes too). Safe in a signal handler; nothing on
// Windows, where a child's job ends it with the process.
void endHeldChildren() noexcept;

}  // namespace simhost
