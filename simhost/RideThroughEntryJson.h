// One ride-through entry as JSON, both ways (keys as in `simhost help study`).
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include <simhost/RideThroughEntry.h>

namespace simhost {

nlohmann::ordered_json rideThroughToJson(const RideThroughEntry& e);
bool rideThroughFromJson(const nlohmann::ordered_json& j, RideThroughEntry& e, std::string& error);

}  // namespace simhost
