/*
 * Checks when the daemon asks Home Assistant for data and what each pass leaves in the shared
 * state. begin_ha_refresh decides whether a pass is due and which slow data goes with it;
 * ha_refresh_step runs a whole pass through fetchers, either test lambdas or real requests to the
 * fake server, and returns whether one ran, not whether it succeeded. Apart from the first-pass
 * test, times are passed in, so minutes of waiting take no time. Within a test the checks build on
 * each other, because each wait is counted from the state the last pass left.
 */
#include "ha/refresh.hpp"

#include "fake_home_assistant.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

using namespace std::chrono_literals;

TEST(HaRefresh, KeepsItsCadence)
{
    auto t0 = std::chrono::steady_clock::now();
    // The defaults describe a daemon with a client and loaded data, no pass running and fresh slow
    // data, so each row names just what differs. since_start and starts have no default and are
    // set in every row.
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
    // Loaded data waits 3 s; with nothing fetched yet, or after a request to refresh, a much
    // shorter wait is enough. A missing client or a running pass blocks the start however long ago
    // the last one was.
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
        // since_slow is the age at the moment of the check, not at t0. For 3 s and 601 s the slow
        // data is stamped t0 - 598 s, so the check sees it as 601 s old.
        state.areas_at = state.dashboard_at = t0 + c.since_start - c.since_slow;
        // With no entity areas stored, the areas are due even though their stamp is only 10 s old;
        // the dashboard still goes by its stamp.
        if (!c.empty_entity_areas)
            state.entity_areas = { { "light.a", "K" } };
        auto plan = begin_ha_refresh(state, t0 + c.since_start);
        ASSERT_EQ(plan.has_value(), c.starts);
        if (!plan)
            continue;
        // Starting a pass claims it in the state: the flag keeps a second one out, the request is
        // used up, and the new start time is what the next wait counts from.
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
    // The lambdas stand between the pass and the network, so the address above is never contacted.
    // The counters show whether the slow fetchers ran.
    HaFetchers fetchers {
        .states = [](const HaClient&) -> Result<std::vector<HaEntity>> { return make_error("Home Assistant: HTTP 500: boom"); },
        .areas = [&](const HaClient&) -> Result<HaAreas> { ++areas; return HaAreas { .areas = { "K" } }; },
        .dashboard = [&](const HaClient&) -> Result<std::vector<HaView>> { ++dashboards; return std::vector<HaView> { { .title = "v" } }; },
    };
    // True although the entities failed, because the pass itself did run.
    EXPECT_TRUE(ha_refresh_step(*ha, log, fetchers));
    EXPECT_EQ(areas, 1) << "areas and dashboard are fetched even when the entities failed";
    EXPECT_EQ(dashboards, 1);
    EXPECT_EQ(ha->state.areas, std::vector<std::string> { "K" });
    EXPECT_FALSE(ha->state.refreshing);
    auto entries = log.tail(1);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, "warn");
    EXPECT_EQ(entries[0].message, "Home Assistant: Home Assistant: HTTP 500: boom");
    // Called right after the failed pass on the real clock, well before the 3 s wait is over.
    EXPECT_FALSE(ha_refresh_step(*ha, log, fetchers)) << "the next attempt waits";
}

// A daemon against the fake server, driven check by check on an injected clock.
struct RefreshAgainstServer {
    test::FakeHomeAssistant fake { "T" };
    std::shared_ptr<HaPart> ha;
    EventLog log;
    // Every check is given as a distance from this point, not from the check before it.
    std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();

    // The fake accepts the token "T"; any other one makes the daemon's logins fail.
    explicit RefreshAgainstServer(const std::string& token)
    {
        fake.set_states(R"([{"entity_id":"light.desk","state":"on"}])");
        fake.set_areas({ { "office", "Office" } }, { { "light.desk", "Office" } });
        ha = make_ha_part({ .url = fake.base(), .token = token });
    }
    // Whether a pass ran at t0 + `at`.
    bool check(std::chrono::milliseconds at) { return ha_refresh_step(*ha, log, {}, t0 + at); }
};

TEST(HaRefresh, StopsOnceTheServerRefusesTheToken)
{
    RefreshAgainstServer daemon("wrong");
    EXPECT_TRUE(daemon.check(0ms));
    EXPECT_TRUE(daemon.ha->state.token_refused);
    EXPECT_EQ(daemon.fake.failed_logins(), 1u) << "neither the areas nor the dashboard are asked with a refused token";
    EXPECT_EQ(ha_status(*daemon.ha).error, "Home Assistant: HTTP 401: 401: Unauthorized");
    {
        std::lock_guard lock(daemon.ha->mutex);
        // An explicit request does not get past a refused token: the checks at 10 s and later stay
        // false. The call works on the bare state, so the mutex is held here and released before
        // the next check uses the same part.
        ask_ha_refresh(daemon.ha->state, daemon.t0 + 5s);
    }
    for (auto at : { 3s, 10s, 600s, 3600s })
        EXPECT_FALSE(daemon.check(at)) << at.count();
    EXPECT_EQ(daemon.fake.failed_logins(), 1u);

    // New settings start afresh.
    DaemonConfig config;
    {
        std::lock_guard lock(daemon.ha->mutex);
        // The reset drops the refusal and brings a client with the accepted token. The check 1 s
        // later already runs, earlier than the usual 3 s.
        reset_ha_session(daemon.ha->state, config, ha_client_new(daemon.fake.base(), "T"), "API running.", {}, daemon.t0 + 3600s);
    }
    EXPECT_TRUE(daemon.check(3601s));
    EXPECT_TRUE(ha_status(*daemon.ha).connected);
    EXPECT_FALSE(daemon.ha->state.token_refused);
}

TEST(HaRefresh, AsksForAreasANonAdministratorCannotHaveOnlyAtTheSlowCadence)
{
    struct Case {
        const char* name;
        bool admin;
        size_t template_bytes;  // of the areas reply
        const char* error;      // of the status once the entities came
    };
    // Both cases lose the areas but keep the entities. In the second the area id alone is 262,145
    // bytes long, one more than 256 KiB, which takes the reply over the cap.
    const Case cases[] = {
        { "user token", false, 0, "Home Assistant: области недоступны — токену нужны права администратора" },
        { "output over the cap", true, 262'145, "Home Assistant: области недоступны — слишком много объектов для шаблона областей" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RefreshAgainstServer daemon("T");
        daemon.fake.set_admin(c.admin);
        if (c.template_bytes)
            daemon.fake.set_areas({ { std::string(c.template_bytes, 'a'), "A" } }, {});
        EXPECT_TRUE(daemon.check(0ms));
        auto status = ha_status(*daemon.ha);
        EXPECT_TRUE(status.connected);
        EXPECT_EQ(status.entities, 1u);
        EXPECT_EQ(status.error, c.error);
        EXPECT_TRUE(daemon.check(3s));
        EXPECT_TRUE(daemon.check(6s));
        // Passes ran at 0, 3 and 6 s, but only the first asked for the areas: a failed attempt
        // also waits for the slow cadence. The one at 601 s makes the second request.
        EXPECT_EQ(daemon.fake.requests_to("/api/template").size(), 1u);
        EXPECT_TRUE(daemon.check(601s));
        EXPECT_EQ(daemon.fake.requests_to("/api/template").size(), 2u);
        // For the user token each of the two area requests counts as a failed login. The token is
        // still not treated as refused, since the entities keep coming.
        EXPECT_EQ(daemon.fake.failed_logins(), c.admin ? 0u : 2u);
    }
}

TEST(HaRefresh, BacksOffFromThreeSecondsToFiveMinutes)
{
    auto ha = make_ha_part({ .url = "http://ha", .token = "T" });
    EventLog log;
    bool server_up = false;
    HaFetchers fetchers {
        .states = [&](const HaClient&) -> Result<std::vector<HaEntity>> {
            if (!server_up)
                return make_error("Could not connect to server");
            return std::vector<HaEntity> {};
        },
        .areas = [](const HaClient&) -> Result<HaAreas> { return HaAreas {}; },
        .dashboard = [](const HaClient&) -> Result<std::vector<HaView>> { return std::vector<HaView> {}; },
    };
    auto t = std::chrono::steady_clock::now();
    // Takes t by reference, so moving t on in the loop below makes the next wait count from the
    // latest attempt.
    auto check = [&](std::chrono::milliseconds after) { return ha_refresh_step(*ha, log, fetchers, t + after); };
    ASSERT_TRUE(check(0ms));
    // Each wait doubles from 3 s, up to 5 minutes.
    for (auto wait : { 3s, 6s, 12s, 24s, 48s, 96s, 192s, 300s, 300s }) {
        SCOPED_TRACE(wait.count());
        // Both sides of each wait are tried: 100 ms early nothing runs, on time a pass runs and
        // fails again. After 192 s doubling would give 384 s, so the limit of 300 s takes over.
        EXPECT_FALSE(check(wait - 100ms));
        EXPECT_TRUE(check(wait));
        t += wait;
    }
    server_up = true;
    // The daemon cannot know that the server is back, so the wait already begun is kept to its
    // end.
    EXPECT_FALSE(check(299s));
    EXPECT_TRUE(check(300s));
    t += 300s;
    // One success clears the count that the wait grows from, so the next pass comes after 3 s and
    // not 300 s.
    EXPECT_EQ(ha->state.failures, 0u);
    EXPECT_TRUE(check(3s)) << "back to the usual 3 s";
}

}  // namespace
}  // namespace trv
