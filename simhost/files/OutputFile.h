// The outputs of a command, written whole or not at all: each to a partial
// file beside its target, renamed onto it only when the command has ended
// and every output is complete. The paths are checked first (PathCheck.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace simhost {

class OutputFile;

// One output of a command: the option that names it, its path, and where its
// open file goes.
struct OutputRequest {
    std::string what, path;
    std::unique_ptr<OutputFile>* file;
};

// An output file, open for writing from before the first step (or case) to
// the end of the command. Binary: the same LF line ends on every system.
// What is written goes to a new file in the target's folder (links of the
// target resolved), ".<name>.simhost-partial-<pid>-<n>" (never a name another
// output of the command is to take), made exclusively and never through a
// link, relative to a descriptor of the folder checked (on POSIX; so a folder
// moved meanwhile takes its partial file with it, and it is removed there);
// commit() renames it onto the target once it is whole, and until then the
// old file, if any, is as it was. Before the rename the file written to, the
// file made and the file under the partial name are compared by identity: a
// descriptor or a name replaced meanwhile (by a library) fails the output. A
// target that is a hard link is replaced by a new file: its other links keep
// the old contents. An output never committed is removed when the OutputFile
// goes (or by Cleanup.h when the process ends early). The null device is
// written as it is, and "-" goes to standard output as it is written (the
// descriptor it had when opened; a reader that closed it ends the command as
// SIGPIPE would, Interrupt.h's endAtClosedOutput). Writes go through a buffer of its own,
// never stdio's, so that a child a library forks flushes nothing of it.
class OutputFile {
public:
    // Opens every output of a command together, after PathPlan::check and
    // before the first step or case: each folder must be the one checked and
    // each temporary file must be made. A refusal removes what it made and
    // leaves every file as it was. False with a one-line `error` naming the
    // option, the path and the system's reason.
    static bool openAll(const std::vector<OutputRequest>& outputs, std::string& error);
    // openAll of one output. Nullptr with a one-line `error`.
    static std::unique_ptr<OutputFile> open(const std::string& what, const std::string& path, std::string& error);
    // Every output given (null ones skipped) completed (close()) and only
    // then, with the ending signals held back, renamed onto its target, in
    // order. False at the first that fails: none is put in place where one
    // could not be completed; where a rename fails after others were done,
    // `error` names the outputs already new.
    static bool commitAll(const std::vector<OutputFile*>& files, std::string& error);
    ~OutputFile();  // a temporary not committed is removed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& path() const { return path_; }
    bool toStandardOutput() const { return stdout_; }
    // A write, flush or rename failed: the run ended without this output.
    bool failed() const { return !why_.empty(); }
    // Writes `bytes`; false with `error` naming the file and the system's reason when they did not all go.
    bool write(std::string_view bytes, std::string& error);
    // Flushes to the disk and closes: complete, not yet under its name. False
    // with `error` when what was written did not all reach the disk, or went
    // to another file than the one made.
    bool close(std::string& error);
    // commitAll of this one.
    bool commit(std::string& error);
    // Where the output asked for as `asked` was put by the last commit when its
    // folder had been moved while the command ran (the files go with their
    // folder); "" where it was put under its own name.
    static std::string placedAt(const std::string& asked);
    // Every output given that is not in place dropped (its temporary removed);
    // those that could not be removed are named after `error`. False.
    static bool dropAll(const std::vector<OutputFile*>& files, std::string& error);
    // Not to be put in place: the temporary removed now.
    void drop();
    // Its folder was removed since it was opened: no link to it is left (never on Windows).
    bool folderGone() const;

private:
    OutputFile() = default;
    bool make(const std::string& what, const std::string& path, const std::vector<std::string>& taken,
              std::string& error);
    bool refuse(std::string& error, const std::string& doing, int code);
    bool failWith(std::string& error, std::string why);  // false, the temporary removed, the first `why` kept
    std::string writing(int code) const;                // "writing --csv file '...' failed (reason)"
    bool flushBuffer(int& code);                         // the buffer written to the descriptor
    bool stillMade() const;                              // the descriptor is the file made (a temporary's)
    std::string replacedWhy() const;                     // "...: ... its descriptor was replaced ..."
    bool follow(std::string& error);                     // its folder checked, found where it was moved
    std::string locate();  // movedTo_ from where the folder is now; "" or " was removed", ...
    std::string place();                                 // the rename; "" or why it failed
    // "...: the folder of '...' was removed ...; neither the old nor the new files of --csv, --json are left".
    std::string removedWith(const std::vector<OutputFile*>& files) const;
    void discard();  // the temporary removed, no longer held
    std::string leftNote(const std::string& of) const;  // "; the finished file [of --csv] is left as '...'", or ""

    std::string what_, path_, target_, temp_;  // target and temp: absolute
    std::string targetName_, tempName_;        // in the folder
    std::string why_;                          // the first failure
    std::string left_;  // a finished temporary that could not be put in place nor removed
    int fd_ = -1;
    int folder_ = -1;  // POSIX: the target's folder, open
    uint64_t folderVolume_ = 0, folderFile_ = 0;  // its identity when opened
    std::string movedTo_;  // where the output goes, its folder moved since it was checked
    int slot_ = -1;    // the temporary's slot in Cleanup.h
    uint64_t volume_ = 0, file_ = 0;  // the temporary's identity when made
    bool stdout_ = false;
    bool finished_ = false;  // closed whole
    bool replaced_ = false;  // a write found another file on the descriptor
    std::string buffer_;
};

// Descriptors 0, 1 and 2 that are closed are opened on the null device, so
// that no file the command opens takes their place (a CSV on descriptor 1
// would receive the model's console text); each is noted, so that '-' on one
// that was closed is refused (PathPlan::check), not read from or written to
// the null device.
void ensureStandardDescriptors();
// Standard descriptor `fd` (0, 1, 2) was closed when the command started.
bool closedAtStart(int fd);

}  // namespace simhost
