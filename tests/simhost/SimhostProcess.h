// Runs the built simhost as a user's shell would start it, but without a
// shell in between: its arguments go as they are (any byte, a newline, an ESC,
// up to the length the system takes for one argument), in a folder of the
// test's own, with standard output or error closed where a case asks for it,
// and with every signal at its default action and none blocked, whatever the
// test process was started with (nohup's ignored SIGHUP, the ignored SIGINT
// and SIGQUIT of a script's background job). It is waited for: a slow machine
// makes it slow, never wrong. Only a command that never ends (a wait on a FIFO
// no one opens) meets the test's limit, kChildLimitSeconds, far beyond any
// run's time however loaded the machine: it is then killed and the test fails
// saying so, by the command's name, not with what the cut-off command had
// written.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ChildWait.h"
#include "Scratch.h"

namespace testsupport {

struct SimhostCall {
    std::vector<std::string> args;  // after "simhost" (after `program` where one is given)
    std::string program;            // what is started: "" for the built simhost, else this file's path
    std::string dir;                // the working folder ("": the test process's scratch folder)
    bool closeStdout = false, closeStderr = false;
    std::string stdoutFile;         // standard output goes here instead of being captured
    std::string stdinFile;          // standard input comes from this file (else the null device)
    bool stdinPipe = false;         // ... or from a pipe carrying `input` (at most 64 KiB, what a pipe holds)
    std::string input;
    bool inputStaysOpen = false;    // the pipe's writing end is held open until the command has ended
    bool timeout = true;            // under the test's limit (kChildLimitSeconds), else kSlowChildLimitSeconds
};

struct SimhostResult {
    int status = -1;  // the exit status; -1 when a signal ended it
    bool killedByLimit = false;  // it met the test's limit and was killed (the test has failed)
    std::string out, err;
    std::string unread;  // what it left unread of its input pipe
};

// Longer than any command of the tests takes on a machine however busy, and
// shorter than the test runner's own limit for one test, so that a command
// that would wait for ever is named here.
constexpr int kChildLimitSeconds = 300;
// The limit of a command that may take minutes under a sanitizer on a busy
// machine (a study of seconds of simulated time): the test runner's own limit
// for a whole binary.
constexpr int kSlowChildLimitSeconds = 1200;

inline SimhostResult runSimhost(const SimhostCall& c) {
    const std::string out = c.stdoutFile.empty() ? scratchFile("stdout") : c.stdoutFile;
    const std::string err = scratchFile("stderr");
    std::vector<std::string> words;
    words.push_back(c.program.empty() ? std::string(EMT_BIN_DIR) + "/simhost" : c.program);
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // A command wrongly accepted writes its files there, never beside the tests.
    const std::string dir = c.dir.empty() ? ScratchDir::path() : c.dir;
    int pipeFds[2] = {-1, -1};
    if (c.stdinPipe) {
        if (c.input.size() > 65536 || pipe2(pipeFds, O_CLOEXEC) != 0 ||
            write(pipeFds[1], c.input.data(), c.input.size()) != static_cast<ssize_t>(c.input.size())) {
            ADD_FAILURE() << "the input pipe cannot carry " << c.input.size() << " bytes";
            return {};
        }
    }
    const std::string inputFile = c.stdinFile.empty() ? "/dev/null" : c.stdinFile;
    const pid_t pid = fork();
    if (pid == 0) {
        defaultSignals();
        if (chdir(dir.c_str()) != 0) _exit(126);
        const int in = c.stdinPipe ? dup(pipeFds[0]) : open(inputFile.c_str(), O_RDONLY);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || o < 0 || e < 0) _exit(126);
        dup2(in, 0), dup2(o, 1), dup2(e, 2);
        close(in), close(o), close(e);
        if (c.closeStdout) close(1);
        if (c.closeStderr) close(2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (c.stdinPipe && !c.inputStaysOpen) close(pipeFds[1]), pipeFds[1] = -1;
    int rc = 0;
    if (pid < 0) return {};
    SimhostResult r;
    const int limit = c.timeout ? kChildLimitSeconds : kSlowChildLimitSeconds;
    const bool ended = waitForChild(pid, limit, rc);
    if (c.stdinPipe) {
        // What the command left of its input, read back once it has ended.
        fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
        char buf[4096];
        for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) r.unread.append(buf, static_cast<size_t>(n));
        for (int fd : pipeFds)
            if (fd >= 0) close(fd);
    }
    if (!ended) {
        std::string command = c.program.empty() ? "simhost" : c.program;
        for (const std::string& a : c.args) command += " " + a;
        r.killedByLimit = true;
        ADD_FAILURE() << "'" << command << "' was still running after " << limit
                      << " s, the test's limit for a command that never ends, and was killed";
        return r;
    }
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

// Runs `command` with /bin/sh in the test process's working folder, started
// and waited for as runSimhost starts simhost: for a test that gives simhost
// its arguments as a line of shell words, with the redirections and the
// variables of that line. `slow`: a command that may take minutes under a
// sanitizer on a busy machine (a study), under kSlowChildLimitSeconds.
inline SimhostResult runShellCommand(const std::string& command, bool slow = false) {
    SimhostCall c;
    c.program = "/bin/sh";
    c.args = {"-c", command};
    c.dir = std::filesystem::current_path().string();
    c.timeout = !slow;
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
