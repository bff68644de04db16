// Every file a command names is checked once, by what it names, before
// anything is opened for writing: inputs (the scenario, a study file and its
// base, a snapshot, the library) and the files a library writes of its own are
// compared with the outputs (--csv, --json, --plot, --save-state) by their
// absolute, normalised form and, where they exist, by file identity (device
// and inode; on Windows the volume serial and file index), so that no output
// can be an input or another output however it is spelled and whether or not
// it exists yet. Kinds are taken with stat before anything is opened: a FIFO
// or a device other than the null device is refused by name, never waited on.
#pragma once

#include <cstdint>
#include <cstdio>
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
};
PathIdentity identify(const std::string& path);
// One file: the same identity where both exist, else the same normal form
// (ignoring letter case on Windows).
bool sameFile(const PathIdentity& a, const PathIdentity& b);
// "a FIFO", "a folder", "a device", ... for messages.
const char* kindName(PathIdentity::Kind k);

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
    // "" when every input is a regular file that exists, every output lies in a
    // folder that exists and is a regular file, the null device or not there
    // yet, and no output names an input, a reserved file or another output;
    // else one line saying the first refusal, naming the option and the path.
    std::string check() const;

private:
    struct Entry {
        std::string what, is, path;
        PathIdentity id;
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
// the end of the command. Binary mode: the same LF line ends on every system.
class OutputFile {
public:
    // Opens every output of a command together, after PathPlan::check and
    // before the first step or case: each is opened (made where it is not
    // there yet), must be a regular file or the null device and must take a
    // write, and only when all of them can be written is any file that was
    // there emptied. A refusal closes them all, removes the files it made and
    // leaves every other file as it was. False with a one-line `error`
    // naming the option, the path and the system's reason.
    static bool openAll(const std::vector<OutputRequest>& outputs, std::string& error);
    // openAll of one output. Nullptr with a one-line `error`.
    static std::unique_ptr<OutputFile> open(const std::string& what, const std::string& path, std::string& error);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& what() const { return what_; }
    const std::string& path() const { return path_; }
    FILE* file() { return f_; }
    // Writes `bytes`; false with `error` naming the file when they did not all go.
    bool write(std::string_view bytes, std::string& error);
    // Flushes and closes; false with `error` when what was written did not reach the file.
    bool close(std::string& error);

private:
    OutputFile() = default;
    std::string what_, path_;
    FILE* f_ = nullptr;
    std::vector<char> buffer_;
};

// Descriptors 0, 1 and 2 that are closed are opened on the null device, so
// that no file the command opens takes their place (a CSV on descriptor 1
// would receive the model's console text).
void ensureStandardDescriptors();

}  // namespace simhost
