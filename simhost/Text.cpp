/*
 * Turns numbers into text and back, shortens outside text for messages, and sends error lines out.
 * Both floating-point readers go through readWhole, which leaves its errno for parseNumber to
 * judge, while parseInt64 uses from_chars. utf8At decodes one character; utf8Count and utf8Prefix
 * step with it, and quoteInput and quotePath cut by their counts before escaping what remains.
 * fail goes through sayLine, which hands the line to the writer held in g_errorWriter, or to
 * stderr while that is null.
 */
#include <simhost/Text.h>

#include <sys/stat.h>

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>


namespace simhost {

namespace {

// The token read by strtod into `x`, errno set by it; false where it does not
// read whole. Any length: strtod reads a long token in time linear in its length.
bool readWhole(std::string_view token, double& x) {
    if (token.empty()) return false;
    const std::string s(token);  // strtod needs a terminated string
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // mislead parseNumber.
    errno = 0;
    char* end = nullptr;
    x = std::strtod(s.c_str(), &end);
    return end == s.c_str() + s.size();
}

// `s` with control bytes shown as \xNN.
std::string escaped(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test below
        // 0x20; unsigned, the bytes of UTF-8 characters go through unchanged.
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Counted in characters before escaping: a control byte counts as one here but prints as four,
// such as \x0A.
constexpr size_t kShown = 80;

}  // namespace

void appendG(std::string& out, double v, int digits) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits);
    out.append(buf, r.ptr);
}

std::string formatG(double v, int digits) {
    std::string s;
    appendG(s, v, digits);
    return s;
}

std::string formatF(double v, int decimals) {
    // Fixed notation of a large double needs up to 309 digits before the point.
    char buf[400];
    // At the largest magnitude, a sign, 309 digits and the point take 311 of the 400 characters,
    // leaving 89 for decimals.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}

bool parseNumber(std::string_view token, double& out) {
    double x;
    // An overflow such as 1e999 comes back from strtod as infinity, so the finite test refuses it
    // too. `out` keeps its old value on every refusal.
    if (!readWhole(token, x) || !std::isfinite(x)) return false;
    // ERANGE on a finite result is an underflow: the subnormal or zero is the number.
    if (errno == ERANGE && std::fabs(x) >= std::numeric_limits<double>::min()) return false;
    out = x;
    return true;
}

bool isNonFiniteToken(std::string_view token) {
    double x;
    return readWhole(token, x) && !std::isfinite(x);
}

bool parseInt64(std::string_view token, int64_t& out) {
    const char* a = token.data();
    const char* b = a + token.size();
    if (a != b && *a == '+') ++a;  // from_chars takes '-' only
    if (a == b) return false;
    int64_t v = 0;
    const auto r = std::from_chars(a, b, v, 10);
    // Leftover text, as in "12x", stops r.ptr short of the end; a value beyond 64 bits sets r.ec.
    if (r.ec != std::errc() || r.ptr != b) return false;
    out = v;
    return true;
}

// The range test is negated because NaN fails both comparisons and so takes the fallback.
int64_t wholeOr(double v, int64_t fallback) {
    // 2^63 is exact in double; every double below it in magnitude converts.
    if (!(v > -9223372036854775808.0 && v < 9223372036854775808.0)) return fallback;
    return static_cast<int64_t>(v);
}

bool refuseWith(std::string& error, const std::string& why) {
    error = why;
    return false;
}

size_t utf8At(std::string_view s, size_t i, std::uint32_t& cp) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    const unsigned c = p[i];
    const int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    std::uint32_t v = len == 1 ? c : len == 2 ? (c & 0x1f) : len == 3 ? (c & 0x0f) : (c & 0x07);
    // The length is checked before any continuation byte is read, so a character cut off at the
    // end of `s` causes no read past it.
    bool ok = len > 0 && i + size_t(len) <= n;
    for (int k = 1; ok && k < len; ++k) {
        ok = (p[i + k] & 0xc0) == 0x80;
        v = (v << 6) | (p[i + k] & 0x3f);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not text.
    static constexpr std::uint32_t kMinOf[5] = {0, 0, 0x80, 0x800, 0x10000};
    // Bytes E2 82 AC give 0x2, then 0x82, then 0x20AC, which is at least 0x800 and passes; C0 80
    // gives 0, below 0x80, and is refused.
    ok = ok && v >= kMinOf[len] && !(v >= 0xd800 && v <= 0xdfff) && v <= 0x10ffff;
    cp = ok ? v : kNotText;
    // A step of at least one byte keeps the loops over utf8At moving through malformed text.
    return ok ? size_t(len) : 1;
}

size_t utf8Count(std::string_view s) {
    size_t count = 0;
    std::uint32_t cp;
    for (size_t i = 0; i < s.size(); i += utf8At(s, i, cp)) ++count;
    return count;
}

// With fewer than `chars` characters this returns s.size(), which is how quoteInput knows that
// nothing was cut.
size_t utf8Prefix(std::string_view s, size_t chars) {
    size_t i = 0;
    std::uint32_t cp;
    for (; i < s.size() && chars > 0; --chars) i += utf8At(s, i, cp);
    return i;
}

std::string quoteInput(std::string_view line) {
    const size_t cut = utf8Prefix(line, kShown);
    return escaped(line.substr(0, cut)) + (cut < line.size() ? "..." : "");
}

std::string quotePath(std::string_view path) {
    const size_t chars = utf8Count(path);
    if (chars <= kShown) return escaped(path);
    // The whole file name where it leaves 16 characters of the beginning, else the end of it.
    const size_t slash = path.find_last_of("/\\");
    const size_t name = slash == std::string_view::npos ? chars : utf8Count(path.substr(slash));
    // `name` counts the separator too. For 100 characters ending in a 20-character name, the tail
    // is 20 and the beginning 80 - 3 - 20 = 57; a name of 70 is held to its last 61, leaving 16.
    const size_t tail = std::min(name, kShown - 3 - 16);
    return escaped(path.substr(0, utf8Prefix(path, kShown - 3 - tail))) + "..." +
           escaped(path.substr(utf8Prefix(path, chars - tail)));
}

namespace {
void (*g_errorWriter)(const std::string& text) = nullptr;
}  // namespace

void setErrorWriter(void (*writer)(const std::string& text)) { g_errorWriter = writer; }

void sayLine(const std::string& line) {
    const std::string text = "simhost: " + line + "\n";
    if (g_errorWriter) g_errorWriter(text);
    else std::fputs(text.c_str(), stderr);
}

int fail(const std::string& line) {
    sayLine(line);
    return exitstatus::kRefused;
}

std::string formatShortest(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

#ifdef _WIN32
std::wstring widen(const std::string& text, unsigned codePage) {
    if (text.empty()) return {};
    // The first call only measures and the second fills. Empty text has returned already, since
    // the call treats a length of zero as an error; with an explicit length, `n` includes no
    // terminator.
    const int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string narrow(const std::wstring& utf16) {
    if (utf16.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

std::string systemMessage(unsigned long code) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system stores its own buffer's address in `text`, hence the cast
    // and the LocalFree. IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are
    // passed.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string why = n && text ? narrow(std::wstring(text, n)) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == '.')) why.pop_back();
    return why;
}
#endif

}  // namespace simhost
