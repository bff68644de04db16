// What a model library writes to the process's standard output while the host
// calls it. The libraries write their console texts raw (some in GBK, code page
// 936) and interleaved with the host's own output; the host captures those
// bytes around the entry points that print, decodes them and shows them as
// UTF-8 lines marked with the model's name on standard error.
//
// Which entry points print: Terminate always (Quellmark and Tarnveil write
// their GBK termination text), Init when it refuses its arguments or cannot
// create an instance (all three; Tarnveil also when it cannot open its log
// files, Morrowfen when the channel counts differ from its own), and Step when
// it refuses its arguments (all three) and, for Tarnveil, during the first
// simulated second when the state buffer was changed behind its back.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace simhost {

// Captures file descriptor 1 between begin() and end(): the bytes written in
// between (through stdout or fd 1) go to a temporary file instead of the
// terminal. One capture serves a whole run; each end() returns what was
// written since its begin().
class ConsoleCapture {
public:
    ConsoleCapture() = default;
    ~ConsoleCapture();  // restores fd 1 if a capture is open
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    // Flushes stdout and points fd 1 at the capture file. False with a one-line
    // `error` when no temporary file can be made (fd 1 is then left as it was).
    bool begin(std::string& error);
    // Flushes stdout, points fd 1 back where it was and returns the bytes written
    // since begin() (empty when begin() was not called or failed).
    std::string end();
    bool active() const { return saved_ >= 0; }

private:
    FILE* file_ = nullptr;
    int saved_ = -1;   // the original fd 1 while a capture is open
    long offset_ = 0;  // bytes of the capture file already returned
};

// GBK (code page 936) bytes as UTF-8. ASCII stays as it is; a byte sequence
// that is not GBK becomes U+FFFD.
std::string gbkToUtf8(const std::string& bytes);

// The captured bytes as text lines: decoded from GBK, split at line ends (\n,
// \r\n, a lone \r), empty lines dropped, control characters other than tab
// shown as \xNN.
std::vector<std::string> consoleText(const std::string& bytes);

// The same lines for standard error, each "<model>: <text>".
std::vector<std::string> consoleLines(const std::string& model, const std::string& bytes);

// Writes decoded lines (consoleText) to `out`, each "<model>: <text>".
void printConsoleText(const std::string& model, const std::vector<std::string>& lines, FILE* out = stderr);

}  // namespace simhost
