// tools/test-all says where it is while it runs: at its start that the
// sanitizer configuration takes most of the time, then each stage as it
// starts, in order; tools/test-windows gives CMake the toolchain only where
// it configures build-windows for the first time. Each runs here on
// stand-ins for the programs it calls (cmake, ctest, the cross compiler,
// Wine) that only succeed, fail or note their arguments, in a copy of the
// script in a folder of its own, so that nothing is built and no build
// folder is touched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Scratch.h"
#include "SimhostProcess.h"

namespace {

void writeScript(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    ASSERT_EQ(chmod(path.c_str(), 0755), 0) << path;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A folder of its own for a copy of tools/<script> (in its tools/) and the
// stand-ins it is to call (in its stand-ins/), named after the case.
std::string folderWithCopyOf(const std::string& script, const std::string& name) {
    const std::string root = testsupport::scratchFile(script + "-" + name);
    std::filesystem::create_directories(root + "/tools");
    std::filesystem::create_directories(root + "/stand-ins");
    std::filesystem::copy_file(std::string(EMT_SOURCE_DIR) + "/tools/" + script, root + "/tools/" + script);
    return root;
}

// The copy of tools/<script> run by bash with only the stand-ins and the
// system's own programs on its PATH, `env` set besides.
testsupport::SimhostResult runCopy(const std::string& root, const std::string& script, const std::string& env) {
    testsupport::SimhostCall call;
    call.program = "/usr/bin/env";
    call.args = {"PATH=" + root + "/stand-ins:/usr/bin:/bin", env, "bash", root + "/tools/" + script};
    call.dir = root;
    return testsupport::runSimhost(call);
}

TEST(TestAll, SaysEachStageAsItStartsAndThatTheSanitizerTakesMostOfTheTime) {
    struct Case {
        const char* name;
        const char* cmakeBody;  // the stand-in's body: succeeds, or fails on the normal build
        std::vector<std::string> stages;
    } cases[] = {
        {"passing", "exit 0\n",
         {"[1/6] normal: configure", "[2/6] normal: build", "[3/6] normal: test", "[4/6] sanitizer: configure",
          "[5/6] sanitizer: build", "[6/6] sanitizer: test"}},
        // A normal build that fails: the sanitizer configuration still runs, numbered as its stages.
        {"failing", "case \"$*\" in *\"--build build \"*) exit 1;; esac\nexit 0\n",
         {"[1/6] normal: configure", "[2/6] normal: build", "[4/6] sanitizer: configure", "[5/6] sanitizer: build",
          "[6/6] sanitizer: test"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = folderWithCopyOf("test-all", c.name);
        writeScript(root + "/stand-ins/cmake", std::string("#!/bin/sh\n") + c.cmakeBody);
        writeScript(root + "/stand-ins/ctest", "#!/bin/sh\nexit 0\n");
        const testsupport::SimhostResult r = runCopy(root, "test-all", "EMT_JOBS=1");
        EXPECT_EQ(r.status, std::string(c.name) == "passing" ? 0 : 1) << r.out << r.err;
        const std::vector<std::string> lines = linesOf(r.out);
        ASSERT_GE(lines.size(), c.stages.size() + 2) << r.out;
        // First what takes the time, then each stage before it runs, in order.
        EXPECT_NE(lines[0].find("the sanitizer's build and tests take most of the time"), std::string::npos) << r.out;
        size_t at = 1;
        for (const std::string& stage : c.stages) {
            while (at < lines.size() && lines[at] != "tools/test-all: " + stage + " ...") ++at;
            EXPECT_LT(at, lines.size()) << stage << "\n" << r.out;
        }
        EXPECT_NE(r.out.find("tools/test-all: the sanitizer configuration, most of the time, from here"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("tools/test-all: the time of each stage:"), std::string::npos) << r.out;
    }
}

// The Windows check configures build-windows with the toolchain the first
// time, and a folder already configured with it (the README's own
// cross-build) without it, so that CMake meets no variable the project does
// not use; a folder configured without the toolchain is refused, naming it.
TEST(TestWindows, GivesTheToolchainOnlyToTheFirstConfigure) {
    struct Case {
        const char* name;
        const char* cache;  // build-windows/CMakeCache.txt (nullptr: none)
        bool toolchain;     // the configure of build-windows gets CMAKE_TOOLCHAIN_FILE
        bool refused;
    } cases[] = {
        {"first", nullptr, true, false},
        {"again", "CMAKE_TOOLCHAIN_FILE:FILEPATH=/src/cmake/toolchains/mingw-w64-x86_64.cmake\n", false, false},
        {"native", "CMAKE_BUILD_TYPE:STRING=\n", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = folderWithCopyOf("test-windows", c.name);
        if (c.cache) {
            std::filesystem::create_directories(root + "/build-windows");
            std::ofstream(root + "/build-windows/CMakeCache.txt") << c.cache;
        }
        // cmake notes each call; Wine fails, which ends the script (set -e) before any check.
        writeScript(root + "/stand-ins/cmake", "#!/bin/sh\necho \"$*\" >> " + root + "/cmake-calls\nexit 0\n");
        writeScript(root + "/stand-ins/x86_64-w64-mingw32-g++-posix", "#!/bin/sh\nexit 0\n");
        writeScript(root + "/stand-ins/wine64", "#!/bin/sh\nexit 1\n");
        const testsupport::SimhostResult r = runCopy(root, "test-windows", "JOBS=1");
        const std::string calls = testsupport::readWholeFile(root + "/cmake-calls");
        std::string configure;  // the configure of build-windows
        for (const std::string& line : linesOf(calls))
            if (line.find("-B build-windows") != std::string::npos) configure = line;
        if (c.refused) {
            EXPECT_EQ(r.status, 2) << r.err;
            EXPECT_NE(r.err.find("build-windows was configured without cmake/toolchains/mingw-w64-x86_64.cmake"),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(configure, "") << calls;
            continue;
        }
        ASSERT_NE(configure, "") << calls << r.err;
        EXPECT_EQ(configure.find("CMAKE_TOOLCHAIN_FILE") != std::string::npos, c.toolchain) << configure;
        EXPECT_NE(configure.find("-DEMT_WERROR="), std::string::npos) << configure;
    }
}

}  // namespace
