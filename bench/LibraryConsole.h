// The library's console text in a benchmark. Terminate writes it raw (GBK)
// to standard output, once per instance it ends; a benchmark ends its
// instances through endInstances(), which captures that text and shows it as
// simhost does: decoded to UTF-8, "<model>: <line>" on standard error, a
// line that several instances wrote shown once with their number.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <simhost/ConsoleText.h>

namespace benchconsole {

template <class End>
void endInstances(const std::string& model, End&& end) {
    simhost::ConsoleCapture capture;
    std::string error;
    if (!capture.begin(error))
        std::fprintf(stderr, "%s: console text not captured (%s): the library's raw text follows on standard output\n",
                     model.c_str(), error.c_str());
    end();
    std::vector<std::pair<std::string, int>> lines;
    for (const std::string& line : simhost::consoleText(capture.end())) {
        bool seen = false;
        for (auto& l : lines)
            if (l.first == line) ++l.second, seen = true;
        if (!seen) lines.emplace_back(line, 1);
    }
    for (const auto& [line, count] : lines) {
        if (count > 1) std::fprintf(stderr, "%s: %s (%d instances)\n", model.c_str(), line.c_str(), count);
        else std::fprintf(stderr, "%s: %s\n", model.c_str(), line.c_str());
    }
}

}  // namespace benchconsole
