// Runs the built simhost as a user's shell would start it, but without a
// shell in between: its arguments go as they are (any byte, a newline, an ESC,
// up to the length the system takes for one argument), in a folder of the
// test's own, with standard output or error closed where a case asks for it,
// and under `timeout 60`, so that a command that would wait forever on a FIFO
// fails its test instead of hanging the suite (no test reads the time taken).
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Scratch.h"

namespace testsupport {

struct SimhostCall {
    std::vector<std::string> args;  // after "simhost"
    std::string dir;                // the working folder ("": the test process's scratch folder)
    bool closeStdout = false, closeStderr = false;
    std::string stdoutFile;         // standard output goes here instead of being captured
    bool timeout = true;            // under `timeout 60`
};

struct SimhostResult {
    int status = -1;  // the exit status; -1 when a signal ended it
    std::string out, err;
};

inline SimhostResult runSimhost(const SimhostCall& c) {
    const std::string out = c.stdoutFile.empty() ? scratchFile("stdout") : c.stdoutFile;
    const std::string err = scratchFile("stderr");
    std::vector<std::string> words;
    if (c.timeout) words = {"timeout", "60"};
    words.push_back(std::string(EMT_BIN_DIR) + "/simhost");
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // A command wrongly accepted writes its files there, never beside the tests.
    const std::string dir = c.dir.empty() ? ScratchDir::path() : c.dir;
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        const int in = open("/dev/null", O_RDONLY);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || o < 0 || e < 0) _exit(126);
        dup2(in, 0), dup2(o, 1), dup2(e, 2);
        close(in), close(o), close(e);
        if (c.closeStdout) close(1);
        if (c.closeStderr) close(2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int rc = 0;
    if (pid < 0 || waitpid(pid, &rc, 0) != pid) return {};
    SimhostResult r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = c.stdoutFile.empty() ? readWholeFile(out) : "";
    r.err = readWholeFile(err);
    return r;
}

inline SimhostResult runSimhost(const std::vector<std::string>& args, const std::string& dir = "") {
    SimhostCall c;
    c.args = args;
    c.dir = dir;
    return runSimhost(c);
}

// What a folder holds, to show that a command changed nothing in it: each
// entry under it with its kind, a file's bytes and a link's target.
inline std::map<std::string, std::string> folderContents(const std::string& dir) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> all;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(e.path(), dir).string();
        const fs::file_status st = e.symlink_status();
        if (fs::is_symlink(st)) all[name] = "link to " + fs::read_symlink(e.path()).string();
        else if (fs::is_regular_file(st)) all[name] = "file " + readWholeFile(e.path().string());
        else if (fs::is_directory(st)) all[name] = "folder";
        else all[name] = "other";
    }
    return all;
}

inline size_t lineCount(const std::string& s) {
    size_t n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

}  // namespace testsupport
