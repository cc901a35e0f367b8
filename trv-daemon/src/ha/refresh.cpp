/*
 * Runs the background refresh in passes of three phases: a plan is made under the lock, the
 * requests run without it, and the results are recorded under it again. The start of a pass and
 * the thread's sleep both take the due time from next_ha_refresh, so the thread wakes when a pass
 * can start. The refreshing flag, set with the plan, keeps a second pass from starting while it is
 * up.
 */
#include "ha/refresh.hpp"

#include "trv/text.hpp"

#include <algorithm>

namespace trv {

namespace {

std::chrono::milliseconds refresh_wait(const HaState& state)
{
    if (state.failures > 0) {
        // One failure waits 3 s, two 6 s, seven 192 s; eight would give 384 s and is cut to 300 s.
        // The shift stops at 16 so that a long run of failures cannot overflow it.
        auto wait = std::chrono::milliseconds(k_ha_refresh_every) * (uint64_t { 1 } << std::min<uint32_t>(state.failures - 1, 16));
        return std::min<std::chrono::milliseconds>(wait, k_ha_backoff_limit);
    }
    bool fast = state.fetched_ms == 0 || state.refresh_asked;
    return fast ? std::chrono::milliseconds(k_ha_refresh_fast) : std::chrono::milliseconds(k_ha_refresh_every);
}

}  // namespace

std::optional<HaRefreshPlan> begin_ha_refresh(HaState& state, HaState::Instant now)
{
    auto due = next_ha_refresh(state);
    if (!due || now < *due)
        return std::nullopt;
    state.refreshing = true;
    state.refresh_asked = false;
    // The next wait counts from the start of this pass, so a pass of 1 s leaves about 2 s of a 3 s
    // wait.
    state.refresh_started_at = now;
    return HaRefreshPlan {
        .client = *state.client,
        // Areas this token cannot have are not asked for again before the slow cadence.
        .areas_due = (state.entity_areas.empty() && state.areas_unavailable.empty()) || now - state.areas_at > k_ha_slow_data_every,
        .dashboard_due = now - state.dashboard_at > k_ha_slow_data_every,
    };
}

std::optional<HaState::Instant> next_ha_refresh(const HaState& state)
{
    if (!state.client || state.refreshing || state.token_refused)
        return std::nullopt;
    return state.refresh_started_at + refresh_wait(state);
}

bool ha_refresh_step(HaPart& ha, EventLog& log, const HaFetchers& fetchers, HaState::Instant now)
{
    std::optional<HaRefreshPlan> plan;
    {
        std::lock_guard lock(ha.mutex);
        plan = begin_ha_refresh(ha.state, now);
    }
    if (!plan)
        return false;
    auto entities = fetchers.states(plan->client);
    // With the token refused, more requests would only count as more failed logins on the server.
    bool refused = !entities.ok() && ha_token_refused(entities.error());
    if (!entities.ok())
        log.log("warn", "Home Assistant: " + log_text(entities.error()));
    // An empty optional means not asked for; a Result inside means asked, with data or an error.
    std::optional<Result<HaAreas>> areas;
    if (plan->areas_due && !refused)
        areas = fetchers.areas(plan->client);
    std::optional<Result<std::vector<HaView>>> dashboard;
    if (plan->dashboard_due && !refused)
        dashboard = fetchers.dashboard(plan->client);
    // Declared outside the block, so a list it keeps alive is freed after the lock is released.
    std::shared_ptr<const HaEntityList> replaced;
    {
        std::lock_guard lock(ha.mutex);
        replaced = record_ha_refresh(ha.state, std::move(entities), std::move(areas), std::move(dashboard), now);
    }
    return true;
}

void ha_refresh_thread(std::shared_ptr<const StopSignal> stop, std::shared_ptr<HaPart> ha, std::shared_ptr<EventLog> log)
{
    std::shared_ptr<WakeEvent> wake;
    {
        std::lock_guard lock(ha->mutex);
        wake = ha->state.refresh_wake;
    }
    while (!stop->requested()) {
        // A pass that ran is followed by the next check at once, so an asked refresh is not delayed.
        if (ha_refresh_step(*ha, *log))
            continue;
        std::optional<HaState::Instant> due;
        {
            std::lock_guard lock(ha->mutex);
            due = next_ha_refresh(ha->state);
        }
        std::optional<std::chrono::milliseconds> until_due;
        // Rounded up: with 0.4 ms left, rounding down would give a zero wait and a busy loop until
        // the pass is due. An instant already past gives zero.
        if (due)
            until_due = std::chrono::ceil<std::chrono::milliseconds>(std::max(*due - std::chrono::steady_clock::now(), HaState::Instant::duration::zero()));
        pollfd woken { wake->fd(), POLLIN, 0 };
        // Cleared before the state is checked again, so a wake that comes during the check ends
        // the next wait at once.
        if (wait_or_stop(*stop, { &woken, 1 }, until_due) == Woken::Ready)
            wake->clear();
    }
}

}  // namespace trv
