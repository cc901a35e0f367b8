// AudioPageState: what the audio page keeps between frames: the chosen source ("system" or "apps"), the
// playing applications last listed and when, and the ones picked. UI thread only.
#pragma once

#include "audio/lib/sound_listings.hpp"

#include <chrono>
#include <set>
#include <string>
#include <vector>

namespace trv {

struct AudioPageState {
    std::string source = "system";
    std::vector<SinkInput> apps;
    std::chrono::steady_clock::time_point apps_refreshed_at;
    std::set<std::string> picked;  // application names
};

}  // namespace trv
