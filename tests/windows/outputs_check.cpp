// Outputs whole and the file checked is the file used, on Windows, run under
// Wine by tools/test-windows in a folder of its own (argument 1) with the
// Quellmark DLL (argument 2): an output renamed onto the old file only when
// committed, the old file kept otherwise; a file, a library or an output's
// folder replaced after the check refused by its file index; a scenario from
// a named pipe (Windows' FIFO) checked by its name and read to its end.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <simhost/Loader.h>
#include <simhost/files/PathCheck.h>
#include <simhost/files/OutputFile.h>
#include <simhost/files/FileRead.h>
#include <simhost/Text.h>

namespace {

namespace fs = std::filesystem;
int failures = 0;

void check(const std::string& what, bool ok) {
    std::printf("%s  %s\n", ok ? "ok  " : "FAIL", what.c_str());
    failures += !ok;
}
void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
std::string text(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}
size_t partials(const fs::path& dir) {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += e.path().filename().string().find(".simhost-partial-") != std::string::npos;
    return n;
}
// After a plan of `path` (an input, else an output) is checked, `swap` runs;
// `refused` must say `expect`.
void replacedAfterCheck(const std::string& what, const std::string& path, bool input, const std::function<void()>& swap,
                        const std::function<std::string()>& refused, const std::string& expect) {
    simhost::forgetCheckedFiles();
    simhost::PathPlan plan;
    if (input) plan.input("--scenario", "the scenario file", path);
    else plan.output("--csv", path);
    const bool checked = plan.check().empty();
    swap();
    const std::string why = refused();
    check(what + (why.empty() ? "" : ": " + why), checked && why.find(expect) != std::string::npos);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const fs::path dir = argv[1], dll = argv[2];
    std::string error;
    put(dir / "o.csv", "old\n");
    {
        auto f = simhost::OutputFile::open("--csv", (dir / "o.csv").string(), error);
        const bool written = f && f->write("new\n", error) && f->close(error);
        check("an output closed but not committed leaves the old file", written && text(dir / "o.csv") == "old\n" &&
                                                                           partials(dir) == 1);
        check("commit renames it onto the old file (MoveFileExW)",
              f && f->commit(error) && text(dir / "o.csv") == "new\n" && partials(dir) == 0);
    }
    {
        auto f = simhost::OutputFile::open("--csv", (dir / "o.csv").string(), error);
        if (f) f->write("lost\n", error);
    }
    check("an output never committed is removed, the old file kept", text(dir / "o.csv") == "new\n" && partials(dir) == 0);

    put(dir / "a.scn", "a\n");
    put(dir / "b.scn", "b\n");
    replacedAfterCheck(
        "a scenario replaced after the check is refused (file index)", (dir / "a.scn").string(), true,
        [&] { fs::rename(dir / "b.scn", dir / "a.scn"); },
        [&] {
            std::string t, e;
            return simhost::readFile((dir / "a.scn").string(), t, e) ? "" : e;
        },
        "is not the file that was checked");
    fs::copy_file(dll, dir / "lib.dll");
    fs::copy_file(dll, dir / "other.dll");
    replacedAfterCheck(
        "a library replaced after the check is refused", (dir / "lib.dll").string(), true,
        [&] { fs::rename(dir / "other.dll", dir / "lib.dll"); },
        [&] {
            std::string e;
            return simhost::Library::open((dir / "lib.dll").string(), "Quellmark", e) ? "" : e;
        },
        "is not the file that was checked");
    fs::create_directories(dir / "sub");
    replacedAfterCheck(
        "an output's folder replaced after the check is refused", (dir / "sub" / "o.csv").string(), false,
        [&] {
            fs::rename(dir / "sub", dir / "sub2");
            fs::create_directories(dir / "sub");
        },
        [&] {
            std::string e;
            return simhost::OutputFile::open("--csv", (dir / "sub" / "o.csv").string(), e) ? "" : e;
        },
        "was replaced after it was checked");
    {
        // A pipe has no file index: it is known by its name, and what comes through it is read to its end.
        const std::string pipe = "\\\\.\\pipe\\simhost-outputs-check-" + std::to_string(GetCurrentProcessId());
        const std::string sent = "duration 0.01\n";
        const HANDLE server =
            CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
        std::thread writer([server, &sent] {
            if (server == INVALID_HANDLE_VALUE) return;
            if (ConnectNamedPipe(server, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
                DWORD n = 0;
                WriteFile(server, sent.data(), static_cast<DWORD>(sent.size()), &n, nullptr);
                FlushFileBuffers(server);  // until the reader has it all; then its end of file
            }
            CloseHandle(server);
        });
        simhost::forgetCheckedFiles();
        simhost::PathPlan plan;
        plan.stream("--scenario", "the scenario file", pipe);
        const std::string why = plan.check();
        std::string got, e;
        const bool read = why.empty() && simhost::readTextStream(pipe, got, e);
        if (!read && server != INVALID_HANDLE_VALUE) {
            // Not opened: the writer is let go by a connection of this process's own.
            const HANDLE c = CreateFileA(pipe.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (c != INVALID_HANDLE_VALUE) CloseHandle(c);
        }
        writer.join();
        check("a scenario from a named pipe is checked by its name and read to its end" +
                  (why.empty() && e.empty() ? "" : ": " + why + e),
              server != INVALID_HANDLE_VALUE && read && got == sent);
    }
    simhost::forgetCheckedFiles();
    std::string e;
    check("the library loads by its path when it is the file checked",
          simhost::Library::open((dir / "lib.dll").string(), "Quellmark", e) != nullptr);
    return failures == 0 ? 0 : 1;
}
