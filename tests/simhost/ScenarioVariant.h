// A model's default scenario varied for a test: without its grid events and
// the lines that begin with one of `drop`, then `add`.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include <simhost/ModelInfo.h>

namespace testsupport {

inline std::string variant(const std::string& model, const std::vector<std::string>& drop, const std::string& add) {
    std::istringstream in(simhost::findModel(model)->defaultScenario);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        bool keep = line.rfind("grid ", 0) != 0;
        for (const std::string& d : drop) keep = keep && line.rfind(d, 0) != 0;
        if (keep) out += line + "\n";
    }
    return out + add;
}

}  // namespace testsupport
