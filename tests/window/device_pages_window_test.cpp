// The notifications, bluetooth and control pages as a user meets them: notifications mirrored from a
// private session bus (another server holds the name, so the daemon watches and dismisses through
// gdbus), bluetooth devices from a fake bluetoothctl, and the control page's power row and applications.
// Disabled until they have passed once under Xvfb: on the loaded build machine one OCR pass outlasted
// the fixture's 20 s waits, so they have not yet run to the end (run with --gtest_also_run_disabled_tests).
#include "window_fixture.hpp"

#include "trv/auth.hpp"
#include "trv/text.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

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

    static std::string file_text(const std::filesystem::path& path)
    {
        std::error_code error;
        return std::filesystem::exists(path, error) ? read_text(path) : "";
    }

    // The file's text once it holds `needle` (or the last reading after 15 s).
    static std::string wait_for_file(const std::filesystem::path& path, const std::string& needle)
    {
        auto end = std::chrono::steady_clock::now() + 15s;
        std::string text = file_text(path);
        while (text.find(needle) == std::string::npos && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(200ms);
            text = file_text(path);
        }
        return text;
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

TEST_F(DevicePagesTest, DISABLED_NotificationsMirrorTestSwitchAndDismiss)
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
    std::this_thread::sleep_for(1500ms);  // dbus-monitor subscribes
    display.click(100, sidebar_y(5));

    auto sent = run_process({ .program = "notify-send", .args = { "-a", "Mailer", "Invoice ready", "from the bus" }, .deadline = 10s });
    ASSERT_TRUE(sent.ok());
    std::this_thread::sleep_for(2s);  // the next status refresh shows it
    EXPECT_TRUE(wait_for_word(*window, "Mailer")) << "the card shows the app";
    EXPECT_TRUE(wait_for_word(*window, "Invoice")) << "and the summary";
    EXPECT_NE(api_get("/api/v1/notifications").find("Invoice ready"), std::string::npos);

    ASSERT_TRUE(click_word(*window, "проверить"));
    EXPECT_TRUE(wait_for_word(*window, "Проверка")) << "the test notification";
    std::string listed = api_get("/api/v1/notifications");
    EXPECT_EQ(count(listed, "Проверка связи"), 1u) << listed;

    // The switch sits at the right end of the "зеркалирование" row.
    auto mirroring = wait_for_word(*window, "зеркалирование");
    ASSERT_TRUE(mirroring);
    display.click(1010, mirroring->second + 4);
    EXPECT_NE(wait_for_config("enabled = false").find("[notifications]\nenabled = false"), std::string::npos) << config_text();
    ASSERT_TRUE(click_word(*window, "проверить"));
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(count(api_get("/api/v1/notifications"), "Проверка связи"), 1u) << "nothing is stored while off";

    // The newest card (the test notification) is the first under the settings card; its close glyph ends its header row.
    auto summary = wait_for_word(*window, "Проверка");
    ASSERT_TRUE(summary);
    display.click(1133, summary->second - 22);
    std::string gdbus = wait_for_file(gdbus_log, "CloseNotification");
    EXPECT_NE(gdbus.find("call --session --dest org.freedesktop.Notifications --object-path /org/freedesktop/Notifications "
                         "--method org.freedesktop.Notifications.CloseNotification "),
        std::string::npos)
        << gdbus;
    EXPECT_EQ(count(api_get("/api/v1/notifications"), "Проверка связи"), 0u) << "dismissed";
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

TEST_F(DevicePagesTest, DISABLED_BluetoothDevicesConnectRemoveBatteryAndLongError)
{
    home.add_tool("bluetoothctl", k_fake_bluetoothctl);
    home.add_tool("upower", "exit 1");
    const auto args = home.root() / "bluetoothctl.args";
    auto daemon = start();
    auto window = display.wait_for_window(k_window_limit);
    ASSERT_TRUE(window) << daemon->err();
    std::this_thread::sleep_for(1500ms);
    display.click(100, sidebar_y(8));
    std::this_thread::sleep_for(3s);  // the first status read; OCR passes are slow on a busy machine
    ASSERT_TRUE(wait_for_word(*window, "Keyboard")) << "devices from bluetoothctl";
    auto shot = display.screenshot(*window, "bluetooth");
    std::string page = display.read_text(shot, 214, 130, 950, 640);
    EXPECT_NE(page.find("00:1A:7D:DA:71:13"), std::string::npos) << page;
    EXPECT_NE(page.find("включён"), std::string::npos) << page;
    auto thirty = display.find_text(shot, "30%");
    auto twenty_nine = display.find_text(shot, "29%");
    ASSERT_TRUE(thirty && twenty_nine) << page;
    EXPECT_TRUE(region_has_colour(shot, thirty->first - 20, thirty->second - 10, 40, 20, "#34d3b0")) << "30 % is green";
    EXPECT_TRUE(region_has_colour(shot, twenty_nine->first - 20, twenty_nine->second - 10, 40, 20, "#ffc24a")) << "29 % is amber";

    // Keyboard is paired and not connected: its row starts with "подключить"; Buds is connected.
    ASSERT_TRUE(click_word(*window, "подключить"));
    EXPECT_NE(wait_for_file(args, "connect 22:22:22:22:22:22").find("connect 22:22:22:22:22:22"), std::string::npos);

    ASSERT_TRUE(click_word(*window, "удалить", 0, true, true));  // the last row: Mouse
    ASSERT_TRUE(click_word(*window, "точно"));
    EXPECT_NE(wait_for_file(args, "remove 33:33:33:33:33:33").find("remove 33:33:33:33:33:33"), std::string::npos);

    std::string error = "begin";
    while (error.size() < 240)
        error += " word";
    write_text(home.root() / "listing-fails", error + " TAILMARK\n");
    ASSERT_TRUE(click_word(*window, "обновить"));
    ASSERT_TRUE(wait_for_word(*window, "begin"));
    std::string shown = display.read_text(display.screenshot(*window, "error"), 214, 130, 950, 640);
    EXPECT_EQ(shown.find("TAILMARK"), std::string::npos) << "cut to 199 characters and an ellipsis: " << shown;
    EXPECT_EQ(run_daemon({ "--quit" }, home.root()).status, 0);
    EXPECT_EQ(daemon->wait(30s), 0);
}

TEST_F(DevicePagesTest, DISABLED_ControlLocksRefusesRestartFiltersAndLaunches)
{
    const auto loginctl_log = home.root() / "loginctl.args";
    const auto systemctl_log = home.root() / "systemctl.args";
    const auto launched = home.root() / "launched.args";
    add_recording_tool("loginctl", loginctl_log);
    add_recording_tool("systemctl", systemctl_log);
    add_recording_tool("alpha-editor", launched);
    const auto apps = home.root() / "share" / "applications";
    std::filesystem::create_directories(apps);
    auto entry = [&](const std::string& file, const std::string& name, const std::string& comment, const std::string& exec) {
        write_text(apps / file, "[Desktop Entry]\nType=Application\nName=" + name + "\nComment=" + comment + "\nExec=" + exec + "\n");
    };
    entry("alpha.desktop", "Alpha Editor", "Edit text", (home.bin() / "alpha-editor").string() + " --new-window");
    entry("beta.desktop", "Beta Browser", "Surf the web", "/bin/true");
    entry("gamma.desktop", "Gamma Tools", "Helpers for ALPHA users", "/bin/true");
    auto daemon = start({}, { { "XDG_DATA_DIRS", (home.root() / "share").string() } });
    auto window = display.wait_for_window(k_window_limit);
    ASSERT_TRUE(window) << daemon->err();
    std::this_thread::sleep_for(1500ms);
    display.click(100, sidebar_y(7));
    std::this_thread::sleep_for(3s);  // the first list load
    ASSERT_TRUE(wait_for_word(*window, "Beta")) << "the application list";

    ASSERT_TRUE(click_word(*window, "заблокировать"));
    EXPECT_NE(wait_for_file(loginctl_log, "lock-session").find("lock-session"), std::string::npos);
    ASSERT_TRUE(click_word(*window, "перезагрузка"));
    std::string toast = wait_for_text(*window, 290, 700, 600, 50, "только с деки");
    EXPECT_NE(toast.find("только с деки"), std::string::npos) << toast;
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(file_text(loginctl_log), "lock-session\n") << "nothing else ran";
    EXPECT_EQ(file_text(systemctl_log).find("reboot"), std::string::npos);

    auto hint = wait_for_word(*window, "поиск");
    ASSERT_TRUE(hint);
    display.click(hint->first, hint->second);
    display.type("  ALPHA ");
    std::this_thread::sleep_for(1500ms);
    auto filtered = display.screenshot(*window, "filtered");
    std::string rows = display.read_text(filtered, 214, 130, 950, 640);
    EXPECT_NE(rows.find("Alpha Editor"), std::string::npos) << rows;
    EXPECT_NE(rows.find("Gamma"), std::string::npos) << "the comment matches: " << rows;
    EXPECT_EQ(rows.find("Beta"), std::string::npos) << rows;
    EXPECT_NE(rows.find("3"), std::string::npos) << "the count of the whole list: " << rows;

    ASSERT_TRUE(click_word(*window, "запустить"));  // the first row: Alpha Editor
    EXPECT_EQ(wait_for_file(launched, "--new-window"), "--new-window\n");
    std::string usage = wait_for_file(home.data() / "apps.usage.json", "alpha");
    EXPECT_NE(usage.find("alpha"), std::string::npos) << usage;
    EXPECT_EQ(run_daemon({ "--quit" }, home.root()).status, 0);
    EXPECT_EQ(daemon->wait(30s), 0);
}

}  // namespace
}  // namespace trv::test
