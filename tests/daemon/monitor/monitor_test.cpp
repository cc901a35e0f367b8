#include "monitor/monitor.hpp"
#include "test_support.hpp"

#include <cstdlib>
#include <gtest/gtest.h>

namespace trv {
namespace {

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
    EXPECT_EQ(output_config_hint("hyprland", "", 1280, 800, 15, MonitorPosition::Auto, screen),
        "# Hyprland: ~/.config/hypr/hyprland.conf\n"
        "monitor=Virtual-1,1280x800@30,1280x0,1\n"
        "\n"
        "# Или одной командой:\n"
        "hyprctl output create headless\n"
        "hyprctl keyword monitor Virtual-1,1280x800@30,1280x0,1");
    EXPECT_EQ(output_config_hint("x11", "весь экран", 1280, 800, 60, MonitorPosition::Auto, screen),
        "# X11\n"
        "xrandr --newmode \"1280x800_60\" ...\n"
        "xrandr --addmode Virtual-1 \"1280x800_60\"\n"
        "xrandr --output Virtual-1 --mode \"1280x800_60\" --right-of HDMI-1");
    EXPECT_EQ(output_config_hint("sway", "DP-1", 1024, 600, 60, MonitorPosition::Auto, screen),
        "# Универсальный вариант\n"
        "# Создайте выход 1024x600 средствами композитора и выберите его здесь.\n"
        "# Для зеркала достаточно grim или spectacle.");
}

TEST(MonitorConfigPath, FollowsTheCompositor)
{
    test::TempHome home;
    EXPECT_EQ(monitor_config_path("niri"), (home.root() / "config" / "niri/config.kdl").string());
    EXPECT_EQ(monitor_config_path("hyprland"), (home.root() / "config" / "hypr/hyprland.conf").string());
    EXPECT_EQ(monitor_config_path("kde"), (home.root() / "config" / "kdeglobals").string());
    EXPECT_EQ(monitor_config_path("sway"), "");
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    EXPECT_EQ(monitor_config_path("kde"), (home.root() / ".config" / "kdeglobals").string());
}

TEST(MonitorPart, StartsIdleAndStopsHarmlessly)
{
    test::TempHome home;
    auto part = make_monitor_part(std::make_shared<EventLog>(home.data() / "daemon.log"));
    auto status = monitor_status(*part);
    EXPECT_FALSE(status.running);
    EXPECT_EQ(status.width, 1280u);
    EXPECT_EQ(status.fps, 15u);
    EXPECT_EQ(status.quality, 75);
    EXPECT_EQ(status.backend_label, "Авто");
    EXPECT_FALSE(status.outputs.empty());
    ASSERT_EQ(status.tools.size(), 16u);
    EXPECT_EQ(status.tools.front().name, "grim");
    EXPECT_EQ(status.tools.back().name, "viiper");
    EXPECT_EQ(status.frame_age_ms, 0u);
    EXPECT_TRUE(part->stop_flag->load());

    auto old_flag = part->stop_flag;
    monitor_stop(*part);
    monitor_stop(*part);
    EXPECT_TRUE(old_flag->load());
    EXPECT_NE(part->stop_flag, old_flag) << "every stop leaves a fresh flag that is already set";
    EXPECT_TRUE(part->stop_flag->load());
    EXPECT_FALSE(monitor_status(*part).running);
}

}  // namespace
}  // namespace trv
