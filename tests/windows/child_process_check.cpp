// The child processes of simhost on Windows, run under Wine by
// tools/test-windows (the GoogleTest suites are built for Linux only): five
// children of this program, three at a time, each writing 1.5 MB before it
// reads 2 MB of input and echoes it, with an argument that needs quoting on
// the command line; each must give back every byte and its own exit status.
// Then each child's job: a child that starts a process sharing its output
// pipe and exits is done at its exit, with its output and status, and the
// process it started is killed; a child that starts one and never ends is
// timed out, and the process it started is killed with it. And a study
// (`study-check SIMHOST ARGS...`) whose library (leaving_dll) starts a
// process in each case: simhost.exe is run, and every process the library
// stamped must be gone once it has ended. All in one Wine session, so that
// the process ids stay those of the processes stamped.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <simhost/files/ChildProcess.h>
#include <simhost/Loader.h>

namespace {

const std::string kArgument = "an \"argument\" with spaces, quotes and a backslash at the end\\";

int child(int argc, char** argv) {
    simhost::binaryStdio();
    if (argc != 4 || argv[3] != kArgument) return 99;
    const std::string first(1'500'000, 'z');
    std::fwrite(first.data(), 1, first.size(), stdout);
    std::string in;
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, stdin)) > 0;) in.append(buf, n);
    std::fwrite(in.data(), 1, in.size(), stdout);
    return std::stoi(argv[2]);
}

// Starts this program as "sleeper", sharing this process's handles, writes
// its id, then exits with 7 or (with "hang") never ends.
int starter(bool hang) {
    const std::string self = simhost::executablePath();
    std::string cmd = "\"" + self + "\" sleeper";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(self.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return 98;
    std::printf("%lu\n", static_cast<unsigned long>(pi.dwProcessId));
    std::fflush(stdout);
    CloseHandle(pi.hThread), CloseHandle(pi.hProcess);
    if (hang) Sleep(INFINITE);
    return 7;
}

// True when process `id` has ended (or is no longer there): waited for, for
// at most two minutes (a kill takes effect as the system gets to it).
bool ended(unsigned long id) {
    const HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (!h) return true;
    const bool done = WaitForSingleObject(h, 120000) == WAIT_OBJECT_0;
    CloseHandle(h);
    return done;
}

// One child that starts a sleeper: how it ended, and whether the sleeper is gone.
int leftBehind(bool hang) {
    simhost::ChildOutcome got;
    simhost::runChildren(
        1, 1, [&](size_t) { return simhost::ChildJob{{simhost::executablePath(), "starter", hang ? "hang" : "exit"}, ""}; },
        [&](size_t, simhost::ChildOutcome& o) { got = o; }, hang ? 1.0 : 0.0);
    const unsigned long sleeper = std::strtoul(got.output.c_str(), nullptr, 10);
    const bool own = hang ? got.timedOut && !got.exited : !got.timedOut && got.exited && got.exitCode == 7;
    const bool ok = own && sleeper != 0 && ended(sleeper);
    std::printf("a child that starts a process and %s: %s, exit %d, timed out %d, sleeper %lu %s\n",
                hang ? "never ends" : "exits", ok ? "ok" : "WRONG", got.exitCode, int(got.timedOut), sleeper,
                sleeper && ended(sleeper) ? "gone" : "still running");
    return ok ? 0 : 1;
}

// Runs simhost with `args`, then checks that every process id in the file
// SIMHOST_TEST_STAMP has ended; simhost's exit status is printed.
int studyCheck(int argc, char** argv) {
    std::string cmd;
    for (int i = 2; i < argc; ++i) cmd += std::string(i > 2 ? " " : "") + "\"" + argv[i] + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(argv[2], cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return 97;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread), CloseHandle(pi.hProcess);
    std::ifstream stamps(std::getenv("SIMHOST_TEST_STAMP"));
    int stamped = 0, left = 0;
    for (unsigned long id; stamps >> id;) ++stamped, left += ended(id) ? 0 : 1;
    std::fprintf(stderr, "simhost exit %lu, %d processes started by the library, %d still running\n",
                 static_cast<unsigned long>(code), stamped, left);
    return stamped > 0 && left == 0 ? static_cast<int>(code) : 96;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "child") return child(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "sleeper") Sleep(INFINITE);
    if (argc > 2 && std::string(argv[1]) == "starter") return starter(std::string(argv[2]) == "hang");
    if (argc > 2 && std::string(argv[1]) == "study-check") return studyCheck(argc, argv);
    std::string input(2'000'000, '\0');
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>(i % 251);  // CR, LF and ^Z included
    int bad = 0;
    simhost::runChildren(
        5, 3,
        [&](size_t i) {
            return simhost::ChildJob{{simhost::executablePath(), "child", std::to_string(10 + i), kArgument}, input};
        },
        [&](size_t i, simhost::ChildOutcome& o) {
            const bool ok = o.started && o.exited && o.exitCode == static_cast<int>(10 + i) &&
                            o.output == std::string(1'500'000, 'z') + input;
            std::printf("child %zu: %s, exit %d, %zu bytes back%s%s\n", i, o.started ? "started" : "not started",
                        o.exitCode, o.output.size(), ok ? "" : ": WRONG ", o.error.c_str());
            bad += ok ? 0 : 1;
        });
    bad += leftBehind(false);
    bad += leftBehind(true);
    return bad == 0 ? 0 : 1;
}
