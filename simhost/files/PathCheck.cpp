/*
 * Decides whether a command's files can be used together, then remembers the answer so that later
 * opens can be held to it. A PathPlan gathers entries, taking each one's identity as it is added,
 * and check() compares them and, only when nothing is refused, replaces g_plan. Opens made
 * afterwards consult that record through checkedOutput() and admitOpened(). The latter also fills
 * g_read, which input() consults, so a file read before the plan exists is still tied to it. Both
 * lists are process-wide and last until forgetCheckedFiles(), which has to run between commands.
 */
#include <simhost/files/PathCheck.h>

#include <cerrno>
#include <cstring>

#include <simhost/files/FileSystem.h>
#include <simhost/files/OutputFile.h>
#include <simhost/Text.h>

namespace simhost {

using namespace sys;

namespace {

// What the last PathPlan::check of the command saw, and the files read so far
// by the names they were read by.
enum class Role { Input, Reserved, Output };
// `what` holds the phrase a refusal prints after "is now", such as "the --csv output"; `folder`
// stays empty for inputs and reserved files.
struct Seen {
    Role role;
    std::string what, path;
    PathIdentity id, folder;  // folder: of an output, where its temporary is made
};
std::vector<Seen> g_plan;
std::vector<std::pair<std::string, PathIdentity>> g_read;

// Matches the path exactly as the command spelled it, not its normal form. The pointer goes into
// g_plan, so it holds only until the next successful check() or forgetCheckedFiles().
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
    // A volume and file of 0 mean no identity was taken, so such a file is compared by name below
    // rather than matched with another that has none.
    if (a.kind != K::Missing && b.kind != K::Missing && (a.volume != 0 || a.file != 0))
        return a.volume == b.volume && a.file == b.file;
    return sameName(a.normal, b.normal);
}

// "does not exist" where that is why, else the system's reason.
std::string lookupFailure(const std::string& q, int code) {
    // Code 0 is a look-up that recorded no error, as for an empty path, which identify() never
    // passes to the system.
    if (code == 0 || code == ENOENT || code == ENOTDIR) return q + " does not exist";
    return q + " cannot be looked up" + systemReason(code);
}
}  // namespace

// The result lives in one static object that the next successful call overwrites: copy it before
// asking about a second path.
const CheckedOutput* checkedOutput(const std::string& path) {
    static CheckedOutput found;
    const Seen* s = seenOutput(path);
    if (!s) return nullptr;
    found = {s->id, s->folder};
    return &found;
}

std::vector<std::string> checkedOutputNames() {
    std::vector<std::string> names;
    for (const Seen& s : g_plan)
        if (s.role == Role::Output) names.push_back(s.id.normal);
    return names;
}

PathIdentity identifyOpened(int fd) { return identifyDescriptor(fd); }

void forgetCheckedFiles() {
    g_plan.clear();
    g_read.clear();
}

// The read is recorded before any comparison, so even a refused file stays in g_read. An input is
// matched by the name it was opened by, but outputs and reserved files by identity alone, so
// reaching one through another name or a link is refused too.
std::string admitOpened(const std::string& path, const PathIdentity& opened) {
    g_read.emplace_back(path, opened);
    const std::string q = quotedPath(path);
    for (const Seen& s : g_plan) {
        // Compared where the check took an identity (a Windows pipe is known by its name alone).
        const bool hadIdentity = s.id.kind != PathIdentity::Kind::Missing && (s.id.volume != 0 || s.id.file != 0);
        if (s.role == Role::Input && s.path == path && hadIdentity && !sameIdentity(s.id, opened))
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
    // The length test comes first because the subtraction would wrap for a path shorter than
    // `ext`. With "a.PNG" and ".png", 5 - 4 = 1 and the tail compared is ".PNG".
    return path.size() >= ext.size() && equalIgnoringCase(std::string_view(path).substr(path.size() - ext.size()), ext);
}

void PathPlan::input(std::string what, std::string is, std::string path) {
    PathIdentity id = identify(path);
    bool changed = false;
    // Searched from the newest entry back, so that the latest read under this name counts where
    // there were several.
    for (auto it = g_read.rbegin(); it != g_read.rend(); ++it)
        if (it->first == path) {
            // Read before the plan: the file read is the one that counts.
            changed = !sameIdentity(it->second, id);
            // Must follow the comparison above, which would otherwise compare the read file with
            // itself. The kind and normal form remain those of the path now.
            id.volume = it->second.volume, id.file = it->second.file;
            break;
        }
    inputs_.push_back({std::move(what), std::move(is), std::move(path), std::move(id), changed});
}

void PathPlan::stream(std::string what, std::string is, std::string path) {
    if (path != "-") {
        input(std::move(what), std::move(is), std::move(path));
        inputs_.back().stream = true;
        return;
    }
    // Standard input is identified by its descriptor, so that with "< a.csv" an output naming
    // a.csv is found to be an input. It has no normal form.
    Entry e{std::move(what), std::move(is), std::move(path), identifyOpened(0)};
    e.stream = true;
    inputs_.push_back(std::move(e));
}

void PathPlan::reserved(std::string what, std::string path) { reserved_.push_back({what, what, path, identify(path)}); }

void PathPlan::output(std::string what, std::string path) { outputs_.push_back({what, what, path, identify(path)}); }

// Reports the first refusal, inputs before outputs and each in the order added. A refusal returns
// before g_plan is touched, so the record of the previous successful check remains.
std::string PathPlan::check() const {
    using K = PathIdentity::Kind;
    for (const Entry& in : inputs_) {
        const std::string q = quotedPath(in.path);
        if (in.stream && in.path == "-") {  // standard input, whatever it is, but not one never opened
            if (closedAtStart(0)) return in.what + ": standard input is closed (it was closed when simhost started)";
            continue;
        }
        if (in.id.kind == K::Missing) return in.what + ": " + lookupFailure(q, in.id.error);
        // A FIFO gives its bytes once, so it is accepted only for an entry added by stream().
        if (in.id.kind != K::Regular && !(in.stream && in.id.kind == K::Fifo))
            return in.what + ": " + q + " is " + kindName(in.id.kind) + ", not a file it can read";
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
            if (closedAtStart(1)) return o.what + ": standard output is closed (it was closed when simhost started)";
            toStdout = &o;
            continue;
        }
        if (o.id.kind != K::Regular && o.id.kind != K::Missing && o.id.kind != K::Null)
            return o.what + ": " + q + " is " + kindName(o.id.kind) + ", not a file it can write";
        // Only ENOENT can mean a file yet to be created; a loop of links or a file used as a
        // folder, for instance, is refused here.
        if (o.id.kind == K::Missing && o.id.error != ENOENT) return o.what + ": " + lookupFailure(q, o.id.error);
        // The parent is taken from the normal form, so where links were resolved the folder tested
        // is the one they lead to.
        if (o.id.kind == K::Missing && identify(textOf(pathOf(o.id.normal).parent_path())).kind != K::Folder)
            return o.what + ": the folder of " + q + " does not exist";
        for (const Entry& in : inputs_)
            if (sameFile(o.id, in.id))
                return o.what + " " + q + " is " + in.is + ": an output may not overwrite an input";
        for (const Entry& r : reserved_)
            if (sameFile(o.id, r.id))
                return o.what + " " + q + " is " + r.what + ": an output may not take its place";
        // Looking only at earlier outputs covers each pair once: the third is compared with the
        // first two.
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
    // Reached only when every entry passed. Inputs keep the identity input() settled on, which is
    // that of the file already read where there was one.
    for (const Entry& in : inputs_) g_plan.push_back({Role::Input, in.is, in.path, in.id, {}});
    for (const Entry& r : reserved_) g_plan.push_back({Role::Reserved, r.what, r.path, r.id, {}});
    // The folder's identity is taken now, so that an open can tell when another folder has since
    // been put under the same name.
    for (const Entry& o : outputs_)
        g_plan.push_back({Role::Output, "the " + o.what + " output", o.path, o.id,
                          identify(textOf(pathOf(o.id.normal).parent_path()))});
    return "";
}

}  // namespace simhost
