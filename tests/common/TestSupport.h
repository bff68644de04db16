// Helpers shared by the tests: where the built libraries are, opening a model
// through simhost's loader, and capturing what a call writes to stdout.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <simhost/Loader.h>
#include <simhost/ModelInfo.h>

namespace testsupport {

inline std::string libraryPath(const std::string& file) { return std::string(EMT_LIB_DIR) + "/" + file; }

// Opens the built library of `model` ("quellmark", "tarnveil", "morrowfen").
inline std::unique_ptr<simhost::Library> openModel(const std::string& model) {
    const simhost::ModelInfo* info = simhost::findModel(model);
    if (!info) return nullptr;
    std::string error;
    auto lib = simhost::Library::open(libraryPath(info->libraryFile), info->exportName, error);
    EXPECT_TRUE(lib) << error;
    return lib;
}

// Captures everything written to file descriptor 1 between construction and
// take(); C stdio and C++ streams are flushed around it.
class StdoutCapture {
public:
    StdoutCapture() {
        std::fflush(stdout);
        file_ = std::tmpfile();
        saved_ = dup(1);
        dup2(fileno(file_), 1);
    }
    ~StdoutCapture() { restore(); if (file_) std::fclose(file_); }
    std::string take() {
        restore();
        std::string out;
        std::rewind(file_);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
        return out;
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
        saved_ = -1;
    }
    FILE* file_ = nullptr;
    int saved_ = -1;
};

}  // namespace testsupport
