// The settings page as a user meets it: the name, the switches, the folders and stopping the daemon.
#include "window_fixture.hpp"

#include <array>

namespace trv::test {
namespace {

// Points of the settings page in the 1180 × 790 window (fixed layout); its small captions and the
// sidebar's words of the same spelling keep OCR from finding these.
constexpr std::pair<int, int> k_settings_entry { 75, 589 };
constexpr std::pair<int, int> k_name_field { 400, 201 };
constexpr std::pair<int, int> k_name_save { 617, 200 };
constexpr int k_switch_x = 1010;
constexpr int k_viiper_auto_start_y = 308;
constexpr int k_tray_y = 372;
constexpr std::pair<int, int> k_open_folder { 301, 511 };
constexpr std::pair<int, int> k_open_log { 418, 511 };
constexpr std::pair<int, int> k_stop { 1055, 415 };

void click(const XDisplay& display, std::pair<int, int> point) { display.click(point.first, point.second); }

TEST_F(WindowTest, SettingsSaveTheNameSwitchOpenFoldersAndStopTheDaemon)
{
    const auto opened = home.root() / "xdg-open.args";
    home.add_tool("xdg-open", "printf '%s\\n' \"$@\" >> '" + opened.string() + "'");
    write_config("name = \"pc\"\n");
    auto daemon = start();
    auto window = display.wait_for_window(k_window_limit);
    ASSERT_TRUE(window) << daemon->err();
    wait_for_pixel(*window, 600, 500, "#111214", "overview");
    click(display, k_settings_entry);
    std::string card = wait_for_text(*window, 236, 138, 400, 28, "компьютер");
    ASSERT_NE(card.find("компьютер"), std::string::npos) << "the first card's title: " << card;

    click(display, k_name_field);
    display.key("ctrl+a");
    ASSERT_TRUE(display.type("  Desk PC  "));
    click(display, k_name_save);
    EXPECT_NE(wait_for_config("name = \"Desk PC\"").find("name = \"Desk PC\""), std::string::npos) << "trimmed";
    click(display, k_name_field);
    display.key("ctrl+a");
    ASSERT_TRUE(display.type("   "));
    click(display, k_name_save);

    display.click(k_switch_x, k_tray_y);
    std::string config = wait_for_config("tray = true");
    EXPECT_NE(config.find("tray = true"), std::string::npos);
    EXPECT_NE(config.find("name = \"Desk PC\""), std::string::npos) << "blanks are ignored";
    display.click(k_switch_x, k_viiper_auto_start_y);
    EXPECT_NE(wait_for_config("auto_start = false").find("auto_start = false"), std::string::npos) << "on by default";

    click(display, k_open_log);
    EXPECT_EQ(wait_for_file(opened, "\n"), (home.data() / "daemon.log").string() + "\n");
    std::filesystem::remove(opened);
    click(display, k_open_folder);
    EXPECT_EQ(wait_for_file(opened, "\n"), home.config().string() + "\n");

    click(display, k_stop);
    EXPECT_EQ(daemon->wait(30s), 0);
}
// A chosen value must stand out from the others: the selected language and theme are filled with the
// accent colour of the look in use (dark #3b82f6, light #2f6fe4); the other choices are not.
TEST_F(WindowTest, SettingsFillTheChosenLanguageAndThemeWithTheAccent)
{
    // The language and theme rows' choices (x, y, width, height inside each button).
    constexpr std::array<int, 4> k_russian { 942, 262, 54, 10 };
    constexpr std::array<int, 4> k_english { 1006, 262, 40, 10 };
    constexpr std::array<int, 4> k_dark { 979, 282, 48, 10 };
    constexpr std::array<int, 4> k_light { 1037, 282, 40, 10 };
    auto daemon = start();
    auto window = display.wait_for_window(k_window_limit);
    ASSERT_TRUE(window) << daemon->err();
    wait_for_pixel(*window, 600, 500, "#111214", "overview");
    click(display, k_settings_entry);
    wait_for_text(*window, 236, 138, 400, 28, "компьютер");

    auto accent_in = [&](const std::filesystem::path& shot, const std::array<int, 4>& box, const std::string& accent) {
        return display.count_colour(shot, box[0], box[1], box[2], box[3], accent);
    };
    auto shot = display.screenshot(*window, "dark");
    EXPECT_GT(accent_in(shot, k_russian, "#3b82f6"), 100) << "the language in use";
    EXPECT_EQ(accent_in(shot, k_english, "#3b82f6"), 0);
    EXPECT_GT(accent_in(shot, k_dark, "#3b82f6"), 100) << "the look in use";
    EXPECT_EQ(accent_in(shot, k_light, "#3b82f6"), 0);

    display.click(k_light[0] + k_light[2] / 2, k_light[1] + k_light[3] / 2);
    EXPECT_NE(wait_for_config("dark = false").find("dark = false"), std::string::npos);
    std::filesystem::path light_shot;
    EXPECT_TRUE(eventually([&] {
        light_shot = display.screenshot(*window, "light");
        return accent_in(light_shot, k_light, "#2f6fe4") > 100;
    })) << "the light look's accent on its own choice: " << light_shot;
    EXPECT_EQ(accent_in(light_shot, k_dark, "#2f6fe4"), 0);
    EXPECT_EQ(accent_in(light_shot, k_english, "#2f6fe4"), 0);
}

}  // namespace
}  // namespace trv::test
