#include "../ModelInfo.h"

namespace simhost {

const std::vector<const ModelInfo*>& allModels() {
    static const std::vector<const ModelInfo*> models = {&quellmarkModel(), &tarnveilModel(),
                                                         &morrowfenModel()};
    return models;
}

const ModelInfo* findModel(const std::string& name) {
    for (const ModelInfo* m : allModels())
        if (m->name == name) return m;
    return nullptr;
}

}  // namespace simhost
