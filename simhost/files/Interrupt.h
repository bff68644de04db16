// How simhost ends when asked to, or when a model library ends it.
//
// SIGINT and SIGTERM (Ctrl-C, Ctrl-Break on Windows) only set a flag: a run
// stops at the end of the step it is in, or as Init returns where it came
// during Init (a scenario read from a FIFO or
// standard input is read through poll with interruptFd, which ends the read),
// a study forwards the signal to its cases and waits for them; they are
// unblocked at the start, as their ignoring is overridden. The outputs not yet complete are removed
// (Cleanup.h) and the command exits 128 + the signal (130, 143). Every other
// signal whose default ends the process (SIGHUP, SIGQUIT, SIGUSR1, SIGALRM,
// SIGXCPU, SIGPIPE, SIGABRT, a crash, the real-time signals SIGRTMIN to
// SIGRTMAX, ...; on Windows the console closing, a logoff or a shutdown), and
// a second SIGINT or SIGTERM while ending, removes them and then takes the
// action the signal had before simhost started (its default, or the handler
// of a sanitizer); a signal the process was started with ignored stays
// ignored. A library that ends the process with exit or (not on
// Windows) quick_exit, from inside a call or from a thread of its own while a run is
// in progress or outputs are held, is caught by an exit handler: the
// temporaries are removed, one line on standard error says so, and the
// process exits exitstatus::kModelEnded (Text.h; a study's case process,
// whose status only its study reads, exits kModelThreadEndedCase for a thread's). The handlers act only in the process that
// installed them: a child a library forks ends as it would without them.
#pragma once

#include <cstdint>
#include <string>

namespace simhost {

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
// What a wait for a reader of standard output or error waits on besides
// (FileSystem.h's writeToPipe): interruptFd() on Linux, on Windows an event
// that the first Ctrl-C or Ctrl-Break sets; -1 where there is none.
std::intptr_t interruptWake();
// Removes the temporaries, says on standard error that the command was cut
// by the signal (`where`: "at t = 0.5 s (step 10000)") and returns its exit
// status, 128 + the signal.
int endInterrupted(const std::string& what, const std::string& where);
// From now on `sig` is ignored (SIGXFSZ, so that a write past the file-size
// limit fails with EFBIG), and stays so across library calls. Nothing on Windows.
void ignoreSignal(int sig);
// Standard output, an output of the command ('-'), was closed by its reader
// (`| head`): the command ends as a Unix tool ends there, with no message and
// as SIGPIPE ends a process (status 141): its partial files removed and a
// study's cases killed first, as a cut run leaves them. Linux only; where the
// process was started with SIGPIPE ignored (closedOutputEnds() false) the
// write fails instead (EPIPE), as a Unix tool's does then.
[[noreturn]] void endAtClosedOutput();
// A closed reader of standard output ends the process (SIGPIPE was not
// ignored when it started); false on Windows, where the write fails.
bool closedOutputEnds();

// Held around every call into a model library: `call` names the entry point
// ("Init", "Step", "Terminate"), `t` the simulated time of the call. When it
// ends with `restore` (after Init and Terminate, and every 1024th Step, so
// that the steps are not slowed by the system calls), the signal mask and the
// handlers simhost installed are as they were before the call, whatever the
// library changed, and a study's case has its death signal back. From the
// first such check that finds a handler or the mask changed, the handlers
// found changed and the mask are put back after every call, and the ending
// signals among them are held back during every call (delivered once it
// returns); but a library can still lose one that comes during its call, in
// two ways: setting its action to ignored (the system discards it, blocked or
// not), or putting a handler of its own on it and unblocking it inside the
// call (that handler takes it). So each check that finds an ending signal's
// action changed says so on standard error, once per signal: that such a
// signal may be lost, and which signal still ends the process given the mask
// and the actions the process was started with (one the library was not found
// to change, not blocked nor ignored at start); where none is left, the fault
// signals that still end it so (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP sent
// to it end it as a crash would, the partial files removed), or that none but
// SIGKILL is.
class ModelCall {
public:
    ModelCall(const char* call, double t, bool restore = true);
    ~ModelCall();
    ModelCall(const ModelCall&) = delete;
    ModelCall& operator=(const ModelCall&) = delete;

private:
    bool restore_;
};

// Held from a run's first call into its library to its last: an exit from any
// thread meanwhile ends the process with exitstatus::kModelEnded.
class ModelRun {
public:
    ModelRun();
    ~ModelRun();
    ModelRun(const ModelRun&) = delete;
    ModelRun& operator=(const ModelRun&) = delete;
};

// Held around the renames that put a command's outputs in place: every
// ending signal waits until they are done, so a set of outputs is all new or
// all old (a crash excepted), and so does a library's thread that calls exit
// meanwhile, whose line then names the outputs already new.
class CommitGuard {
public:
    CommitGuard();
    ~CommitGuard();
    // The outputs put in place so far ("--csv 'o.csv', --json 'o.json'").
    void written(const std::string& outputs);
    CommitGuard(const CommitGuard&) = delete;
    CommitGuard& operator=(const CommitGuard&) = delete;

private:
    unsigned char saved_[128];  // the mask before (a sigset_t where there is one)
};

}  // namespace simhost
