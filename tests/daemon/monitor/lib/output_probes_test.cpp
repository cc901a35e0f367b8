/*
 * Feeds saved tool output and short literals to the parsers that turn each compositor's report
 * into a common list of OutputInfo. The JSON parsers return a result that can fail with a message
 * naming the tool, while the xrandr parser returns a plain list. expect_outputs compares such a
 * list field by field and in order. The remaining tests cover the helpers around the list:
 * geometry words, the rectangle of a chosen output, niri's active check and the rule for output
 * names.
 */
#include "monitor/lib/output_probes.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include "trv_test_paths.hpp"

namespace trv {
namespace {

std::string fixture(const std::string& name)
{
    return test::read_text(std::string(TRV_TESTS_DIR) + "/daemon/monitor/lib/fixtures/outputs/" + name);
}

// name, width x height, at x,y, refresh, scale, primary, virtual, enabled
struct Expected {
    std::string name;
    uint32_t width, height;
    int32_t x, y;
    float refresh, scale;
    bool primary, virtual_output, enabled;
    // The default lets a row leave the description out, which then means that an empty one is
    // expected.
    std::string description = {};
};

void expect_outputs(const std::vector<OutputInfo>& got, const std::vector<Expected>& want)
{
    // The lengths must agree before got is indexed by want's positions. A fatal failure here
    // leaves just this helper, and the calling test goes on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].name);
        const OutputInfo& o = got[i];
        EXPECT_EQ(o.name, want[i].name);
        EXPECT_EQ(o.description, want[i].description);
        EXPECT_EQ(std::make_pair(o.width, o.height), std::make_pair(want[i].width, want[i].height));
        EXPECT_EQ(std::make_pair(o.x, o.y), std::make_pair(want[i].x, want[i].y));
        // The parsers may reach a value by division, such as 59951 / 1000, so floats are compared
        // with a small tolerance instead of exactly.
        EXPECT_FLOAT_EQ(o.refresh, want[i].refresh);
        EXPECT_FLOAT_EQ(o.scale, want[i].scale);
        EXPECT_EQ(o.primary, want[i].primary);
        EXPECT_EQ(o.virtual_output, want[i].virtual_output);
        EXPECT_EQ(o.enabled, want[i].enabled);
    }
}

TEST(OutputProbes, NiriSortsByNameAndFallsBackToTheModeWhenOff)
{
    auto outputs = parse_niri_outputs(fixture("niri.json"));
    ASSERT_TRUE(outputs.ok()) << outputs.error();
    // The order is by byte value, so the uppercase names come before eDP-1. The position of
    // Virtual-1 is negative in y, which has to survive parsing as a signed number.
    expect_outputs(*outputs, {
        // current_mode 7 does not exist: the first mode; no logical size: off, not primary
        { "DP-2", 3440, 1440, 0, 0, 144.0f, 1.0f, false, false, false, "Wide" },
        { "Virtual-1", 800, 0, 0, -800, 60.0f, 1.0f, false, true, true },
        { "eDP-1", 1280, 800, 0, 0, 59.951f, 2.0f, true, false, true, "Example Panel" },
    });
}

TEST(OutputProbes, HyprlandSkipsDisabledAndDefaultsWrongTypes)
{
    auto outputs = parse_hyprland_outputs(fixture("hyprland.json"));
    ASSERT_TRUE(outputs.ok()) << outputs.error();
    // Fields that are absent or unusable get defaults: size 0, refresh 60, scale 1. The output
    // stays in the list, because a bad field is no reason to drop it.
    expect_outputs(*outputs, {
        { "DP-1", 2560, 1440, 0, 0, 143.97f, 1.25f, true, false, true, "Example DP" },
        // focused but not at x 0: not primary; a negative width and a text height count as absent
        { "HEADLESS-2", 0, 0, 2560, 0, 60.0f, 1.0f, false, true, true },
    });
}

TEST(OutputProbes, SwayTakesOnlyActiveOutputsAndMillihertz)
{
    auto outputs = parse_sway_outputs(fixture("sway.json"));
    ASSERT_TRUE(outputs.ok()) << outputs.error();
    // An output can be primary and virtual at once, as the first row shows. Its refresh of 59.951
    // is the tool's value in millihertz divided by 1000.
    expect_outputs(*outputs, {
        { "HEADLESS-1", 1920, 1080, 0, 0, 59.951f, 1.0f, true, true, true, "headless" },
        { "HEADLESS-2", 1280, 800, 1920, 0, 60.0f, 1.0f, false, true, true },
    });
}

TEST(OutputProbes, KdeSkipsNamelessAndDisabledOutputs)
{
    auto outputs = parse_kde_outputs(fixture("kde.json"));
    ASSERT_TRUE(outputs.ok()) << outputs.error();
    expect_outputs(*outputs, {
        { "DP-1", 2560, 1440, 0, 0, 143.9f, 1.5f, true, false, true, "Example 27" },
        { "Virtual-1", 1280, 800, 2560, 0, 60.0f, 1.0f, false, true, true },
    });
    // This entry has nothing but a name, and it still counts. A missing enabled field is therefore
    // not the same as a disabled output.
    auto bare = parse_kde_outputs(R"([{"name":"DP-3"}])");
    ASSERT_TRUE(bare.ok()) << "an array at the top is read as the list";
    EXPECT_EQ(bare->size(), 1u);
}

TEST(OutputProbes, XrandrReadsConnectedLinesWithAGeometry)
{
    expect_outputs(parse_xrandr_outputs(fixture("xrandr.txt")), {
        { "DP-1", 1920, 1080, 0, 0, 60.0f, 1.0f, true, false, true },
        { "VIRTUAL-1", 1280, 800, -1280, 0, 60.0f, 1.0f, false, true, true },
    });
    // The line ends in a carriage return, as text with CRLF does, and must parse all the same.
    // Without the word primary the output is not primary, even though it is the sole one and sits
    // at 0,0.
    expect_outputs(parse_xrandr_outputs("screen connected 1920x1080+0+0 0mm x 0mm\r\n"),
        { { "screen", 1920, 1080, 0, 0, 60.0f, 1.0f, false, false, true } });
}

TEST(OutputProbes, WrongShapesFailWithTheToolsMessage)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough, since the JSON parsers share one signature. The
        // xrandr parser returns no Result and could not stand in this table.
        Result<std::vector<OutputInfo>> (*parse)(std::string_view);
        const char* text;
        const char* error;
    };
    // These texts are valid JSON of the wrong shape. Each parser must notice that itself and name
    // its own tool in the message.
    const Case cases[] = {
        { "niri array", parse_niri_outputs, "[]", "niri: неожиданный JSON" },
        { "hyprctl object", parse_hyprland_outputs, "{}", "hyprctl: неожиданный JSON" },
        { "swaymsg number", parse_sway_outputs, "3", "swaymsg: неожиданный JSON" },
        { "kde outputs not a list", parse_kde_outputs, R"({"outputs": 1})", "kscreen-doctor: неожиданный JSON" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = c.parse(c.text);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.error);
    }
    // Text that is not JSON at all takes another path: the message carries the JSON reader's parse
    // error, so just that part is compared.
    auto not_json = parse_sway_outputs("swaymsg: unable to connect");
    ASSERT_FALSE(not_json.ok());
    EXPECT_NE(not_json.error().find("parse error"), std::string::npos) << not_json.error();
}

TEST(OutputProbes, XrandrGeometryWords)
{
    struct Case {
        const char* word;
        std::optional<OutputGeometry> geometry;
    };
    // OutputGeometry lists x and y before width and height, the reverse of the word's order. A
    // sign may follow the plus, so 1280x800+-1280+0 means x = -1280. Both offsets and both sizes
    // are required, and a word with a part that is not a number gives no geometry.
    const Case cases[] = {
        { "1920x1080+0+0", OutputGeometry { 0, 0, 1920, 1080 } },
        { "1280x800+-1280+0", OutputGeometry { -1280, 0, 1280, 800 } },
        { "1280x800-0-0", OutputGeometry { 0, 0, 1280, 800 } },
        { "800x600+1920+-600", OutputGeometry { 1920, -600, 800, 600 } },
        { "1920x1080", std::nullopt },
        { "primary", std::nullopt },
        { "1920+0+0", std::nullopt },
        { "1920xabc+0+0", std::nullopt },
        { "1920x1080+0", std::nullopt },
        { "1920x1080+0+y", std::nullopt },
        { "(normal", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(parse_xrandr_geometry(c.word), c.geometry);
    }
}

TEST(OutputProbes, GeometryOfTheNamedOrFirstOutput)
{
    std::vector<OutputInfo> outputs = {
        OutputInfo { .name = "DP-1", .width = 1920, .height = 1080 },
        OutputInfo { .name = "HEADLESS-2", .width = 0, .height = 800, .x = 1920 },
    };
    // A width of 0 is raised to 1, so a caller that divides by it or scales with it still gets a
    // usable rectangle.
    EXPECT_EQ(output_geometry(outputs, "HEADLESS-2"), (OutputGeometry { 1920, 0, 1, 800 }));
    // An unknown name falls back to the first output, and the empty list below falls back to
    // 1280x800 at the origin. Callers get a rectangle in both cases and cannot tell from it that
    // the name was missing.
    EXPECT_EQ(output_geometry(outputs, "missing"), (OutputGeometry { 0, 0, 1920, 1080 }));
    EXPECT_EQ(output_geometry({}, "DP-1"), (OutputGeometry { 0, 0, 1280, 800 }));
}

TEST(OutputProbes, NiriActiveNeedsALogicalWidth)
{
    std::string text = fixture("niri.json");
    EXPECT_TRUE(niri_output_active_in(text, "eDP-1"));
    // DP-2 is present in the fixture but has no logical size, so being listed is not enough to be
    // active. Unreadable text also counts as not active.
    EXPECT_FALSE(niri_output_active_in(text, "DP-2"));
    EXPECT_FALSE(niri_output_active_in(text, "missing"));
    EXPECT_FALSE(niri_output_active_in("not json", "eDP-1"));
}

TEST(OutputNames, OnlyPlainNamesPass)
{
    struct Case {
        std::string name;
        bool valid;
    };
    // The length limit is 64 inclusive. Names end up inside config lines and commands, where a
    // newline would start a second line, a leading hyphen would read as an option, and a space,
    // comma or semicolon would split the text. Letters outside the Latin alphabet are refused too.
    const Case cases[] = {
        { "HDMI-A-1", true },
        { "trv-deck", true },
        { "Virtual_1.2:x", true },
        { std::string(64, 'a'), true },
        { std::string(65, 'a'), false },
        { "", false },
        { "-x", false },
        { "x;", false },
        { "a,b", false },
        { "a b", false },
        { "a\nexec_always touch /tmp/p", false },
        { "a\"", false },
        { "весь экран", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(valid_output_name(c.name), c.valid);
    }
    EXPECT_EQ(invalid_output_name_text("x;"), "недопустимое имя выхода «x;»: разрешены латинские буквы, цифры и -_.:");
}

}  // namespace
}  // namespace trv
