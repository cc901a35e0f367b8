// The notifications, bluetooth and control pages as a user meets them: notifications mirrored from a
// private session bus (another server holds the name, so the daemon watches and dismisses through
// gdbus), bluetooth devices from a fake bluetoothctl, and the control page's power row and applications.
// The pages are clicked at fixed points of the 1180 × 790 window and checked through the API, daemon.toml,
// the fake tools' arguments and pixels.
#include "window_fixture.hpp"

#include "pairing/lib/auth.hpp"
#include "trv/text.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include "trv_test_paths.hpp"

namespace trv::test {
namespace {

using namespace std::chrono_literals;

// The sidebar's entries are 36 points apart, the log (the 14th) at y 625.
int sidebar_y(int index) { return 625 - (13 - index) * 36; }

class DevicePagesTest : public WindowTest {
protected:
    const std::string token = std::string(48, 'a');

    void write_paired_config(const std::string& extra = "")
    {
        write_config("api_token = \"" + token + "\"\napi_password_hash = \"" + hash_password("pass") + "\"\n" + extra);
    }

    // A fake tool that appends its arguments (one line per run) to `log` and then runs `rest`.
    void add_recording_tool(const std::string& name, const std::filesystem::path& log, const std::string& rest = "")
    {
        home.add_tool(name, "printf '%s\\n' \"$*\" >> '" + log.string() + "'\n" + rest);
    }

    // Whether some pixel of the region is within a small distance of the colour ("#rrggbb"): the core of
    // anti-aliased text keeps its colour.
    bool region_has_colour(const std::filesystem::path& shot, int x, int y, int width, int height, const std::string& colour) const
    {
        std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" + std::to_string(y);
        auto histogram = run_process({ .program = "convert",
            .args = { shot.string(), "-crop", geometry, "+repage", "-depth", "8", "-format", "%c", "histogram:info:-" },
            .deadline = 10s });
        if (!histogram.ok())
            return false;
        int want[3] = { std::stoi(colour.substr(1, 2), nullptr, 16), std::stoi(colour.substr(3, 2), nullptr, 16),
            std::stoi(colour.substr(5, 2), nullptr, 16) };
        for (auto line : split_lines(histogram->out)) {
            size_t hash = line.find('#');
            if (hash == std::string_view::npos || line.size() < hash + 7)
                continue;
            int distance = 0;
            for (int i = 0; i < 3; ++i)
                distance += std::abs(std::stoi(std::string(line.substr(hash + 1 + 2 * i, 2)), nullptr, 16) - want[i]);
            if (distance <= 24)
                return true;
        }
        return false;
    }

    std::string api_get(const std::string& path) const { return api("GET", path, "", token).second; }
};

TEST_F(DevicePagesTest, NotificationsMirrorTestSwitchAndDismiss)
{
    PrivateBus bus { home.root() / "bus" };
    BackgroundProcess holder({ "/usr/bin/python3", std::string(TRV_TESTS_DIR) + "/fakes/name_holder.py" }, home.root() / "holder.out");
    ASSERT_TRUE(holder.wait_for_output("owner", 15s)) << holder.output();
    const auto gdbus_log = home.root() / "gdbus.args";
    add_recording_tool("gdbus", gdbus_log);
    write_paired_config();
    auto daemon = start();
    auto window = display.wait_for_window(k_window_limit);
    ASSERT_TRUE(window) << daemon->err();
    ASSERT_TRUE(daemon->wait_for_output("включаю наблюдение", 20s, true)) << daemon->err();
    auto notify = [](const std::string& app, const std::string& summary) {
        return run_process({ .program = "notify-send", .args = { "-a", app, summary, "from the bus" }, .deadline = 10s }).ok();
    };
    auto listed_with = [&](const std::string& text, size_t times) {
        return eventually([&] { return count(api_get("/api/v1/notifications"), text) == times; }, 15s);
    };
    // The watcher (dbus-monitor) subscribes some time after the log line: probes until one is mirrored.
    auto probe_listed = [&] { return count(api_get("/api/v1/notifications"), "probe") > 0; };
    ASSERT_TRUE(eventually([&] { return notify("Probe", "probe") && eventually(probe_listed, 2s); }, 30s))
        << "the watcher never saw a notification";
    display.click(100, sidebar_y(5));

    ASSERT_TRUE(notify("Mailer", "Invoice ready"));
    EXPECT_TRUE(listed_with("Invoice ready", 1)) << api_get("/api/v1/notifications");
    // The page's layout is fixed in the 1180 × 790 window: the settings card, then the newest card first.

    display.click(290, 203);  // "проверить" (the watcher's warning line may move it down by 18)
    EXPECT_TRUE(listed_with("Проверка связи", 1)) << "the test notification: " << api_get("/api/v1/notifications");

    display.click(1024, 150);  // the mirroring switch
    EXPECT_NE(wait_for_config("enabled = false").find("[notifications]\nenabled = false"), std::string::npos) << config_text();
    display.click(290, 203);  // the click acts in the frames it waits for, where the test card would be stored
    EXPECT_EQ(count(api_get("/api/v1/notifications"), "Проверка связи"), 1u) << "nothing is stored while off";

    // The newest card (the test notification) is the first under the settings card; its close box ends its header row.
    // The window's copy of the list catches up within a status refresh: the card's blue dot (the daemon's
    // own urgency) sits 18 points lower once the warning that mirroring is off shows above the cards.
    EXPECT_EQ(display.pixel(wait_for_pixel(*window, 256, 292, "#3b82f6", "off"), 256, 292), "#3b82f6");
    display.click(1132, 295);  // the close box
    std::string gdbus = wait_for_file(gdbus_log, "CloseNotification");
    EXPECT_NE(gdbus.find("call --session --dest org.freedesktop.Notifications --object-path /org/freedesktop/Notifications "
                         "--method org.freedesktop.Notifications.CloseNotification "),
        std::string::npos)
        << gdbus;
    EXPECT_TRUE(listed_with("Проверка связи", 0)) << "dismissed";
    EXPECT_EQ(count(api_get("/api/v1/notifications"), "Invoice ready"), 1u) << "the other card stays";
    EXPECT_EQ(run_daemon({ "--quit" }, home.root()).status, 0);
    EXPECT_EQ(daemon->wait(30s), 0);
}

// A fake bluetoothctl: the adapter listing and device details on standard input (failing with a long
// error line once "$HOME/listing-fails" exists), every run's arguments appended to "$HOME/bluetoothctl.args".
constexpr const char* k_fake_bluetoothctl = R"sh(printf '%s\n' "$*" >> "$HOME/bluetoothctl.args"
[ $# -gt 0 ] && exit 0
input=$(cat)
case "$input" in
show*)
  if [ -f "$HOME/listing-fails" ]; then cat "$HOME/listing-fails" >&2; exit 1; fi
  printf 'Controller 00:1A:7D:DA:71:13 (public)\n\tPowered: yes\n\tDiscovering: no\n'
  printf 'Device 40:ED:98:1A:2B:3C Buds\nDevice 22:22:22:22:22:22 Keyboard\nDevice 33:33:33:33:33:33 Mouse\n' ;;
*)
  printf 'Device 40:ED:98:1A:2B:3C (public)\n\tAlias: Buds\n\tIcon: audio-headset\n\tPaired: yes\n\tConnected: yes\n\tTrusted: yes\n'
  printf 'Device 22:22:22:22:22:22 (public)\n\tAlias: Keyboard\n\tPaired: yes\n\tTrusted: yes\n\tBattery Percentage: 0x1e (30)\n'
  printf 'Device 33:33:33:33:33:33 (public)\n\tAlias: Mouse\n\tRSSI: -60\n\tBattery Percentage: 0x1d (29)\n' ;;
esac
)sh";

TEST_F(DevicePagesTest, BluetoothDevicesConnectRemoveAndBattery)
{
    home.add_tool("bluetoothctl", k_fake_bluetoothctl);
    home.add_tool("upower", "exit 1");
    const auto args = home.root() / "bluetoothctl.args";
    auto daemon = start();
    auto window = display.wait_for_window(k_window_limit);
    ASSERT_TRUE(window) << daemon->err();
    wait_for_pixel(*window, 600, 500, "#111214", "overview");
    // The page's layout is fixed in the 1180 × 790 window: rows Buds, Keyboard, Mouse, 67 points apart.
    display.click(100, sidebar_y(8));
    // Keyboard's filled "подключить" button shows once the first status read lists the devices.
    auto shot = wait_for_pixel(*window, 1060, 345, "#ffffff", "bluetooth");
    ASSERT_EQ(display.pixel(shot, 1060, 345), "#ffffff") << "devices from bluetoothctl";
    EXPECT_TRUE(region_has_colour(shot, 418, 328, 28, 16, "#34d3b0")) << "30 % is green";
    EXPECT_TRUE(region_has_colour(shot, 368, 395, 28, 16, "#ffc24a")) << "29 % is amber";
    EXPECT_FALSE(region_has_colour(shot, 418, 328, 28, 16, "#ffc24a")) << "30 % is not amber";

    display.click(1098, 345);  // Keyboard's "подключить"
    EXPECT_NE(wait_for_file(args, "connect 22:22:22:22:22:22").find("connect 22:22:22:22:22:22"), std::string::npos);

    display.click(1011, 412);  // Mouse's "удалить"
    EXPECT_EQ(display.pixel(wait_for_pixel(*window, 1049, 404, "#ffffff", "confirm"), 1049, 404), "#ffffff")
        << "the filled \"точно удалить\", wider than the button it replaces";
    EXPECT_EQ(file_text(args).find("remove"), std::string::npos) << "nothing removed before the confirmation";
    display.click(1093, 412);  // "точно удалить" in its place
    EXPECT_NE(wait_for_file(args, "remove 33:33:33:33:33:33").find("remove 33:33:33:33:33:33"), std::string::npos);
    EXPECT_EQ(run_daemon({ "--quit" }, home.root()).status, 0);
    EXPECT_EQ(daemon->wait(30s), 0);
}

TEST_F(DevicePagesTest, ControlLocksRefusesRestartFiltersAndLaunches)
{
    const auto loginctl_log = home.root() / "loginctl.args";
    const auto systemctl_log = home.root() / "systemctl.args";
    const auto launched = home.root() / "launched.args";
    add_recording_tool("loginctl", loginctl_log);
    add_recording_tool("systemctl", systemctl_log);
    add_recording_tool("alpha-editor", launched);
    add_recording_tool("beta-browser", launched);
    add_recording_tool("gamma-tools", launched);
    const auto apps = home.root() / "share" / "applications";
    std::filesystem::create_directories(apps);
    auto entry = [&](const std::string& file, const std::string& name, const std::string& comment, const std::string& exec) {
        write_text(apps / file, "[Desktop Entry]\nType=Application\nName=" + name + "\nComment=" + comment + "\nExec=" + exec + "\n");
    };
    entry("alpha.desktop", "Alpha Editor", "Edit text", (home.bin() / "alpha-editor").string() + " --new-window");
    entry("beta.desktop", "Beta Browser", "Surf the web", (home.bin() / "beta-browser").string() + " beta");
    entry("gamma.desktop", "Gamma Tools", "Helpers for ALPHA users", (home.bin() / "gamma-tools").string() + " gamma");
    auto daemon = start({}, { { "XDG_DATA_DIRS", (home.root() / "share").string() } });
    auto window = display.wait_for_window(k_window_limit);
    ASSERT_TRUE(window) << daemon->err();
    wait_for_pixel(*window, 600, 500, "#111214", "overview");
    // The page's layout is fixed in the 1180 × 790 window: the power row, then the search field and
    // one row per application, 36 points apart, each ending in "запустить".
    display.click(100, sidebar_y(7));
    auto shot = wait_for_pixel(*window, 1065, 400, "#676766", "control");
    ASSERT_EQ(display.pixel(shot, 1065, 400), "#676766") << "the third application's button border";

    display.click(302, 172);  // "заблокировать"
    EXPECT_NE(wait_for_file(loginctl_log, "lock-session").find("lock-session"), std::string::npos);
    display.click(464, 172);  // "перезагрузка": only a deck may ask for it (checked below, once later clicks have acted)

    display.click(400, 294);  // the search field
    ASSERT_TRUE(display.type("  ALPHA "));
    // Alpha Editor and Gamma Tools (its comment matches) stay; Beta Browser and the third row go.
    shot = wait_for_pixel(*window, 1065, 400, "#111214", "filtered");
    EXPECT_EQ(display.pixel(shot, 1065, 400), "#111214") << "two rows left";
    display.click(1104, 364);  // the second row's "запустить": Gamma Tools
    EXPECT_EQ(wait_for_file(launched, "gamma"), "gamma\n") << "the comment matched, Beta Browser filtered out";
    display.click(1104, 328);  // the first row's "запустить": Alpha Editor
    EXPECT_EQ(wait_for_file(launched, "--new-window"), "gamma\n--new-window\n");
    std::string usage = wait_for_file(home.data() / "apps.usage.json", "alpha");
    EXPECT_NE(usage.find("alpha"), std::string::npos) << usage;
    EXPECT_EQ(file_text(loginctl_log), "lock-session\n") << "the restart button ran nothing";
    EXPECT_EQ(file_text(systemctl_log).find("reboot"), std::string::npos);
    EXPECT_EQ(run_daemon({ "--quit" }, home.root()).status, 0);
    EXPECT_EQ(daemon->wait(30s), 0);
}

}  // namespace
}  // namespace trv::test
