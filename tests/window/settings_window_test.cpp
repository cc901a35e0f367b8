// The settings page as a user meets it: the name, the switches, the folders and stopping the daemon.
#include "window_fixture.hpp"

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
    auto daemon = start();
    auto window = display.wait_for_window(k_window_limit);
    ASSERT_TRUE(window) << daemon->err();
    wait_for_pixel(*window, 600, 500, "#111214", "overview");
    click(display, k_settings_entry);
    wait_for_text(*window, 236, 138, 400, 28, "компьютер");

    // Accent pixels in a box around a word's centre (between and around its letters).
    auto accent_around = [&](const std::filesystem::path& shot, const std::string& word, const std::string& accent) {
        auto centre = display.find_text(shot, word);
        EXPECT_TRUE(centre) << "no \"" << word << "\" on " << shot;
        if (!centre)
            return -1;
        return display.count_colour(shot, centre->first - 20, centre->second - 6, 40, 12, accent);
    };
    auto shot = display.screenshot(*window, "dark");
    EXPECT_GT(accent_around(shot, "Русский", "#3b82f6"), 40) << "the language in use";
    EXPECT_EQ(accent_around(shot, "English", "#3b82f6"), 0);
    EXPECT_GT(accent_around(shot, "тёмная", "#3b82f6"), 40) << "the look in use";
    EXPECT_EQ(accent_around(shot, "светлая", "#3b82f6"), 0);

    auto light = display.find_text(shot, "светлая");
    ASSERT_TRUE(light);
    display.click(light->first, light->second);
    wait_for_config("dark = false");
    std::filesystem::path light_shot;
    EXPECT_TRUE(eventually([&] {
        light_shot = display.screenshot(*window, "light");
        return display.pixel(light_shot, 600, 500) != "#111214";
    })) << "the light look";
    EXPECT_GT(accent_around(light_shot, "светлая", "#2f6fe4"), 40);
    EXPECT_EQ(accent_around(light_shot, "тёмная", "#2f6fe4"), 0);
}

}  // namespace
}  // namespace trv::test
