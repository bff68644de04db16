// A model library for Windows that leaves a process behind, for
// tools/test-windows: it exports the entry points of every model and leaves
// its outputs at 0; its Init starts SIMHOST_TEST_CHILD (a program that runs
// for ever, given the argument "sleeper"), sharing the case's handles (its
// report's pipe too), appends the new process's id and a newline to the file
// SIMHOST_TEST_STAMP, and, with SIMHOST_TEST_MODEL=leave-hang-init, never
// returns. With SIMHOST_TEST_MODEL=wait-init its Init starts nothing: it
// writes "init" and a newline to SIMHOST_TEST_STAMP and returns once the file
// SIMHOST_TEST_GO exists (looked for every 10 ms, for at most five minutes);
// with SIMHOST_TEST_CTRL_C set as well, not before the process's console
// handlers have all had a Ctrl-C (each wait at most five minutes), so that
// simhost's own handler has seen it before Init returns: the handler this
// library adds runs first and passes it on, and the thread that runs them ends
// after the last.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

HANDLE g_ctrlSeen = nullptr;    // set by the handler below
HANDLE g_ctrlThread = nullptr;  // the thread that runs the console handlers

BOOL WINAPI onConsole(DWORD type) {
    if (type == CTRL_C_EVENT && !g_ctrlThread) {
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &g_ctrlThread, SYNCHRONIZE,
                        FALSE, 0);
        SetEvent(g_ctrlSeen);
    }
    return FALSE;  // on to the next handler: simhost's
}

// wait-init: stamps, then waits for SIMHOST_TEST_GO to exist (and for a Ctrl-C
// to have reached every handler, with SIMHOST_TEST_CTRL_C).
int32_t waitInInit() {
    const bool ctrlC = std::getenv("SIMHOST_TEST_CTRL_C") != nullptr;
    if (ctrlC) {
        g_ctrlSeen = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        SetConsoleCtrlHandler(onConsole, TRUE);
    }
    if (const char* stamp = std::getenv("SIMHOST_TEST_STAMP")) {
        if (FILE* f = std::fopen(stamp, "a")) {
            std::fputs("init\n", f);
            std::fclose(f);
        }
    }
    const char* go = std::getenv("SIMHOST_TEST_GO");
    for (int tries = 0; go && tries < 30000 && GetFileAttributesA(go) == INVALID_FILE_ATTRIBUTES; ++tries) Sleep(10);
    if (ctrlC && WaitForSingleObject(g_ctrlSeen, 300000) == WAIT_OBJECT_0 && g_ctrlThread)
        WaitForSingleObject(g_ctrlThread, 300000);
    return 0;
}

int32_t init() {
    const char* mode = std::getenv("SIMHOST_TEST_MODEL");
    if (mode && std::strcmp(mode, "wait-init") == 0) return waitInInit();
    const char* child = std::getenv("SIMHOST_TEST_CHILD");
    if (!child) return 0;
    std::string cmd = std::string("\"") + child + "\" sleeper";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(child, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return 0;
    if (const char* stamp = std::getenv("SIMHOST_TEST_STAMP")) {
        if (FILE* f = std::fopen(stamp, "a")) {
            std::fprintf(f, "%lu\n", static_cast<unsigned long>(pi.dwProcessId));
            std::fclose(f);
        }
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (mode && std::strcmp(mode, "leave-hang-init") == 0) Sleep(INFINITE);
    return 0;
}

}  // namespace

#define EXPORTS(Name)                                                                                          \
    extern "C" __declspec(dllexport) int32_t Init##Name##DLL(void** handle, int32_t, int32_t, int32_t, double*, \
                                                             double*, double*, int32_t, char*, double, double) { \
        static int h;                                                                                          \
        *handle = &h;                                                                                          \
        return init();                                                                                         \
    }                                                                                                          \
    extern "C" __declspec(dllexport) int32_t Step##Name##DLL(void*, int32_t, const double*, double*, int32_t,  \
                                                             char*, double) {                                  \
        return 0;                                                                                              \
    }                                                                                                          \
    extern "C" __declspec(dllexport) int32_t Terminate##Name##DLL(void*) { return 0; }

EXPORTS(Quellmark)
EXPORTS(Tarnveil)
EXPORTS(Morrowfen)
