// Helpers of the Tarnveil tests that need no library internals: a fresh
// working directory for tests that write the two text logs, and file reading.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace svgtest {

constexpr double kPi = 3.14159265358979323846;

// Makes a fresh temporary directory the working directory for the test's
// lifetime (ctest runs test cases in parallel in one directory).
class TempWorkDir {
public:
    TempWorkDir() {
        old_ = std::filesystem::current_path();
        char tmpl[] = "/tmp/tarnveil_test.XXXXXX";
        const char* dir = mkdtemp(tmpl);
        EXPECT_NE(dir, nullptr);
        dir_ = dir ? dir : ".";
        std::filesystem::current_path(dir_);
    }
    ~TempWorkDir() {
        std::filesystem::current_path(old_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::filesystem::path& path() const { return dir_; }

private:
    std::filesystem::path old_, dir_;
};

inline std::string readFile(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream s(text);
    while (std::getline(s, line)) lines.push_back(line);
    return lines;
}

}  // namespace svgtest
