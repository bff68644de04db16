// What must not outlive the process: the temporary files of outputs that are
// not yet complete. An output is written to a temporary file beside its
// target and renamed onto it when whole (OutputFile.h); until then it is held
// here, so that whatever ends the process early (a signal, a library that
// exits) removes it and leaves the old file as it was.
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

}  // namespace simhost
