#include <simhost/Paths.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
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

#include <simhost/Loader.h>
#include <simhost/Text.h>

namespace simhost {

namespace fs = std::filesystem;

namespace {

// A path's text as the messages and comparisons take it (UTF-8 on Windows).
std::string textOf(const fs::path& p) {
#ifdef _WIN32
    return narrow(p.wstring());
#else
    return p.string();
#endif
}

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
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return name == "nul" || name == "nul:" || name.rfind("nul.", 0) == 0;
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
        std::string rest = path.substr(4);
        std::transform(rest.begin(), rest.end(), rest.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        id.kind = rest.rfind("pipe", 0) == 0 ? PathIdentity::Kind::Fifo : PathIdentity::Kind::Device;
        return id;
    }
    if (attrs == INVALID_FILE_ATTRIBUTES) return id;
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
    id.normal = normalForm(danglingTarget(path));
    return id;
}

#endif

// The file standard output (1) or standard error (2) goes to, where it is a
// regular file (a shell's "> log"): no output may write to it as well.
PathIdentity streamIdentity(int fd) {
    PathIdentity id;
#ifdef _WIN32
    const HANDLE h = GetStdHandle(fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    BY_HANDLE_FILE_INFORMATION info;
    if (h == nullptr || h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return id;
    id.volume = info.dwVolumeSerialNumber;
    id.file = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
#else
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return id;
    id.volume = uint64_t(st.st_dev);
    id.file = uint64_t(st.st_ino);
#endif
    id.kind = PathIdentity::Kind::Regular;
    id.normal = "<standard stream>";
    return id;
}

std::string quotedPath(const std::string& path) { return "'" + quotePath(path) + "'"; }

}  // namespace

PathIdentity identify(const std::string& path) {
    if (path.empty()) return {};
    return identifyPath(path);
}

bool sameFile(const PathIdentity& a, const PathIdentity& b) {
    using K = PathIdentity::Kind;
    // Output thrown away twice is no clash.
    if (a.kind == K::Null || b.kind == K::Null) return false;
    if (a.kind != K::Missing && b.kind != K::Missing && (a.volume != 0 || a.file != 0))
        return a.volume == b.volume && a.file == b.file;
#ifdef _WIN32
    if (a.normal.size() != b.normal.size()) return false;
    return std::equal(a.normal.begin(), a.normal.end(), b.normal.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
#else
    return a.normal == b.normal;
#endif
}

const char* kindName(PathIdentity::Kind k) {
    using K = PathIdentity::Kind;
    switch (k) {
    case K::Missing: return "not there";
    case K::Regular: return "a file";
    case K::Folder: return "a folder";
    case K::Null: return "the null device";
    case K::Fifo: return "a FIFO or socket";
    case K::Device: return "a device";
    case K::Other: return "not a regular file";
    }
    return "not a regular file";
}

bool hasExtension(const std::string& path, const std::string& ext) {
    if (path.size() < ext.size()) return false;
    return std::equal(ext.begin(), ext.end(), path.end() - static_cast<long>(ext.size()), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

void PathPlan::input(std::string what, std::string is, std::string path) {
    PathIdentity id = identify(path);
    inputs_.push_back({std::move(what), std::move(is), std::move(path), std::move(id)});
}

void PathPlan::reserved(std::string what, std::string path) {
    PathIdentity id = identify(path);
    reserved_.push_back({what, what, std::move(path), std::move(id)});
}

void PathPlan::output(std::string what, std::string path) {
    PathIdentity id = identify(path);
    outputs_.push_back({what, what, std::move(path), std::move(id)});
}

std::string PathPlan::check() const {
    using K = PathIdentity::Kind;
    for (const Entry& in : inputs_) {
        if (in.id.kind == K::Regular) continue;
        if (in.id.kind == K::Missing) return in.what + ": " + quotedPath(in.path) + " does not exist";
        return in.what + ": " + quotedPath(in.path) + " is " + kindName(in.id.kind) + ", not a file it can read";
    }
    for (size_t i = 0; i < outputs_.size(); ++i) {
        const Entry& o = outputs_[i];
        const std::string q = quotedPath(o.path);
        if (o.id.kind != K::Regular && o.id.kind != K::Missing && o.id.kind != K::Null)
            return o.what + ": " + q + " is " + kindName(o.id.kind) + ", not a file it can write";
        if (o.id.kind == K::Missing) {
            const fs::path folder = fs::path(o.id.normal).parent_path();
            if (identify(folder.string()).kind != K::Folder)
                return o.what + ": the folder of " + q + " does not exist";
        }
        for (const Entry& in : inputs_)
            if (sameFile(o.id, in.id))
                return o.what + " " + q + " is " + in.is + ": an output may not overwrite an input";
        for (const Entry& r : reserved_)
            if (sameFile(o.id, r.id))
                return o.what + " " + q + " is " + r.what + ": an output may not take its place";
        for (size_t j = 0; j < i; ++j)
            if (sameFile(o.id, outputs_[j].id))
                return outputs_[j].what + " and " + o.what + " name the same file " + q;
        for (const auto& [fd, name] : {std::pair<int, const char*>{1, "standard output"}, {2, "standard error"}})
            if (const PathIdentity stream = streamIdentity(fd); stream.kind == K::Regular && sameFile(o.id, stream))
                return o.what + " " + q + " is the file " + name + " goes to: an output may not take its place";
    }
    return "";
}

namespace {

// An output opened but not yet truncated: its descriptor, and the file it
// made where none was there.
struct PendingOutput {
    int fd = -1;
    bool regular = false;  // else the null device
    std::string made;      // the file made (where a link to nothing points), removed on a refusal
};

std::string systemReason(int code) { return std::string(" (") + std::strerror(code) + ")"; }

#ifdef _WIN32

// Opens `r` for writing without truncating it, making it where it is not
// there; the kind must be a file on disk or the null device, and a write of
// no bytes must succeed.
bool openPending(const OutputRequest& r, PendingOutput& p, std::string& error) {
    const std::string q = quotedPath(r.path);
    const std::wstring w = widen(r.path);
    const bool null = isNullName(r.path);
    p.fd = _wopen(w.c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
    if (p.fd < 0 && errno == ENOENT && !null) {
        p.fd = _wopen(w.c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT | _O_CREAT | _O_EXCL, _S_IREAD | _S_IWRITE);
        if (p.fd >= 0) p.made = r.path;
    }
    if (p.fd < 0) {
        error = r.what + ": cannot write " + q + systemReason(errno);
        return false;
    }
    const DWORD type = GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(p.fd)));
    if (!(type == FILE_TYPE_DISK || (null && type == FILE_TYPE_CHAR))) {
        error = r.what + ": " + q + " is not a file it can write";
        return false;
    }
    p.regular = type == FILE_TYPE_DISK;
    if (_write(p.fd, "", 0) < 0) {
        error = r.what + ": cannot write " + q + systemReason(errno);
        return false;
    }
    return true;
}

void closePending(PendingOutput& p) {
    if (p.fd >= 0) _close(p.fd);
    p.fd = -1;
    if (!p.made.empty()) _wremove(widen(p.made).c_str());
}

bool truncatePending(PendingOutput& p) { return !p.regular || !p.made.empty() || _chsize(p.fd, 0) == 0; }

FILE* streamOf(PendingOutput& p) { return _fdopen(p.fd, "wb"); }

#else

bool openPending(const OutputRequest& r, PendingOutput& p, std::string& error) {
    const std::string q = quotedPath(r.path);
    // Non-blocking: a FIFO that took the file's place after the check is not
    // waited on; close-on-exec: not handed down to the study's case processes.
    p.fd = ::open(r.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (p.fd < 0 && errno == ENOENT) {
        // Not there yet, or a link to nothing: the file is made where the link points.
        const std::string target = danglingTarget(r.path).string();
        p.fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_CREAT | O_EXCL, 0666);
        if (p.fd >= 0) p.made = target;
    }
    if (p.fd < 0) {
        error = r.what + ": cannot write " + q + systemReason(errno);
        return false;
    }
    struct stat st {};
    const PathIdentity::Kind kind = ::fstat(p.fd, &st) == 0 ? kindOf(st) : PathIdentity::Kind::Other;
    if (kind != PathIdentity::Kind::Regular && kind != PathIdentity::Kind::Null) {
        error = r.what + ": " + q + " is " + kindName(kind) + ", not a file it can write";
        return false;
    }
    p.regular = kind == PathIdentity::Kind::Regular;
    // A file that takes no bytes (one of /proc, of a file system mounted read
    // only) is refused now, not after the run.
    if (::write(p.fd, "", 0) < 0) {
        error = r.what + ": cannot write " + q + systemReason(errno);
        return false;
    }
    return true;
}

void closePending(PendingOutput& p) {
    if (p.fd >= 0) ::close(p.fd);
    p.fd = -1;
    if (!p.made.empty()) ::unlink(p.made.c_str());
}

bool truncatePending(PendingOutput& p) { return !p.regular || !p.made.empty() || ::ftruncate(p.fd, 0) == 0; }

FILE* streamOf(PendingOutput& p) {
    ::fcntl(p.fd, F_SETFL, ::fcntl(p.fd, F_GETFL) & ~O_NONBLOCK);
    return ::fdopen(p.fd, "wb");
}

#endif

}  // namespace

bool OutputFile::openAll(const std::vector<OutputRequest>& outputs, std::string& error) {
    std::vector<PendingOutput> pending(outputs.size());
    auto refuse = [&](size_t upTo) {
        for (size_t i = 0; i < upTo; ++i) closePending(pending[i]);
        return false;
    };
    for (size_t i = 0; i < outputs.size(); ++i)
        if (!openPending(outputs[i], pending[i], error)) return refuse(i + 1);
    // Every output can be written: now the files that were there are emptied.
    for (size_t i = 0; i < outputs.size(); ++i)
        if (!truncatePending(pending[i])) {
            error = outputs[i].what + ": cannot write " + quotedPath(outputs[i].path) + systemReason(errno);
            return refuse(outputs.size());
        }
    for (size_t i = 0; i < outputs.size(); ++i) {
        std::unique_ptr<OutputFile> out(new OutputFile);
        out->what_ = outputs[i].what;
        out->path_ = outputs[i].path;
        out->f_ = streamOf(pending[i]);
        if (!out->f_) {
            error = outputs[i].what + ": cannot write " + quotedPath(outputs[i].path) + systemReason(errno);
            for (size_t j = 0; j < i; ++j) outputs[j].file->reset();
            return refuse(outputs.size());
        }
        pending[i].fd = -1;  // the stream has it
        // A CSV of every step runs to hundreds of MB: a large buffer, few writes.
        out->buffer_.resize(1 << 20);
        std::setvbuf(out->f_, out->buffer_.data(), _IOFBF, out->buffer_.size());
        *outputs[i].file = std::move(out);
    }
    return true;
}

std::unique_ptr<OutputFile> OutputFile::open(const std::string& what, const std::string& path, std::string& error) {
    std::unique_ptr<OutputFile> out;
    if (!openAll({{what, path, &out}}, error)) return nullptr;
    return out;
}

OutputFile::~OutputFile() {
    if (f_) std::fclose(f_);
}

bool OutputFile::write(std::string_view bytes, std::string& error) {
    if (f_ && std::fwrite(bytes.data(), 1, bytes.size(), f_) == bytes.size()) return true;
    error = "writing " + what_ + " file " + quotedPath(path_) + " failed";
    return false;
}

bool OutputFile::close(std::string& error) {
    if (!f_) return true;
    const bool ok = std::fflush(f_) == 0 && !std::ferror(f_);
    const bool closed = std::fclose(f_) == 0;
    f_ = nullptr;
    if (ok && closed) return true;
    error = "writing " + what_ + " file " + quotedPath(path_) + " failed";
    return false;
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

}  // namespace simhost
