// Which modules of a source tree include one another, judged from what the
// compiler itself includes: each module (a folder's source NAME.cpp with its
// header NAME.h) compiled for its dependency output (-MM, the system's
// headers left out) with the include folders and definitions its library is
// built with, so that an include through another header, with angle
// brackets, behind a macro or under any spelling counts as the compiler
// counts it. Linux only (the compiler is run as a child of the test).
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ChildWait.h"
#include "Scratch.h"

extern char** environ;

namespace testsupport {

// A limit that only a compiler that never ends reaches.
constexpr int kCompilerLimitSeconds = 600;

// The words of a list joined by '|' (an include folder or a definition each).
inline std::vector<std::string> splitBars(const std::string& list) {
    std::vector<std::string> words;
    std::string word;
    for (char c : list + "|")
        if (c != '|') word += c;
        else if (!word.empty()) words.push_back(word), word.clear();
    return words;
}

// The files the compiler's dependency output for `source` names (`source`
// first), as it names them; empty, with a test failure, where it could not
// be had.
inline std::vector<std::string> compilerIncludes(const std::string& compiler, const std::vector<std::string>& flags,
                                                 const std::string& source) {
    const std::string deps = scratchFile("deps.d"), said = scratchFile("compiler.txt");
    std::vector<std::string> words = {compiler, "-std=c++20", "-MM", "-MF", deps};
    words.insert(words.end(), flags.begin(), flags.end());
    words.push_back(source);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    int rc = 0;
    if (spawned != 0 || !waitForChild(pid, kCompilerLimitSeconds, rc) || !WIFEXITED(rc) || WEXITSTATUS(rc) != 0) {
        ADD_FAILURE() << compiler << " gave no dependency output for " << source << ": " << readWholeFile(said);
        return {};
    }
    // "target: first second", lines joined by a backslash at their end;
    // words apart by blanks, a backslash before a blank keeps it.
    const std::string text = readWholeFile(deps);
    std::vector<std::string> files;
    std::string word;
    bool target = true;
    for (size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : ' ';
        if (c == '\\' && i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\n')) {
            if (text[++i] == ' ') word += ' ';
            continue;
        }
        if (c != ' ' && c != '\n' && c != '\t') {
            word += c;
            continue;
        }
        if (word.empty()) continue;
        if (target && word.back() == ':') target = false;
        else if (!target) files.push_back(word);
        word.clear();
    }
    return files;
}

// For each module under `root` ("host/HalEmulation" for host/HalEmulation.cpp),
// the other modules whose header its source includes, in any way.
inline std::map<std::string, std::set<std::string>> includedModules(const std::string& compiler,
                                                                    const std::vector<std::string>& flags,
                                                                    const std::string& root) {
    namespace fs = std::filesystem;
    const fs::path top = fs::canonical(root);
    std::map<std::string, std::set<std::string>> includes;
    for (const auto& folder : fs::directory_iterator(top)) {
        if (!folder.is_directory()) continue;
        for (const auto& file : fs::directory_iterator(folder.path()))
            if (file.path().extension() == ".cpp")
                includes[folder.path().filename().string() + "/" + file.path().stem().string()];
    }
    for (auto& [module, to] : includes)
        for (const std::string& file : compilerIncludes(compiler, flags, (top / (module + ".cpp")).string())) {
            const fs::path at = fs::weakly_canonical(fs::path(file));
            const fs::path rel = at.lexically_relative(top);
            if (rel.empty() || *rel.begin() == ".." || rel.extension() != ".h") continue;
            const std::string named = (rel.parent_path() / rel.stem()).generic_string();
            if (named != module && includes.count(named)) to.insert(named);
        }
    return includes;
}

// A circle of modules, "a/A -> b/B -> a/A", or "" where there is none:
// depth first, a module met again while it is on the path closes one.
inline std::string circleIn(const std::map<std::string, std::set<std::string>>& includes) {
    std::map<std::string, int> state;  // 1 on the path, 2 done
    std::vector<std::string> path;
    std::string circle;
    const std::function<void(const std::string&)> visit = [&](const std::string& m) {
        state[m] = 1;
        path.push_back(m);
        for (const std::string& next : includes.at(m)) {
            if (!circle.empty()) break;
            if (state[next] == 1) {
                for (auto at = std::find(path.begin(), path.end(), next); at != path.end(); ++at) circle += *at + " -> ";
                circle += next;
            } else if (state[next] == 0) {
                visit(next);
            }
        }
        path.pop_back();
        state[m] = 2;
    };
    for (const auto& [module, to] : includes)
        if (state[module] == 0 && circle.empty()) visit(module);
    return circle;
}

}  // namespace testsupport
