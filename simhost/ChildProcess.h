// Child processes of simhost (a study's cases): each started with its standard
// input and output on pipes and its standard error shared with simhost's, at
// most N at a time. While a child runs its output is read as it comes, so a
// child may write any amount, and its input is written as it reads it. The
// children end with simhost however it ends: on Linux they are one process
// group and get SIGKILL when simhost dies; on Windows they are in a job
// object that kills them when simhost's last handle to it closes.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace simhost {

struct ChildJob {
    std::vector<std::string> argv;  // argv[0]: path of the program
    std::string input;              // written to its standard input, which is then closed
};

struct ChildOutcome {
    bool started = false;
    std::string error;      // why it did not start
    bool exited = false;    // it returned or called exit (else it was stopped)
    int exitCode = -1;      // its exit status, when it exited
    std::string stoppedBy;  // "signal 11", "exception 0xC0000005", when it did not exit
    bool timedOut = false;  // it ran past the time limit and was killed
    std::string output;     // everything it wrote on its standard output
};

// Runs `count` jobs, job(i) giving the i-th, at most `parallel` at a time,
// starting them in order; done(i, outcome) is called as each one ends. A
// child that runs longer than `timeout` seconds (0: no limit) is killed. A
// SIGINT or SIGTERM (Interrupt.h) is passed on to the running children, no
// more start, and the signal is returned once they have ended; else 0.
int runChildren(size_t count, size_t parallel, const std::function<ChildJob(size_t)>& job,
                const std::function<void(size_t, ChildOutcome&)>& done, double timeout = 0);

// While it lives, this process's standard output goes to its standard error
// (for code, such as a library, that prints on standard output).
class StdoutToStderr {
public:
    StdoutToStderr();
    ~StdoutToStderr();
    StdoutToStderr(const StdoutToStderr&) = delete;
    StdoutToStderr& operator=(const StdoutToStderr&) = delete;

private:
    int saved_ = -1;
};

// Standard input and output carry bytes as they are (no CR added or taken
// away on Windows, no end at a ^Z).
void binaryStdio();

}  // namespace simhost
