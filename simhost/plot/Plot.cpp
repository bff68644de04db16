// Writing a plot to a file: SVG or PNG by the file name's ending.
#include <simhost/plot/Plot.h>

#include <simhost/plot/PlotLayout.h>
#include <simhost/Paths.h>
#include <simhost/Text.h>

#include <memory>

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
    // Whole or not at all: a new file beside `path`, renamed onto it.
    const std::unique_ptr<OutputFile> f = OutputFile::open("plot", path, error);
    return f && f->write(bytes, error) && f->commit(error);
}

}  // namespace simhost
