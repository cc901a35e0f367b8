#include "ha/refresh.hpp"

#include <thread>

namespace trv {

std::optional<HaRefreshPlan> begin_ha_refresh(HaState& state, HaState::Instant now)
{
    if (!state.client || state.refreshing)
        return std::nullopt;
    bool fast = state.fetched_ms == 0 || state.refresh_asked;
    auto since_start = now - state.refresh_started_at;
    if (since_start < (fast ? std::chrono::duration_cast<std::chrono::milliseconds>(k_ha_refresh_fast) : k_ha_refresh_every))
        return std::nullopt;
    state.refreshing = true;
    state.refresh_asked = false;
    state.refresh_started_at = now;
    return HaRefreshPlan {
        .client = *state.client,
        .areas_due = state.entity_areas.empty() || now - state.areas_at > k_ha_slow_data_every,
        .dashboard_due = now - state.dashboard_at > k_ha_slow_data_every,
    };
}

bool ha_refresh_step(HaPart& ha, EventLog& log, const HaFetchers& fetchers)
{
    std::optional<HaRefreshPlan> plan;
    {
        std::lock_guard lock(ha.mutex);
        plan = begin_ha_refresh(ha.state, std::chrono::steady_clock::now());
    }
    if (!plan)
        return false;
    auto entities = fetchers.states(plan->client);
    if (!entities.ok())
        log.log("warn", "Home Assistant: " + entities.error());
    std::optional<Result<HaAreas>> areas;
    if (plan->areas_due)
        areas = fetchers.areas(plan->client);
    std::optional<Result<std::vector<HaView>>> dashboard;
    if (plan->dashboard_due)
        dashboard = fetchers.dashboard(plan->client);
    std::shared_ptr<const HaEntityList> replaced;
    {
        std::lock_guard lock(ha.mutex);
        replaced = record_ha_refresh(ha.state, std::move(entities), std::move(areas), std::move(dashboard));
    }
    return true;
}

void ha_refresh_thread(std::shared_ptr<std::atomic<bool>> quit, std::shared_ptr<HaPart> ha, std::shared_ptr<EventLog> log)
{
    while (!quit->load()) {
        // A pass that ran is followed by the next check at once, so an asked refresh is not delayed.
        if (!ha_refresh_step(*ha, *log))
            std::this_thread::sleep_for(k_ha_refresh_check);
    }
}

}  // namespace trv
