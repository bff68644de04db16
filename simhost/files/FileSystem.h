// The system calls of the write path, one small function per act, for POSIX
// and Windows alike. Used by files/ only; it knows nothing of the checks
// (PathCheck.h), which are made of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <simhost/files/PathIdentity.h>

namespace simhost::sys {

namespace fs = std::filesystem;

// `a` and `b` the same but for the letter case of ASCII letters.
bool equalIgnoringCase(std::string_view a, std::string_view b);
// A path's text as the messages and comparisons take it (UTF-8 on Windows),
// the path of such a text, and whether two such names are one as the system
// compares them (ignoring letter case on Windows).
std::string textOf(const fs::path& p);
fs::path pathOf(const std::string& s);
bool sameName(std::string_view a, std::string_view b);
// " (No space left on device)": the system's reason for `code`, for messages.
std::string systemReason(int code);
// What a path names now, and what an open descriptor is (PathCheck.h's identify, identifyOpened).
PathIdentity identifyPath(const std::string& path);
PathIdentity identifyDescriptor(int fd);
unsigned long processId();

// Standard output's descriptor as it is now (a capture of the library's console text may take it later).
int dupStandardOutput();
int openNull(const std::string& path);
// The files of an output are named in its folder, open as a descriptor (on
// Windows by their absolute paths: `folder` is then -1 and unused).
int openFolder(const std::string& folder);
void closeFolder(int fd);
std::string inFolder(const std::string& path);
bool writable(int folder, const std::string& target);
// Made new, never over anything there (a link included); -1 with errno EEXIST where a file has the name.
int createNew(int folder, const std::string& name);
long writeSome(int fd, const char* bytes, size_t n);
// writeSome to what may be a pipe: one whose reader has gone fails with EPIPE
// and raises no SIGPIPE (a SIGPIPE sent to the process meanwhile is still
// taken, once the write has returned). Where `wake` is given (a descriptor
// that becomes readable on POSIX, an event on Windows: Interrupt.h's
// interruptWake), a write to a pipe, a socket or a terminal waits for its
// reader together with it: once it is set, a write the reader does not take
// at once fails with ECANCELED instead of waiting. On POSIX such a write takes
// at most PIPE_BUF bytes, which a pipe with room takes without waiting (the
// caller writes the rest); on Windows a write to a pipe is made on a thread of
// its own, which is left behind where the wait ends first.
long writeToPipe(int fd, const char* bytes, size_t n, std::intptr_t wake = -1);
int closeFile(int fd);
bool syncFile(int fd);
// The file that replaces `target` takes its permissions (a private file stays private).
void keepMode(int fd, int folder, const std::string& target);
// True when it is gone.
bool removeFile(int folder, const std::string& name);
// What the name is now in the folder, a link not followed.
PathIdentity identifyIn(int folder, const std::string& name);
// The path by which the folder open as `folder` is found now (it may have
// been moved since it was opened), checked by identity; "" where the system
// does not say (Windows, where a folder with open files cannot be moved) or
// the folder is no longer to be found.
std::string folderNow(int folder);
// The folder open as `folder` was removed: no link to it is left (false on Windows).
bool folderRemoved(int folder);
// The rename onto the target, whole or not at all; "" or the system's reason.
std::string renameOnto(int folder, const std::string& from, const std::string& to);

// The temporary's name: ".<name>.simhost-partial-<pid>-<n>", the name cut (at
// a character's start) so that the whole stays within the system's 255 bytes.
std::string partialName(std::string name, unsigned n);
std::string quotedPath(const std::string& path);
// A file left for the user to take, named whole (never cut, as quotePath
// does a long path), control bytes shown as \xNN.
std::string wholePath(const std::string& path);
// Both exist and are one file by identity.
bool sameIdentity(const PathIdentity& a, const PathIdentity& b);

}  // namespace simhost::sys
