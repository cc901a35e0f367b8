/*
 * Compares the daemon's route tables with a hand-kept list of the API. every_route() flattens what
 * all_route_tables() returns into one vector, and the first test looks up each entry of k_api
 * there, then compares sizes, so a missing, doubled or extra route fails. The second test sends a
 * sample path of each route through match_route_pattern() against the other routes of its method.
 * The last one pins down that matcher alone, since the collision test rests on it. Adding,
 * removing or re-guarding a route in the daemon needs the same change in k_api.
 */
#include "server/route.hpp"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace trv {
namespace {

// One line of the contract. The handler is left out, as the test only demands that it is not null.
struct Expected {
    Method method;
    std::string_view pattern;
    Access access;
};

// The API as decks and the window call it: every route with the access it must have.
constexpr Expected k_api[] = {
    { Method::Get, "/api/v1/ping", Access::Open },
    { Method::Get, "/", Access::Open },
    { Method::Get, "/index.html", Access::Open },
    { Method::Post, "/api/v1/pair", Access::Guarded },
    { Method::Get, "/api/v1/deck/want", Access::Token },
    { Method::Get, "/api/v1/status", Access::Token },
    { Method::Get, "/api/v1/deck", Access::Token },
    { Method::Get, "/api/v1/deck/frame", Access::Token },
    { Method::Get, "/api/v1/config", Access::Token },
    { Method::Get, "/api/v1/logs", Access::Token },
    { Method::Get, "/api/v1/pads", Access::Token },
    { Method::Get, "/api/v1/viiper", Access::Token },
    { Method::Get, "/api/v1/audio", Access::Token },
    { Method::Get, "/api/v1/media", Access::Token },
    { Method::Get, "/api/v1/apps", Access::Token },
    { Method::Get, "/api/v1/monitor", Access::Token },
    { Method::Get, "/api/v1/spectrum", Access::Token },
    { Method::Get, "/api/v1/bluetooth", Access::Token },
    { Method::Get, "/api/v1/media/art", Access::Token },
    { Method::Get, "/api/v1/audio/stream", Access::Token },
    { Method::Get, "/api/v1/monitor/frame", Access::Token },
    { Method::Get, "/api/v1/audio/sources", Access::Token },
    { Method::Get, "/api/v1/notifications", Access::Token },
    { Method::Get, "/api/v1/notifications/log", Access::Token },
    { Method::Get, "/api/v1/ha/categories", Access::Token },
    { Method::Get, "/api/v1/ha/presets", Access::Token },
    { Method::Get, "/api/v1/ha/states", Access::Token },
    { Method::Get, "/api/v1/install/status", Access::Token },
    { Method::Post, "/api/v1/deck/frame", Access::Token },
    { Method::Post, "/api/v1/deck/audio", Access::Token },
    { Method::Post, "/api/v1/pads", Access::Token },
    { Method::Post, "/api/v1/power", Access::Token },
    { Method::Post, "/api/v1/remote", Access::Token },
    { Method::Post, "/api/v1/ha/test", Access::Token },
    { Method::Post, "/api/v1/ha/call", Access::Token },
    { Method::Post, "/api/v1/install", Access::Token },
    { Method::Post, "/api/v1/ha/config", Access::Token },
    { Method::Post, "/api/v1/audio/stop", Access::Token },
    { Method::Post, "/api/v1/ha/presets", Access::Token },
    { Method::Post, "/api/v1/audio/start", Access::Token },
    { Method::Post, "/api/v1/apps/launch", Access::Token },
    { Method::Post, "/api/v1/monitor/stop", Access::Token },
    { Method::Post, "/api/v1/ha/favorites", Access::Token },
    { Method::Post, "/api/v1/viiper/action", Access::Token },
    { Method::Post, "/api/v1/monitor/start", Access::Token },
    { Method::Post, "/api/v1/media/control", Access::Token },
    { Method::Post, "/api/v1/ha/categories", Access::Token },
    { Method::Post, "/api/v1/addons/install", Access::Token },
    { Method::Post, "/api/v1/viiper/password", Access::Token },
    { Method::Post, "/api/v1/security/rotate", Access::Token },
    { Method::Post, "/api/v1/bluetooth/action", Access::Token },
    { Method::Post, "/api/v1/security/password", Access::Token },
    { Method::Post, "/api/v1/notifications/test", Access::Token },
    { Method::Post, "/api/v1/notifications/clear", Access::Token },
    { Method::Patch, "/api/v1/config", Access::Token },
    { Method::Get, "/api/v1/pads/{id}/feedback", Access::Token },
    { Method::Delete, "/api/v1/pads/{id}", Access::Token },
    { Method::Post, "/api/v1/notifications/{id}/dismiss", Access::Token },
    { Method::Post, "/api/v1/notifications/{id}/activate", Access::Token },
    { Method::Get, "/api/v1/apps/{id}/icon", Access::Token },
};

std::vector<Route> every_route()
{
    // Holds copies of the routes, so an element's address in this vector tells it apart from the
    // others. The collision test relies on that and must not change the vector while it compares.
    std::vector<Route> routes;
    for (const RouteTable& table : all_route_tables())
        routes.insert(routes.end(), table.begin(), table.end());
    return routes;
}

std::string describe(Method method, std::string_view pattern)
{
    // The string_view is turned into a std::string first, because before C++26 the two cannot be
    // joined with +.
    return std::string(method_name(method)) + " " + std::string(pattern);
}

TEST(RouteTable, HoldsEveryRouteOfTheApiWithItsAccessAndNothingElse)
{
    auto routes = every_route();
    for (const auto& expected : k_api) {
        SCOPED_TRACE(describe(expected.method, expected.pattern));
        // Counts matches instead of stopping at the first one: 0 means the route is missing, 2
        // means it was registered twice, perhaps in different tables.
        int found = 0;
        for (const auto& route : routes) {
            if (route.method == expected.method && route.pattern == expected.pattern) {
                ++found;
                EXPECT_EQ(route.access, expected.access);
                EXPECT_NE(route.handler, nullptr);
            }
        }
        EXPECT_EQ(found, 1);
    }
    // Each listed route was found exactly once above, so equal sizes leave no room for an unlisted
    // one. A route added only to the daemon makes this side one larger.
    EXPECT_EQ(routes.size(), std::size(k_api));
}

// No request can fit two routes: a sample path of each route (its "{id}" filled in) fits no other route
// of the same method.
TEST(RouteTable, NoTwoRoutesCollide)
{
    auto routes = every_route();
    for (const auto& route : routes) {
        std::string sample(route.pattern);
        // Turns "/api/v1/pads/{id}/feedback" into "/api/v1/pads/7/feedback"; the 4 is the length
        // of "{id}". A pattern without the marker is its own sample.
        if (auto marker = sample.find("{id}"); marker != std::string::npos)
            sample.replace(marker, 4, "7");
        for (const auto& other : routes) {
            // Skips by address, not by pattern, so a second copy of the same route still counts as
            // a collision. Equal paths under different methods are fine: GET and POST both have
            // "/api/v1/pads".
            if (&other == &route || other.method != route.method)
                continue;
            // The result is an optional. An exact match holds empty text, which still tests as
            // true, so it is caught here too.
            EXPECT_FALSE(match_route_pattern(other.pattern, sample))
                << describe(route.method, route.pattern) << " collides with " << describe(other.method, other.pattern);
        }
    }
}

TEST(RouteTable, PatternMatching)
{
    // The id has three outcomes to keep apart: text taken from the path, empty text for an exact
    // match or an empty id, and nullopt for no match.
    struct Case {
        std::string_view name, pattern, path;
        std::optional<std::string_view> id;
    };
    // The overlap case is a matter of length: "/api/v1/pads/" has 13 characters and "/feedback"
    // has 9, so a match needs at least 22. "/api/v1/pads/feedback" has 21, as one slash would have
    // to serve both parts, while "/api/v1/pads//feedback" has 22 and gives an empty id. The id is
    // neither percent-decoded nor cut at a slash.
    const Case cases[] = {
        { "exact", "/api/v1/status", "/api/v1/status", "" },
        { "exact is byte for byte", "/api/v1/status", "/api/v1/status/", std::nullopt },
        { "id between prefix and suffix", "/api/v1/pads/{id}/feedback", "/api/v1/pads/ab12/feedback", "ab12" },
        { "empty id", "/api/v1/pads/{id}/feedback", "/api/v1/pads//feedback", "" },
        { "id taken as it stands", "/api/v1/pads/{id}", "/api/v1/pads/a%2Fb/feedback", "a%2Fb/feedback" },
        { "prefix and suffix may not overlap", "/api/v1/pads/{id}/feedback", "/api/v1/pads/feedback", std::nullopt },
        { "suffix missing", "/api/v1/apps/{id}/icon", "/api/v1/apps/firefox", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(match_route_pattern(c.pattern, c.path), c.id);
    }
}

}  // namespace
}  // namespace trv
