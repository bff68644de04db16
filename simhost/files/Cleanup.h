// What must not outlive the process: the temporary files of outputs that are
// not yet complete, and the child processes running (a study's cases). An
// output is written to a temporary file beside its target and renamed onto it
// when whole (OutputFile.h); until then it is held here, so that whatever
// ends the process early (a signal, a library that exits) removes it and
// leaves the old file as it was; a child is held from its start to its reap
// (ChildProcess.h), so that a signal that ends the process ends it first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace simhost {

// Holds the temporary at the absolute `path`, made as the file (`volume`,
// `file`), for removal: on POSIX by its name in the folder open as descriptor
// `folder` (which stays open while it is held), on Windows by its path
// (`folder` unused). Returns its slot, or -1 when every slot is taken or the
// path is too long (the caller then refuses the output).
int holdTemporary(int folder, const std::string& path, uint64_t volume, uint64_t file);
// The temporary of `slot` was renamed onto its target: no longer held.
void releaseTemporary(int slot);
// Removes the temporary of `slot` and no longer holds it; true when it is
// gone. The folder's descriptor is checked first: where it is no longer the
// folder (a library closed it, or put another file on its number), the file
// is removed by its path, and only while the path names the file made.
bool removeTemporary(int slot) noexcept;
// Whether any temporary is held.
bool holdingTemporaries() noexcept;
// Removes every temporary still held, as removeTemporary does; those that
// could not be removed are kept for leftTemporaries. Safe in a signal handler
// and an exit handler: it only removes files whose names were stored
// beforehand, and only in the process that held them (not in a child a
// library forked).
void removeHeldTemporaries() noexcept;
// The paths of the temporaries removeHeldTemporaries could not remove, for a message.
std::vector<std::string> leftTemporaries();
// One line on standard error for each of them. Safe in a signal handler.
void sayLeftTemporaries() noexcept;
// Kills every child held (SIGKILL, to its process group and to its pid, so
// that one that left its group goes too). Safe in a signal handler; nothing on
// Windows, where a child's job ends it with the process.
void endHeldChildren() noexcept;

}  // namespace simhost
