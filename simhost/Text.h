// The small text and number helpers of simhost, one of each: numbers written
// with std::to_chars, numbers read strictly, messages quoting input and paths,
// the one-line error of a command, and the UTF-16 conversions of Windows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace simhost {

// `v` as printf's "%.<digits>g" writes it (byte for byte), through std::to_chars.
std::string formatG(double v, int digits);
// `v` as printf's "%.<decimals>f" writes it.
std::string formatF(double v, int decimals);
// Appends formatG(v, digits) to `out` without a temporary string.
void appendG(std::string& out, double v, int digits);

// A number written out in full, of any length: the whole token is read, NaN, infinities and
// overflow are refused; numbers that underflow to subnormals (or to zero) are
// read as what they are.
bool parseNumber(std::string_view token, double& out);
// The token reads whole as NaN, an infinity or an overflow.
bool isNonFiniteToken(std::string_view token);
// A decimal integer in 64 bits, the whole token, with an optional sign.
bool parseInt64(std::string_view token, int64_t& out);

// A value a model wrote (an output, a state slot) taken as a whole number,
// toward zero; `fallback` for NaN and for values outside the 64-bit range, so
// that no conversion of outside data is undefined.
int64_t wholeOr(double v, int64_t fallback);

// UTF-8 read one character at a time: the bytes of the character at s[i]
// (i < s.size()) and its code point in `cp`; a byte that begins no
// well-formed character is one character alone, with `cp` kNotText.
inline constexpr std::uint32_t kNotText = 0xFFFFFFFF;
size_t utf8At(std::string_view s, size_t i, std::uint32_t& cp);
// The characters of `s`, as utf8At steps through it.
size_t utf8Count(std::string_view s);
// The bytes of the first `chars` characters of `s`: a cut there never falls
// inside a character.
size_t utf8Prefix(std::string_view s, size_t chars);

// A line of outside input quoted in an error: cut to 80 characters ("..."
// marks the cut) and with control bytes shown as \xNN.
std::string quoteInput(std::string_view line);

// A path for people (messages, "written to" lines): control bytes shown as
// \xNN; longer than 80 characters, cut from its middle to 80 ("...") so that
// its beginning and its file name stay (the name's end where the name alone is
// longer than 61). Records and JSON hold whole paths.
std::string quotePath(std::string_view path);

// False, with `why` in `error`: the refusal of a function that reports why.
bool refuseWith(std::string& error, const std::string& why);

// The exit statuses of simhost's commands, each written here once (the help's
// "exit status" and simhost/README.md's "The ways out" say what stays of each).
namespace exitstatus {
constexpr int kDone = 0;             // the run done, every case of a study ran
constexpr int kCaseNotRun = 1;       // a study: a case did not run or went non-finite
constexpr int kRefused = 2;          // the command could not start, an entry point failed
constexpr int kTripped = 3;          // --fail-on-trip, and the model tripped
constexpr int kNonFinite = 4;        // a non-finite quantity stopped the run
constexpr int kOutputFailed = 5;     // an output could not be completed
constexpr int kModelEnded = 6;       // the model library ended the process
constexpr int kModelThreadEndedCase = 7;  // ... from a thread of its own, in a study's case process
constexpr int kNotStarted = 127;     // a child process (a study's case) whose program could not be run, or
                                     // whose parent ended before it could be started, as a shell's 127
constexpr int kBySignal = 128;       // + the signal: a signal ended it (130 SIGINT, 143 SIGTERM, 141 SIGPIPE)
}  // namespace exitstatus

// Writes "simhost: <line>" to standard error and returns exitstatus::kRefused,
// the exit status of a run that could not start.
int fail(const std::string& line);
// Writes "simhost: <line>" to standard error: a warning, a line that says how a command ended.
void sayLine(const std::string& line);
// How the lines of fail() and sayLine reach standard error: stdio's stderr
// until a command sets a writer of its own (files/StandardStreams.h, which
// keeps a failure for the exit status and ends a wait for the reader at a
// signal).
void setErrorWriter(void (*writer)(const std::string& text));

// `v` in the fewest digits that read back as exactly `v` (std::to_chars
// without a precision): a value just beyond a bound never reads as the bound.
std::string formatShortest(double v);

#ifdef _WIN32
// UTF-8 (or the text of another code page) <-> UTF-16 for the wide Windows calls.
std::wstring widen(const std::string& text, unsigned codePage = 65001 /* CP_UTF8 */);
std::string narrow(const std::wstring& utf16);
// The system's text for an error code of GetLastError, without its final period.
std::string systemMessage(unsigned long code);
#endif

}  // namespace simhost
