/*
 * Keeps the table of models and the lookup by name over it, and derives each model's plain channel
 * names from its channel descriptions.
 */
#include <simhost/ModelInfo.h>

#include <utility>

namespace simhost {

std::vector<std::string> channelNames(const std::vector<ChannelInfo>& channels) {
    std::vector<std::string> names;
    names.reserve(channels.size());
    for (const ChannelInfo& c : channels) names.push_back(c.name);
    return names;
}

void ModelInfo::setChannels(std::vector<ChannelInfo> in, std::vector<ChannelInfo> out) {
    inputChannels = std::move(in);
    outputChannels = std::move(out);
    // Read from the members, since the parameters were moved from above; each name keeps its
    // channel's index.
    inputs = channelNames(inputChannels);
    outputs = channelNames(outputChannels);
}

const std::vector<const ModelInfo*>& allModels() {
    // Built once, on the first call, which also constructs every listed model.
    static const std::vector<const ModelInfo*> models = {&quellmarkModel(), &tarnveilModel(),
                                                         &morrowfenModel()};
    return models;
}

// Exact, case-sensitive match; null for an unknown name, so callers must check.
const ModelInfo* findModel(const std::string& name) {
    for (const ModelInfo* m : allModels())
        if (m->name == name) return m;
    return nullptr;
}

}  // namespace simhost
