#include <simhost/files/FileRead.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <simhost/files/FileSystem.h>
#include <simhost/files/Interrupt.h>
#include <simhost/files/PathCheck.h>
#include <simhost/Text.h>

namespace simhost {

using sys::systemReason;

namespace {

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

}  // namespace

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

namespace {

// The byte-order mark some editors write, skipped.
void skipByteOrderMark(std::string& text) {
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
}

}  // namespace

bool readTextFile(const std::string& path, std::string& text, std::string& error) {
    if (!readFile(path, text, error)) return false;
    skipByteOrderMark(text);
    return true;
}

std::string streamName(const std::string& path) { return path == "-" ? "<stdin>" : quotePath(path); }

#ifdef _WIN32

bool readTextStream(const std::string& path, std::string& text, std::string& error) {
    if (path != "-" && identify(path).kind != PathIdentity::Kind::Fifo) return readTextFile(path, text, error);
    const std::string quoted = path == "-" ? std::string("<stdin>") : "'" + quotePath(path) + "'";
    FILE* f = stdin;
    if (path != "-") {
        f = _wfopen(widen(path).c_str(), L"rb");
        if (!f) return refuseWith(error, "cannot open " + quoted + " (" + std::strerror(errno) + ")");
        // The pipe opened must be the one that was checked.
        if (const std::string replaced = admitOpened(path, identifyOpened(fileno(f))); !replaced.empty()) {
            std::fclose(f);
            return refuseWith(error, replaced);
        }
    }
    const bool read = readAll(f, text);
    if (f != stdin) std::fclose(f);
    if (!read) return refuseWith(error, "cannot read " + quoted);
    if (interruptSignal()) return refuseWith(error, quoted + " was not read to its end: the run was cut");
    if (text.size() > kMaxInputBytes) return refuseWith(error, tooLarge(quoted));
    skipByteOrderMark(text);
    return true;
}

#else

namespace {

// What `fd` holds, read as it comes to its end, each wait a poll together
// with the signal descriptor (Interrupt.h), so that a SIGINT or SIGTERM
// while a writer keeps the stream open, or before one comes, ends the read
// at once. A FIFO is opened non-blocking; standard input is never made so,
// since its open file is shared with whatever started simhost, and is read
// only once the poll says it has bytes or its end. False with `code` where a
// read failed, and where a signal came (`code` 0).
bool readPolled(int fd, std::string& text, int& code) {
    text.clear();
    char buf[65536];
    for (;;) {
        if (interruptSignal()) return code = 0, false;
        pollfd p[2] = {{fd, POLLIN, 0}, {interruptFd(), POLLIN, 0}};
        const int n = ::poll(p, interruptFd() >= 0 ? 2 : 1, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return code = errno, false;
        if (interruptSignal()) return code = 0, false;
        if (!p[0].revents) continue;
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got < 0) return code = errno, false;
        if (got == 0) return true;
        text.append(buf, static_cast<size_t>(got));
        if (text.size() > kMaxInputBytes) return true;
    }
}

}  // namespace

bool readTextStream(const std::string& path, std::string& text, std::string& error) {
    if (path != "-" && identify(path).kind != PathIdentity::Kind::Fifo) return readTextFile(path, text, error);
    const std::string quoted = path == "-" ? std::string("<stdin>") : "'" + quotePath(path) + "'";
    int fd = STDIN_FILENO;
    if (path != "-") {
        // Opened without waiting for a writer: the wait is the poll's, which a signal ends.
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return refuseWith(error, "cannot open " + quoted + " (" + std::strerror(errno) + ")");
        // The FIFO opened must be the one that was checked.
        if (const std::string replaced = admitOpened(path, identifyOpened(fd)); !replaced.empty()) {
            ::close(fd);
            return refuseWith(error, replaced);
        }
    }
    int code = 0;
    const bool read = readPolled(fd, text, code);
    if (fd != STDIN_FILENO) ::close(fd);
    if (!read && code == 0) return refuseWith(error, quoted + " was not read to its end: the run was cut");
    if (!read) return refuseWith(error, "cannot read " + quoted + systemReason(code));
    if (text.size() > kMaxInputBytes) return refuseWith(error, tooLarge(quoted));
    skipByteOrderMark(text);
    return true;
}

#endif

}  // namespace simhost