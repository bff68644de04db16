// Stand-in until the plot writer is built: every plot is refused.
#include "Plot.h"

namespace simhost {

bool writePlot(const std::string& path, const PlotData& data, std::string& error) {
    (void)data;
    error = "cannot write plot " + path + ": the plot writer is not built";
    return false;
}

}  // namespace simhost
