/*
 * Checks the Home Assistant client from its text handling up to whole exchanges with a fake server
 * on this machine. The first tests cover addresses, path segments and reply parsing without a
 * connection. The later ones send requests, then read back from the fake what arrived: path,
 * headers and body. Service calls come last, with the cover step, which picks its service from the
 * reported state and a memory of earlier presses.
 */
#include "fake_home_assistant.hpp"
#include "ha/lib/ha_client.hpp"

#include <gtest/gtest.h>

using namespace trv;
using trv::test::FakeHaResponse;
using trv::test::FakeHomeAssistant;

namespace {

// The first entity has all its fields and the second, a cover, only the two required ones, so one
// list tests both the reading and the defaults.
constexpr const char* k_two_lights = R"([
  {"entity_id":"light.desk","state":"on","attributes":{"friendly_name":"Desk","brightness":128},
   "last_changed":"2026-01-01T00:00:00+00:00","last_updated":"2026-01-01T00:00:01+00:00"},
  {"entity_id":"cover.blind","state":"closed"}
])";

// Two covers as a current server reports them: one with the STOP feature (bit 8), one without.
constexpr const char* k_covers = R"([
  {"entity_id":"cover.blind","state":"closed","attributes":{"supported_features":15}},
  {"entity_id":"cover.awning","state":"closed","attributes":{"supported_features":3}}
])";

}  // namespace

TEST(HaClient, NormalizesTheAddress)
{
    struct Case {
        const char* name;
        const char* url;
        const char* base;
    };
    const Case cases[] = {
        { "blanks and slashes", "  http://ha.local:8123/// ", "http://ha.local:8123" },
        { "no scheme", "192.168.1.5:8123/", "http://192.168.1.5:8123" },
        { "https kept", "https://ha.example", "https://ha.example" },
        { "blank", "   ", "http://" },
        { "capital scheme is not a scheme", "HTTP://ha", "http://HTTP://ha" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = ha_client_new(c.url, "  tok \t");
        EXPECT_EQ(client.base_url, c.base);
        EXPECT_EQ(client.token, "tok");
    }
}

// The limit is 240 characters including the ellipsis, so a longer reply keeps 239 of its own.
// Cutting by bytes could split a letter and leave broken UTF-8.
TEST(HaClient, CutsLongRepliesByCharacters)
{
    std::string ascii240(240, 'a');
    EXPECT_EQ(cut_ha_reply(ascii240), ascii240);
    std::string cut = cut_ha_reply(ascii240 + "b");
    EXPECT_EQ(cut, std::string(239, 'a') + "…");

    std::string cyrillic;
    for (int i = 0; i < 240; ++i)
        cyrillic += "ж";
    EXPECT_EQ(cut_ha_reply(cyrillic), cyrillic) << "480 bytes, but 240 characters";
    std::string longer = cut_ha_reply(cyrillic + "ж");
    EXPECT_TRUE(longer.ends_with("…"));
    // 239 letters of two bytes plus three bytes for the ellipsis: 481 in all.
    EXPECT_EQ(longer.size(), 239 * 2 + std::string("…").size());
}

// A name from outside must stay one segment of the path. Its slashes, question marks and hashes
// are therefore percent-encoded, and UTF-8 goes byte by byte: the letter becomes %D0%B6. Dots are
// not encoded, so "." and ".." have to be refused outright, or they could be resolved as steps in
// the path.
TEST(HaClient, EncodesEachPathSegmentAndRefusesDotSegments)
{
    struct Case {
        const char* name;
        std::string input;
        std::optional<std::string> encoded;
    };
    const Case cases[] = {
        { "real names unchanged", "light.living_room-2~", "light.living_room-2~" },
        { "traversal", "../config", "..%2Fconfig" },
        { "query and fragment", "turn_on?x=1#y", "turn_on%3Fx%3D1%23y" },
        { "space and UTF-8", "a b.ж", "a%20b.%D0%B6" },
        { "empty", "", std::nullopt },
        { "dot", ".", std::nullopt },
        { "dot dot", "..", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto segment = ha_path_segment("службы", c.input);
        ASSERT_EQ(segment.ok(), c.encoded.has_value()) << (segment.ok() ? *segment : segment.error());
        if (c.encoded)
            EXPECT_EQ(*segment, *c.encoded);
        else
            EXPECT_TRUE(segment.error().starts_with("Home Assistant: ")) << segment.error();
    }
}

// One malformed entity fails the whole list instead of being left out. Only the identifier and the
// state are required: a missing last_changed reads as empty text and missing attributes as null.
TEST(HaClient, ReadsEntitiesStrictly)
{
    auto entities = parse_ha_states(k_two_lights);
    ASSERT_TRUE(entities.ok()) << entities.error();
    ASSERT_EQ(entities->size(), 2u);
    EXPECT_EQ((*entities)[0].attributes["brightness"], 128);
    EXPECT_EQ((*entities)[1].last_changed, "");
    EXPECT_TRUE((*entities)[1].attributes.is_null());

    struct Case {
        const char* name;
        std::string body;
        const char* error;
    };
    const Case cases[] = {
        { "null state spoils the list", R"([{"entity_id":"a.b","state":"on"},{"entity_id":"a.c","state":null}])", "invalid type: null" },
        { "missing state", R"([{"entity_id":"a.b"}])", "missing field `state`" },
        { "repeated key in an entity", R"([{"entity_id":"a.b","state":"on","state":"off"}])", "duplicate field `state`" },
        { "not a list", R"({"entity_id":"a.b"})", "expected a sequence" },
        { "too deep", std::string(200, '[') + std::string(200, ']'), "recursion limit" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = parse_ha_states(c.body);
        ASSERT_FALSE(read.ok());
        EXPECT_NE(read.error().find(c.error), std::string::npos) << read.error();
    }
    // A repeated key is an error in the entity itself but not inside its attributes, which are
    // kept as free JSON.
    auto repeated_attribute = parse_ha_states(R"([{"entity_id":"a.b","state":"on","attributes":{"x":1,"x":2}}])");
    EXPECT_TRUE(repeated_attribute.ok()) << "attributes are not records";
}

// The reply has one line per record: ~A~ with an area's id and name, ~E~ with an entity and its
// area, split by a tab. A carriage return at the end is dropped.
TEST(HaClient, ReadsTheAreasTemplateReply)
{
    // Both kitchens have the same name and give one area, and office has no name, so its id is
    // used. Of the entity lines only light.desk counts, with its area trimmed: switch.fan has no
    // area and the next line no entity. The noise line is ignored.
    std::string reply = "~A~kitchen_2\tKitchen\r\n~A~office\t\r\n~A~kitchen\tKitchen\n"
                        "~E~light.desk\tOffice \n~E~switch.fan\n~E~\tOffice\nnoise\n";
    auto areas = parse_ha_areas(reply);
    EXPECT_EQ(areas.areas, (std::vector<std::string> { "Kitchen", "office" }));
    ASSERT_EQ(areas.entity_areas.size(), 1u);
    EXPECT_EQ(areas.entity_areas[0], std::make_pair(std::string("light.desk"), std::string("Office")));
    // Pins the length of the template, so an accidental edit to its text is noticed.
    EXPECT_EQ(k_ha_areas_template.size(), 202u);
}

// The client gets a trailing slash and a padded token on purpose, so the requests also prove that
// the cleaned values are the ones sent.
TEST(HaClient, TalksToHomeAssistantWithTheBearerToken)
{
    FakeHomeAssistant fake("T");
    fake.set_states(k_two_lights);
    fake.set_areas({ { "kitchen", "Kitchen" } }, { { "light.desk", "Kitchen" } });
    auto client = ha_client_new(fake.base() + "/", " T ");

    auto check = ha_check(client);
    ASSERT_TRUE(check.ok()) << check.error();
    EXPECT_EQ(*check, "API running.");
    auto states = ha_states(client);
    ASSERT_TRUE(states.ok()) << states.error();
    EXPECT_EQ(states->size(), 2u);
    auto areas = ha_areas(client);
    ASSERT_TRUE(areas.ok()) << areas.error();
    EXPECT_EQ(areas->areas, std::vector<std::string> { "Kitchen" });

    // Runs over all that the fake received, so the plain reads and the template call must carry
    // the same two headers.
    for (const auto& request : fake.requests()) {
        SCOPED_TRACE(request.target);
        EXPECT_EQ(request.header("Authorization"), "Bearer T");
        EXPECT_EQ(request.header("User-Agent"), "torvaline/0.7.7");
    }
    auto templates = fake.requests_to("/api/template");
    ASSERT_EQ(templates.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(templates[0].body)["template"], k_ha_areas_template);
    EXPECT_EQ(templates[0].header("Content-Type"), "application/json; charset=utf-8");
}

// Each block gives the fake one bad reply and checks the text the user would see. The replies set
// here stay in force for their path, which is why each case uses its own or replaces it.
TEST(HaClient, TurnsBadRepliesIntoFailureTexts)
{
    FakeHomeAssistant fake("T");
    auto good = ha_client_new(fake.base(), "T");
    auto refused = ha_states(ha_client_new(fake.base(), "wrong"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Home Assistant: HTTP 401: 401: Unauthorized");
    // An error text may be shown or logged, so it must not contain the token.
    EXPECT_EQ(refused.error().find("wrong"), std::string::npos);

    fake.set_response("/api/", { .status = 201, .body = "{}" });
    auto created = ha_check(good);
    ASSERT_FALSE(created.ok()) << "a GET wants exactly 200";
    EXPECT_EQ(created.error(), "Home Assistant: HTTP 201: {}");

    fake.set_response("/api/template", { .status = 201, .body = "~A~x\tX\n", .content_type = "text/plain" });
    EXPECT_TRUE(ha_areas(good).ok()) << "the template takes any 2xx";

    // 11 MiB against a limit of 10485760 bytes, which is 10 MiB. The error names the limit, so the
    // reply was refused for its size and not as bad JSON.
    fake.set_response("/api/states", { .status = 200, .body = std::string(11 * 1024 * 1024, ' ') });
    auto huge = ha_states(good);
    ASSERT_FALSE(huge.ok());
    EXPECT_NE(huge.error().find("10485760"), std::string::npos) << huge.error();

    // The byte 0xFF occurs nowhere in valid UTF-8. The text is checked before it is read as JSON,
    // so the error is about the encoding.
    fake.set_response("/api/states", { .status = 200, .body = "[\"\xff\"]" });
    auto bad_utf8 = ha_states(good);
    ASSERT_FALSE(bad_utf8.ok());
    EXPECT_EQ(bad_utf8.error(), "stream did not contain valid UTF-8");
}

// Two servers on one host differ only in their port. The redirect is followed, but the token
// belongs to the first server alone. The second one therefore sees a request without it and
// answers 401, which is the error the caller gets.
TEST(HaClient, KeepsTheTokenOffRedirectsToAnotherPort)
{
    FakeHomeAssistant elsewhere("T");
    FakeHomeAssistant fake("T");
    fake.set_response("/api/", { .status = 302, .headers = { { "Location", elsewhere.base() + "/api/" } } });
    auto check = ha_check(ha_client_new(fake.base(), "T"));
    ASSERT_FALSE(check.ok());
    EXPECT_EQ(check.error(), "Home Assistant: HTTP 401: 401: Unauthorized");
    auto arrived = elsewhere.requests();
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_FALSE(arrived[0].header("Authorization").has_value());
}

// Target and data are merged into one body. Where both have a key, data wins: entity_id is
// light.b, and area_id comes from the target. The JSON library writes object keys in sorted order,
// so the body can be compared as text.
TEST(HaService, SendsTheMergedBodyToAnEncodedPath)
{
    FakeHomeAssistant fake("T");
    auto client = ha_client_new(fake.base(), "T");
    HaCall call {
        .domain = "light",
        .service = "turn_on",
        .data = { { "entity_id", "light.b" }, { "brightness", 100 } },
        .target = { { "entity_id", "light.a" }, { "area_id", "kitchen" } },
    };
    auto reply = ha_call_service(client, call);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(*reply, nlohmann::json::array());
    auto sent = fake.requests_to("/api/services/");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, "/api/services/light/turn_on");
    EXPECT_EQ(sent[0].body, R"({"area_id":"kitchen","brightness":100,"entity_id":"light.b"})");

    fake.set_response("/api/services/script/run", { .status = 200, .body = "" });
    auto empty = ha_call_service(client, { .domain = "script", .service = "run" });
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->is_null()) << "an empty 2xx reply is null";
    // Without data and target the body is still an empty object, not an empty text.
    EXPECT_EQ(fake.requests_to("/api/services/script/run")[0].body, "{}");

    // A domain of two dots is refused. In the next call the slashes of the service are encoded, so
    // the request does go out but stays below /api/services/light/ and the server rejects it.
    auto traversal = ha_call_service(client, { .domain = "..", .service = "x" });
    EXPECT_FALSE(traversal.ok());
    auto escaped = ha_call_service(client, { .domain = "light", .service = "../../config/core/restart" });
    EXPECT_EQ(escaped.error(), "Home Assistant: HTTP 400: 400: Bad Request");
    EXPECT_EQ(fake.requests_to("/api/services/light/").back().target, "/api/services/light/..%2F..%2Fconfig%2Fcore%2Frestart");
}

// The fake keeps reporting closed whatever is called, as a cover without intermediate states does.
// Only the client's memory of the last press can tell that the cover is moving: the first press
// opens, the second stops and clears the memory, the third opens again.
TEST(HaService, StepsACoverThatReportsOnlyItsEndStates)
{
    FakeHomeAssistant fake("T");
    fake.set_states(k_covers);
    auto client = ha_client_new(fake.base(), "T");
    HaCall step { .domain = "cover", .service = "step", .target = { { "entity_id", nlohmann::json::array({ "cover.blind", "cover.x" }) } } };
    for (int press = 0; press < 3; ++press)
        ASSERT_TRUE(ha_call_service(client, step).ok());
    auto sent = fake.requests_to("/api/services/cover/");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].target, "/api/services/cover/open_cover");
    EXPECT_EQ(sent[1].target, "/api/services/cover/stop_cover");
    EXPECT_EQ(sent[2].target, "/api/services/cover/open_cover");
    // cover.blind, the first of the two ids, is read once for each press, so the decision rests on
    // a fresh state.
    EXPECT_EQ(fake.requests_to("/api/states/cover.blind").size(), 3u);

    // The server answers a stop for a cover without the STOP feature with 500; the step never sends one.
    EXPECT_EQ(ha_call_service(client, { .domain = "cover", .service = "stop_cover", .target = { { "entity_id", "cover.awning" } } }).error(),
        "Home Assistant: HTTP 500: 500 Internal Server Error\n\nServer got itself in trouble");
    HaCall awning { .domain = "cover", .service = "step", .target = { { "entity_id", "cover.awning" } } };
    for (int press = 0; press < 2; ++press)
        ASSERT_TRUE(ha_call_service(client, awning).ok());
    auto awning_sent = fake.requests_to("/api/services/cover/");
    // Three steps of the first cover and the direct stop came before, so the presses of this cover
    // are at 4 and 5. Its features, 3 = 1 + 2, lack bit 8, so the second press sends it back
    // instead of stopping it.
    ASSERT_EQ(awning_sent.size(), 6u);
    EXPECT_EQ(awning_sent[4].target, "/api/services/cover/open_cover");
    EXPECT_EQ(awning_sent[5].target, "/api/services/cover/close_cover");

    // The server does not know this cover, so there is no state to decide from, and the step falls
    // back to toggle.
    HaCall unknown { .domain = "cover", .service = "step", .target = { { "entity_id", "cover.gone" } } };
    ASSERT_TRUE(ha_call_service(client, unknown).ok());
    EXPECT_EQ(fake.requests_to("/api/services/cover/").back().target, "/api/services/cover/toggle");

    // A null target, an empty id and an empty list all count as no choice. The id in data does not
    // help, because the step takes its cover from the target only.
    for (const auto& target : { nlohmann::json(), nlohmann::json { { "entity_id", "" } }, nlohmann::json { { "entity_id", nlohmann::json::array() } } }) {
        auto refused = ha_call_service(client, { .domain = "cover", .service = "step", .data = { { "entity_id", "cover.blind" } }, .target = target });
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), "cover step: no entity chosen — pick the cover this button drives");
    }
}

// The press times are passed in, so the 90 s limit is tested without waiting. The memory outlives
// a call and is kept per server and cover, so the rows depend on their order and the cover's name
// must not be used by another test.
TEST(HaService, DecidesCoverStepsFromStateAndMemory)
{
    using namespace std::chrono_literals;
    auto t0 = std::chrono::steady_clock::now();
    struct Press {
        const char* base;
        const char* state;
        std::chrono::seconds at;
        const char* service;
    };
    // A press is answered with a stop only if the state is the same as at the last press. At 4s it
    // is not, since the stop at 3s cleared the memory. At 94s that press is 90 s old and no longer
    // counts, but at 95s the one from 94s does.
    const Press presses[] = {
        { "http://a", "closed", 0s, "open_cover" },
        { "http://b", "closed", 1s, "open_cover" },  // another server, its own memory
        { "http://a", "open", 2s, "close_cover" },   // the state moved on
        { "http://a", "opening", 3s, "stop_cover" }, // moving, and the memory is cleared
        { "http://a", "open", 4s, "close_cover" },
        { "http://a", "open", 94s, "close_cover" },  // 90 s later the last press is forgotten
        { "http://a", "open", 95s, "stop_cover" },
    };
    for (const auto& p : presses) {
        SCOPED_TRACE(std::string(p.base) + " " + p.state + " at " + std::to_string(p.at.count()));
        EXPECT_EQ(ha_cover_step(p.base, "cover.memory_test", p.state, HaCoverStop::Supported, t0 + p.at), p.service);
    }
}

// Without a stop, a press on a moving cover turns it round. While the state stays closed, the
// memory of the last direction decides, so open and close alternate. A reported opening or closing
// is reversed directly.
TEST(HaService, SendsACoverThatCannotStopTheOtherWay)
{
    using namespace std::chrono_literals;
    auto t0 = std::chrono::steady_clock::now();
    struct Press {
        const char* state;
        std::chrono::seconds at;
        const char* service;
    };
    const Press presses[] = {
        { "closed", 0s, "open_cover" },
        { "closed", 1s, "close_cover" },  // still reported closed: it moves, so it is called back
        { "closed", 2s, "open_cover" },
        { "opening", 3s, "close_cover" },
        { "closing", 4s, "open_cover" },
        { "open", 5s, "close_cover" },
    };
    for (const auto& p : presses) {
        SCOPED_TRACE(std::string(p.state) + " at " + std::to_string(p.at.count()));
        EXPECT_EQ(ha_cover_step("http://a", "cover.no_stop", p.state, HaCoverStop::Missing, t0 + p.at), p.service);
    }
}

// The check also tidies the action it is given: the id is trimmed and a blank service becomes
// turn_on. This happens even if the action is then refused, as the sensor row shows. An id without
// a dot is refused before any change. A service that is not blank must match exactly, including
// case and blanks.
TEST(HaService, AllowsOnlyTheTableServices)
{
    struct Case {
        const char* name;
        HaPresetAction action;
        bool allowed;
        HaPresetAction after;
    };
    const Case cases[] = {
        { "blanks and empty service", { " light.desk ", "" }, true, { "light.desk", "turn_on" } },
        { "capitals", { "light.desk", "TURN_ON" }, false, { "light.desk", "TURN_ON" } },
        { "blanks around service", { "light.desk", " turn_on" }, false, { "light.desk", " turn_on" } },
        { "sensor", { "sensor.temp", "  " }, false, { "sensor.temp", "turn_on" } },
        { "no dot", { " desk ", "" }, false, { " desk ", "" } },
        { "cover step", { "cover.a", "step" }, true, { "cover.a", "step" } },
        { "homeassistant", { "homeassistant.x", "toggle" }, true, { "homeassistant.x", "toggle" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because the call changes its argument and the table is const.
        HaPresetAction action = c.action;
        EXPECT_EQ(ha_service_allowed(action), c.allowed);
        EXPECT_EQ(action, c.after);
    }
    // homeassistant is accepted in an action, as the last row shows, yet it is not a controllable
    // domain. The two lists are not the same.
    EXPECT_FALSE(is_controllable_domain("homeassistant"));
    EXPECT_TRUE(is_controllable_domain("media_player.tv"));
    EXPECT_FALSE(is_controllable_domain("Light.desk"));
    EXPECT_TRUE(is_sensor_domain("binary_sensor.door"));
}

// A friendly name is used if it is a text, even an empty one. Otherwise the name is what follows
// the first dot of the id, so light.a.b gives a.b, and an id without a dot gives nothing.
TEST(HaService, NamesEntities)
{
    struct Case {
        const char* name;
        HaEntity entity;
        const char* shown;
    };
    const Case cases[] = {
        { "friendly name", { .entity_id = "light.a", .attributes = { { "friendly_name", "Lamp" } } }, "Lamp" },
        { "empty friendly name", { .entity_id = "light.a", .attributes = { { "friendly_name", "" } } }, "" },
        { "not a text", { .entity_id = "light.a.b", .attributes = { { "friendly_name", 5 } } }, "a.b" },
        { "no dot", { .entity_id = "sun" }, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(entity_display_name(c.entity), c.shown);
    }
}
