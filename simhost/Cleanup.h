// What must not outlive the process: the temporary files of outputs that are
// not yet complete. An output is written to a temporary file beside its
// target and renamed onto it when whole (Paths.h); until then it is held
// here, so that whatever ends the process early (a signal, a library that
// exits from inside a call) removes it and leaves the old file as it was.
#pragma once

#include <string>

namespace simhost {

// Holds `path` (absolute) for removal; returns its slot, or -1 when every
// slot is taken (the caller then refuses the output).
int holdTemporary(const std::string& path);
// The temporary of `slot` was renamed onto its target or removed.
void releaseTemporary(int slot);
// Removes every temporary still held. Safe in a signal handler and an exit
// handler: it only removes files whose names were stored beforehand.
void removeHeldTemporaries() noexcept;

}  // namespace simhost
