#include <simhost/Text.h>

#include <sys/stat.h>

#ifdef _WIN32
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

#include <simhost/Loader.h>
#include <simhost/Paths.h>

namespace simhost {

namespace {

// The token read by strtod into `x`, errno set by it; false where it does not
// read whole. Any length: strtod reads a long token in time linear in its length.
bool readWhole(std::string_view token, double& x) {
    if (token.empty()) return false;
    const std::string s(token);  // strtod needs a terminated string
    errno = 0;
    char* end = nullptr;
    x = std::strtod(s.c_str(), &end);
    return end == s.c_str() + s.size();
}

// The file opened for reading, without waiting (null, errno set, where it cannot be).
FILE* openWithoutWaiting(const std::string& path) {
#ifdef _WIN32
    return _wfopen(widen(path).c_str(), L"rb");
#else
    // Non-blocking, so that a FIFO put in the file's place since is not waited on either.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    FILE* f = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    if (fd >= 0 && !f) ::close(fd);
    return f;
#endif
}

// Whether what was opened is a regular file, and its size in bytes; a regular
// file reads blocking from here on.
bool openedRegular(FILE* f, uint64_t& size) {
#ifdef _WIN32
    struct _stat64 st {};
    const bool regular = _fstat64(_fileno(f), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
#else
    struct stat st {};
    const bool regular = ::fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
    if (regular) ::fcntl(fileno(f), F_SETFL, ::fcntl(fileno(f), F_GETFL) & ~O_NONBLOCK);
#endif
    size = static_cast<uint64_t>(st.st_size);
    return regular;
}

// The file's bytes into `text`, up to the first read past kMaxInputBytes (a
// file that grew while being read); false where a read failed.
bool readAll(FILE* f, std::string& text) {
    text.clear();
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        text.append(buf, n);
        if (text.size() > kMaxInputBytes) break;
    }
    return std::ferror(f) == 0;
}

// The refusal of a file beyond kMaxInputBytes.
std::string tooLarge(const std::string& quoted) {
    return quoted + " is larger than " + std::to_string(kMaxInputBytes >> 20) + " MB";
}

// `s` with control bytes shown as \xNN, at most `shown` of its characters.
std::string escaped(std::string_view s, size_t shown = std::string_view::npos) {
    std::string out;
    for (size_t i = 0; i < s.size() && i < shown; ++i) {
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
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}

bool parseNumber(std::string_view token, double& out) {
    double x;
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
    if (r.ec != std::errc() || r.ptr != b) return false;
    out = v;
    return true;
}

int64_t wholeOr(double v, int64_t fallback) {
    // 2^63 is exact in double; every double below it in magnitude converts.
    if (!(v > -9223372036854775808.0 && v < 9223372036854775808.0)) return fallback;
    return static_cast<int64_t>(v);
}

bool refuseWith(std::string& error, const std::string& why) {
    error = why;
    return false;
}

bool readFile(const std::string& path, std::string& text, std::string& error) {
    const std::string quoted = "'" + quotePath(path) + "'";
    // The kind first, without opening: opening a FIFO would wait for a writer.
    const PathIdentity id = identify(path);
    if (id.kind == PathIdentity::Kind::Missing) {
        const bool absent = id.error == 0 || id.error == ENOENT || id.error == ENOTDIR;
        return refuseWith(error, "cannot open " + quoted + (absent ? ": it does not exist" : systemReason(id.error)));
    }
    if (id.kind != PathIdentity::Kind::Regular)
        return refuseWith(error, quoted + " is " + kindName(id.kind) + ", not a file it can read");
    FILE* f = openWithoutWaiting(path);
    if (!f) return refuseWith(error, "cannot open " + quoted + " (" + std::strerror(errno) + ")");
    uint64_t size = 0;
    const bool regular = openedRegular(f, size);
    // The file opened must be the one that was checked, and no output.
    const std::string replaced = regular ? admitOpened(path, identifyOpened(fileno(f))) : "";
    if (!regular || size > kMaxInputBytes || !replaced.empty()) {
        std::fclose(f);
        return refuseWith(error, !replaced.empty() ? replaced
                                 : regular         ? tooLarge(quoted)
                                                   : quoted + " is not a file it can read");
    }
    const bool read = readAll(f, text);
    std::fclose(f);
    if (!read) return refuseWith(error, "cannot read " + quoted);
    if (text.size() > kMaxInputBytes) return refuseWith(error, tooLarge(quoted));
    return true;
}

bool readTextFile(const std::string& path, std::string& text, std::string& error) {
    if (!readFile(path, text, error)) return false;
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);  // the byte-order mark some editors write
    return true;
}

std::string quoteInput(std::string_view line) { return escaped(line, kShown) + (line.size() > kShown ? "..." : ""); }

std::string quotePath(std::string_view path) {
    if (path.size() <= kShown) return escaped(path);
    // The whole file name where it leaves 16 characters of the beginning, else the end of it.
    const size_t slash = path.find_last_of("/\\"), name = slash == std::string_view::npos ? path.size() : path.size() - slash;
    const size_t tail = std::min(name, kShown - 3 - 16);
    return escaped(path.substr(0, kShown - 3 - tail)) + "..." + escaped(path.substr(path.size() - tail));
}

int fail(const std::string& line) {
    std::fprintf(stderr, "simhost: %s\n", line.c_str());
    return 2;
}

std::string formatShortest(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

}  // namespace simhost
