/*
 * Runs the daemon's Home Assistant routes through the in-process dispatcher against a fake Home
 * Assistant that answers and records requests. The fixture builds a state without Home Assistant
 * settings, so a test either sees the "not configured" answers or first posts settings, which the
 * route checks against the fake before it stores them. The refresh loop is stepped by hand with
 * ha_refresh_step, which lets a test tell what a request did from what a pass did. Results are
 * read in three places: the reply, the config snapshot and the live status in state->ha.
 */
#include "fake_home_assistant.hpp"
#include "test_support.hpp"

#include "ha/ha.hpp"
#include "ha/refresh.hpp"
#include "pairing/lib/auth.hpp"
#include "server/router.hpp"
#include "state.hpp"
#include "trv/paths.hpp"

#include <gtest/gtest.h>

using namespace trv;
using trv::test::FakeHaResponse;
using trv::test::FakeHomeAssistant;

namespace {

// The same value goes into the config and into the bearer header of call(), so the requests get
// past authentication.
constexpr const char* k_token = "0123456789abcdef0123456789abcdef0123456789abcdef";
// SetUp gives light.desk an area and leaves cover.blind without one. The blind is closed, and the
// step test expects its first press to open it.
constexpr const char* k_states = R"([{"entity_id":"light.desk","state":"on","attributes":{"friendly_name":"Desk"}},
    {"entity_id":"cover.blind","state":"closed","attributes":{"supported_features":15}}])";

// Members are destroyed in reverse order, so the fixture lets go of its state before the fake
// server and the temporary home go away.
struct HaRoutes : testing::Test {
    trv::test::TempHome home;
    // The argument is the token the fake accepts. Another bearer token gets a 401, and set_token
    // changes the accepted one in the middle of a test.
    FakeHomeAssistant fake { "T" };
    std::shared_ptr<SharedState> state;

    void SetUp() override
    {
        fake.set_states(k_states);
        fake.set_areas({ { "office", "Office" }, { "kitchen", "Kitchen" } }, { { "light.desk", "Office" } });
        fake.set_dashboard(R"({"views":[{"title":"Home","cards":[{"entity":"light.desk"}]}]})");
        start(default_config());
    }

    // Builds a fresh state from the given config, overwriting just the API credentials, so a
    // caller can fill in the Home Assistant part beforehand. A second call replaces the state made
    // by SetUp, which is how the restart test works.
    void start(DaemonConfig config)
    {
        config.api_token = k_token;
        config.api_password_hash = hash_password("pass");
        state = build_state(std::move(config), std::make_shared<EventLog>());
    }

    // Builds an authorised loopback request and hands it straight to the router, without a socket.
    // The status is left to the caller to check.
    HttpReply call(std::string method, std::string target, std::string body = {})
    {
        auto request = make_test_request(std::move(method), std::move(target), std::move(body), std::string("127.0.0.1"),
            { { "Authorization", std::string("Bearer ") + k_token } });
        return dispatch_request(*state, request);
    }

    // Parsing throws on a body that is not JSON, which fails the calling test.
    nlohmann::json json_of(const HttpReply& reply) { return nlohmann::json::parse(collect_reply_body(reply)); }

    // Posts the address without a scheme and with a trailing slash, and the token with spaces
    // around it, so tests that use it also depend on the cleaning of both. The ASSERT leaves just
    // this helper: after a failure the calling test still goes on.
    void connect()
    {
        auto reply = call("POST", "/api/v1/ha/config", R"({"url":"127.0.0.1:)" + std::to_string(fake.port()) + R"(/","token":" T "})");
        ASSERT_EQ(reply.status, 200u) << reply.body;
    }
};

}  // namespace

TEST_F(HaRoutes, ConnectingStoresTheSettingsAndTheNextPassFillsTheStates)
{
    auto reply = call("POST", "/api/v1/ha/config",
        R"({"url":"127.0.0.1:)" + std::to_string(fake.port()) + R"(/","token":" T ","favorites":["light.desk"]})");
    ASSERT_EQ(reply.status, 200u) << reply.body;
    auto status = json_of(reply);
    EXPECT_EQ(status["configured"], true);
    // No refresh pass has run yet, so the connected flag comes from the check made by the POST
    // itself.
    EXPECT_EQ(status["connected"], true);
    EXPECT_EQ(status["url"], fake.base());
    // After a good check the error field carries a success text. The refresh pass below leaves it
    // empty.
    EXPECT_EQ(status["error"], "Подключено: API running.");
    // Searched with its quotes, because a bare T could turn up inside other text.
    EXPECT_EQ(collect_reply_body(reply).find("\"T\""), std::string::npos) << "the token never comes back";

    auto saved = config_snapshot(*state->config).ha;
    EXPECT_EQ(saved.url, fake.base());
    EXPECT_EQ(saved.token, "T");
    EXPECT_EQ(saved.favorites, std::vector<std::string> { "light.desk" });
    // The settings must reach the file on disk too, with the token already trimmed.
    EXPECT_NE(trv::test::read_text(config_path()).find("token = \"T\""), std::string::npos);

    EventLog log;
    // Runs one pass on the test's own thread. True means that the pass was due and did its work;
    // the restart test shows the false case.
    ASSERT_TRUE(ha_refresh_step(*state->ha, log));
    auto states = json_of(call("GET", "/api/v1/ha/states"));
    ASSERT_EQ(states["entities"].size(), 2u);
    EXPECT_EQ(states["entities"][0]["area"], "Office");
    // Areas come back sorted by name, though the fake lists Office first. Kitchen is there even
    // though no entity belongs to it.
    EXPECT_EQ(states["areas"], nlohmann::json({ "Kitchen", "Office" }));
    EXPECT_EQ(states["views"][0]["entities"], nlohmann::json({ "light.desk" }));
    EXPECT_EQ(states["connected"], true);
    EXPECT_EQ(states["error"], "");
    std::vector<std::string> keys;
    // ordered_json keeps the keys in the order they were sent. The plain json type sorts them, so
    // it could not check the order.
    auto ordered = nlohmann::ordered_json::parse(collect_reply_body(call("GET", "/api/v1/ha/states")));
    for (auto& [key, value] : ordered.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string> { "entities", "fetched_ms", "age_ms", "connected", "error", "areas", "views", "categories", "presets" }));
}

// A refused token gives a 400 with the upstream status and text, and neither the config nor the
// live status takes over the new settings.
TEST_F(HaRoutes, AFailedCheckChangesNothing)
{
    auto reply = call("POST", "/api/v1/ha/config", R"({"url":")" + fake.base() + R"(","token":"wrong"})");
    EXPECT_EQ(reply.status, 400u);
    EXPECT_EQ(json_of(reply)["error"], "Home Assistant: HTTP 401: 401: Unauthorized");
    EXPECT_EQ(config_snapshot(*state->config).ha.url, "");
    EXPECT_FALSE(ha_status(*state->ha).configured);
}

TEST_F(HaRoutes, CallsServicesAndStepsCovers)
{
    // The body is valid, so the error comes from the missing settings alone.
    EXPECT_EQ(json_of(call("POST", "/api/v1/ha/call", R"({"domain":"light","service":"turn_on"})"))["error"], "Home Assistant не настроен");
    connect();
    auto reply = call("POST", "/api/v1/ha/call",
        R"({"domain":"light","service":"turn_on","target":{"entity_id":"light.desk"},"data":{"brightness_pct":40}})");
    ASSERT_EQ(reply.status, 200u) << reply.body;
    EXPECT_EQ(collect_reply_body(reply), "[]");
    auto sent = fake.requests_to("/api/services/");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, "/api/services/light/turn_on");
    // The target is folded into the service data, so entity_id sits beside brightness_pct in one
    // flat object, while domain and service go into the path.
    EXPECT_EQ(sent[0].body, R"({"brightness_pct":40,"entity_id":"light.desk"})");
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer T");

    // The "step" service is not passed on by that name. Three presses in a row become open, stop
    // and open, with no refresh pass between them, so the choice can't rest on newly fetched
    // states.
    for (int press = 0; press < 3; ++press)
        call("POST", "/api/v1/ha/call", R"({"domain":"cover","service":"step","target":{"entity_id":"cover.blind"}})");
    auto covers = fake.requests_to("/api/services/cover/");
    ASSERT_EQ(covers.size(), 3u);
    EXPECT_EQ(covers[0].target, "/api/services/cover/open_cover");
    EXPECT_EQ(covers[1].target, "/api/services/cover/stop_cover");
    EXPECT_EQ(covers[2].target, "/api/services/cover/open_cover");

    // The domain becomes a path segment, and ".." there would point the request at another path.
    // The count stays at 4: one light call and three cover calls.
    auto escaped = call("POST", "/api/v1/ha/call", R"({"domain":"..","service":"turn_on"})");
    EXPECT_EQ(escaped.status, 400u);
    EXPECT_EQ(fake.requests_to("/api/services/").size(), 4u) << "nothing sent for a dot segment";
}

TEST_F(HaRoutes, RefusesBadBodiesVerbatim)
{
    // Connected first, so that the "not configured" answer can't take the place of the errors
    // about the body.
    connect();
    struct Case {
        const char* name;
        const char* target;
        std::string body;
        const char* error;
    };
    // The texts are compared whole, so a change of wording breaks a case. The byte \xff can't
    // occur in UTF-8, and its error has no "JSON:" prefix, unlike the parse errors around it.
    const Case cases[] = {
        { "missing service", "/api/v1/ha/call", R"({"domain":"light"})", "JSON: missing field `service`" },
        { "repeated key", "/api/v1/ha/call", R"({"domain":"a","domain":"b","service":"x"})", "JSON: duplicate field `domain`" },
        { "bad UTF-8", "/api/v1/ha/config", "{\"url\":\"\xff\"}", "stream did not contain valid UTF-8" },
        { "missing token", "/api/v1/ha/config", R"({"url":"x"})", "JSON: missing field `token`" },
        { "favorites not a list", "/api/v1/ha/favorites", R"({"favorites":"light.a"})", "JSON: invalid type: string \"light.a\", expected a sequence" },
        { "presets not an object", "/api/v1/ha/presets", R"([])", "JSON: invalid type: a sequence, expected a map" },
        { "preset without name", "/api/v1/ha/presets", R"({"presets":[{"id":"a"}]})", "JSON: missing field `name`" },
        { "categories of numbers", "/api/v1/ha/categories", R"({"categories":5})", "JSON: invalid type: integer `5`, expected a sequence" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = call("POST", c.target, c.body);
        EXPECT_EQ(reply.status, 400u);
        EXPECT_EQ(json_of(reply)["error"], c.error);
    }
}

TEST_F(HaRoutes, TestRecordsAFailureForTheStatesRoute)
{
    // Without settings there is nothing to test, so the route answers 400.
    EXPECT_EQ(call("POST", "/api/v1/ha/test").status, 400u);
    connect();
    // The saved token stays "T", so from here on the fake refuses the daemon.
    fake.set_token("other");
    auto reply = call("POST", "/api/v1/ha/test");
    EXPECT_EQ(reply.status, 400u);
    EXPECT_EQ(json_of(reply)["error"], "Home Assistant: HTTP 401: 401: Unauthorized");
    // No refresh pass is stepped in between, so the error seen here was recorded by the test
    // request itself.
    auto states = json_of(call("GET", "/api/v1/ha/states"));
    EXPECT_EQ(states["error"], "Home Assistant: HTTP 401: 401: Unauthorized");
    EXPECT_EQ(states["connected"], false);

    fake.set_token("T");
    auto passed = call("POST", "/api/v1/ha/test");
    ASSERT_EQ(passed.status, 200u) << passed.body;
    // The two entities of k_states.
    EXPECT_EQ(json_of(passed)["entities"], 2);
    EXPECT_EQ(json_of(call("GET", "/api/v1/ha/states"))["views"].size(), 1u);
}

TEST_F(HaRoutes, StoresListsInBothPlaces)
{
    // The first category has an empty id, a blank name and the same entity twice, once padded,
    // plus an empty one. It gets a name from its position, a 16-character id and the single entity
    // "light.a". The second is written as an array of id and name, which is accepted as well.
    auto reply = call("POST", "/api/v1/ha/categories",
        R"({"categories":[{"id":"","name":" ","entities":["light.a"," light.a",""]},["k2","Two"]]})");
    ASSERT_EQ(reply.status, 200u) << reply.body;
    auto categories = json_of(reply);
    EXPECT_EQ(categories[0]["name"], "Категория 1");
    EXPECT_EQ(categories[0]["id"].get<std::string>().size(), 16u);
    EXPECT_EQ(categories[0]["entities"], nlohmann::json({ "light.a" }));
    // Equal including the generated id, so the id is stored and not made anew for each reply.
    EXPECT_EQ(json_of(call("GET", "/api/v1/ha/categories")), categories);
    EXPECT_EQ(config_snapshot(*state->config).ha.categories.size(), 2u);

    // The action without a service gets "turn_on", the one for sensor.t is dropped, and the
    // missing icon becomes an empty string.
    auto presets = json_of(call("POST", "/api/v1/ha/presets",
        R"({"presets":[{"id":"p","name":"Evening","actions":[{"entity_id":"light.a","data":{"b":1,"a":2}},{"entity_id":"sensor.t"}]}]})"));
    // This dump sorts the keys, so it checks content. The raw body of the GET below checks the
    // order on the wire.
    EXPECT_EQ(presets.dump(), R"([{"actions":[{"data":{"a":2,"b":1},"entity_id":"light.a","service":"turn_on"}],"icon":"","id":"p","name":"Evening"}])");
    EXPECT_EQ(collect_reply_body(call("GET", "/api/v1/ha/presets")),
        R"([{"id":"p","name":"Evening","icon":"","actions":[{"entity_id":"light.a","service":"turn_on","data":{"a":2,"b":1}}]}])");

    // A missing list counts as an empty one and clears what was stored, whereas a value of the
    // wrong type is refused.
    EXPECT_EQ(collect_reply_body(call("POST", "/api/v1/ha/categories", "{}")), "[]");
    EXPECT_TRUE(config_snapshot(*state->config).ha.categories.empty());

    // The number is skipped without an error; just the strings are kept.
    auto favorites = call("POST", "/api/v1/ha/favorites", R"({"favorites":["light.a",5,"switch.b"]})");
    EXPECT_EQ(collect_reply_body(favorites), R"({"ok":true})");
    EXPECT_EQ(config_snapshot(*state->config).ha.favorites, (std::vector<std::string> { "light.a", "switch.b" }));
    // The live status must change together with the config, as the refresh code works from
    // state->ha.
    EXPECT_EQ(ha_status(*state->ha).favorites, (std::vector<std::string> { "light.a", "switch.b" }));
}

TEST_F(HaRoutes, ARestartWithSettingsFetchesEverythingInTheFirstPass)
{
    // Settings that are in the config from the start stand for a daemon restarted after an earlier
    // connection, so no config POST is made.
    DaemonConfig config = default_config();
    config.ha.url = fake.base();
    config.ha.token = "T";
    start(config);
    EventLog log;
    ASSERT_TRUE(ha_refresh_step(*state->ha, log));
    // One request of each kind in the first pass: nothing is left for a later pass and nothing is
    // fetched twice.
    EXPECT_EQ(fake.requests_to("/api/states").size(), 1u);
    EXPECT_EQ(fake.requests_to("/api/template").size(), 1u);
    EXPECT_EQ(fake.requests_to("/api/websocket").size(), 1u);
    EXPECT_FALSE(ha_refresh_step(*state->ha, log)) << "the next pass waits its 3 s";
}
