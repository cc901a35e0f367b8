/*
 * Checks where a new output goes in the desktop and what setup text the user is shown for it.
 * Placement works from the rectangles of the existing outputs, and the same position then appears
 * inside the hint texts, as 1280x0 or x=1280 y=0. The niri hint also depends on facts gathered
 * beforehand: whether virtual outputs exist, or which mode fits best. That mode comes from
 * pick_niri_mode, which reads niri's JSON and must give no answer, without crashing, on text it
 * cannot use.
 */
#include "monitor/lib/output_placement.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

// The two real outputs together span x from 0 to 4480 and y from -200 to 1240. The virtual one at
// x 9000 must not count, or the automatic place would be 9800 instead of 4480.
const std::vector<OutputInfo> k_two_outputs = {
    OutputInfo { .name = "HDMI-1", .width = 1920, .height = 1080, .x = 0, .y = 0, .primary = true },
    OutputInfo { .name = "DP-2", .width = 2560, .height = 1440, .x = 1920, .y = -200 },
    OutputInfo { .name = "HEADLESS-1", .width = 800, .height = 600, .x = 9000, .virtual_output = true },
};

TEST(PlaceOutput, PutsTheNewOutputBesideTheRealOnes)
{
    struct Case {
        MonitorPosition position;
        std::vector<OutputInfo> outputs;
        std::pair<int32_t, int32_t> place;
    };
    // The new output is 1280x800. Auto takes the right edge, 1920 + 2560 = 4480. Left is 0 - 1280,
    // Above is -200 - 800 = -1000, and Below is the lowest edge, -200 + 1440 = 1240. With no
    // outputs at all, Below still yields y 800.
    const Case cases[] = {
        { MonitorPosition::Auto, k_two_outputs, { 4480, 0 } },
        { MonitorPosition::Left, k_two_outputs, { -1280, 0 } },
        { MonitorPosition::Above, k_two_outputs, { 0, -1000 } },
        { MonitorPosition::Below, k_two_outputs, { 0, 1240 } },
        { MonitorPosition::Below, {}, { 0, 800 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_name(c.position));
        EXPECT_EQ(place_output(c.outputs, "Virtual-1", 1280, 800, c.position), c.place);
    }
}

TEST(OutputConfigHint, NamesTheDefaultOutputAndAtLeastThirtyFrames)
{
    std::vector<OutputInfo> screen = { OutputInfo { .name = "screen", .width = 1280, .height = 800, .primary = true } };
    // The empty output name becomes Virtual-1 and the requested 15 fps is raised to 30. The
    // position 1280x0 is the right edge of the 1280-wide screen.
    EXPECT_EQ(output_hint_text({ "hyprland", "", 1280, 800, 15, MonitorPosition::Auto, screen }, {}),
        "# Hyprland: ~/.config/hypr/hyprland.conf\n"
        "monitor=Virtual-1,1280x800@30,1280x0,1\n"
        "\n"
        "# Или одной командой:\n"
        "hyprctl output create headless\n"
        "hyprctl keyword monitor Virtual-1,1280x800@30,1280x0,1");
    // The label in the request is not a usable output name, so the commands name Virtual-1
    // instead. At 60 fps the rate is passed on unchanged.
    EXPECT_EQ(output_hint_text({ "x11", "весь экран", 1280, 800, 60, MonitorPosition::Auto, screen }, {}),
        "# X11\n"
        "xrandr --newmode \"1280x800_60\" ...\n"
        "xrandr --addmode Virtual-1 \"1280x800_60\"\n"
        "xrandr --output Virtual-1 --mode \"1280x800_60\" --right-of HDMI-1");
    // This compositor has no commands of its own here. The general text carries the requested size
    // but not the output name.
    EXPECT_EQ(output_hint_text({ "sway", "DP-1", 1024, 600, 60, MonitorPosition::Auto, screen }, {}),
        "# Универсальный вариант\n"
        "# Создайте выход 1024x600 средствами композитора и выберите его здесь.\n"
        "# Для зеркала достаточно grim или spectacle.");
}

TEST(NiriHint, UsesVirtualOutputsWhenNiriHasThemElseTheClosestMode)
{
    std::vector<OutputInfo> screen = { OutputInfo { .name = "eDP-1", .width = 1280, .height = 800, .primary = true } };
    OutputHintRequest request { "niri", "", 1280, 800, 60, MonitorPosition::Auto, screen };
    auto with_virtual = output_hint_text(request, NiriFacts { .virtual_outputs = true });
    EXPECT_TRUE(with_virtual.starts_with("# niri (biri): виртуальный выход\n"
                                         "niri msg create-virtual-output --name Virtual-1 --width 1280 --height 800 --refresh-rate 60\n"))
        << with_virtual;
    auto with_mode = output_hint_text(request, NiriFacts { .mode = "1280x800@59.910" });
    EXPECT_NE(with_mode.find("    mode \"1280x800@59.910\"\n    scale 1.0\n    position x=1280 y=0\n"), std::string::npos) << with_mode;
    // With neither virtual outputs nor a known mode, the mode is built from the request, and the
    // rate 60 is written with three decimals.
    auto without_mode = output_hint_text(request, NiriFacts {});
    EXPECT_NE(without_mode.find("    mode \"1280x800@60.000\"\n"), std::string::npos) << without_mode;
}

// One mode that fits, beside a member holding `depth` nested arrays.
std::string nested_member(size_t depth)
{
    // The arrays sit inside two objects, so the real nesting is depth + 2. The usable mode comes
    // first, which shows that a too deep member spoils the whole text even after a match.
    return R"({"A":{"modes":[{"width":800,"height":600,"refresh_rate":60000}],"extra":)" + std::string(depth, '[')
        + std::string(depth, ']') + "}}";
}

TEST(PickNiriMode, ChoosesTheClosestSizeThenTheRateClosestTo60)
{
    // Rates are in millihertz: 59910 is 59.910 Hz. That is 0.09 away from 60, while 75000 is 15
    // away, so the third mode wins for 1280x800.
    const std::string outputs = R"({"Virtual-1":{"modes":[
        {"width":1920,"height":1080,"refresh_rate":60000},
        {"width":1280,"height":800,"refresh_rate":75000},
        {"width":1280,"height":800,"refresh_rate":59910},
        {"width":1280,"height":720,"refresh_rate":60000}]}})";
    struct Case {
        std::string_view name;
        std::string text, output;
        uint32_t width, height;
        std::optional<std::string> mode;
    };
    // For 1280x780 the height 800 is 20 off and 720 is 60 off, so 800 is chosen. The rate 60005
    // must print as 60.005, since dropping the zeros would give 60.5. Depth 120 is accepted and
    // 200 refused. The million levels must end in no mode and not exhaust the stack.
    const Case cases[] = {
        { "exact size, rate nearest 60 Hz", outputs, "Virtual-1", 1280, 800, "1280x800@59.910" },
        { "no exact size: the nearest", outputs, "Virtual-1", 1280, 780, "1280x800@59.910" },
        { "rate with fewer than three decimals", R"({"A":{"modes":[{"width":800,"height":600,"refresh_rate":60005}]}})", "A", 800, 600, "800x600@60.005" },
        { "unknown output", outputs, "DP-9", 1280, 800, std::nullopt },
        { "no modes", R"({"A":{"modes":[]}})", "A", 800, 600, std::nullopt },
        { "not JSON", "niri: no socket", "A", 800, 600, std::nullopt },
        { "a member nested deeper than any reader allows", nested_member(200), "A", 800, 600, std::nullopt },
        { "a member nested a million levels deep", nested_member(1000000), "A", 800, 600, std::nullopt },
        { "a member nested at the depth allowed", nested_member(120), "A", 800, 600, "800x600@60.000" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pick_niri_mode(c.text, c.output, c.width, c.height), c.mode);
    }
}

}  // namespace
}  // namespace trv
