#include <simhost/files/Paths.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <simhost/files/Cleanup.h>
#include <simhost/files/Interrupt.h>
#include <simhost/Text.h>

namespace simhost {

namespace fs = std::filesystem;

namespace {

// `a` and `b` the same but for the letter case of ASCII letters.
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
    id.normal = normalForm(fs::path(widen(path)));
    const std::wstring w = widen(path);
    const DWORD attrs = GetFileAttributesW(w.c_str());
    // A pipe or device name (\\.\pipe\x, \\.\COM1) has no attributes to read
    // without opening it; opening a pipe may wait, so its name is enough.
    if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0) {
        const bool pipe = equalIgnoringCase(std::string_view(path).substr(4, 4), "pipe");
        id.kind = pipe ? PathIdentity::Kind::Fifo : PathIdentity::Kind::Device;
        return id;
    }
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
int closeFile(int fd) { return _close(fd); }
bool syncFile(int fd) { return _commit(fd) == 0; }
void keepMode(int, int, const std::string&) {}
// True when it is gone.
bool removeFile(int, const std::string& path) {
    return DeleteFileW(widen(path).c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
}
PathIdentity identifyIn(int, const std::string& path) { return identify(path); }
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
std::string renameOnto(int folder, const std::string& from, const std::string& to) {
    if (::renameat(folder, from.c_str(), folder, to.c_str()) != 0) return systemReason(errno);
    ::fsync(folder);  // the rename itself on the disk
    return "";
}
#endif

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

// Bytes written in one go.
constexpr size_t kBuffer = size_t(1) << 20;

// Both exist and are one file by identity.
bool sameIdentity(const PathIdentity& a, const PathIdentity& b) {
    return a.kind != PathIdentity::Kind::Missing && b.kind != PathIdentity::Kind::Missing &&
           (a.volume != 0 || a.file != 0) && a.volume == b.volume && a.file == b.file;
}

// What the last PathPlan::check of the command saw, and the files read so far
// by the names they were read by.
enum class Role { Input, Reserved, Output };
struct Seen {
    Role role;
    std::string what, path;
    PathIdentity id, folder;  // folder: of an output, where its temporary is made
};
std::vector<Seen> g_plan;
std::vector<std::pair<std::string, PathIdentity>> g_read;

const Seen* seenOutput(const std::string& path) {
    for (const Seen& s : g_plan)
        if (s.role == Role::Output && s.path == path) return &s;
    return nullptr;
}

// One file: the same identity where both exist, else the same normal form
// (ignoring letter case on Windows).
bool sameFile(const PathIdentity& a, const PathIdentity& b) {
    using K = PathIdentity::Kind;
    // Output thrown away twice is no clash.
    if (a.kind == K::Null || b.kind == K::Null) return false;
    if (a.kind != K::Missing && b.kind != K::Missing && (a.volume != 0 || a.file != 0))
        return a.volume == b.volume && a.file == b.file;
    return sameName(a.normal, b.normal);
}

// "does not exist" where that is why, else the system's reason.
std::string lookupFailure(const std::string& q, int code) {
    if (code == 0 || code == ENOENT || code == ENOTDIR) return q + " does not exist";
    return q + " cannot be looked up" + systemReason(code);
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

}  // namespace

std::string systemReason(int code) { return std::string(" (") + std::strerror(code) + ")"; }

PathIdentity identifyOpened(int fd) {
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

void forgetCheckedFiles() {
    g_plan.clear();
    g_read.clear();
}

std::string admitOpened(const std::string& path, const PathIdentity& opened) {
    g_read.emplace_back(path, opened);
    const std::string q = quotedPath(path);
    for (const Seen& s : g_plan) {
        if (s.role == Role::Input && s.path == path && s.id.kind != PathIdentity::Kind::Missing &&
            !sameIdentity(s.id, opened))
            return q + " is not the file that was checked: it was replaced since";
        if (s.role != Role::Input && sameIdentity(s.id, opened))
            return q + " is now " + s.what + ": it is not read";
    }
    return "";
}

PathIdentity identify(const std::string& path) {
    if (path.empty()) return {};
    return identifyPath(path);
}

const char* kindName(PathIdentity::Kind k) {
    // In the order of the kinds: Missing, Regular, Folder, Null, Fifo, Device, Other.
    static const char* const kNames[] = {"not there",        "a file",   "a folder",          "the null device",
                                         "a FIFO or socket", "a device", "not a regular file"};
    const auto i = static_cast<size_t>(k);
    return i < std::size(kNames) ? kNames[i] : "not a regular file";
}

bool hasExtension(const std::string& path, const std::string& ext) {
    return path.size() >= ext.size() && equalIgnoringCase(std::string_view(path).substr(path.size() - ext.size()), ext);
}

void PathPlan::input(std::string what, std::string is, std::string path) {
    PathIdentity id = identify(path);
    bool changed = false;
    for (auto it = g_read.rbegin(); it != g_read.rend(); ++it)
        if (it->first == path) {
            // Read before the plan: the file read is the one that counts.
            changed = !sameIdentity(it->second, id);
            id.volume = it->second.volume, id.file = it->second.file;
            break;
        }
    inputs_.push_back({std::move(what), std::move(is), std::move(path), std::move(id), changed});
}

void PathPlan::reserved(std::string what, std::string path) { reserved_.push_back({what, what, path, identify(path)}); }

void PathPlan::output(std::string what, std::string path) { outputs_.push_back({what, what, path, identify(path)}); }

std::string PathPlan::check() const {
    using K = PathIdentity::Kind;
    for (const Entry& in : inputs_) {
        const std::string q = quotedPath(in.path);
        if (in.id.kind == K::Missing) return in.what + ": " + lookupFailure(q, in.id.error);
        if (in.id.kind != K::Regular) return in.what + ": " + q + " is " + kindName(in.id.kind) + ", not a file it can read";
        if (in.changed) return in.what + ": " + q + " was replaced after it was read";
        for (const Entry& r : reserved_)
            if (sameFile(in.id, r.id)) return in.what + " " + q + " is " + r.what + ": the library would overwrite it";
    }
    const Entry* toStdout = nullptr;
    for (size_t i = 0; i < outputs_.size(); ++i) {
        const Entry& o = outputs_[i];
        const std::string q = quotedPath(o.path);
        if (o.path == "-") {
            if (toStdout) return toStdout->what + " and " + o.what + " both name standard output ('-')";
            toStdout = &o;
            continue;
        }
        if (o.id.kind != K::Regular && o.id.kind != K::Missing && o.id.kind != K::Null)
            return o.what + ": " + q + " is " + kindName(o.id.kind) + ", not a file it can write";
        if (o.id.kind == K::Missing && o.id.error != ENOENT) return o.what + ": " + lookupFailure(q, o.id.error);
        if (o.id.kind == K::Missing && identify(textOf(pathOf(o.id.normal).parent_path())).kind != K::Folder)
            return o.what + ": the folder of " + q + " does not exist";
        for (const Entry& in : inputs_)
            if (sameFile(o.id, in.id))
                return o.what + " " + q + " is " + in.is + ": an output may not overwrite an input";
        for (const Entry& r : reserved_)
            if (sameFile(o.id, r.id))
                return o.what + " " + q + " is " + r.what + ": an output may not take its place";
        for (size_t j = 0; j < i; ++j)
            if (outputs_[j].path != "-" && sameFile(o.id, outputs_[j].id))
                return outputs_[j].what + " and " + o.what + " name the same file " + q;
        // The file standard output or standard error goes to, where it is a regular file (a shell's "> log").
        for (const auto& [fd, name] : {std::pair<int, const char*>{1, "standard output"}, {2, "standard error"}})
            if (const PathIdentity stream = identifyOpened(fd); stream.kind == K::Regular && sameIdentity(o.id, stream))
                return o.what + " " + q + " is the file " + name + " goes to: an output may not take its place";
    }
    // Kept for the opens to come.
    g_plan.clear();
    for (const Entry& in : inputs_) g_plan.push_back({Role::Input, in.is, in.path, in.id, {}});
    for (const Entry& r : reserved_) g_plan.push_back({Role::Reserved, r.what, r.path, r.id, {}});
    for (const Entry& o : outputs_)
        g_plan.push_back({Role::Output, "the " + o.what + " output", o.path, o.id,
                          identify(textOf(pathOf(o.id.normal).parent_path()))});
    return "";
}

bool OutputFile::refuse(std::string& error, const std::string& doing, int code) {
    return failWith(error, what_ + ": " + doing + " " + quotedPath(path_) + (code ? systemReason(code) : ""));
}

bool OutputFile::failWith(std::string& error, std::string why) {
    discard();
    if (why_.empty()) why_ = std::move(why) + (left_.empty() ? "" : "; the finished file is left as " + wholePath(left_));
    error = why_;
    return false;
}

std::string OutputFile::writing(int code) const {
    return "writing " + what_ + " file " + quotedPath(path_) + " failed" + (code ? systemReason(code) : "");
}

void OutputFile::discard() {
    if (slot_ < 0) return;
    releaseTemporary(slot_);
    slot_ = -1;
    // A file that could not be removed (a folder made read-only) is named, so that its data is not lost unseen.
    if (!removeFile(folder_, tempName_) && finished_) left_ = temp_;
}

void OutputFile::drop() {
    if (fd_ >= 0) closeFile(fd_), fd_ = -1;
    discard();
}

bool OutputFile::make(const std::string& what, const std::string& path, const std::vector<std::string>& taken,
                      std::string& error) {
    what_ = what;
    path_ = path;
    int fd = -1;
    if (path == "-") {
        stdout_ = true;
        fd = dupStandardOutput();
    } else if (const Seen* seen = seenOutput(path); (seen ? seen->id : identify(path)).kind == PathIdentity::Kind::Null) {
        fd = openNull(path);
    } else {
        const PathIdentity id = seen ? seen->id : identify(path);
        // Where a link points, there the file is replaced, in the folder checked.
        const fs::path target = pathOf(id.normal);
        target_ = textOf(target);
        targetName_ = inFolder(target_);
        const std::string folder = textOf(target.parent_path());
        folder_ = openFolder(folder);
#ifndef _WIN32
        if (folder_ < 0) return refuse(error, "cannot write", errno);
        const PathIdentity opened = identifyOpened(folder_);
#else
        const PathIdentity opened = identify(folder);
#endif
        if (seen && !sameIdentity(opened, seen->folder))
            return failWith(error, what_ + ": the folder of " + quotedPath(path_) + " was replaced after it was checked");
        if (!writable(folder_, targetName_)) return refuse(error, "cannot write", errno);
        for (unsigned n = 0; fd < 0 && n < 100; ++n) {
            temp_ = textOf(target.parent_path() / pathOf(partialName(textOf(target.filename()), n)));
            // A name another output of the command is to take is never a temporary.
            if (std::any_of(taken.begin(), taken.end(), [&](const std::string& t) { return sameName(t, temp_); }))
                continue;
            tempName_ = inFolder(temp_);
            fd = createNew(folder_, tempName_);
            if (fd < 0 && errno != EEXIST) break;
        }
        if (fd < 0) return refuse(error, "cannot write", errno);
        keepMode(fd, folder_, targetName_);
        const PathIdentity made = identifyOpened(fd);
        volume_ = made.volume, file_ = made.file;
        if ((slot_ = holdTemporary(folder_, tempName_)) < 0) {
            removeFile(folder_, tempName_);
            closeFile(fd);
            return refuse(error, "cannot write", ENAMETOOLONG);
        }
    }
    if (fd < 0) return refuse(error, "cannot write", errno);
    fd_ = fd;
    // A write past the process's file-size limit, or to a pipe its reader
    // closed, fails (EFBIG, EPIPE) instead of ending the process.
#ifndef _WIN32
    ignoreSignal(SIGXFSZ);
    if (stdout_) ignoreSignal(SIGPIPE);
#endif
    // A CSV of every step runs to hundreds of MB: a large buffer, few writes.
    buffer_.reserve(kBuffer);
    return true;
}

bool OutputFile::openAll(const std::vector<OutputRequest>& outputs, std::string& error) {
    // The names the outputs are to take: of this command's plan and of these.
    std::vector<std::string> taken;
    for (const Seen& s : g_plan)
        if (s.role == Role::Output) taken.push_back(s.id.normal);
    for (const OutputRequest& r : outputs)
        if (r.path != "-") taken.push_back(identify(r.path).normal);
    std::vector<std::unique_ptr<OutputFile>> made;
    for (const OutputRequest& r : outputs) {
        made.emplace_back(new OutputFile);
        if (!made.back()->make(r.what, r.path, taken, error)) return false;  // what was made is removed
    }
    for (size_t i = 0; i < outputs.size(); ++i) *outputs[i].file = std::move(made[i]);
    return true;
}

std::unique_ptr<OutputFile> OutputFile::open(const std::string& what, const std::string& path, std::string& error) {
    std::unique_ptr<OutputFile> out;
    if (!openAll({{what, path, &out}}, error)) return nullptr;
    return out;
}

std::string OutputFile::place() {
    // The name must still be the file made: a file put in its place is not put over the target.
    const PathIdentity now = identifyIn(folder_, tempName_);
    if (now.kind != PathIdentity::Kind::Regular || now.volume != volume_ || now.file != file_)
        return what_ + ": the partial file of " + quotedPath(path_) +
               " is no longer the file written (it was removed or replaced); the old file is kept";
    if (const std::string why = renameOnto(folder_, tempName_, targetName_); !why.empty())
        return what_ + ": cannot put the finished file in place as " + quotedPath(path_) + why;
    releaseTemporary(slot_);
    slot_ = -1;
    return "";
}

// The others not put in place are removed; those that could not be are named after `error`.
bool OutputFile::dropAll(const std::vector<OutputFile*>& files, std::string& error) {
    for (OutputFile* f : files)
        if (f && f->slot_ >= 0) {
            f->drop();
            if (!f->left_.empty()) error += "; the finished file of " + f->what_ + " is left as " + wholePath(f->left_);
        }
    return false;
}

bool OutputFile::commitAll(const std::vector<OutputFile*>& files, std::string& error) {
    for (OutputFile* f : files)
        if (f && !f->close(error)) return dropAll(files, error);
    std::string done;  // the outputs already new
    const CommitGuard held;
    for (OutputFile* f : files) {
        if (!f || f->slot_ < 0) continue;  // standard output or the null device: written as it went
        if (std::string why = f->place(); !why.empty()) {
            f->failWith(error, std::move(why));
            dropAll(files, error);
            if (!done.empty()) error += "; already replaced by their new files: " + done;
            f->why_ = error;
            return false;
        }
        done += (done.empty() ? "" : ", ") + f->what_ + " " + quotedPath(f->path_);
    }
    return true;
}

bool OutputFile::commit(std::string& error) { return commitAll({this}, error); }

OutputFile::~OutputFile() {
    if (fd_ >= 0) closeFile(fd_);
    fd_ = -1;
    discard();
    closeFolder(folder_);
}

bool OutputFile::stillMade() const {
    if (slot_ < 0) return true;  // standard output, the null device: no file made
    const PathIdentity now = identifyOpened(fd_);
    return now.volume == volume_ && now.file == file_;
}

std::string OutputFile::replacedWhy() const {
    return what_ + ": the partial file of " + quotedPath(path_) +
           " is no longer the file written to (its descriptor was replaced while the run ran); the old file is kept";
}

bool OutputFile::flushBuffer(int& code) {
    // Each write goes to the file made or not at all: a library may have put
    // another file on the descriptor, for a while or for good.
    if (!buffer_.empty() && !stillMade()) {
        replaced_ = true;
        buffer_.clear();
        return false;
    }
    size_t at = 0;
    while (at < buffer_.size()) {
        const long n = writeSome(fd_, buffer_.data() + at, buffer_.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            code = n < 0 ? errno : ENOSPC;
            buffer_.clear();
            return false;
        }
        at += static_cast<size_t>(n);
    }
    buffer_.clear();
    return true;
}

bool OutputFile::write(std::string_view bytes, std::string& error) {
    if (fd_ < 0 || !why_.empty()) return failWith(error, writing(0));
    if (buffer_.size() + bytes.size() <= kBuffer) {
        buffer_.append(bytes);
        return true;
    }
    int code = 0;
    if (!flushBuffer(code)) return failWith(error, replaced_ ? replacedWhy() : writing(code));
    if (bytes.size() < kBuffer) {
        buffer_.append(bytes);
        return true;
    }
    buffer_.assign(bytes);
    return flushBuffer(code) || failWith(error, replaced_ ? replacedWhy() : writing(code));
}

bool OutputFile::close(std::string& error) {
    if (fd_ < 0) return why_.empty() || failWith(error, "");  // closed before, or never opened
    int code = 0;
    bool ok = flushBuffer(code);
    // The descriptor must still be the file made (a library may have put another on it).
    const bool same = !replaced_ && (!ok || stillMade());
    if (ok && same && slot_ >= 0 && !syncFile(fd_)) ok = false, code = errno;
    if (closeFile(fd_) != 0 && ok && same) ok = false, code = errno;
    fd_ = -1;
    finished_ = ok && same;
    if (!same) return failWith(error, replacedWhy());
    return ok || failWith(error, writing(code));
}

void ensureStandardDescriptors() {
#ifdef _WIN32
    const DWORD ids[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    FILE* const files[3] = {stdin, stdout, stderr};
    for (int fd = 0; fd < 3; ++fd) {
        const HANDLE h = GetStdHandle(ids[fd]);
        if (h == nullptr || h == INVALID_HANDLE_VALUE || _fileno(files[fd]) < 0)
            (void)std::freopen("NUL", fd == 0 ? "r" : "w", files[fd]);
    }
#else
    for (int fd = 0; fd < 3; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int n = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (n >= 0 && n != fd) {
            ::dup2(n, fd);
            ::close(n);
        }
    }
#endif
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

}  // namespace simhost
