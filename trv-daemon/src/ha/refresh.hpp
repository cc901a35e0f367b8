// The "trv-ha" thread keeps entities (every 3 s, every 0.5 s while nothing is fetched or a request asked),
// areas and the dashboard (every 600 s) fresh; unconfigured, it sleeps until new settings come. It holds the Home Assistant lock only to decide and to
// record; the requests run on a copy of the client. One thread from start to the daemon's stop flag.
#pragma once

#include "ha/ha.hpp"
#include "trv/event_log.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace trv {

constexpr auto k_ha_refresh_every = std::chrono::seconds(3);
constexpr auto k_ha_refresh_fast = std::chrono::milliseconds(500);
constexpr auto k_ha_slow_data_every = std::chrono::seconds(600);  // areas and dashboard
constexpr auto k_ha_backoff_limit = std::chrono::seconds(300);    // the longest wait after failures in a row

// What one pass fetches, and with which client copy.
struct HaRefreshPlan {
    HaClient client;
    bool areas_due = false;
    bool dashboard_due = false;
};

// The network side of a pass; tests put fakes here.
struct HaFetchers {
    std::function<Result<std::vector<HaEntity>>(const HaClient&)> states = ha_states;
    std::function<Result<HaAreas>(const HaClient&)> areas = ha_areas;
    std::function<Result<std::vector<HaView>>(const HaClient&)> dashboard = fetch_ha_dashboard;
};

// Under the Home Assistant lock: starts a pass when one is due at `now` (marks it running) and returns
// its plan; nothing when there is no client, a pass runs, the token was refused, or it is not yet time.
// After failures in a row the wait is 3 s, doubled per failure up to 5 minutes.
std::optional<HaRefreshPlan> begin_ha_refresh(HaState& state, HaState::Instant now);

// Under the Home Assistant lock: the instant at which begin_ha_refresh starts the next pass, or nothing
// while none will start without new settings or an asked refresh (no client, a pass running, the token refused).
std::optional<HaState::Instant> next_ha_refresh(const HaState& state);

// One check of the thread: a pass when one is due, run without the lock and recorded. True when it ran.
bool ha_refresh_step(HaPart& ha, EventLog& log, const HaFetchers& fetchers = {},
    HaState::Instant now = std::chrono::steady_clock::now());

// Runs passes when they are due and sleeps in between, until the stop is asked for; new settings and asked
// refreshes wake it (HaState::refresh_wake).
void ha_refresh_thread(std::shared_ptr<const StopSignal> stop, std::shared_ptr<HaPart> ha, std::shared_ptr<EventLog> log);

}  // namespace trv
