// A model library that leaves processes behind, as SIMHOST_TEST_MODEL asks,
// for the tests of how a study's cases end: it exports the entry points of
// every model and leaves its outputs at 0, and
//   leave-init        Init starts a helper process that runs for ever, holding
//                     every descriptor the case had (its report's pipe too)
//   leave-hang-init   ... and then never returns from Init
//   noise-load        writes a line on standard output as it is loaded, before
//                     the case's report
//   join-study-init   Init moves the case process into its parent's (the
//                     study's) process group, then waits as below and never
//                     returns
//   clear-deathsig-init  Init clears the case's death signal (what ends it
//                     with its study), then waits as below and returns
// and, whatever the mode:
//   - as it is loaded, where the file SIMHOST_TEST_SWAP_ARMED exists, it
//     removes that file and renames SIMHOST_TEST_SWAP_FROM onto
//     SIMHOST_TEST_SWAP_TO (a file swapped back under the name it was loaded
//     or read by);
//   - Init waits for a byte on the FIFO SIMHOST_TEST_GO where it exists, and
//     then removes it (so only the first case to come waits).
// Before Init returns or hangs it appends "<pid> case\n" (and, where it
// leaves one, "<helper pid> helper\n") to the file SIMHOST_TEST_STAMP, so
// that the test can look for both processes afterwards.
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "TestModelExports.h"

namespace {

bool mode(const char* m) {
    const char* e = std::getenv("SIMHOST_TEST_MODEL");
    return e && std::strcmp(e, m) == 0;
}

void stamp(pid_t pid, const char* what) {
    const char* path = std::getenv("SIMHOST_TEST_STAMP");
    if (!path) return;
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%ld %s\n", static_cast<long>(pid), what);
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    [[maybe_unused]] const ssize_t w = write(fd, line, static_cast<size_t>(n));
    close(fd);
}

__attribute__((constructor)) void loaded() {
    const char* armed = std::getenv("SIMHOST_TEST_SWAP_ARMED");
    const char* from = std::getenv("SIMHOST_TEST_SWAP_FROM");
    const char* to = std::getenv("SIMHOST_TEST_SWAP_TO");
    if (armed && from && to && unlink(armed) == 0) std::rename(from, to);
    if (!mode("noise-load")) return;
    const char noise[] = "the library says hello\n";
    [[maybe_unused]] const ssize_t w = write(STDOUT_FILENO, noise, sizeof noise - 1);
}

int32_t init() {
    const bool joins = mode("join-study-init"), clears = mode("clear-deathsig-init");
    if (joins) setpgid(0, getpgid(getppid()));
    if (clears) prctl(PR_SET_PDEATHSIG, 0);
    if (joins || clears) stamp(getpid(), "case");
    if (const char* go = std::getenv("SIMHOST_TEST_GO")) {
        const int fd = open(go, O_RDONLY | O_CLOEXEC);
        char c;
        if (fd >= 0) [[maybe_unused]] const ssize_t r = read(fd, &c, 1);
        if (fd >= 0) unlink(go), close(fd);
    }
    if (joins)
        for (;;) pause();
    if (!mode("leave-init") && !mode("leave-hang-init")) return 0;
    const pid_t helper = fork();
    if (helper == 0) {
        for (;;) pause();
    }
    stamp(getpid(), "case");
    stamp(helper, "helper");
    if (mode("leave-hang-init"))
        for (;;) pause();
    return 0;
}

int32_t step(double) { return 0; }

int32_t terminate() { return 0; }

}  // namespace

TEST_MODEL_EXPORTS()
