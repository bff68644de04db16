#include <simhost/files/StandardStreams.h>

#include <cerrno>
#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#endif

#include <simhost/files/FileSystem.h>
#include <simhost/files/Interrupt.h>
#include <simhost/files/OutputFile.h>
#include <simhost/Text.h>

namespace simhost {

namespace {

// The first loss: what, on which descriptor (1, 2), why (" (No space left on
// device)"), and the signal that cut it (0: none).
struct Loss {
    std::string what;
    int fd = 0;
    std::string reason;
    int cut = 0;
};
Loss g_loss;
bool g_lost[3] = {false, false, false};  // a stream that lost a text takes no more
std::string g_written;                   // the outputs put in place

// All of `text` on `fd`; false with `code` at the first write that failed.
bool writeAll(int fd, std::string_view text, int& code) {
    for (size_t at = 0; at < text.size();) {
        const long n = sys::writeToPipe(fd, text.data() + at, text.size() - at, interruptWake());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            code = n < 0 ? errno : EIO;
            return false;
        }
        at += static_cast<size_t>(n);
    }
    return true;
}

#ifdef _WIN32
// A stream in text mode has its line ends written as the C library would
// (CR LF): by the C library's own write, but for a pipe, which is written
// through its handle (sys::writeToPipe).
std::string asWritten(int fd, std::string_view text) {
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_PIPE) return std::string(text);
    const int mode = _setmode(fd, _O_BINARY);
    if (mode != -1) _setmode(fd, mode);
    if (mode == -1 || (mode & _O_BINARY)) return std::string(text);
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}
#endif

void writeError(const std::string& text) { writeStandard(stderr, text, "a line of simhost's"); }

const char* streamName(int fd) { return fd == 2 ? "standard error" : "standard output"; }

}  // namespace

void routeStandardText() { setErrorWriter(writeError); }

bool writeStandard(FILE* stream, std::string_view text, const std::string& what) {
    const int fd = stream == stderr ? 2 : 1;
    if (g_lost[fd]) return false;
    int code = 0;
    // A descriptor closed when the command started holds the null device
    // (OutputFile.h's ensureStandardDescriptors), which no reader reads.
    const bool closed = !text.empty() && closedAtStart(fd);
    // What stdio holds of the stream goes first, in its order.
    bool ok = !closed && (std::fflush(stream) == 0 || ((code = errno), false));
#ifdef _WIN32
    ok = ok && writeAll(_fileno(stream), asWritten(_fileno(stream), text), code);
#else
    ok = ok && writeAll(fd, text, code);
    if (!ok && code == EPIPE && closedOutputEnds()) endAtClosedOutput();
#endif
    if (ok) return true;
    g_lost[fd] = true;
    if (g_loss.what.empty())
        g_loss = {what, fd, closed ? " (it was closed when simhost started)" : sys::systemReason(code),
                  code == ECANCELED ? interruptSignal() : 0};
    return false;
}

bool standardCut() { return g_loss.cut != 0; }

void noteOutputsWritten(const std::string& options) { g_written = options; }

int endCommand(int status) {
    const bool errorLost = g_lost[2] || std::ferror(stderr);
    if (g_loss.what.empty() && !errorLost) return status;
    const std::string written = g_written.empty() ? "" : "; the outputs named by " + g_written + " were written";
    if (g_loss.cut) {
        if (status >= exitstatus::kBySignal) return status;  // its own line said where it was cut
        sayLine(signalName(g_loss.cut) + ": " + g_loss.what + " was cut as it waited for the reader of " +
                streamName(g_loss.fd) + written);
        return exitstatus::kBySignal + g_loss.cut;
    }
    // Where standard error failed, the exit status alone says it.
    if (g_loss.fd == 1 && !errorLost)
        sayLine(g_loss.what + " could not be written to standard output" + g_loss.reason + written);
    const bool done = status == exitstatus::kDone || status == exitstatus::kCaseNotRun ||
                      status == exitstatus::kTripped || status == exitstatus::kNonFinite;
    return done ? exitstatus::kOutputFailed : status;
}

}  // namespace simhost
