#include <simhost/files/OutputFile.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <simhost/files/Cleanup.h>
#include <simhost/files/FileSystem.h>
#include <simhost/files/Interrupt.h>
#include <simhost/files/PathCheck.h>
#include <simhost/Text.h>

namespace simhost {

using namespace sys;

namespace {

// Bytes written in one go.
constexpr size_t kBuffer = size_t(1) << 20;

}  // namespace

bool OutputFile::refuse(std::string& error, const std::string& doing, int code) {
    return failWith(error, what_ + ": " + doing + " " + quotedPath(path_) + (code ? systemReason(code) : ""));
}

bool OutputFile::failWith(std::string& error, std::string why) {
    discard();
    if (why_.empty()) why_ = std::move(why) + leftNote("");
    error = why_;
    return false;
}

std::string OutputFile::writing(int code) const {
    return "writing " + what_ + " file " + quotedPath(path_) + " failed" + (code ? systemReason(code) : "");
}

void OutputFile::discard() {
    if (slot_ < 0) return;
    // A file that could not be removed (a folder made read-only) is named, so that its data is not lost unseen.
    if (!removeTemporary(slot_)) left_ = temp_;
    slot_ = -1;
}

std::string OutputFile::leftNote(const std::string& of) const {
    if (left_.empty()) return "";
    return std::string("; the ") + (finished_ ? "finished" : "partial") + " file " + (of.empty() ? "" : "of " + of + " ") +
           "is left as " + wholePath(left_);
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
    } else if (const CheckedOutput* seen = checkedOutput(path); (seen ? seen->id : identify(path)).kind == PathIdentity::Kind::Null) {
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
        folderVolume_ = opened.volume, folderFile_ = opened.file;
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
        if ((slot_ = holdTemporary(folder_, temp_, volume_, file_)) < 0) {
            removeFile(folder_, tempName_);
            closeFile(fd);
            return refuse(error, "cannot write", ENAMETOOLONG);
        }
    }
    if (fd < 0) return refuse(error, "cannot write", errno);
    fd_ = fd;
    // A write past the process's file-size limit fails (EFBIG) instead of
    // ending the process; one to a pipe its reader closed ends it as SIGPIPE
    // would, once the partial files are removed (flushBuffer).
#ifndef _WIN32
    ignoreSignal(SIGXFSZ);
#endif
    // A CSV of every step runs to hundreds of MB: a large buffer, few writes.
    buffer_.reserve(kBuffer);
    return true;
}

bool OutputFile::openAll(const std::vector<OutputRequest>& outputs, std::string& error) {
    // The names the outputs are to take: of this command's plan and of these.
    std::vector<std::string> taken = checkedOutputNames();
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
            error += f->leftNote(f->what_);
        }
    return false;
}

namespace {

// The outputs of the last commit put where their folder had been moved: asked path, path.
std::vector<std::pair<std::string, std::string>> g_placedAt;

}  // namespace

std::string OutputFile::placedAt(const std::string& asked) {
    for (const auto& [path, at] : g_placedAt)
        if (path == asked) return at;
    return "";
}

bool OutputFile::follow(std::string& error) {
    if (folder_ < 0) return true;  // Windows: named by its path; a folder with open files is not moved
    const PathIdentity opened = identifyOpened(folder_);
    if (opened.kind != PathIdentity::Kind::Folder || opened.volume != folderVolume_ || opened.file != folderFile_)
        return failWith(error, what_ + ": the descriptor of the folder of " + quotedPath(path_) +
                                   " was replaced while the run ran; the old file is kept");
    const std::string why = locate();
    return why.empty() || failWith(error, what_ + ": the folder of " + quotedPath(path_) + why +
                                              " while the run ran; no output was put in place");
}

std::string OutputFile::locate() {
    movedTo_.clear();
    if (folder_ < 0) return "";  // Windows: named by its path
    if (sameIdentity(identify(textOf(pathOf(target_).parent_path())), identifyOpened(folder_))) return "";
    if (folderRemoved(folder_)) return " was removed";
    const std::string now = folderNow(folder_);
    if (now.empty()) return " was moved and is not to be found";
    movedTo_ = textOf(pathOf(now) / pathOf(targetName_));
    return "";
}

namespace {

// The outputs among `placed` whose folder still stands, as the line names them: "--csv 'o.csv', ...".
std::string standing(const std::vector<std::pair<OutputFile*, std::string>>& placed, const OutputFile* except) {
    std::string names;
    for (const auto& [f, name] : placed)
        if (f != except && !f->folderGone()) names += (names.empty() ? "" : ", ") + name;
    return names;
}

}  // namespace

bool OutputFile::folderGone() const { return folder_ >= 0 && folderRemoved(folder_); }

std::string OutputFile::removedWith(const std::vector<OutputFile*>& files) const {
    std::string in;  // the outputs that were in the removed folder
    for (const OutputFile* f : files)
        if (f && f->folder_ >= 0 && f->folderGone() && f->folderVolume_ == folderVolume_ && f->folderFile_ == folderFile_)
            in += (in.empty() ? "" : ", ") + f->what_;
    return what_ + ": the folder of " + quotedPath(path_) +
           " was removed as the outputs were put in place; neither the old nor the new files of " + in +
           " are left";
}

bool OutputFile::commitAll(const std::vector<OutputFile*>& files, std::string& error) {
    g_placedAt.clear();
    for (OutputFile* f : files)
        if (f && !f->close(error)) return dropAll(files, error);
    // Each output's folder, compared with the one checked: where it was moved,
    // the files go with it and the messages say where.
    for (OutputFile* f : files)
        if (f && f->slot_ >= 0 && !f->follow(error)) return dropAll(files, error);
    std::string done;  // the outputs already new
    std::vector<std::pair<OutputFile*, std::string>> placed;  // ... each with its name in the line
    CommitGuard held;
    for (OutputFile* f : files) {
        if (!f || f->slot_ < 0) continue;  // standard output or the null device: written as it went
        if (std::string why = f->place(); !why.empty()) {
            // A folder removed before its rename took its old file, and the new files already put in it.
            const bool gone = f->folderGone();
            f->failWith(error, gone ? f->removedWith(files) : std::move(why));
            dropAll(files, error);
            const std::string already = standing(placed, nullptr);
            if (!already.empty()) error += "; already replaced by their new files: " + already;
            f->why_ = error;
            return false;
        }
        const std::string name = f->what_ + " " + quotedPath(f->movedTo_.empty() ? f->path_ : f->movedTo_);
        done += (done.empty() ? "" : ", ") + name;
        held.written(done);
        placed.emplace_back(f, name);
    }
    // Each folder compared again, the renames done and the ending signals
    // still held back: one moved meanwhile holds the files, and the lines
    // name them there; one removed took them with it.
    for (const auto& [f, name] : placed)
        if (const std::string why = f->locate(); !why.empty()) {
            if (f->folderGone()) {
                error = f->removedWith(files);
                const std::string others = standing(placed, f);
                if (!others.empty()) error += "; replaced by their new files: " + others;
            } else {
                error = f->what_ + ": the folder of " + quotedPath(f->path_) + why +
                        " as the outputs were put in place; the new files went with it";
            }
            f->why_ = error;
            return false;
        }
    for (OutputFile* f : files)
        if (f && !f->movedTo_.empty()) g_placedAt.emplace_back(f->path_, f->movedTo_);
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
        // Standard output: a reader that does not read is waited for until a SIGINT or SIGTERM (ECANCELED).
        const long n = stdout_ ? writeToPipe(fd_, buffer_.data() + at, buffer_.size() - at, interruptWake())
                               : writeSome(fd_, buffer_.data() + at, buffer_.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            code = n < 0 ? errno : ENOSPC;
#ifndef _WIN32
            // Standard output's reader has gone (`| head`): the command ends as a Unix tool ends there.
            // Started with SIGPIPE ignored, the write fails, as a Unix tool's does then.
            if (stdout_ && code == EPIPE && closedOutputEnds()) endAtClosedOutput();
#endif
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

namespace {
bool g_closedAtStart[3] = {false, false, false};
}  // namespace

bool closedAtStart(int fd) { return fd >= 0 && fd < 3 && g_closedAtStart[fd]; }

void ensureStandardDescriptors() {
#ifdef _WIN32
    const DWORD ids[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    FILE* const files[3] = {stdin, stdout, stderr};
    for (int fd = 0; fd < 3; ++fd) {
        const HANDLE h = GetStdHandle(ids[fd]);
        // No handle, or one that names nothing: under Wine a descriptor its
        // parent had closed is a disk file's handle that no read or write of
        // no bytes takes (never tried on a pipe, where a read would wait).
        DWORD n = 0;
        char c = 0;
        const bool none = h == nullptr || h == INVALID_HANDLE_VALUE ||
                          (GetFileType(h) == FILE_TYPE_DISK &&
                           !(fd == 0 ? ReadFile(h, &c, 0, &n, nullptr) : WriteFile(h, &c, 0, &n, nullptr)));
        if (none || _fileno(files[fd]) < 0) {
            g_closedAtStart[fd] = true;
            (void)std::freopen("NUL", fd == 0 ? "r" : "w", files[fd]);
        }
    }
#else
    for (int fd = 0; fd < 3; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        g_closedAtStart[fd] = true;
        const int n = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (n >= 0 && n != fd) {
            ::dup2(n, fd);
            ::close(n);
        }
    }
#endif
}

}  // namespace simhost
