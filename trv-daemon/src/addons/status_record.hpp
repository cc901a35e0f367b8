// What the status reports of one installed addon: a plain summary of its manifest and whether it is
// enabled, owned by whoever holds it.
#pragma once

#include "trv/json_writer.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace trv {

struct AddonActionSummary {
    std::string id;
    std::string label;
    std::string description;
    bool confirm = false;
};

struct AddonSummary {
    std::string id;
    std::string name;
    std::string version;
    std::string description;
    std::string scope;
    bool enabled = false;
    std::vector<AddonActionSummary> actions;
    uint32_t tiles = 0;
    bool has_theme = false;
    bool has_clock = false;
};

void write_json(JsonWriter& writer, const AddonActionSummary& action);
void write_json(JsonWriter& writer, const AddonSummary& addon);

}  // namespace trv
