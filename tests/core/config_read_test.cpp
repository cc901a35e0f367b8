/*
 * Checks how TOML text becomes a DaemonConfig: which forms are accepted, what fills the gaps and
 * how refusals are worded. read_daemon_config returns either a whole record or an error that gives
 * the place and the reason; a single bad value refuses the entire text. The larger tests are
 * tables of cases run in a loop, with the case name traced so that a failure tells which row
 * broke. Nesting depth is checked apart, with keys long enough to exhaust the stack of a recursive
 * parser.
 */
#include "trv/config.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

using namespace trv;
using nlohmann::json;

TEST(ConfigRead, ReportPointsAtTheOffendingValue)
{
    // Lines and columns count from 1, and the blank line counts too: "api_port = " takes 11
    // characters, so the value stands at column 12, with one caret for each of its five digits.
    auto read = read_daemon_config("name = \"pc\"\n\napi_port = 70000\n");
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(),
        "TOML parse error at line 3, column 12\n"
        "  |\n"
        "3 | api_port = 70000\n"
        "  |            ^^^^^\n"
        "invalid value: integer `70000`, expected u16\n");
}

TEST(ConfigRead, BadFilesAreRefusedWhole)
{
    struct Case {
        const char* name;
        const char* text;
        // Place and message are searched for separately within the report, so a row may give just
        // part of one, as the repeated key does with its line alone.
        const char* place;  // "line L, column C"
        const char* message;
    };
    const Case cases[] = {
        { "port out of range", "api_port = 70000", "line 1, column 12", "invalid value: integer `70000`, expected u16" },
        { "port as string", "api_port = \"47830\"", "line 1, column 12", "invalid type: string \"47830\", expected u16" },
        { "flag as integer", "lang = \"en\"\ndark = 1", "line 2, column 8", "invalid type: integer `1`, expected a boolean" },
        { "u8 too large", "[monitor]\nfps = 30\nquality = 300", "line 3, column 11", "invalid value: integer `300`, expected u8" },
        { "negative u32", "[monitor]\nwidth = -1", "line 2, column 9", "invalid value: integer `-1`, expected u32" },
        { "float for u32", "[monitor]\nwidth = 1280.0", "line 2, column 9", "invalid type: float `1280.0`, expected u32" },
        { "string for u32", "[monitor]\nwidth = \"1280\"", "line 2, column 9", "invalid type: string \"1280\", expected u32" },
        { "u32 too large", "[audio]\nrate = 4294967296", "line 2, column 8", "invalid value: integer `4294967296`, expected u32" },
        { "audio flag as integer", "[audio]\nenabled = 1", "line 2, column 11", "expected a boolean" },
        { "client lacks a key", "[[clients]]\nid = \"a\"\nname = \"b\"\npaired_at = 1\n", "line 1, column 1",
            "missing field `last_seen_ms`" },
        { "negative paired_at", "[[clients]]\nid = \"a\"\nname = \"b\"\npaired_at = -5\nlast_seen_ms = 1\n", "line 4, column 13",
            "invalid value: integer `-5`, expected u64" },
        { "short positional client", "clients = [[\"a\", \"b\", 1]]", "line 1, column 12",
            "invalid length 3, expected struct ClientRecord with 4 elements" },
        { "clients not a list", "clients = 5", "line 1, column 11", "invalid type: integer `5`, expected a sequence" },
        { "category without name", "[ha]\nurl = \"x\"\n\n[[ha.categories]]\nid = \"c1\"\n", "line 4, column 1",
            "missing field `name`" },
        { "action without entity_id", "[[ha.presets]]\nid = \"p\"\nname = \"P\"\n[[ha.presets.actions]]\nservice = \"x\"\n",
            "line 4, column 1", "missing field `entity_id`" },
        { "section as integer", "viiper = 5", "line 1, column 10", "invalid type: integer `5`, expected struct ViiperCfg" },
        { "ha as integer", "ha = 5", "line 1, column 6", "invalid type: integer `5`, expected struct HaCfg" },
        { "short positional category", "[ha]\ncategories = [[\"c1\"]]", "line 2, column 15",
            "invalid length 1, expected struct HaCategory with 3 elements" },
        { "favorites not a list", "[ha]\nfavorites = \"light.a\"", "line 2, column 13",
            "invalid type: string \"light.a\", expected a sequence" },
        { "list element not a string", "[addons]\nenabled = [\"a\", 2]", "line 2, column 17",
            "invalid type: integer `2`, expected a string" },
        { "unknown variant", "[monitor]\nmode = \"Extend\"", "line 2, column 8",
            "unknown variant `Extend`, expected `extend` or `mirror`" },
        { "unknown pad", "viiper = { default_pad = \"dual-shock4\" }", "line 1, column 26",
            "unknown variant `dual-shock4`, expected one of `xbox360`, `dual_shock4`, `dual_sense`, `switch_pro`" },
        { "addon settings not a table", "[addons.values]\nclock = 5", "line 2, column 9", "invalid type: integer `5`, expected a map" },
        { "values not a table", "[addons]\nvalues = []", "line 2, column 10", "invalid type: a sequence, expected a map" },
        { "syntax error", "name = \"pc\"\napi_port = \n", "line 2, column 12", "expected value" },
        { "repeated key", "tray = true\ntray = false\n", "line 2", "tray" },
        { "not UTF-8", "name = \"p\xff\"\n", "line 1, column 9", "invalid utf-8" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = read_daemon_config(c.text);
        ASSERT_FALSE(read.ok());
        EXPECT_TRUE(read.error().starts_with("TOML parse error at ")) << read.error();
        EXPECT_NE(read.error().find(c.place), std::string::npos) << read.error();
        EXPECT_NE(read.error().find(c.message), std::string::npos) << read.error();
    }
}

TEST(ConfigRead, ReadingRules)
{
    struct Case {
        const char* name;
        const char* text;
        std::function<void(const DaemonConfig&)> check;
    };
    // Serves for comparing whole sections; the id and token, drawn anew for each default record,
    // lie outside them.
    const DaemonConfig d = default_config();
    // Positional sections fill fields in order: [false] sets the first notification flag and
    // leaves the second at its default true, while elements beyond the last field are dropped. A
    // date or time in place of a section reads like an empty one and keeps the defaults, as does
    // an empty array.
    const Case cases[] = {
        { "positional section", "notifications = [false]",
            [](const DaemonConfig& c) { EXPECT_EQ(c.notifications, (NotificationsCfg { false, true })); } },
        { "surplus positional elements", "notifications = [false, false, 7, \"x\"]",
            [](const DaemonConfig& c) { EXPECT_EQ(c.notifications, (NotificationsCfg { false, false })); } },
        { "inline section", "audio = { enabled = true }",
            [](const DaemonConfig& c) { EXPECT_EQ(c.audio, (AudioCfg { .enabled = true })); } },
        { "dotted keys", "monitor.fps = 30",
            [](const DaemonConfig& c) { EXPECT_EQ(c.monitor, (MonitorCfg { .fps = 30 })); } },
        { "date as section", "monitor = 1979-05-27\nha = 07:32:00",
            [&](const DaemonConfig& c) { EXPECT_EQ(c.monitor, d.monitor); EXPECT_EQ(c.ha, d.ha); } },
        { "ha as empty array", "ha = []", [&](const DaemonConfig& c) { EXPECT_EQ(c.ha, d.ha); } },
        { "edge values", "[monitor]\nquality = 255\n[audio]\nchannels = 255\n[viiper]\napi_addr = \"\"",
            [](const DaemonConfig& c) {
                EXPECT_EQ(c.monitor.quality, 255);
                EXPECT_EQ(c.audio.channels, 255);
                // An empty string is a value like others and is kept; usb_addr gets its default
                // because its key is absent.
                EXPECT_EQ(c.viiper.api_addr, "");
                EXPECT_EQ(c.viiper.usb_addr, "127.0.0.1:3241");
            } },
        { "generic enum form", "monitor = { mode = { mirror = {} }, backend = \"x11\", position = \"below\" }",
            [](const DaemonConfig& c) {
                EXPECT_EQ(c.monitor.mode, MonitorMode::Mirror);
                EXPECT_EQ(c.monitor.backend, MonitorBackend::X11);
                EXPECT_EQ(c.monitor.position, MonitorPosition::Below);
            } },
        { "positional records and defaults of optional keys",
            "clients = [[\"a\", \"b\", 1, 2, \"extra\"]]\n"
            "[ha]\ncategories = [[\"c1\", \"Lights\"]]\npresets = [{ id = \"p\", name = \"P\", actions = [[\"light.a\"]] }]\n",
            [](const DaemonConfig& c) {
                // The fifth element is dropped. Below, the two-element category gets an empty
                // entity list, and the action with nothing but an entity gets turn_on as its
                // service and null as its data.
                EXPECT_EQ(c.clients, (std::vector<ClientRecord> { { "a", "b", 1, 2 } }));
                EXPECT_EQ(c.ha.categories, (std::vector<HaCategory> { { "c1", "Lights", {} } }));
                ASSERT_EQ(c.ha.presets.size(), 1u);
                EXPECT_EQ(c.ha.presets[0].actions, (std::vector<HaPresetAction> { { "light.a", "turn_on", nullptr } }));
            } },
        { "inline categories read like array tables",
            "[ha]\ncategories = [{ id = \"c1\", name = \"L\", entities = [\"light.a\"] }]",
            [](const DaemonConfig& c) {
                EXPECT_EQ(c.ha.categories, (std::vector<HaCategory> { { "c1", "L", { "light.a" } } }));
            } },
        { "json values of addons and data",
            "[addons.values.clock]\nneg = -3\npos = 3\nf = 2.5\nnan = nan\nwhen = 1979-05-27\nlist = [1, \"a\", { b = true }]\n"
            "[[ha.presets]]\nid = \"p\"\nname = \"P\"\n[[ha.presets.actions]]\nentity_id = \"light.a\"\ndata = { z = 1, a = [2] }\n",
            [](const DaemonConfig& c) {
                const auto& clock = c.addons.values.at("clock");
                // is_number_integer is also true for unsigned numbers in nlohmann::json, so the
                // second condition is what shows that -3 is held as signed; 3 is held as unsigned.
                EXPECT_TRUE(clock.at("neg").is_number_integer() && !clock.at("neg").is_number_unsigned());
                EXPECT_TRUE(clock.at("pos").is_number_unsigned());
                EXPECT_EQ(clock.at("f"), 2.5);
                // JSON has neither NaN nor a date type, so the first becomes null and the second
                // its text.
                EXPECT_TRUE(clock.at("nan").is_null());
                EXPECT_EQ(clock.at("when"), "1979-05-27");
                EXPECT_EQ(clock.at("list"), json::parse(R"([1, "a", {"b": true}])"));
                // The object's keys come out sorted, a before z, though the file has them the
                // other way round.
                EXPECT_EQ(c.ha.presets.at(0).actions.at(0).data.get().dump(), R"({"a":[2],"z":1})");
            } },
        { "unknown keys are skipped",
            "volume = [1, {}]\n[audio]\nvolume = \"x\"\nrate = 8000\n[[ha.categories]]\nid = \"c\"\nname = \"n\"\nicon = 5\n",
            [&](const DaemonConfig& c) {
                EXPECT_EQ(c.audio.rate, 8000u);
                auto text = write_daemon_config(c);
                // Unknown keys are not stored in the record, so a file written from it no longer
                // has them.
                EXPECT_EQ(text.find("volume"), std::string::npos);
                EXPECT_EQ(text.find("icon"), std::string::npos);
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = read_daemon_config(c.text);
        ASSERT_TRUE(read.ok()) << read.error();
        c.check(*read);
    }
}

TEST(ConfigRead, AbsentKeysTakeDefaultsAndKeyOrderDoesNotMatter)
{
    auto empty = read_daemon_config("");
    ASSERT_TRUE(empty.ok());
    auto expected = default_config();
    // A read without an id and token draws new ones; they are copied over so that the comparison
    // covers the other fields.
    expected.daemon_id = empty->daemon_id;
    expected.api_token = empty->api_token;
    EXPECT_EQ(*empty, expected);
    EXPECT_EQ(empty->daemon_id.size(), 16u);

    auto shuffled = read_daemon_config("[addons]\nrepos = [\"r\"]\n[audio]\nrate = 8000\n[viiper]\nbin = \"b\"\n");
    auto ordered = read_daemon_config("[viiper]\nbin = \"b\"\n[audio]\nrate = 8000\n[addons]\nrepos = [\"r\"]\n");
    ASSERT_TRUE(shuffled.ok() && ordered.ok());
    shuffled->daemon_id = ordered->daemon_id;
    shuffled->api_token = ordered->api_token;
    EXPECT_EQ(*shuffled, *ordered);
}

// The TOML reader recurses once per level of dotted keys and headers: without the bound, these files
// overflowed the stack of every start.
TEST(ConfigRead, DeepNestingIsRefusedBeforeTheTomlReader)
{
    // Puts the separator between parts but not at the ends: k three times with a dot gives k.k.k.
    auto repeat = [](std::string_view part, size_t times, std::string_view separator) {
        std::string out;
        for (size_t i = 0; i < times; ++i) {
            if (i)
                out += separator;
            out += part;
        }
        return out;
    };
    struct Case {
        std::string name;
        std::string text;
        // Null where just the refusal and its reason are checked, not the place.
        const char* place;
    };
    // The place is the dot that opens the first level past 256. In the dotted key, zz is level 1
    // and the n-th k is level n + 1 at column 2n + 2; level 257 is k number 256 at column 514, and
    // its dot is at 513. An array of tables header reaches the limit one k earlier: the dot after
    // k number 255 stands at 2 * 255 + 2 = 512. The last row has 1 + 256 = 257 levels.
    const Case deep[] = {
        { "dotted key", "name = \"pc\"\nzz." + repeat("k", 40'000, ".") + " = 1\n", "line 2, column 513" },
        { "table header", "[" + repeat("k", 40'000, ".") + "]\n", "line 1, column 513" },
        { "array of tables header", "[[" + repeat("k", 40'000, ".") + "]]\n", "line 1, column 512" },
        { "under addon values", "[addons.values." + repeat("a", 40'000, ".") + "]\nx = 1\n", "line 1, column 523" },
        { "inline tables", "[addons.values.a]\nx = " + repeat("{ k = ", 300, "") + "1" + repeat(" }", 300, "") + "\n", nullptr },
        { "one level past the bound", "k." + repeat("k", 256, ".") + " = 1\n", nullptr },
    };
    for (const auto& c : deep) {
        SCOPED_TRACE(c.name);
        auto read = read_daemon_config(c.text);
        ASSERT_FALSE(read.ok());
        // Shortened because a report can quote the source line, here up to some 80,000 characters
        // long.
        EXPECT_TRUE(read.error().starts_with("TOML parse error at ")) << read.error().substr(0, 200);
        if (c.place) {
            EXPECT_NE(read.error().find(c.place), std::string::npos) << read.error().substr(0, 200);
        }
        EXPECT_TRUE(read.error().ends_with("nested deeper than 256 levels\n"));
    }

    // Dots and brackets inside strings, comments and floats add no depth; the bound itself is allowed.
    const Case fine[] = {
        { "dots in strings", "name = \"" + repeat(".", 5'000, "") + "\"\nupdate_remote = '''[[{" + repeat(".", 5'000, "") + "'''\n", nullptr },
        { "dots in a comment", "# " + repeat("a", 5'000, ".") + "\ntray = true\n", nullptr },
        { "floats in a list", "[addons.values.a]\nx = [" + repeat("1.5", 5'000, ", ") + "]\n", nullptr },
        { "quoted dotted key", "[addons.values.a]\n\"" + repeat("k", 5'000, ".") + "\" = 1\n", nullptr },
        { "at the bound", "[addons.values.a]\n" + repeat("k", 253, ".") + " = 1\n", nullptr },
    };
    // Unlike those above, these texts have to be read. In the last row the header's 3 parts and
    // the key's 253 add up to exactly 256 levels; the quoted key is a single part however many
    // dots it holds.
    for (const auto& c : fine) {
        SCOPED_TRACE(c.name);
        auto read = read_daemon_config(c.text);
        EXPECT_TRUE(read.ok()) << read.error().substr(0, 300);
    }
}
