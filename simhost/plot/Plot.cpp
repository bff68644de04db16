// Writing a plot to a file: SVG or PNG by the file name's ending.
#include <simhost/plot/Plot.h>

#include <simhost/plot/PlotLayout.h>
#include <simhost/Paths.h>
#include <simhost/Text.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace simhost {

using plot::refuse;


bool writePlot(const std::string& path, const PlotData& data, std::string& error) {
    const std::string quoted = "'" + quotePath(path) + "'";
    std::string bytes;
    if (hasExtension(path, ".svg")) {
        if (!renderSvg(data, bytes, error)) return false;
    } else if (hasExtension(path, ".png")) {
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
