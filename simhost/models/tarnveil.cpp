#include "../ModelInfo.h"

namespace simhost {

const ModelInfo& tarnveilModel() {
    static const ModelInfo info = [] {
        ModelInfo m;
        m.name = "tarnveil";
        m.exportName = "Tarnveil";
        m.libraryFile = "libtarnveil.so";
        m.stateSlots = 16;
        m.params.assign(40, 0.0);
        for (int i = 0; i < 49; ++i) m.inputs.push_back("in" + std::to_string(i));
        for (int i = 0; i < 20; ++i) m.outputs.push_back("out" + std::to_string(i));
        m.defaultScenario = "duration 0.01\n";
        return m;
    }();
    return info;
}

}  // namespace simhost
