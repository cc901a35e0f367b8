/*
 * Follows scene presets through their stages: read from request JSON, normalized, captured from
 * lamp states, turned into one service call per action, sent to a fake server and written back as
 * JSON. Categories share the reading and normalizing rules but have limits of their own. Most
 * tests feed one stage with a table of cases, where an empty optional means that no action or call
 * may come out. One test chains capture, conversion and sending, because the output of each has to
 * be acceptable to the next.
 */
#include "ha/lib/ha_client.hpp"

#include "fake_home_assistant.hpp"

#include <gtest/gtest.h>
#include <regex>

using namespace trv;
using trv::test::FakeHomeAssistant;

namespace {

// regex_match must cover the whole string, so only exactly 16 lower-case hex digits pass.
bool is_fresh_id(const std::string& id) { return std::regex_match(id, std::regex("[0-9a-f]{16}")); }

}  // namespace

TEST(HaPresets, NormalizesPresets)
{
    // One more than the limit of 60, so the last preset is cut off.
    std::vector<HaPreset> presets(61, HaPreset { .id = "p", .name = "n" });
    // A blank id is replaced by a fresh one and a blank name by one numbered from 1, so index 1
    // becomes "Сценарий 2". Of the actions, "desk" goes for lack of a domain and "explode" as an
    // unknown service, while an empty service becomes turn_on.
    presets[1] = { .id = "  ", .name = "   ", .icon = " icon ", .actions = {
        { .entity_id = " light.a ", .service = "" },
        { .entity_id = "desk", .service = "turn_on" },
        { .entity_id = "light.b", .service = "explode" },
        { .entity_id = "switch.c", .service = "toggle", .data = { { "x", 1 } } },
    } };
    presets[2] = { .id = " a ", .name = "  Вечер " };
    for (int i = 0; i < 250; ++i)
        presets[3].actions.push_back({ .entity_id = "light.l" + std::to_string(i) });

    auto normalized = normalize_ha_preset_list(presets);
    ASSERT_EQ(normalized.size(), 60u);
    EXPECT_EQ(normalized[1].name, "Сценарий 2");
    EXPECT_TRUE(is_fresh_id(normalized[1].id)) << normalized[1].id;
    EXPECT_EQ(normalized[1].icon, " icon ");
    EXPECT_EQ(normalized[1].actions, (std::vector<HaPresetAction> {
        { .entity_id = "light.a", .service = "turn_on" },
        { .entity_id = "switch.c", .service = "toggle", .data = { { "x", 1 } } },
    }));
    // Unlike the name, an id that is not blank is kept exactly as given, spaces included.
    EXPECT_EQ(normalized[2].id, " a ");
    EXPECT_EQ(normalized[2].name, "Вечер");
    EXPECT_EQ(normalized[3].actions.size(), 200u);
    // The first 200 of the 250 actions survive, so the last one kept has index 199.
    EXPECT_EQ(normalized[3].actions.back().entity_id, "light.l199");
}

TEST(HaPresets, NormalizesCategories)
{
    std::vector<HaCategory> categories(41, HaCategory { .id = "c", .name = "n" });
    // Duplicates are found by their trimmed text, but the first spelling is stored: " light.a"
    // stays with its space, "light.a " is dropped as its repeat, and the empty entry disappears.
    categories[1] = { .id = "", .name = "", .entities = { " light.a", "light.a ", "", "light.b" } };
    for (int i = 0; i < 501; ++i)
        categories[2].entities.push_back("light.l" + std::to_string(i));

    auto normalized = normalize_ha_category_list(categories);
    ASSERT_EQ(normalized.size(), 40u);
    EXPECT_EQ(normalized[1].name, "Категория 2");
    EXPECT_TRUE(is_fresh_id(normalized[1].id));
    EXPECT_EQ(normalized[1].entities, (std::vector<std::string> { " light.a", "light.b" })) << "first kept untrimmed";
    EXPECT_EQ(normalized[2].entities.size(), 500u);
    // Normalizing the same input twice gives different ids for blank ones, so a caller that needs
    // stable ids has to keep the first result.
    EXPECT_NE(normalize_ha_category_list(categories)[1].id, normalized[1].id) << "ids are drawn afresh";
}

TEST(HaPresets, CapturesLitLamps)
{
    // A lamp in colour-temperature mode, as a current server reports it: computed colours beside the kelvin.
    const nlohmann::json white = { { "color_mode", "color_temp" }, { "supported_color_modes", { "color_temp", "hs" } },
        { "brightness", 128 }, { "color_temp_kelvin", 2700 }, { "hs_color", { 30.0, 60.0 } }, { "rgb_color", { 255, 167, 87 } },
        { "xy_color", { 0.52, 0.41 } } };
    // Only the mode differs from the white lamp, so the change from kelvin to rgb in the result is
    // due to color_mode alone.
    nlohmann::json coloured = white;
    coloured["color_mode"] = "hs";
    nlohmann::json dimmable = { { "color_mode", "brightness" }, { "brightness", 40 } };
    struct Case {
        const char* name;
        std::string state;
        nlohmann::json attributes;
        std::optional<nlohmann::json> data;  // none: no action
    };
    // Brightness is held within 1 to 255: 0 becomes 1, because a lit lamp must not be captured as
    // dark, and 300 becomes 255. A fraction such as 127.5 is left out altogether. In a colour, 300
    // becomes 255, -1 and 20.5 become 0, and a fourth number is ignored; with fewer than three
    // numbers there is no colour. The kelvin value 4294967297 is 2^32 + 1 and comes out as 1. A
    // lit lamp without usable attributes still yields turn_on with an empty object.
    const Case cases[] = {
        { "white lamp", "on", white, nlohmann::json { { "brightness", 128 }, { "color_temp_kelvin", 2700 } } },
        { "colour lamp", "on", coloured, nlohmann::json { { "brightness", 128 }, { "rgb_color", { 255, 167, 87 } } } },
        { "dimmable lamp", "on", dimmable, nlohmann::json { { "brightness", 40 } } },
        { "lowest level", "on", { { "brightness", 1 } }, nlohmann::json { { "brightness", 1 } } },
        { "level 0 while lit", "on", { { "brightness", 0 } }, nlohmann::json { { "brightness", 1 } } },
        { "over", "on", { { "brightness", 300 } }, nlohmann::json { { "brightness", 255 } } },
        { "fraction", "on", { { "brightness", 127.5 } }, nlohmann::json::object() },
        { "no mode: kelvin first", "on", { { "rgb_color", { 300, -1, 20.5, 7 } }, { "color_temp_kelvin", 4294967297ull } },
            nlohmann::json { { "color_temp_kelvin", 1 } } },
        { "no mode: colour", "on", { { "rgb_color", { 300, -1, 20.5, 7 } } }, nlohmann::json { { "rgb_color", { 255, 0, 0 } } } },
        { "short colour", "on", { { "rgb_color", { 1, 2 } } }, nlohmann::json::object() },
        { "no attributes", "on", nullptr, nlohmann::json::object() },
        { "off", "off", { { "brightness", 128 } }, std::nullopt },
        { "unavailable", "unavailable", nullptr, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto actions = capture_light_preset({ { .entity_id = "light.x", .state = c.state, .attributes = c.attributes } });
        // Checked with ASSERT because actions[0] is read next.
        ASSERT_EQ(actions.size(), c.data ? 1u : 0u);
        if (c.data) {
            EXPECT_EQ(actions[0].service, "turn_on");
            EXPECT_EQ(actions[0].data, *c.data);
        }
    }
    // A switch that is on is skipped: only lights are captured.
    EXPECT_TRUE(capture_light_preset({ { .entity_id = "switch.x", .state = "on" } }).empty());
}

// The server refuses a call with two colour descriptions, so one is kept: kelvin before rgb, and
// rgb before hs and xy. The domain comes from the trimmed entity id, and an empty service means
// turn_on.
TEST(HaPresets, AppliesEachActionInItsEntitysDomainWithOneColour)
{
    struct Case {
        const char* name;
        HaPresetAction action;
        std::optional<HaCall> call;  // none: refused
    };
    const nlohmann::json target_lamp = { { "entity_id", "light.a" } };
    // A brightness_pct of 0 turns into brightness 1, since 0 would switch the lamp off, while 40
    // passes unchanged. The entity id goes into the target and not into the data, which stays null
    // when the action has none.
    const Case cases[] = {
        { "kelvin wins over computed colours", { "light.a", "turn_on", { { "brightness", 9 }, { "rgb_color", { 1, 2, 3 } }, { "hs_color", { 1, 2 } }, { "color_temp_kelvin", 2700 } } },
            HaCall { "light", "turn_on", { { "brightness", 9 }, { "color_temp_kelvin", 2700 } }, target_lamp } },
        { "rgb wins over hs and xy", { "light.a", "turn_on", { { "xy_color", { 0.1, 0.2 } }, { "hs_color", { 1, 2 } }, { "rgb_color", { 1, 2, 3 } } } },
            HaCall { "light", "turn_on", { { "rgb_color", { 1, 2, 3 } } }, target_lamp } },
        { "0 % from an older preset stays lit", { "light.a", "turn_on", { { "brightness_pct", 0 } } },
            HaCall { "light", "turn_on", { { "brightness", 1 } }, target_lamp } },
        { "40 % stays", { "light.a", "turn_on", { { "brightness_pct", 40 } } },
            HaCall { "light", "turn_on", { { "brightness_pct", 40 } }, target_lamp } },
        { "a switch in its own domain", { " switch.fan ", "", nullptr },
            HaCall { "switch", "turn_on", nullptr, { { "entity_id", "switch.fan" } } } },
        { "a cover's step", { "cover.blind", "step", nullptr }, HaCall { "cover", "step", nullptr, { { "entity_id", "cover.blind" } } } },
        { "not allowed", { "sensor.t", "turn_on", nullptr }, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto call = ha_preset_call(c.action);
        ASSERT_EQ(call.has_value(), c.call.has_value());
        if (!call)
            continue;
        EXPECT_EQ(call->domain, c.call->domain);
        EXPECT_EQ(call->service, c.call->service);
        EXPECT_EQ(call->data, c.call->data);
        EXPECT_EQ(call->target, c.call->target);
    }
}

TEST(HaPresets, ACapturedWhiteLampIsAppliedWithoutABadRequest)
{
    FakeHomeAssistant fake("T");
    auto client = ha_client_new(fake.base(), "T");
    // Carries kelvin together with the hs and rgb values computed from it, the mix that must be
    // reduced to one colour before sending.
    HaEntity lamp { .entity_id = "light.desk", .state = "on", .attributes = { { "color_mode", "color_temp" },
        { "brightness", 2 }, { "color_temp_kelvin", 3000 }, { "hs_color", { 27.8, 56.0 } }, { "rgb_color", { 255, 180, 107 } } } };
    auto actions = capture_light_preset({ lamp });
    ASSERT_EQ(actions.size(), 1u);
    auto call = ha_preset_call(actions[0]);
    ASSERT_TRUE(call.has_value());
    auto sent = ha_call_service(client, *call);
    ASSERT_TRUE(sent.ok()) << sent.error();
    // Data and target are merged into one flat object on the wire, with its keys sorted. Neither
    // computed colour is left.
    EXPECT_EQ(fake.requests_to("/api/services/")[0].body, R"({"brightness":2,"color_temp_kelvin":3000,"entity_id":"light.desk"})");

    // What an older preset sent: refused by the server.
    HaCall two_colours { .domain = "light", .service = "turn_on", .data = { { "color_temp_kelvin", 3000 }, { "rgb_color", { 1, 2, 3 } } },
        .target = { { "entity_id", "light.desk" } } };
    // This call is built by hand and skips ha_preset_call, so nothing removes the second colour
    // and the 400 reaches the caller.
    auto refused = ha_call_service(client, two_colours);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Home Assistant: HTTP 400: 400: Bad Request");
}

// A record may be an object with named fields or an array in field order; both forms can be mixed,
// even inside one list. Unknown fields such as "extra" are ignored, a missing service becomes
// turn_on, and missing data stays null.
TEST(HaPresets, ReadsRequestRecords)
{
    auto presets = read_ha_presets(nlohmann::json::parse(
        R"([{"id":"a","name":"A","extra":1,"actions":[{"entity_id":" light.a "},["light.b","toggle",{"k":1}]]},["b","B"]])"));
    ASSERT_TRUE(presets.ok()) << presets.error();
    ASSERT_EQ(presets->size(), 2u);
    EXPECT_EQ((*presets)[0].actions[0].service, "turn_on");
    EXPECT_TRUE((*presets)[0].actions[0].data.get().is_null());
    EXPECT_EQ((*presets)[0].actions[1].data, (nlohmann::json { { "k", 1 } }));
    EXPECT_EQ((*presets)[1].icon, "");

    struct Case {
        const char* name;
        const char* body;
        const char* error;
    };
    // The category reader supplies the failures. Only a fragment of each message is compared, so
    // text around it may change.
    const Case cases[] = {
        { "not a list", R"({"id":"a"})", "expected a sequence" },
        { "no name", R"([{"id":"a"}])", "missing field `name`" },
        { "number for a name", R"([{"id":"a","name":5}])", "invalid type: integer `5`, expected a string" },
        { "short array", R"([["a"]])", "invalid length 1" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = read_ha_categories(nlohmann::json::parse(c.body));
        ASSERT_FALSE(read.ok());
        EXPECT_NE(read.error().find(c.error), std::string::npos) << read.error();
    }
    auto call = read_ha_call(nlohmann::json::parse(R"({"domain":"light"})"));
    ASSERT_FALSE(call.ok());
    EXPECT_EQ(call.error(), "missing field `service`");
}

// The record's fields follow their declaration order, while the keys inside "data" are sorted: z
// then a goes in, a then z comes out. Defaults are written too, here the empty icon and the
// turn_on that the action did not set.
TEST(HaPresets, WritesRecordsInDeclarationOrder)
{
    JsonWriter writer;
    write_json(writer, HaPreset { .id = "i", .name = "n", .actions = { { .entity_id = "light.a", .data = { { "z", 1 }, { "a", 2 } } } } });
    EXPECT_EQ(writer.take(), R"({"id":"i","name":"n","icon":"","actions":[{"entity_id":"light.a","service":"turn_on","data":{"a":2,"z":1}}]})");
}
