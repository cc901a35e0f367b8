#include "ha/refresh.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

using namespace std::chrono_literals;

TEST(HaRefresh, KeepsItsCadence)
{
    auto t0 = std::chrono::steady_clock::now();
    struct Case {
        const char* name;
        bool client = true;
        bool refreshing = false;
        bool asked = false;
        uint64_t fetched_ms = 1;
        std::chrono::milliseconds since_start;
        bool empty_entity_areas = false;
        std::chrono::seconds since_slow = 10s;
        bool starts;
        bool areas_due = false;
        bool dashboard_due = false;
    };
    const Case cases[] = {
        { .name = "loaded, 2.9 s", .since_start = 2900ms, .starts = false },
        { .name = "loaded, 3 s", .since_start = 3000ms, .starts = true },
        { .name = "nothing yet, 0.5 s", .fetched_ms = 0, .since_start = 500ms, .starts = true },
        { .name = "nothing yet, 0.4 s", .fetched_ms = 0, .since_start = 400ms, .starts = false },
        { .name = "asked", .asked = true, .since_start = 600ms, .starts = true },
        { .name = "no client", .client = false, .fetched_ms = 0, .since_start = 10000ms, .starts = false },
        { .name = "one running", .refreshing = true, .since_start = 10000ms, .starts = false },
        { .name = "slow data stale", .since_start = 3000ms, .since_slow = 601s, .starts = true, .areas_due = true, .dashboard_due = true },
        { .name = "no areas yet", .since_start = 3000ms, .empty_entity_areas = true, .starts = true, .areas_due = true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HaState state;
        if (c.client)
            state.client = HaClient { .base_url = "http://ha", .token = "T" };
        state.refreshing = c.refreshing;
        state.refresh_asked = c.asked;
        state.fetched_ms = c.fetched_ms;
        state.refresh_started_at = t0;
        state.areas_at = state.dashboard_at = t0 + c.since_start - c.since_slow;
        if (!c.empty_entity_areas)
            state.entity_areas = { { "light.a", "K" } };
        auto plan = begin_ha_refresh(state, t0 + c.since_start);
        ASSERT_EQ(plan.has_value(), c.starts);
        if (!plan)
            continue;
        EXPECT_TRUE(state.refreshing);
        EXPECT_FALSE(state.refresh_asked);
        EXPECT_EQ(state.refresh_started_at, t0 + c.since_start);
        EXPECT_EQ(plan->areas_due, c.areas_due);
        EXPECT_EQ(plan->dashboard_due, c.dashboard_due);
    }
}

TEST(HaRefresh, FirstPassFetchesEverythingAndLogsFailures)
{
    auto ha = make_ha_part({ .url = "http://ha", .token = "T" });
    EventLog log;
    int areas = 0, dashboards = 0;
    HaFetchers fetchers {
        .states = [](const HaClient&) -> Result<std::vector<HaEntity>> { return make_error("Home Assistant: HTTP 500: boom"); },
        .areas = [&](const HaClient&) -> Result<HaAreas> { ++areas; return HaAreas { .areas = { "K" } }; },
        .dashboard = [&](const HaClient&) -> Result<std::vector<HaView>> { ++dashboards; return std::vector<HaView> { { .title = "v" } }; },
    };
    EXPECT_TRUE(ha_refresh_step(*ha, log, fetchers));
    EXPECT_EQ(areas, 1) << "areas and dashboard are fetched even when the entities failed";
    EXPECT_EQ(dashboards, 1);
    EXPECT_EQ(ha->state.areas, std::vector<std::string> { "K" });
    EXPECT_FALSE(ha->state.refreshing);
    auto entries = log.tail(1);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, "warn");
    EXPECT_EQ(entries[0].message, "Home Assistant: Home Assistant: HTTP 500: boom");
    EXPECT_FALSE(ha_refresh_step(*ha, log, fetchers)) << "the next attempt waits its 0.5 s";
}

}  // namespace
}  // namespace trv
