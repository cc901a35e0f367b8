/*
 * Tests the screen session from the choice of output and backend to the delivery of frames. The
 * first tests call the choosing and request-reading functions directly; the later ones start
 * sessions, over the HTTP routes or with monitor_start on a part from make_monitor_part, and look
 * at the status, the frame slot, the capture child and the log. Two of them need a virtual X
 * server and real programs and are skipped without them; the other two put scripts in place of
 * sway's tools. Frames arrive in the background, so the tests poll with wait_for before they read
 * one.
 */
#include "monitor/session.hpp"
#include "desktop_env.hpp"
#include "../desktop_tools.hpp"
#include "state.hpp"
#include "test_image.hpp"
#include "xvfb_screen.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace trv {
namespace {

using namespace std::chrono_literals;

// Size is the same for all outputs made here, so a choice between them can depend only on the
// name, the flags and the order in the list.
OutputInfo output(std::string name, bool primary, bool is_virtual, bool enabled = true)
{
    return OutputInfo { .name = std::move(name), .width = 1920, .height = 1080, .primary = primary, .virtual_output = is_virtual, .enabled = enabled };
}

TEST(MonitorStartChoice, OutputsForEachMode)
{
    const std::vector<OutputInfo> desk = { output("DP-1", true, false), output("HEADLESS-2", false, true) };
    // The disabled eDP-1 comes first, so choosing DP-1 shows that the list's first entry is not
    // simply taken.
    const std::vector<OutputInfo> real_only = { output("eDP-1", false, false, false), output("DP-1", true, false) };
    struct Case {
        const char* name;
        std::vector<OutputInfo> outputs;
        MonitorMode mode;
        std::string requested;
        std::string chosen;
    };
    // In desk the virtual output is second and not primary, so extend has to find it by its flag.
    // A requested name is replaced only when the list shows it to be a real output: DP-1 gives way
    // to HEADLESS-2 in extend mode, while Virtual-9 is not listed and passes through. An empty
    // list with no request gives an empty name, not a failure.
    const Case cases[] = {
        { "extend takes the virtual output", desk, MonitorMode::Extend, "", "HEADLESS-2" },
        { "mirror takes the main screen", desk, MonitorMode::Mirror, "", "DP-1" },
        { "extend never shows a real output", desk, MonitorMode::Extend, "DP-1", "HEADLESS-2" },
        { "mirror keeps the requested one, trimmed", desk, MonitorMode::Mirror, "  HEADLESS-2 ", "HEADLESS-2" },
        { "no virtual output: the main screen", real_only, MonitorMode::Extend, "", "DP-1" },
        { "an unknown name is kept", desk, MonitorMode::Extend, "Virtual-9", "Virtual-9" },
        { "no outputs", {}, MonitorMode::Mirror, "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(choose_output(c.outputs, c.mode, c.requested), c.chosen);
    }
}

TEST(MonitorStartChoice, BackendsByDesktop)
{
    test::TempHome home;
    test::FakeTools tools(home);
    struct Case {
        MonitorBackend requested;
        MonitorMode mode;
        const char* compositor;
        MonitorBackend chosen;
    };
    // Auto in extend mode depends on the desktop, with sway and niri both going to Vkms; Auto in
    // mirror mode gives Mirror. The last row shows that an explicit backend wins over the mode:
    // Krfb stays Krfb even for a mirror.
    const Case cases[] = {
        { MonitorBackend::Auto, MonitorMode::Extend, "kde", MonitorBackend::Krfb },
        { MonitorBackend::Auto, MonitorMode::Extend, "x11", MonitorBackend::X11 },
        { MonitorBackend::Auto, MonitorMode::Extend, "niri", MonitorBackend::Vkms },
        { MonitorBackend::Auto, MonitorMode::Extend, "hyprland", MonitorBackend::Hyprland },
        { MonitorBackend::Auto, MonitorMode::Extend, "sway", MonitorBackend::Vkms },
        { MonitorBackend::Auto, MonitorMode::Mirror, "sway", MonitorBackend::Mirror },
        { MonitorBackend::Krfb, MonitorMode::Mirror, "sway", MonitorBackend::Krfb },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.compositor);
        EXPECT_EQ(choose_backend(c.requested, c.mode, c.compositor), c.chosen);
    }
}

TEST(MonitorStartRequest, ReadsObjectsAndArrays)
{
    auto defaults = read_monitor_start(nlohmann::json::object());
    ASSERT_TRUE(defaults.ok());
    EXPECT_EQ(defaults->settings, MonitorCfg {}) << "the configuration's defaults";
    // The comparison with MonitorCfg {} would still pass if the defaults themselves changed, so
    // the numbers are pinned here too.
    EXPECT_EQ(std::make_tuple(defaults->settings.mode, defaults->settings.backend, defaults->settings.width, defaults->settings.height,
                  defaults->settings.fps, defaults->settings.quality),
        std::make_tuple(MonitorMode::Extend, MonitorBackend::Auto, 1280u, 800u, 15u, uint8_t(75)));
    // Array items are read by position: mode, backend, position, output, width, height. This one
    // ends after the width, so the height keeps its default of 800.
    auto array = read_monitor_start(nlohmann::json::parse(R"(["mirror","krfb","left","DP-1",640])"));
    ASSERT_TRUE(array.ok()) << array.error();
    const MonitorCfg& in_order = array->settings;
    EXPECT_EQ(std::make_tuple(in_order.mode, in_order.backend, in_order.position, in_order.output, in_order.width, in_order.height),
        std::make_tuple(MonitorMode::Mirror, MonitorBackend::Krfb, MonitorPosition::Left, std::string("DP-1"), 640u, 800u));
    auto object = read_monitor_start(nlohmann::json::parse(R"({"height":720,"fps":30,"quality":60,"sudo_password":"pw"})"));
    ASSERT_TRUE(object.ok()) << object.error();
    EXPECT_EQ(object->settings, (MonitorCfg { .height = 720, .fps = 30, .quality = 60 }));
    EXPECT_EQ(object->sudo_password, "pw") << "the password stays out of the settings the configuration stores";
    struct Case {
        const char* body;
        const char* error;
    };
    // A value that does not fit its type fails the whole start request, whereas the configuration
    // PATCH skips it and answers 200. A number that fits but is out of range is no error here: a
    // start with fps 90 is accepted and runs at the limit.
    const Case refused[] = {
        { R"({"mode":"side"})", "unknown variant `side`, expected `extend` or `mirror`" },
        { R"({"fps":-1})", "invalid value: integer `-1`, expected u32" },
        { R"({"quality":300})", "invalid value: integer `300`, expected u8" },
        { R"({"width":"wide"})", "invalid type: string \"wide\", expected u32" },
        { R"(7)", "invalid type: integer `7`, expected struct MonitorStart" },
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.body);
        auto read = read_monitor_start(nlohmann::json::parse(c.body));
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error(), c.error);
    }
}

// The size of a JPEG and its colour a quarter in (the pointer sits in the middle).
std::tuple<int, int, int, int, int> look_at(const std::string& jpeg)
{
    auto decoded = test::decode_jpeg(jpeg);
    auto [r, g, b] = decoded.at(decoded.width / 4, decoded.height / 4);
    return { decoded.width, decoded.height, r, g, b };
}

// The result is a fresh call of done, not the one that ended the loop, so a condition that turns
// true during the last sleep still counts. For the same reason it must stay true once met and must
// bear being called many times. The wait can pass the limit by one 50 ms sleep plus the time done
// takes.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    return done();
}

TEST(MonitorSession, MirrorOfAnXScreenThroughTheApi)
{
    test::TempHome home;
    test::DesktopEnv desktop;
    // Declared after home because locals are destroyed in reverse order: the X server, whose log
    // lies in home's folder, is stopped before that folder goes. Its constructor also sets
    // DISPLAY, so it has to come before the first X client.
    test::XvfbScreen screen(home.root());
    if (!screen.failure().empty())
        GTEST_SKIP() << screen.failure();
    if (!which("ffmpeg") || !which("xsetroot"))
        GTEST_SKIP() << "ffmpeg and xsetroot are needed (scripts/setup installs them)";
    // One solid colour lets a single pixel judge the whole path. JPEG is lossy, so the checks
    // below leave room: red above 220, green and blue together below 60.
    ASSERT_TRUE(run_capture("xsetroot", { "-solid", "red" }).ok());
    test::ApiState api;
    // With no capture yet the slot is empty, and the route must say so with 404 instead of sending
    // an empty picture.
    auto none = api.get("/api/v1/monitor/frame");
    EXPECT_EQ(none.status, 404u);
    EXPECT_EQ(none.body, R"({"error":"Кадр ещё не готов"})");

    auto started = api.post("/api/v1/monitor/start", R"({"mode":"mirror"})");
    ASSERT_EQ(started.status, 200u) << started.body;
    auto status = nlohmann::json::parse(started.body);
    EXPECT_EQ(status["running"], true);
    EXPECT_EQ(status["backend"], "mirror");
    EXPECT_EQ(status["output"], "screen");
    // Only the mode was sent, so these are the defaults. The X screen is 1920x1080, which means
    // the frame checked below has been scaled to 1280x800.
    EXPECT_EQ(std::make_tuple(status["width"], status["height"], status["fps"]), std::make_tuple(1280, 800, 15));
    // Three frames show that the capture keeps going after its first picture. At 15 a second they
    // need about 0.2 s; the rest of the 10 s is for ffmpeg to start.
    ASSERT_TRUE(wait_for([&] { return api.state().monitor->frame_slot->frames.load() >= 3; }, 10s));

    auto frame = api.get("/api/v1/monitor/frame");
    ASSERT_EQ(frame.status, 200u);
    // The address stays the same while the picture changes, so a cached copy would show an old
    // screen; no-store prevents that.
    EXPECT_EQ(frame.headers, (HttpHeaders { { "Content-Type", "image/jpeg" }, { "Cache-Control", "no-store, max-age=0" },
                                 { "Access-Control-Allow-Origin", "*" } }));
    auto [w, h, r, g, b] = look_at(frame.body);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(1280, 800));
    EXPECT_GT(r, 220);
    EXPECT_LT(g + b, 60);
    EXPECT_EQ(config_snapshot(*api.state().config).monitor.mode, MonitorMode::Mirror);
    // The request named no output, so this value can only have come from the started session.
    EXPECT_EQ(config_snapshot(*api.state().config).monitor.output, "screen");

    auto stopped = api.post("/api/v1/monitor/stop", "");
    EXPECT_EQ(nlohmann::json::parse(stopped.body)["running"], false);
    // Stopping ends the child but does not empty the frame slot, so a 200 from the frame route is
    // no sign that a session is running.
    EXPECT_FALSE(api.state().monitor->capture_child->child.has_value()) << "ffmpeg is gone";
    EXPECT_EQ(api.get("/api/v1/monitor/frame").status, 200u) << "the last frame stays";
}

TEST(MonitorSession, KdeFramesComeOverRfb)
{
    test::TempHome home;
    test::DesktopEnv desktop(std::map<std::string, std::string> { { "XDG_CURRENT_DESKTOP", "KDE" } });
    test::XvfbScreen screen(home.root());
    if (!screen.failure().empty())
        GTEST_SKIP() << screen.failure();
    if (!which("x11vnc") || !which("xsetroot"))
        GTEST_SKIP() << "x11vnc and xsetroot are needed (scripts/setup installs them)";
    // Blue comes first so that a green frame later can only have been taken after the change.
    ASSERT_TRUE(run_capture("xsetroot", { "-solid", "blue" }).ok());
    uint16_t port = static_cast<uint16_t>(test::free_tcp_port());
    test::FakeTools tools(home);
    // The script below runs x11vnc, and the later colour change runs xsetroot, by their path in
    // home.bin(), so the real programs have to be there first.
    tools.add_real("x11vnc");
    tools.add_real("xrandr");
    tools.add_real("xsetroot");
    // krfb's stand-in: its VNC server shows the X screen. The daemon stops it with SIGKILL, and an x11vnc
    // killed that way leaves its shared-memory segments behind (62 a run), until the system's table is
    // full and no X client on the machine can get one: -noshm makes it read the screen without them.
    tools.add("krfb-virtualmonitor", "exec '" + home.bin().string() + "/x11vnc' -display '" + screen.display()
            + "' -localhost -nopw -rfbport " + std::to_string(port) + " -forever -shared -q -noshm");
    auto part = make_monitor_part(std::make_shared<EventLog>(home.data() / "daemon.log"));
    auto status = monitor_start(part, MonitorStart { .settings = { .width = 640, .height = 480, .fps = 30 } }, StartOptions { .rfb_port = port });
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ(status->backend, MonitorBackend::Krfb);
    EXPECT_EQ(status->output, "krfb");
    ASSERT_TRUE(wait_for([&] { return !tools.calls().empty(); }, 5s));
    EXPECT_EQ(tools.calls().back(), "krfb-virtualmonitor --resolution 640x480 --name Torvaline");
    ASSERT_TRUE(wait_for([&] { return part->frame_slot->frames.load() >= 1; }, 15s)) << monitor_status(*part).last_error;
    // The first update is the whole screen; later ones come when the screen changes.
    ASSERT_TRUE(run_capture((home.bin() / "xsetroot").string(), { "-solid", "green" }).ok());
    // The snapshot is dereferenced without a check, which is valid only because the wait above has
    // already seen one frame.
    auto green = [&] {
        auto [w, h, r, g, b] = look_at(*monitor_frame_snapshot(*part->frame_slot));
        return w == 640 && h == 480 && g > 100 && r + b < 60;
    };
    EXPECT_TRUE(wait_for(green, 10s)) << monitor_status(*part).last_error;
    monitor_stop(*part);
    EXPECT_FALSE(part->capture_child->child.has_value());
}

TEST(MonitorSession, RefusedOutputNamesStartNothing)
{
    test::TempHome home;
    test::DesktopEnv desktop(std::map<std::string, std::string> { { "SWAYSOCK", "/x" } });
    test::FakeTools tools(home, { { "swaymsg", "" }, { "grim", "" } });
    auto part = make_monitor_part(std::make_shared<EventLog>(home.data() / "daemon.log"));
    // Making the part may call tools of its own. Emptying the record here means that whatever is
    // in it afterwards was run by monitor_start.
    tools.clear_calls();
    // In a shell the semicolon would end one command and begin another. The error alone is not
    // enough: the empty record below shows that the name is refused before a tool is run with it.
    auto status = monitor_start(part, MonitorStart { .settings = { .mode = MonitorMode::Mirror, .output = "x;exec touch /tmp/p" } });
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), invalid_output_name_text("x;exec touch /tmp/p"));
    EXPECT_TRUE(tools.calls().empty());
}

TEST(MonitorSession, ExtendWithoutVkmsFallsBackToTheMirror)
{
    test::TempHome home;
    test::DesktopEnv desktop(std::map<std::string, std::string> { { "SWAYSOCK", "/x" } });
    const std::string outputs = R"([{"name":"HEADLESS-1","active":true,"rect":{"x":0,"y":0,"width":1920,"height":1080}}])";
    test::FakeTools tools(home, { { "swaymsg", "if [ \"$1\" = -t ]; then printf '%s' '" + outputs + "'; fi" }, { "grim", "exit 1" } });
    auto part = make_monitor_part(std::make_shared<EventLog>(home.data() / "daemon.log"));
    // Each number is outside its range and must come back at the nearest limit: 100 as 320, 5000
    // as 2400, 0 as 1, 100 as 95. Mode and backend are left out, so they are Extend and Auto,
    // which on sway means trying vkms first.
    auto status = monitor_start(part, MonitorStart { .settings = { .width = 100, .height = 5000, .fps = 0, .quality = 100 } });
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ(status->mode, MonitorMode::Mirror);
    EXPECT_EQ(status->backend, MonitorBackend::Mirror);
    EXPECT_EQ(status->output, "HEADLESS-1");
    EXPECT_EQ(std::make_tuple(status->width, status->height, status->fps, status->quality), std::make_tuple(320u, 2400u, 1u, uint8_t(95)));
    EXPECT_TRUE(status->note.ends_with("; включено зеркало основного экрана")) << status->note;
    monitor_stop(*part);
    // grim never wrote a picture: the capture reports it instead of the session failing.
    bool reported = false;
    // Only the last 20 entries are searched, so code that logs much more after this message would
    // push it out of reach.
    for (const auto& entry : part->log->tail(20))
        reported = reported || entry.message.find("переключаюсь на зеркало основного экрана") != std::string::npos;
    EXPECT_TRUE(reported);
}

}  // namespace
}  // namespace trv
