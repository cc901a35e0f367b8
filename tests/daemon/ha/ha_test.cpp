/*
 * Checks the state kept for a Home Assistant connection, without any network. make_ha_part builds
 * it from the settings, record_ha_refresh enters the results of one fetch pass, and
 * reset_ha_session starts over with a new client. The times are passed in or compared with bounds,
 * because they decide when the next fetch is due.
 */
#include "ha/ha.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

using namespace std::chrono_literals;

// A client exists only if both the address and the token have something left after trimming. The
// client holds the cleaned values, while the status repeats the address exactly as it was typed.
TEST(HaPart, BuildsAClientOnlyFromTwoNonBlankSettings)
{
    struct Case {
        const char* name;
        std::string url, token;
        std::optional<std::pair<std::string, std::string>> client;  // base and token
    };
    const Case cases[] = {
        { "both set", "https://ha.local:8123/", "abc", std::make_pair("https://ha.local:8123", "abc") },
        { "no scheme, blanks and slashes", "  ha.local// ", " t ", std::make_pair("http://ha.local", "t") },
        { "token of spaces", "http://ha.local", "   ", std::nullopt },
        { "no address", "", "abc", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HaCfg config { .url = c.url, .token = c.token, .favorites = { "light.desk" } };
        auto before = std::chrono::steady_clock::now();
        auto part = make_ha_part(config);
        const HaState& state = part->state;
        ASSERT_EQ(state.client.has_value(), c.client.has_value());
        if (c.client) {
            EXPECT_EQ(state.client->base_url, c.client->first);
            EXPECT_EQ(state.client->token, c.client->second);
        }
        EXPECT_EQ(state.status.configured, c.client.has_value());
        EXPECT_EQ(state.status.url, c.url) << "the status shows the address as stored";
        EXPECT_EQ(state.status.favorites, config.favorites);
        EXPECT_FALSE(state.status.connected);
        // The fetch times start an hour in the past, so the first fetch is due at once. The clock
        // is read before the call, hence the second of slack in both bounds.
        EXPECT_LE(state.states_at, before - 1h + 1s);
        EXPECT_GE(state.dashboard_at, before - 1h - 1s);
    }
}

// Two passes over one state: the first succeeds, the second fails. A failure may change the status
// and error texts, but what was fetched earlier stays on show.
TEST(HaPart, RecordsARefreshPass)
{
    HaState state;
    state.refreshing = true;
    state.views = { { .title = "old" } };
    std::vector<HaEntity> fetched { { .entity_id = "light.a", .state = "on" }, { .entity_id = "light.b", .state = "off", .area = "Own" } };
    // light.a is paired twice and has no area of its own, so it takes the first pair. light.b has
    // no pair and keeps the area it came with.
    HaAreas areas { .areas = { "Kitchen" }, .entity_areas = { { "light.a", "Kitchen" }, { "light.a", "Second" } } };
    auto t = std::chrono::steady_clock::now();
    record_ha_refresh(state, fetched, areas, std::vector<HaView> {}, t);

    EXPECT_FALSE(state.refreshing);
    ASSERT_EQ(state.entities->entities().size(), 2u);
    EXPECT_EQ(state.entities->entities()[0].area, "Kitchen") << "areas of the same pass, first pair wins";
    EXPECT_EQ(state.entities->entities()[1].area, "Own") << "an entity without a pair keeps its own";
    EXPECT_EQ(state.views.size(), 1u) << "an empty dashboard keeps the old views";
    EXPECT_EQ(state.dashboard_at, t);
    EXPECT_TRUE(state.status.connected);
    EXPECT_EQ(state.status.entities, 2u);
    EXPECT_NE(state.fetched_ms, 0u);

    // Entities and areas both fail here. The error shown in the status is that of the entities,
    // not the "x" of the areas.
    record_ha_refresh(state, make_error("Home Assistant: HTTP 401: 401: Unauthorized"), make_error("x"), std::nullopt, t + 1s);
    EXPECT_FALSE(state.status.connected);
    EXPECT_EQ(state.status.error, "Home Assistant: HTTP 401: 401: Unauthorized");
    EXPECT_EQ(state.states_error, state.status.error);
    EXPECT_EQ(state.entities->entities().size(), 2u) << "a failure keeps the old entities";
    EXPECT_EQ(state.areas, std::vector<std::string> { "Kitchen" });
    EXPECT_EQ(state.areas_at, t + 1s) << "a failed areas fetch waits its 600 s too";
}

// Fills a session with old data, then connects to another server. Entities and their areas belong
// to the old server and must go, while the count and the area names stay until a fetch replaces
// them.
TEST(HaPart, NewSettingsStartAFreshSession)
{
    HaState state;
    state.status.entities = 7;
    state.status.last_sync_ms = 99;
    state.entities = std::make_shared<const HaEntityList>(std::vector<HaEntity>(1, HaEntity { .entity_id = "light.a" }));
    state.entity_areas = { { "light.a", "K" } };
    state.areas = { "K" };
    state.fetched_ms = 99;
    DaemonConfig config;
    auto now = std::chrono::steady_clock::now();
    reset_ha_session(state, config, ha_client_new("ha.local/", "T"), "API running.", { "light.a" }, now);

    // The address is saved in its cleaned form, with the scheme added and the slash removed.
    EXPECT_EQ(config.ha.url, "http://ha.local");
    EXPECT_EQ(config.ha.favorites, std::vector<std::string> { "light.a" });
    EXPECT_EQ(state.status.error, "Подключено: API running.");
    EXPECT_TRUE(state.status.configured && state.status.connected);
    EXPECT_EQ(state.status.entities, 7u) << "the count waits for the next fetch";
    EXPECT_TRUE(state.entities->entities().empty());
    EXPECT_TRUE(state.entity_areas.empty());
    EXPECT_EQ(state.areas, std::vector<std::string> { "K" });
    EXPECT_EQ(state.fetched_ms, 0u);
    EXPECT_TRUE(state.refresh_asked);
    // An hour back is well beyond the 600 s wait between area fetches, so the refresh asked for
    // here also fetches the areas.
    EXPECT_EQ(state.areas_at, now - 1h);
}

}  // namespace
}  // namespace trv
