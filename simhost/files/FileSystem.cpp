#include <simhost/files/FileSystem.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <simhost/Text.h>

namespace simhost::sys {

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// A path's text as the messages and comparisons take it (UTF-8 on Windows),
// the path of such a text, and whether two such names are one as the system
// compares them (ignoring letter case on Windows).
#ifdef _WIN32
std::string textOf(const fs::path& p) { return narrow(p.wstring()); }
fs::path pathOf(const std::string& s) { return fs::path(widen(s)); }
bool sameName(std::string_view a, std::string_view b) { return equalIgnoringCase(a, b); }
#else
std::string textOf(const fs::path& p) { return p.string(); }
fs::path pathOf(const std::string& s) { return fs::path(s); }
bool sameName(std::string_view a, std::string_view b) { return a == b; }
#endif

// The absolute, normalised form of a path that may not exist: its longest
// leading part that exists with every link and ".." in it resolved as the
// system resolves them, then the rest as written without ".". A ".." after a
// part that does not exist is kept: the system cannot go through it, so the
// folder such a path names does not exist (a lexical "missing/../x" would
// wrongly read as "x").
std::string normalForm(const fs::path& p) {
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    if (ec) abs = p;
    fs::path head;
    auto part = abs.begin();
    for (; part != abs.end(); ++part) {
        if (part->empty()) continue;  // a trailing separator
        fs::path next = head / *part;
        if (!fs::exists(next, ec)) break;  // follows links: a link to nothing does not exist
        head = std::move(next);
    }
    fs::path n = head.empty() ? head : fs::canonical(head, ec);
    if (ec) n = head.lexically_normal();
    for (; part != abs.end(); ++part)
        if (!part->empty() && *part != ".") n /= *part;
    return textOf(n);
}

#ifdef _WIN32

// The null device: NUL in any folder and letter case, with an extension or a
// colon ("nul.txt", "NUL:"), or \\.\NUL.
bool isNullName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    return equalIgnoringCase(name, "nul") || equalIgnoringCase(name, "nul:") ||
           equalIgnoringCase(name.substr(0, 4), "nul.");
}

PathIdentity identifyPath(const std::string& path) {
    PathIdentity id;
    if (isNullName(path)) {
        id.kind = PathIdentity::Kind::Null;
        id.normal = "NUL";
        return id;
    }
    // A pipe or device name (\\.\pipe\x, \\.\COM1) has no attributes to read
    // without opening it (looking a pipe up may take the connection its
    // server waits for), so its name is all that is taken, and is its normal
    // form.
    if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0) {
        const bool pipe = equalIgnoringCase(std::string_view(path).substr(4, 4), "pipe");
        id.kind = pipe ? PathIdentity::Kind::Fifo : PathIdentity::Kind::Device;
        id.normal = path;
        return id;
    }
    id.normal = normalForm(fs::path(widen(path)));
    const std::wstring w = widen(path);
    const DWORD attrs = GetFileAttributesW(w.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        id.error = code == ERROR_FILENAME_EXCED_RANGE ? ENAMETOOLONG : code == ERROR_CANT_RESOLVE_FILENAME ? ELOOP : ENOENT;
        return id;
    }
    HANDLE h = CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        id.kind = (attrs & FILE_ATTRIBUTE_DIRECTORY) ? PathIdentity::Kind::Folder : PathIdentity::Kind::Other;
        return id;
    }
    switch (GetFileType(h)) {
    case FILE_TYPE_DISK:
        id.kind = (attrs & FILE_ATTRIBUTE_DIRECTORY) ? PathIdentity::Kind::Folder : PathIdentity::Kind::Regular;
        break;
    case FILE_TYPE_PIPE: id.kind = PathIdentity::Kind::Fifo; break;
    case FILE_TYPE_CHAR: id.kind = PathIdentity::Kind::Device; break;
    default: id.kind = PathIdentity::Kind::Other; break;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(h, &info)) {
        id.volume = info.dwVolumeSerialNumber;
        id.file = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
    CloseHandle(h);
    return id;
}

unsigned long processId() { return GetCurrentProcessId(); }

// Standard output's descriptor as it is now (a capture of the library's console text may take it later).
int dupStandardOutput() {
    const int fd = _dup(1);
    if (fd >= 0) _setmode(fd, _O_BINARY);
    return fd;
}
int openNull(const std::string& path) { return _wopen(widen(path).c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT); }
// On Windows a file of a folder is named by its absolute path: `folder` is unused.
int openFolder(const std::string&) { return -1; }
void closeFolder(int) {}
std::string inFolder(const std::string& path) { return path; }
bool writable(int, const std::string& target) {
    const DWORD attrs = GetFileAttributesW(widen(target).c_str());
    errno = EACCES;
    return attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_READONLY);
}
// Made new, never over anything there (a link included); -1 with errno EEXIST where a file has the name.
int createNew(int, const std::string& path) {
    const HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        errno = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ? EEXIST
                : code == ERROR_ACCESS_DENIED                          ? EACCES
                : code == ERROR_DISK_FULL                              ? ENOSPC
                                                                       : ENOENT;
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) CloseHandle(h);
    return fd;
}
long writeSome(int fd, const char* bytes, size_t n) {
    return _write(fd, bytes, static_cast<unsigned>(std::min<size_t>(n, 1u << 30)));
}
namespace {

// A write to a pipe made on a thread of its own, so that the caller's wait
// for it can end at the wake event: the bytes are the thread's own copy, and
// whichever of the two lets go of it last frees it.
struct PipeWrite {
    HANDLE pipe;
    std::string bytes;
    DWORD wrote = 0, code = 0;
    BOOL ok = FALSE;
    std::atomic<int> holders{2};
    void release() {
        if (holders.fetch_sub(1) == 1) delete this;
    }
};

DWORD WINAPI writeOnThread(void* arg) {
    PipeWrite* w = static_cast<PipeWrite*>(arg);
    w->ok = WriteFile(w->pipe, w->bytes.data(), static_cast<DWORD>(w->bytes.size()), &w->wrote, nullptr);
    w->code = w->ok ? 0 : GetLastError();
    w->release();
    return 0;
}

// errno for a failed write to a pipe.
int pipeError(DWORD code) {
    return code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA || code == ERROR_PIPE_NOT_CONNECTED ? EPIPE
           : code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL                          ? ENOSPC
                                                                                                : EIO;
}

}  // namespace

// Written through the handle, so that a pipe whose reader has gone is said
// as one (EPIPE, "Broken pipe"), which the C library's _write does not say.
// Where the wake event is set already (a Ctrl-C has been taken), the write is
// made here, as it comes: what follows a cut is its one line.
long writeToPipe(int fd, const char* bytes, size_t n, std::intptr_t wake) {
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_PIPE) return writeSome(fd, bytes, n);
    const DWORD size = static_cast<DWORD>(std::min<size_t>(n, 1u << 30));
    const HANDLE event = wake == -1 ? nullptr : reinterpret_cast<HANDLE>(wake);
    if (!event || WaitForSingleObject(event, 0) == WAIT_OBJECT_0) {
        DWORD wrote = 0;
        if (WriteFile(h, bytes, size, &wrote, nullptr)) return static_cast<long>(wrote);
        errno = pipeError(GetLastError());
        return -1;
    }
    PipeWrite* w = new PipeWrite{h, std::string(bytes, size)};
    const HANDLE thread = CreateThread(nullptr, 0, writeOnThread, w, 0, nullptr);
    if (!thread) {
        delete w;
        errno = EIO;
        return -1;
    }
    const HANDLE both[2] = {thread, event};  // a write done wins over a Ctrl-C that came meanwhile
    const DWORD got = WaitForMultipleObjects(2, both, FALSE, INFINITE);
    if (got != WAIT_OBJECT_0) CancelSynchronousIo(thread);  // where the system can; else the thread stays behind
    CloseHandle(thread);
    if (got != WAIT_OBJECT_0) {
        w->release();
        errno = ECANCELED;
        return -1;
    }
    const long result = w->ok ? static_cast<long>(w->wrote) : -1;
    if (!w->ok) errno = pipeError(w->code);
    w->release();
    return result;
}
int closeFile(int fd) { return _close(fd); }
bool syncFile(int fd) { return _commit(fd) == 0; }
void keepMode(int, int, const std::string&) {}
// True when it is gone.
bool removeFile(int, const std::string& path) {
    return DeleteFileW(widen(path).c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
}
PathIdentity identifyIn(int, const std::string& path) { return identifyPath(path); }
std::string folderNow(int) { return ""; }
bool folderRemoved(int) { return false; }
// The native replace: the target is replaced whole or not at all.
std::string renameOnto(int, const std::string& from, const std::string& to) {
    if (MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return "";
    return " (" + systemMessage(GetLastError()) + ")";
}
#else

PathIdentity::Kind kindOf(const struct stat& st) {
    using K = PathIdentity::Kind;
    if (S_ISREG(st.st_mode)) return K::Regular;
    if (S_ISDIR(st.st_mode)) return K::Folder;
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return K::Fifo;
    if (S_ISCHR(st.st_mode)) {
        struct stat null {};
        if (::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) && null.st_rdev == st.st_rdev) return K::Null;
        return K::Device;
    }
    if (S_ISBLK(st.st_mode)) return K::Device;
    return K::Other;
}

// Follows a chain of links that ends at nothing (a dangling link), so that
// the file a write through it would create is named by its own path.
fs::path danglingTarget(fs::path p) {
    for (int i = 0; i < 40; ++i) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::error_code ec;
        const fs::path target = fs::read_symlink(p, ec);
        if (ec) return p;
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    return p;
}

PathIdentity identifyPath(const std::string& path) {
    PathIdentity id;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        id.kind = kindOf(st);
        id.volume = uint64_t(st.st_dev);
        id.file = uint64_t(st.st_ino);
        id.normal = normalForm(path);
        return id;
    }
    id.error = errno;
    id.normal = normalForm(danglingTarget(path));
    return id;
}

unsigned long processId() { return static_cast<unsigned long>(::getpid()); }

int dupStandardOutput() { return ::fcntl(1, F_DUPFD_CLOEXEC, 3); }
int openNull(const std::string& path) { return ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); }
// The files of an output are named in its folder, open as a descriptor.
int openFolder(const std::string& folder) { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }
void closeFolder(int fd) {
    if (fd >= 0) ::close(fd);
}
std::string inFolder(const std::string& path) { return fs::path(path).filename().string(); }
bool writable(int folder, const std::string& target) {
    return ::faccessat(folder, target.c_str(), W_OK, 0) == 0 || errno == ENOENT;
}
int createNew(int folder, const std::string& name) {
    return ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}
long writeSome(int fd, const char* bytes, size_t n) { return static_cast<long>(::write(fd, bytes, n)); }
long writeToPipe(int fd, const char* bytes, size_t n, std::intptr_t wake) {
    // A reader that takes nothing makes a write to a pipe, a socket or a
    // terminal wait: that wait is a poll, which the wake descriptor ends. A
    // pipe with room takes PIPE_BUF bytes at once.
    struct stat st {};
    if (wake >= 0 && ::fstat(fd, &st) == 0 &&
        (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || (S_ISCHR(st.st_mode) && ::isatty(fd)))) {
        pollfd p[2] = {{fd, POLLOUT, 0}, {static_cast<int>(wake), POLLIN, 0}};
        for (;;) {
            const int ready = ::poll(p, 2, -1);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return -1;
            if (p[0].revents) break;  // room, or the reader gone: the write says which
            if (p[1].revents) {
                errno = ECANCELED;
                return -1;
            }
        }
        n = std::min<size_t>(n, PIPE_BUF);
    }
    // SIGPIPE held back during the write; the one the write raised taken
    // back. The write raises it to this thread, and a thread's own pending
    // signal is taken before the process's: one sent to the process, even
    // while the write was under way, stays and is delivered.
    sigset_t pipe, saved;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &saved);
    const ssize_t w = ::write(fd, bytes, n);
    const int code = errno;
    if (w < 0 && code == EPIPE) {
        const timespec now{0, 0};
        while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    errno = code;
    return static_cast<long>(w);
}
int closeFile(int fd) { return ::close(fd); }
bool syncFile(int fd) { return ::fsync(fd) == 0 || errno == EINVAL; }
// The file that replaces `target` takes its permissions (a private file stays private).
void keepMode(int fd, int folder, const std::string& target) {
    struct stat st {};
    if (::fstatat(folder, target.c_str(), &st, 0) == 0) ::fchmod(fd, st.st_mode & 07777);
}
// True when it is gone.
bool removeFile(int folder, const std::string& name) {
    return ::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT;
}
// What the name is now in the folder, a link not followed.
PathIdentity identifyIn(int folder, const std::string& name) {
    PathIdentity id;
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        id.error = errno;
        return id;
    }
    id.kind = S_ISLNK(st.st_mode) ? PathIdentity::Kind::Other : kindOf(st);
    id.volume = uint64_t(st.st_dev);
    id.file = uint64_t(st.st_ino);
    return id;
}
std::string folderNow(int folder) {
    std::error_code ec;
    const fs::path now = fs::read_symlink("/proc/self/fd/" + std::to_string(folder), ec);
    struct stat there {}, opened {};
    if (ec || !now.is_absolute() || ::stat(now.c_str(), &there) != 0 || ::fstat(folder, &opened) != 0 ||
        there.st_dev != opened.st_dev || there.st_ino != opened.st_ino)
        return "";
    return now.string();
}
bool folderRemoved(int folder) {
    struct stat st {};
    return ::fstat(folder, &st) == 0 && st.st_nlink == 0;
}
std::string renameOnto(int folder, const std::string& from, const std::string& to) {
    if (::renameat(folder, from.c_str(), folder, to.c_str()) != 0) return systemReason(errno);
    ::fsync(folder);  // the rename itself on the disk
    return "";
}
#endif

std::string systemReason(int code) { return std::string(" (") + std::strerror(code) + ")"; }

// The temporary's name: ".<name>.simhost-partial-<pid>-<n>", the name cut (at
// a character's start) so that the whole stays within the system's 255 bytes.
std::string partialName(std::string name, unsigned n) {
    if (name.size() > 200) {
        size_t cut = 200;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return "." + name + ".simhost-partial-" + std::to_string(processId()) + "-" + std::to_string(n);
}

std::string quotedPath(const std::string& path) { return "'" + quotePath(path) + "'"; }

// A file left for the user to take, named whole (never cut, as quotePath
// does a long path), control bytes shown as \xNN.
std::string wholePath(const std::string& path) {
    std::string out = "'";
    for (const unsigned char c : path) {
        if (c >= 0x20 && c != 0x7f) {
            out += static_cast<char>(c);
            continue;
        }
        const char* hex = "0123456789abcdef";
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out + "'";
}

// Both exist and are one file by identity.
bool sameIdentity(const PathIdentity& a, const PathIdentity& b) {
    return a.kind != PathIdentity::Kind::Missing && b.kind != PathIdentity::Kind::Missing &&
           (a.volume != 0 || a.file != 0) && a.volume == b.volume && a.file == b.file;
}

PathIdentity identifyDescriptor(int fd) {
    PathIdentity id;
#ifdef _WIN32
    BY_HANDLE_FILE_INFORMATION info;
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info))
        return id;
    id.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PathIdentity::Kind::Folder : PathIdentity::Kind::Regular;
    id.volume = info.dwVolumeSerialNumber;
    id.file = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
#else
    struct stat st {};
    if (::fstat(fd, &st) != 0) return id;
    id.kind = kindOf(st);
    id.volume = uint64_t(st.st_dev);
    id.file = uint64_t(st.st_ino);
#endif
    return id;
}

}  // namespace simhost::sys
