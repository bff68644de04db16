// How simhost ends when asked to, or when a model library ends it.
//
// SIGINT and SIGTERM (Ctrl-C, Ctrl-Break and closing the console on Windows)
// only set a flag: a run stops at the end of the step it is in, a study
// forwards the signal to its cases and waits for them. The outputs not yet
// complete are removed (Cleanup.h) and the command exits 128 + the signal
// (130, 143). A second signal while ending removes them and takes the
// signal's default action. A library that ends the process from inside a
// call (exit, quick_exit) is caught by an exit handler that knows a call is in
// progress: the temporaries are removed, one line on standard error says so,
// and the process exits kModelEndedStatus.
#pragma once

#include <string>

namespace simhost {

// The exit status of a process that the model library ended from inside a call.
constexpr int kModelEndedStatus = 6;

// Installs the handlers (once, at the start of main). `immediate`: a study's
// case process, whose only output is its report to the study; a signal
// removes its temporaries and ends it at once by the signal's default action.
void installInterruptHandlers(bool immediate = false);
// The signal that asked the process to end (SIGINT, SIGTERM), or 0.
int interruptSignal();
// "SIGINT", "SIGTERM", "signal N".
std::string signalName(int sig);
// Linux: a descriptor that becomes readable when a signal has come, for
// poll(); -1 where there is none.
int interruptFd();
// Removes the temporaries, says on standard error that the command was cut
// by the signal (`where`: "at t = 0.5 s (step 10000)") and returns its exit
// status, 128 + the signal.
int endInterrupted(const std::string& what, const std::string& where);

// Held around every call into a model library: `call` names the entry point
// ("Init", "Step", "Terminate"), `t` the simulated time of the call.
class ModelCall {
public:
    ModelCall(const char* call, double t);
    ~ModelCall();
    ModelCall(const ModelCall&) = delete;
    ModelCall& operator=(const ModelCall&) = delete;
};

}  // namespace simhost
