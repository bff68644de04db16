// A model library for Windows that leaves a process behind, for
// tools/test-windows: it exports the entry points of every model and leaves
// its outputs at 0; its Init starts SIMHOST_TEST_CHILD (a program that runs
// for ever, given the argument "sleeper"), sharing the case's handles (its
// report's pipe too), appends the new process's id and a newline to the file
// SIMHOST_TEST_STAMP, and, with SIMHOST_TEST_MODEL=leave-hang-init, never
// returns. With SIMHOST_TEST_MODEL=wait-init its Init starts nothing: it
// writes "init" and a newline to SIMHOST_TEST_STAMP and returns once the file
// SIMHOST_TEST_GO exists (looked for every 10 ms, for at most five minutes).
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// wait-init: stamps, then waits for SIMHOST_TEST_GO to exist.
int32_t waitInInit() {
    if (const char* stamp = std::getenv("SIMHOST_TEST_STAMP")) {
        if (FILE* f = std::fopen(stamp, "a")) {
            std::fputs("init\n", f);
            std::fclose(f);
        }
    }
    const char* go = std::getenv("SIMHOST_TEST_GO");
    for (int tries = 0; go && tries < 30000 && GetFileAttributesA(go) == INVALID_FILE_ATTRIBUTES; ++tries) Sleep(10);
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
