// The Home Assistant part of the shared state behind the "Home Assistant lock": the client, the status for
// the deck, the fetched entities, areas and views, working copies of categories and presets, and the
// refresh bookkeeping. The refresh thread, request threads and the window share it. The configuration lock
// is never taken while it is held; list replacements hold `replace_mutex` over both steps.
#pragma once

#include "trv/config.hpp"
#include "ha/lib/ha_client.hpp"
#include "trv/json_writer.hpp"
#include "trv/result.hpp"
#include "trv/wake.hpp"
#include "ha/status_record.hpp"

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

// One fetched entity list, never changed once stored. Readers share it; its JSON text is written once, by
// the first reader that needs it, outside the Home Assistant lock.
class HaEntityList {
public:
    HaEntityList() = default;
    explicit HaEntityList(std::vector<HaEntity> entities) : m_entities(std::move(entities)) {}

    const std::vector<HaEntity>& entities() const { return m_entities; }
    const std::string& json() const;

private:
    std::vector<HaEntity> m_entities;
    mutable std::once_flag m_written;
    mutable std::string m_json;
};

struct HaState {
    using Instant = std::chrono::steady_clock::time_point;

    HaStatus status;
    // Newest successful fetch, areas filled in; readers copy the pointer under the lock.
    std::shared_ptr<const HaEntityList> entities = std::make_shared<const HaEntityList>();
    std::vector<std::string> areas;
    std::vector<HaView> views;  // newest non-empty dashboard
    std::vector<HaCategory> categories;
    std::vector<HaPreset> presets;
    std::vector<std::pair<std::string, std::string>> entity_areas;  // (entity id, area name)
    std::string states_error;
    std::optional<HaClient> client;  // none without both an address and a token
    Instant states_at;
    Instant refresh_started_at;
    Instant areas_at;
    Instant dashboard_at;
    uint64_t fetched_ms = 0;  // wall-clock ms of the newest successful fetch; 0: none since start or new settings
    bool refreshing = false;
    bool refresh_asked = false;
    // The server refused the token: every further try would be one more failed login there (a warning, a
    // notification, perhaps a ban), so the thread stops until new settings or a fetch the user asks for.
    bool token_refused = false;
    uint32_t failures = 0;  // entity fetches failed in a row for other reasons; each doubles the wait
    // Why the areas are missing although the entities came (empty when they are not); shown as the status
    // error, and the areas are then asked again only at the slow cadence.
    std::string areas_unavailable;
    // Notified by new settings and asked refreshes: the refresh thread sleeps until a pass is due or this.
    std::shared_ptr<WakeEvent> refresh_wake = std::make_shared<WakeEvent>();
};

struct HaPart {
    std::mutex mutex;
    HaState state;
    // Held over the normalization (under `mutex`) and the save (under the configuration lock) of a preset or
    // category list, so the working copy and "daemon.toml" always end with the same request's list.
    std::mutex replace_mutex;
};

constexpr auto k_ha_stale_at_start = std::chrono::hours(1);

// The part as the daemon starts: a client only when both settings are non-blank, and every kind of data
// stale, so the first refresh fetches everything.
std::shared_ptr<HaPart> make_ha_part(const HaCfg& config);
HaStatus ha_status(HaPart& ha);
// The favourites the deck's status shows; the caller holds no configuration lock.
void set_ha_favorites(HaPart& ha, std::vector<std::string> favorites);

// The functions below expect the caller to hold the Home Assistant lock.

// Stores one refresh pass: areas first, so entities of the same pass get them; an absent areas or
// dashboard result was not due. Returns the list it replaced, for the caller to let go after unlocking
// (freeing thousands of entities is not work for the lock).
std::shared_ptr<const HaEntityList> record_ha_refresh(HaState& state, Result<std::vector<HaEntity>> entities, std::optional<Result<HaAreas>> areas,
    std::optional<Result<std::vector<HaView>>> dashboard, HaState::Instant now = std::chrono::steady_clock::now());
// New connection settings: the client, a fresh status and everything stale; writes the address (as the
// client normalized it) and the favourites into the caller's own configuration copy.
void reset_ha_session(HaState& state, DaemonConfig& config, HaClient client, std::string_view check_message,
    std::vector<std::string> favorites, HaState::Instant now = std::chrono::steady_clock::now());
// A request for an early refresh: the thread starts one at its next check (or right after the running one).
void ask_ha_refresh(HaState& state, HaState::Instant now = std::chrono::steady_clock::now());

// The working copies take the normalized list; the caller stores the returned copy in the configuration.
std::vector<HaPreset> normalize_ha_presets(HaState& state, std::vector<HaPreset> presets);
std::vector<HaCategory> normalize_ha_categories(HaState& state, std::vector<HaCategory> categories);

}  // namespace trv
