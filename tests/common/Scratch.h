// A scratch directory of this test process, made at first use and removed with
// everything in it when the process ends, so that runs in parallel never share
// a file and nothing is left behind.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

class ScratchDir {
public:
    static const std::string& path() {
        static ScratchDir dir;
        return dir.path_;
    }
    ~ScratchDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }

private:
    ScratchDir() {
        std::string tmpl = ::testing::TempDir() + "/emt_test_XXXXXX";
        if (mkdtemp(tmpl.data())) path_ = tmpl;
    }
    std::string path_;
};

// A file of the running test case in the process's scratch directory.
inline std::string scratchFile(const std::string& name) {
    return ScratchDir::path() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
}

inline std::string readWholeFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace testsupport
