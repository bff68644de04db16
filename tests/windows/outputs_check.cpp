// Outputs whole and the file checked is the file used, on Windows, run under
// Wine by tools/test-windows in a folder of its own (argument 1) with the
// Quellmark DLL (argument 2): an output renamed onto the old file only when
// committed, the old file kept otherwise; a file, a library or an output's
// folder replaced after the check refused by its file index.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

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
    simhost::forgetCheckedFiles();
    std::string e;
    check("the library loads by its path when it is the file checked",
          simhost::Library::open((dir / "lib.dll").string(), "Quellmark", e) != nullptr);
    return failures == 0 ? 0 : 1;
}
