// The Home Assistant part of the shared state behind the "Home Assistant lock": connection settings, the
// status for the deck, working copies of categories and presets, fetched lists and refresh bookkeeping.
// The refresh thread, request threads and the window share it; never requested under the configuration lock.
#pragma once

#include "trv/config.hpp"
#include "trv/json_writer.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trv {

struct HaStatus {
    bool configured = false;  // a client exists: an address and a token were given
    bool connected = false;   // the newest entity fetch succeeded
    std::string url;
    uint64_t entities = 0;
    uint64_t last_sync_ms = 0;  // wall-clock ms of the newest successful fetch; 0: never
    std::string error;
    std::vector<std::string> favorites;
};

struct HaState {
    HaStatus status;
    std::vector<std::string> areas;
    std::vector<HaCategory> categories;
    std::vector<HaPreset> presets;
    std::vector<std::pair<std::string, std::string>> entity_areas;  // (entity id, area name)
    std::string states_error;
    // The base address as the client uses it and the access token; none without both settings.
    std::optional<std::pair<std::string, std::string>> client;
    std::chrono::steady_clock::time_point states_at;
    std::chrono::steady_clock::time_point refresh_started_at;
    std::chrono::steady_clock::time_point areas_at;
    std::chrono::steady_clock::time_point dashboard_at;
    uint64_t fetched_ms = 0;
    bool refreshing = false;
    bool refresh_asked = false;
};

struct HaPart {
    std::mutex mutex;
    HaState state;
};

// The address a client talks to: trimmed, trailing "/" removed, "http://" put in front when it names
// no scheme.
std::string normalize_ha_base_url(std::string_view url);

// The part as the daemon starts: a client only when both settings are non-blank, and every kind of data
// stale (last refreshed an hour ago), so the first refresh fetches everything.
std::shared_ptr<HaPart> make_ha_part(const HaCfg& config);
HaStatus ha_status(HaPart& ha);
// The favourites the deck's status shows; the caller holds no configuration lock (the Home Assistant lock
// comes first everywhere).
void set_ha_favorites(HaPart& ha, std::vector<std::string> favorites);

void write_json(JsonWriter& writer, const HaStatus& status);

}  // namespace trv
