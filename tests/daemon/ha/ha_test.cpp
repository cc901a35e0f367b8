#include "ha/ha.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

TEST(HaPart, BuildsAClientOnlyFromTwoNonBlankSettings)
{
    struct Case {
        const char* name;
        std::string url, token;
        std::optional<std::pair<std::string, std::string>> client;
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
        EXPECT_EQ(state.client, c.client);
        EXPECT_EQ(state.status.configured, c.client.has_value());
        EXPECT_EQ(state.status.url, c.url) << "the status shows the address as stored";
        EXPECT_EQ(state.status.favorites, config.favorites);
        EXPECT_FALSE(state.status.connected);
        EXPECT_LE(state.states_at, before - std::chrono::hours(1) + std::chrono::seconds(1));
        EXPECT_GE(state.dashboard_at, before - std::chrono::hours(1) - std::chrono::seconds(1));
    }
}

}  // namespace
}  // namespace trv
