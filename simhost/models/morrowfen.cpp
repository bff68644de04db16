#include "../ModelInfo.h"

namespace simhost {

const ModelInfo& morrowfenModel() {
    static const ModelInfo info = [] {
        ModelInfo m;
        m.name = "morrowfen";
        m.exportName = "Morrowfen";
        m.libraryFile = "libmorrowfen.so";
        m.stateSlots = 36;
        m.params.assign(1, 0.0);
        for (int i = 0; i < 90; ++i) m.inputs.push_back("in" + std::to_string(i));
        for (int i = 0; i < 36; ++i) m.outputs.push_back("out" + std::to_string(i));
        m.defaultScenario = "duration 0.01\n";
        return m;
    }();
    return info;
}

}  // namespace simhost
