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

#include <string>
#include <vector>

#include <simhost/files/PathIdentity.h>

namespace simhost {

// What a path names now.
PathIdentity identify(const std::string& path);
// "a FIFO", "a folder", "a device", ... for messages.
const char* kindName(PathIdentity::Kind k);
// The identity of an open descriptor (Missing where it is no file on a disk).
PathIdentity identifyOpened(int fd);
// A file opened to be read or loaded by `path`: "" when it is the file that
// PathPlan::check saw under that name, by identity where the check took one
// (a Windows pipe has none; or no plan named it) and no output or
// reserved file of the plan; else a one-line refusal. The identity is kept, so
// that a plan made after the read compares with what was read.
std::string admitOpened(const std::string& path, const PathIdentity& opened);
// A new command in this process: what earlier plans checked and the files
// read so far are forgotten.
void forgetCheckedFiles();

// What the last PathPlan::check of the command saw, for the opens that
// follow it: of an output, its identity and that of the folder where its
// temporary is made (nullptr where the plan did not name `path`); the normal
// forms of all its outputs.
struct CheckedOutput {
    PathIdentity id, folder;
};
const CheckedOutput* checkedOutput(const std::string& path);
std::vector<std::string> checkedOutputNames();

// The file name ends in `ext` (".png"), in any letter case.
bool hasExtension(const std::string& path, const std::string& ext);

// The files of one command.
class PathPlan {
public:
    // A file the command reads: `what` names it in a refusal of its own
    // ("--scenario"), `is` in the refusal of an output that names it ("the
    // scenario file").
    void input(std::string what, std::string is, std::string path);
    // An input read once to its end (readTextStream): a regular file, a FIFO,
    // or "-", standard input, whatever it is (a file it comes from is an
    // input as any other).
    void stream(std::string what, std::string is, std::string path);
    // A file something else writes while the command runs (a library's own log):
    // no output may name it.
    void reserved(std::string what, std::string path);
    // A file the command writes (`what`: "--csv").
    void output(std::string what, std::string path);
    // "" when every input is a regular file that exists (the file read, if it
    // was read before; a stream's may be a FIFO, or standard input), every output lies in a folder that exists and is a
    // regular file, the null device, "-" (one at most) or not there yet, and no
    // file names a reserved file and no output an input or another output;
    // else one line saying the first refusal, naming the option and the path.
    std::string check() const;

private:
    struct Entry {
        std::string what, is, path;
        PathIdentity id;
        bool changed = false;  // an input read before the plan, another file now
        bool stream = false;   // read once to its end: a FIFO or standard input will do
    };
    std::vector<Entry> inputs_, reserved_, outputs_;
};

}  // namespace simhost
