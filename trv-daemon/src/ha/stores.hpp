// Stores the window's edited category and preset lists: normalized into the Home Assistant part, then
// written to the configuration. The two locks are taken one after the other (`replace_mutex` spans both,
// so the part and "daemon.toml" end with the same list). Any thread; the window calls them on its own.
#pragma once

#include "ha/ha.hpp"

#include <vector>

namespace trv {

struct SharedConfig;

// Return the normalized list. A failed write is not reported: the part and the running configuration
// already hold the new list, only "daemon.toml" keeps the old one.
std::vector<HaCategory> store_ha_categories(HaPart& ha, SharedConfig& config, std::vector<HaCategory> categories);
std::vector<HaPreset> store_ha_presets(HaPart& ha, SharedConfig& config, std::vector<HaPreset> presets);

// The favourites list of the configuration (without copying the rest of it).
std::vector<std::string> ha_favorites_snapshot(const SharedConfig& config);

}  // namespace trv
