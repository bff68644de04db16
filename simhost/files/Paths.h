// Every file a command names is checked once, by what it names, before
// anything is opened for writing: inputs (the scenario, a study file and its
// base, a snapshot, the library) and the files a library writes of its own are
// compared with the outputs (--csv, --json, --plot, --save-state) by their
// absolute, normalised form and, where they exist, by file identity (device
// and inode; on Windows the volume serial and file index), so that no output
// can be an input or another output however it is spelled and whether or not
// it exists yet. Kinds are taken with stat before anything is opened: a FIFO
// or a device other than the null device is refused by name, never waited on.
// What check() saw is kept: a file opened later is compared with it by identity.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace simhost {

// What a path names now.
struct PathIdentity {
    enum class Kind { Missing, Regular, Folder, Null, Fifo, Device, Other };
    Kind kind = Kind::Missing;
    std::string normal;  // absolute and normalised, links of its existing part resolved
    uint64_t volume = 0, file = 0;  // where it exists
    int error = 0;                  // why the look-up failed, where it is Missing (ENOENT, ELOOP, ...)
};
PathIdentity identify(const std::string& path);
// "a FIFO", "a folder", "a device", ... for messages.
const char* kindName(PathIdentity::Kind k);
// The identity of an open descriptor (Missing where it is no file on a disk).
PathIdentity identifyOpened(int fd);
// A file opened to be read or loaded by `path`: "" when it is the file that
// PathPlan::check saw under that name (or no plan named it) and no output or
// reserved file of the plan; else a one-line refusal. The identity is kept, so
// that a plan made after the read compares with what was read.
std::string admitOpened(const std::string& path, const PathIdentity& opened);
// A new command in this process: what earlier plans checked and the files
// read so far are forgotten.
void forgetCheckedFiles();
// " (No space left on device)": the system's reason for `code`, for messages.
std::string systemReason(int code);

// The exit status of a run that ended but could not complete an output.
constexpr int kOutputFailed = 5;

// The file name ends in `ext` (".png"), in any letter case.
bool hasExtension(const std::string& path, const std::string& ext);

// The files of one command.
class PathPlan {
public:
    // A file the command reads: `what` names it in a refusal of its own
    // ("--scenario"), `is` in the refusal of an output that names it ("the
    // scenario file").
    void input(std::string what, std::string is, std::string path);
    // A file something else writes while the command runs (a library's own log):
    // no output may name it.
    void reserved(std::string what, std::string path);
    // A file the command writes (`what`: "--csv").
    void output(std::string what, std::string path);
    // "" when every input is a regular file that exists (the file read, if it
    // was read before), every output lies in a folder that exists and is a
    // regular file, the null device, "-" (one at most) or not there yet, and no
    // file names a reserved file and no output an input or another output;
    // else one line saying the first refusal, naming the option and the path.
    std::string check() const;

private:
    struct Entry {
        std::string what, is, path;
        PathIdentity id;
        bool changed = false;  // an input read before the plan, another file now
    };
    std::vector<Entry> inputs_, reserved_, outputs_;
};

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
// descriptor it had when opened). Writes go through a buffer of its own,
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
    // Not to be put in place: the temporary removed now.
    void drop();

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
    std::string place();                                 // the rename; "" or why it failed
    static bool dropAll(const std::vector<OutputFile*>& files, std::string& error);
    void discard();  // the temporary removed, no longer held
    std::string what_, path_, target_, temp_;  // target and temp: absolute
    std::string targetName_, tempName_;        // in the folder
    std::string why_;                          // the first failure
    std::string left_;  // a finished temporary that could not be put in place nor removed
    int fd_ = -1;
    int folder_ = -1;  // POSIX: the target's folder, open
    int slot_ = -1;    // the temporary's slot in Cleanup.h
    uint64_t volume_ = 0, file_ = 0;  // the temporary's identity when made
    bool stdout_ = false;
    bool finished_ = false;  // closed whole
    bool replaced_ = false;  // a write found another file on the descriptor
    std::string buffer_;
};

// Descriptors 0, 1 and 2 that are closed are opened on the null device, so
// that no file the command opens takes their place (a CSV on descriptor 1
// would receive the model's console text).
void ensureStandardDescriptors();

// Largest input file simhost reads (scenario, study, snapshot).
constexpr uint64_t kMaxInputBytes = 64ull << 20;
// Reads a regular file whole. False with a one-line `error` naming the path when
// it cannot be opened, is not a regular file (a folder, a device, a pipe), is
// larger than kMaxInputBytes or cannot be read. Its kind is taken before it is
// opened, and it is opened without waiting, so that a FIFO is refused by name,
// never waited on.
bool readFile(const std::string& path, std::string& text, std::string& error);
// readFile of a text (a scenario, a study): a leading UTF-8 byte-order mark is skipped.
bool readTextFile(const std::string& path, std::string& text, std::string& error);

}  // namespace simhost
