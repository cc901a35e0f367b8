/*
 * Checks what the stored screen settings hold after each way of writing them. Numbers sent by
 * PATCH must land on the same limits as the clamp functions give, remembered_screen_settings must
 * merge the stored settings, the request and the started session's status, and a start through
 * start_screen must leave the same configuration as one over HTTP. The tests build a daemon state,
 * send requests to it with dispatch_request and read the outcome with config_snapshot; the bearer
 * token comes from that same state.
 */
#include "monitor/screen_settings.hpp"
#include "desktop_env.hpp"
#include "../desktop_tools.hpp"
#include "gui/adapters.hpp"
#include "monitor/session.hpp"
#include "pairing/lib/auth.hpp"
#include "server/router.hpp"
#include "state.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace trv {
namespace {

// Each limit of each stream setting, just inside and just past it, as every writer must store it: the
// configuration PATCH, the screen page's controls (which write through clamp_to on these ranges) and a start.
struct LimitCase {
    const char* key;
    ScreenRange range;
    // A pointer to member lets one loop set and read width, height or fps through
    // settings.*f.field. Quality is a uint8_t, so it cannot join this table and has its own loop
    // below.
    uint32_t MonitorCfg::*field;
};

TEST(ScreenSettings, EveryWriterStopsAtTheSameLimits)
{
    test::TempHome home;
    DaemonConfig config = default_config();
    config.api_password_hash = hash_password("pass");  // the token is valid only once a password is set
    auto state = build_state(config, std::make_shared<EventLog>());
    // Changes one setting per request: patch("fps", 7) sends {"monitor":{"fps":7}}. The value is a
    // signed 64-bit number so that -5 or 300 reaches the daemon as written.
    auto patch = [&](const std::string& key, int64_t value) {
        auto request = make_test_request("PATCH", "/api/v1/config",
            nlohmann::json { { "monitor", { { key, value } } } }.dump(), std::string("127.0.0.1"),
            { { "Authorization", "Bearer " + config_snapshot(*state->config).api_token } });
        return dispatch_request(*state, request);
    };
    const LimitCase fields[] = {
        { "width", k_screen_width_range, &MonitorCfg::width },
        { "height", k_screen_height_range, &MonitorCfg::height },
        { "fps", k_screen_fps_range, &MonitorCfg::fps },
    };
    for (const auto& f : fields) {
        // The limits are widened to int64_t before the 1 is taken off or added, so a step past
        // either end cannot wrap round.
        for (int64_t value : { int64_t(0), int64_t(f.range.low) - 1, int64_t(f.range.low), int64_t(f.range.high),
                 int64_t(f.range.high) + 1 }) {
            SCOPED_TRACE(std::string(f.key) + " " + std::to_string(value));
            // Worked out here without clamp_to, so that a mistake in clamp_to cannot hide itself:
            // with width's low limit of 320, 319 is expected as 320.
            uint32_t expected = value < f.range.low ? f.range.low : value > f.range.high ? f.range.high : uint32_t(value);
            EXPECT_EQ(clamp_to(f.range, value), expected);
            MonitorCfg settings;
            settings.*f.field = static_cast<uint32_t>(value);
            EXPECT_EQ(clamp_screen_settings(settings).*f.field, expected);
            // A number that is out of range but fits the field still gets 200 and is stored
            // clamped. On another status the test stops, because the snapshot would show what the
            // previous round stored.
            ASSERT_EQ(patch(f.key, value).status, 200u);
            EXPECT_EQ(config_snapshot(*state->config).monitor.*f.field, expected);
        }
    }
    // The pairs 19/20 and 95/96 sit on both sides of the limits, and 255 is the most a uint8_t
    // holds, so the casts below change none of these values.
    for (int64_t value : { 0, 19, 20, 95, 96, 255 }) {
        SCOPED_TRACE("quality " + std::to_string(value));
        uint8_t expected = static_cast<uint8_t>(std::clamp<int64_t>(value, 20, 95));
        EXPECT_EQ(clamp_screen_settings(MonitorCfg { .quality = static_cast<uint8_t>(value) }).quality, expected);
        ASSERT_EQ(patch("quality", value).status, 200u);
        EXPECT_EQ(config_snapshot(*state->config).monitor.quality, expected);
    }
    // A value that does not fit its field is still skipped, not cut down to its low bits or clamped.
    auto before = config_snapshot(*state->config).monitor;
    // The low bits of 300 are 44 (300 - 256), which lies inside 20 to 95 and would pass for a real
    // choice. Both requests are answered with 200, and quality stays at the 95 that the loop's
    // last round stored.
    ASSERT_EQ(patch("quality", 300).status, 200u);
    ASSERT_EQ(patch("width", -5).status, 200u);
    EXPECT_EQ(config_snapshot(*state->config).monitor, before);
}

TEST(ScreenSettings, WhatAStartLeavesInTheConfiguration)
{
    // HEADLESS-9 appears in no request or status below, so finding it in a result proves that the
    // output came from the stored settings.
    const MonitorCfg stored { .mode = MonitorMode::Extend, .backend = MonitorBackend::Auto, .position = MonitorPosition::Left,
        .output = "HEADLESS-9", .width = 1920, .height = 1080, .fps = 30, .quality = 60 };
    struct Case {
        const char* name;
        MonitorCfg requested;
        MonitorStatus status;
        MonitorCfg kept;
    };
    // The numbers come from the status in both rows: width 100 is kept as the applied 320, fps 0
    // as 1. The rows differ in the output: DP-1 is only what the fallback mirrors, so it does not
    // replace the stored name.
    const Case cases[] = {
        { "the start ran as asked: its output and applied values",
            { .mode = MonitorMode::Extend, .backend = MonitorBackend::Vkms, .position = MonitorPosition::Right, .width = 100 },
            { .running = true, .mode = MonitorMode::Extend, .position = MonitorPosition::Right, .backend = MonitorBackend::Vkms,
                .output = "HEADLESS-2", .width = 320, .height = 800, .fps = 15, .quality = 75 },
            { .mode = MonitorMode::Extend, .backend = MonitorBackend::Vkms, .position = MonitorPosition::Right,
                .output = "HEADLESS-2", .width = 320, .height = 800, .fps = 15, .quality = 75 } },
        { "a mirror fallback keeps the asked mode and backend and the stored output",
            { .mode = MonitorMode::Extend, .backend = MonitorBackend::Auto, .position = MonitorPosition::Left, .fps = 0 },
            { .running = true, .mode = MonitorMode::Mirror, .position = MonitorPosition::Left, .backend = MonitorBackend::Mirror,
                .output = "DP-1", .width = 1280, .height = 800, .fps = 1, .quality = 75 },
            { .mode = MonitorMode::Extend, .backend = MonitorBackend::Auto, .position = MonitorPosition::Left,
                .output = "HEADLESS-9", .width = 1280, .height = 800, .fps = 1, .quality = 75 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(remembered_screen_settings(stored, c.requested, c.status), c.kept);
    }
}

// The window's start and the API's start leave the same configuration behind: after a mirror fallback the
// user's extend choice stays, so the next start tries it again.
TEST(ScreenSettings, TheWindowsStartRemembersAsTheRouteDoes)
{
    test::TempHome home;
    test::DesktopEnv desktop(std::map<std::string, std::string> { { "SWAYSOCK", "/x" } });
    const std::string outputs = R"([{"name":"HEADLESS-1","active":true,"rect":{"x":0,"y":0,"width":1920,"height":1080}}])";
    // swaymsg prints the output list only when its first argument is -t and otherwise succeeds in
    // silence. grim fails, so the start has to succeed without a picture.
    test::FakeTools tools(home, { { "swaymsg", "if [ \"$1\" = -t ]; then printf '%s' '" + outputs + "'; fi" }, { "grim", "exit 1" } });
    DaemonConfig config = default_config();
    config.api_password_hash = hash_password("pass");
    auto state = build_state(config, std::make_shared<EventLog>(home.data() / "daemon.log"));
    const MonitorCfg asked { .mode = MonitorMode::Extend, .backend = MonitorBackend::Auto, .fps = 90 };
    auto window = start_screen(*state, asked, "");
    ASSERT_TRUE(window.ok()) << window.error();
    monitor_stop(*state->monitor);
    // Without a real fallback the next two checks would prove nothing: they matter because the
    // session ran as Mirror while the configuration keeps Extend and Auto.
    ASSERT_EQ(window->backend, MonitorBackend::Mirror);
    auto after_window = config_snapshot(*state->config).monitor;
    EXPECT_EQ(after_window.mode, MonitorMode::Extend);
    EXPECT_EQ(after_window.backend, MonitorBackend::Auto);
    EXPECT_EQ(after_window.fps, 60u);

    // The same choice as JSON, with fps 90 again above the limit of 60. It starts from the
    // configuration the first start left, so equality also shows that a second fallback changes
    // nothing further.
    auto request = make_test_request("POST", "/api/v1/monitor/start", R"({"mode":"extend","backend":"auto","fps":90})",
        std::string("127.0.0.1"), { { "Authorization", "Bearer " + config_snapshot(*state->config).api_token } });
    ASSERT_EQ(dispatch_request(*state, request).status, 200u);
    monitor_stop(*state->monitor);
    EXPECT_EQ(config_snapshot(*state->config).monitor, after_window);
}

}  // namespace
}  // namespace trv
