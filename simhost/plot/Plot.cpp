// Writing a plot to a file: SVG or PNG by the file name's ending.
#include <simhost/plot/Plot.h>

#include <simhost/plot/PlotLayout.h>
#include <simhost/Text.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace simhost {

using plot::refuse;

namespace {

bool endsWith(const std::string& s, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
    return true;
}

}  // namespace

bool writePlot(const std::string& path, const PlotData& data, std::string& error) {
    const std::string quoted = "'" + quotePath(path) + "'";
    std::string bytes;
    if (endsWith(path, ".svg")) {
        if (!renderSvg(data, bytes, error)) return false;
    } else if (endsWith(path, ".png")) {
        if (!renderPng(data, bytes, error)) return false;
    } else {
        return refuse(error, quoted + ": the file name must end in .svg or .png");
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return refuse(error, "cannot write " + quoted + ": " + std::strerror(errno));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        std::remove(path.c_str());
        return refuse(error, "writing " + quoted + " failed");
    }
    return true;
}

}  // namespace simhost
