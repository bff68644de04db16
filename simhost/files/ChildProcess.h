// Child processes of simhost (a study's cases): each started with its standard
// input and output on pipes and its standard error shared with simhost's, at
// most N at a time. While a child runs its output is read as it comes, so a
// child may write any amount, and its input is written as it reads it. Each
// child and whatever it starts are one process group (a job object on
// Windows), killed as one, and the child by its pid too (it may have moved
// itself into another group): at its time limit, by a signal passed on, and,
// what it left running, once it has ended. A child is done when it has ended,
// not when its output pipe closes (a process it left may hold that open):
// what the pipe then holds is taken and the rest of the group killed. The
// children end with simhost however it ends: on Linux a signal that ends
// simhost kills them first (Cleanup.h), and each gets SIGKILL when simhost
// dies (its death signal; a case whose library cleared it gets it back when
// the library's call returns, and ends then if simhost is gone); what a child
// started outlives a simhost killed by SIGKILL, which has no time to kill the
// group. On Windows their jobs kill them, and all they started, when
// simhost's handles to them close.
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
    bool timedOut = false;  // it was still running at its time limit, and that kill ended it
    std::string output;     // everything it wrote on its standard output
};

// Runs `count` jobs, job(i) giving the i-th, at most `parallel` at a time,
// starting them in order; done(i, outcome) is called as each one ends. A
// child still running `timeout` seconds after its start (0: no limit) is
// killed with its group; one that ended first keeps its outcome. A SIGINT or
// SIGTERM (Interrupt.h) is passed on to the running children's groups, no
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
