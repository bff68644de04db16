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

std::string plotUnit(std::string unit) {
    if (unit == "-") return "";
    std::replace(unit.begin(), unit.end(), '*', ' ');
    return unit;
}

std::string plotAxisOf(const std::string& declared) {
    const std::string unit = plotUnit(declared);
    for (const std::string power : {"W", "var", "VA"}) {
        const std::size_t prefix = unit.size() - power.size();  // k, M, G: one letter or none
        if (unit.size() >= power.size() && prefix <= 1 && unit.compare(prefix, power.size(), power) == 0)
            return unit.substr(0, prefix) + "VA";
    }
    return unit;
}

bool writePlot(const std::string& path, const PlotData& data, std::string& error) {
    const std::string quoted = "'" + quoteInput(path) + "'";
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
