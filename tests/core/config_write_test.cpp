/*
 * Checks the text that write_daemon_config makes of a record, and that read_daemon_config gives
 * the same record back. Two records built by hand are compared byte for byte with fixture files,
 * in both directions; the other tests vary names, numbers, layouts and values that TOML cannot
 * hold, and send them through round_trip. A change to the layout, key order or quoting of what
 * those two records hold breaks the fixture comparison, so the fixtures have to change with it.
 */
#include "trv/config.hpp"
#include "trv/toml_emitter.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include "trv_test_paths.hpp"

using namespace trv;
using nlohmann::json;

namespace {

// Opened as binary so that line ends arrive unchanged for the byte comparison. A missing file
// yields empty text and so shows up as a failed comparison.
std::string fixture(const std::string& name)
{
    std::ifstream file(std::string(TRV_TESTS_DIR) + "/core/fixtures/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// default_config draws a new id and token on each call, so these and the name are set to fixed
// values that can be compared with the fixtures.
DaemonConfig fixed_defaults()
{
    auto config = default_config();
    config.name = "deck-pc \u00B7 Torvaline";
    config.daemon_id = "0123456789abcdef";
    config.api_token = "000102030405060708090a0b0c0d0e0f1011121314151617";
    return config;
}

// The record held by fixtures/config_full.toml.
DaemonConfig full_record()
{
    auto c = fixed_defaults();
    c.name = "Стол \"main\" \u00B7 Torvaline";
    c.api_port = 40000;
    c.input_port = 40001;
    c.api_password_hash = "pbkdf2$100000$c2FsdA$aGFzaA";
    c.setup_done = true;
    c.lang = "en";
    c.dark = false;
    c.autostart = false;
    c.allow_public = true;
    c.started_once = true;
    c.update_remote = "https://example.org/team/trv";
    c.viiper = { .enabled = false, .bin = "/opt/viiper/viiper", .api_addr = "", .password = "p\\w",
        .default_pad = PadKind::DualSense };
    c.monitor = { MonitorMode::Mirror, MonitorBackend::NiriVirtual, MonitorPosition::Above, "HDMI-A-1", 1920, 1080, 30, 255 };
    c.notifications.own_service = false;
    c.audio = { true, false, 44100, 1, false };
    c.ha.url = "http://ha.local:8123";
    c.ha.token = "secret";
    c.ha.favorites = { "light.kitchen", "switch.fan" };
    c.ha.categories = { { "c1", "Lights", { "light.kitchen", "light.hall" } }, { "c2", "Fans", { "switch.fan" } } };
    HaPreset evening { "p1", "Evening", "🌙", {} };
    // Between them the five actions hold data as a nested object, null, a bare number, a mixed
    // list and a list of objects.
    evening.actions.push_back({ "light.kitchen", "turn_on",
        json { { "rgb_color", { 255, 200, 100 } }, { "color_temp_kelvin", 2700 }, { "brightness_pct", 40 },
            { "extra", { { "note", "line one\nline \"two\"\\" } } } } });
    evening.actions.push_back({ "light.hall", "turn_off", json() });
    evening.actions.push_back({ "input_number.level", "set_value", json(5) });
    evening.actions.push_back({ "scene.mix", "turn_on", json::array({ 1.5, "x", { { "a", -1 }, { "b", { true, false } } } }) });
    evening.actions.push_back({ "script.steps", "turn_on", json::array({ { { "step", 1 } }, { { "step", 2 } } }) });
    c.ha.presets = { evening, { "p2", "Empty", "", {} } };
    c.clients = { { "deck-1", "Steam Deck", 1700000000000, 1700000500000 }, { "deck-2", "Second deck", 1700000100000, 1700000100000 } };
    c.addons.enabled = { "clock", "weather" };
    c.addons.repos = { "https://store.example.org/catalog.json" };
    c.addons.values["clock"] = { { "color", "red" }, { "size", 3 }, { "ratio", 0.1 }, { "extra", { { "a", 1 } } } };
    // The dot is part of the addon's name: unquoted in a table header it would read back as a
    // table addon inside my.
    c.addons.values["my.addon"] = {};
    c.addons.values["weather"] = { { "cities", json::array({ { { "name", "Kyiv" } }, { { "name", "Oslo" } } }) } };
    return c;
}

// Shows the written text if it cannot be read, and then returns a plain DaemonConfig so that the
// caller's comparison still runs.
DaemonConfig round_trip(const DaemonConfig& config)
{
    auto text = write_daemon_config(config);
    auto read = read_daemon_config(text);
    EXPECT_TRUE(read.ok()) << text << (read.ok() ? "" : read.error());
    return read.ok() ? *read : DaemonConfig {};
}

}  // namespace

TEST(DefaultConfig, FreshIdentityEveryCall)
{
    auto a = default_config();
    auto b = default_config();
    auto is_hex = [](const std::string& text) { return text.find_first_not_of("0123456789abcdef") == std::string::npos; };
    EXPECT_EQ(a.daemon_id.size(), 16u);
    EXPECT_EQ(a.api_token.size(), 48u);
    EXPECT_TRUE(is_hex(a.daemon_id) && is_hex(a.api_token));
    EXPECT_NE(a.daemon_id, b.daemon_id);
    EXPECT_NE(a.api_token, b.api_token);
    // With the identity made equal, nothing else may differ between two calls.
    b.daemon_id = a.daemon_id;
    b.api_token = a.api_token;
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a.name.ends_with(" \u00B7 Torvaline"));
}

TEST(ConfigWrite, GoldenFiles)
{
    EXPECT_EQ(write_daemon_config(fixed_defaults()), fixture("config_defaults.toml"));
    EXPECT_EQ(write_daemon_config(full_record()), fixture("config_full.toml"));
}

TEST(ConfigWrite, CanonicalFilesReadBackAndRewriteByteForByte)
{
    // The first element spells out std::pair so that the list's type can be deduced; the second
    // may then use bare braces.
    for (const auto& [name, expected] : { std::pair { "config_defaults.toml", fixed_defaults() }, { "config_full.toml", full_record() } }) {
        SCOPED_TRACE(name);
        auto text = fixture(name);
        auto read = read_daemon_config(text);
        ASSERT_TRUE(read.ok()) << read.error();
        EXPECT_EQ(*read, expected);
        EXPECT_EQ(write_daemon_config(*read), text);
    }
}

TEST(ConfigWrite, TextFormsReadBackExactly)
{
    struct Case {
        std::string text;
        std::string line;  // the written line, or only its start for the multi-line forms
    };
    // Plain text goes in double quotes, and text with a double quote or backslash in single
    // quotes, where TOML has no escapes. Text that has a single quote as well, or holds a line
    // feed or control character, takes the multi-line form with escapes. TOML drops a line feed
    // right after the opening quotes, so the writer adds one, and a text that starts with its own
    // feed shows two. A tab stays as it is.
    const Case cases[] = {
        { "plain text 1", "name = \"plain text 1\"\n" },
        { "tab\tinside", "name = \"tab\tinside\"\n" },
        { "say \"hi\"", "name = 'say \"hi\"'\n" },
        { "back\\slash", "name = 'back\\slash'\n" },
        { "it's \"both\"", "name = \"\"\"\nit's \\\"both\\\"\"\"\"\n" },
        { "it's \"a\\b\"", "name = \"\"\"\nit's \\\"a\\\\b\\\"\"\"\"\n" },
        { "line\nfeed", "name = \"\"\"\nline\nfeed\"\"\"\n" },
        { "\nleading feed", "name = \"\"\"\n\nleading feed\"\"\"\n" },
        { "cr\r\nlf", "name = \"\"\"\ncr\\r\nlf\"\"\"\n" },
        { "ctl\x01\x7f", "name = \"\"\"\nctl\\u0001\\u007F\"\"\"\n" },
        { "'''\"\"\"", "name = \"\"\"\n'''\\\"\\\"\\\"\"\"\"\n" },
        { "", "name = \"\"\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto config = fixed_defaults();
        config.name = c.text;
        // The same text is used as a value, as a key, inside a list and as an addon's name, which
        // puts it into a table header; the empty text needs quotes there too.
        config.ha.presets = { { "p", c.text, c.text, { { "light.a", "turn_on", json { { c.text, c.text } } } } } };
        config.addons.values[c.text] = { { c.text, json::array({ c.text, json { { c.text, c.text } } }) } };
        // Works because name is the first key in the written file.
        EXPECT_TRUE(write_daemon_config(config).starts_with(c.line));
        EXPECT_EQ(round_trip(config), config);
    }
}

TEST(ConfigWrite, FloatsReadBackAsTheSameValue)
{
    // The .0 and the minus sign are checked on the text because comparing records would miss their
    // loss: nlohmann::json holds 3 and 3.0 to be equal, and -0.0 equals 0.0.
    EXPECT_EQ(toml_float(1280.0), "1280.0");
    EXPECT_EQ(toml_float(0.1), "0.1");
    EXPECT_EQ(toml_float(-0.0), "-0.0");
    EXPECT_EQ(toml_float(1e20), "1e+20");
    EXPECT_EQ(toml_float(-std::numeric_limits<double>::infinity()), "-inf");
    auto config = fixed_defaults();
    const double values[] = { 0.1, 1e300, 5e-324, -2.5e-7, 123456789.125, 3.0 };
    auto list = json::array();
    for (double v : values)
        list.push_back(v);
    config.addons.values["a"] = { { "list", list }, { "one", 0.30000000000000004 } };
    config.ha.presets = { { "p", "P", "", { { "light.a", "turn_on", json(1e-9) } } } };
    EXPECT_EQ(round_trip(config), config);
}

TEST(ConfigWrite, LayoutOfListsTablesAndAddonValues)
{
    auto config = fixed_defaults();
    config.addons.values["zeta"] = {};
    config.addons.values["only.tables"] = { { "inner", json::object() } };
    config.ha.presets = { { "p", "P", "", { { "light.a", "turn_on", json::object() } } } };
    auto text = write_daemon_config(config);
    // An empty object still gets its header, which tells it from null data, for which TOML has no
    // form.
    EXPECT_NE(text.find("\n[[ha.presets.actions]]\nentity_id = \"light.a\"\nservice = \"turn_on\"\n\n[ha.presets.actions.data]\n\n[addons]\n"),
        std::string::npos)
        << text;
    // An addon with only deeper tables has no header of its own; an empty one is its header alone.
    EXPECT_TRUE(text.ends_with("\n[addons]\nenabled = []\nrepos = []\n\n[addons.values.\"only.tables\".inner]\n\n[addons.values.zeta]\n"))
        << text;
    EXPECT_EQ(text.find("[addons.values]"), std::string::npos);
    EXPECT_EQ(round_trip(config), config);
}

TEST(ConfigWrite, ValuesWithoutTomlFormAreLeftOutSoTheFileReadsBack)
{
    // One above the largest signed 64-bit integer, so it lies outside the range of TOML's
    // integers.
    constexpr uint64_t k_huge = 9223372036854775808ull;
    auto config = fixed_defaults();
    config.addons.values["a"] = {
        { "gone", nullptr },
        { "huge", k_huge },
        { "list", json::array({ nullptr, 1, k_huge }) },
        { "nested", { { "x", nullptr }, { "y", 2 } } },
        { "objects", json::array({ { { "k", nullptr } }, nullptr }) },
    };
    config.ha.presets = { { "p", "P", "", {
        { "light.a", "turn_on", nullptr },
        { "light.b", "turn_on", json(k_huge) },
        { "light.c", "turn_on", json { { "n", nullptr }, { "v", json::array({ nullptr }) } } },
    } } };
    config.clients = { { "c", "C", std::numeric_limits<uint64_t>::max(), 1 } };

    auto expected = config;
    // Nulls and the huge number vanish from objects and lists, but their containers stay: [null,
    // 1, huge] becomes [1], and [{k: null}, null] becomes a list with one empty object.
    expected.addons.values["a"] = {
        { "list", json::array({ 1 }) }, { "nested", { { "y", 2 } } }, { "objects", json::array({ json::object() }) }
    };
    expected.ha.presets[0].actions[1].data = nullptr;
    expected.ha.presets[0].actions[2].data = { { "v", json::array() } };
    // Unlike the free-form values above, this number is not dropped: it is lowered to the largest
    // signed 64-bit value.
    expected.clients[0].paired_at = std::numeric_limits<int64_t>::max();
    EXPECT_EQ(round_trip(config), expected);
}
