/*
 * Covers the monitor part without starting a capture: the config file path per compositor, and the
 * state of a new or stopped part. Status is read through monitor_status, while the stop flag is
 * looked at directly, because its identity matters as well as its value.
 */
#include "monitor/monitor.hpp"
#include "test_support.hpp"

#include <cstdlib>
#include <gtest/gtest.h>

namespace trv {
namespace {

TEST(MonitorConfigPath, FollowsTheCompositor)
{
    test::TempHome home;
    EXPECT_EQ(monitor_config_path("niri"), (home.root() / "config" / "niri/config.kdl").string());
    EXPECT_EQ(monitor_config_path("hyprland"), (home.root() / "config" / "hypr/hyprland.conf").string());
    EXPECT_EQ(monitor_config_path("kde"), (home.root() / "config" / "kdeglobals").string());
    // An empty path means there is no config file to offer for this compositor.
    EXPECT_EQ(monitor_config_path("sway"), "");
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    // A relative XDG_CONFIG_HOME is ignored, as the XDG specification asks, and the path falls
    // back to .config in the home directory.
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
    // Idle is the state where the flag is already set.
    EXPECT_TRUE(part->stop_flag->load());

    auto old_flag = part->stop_flag;
    monitor_stop(*part);
    monitor_stop(*part);
    EXPECT_TRUE(old_flag->load());
    // Code still holding the earlier flag keeps seeing it set, whatever later happens to the new
    // one.
    EXPECT_NE(part->stop_flag, old_flag) << "every stop leaves a fresh flag that is already set";
    EXPECT_TRUE(part->stop_flag->load());
    EXPECT_FALSE(monitor_status(*part).running);
}

}  // namespace
}  // namespace trv
