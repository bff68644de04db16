/*
 * Loads a model library and runs instances of it through three function pointers. Library::open()
 * holds the file open while it is checked and loaded, resolves the entry points by name and
 * confirms that the loaded code comes from the file that was checked. An Instance owns the arrays
 * handed to those entry points and refers to its Library without owning it, so the Library must
 * outlive it: even the Instance's destructor may call into the library. The rest finds the
 * program's own path and arguments, and from that path the default place of a library.
 */
#include <simhost/Loader.h>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#include <fcntl.h>
#include <io.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <simhost/files/PathCheck.h>
#include <simhost/Text.h>

namespace simhost {

namespace fs = std::filesystem;


namespace {

#ifdef _WIN32
constexpr std::string_view kSeparators = "\\/";  // the first is the one written

// The library's file opened by `abs` and held, neither written, renamed nor
// removed by anyone until it is loaded: -1 with `why` where it cannot be.
int holdFile(const std::string& abs, std::string& why) {
    const HANDLE h = CreateFileW(widen(abs).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    const int fd = h == INVALID_HANDLE_VALUE ? -1 : _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY);
    if (fd < 0) why = systemMessage(GetLastError());
    return fd;
}
// The descriptor has owned the Windows handle since _open_osfhandle, so closing it also ends the
// hold on the file.
void releaseFile(int fd) { _close(fd); }
std::string absoluteForm(const std::string& path) {
    std::error_code ec;
    const fs::path abs = fs::absolute(fs::path(widen(path)), ec);
    return ec ? path : narrow(abs.wstring());
}
void* openShared(const std::string& path, std::string& why) {
    HMODULE m = LoadLibraryW(widen(path).c_str());
    if (!m) why = systemMessage(GetLastError());
    return reinterpret_cast<void*>(m);
}
// The file held cannot have changed: the loaded image is its.
bool loadedFrom(const void*, const PathIdentity&) { return true; }
void* findSymbol(void* dl, const std::string& symbol) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(dl), symbol.c_str()));
}
void closeShared(void* dl) { FreeLibrary(static_cast<HMODULE>(dl)); }
#else
constexpr std::string_view kSeparators = "/";

// Unlike the Windows share mode, an open descriptor here does not stop the path from being
// replaced, which is why loadedFrom() compares afterwards. O_NONBLOCK keeps the open from waiting
// for a writer if the path is a FIFO.
int holdFile(const std::string& abs, std::string& why) {
    const int fd = ::open(abs.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) why = std::strerror(errno);
    return fd;
}
void releaseFile(int fd) { ::close(fd); }
std::string absoluteForm(const std::string& path) {
    std::error_code ec;
    const fs::path abs = fs::absolute(path, ec);
    return ec ? path : abs.string();
}
void* openShared(const std::string& path, std::string& why) {
    // RTLD_NOW makes an unresolved function fail here rather than at its first call in the middle
    // of a run. RTLD_LOCAL keeps the library's symbols from being used to resolve those of
    // libraries loaded later.
    void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        const char* text = dlerror();
        why = text ? text : "unknown error";
    }
    return dl;
}
// The file the code at `address` is mapped from (the process's map says its
// device and inode) is `id`; true where the map cannot be read.
bool loadedFrom(const void* address, const PathIdentity& id) {
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps) return true;
    const auto at = reinterpret_cast<uintptr_t>(address);
    // Stays true when no mapping holds the address.
    bool same = true;
    for (char line[4352]; std::fgets(line, sizeof line, maps);) {
        unsigned long long from = 0, to = 0, inode = 0;
        unsigned major = 0, minor = 0;
        // Permissions and offset are skipped and not counted, so a good line yields 5. "1000-2000
        // r-xp 0 08:01 77" gives the range 0x1000 to 0x2000, device 8:1 and inode 77; the inode
        // alone is decimal.
        if (std::sscanf(line, "%llx-%llx %*s %*s %x:%x %llu", &from, &to, &major, &minor, &inode) != 5) continue;
        // The end address is exclusive.
        if (at < from || at >= to) continue;
        same = uint64_t(makedev(major, minor)) == id.volume && inode == id.file;
        break;
    }
    std::fclose(maps);
    return same;
}
void* findSymbol(void* dl, const std::string& symbol) { return dlsym(dl, symbol.c_str()); }
void closeShared(void* dl) { dlclose(dl); }
#endif

}  // namespace

#ifdef _WIN32
std::vector<std::string> programArguments(int argc, char** argv) {
    int n = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
    // Falls back to the narrow arguments when the wide command line cannot be split.
    if (!wide) return {argv + 1, argv + argc};
    std::vector<std::string> args;
    for (int i = 1; i < n; ++i) args.push_back(narrow(wide[i]));
    // The array and its strings are one block, so a single LocalFree releases them.
    LocalFree(wide);
    return args;
}

std::string executablePath() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return "";
        // n leaves out the terminating null when the path fits, so n equal to the buffer size
        // means it was cut; the buffer then doubles and the call is repeated.
        if (n < buf.size()) return narrow(buf.substr(0, n));
        buf.resize(buf.size() * 2);  // the path was cut to the buffer
    }
}
#else
std::vector<std::string> programArguments(int argc, char** argv) { return {argv + 1, argv + argc}; }

std::string executablePath() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    // readlink writes no terminating null, so the length has to be passed on.
    return std::string(buf, static_cast<size_t>(n));
}
#endif

// Order matters: hold the file, take its identity from the descriptor, check it, load it, release
// it, then resolve the symbols and compare the mapping. Each failure returns nullptr with the
// reason in `error`.
std::unique_ptr<Library> Library::open(const std::string& path, const std::string& exportName,
                                       std::string& error) {
    const std::string quoted = "'" + quotePath(path) + "'";
    auto refuse = [&](std::string why) -> std::unique_ptr<Library> {
        error = std::move(why);
        return nullptr;
    };
    // By the absolute form of the path: a bare name is the file in the working
    // folder, never one the system's search finds. The file is opened first, so
    // that what is loaded is the file that was checked.
    const std::string abs = absoluteForm(path);
    std::string why;
    const int held = holdFile(abs, why);
    if (held < 0) return refuse("cannot open model library " + quoted + ": " + quoteInput(why));
    const PathIdentity id = identifyOpened(held);
    const std::string refused = admitOpened(path, id);
    void* dl = refused.empty() ? openShared(abs, why) : nullptr;
    // Released before any of the results are looked at, so no return path leaks the descriptor.
    releaseFile(held);
    if (!refused.empty()) return refuse("model library " + refused);
    if (!dl) {
        // The system's reason, without the path it repeats.
        if (why.rfind(abs + ": ", 0) == 0) why.erase(0, abs.size() + 2);
        return refuse("cannot open model library " + quoted + ": " + quoteInput(why));
    }
    // From here the Library owns the loaded image, and every failing return below unloads it
    // through the destructor. The constructor is private, which rules out make_unique.
    std::unique_ptr<Library> lib(new Library());
    lib->dl_ = dl;
    auto resolve = [&](const std::string& symbol) -> void* {
        void* p = findSymbol(dl, symbol);
        if (!p && error.empty()) error = "model library " + quoted + " has no entry point " + symbol;
        return p;
    };
    // resolve() writes only into an empty `error`, so old text must go first; with several entry
    // points missing, the first is the one reported.
    error.clear();
    // The export name sits in the middle: "Abc" resolves InitAbcDLL.
    lib->init = reinterpret_cast<InitFn>(resolve("Init" + exportName + "DLL"));
    lib->step = reinterpret_cast<StepFn>(resolve("Step" + exportName + "DLL"));
    lib->terminate = reinterpret_cast<TerminateFn>(resolve("Terminate" + exportName + "DLL"));
    if (!lib->init || !lib->step || !lib->terminate) return nullptr;
    if (!loadedFrom(reinterpret_cast<const void*>(lib->init), id))
        return refuse("model library " + quoted + " was replaced while it was loaded");
    return lib;
}

// Unloading leaves init, step and terminate dangling, including any copies of them.
Library::~Library() {
    if (dl_) closeShared(dl_);
}

// A state slot is 8 bytes, the size of a double, so 3 slots make a buffer of 24 bytes.
Instance::Instance(const Library& lib, int nParams, int nInputs, int nOutputs, int stateSlots)
    : params(static_cast<size_t>(nParams), 0.0),
      inputs(static_cast<size_t>(nInputs), 0.0),
      outputs(static_cast<size_t>(nOutputs), 0.0),
      state(static_cast<size_t>(stateSlots) * 8u, 0),
      lib_(lib) {}

Instance::Instance(const Library& lib, const ModelInfo& info)
    : Instance(lib, static_cast<int>(info.params.size()), static_cast<int>(info.inputs.size()),
               static_cast<int>(info.outputs.size()), info.stateSlots) {
    params = info.params;
}

// Covers an Init that reported failure too, since init() sets live_ whatever the return code.
Instance::~Instance() {
    if (live_) terminate();
}

int32_t Instance::init(double t, int32_t restore) {
    return init(static_cast<int32_t>(inputs.size()), static_cast<int32_t>(outputs.size()), t,
                restore);
}

// The counts go to the library as given and do not resize the arrays, so a caller can pass counts
// that differ from them. The old handle is overwritten: call terminate() before a second init().
int32_t Instance::init(int32_t nInputs, int32_t nOutputs, double t, int32_t restore) {
    handle_ = nullptr;
    int32_t rc = lib_.init(&handle_, 0, nInputs, nOutputs, params.data(), inputs.data(),
                           outputs.data(), restore, state.data(), t, 0.0);
    live_ = true;  // a handle may exist even when Init reports failure; Terminate releases it
    return rc;
}

// The library works directly on the host's arrays, so inputs are set before the call and outputs
// are read after it.
int32_t Instance::step(double t, int32_t snapshot) {
    return lib_.step(handle_, 0, inputs.data(), outputs.data(), snapshot, state.data(), t);
}

int32_t Instance::terminate() {
    // Cleared before the call, so the destructor does not terminate the same instance again.
    live_ = false;
    int32_t rc = lib_.terminate(handle_);
    handle_ = nullptr;
    return rc;
}

// Slot 2 is bytes 16 to 23. memcpy reads the double out of a char buffer without aliasing or
// alignment trouble; k is not checked against the buffer's size.
double Instance::stateSlot(int k) const {
    double v;
    std::memcpy(&v, state.data() + 8 * static_cast<size_t>(k), sizeof v);
    return v;
}

void Instance::setStateSlot(int k, double value) {
    std::memcpy(state.data() + 8 * static_cast<size_t>(k), &value, sizeof value);
}

// The model table's name is used as it is, except on Windows, where a .so ending becomes .dll:
// libabc.so gives libabc.dll.
std::string libraryFileName(const ModelInfo& info) {
    std::string file = info.libraryFile;
#ifdef _WIN32
    if (file.size() > 3 && file.compare(file.size() - 3, 3, ".so") == 0) file.replace(file.size() - 3, 3, ".dll");
#endif
    return file;
}

// The path is built as text and not tested for existence: /opt/sim/bin/simhost gives
// /opt/sim/bin/../lib/ and the file name.
std::string defaultLibraryPath(const ModelInfo& info) {
    const std::string exe = executablePath();
    const auto slash = exe.find_last_of(kSeparators);
    // The executable's folder, "." where the system does not say.
    const std::string dir = slash == std::string::npos ? "." : exe.substr(0, slash);
    const char sep = kSeparators[0];
    return dir + sep + ".." + sep + "lib" + sep + libraryFileName(info);
}

}  // namespace simhost
