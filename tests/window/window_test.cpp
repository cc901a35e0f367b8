// The daemon's window on a private X server: it opens on the chosen page in the dark look, closes to
// the background with one log line, reopens on --show, ends with --quit, and checks for releases once;
// the overview's update banner and the sidebar's buttons act; the components page shows an install job
// started through the API.
#include "window_fixture.hpp"

#include "pairing/lib/auth.hpp"
#include "trv/process.hpp"
#include "trv/text.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>


namespace trv::test {
namespace {

using namespace std::chrono_literals;

TEST_F(WindowTest, OpensDarkOnTheOverviewClosesToTheBackgroundAndReopens)
{
    auto daemon = start();
    auto window = display.wait_for_window(k_window_limit);
    ASSERT_TRUE(window) << daemon->err();
    EXPECT_EQ(display.wm_class(*window), "torvaline.torvaline");
    auto shot = wait_for_pixel(*window, 600, 500, "#111214", "overview");
    EXPECT_EQ(display.pixel(shot, 600, 500), "#111214") << "the dark page background";
    std::string header = header_text(shot);
    EXPECT_NE(header.find("обзор"), std::string::npos) << header;
    EXPECT_NE(header.find("состояние компьютера"), std::string::npos) << header;
    EXPECT_FALSE(forge.requests().empty()) << "the first frame checks the update source";

    ASSERT_TRUE(display.request_close(*window));
    EXPECT_TRUE(daemon->wait_for_output("окно закрыто: демон работает в фоне", 20s, true)) << daemon->err();
    EXPECT_TRUE(display.wait_for_no_window(20s));
    EXPECT_TRUE(api_answers());
    EXPECT_TRUE(std::filesystem::exists(home.config() / "daemon.window"));

    EXPECT_EQ(run_daemon({ "--show" }, home.root()).status, 0);
    auto reopened = display.wait_for_window(k_window_limit);
    ASSERT_TRUE(reopened) << daemon->err();
    EXPECT_EQ(run_daemon({ "--show" }, home.root()).status, 0);  // raises the open window, opens no second one
    EXPECT_TRUE(display.wait_for_frames(3)) << "the window took the command and drew on";
    EXPECT_EQ(display.window_count(), 1);

    EXPECT_EQ(run_daemon({ "--quit" }, home.root()).status, 0);
    EXPECT_EQ(daemon->wait(30s), 0) << daemon->err();
    EXPECT_EQ(count(daemon->err(), "окно закрыто"), 1u) << "quitting logs no closing line";
}

TEST_F(WindowTest, PageFromEnvironmentAndTheUpdateToast)
{
    nlohmann::json release = { { "tag_name", "9.0.0" }, { "name", "9" }, { "html_url", "http://127.0.0.1/r" }, { "assets", nlohmann::json::array() } };
    forge.set_releases({ .body = nlohmann::json::array({ release }).dump() });
    auto daemon = start({}, { { "TRV_PAGE", "screen" } });
    auto window = display.wait_for_window(k_window_limit);
    ASSERT_TRUE(window) << daemon->err();
    auto shot = wait_for_pixel(*window, 600, 500, "#111214", "screen");
    // The toast sits at the bottom centre of the 1180 × 790 window and lives six seconds: read it first.
    std::string toast = wait_for_text(*window, 290, 700, 600, 50, "доступно обновление 9.0.0");
    EXPECT_NE(toast.find("доступно обновление 9.0.0"), std::string::npos) << toast;
    std::string header = header_text(shot);
    EXPECT_NE(header.find("экран"), std::string::npos) << header;
    EXPECT_EQ(run_daemon({ "--quit" }, home.root()).status, 0);
    EXPECT_EQ(daemon->wait(30s), 0);
}

TEST_F(WindowTest, TopBarSwitchesThemeAndLanguageAndCopiesTheAddress)
{
    auto daemon = start();
    auto window = display.wait_for_window(k_window_limit);
    ASSERT_TRUE(window) << daemon->err();
    wait_for_pixel(*window, 600, 500, "#111214", "dark");
    // The right-hand group of the 1180-point top bar: address, language, theme (see the fixed layout).
    display.click(970, 27);
    const std::string address = "http://127.0.0.1:" + std::to_string(port);
    EXPECT_TRUE(eventually([&] { return display.clipboard() == address; }, 10s)) << display.clipboard();

    display.click(1130, 27);
    EXPECT_EQ(display.pixel(wait_for_pixel(*window, 600, 500, "#f3f2ef", "light"), 600, 500), "#f3f2ef");
    EXPECT_NE(wait_for_config("dark = false").find("dark = false"), std::string::npos);

    display.click(1070, 27);
    EXPECT_NE(wait_for_config("lang = \"en\"").find("lang = \"en\""), std::string::npos);
    std::string header = wait_for_text(*window, 214, 58, 500, 40, "overview", false);
    EXPECT_NE(header.find("overview"), std::string::npos) << header;

    display.click(100, 625);  // the sidebar's last entry: the log
    std::string log_header = wait_for_text(*window, 214, 98, 700, 24, "recent daemon events", false);
    EXPECT_NE(log_header.find("recent daemon events"), std::string::npos) << log_header;
    EXPECT_EQ(run_daemon({ "--quit" }, home.root()).status, 0);
    EXPECT_EQ(daemon->wait(30s), 0);
}

TEST_F(WindowTest, ComponentsPageShowsAJobStartedThroughTheApi)
{
    const std::string token(48, 'a');
    write_config("api_token = \"" + token + "\"\napi_password_hash = \"" + hash_password("pass") + "\"\n");
    auto daemon = start();
    auto window = display.wait_for_window(k_window_limit);
    ASSERT_TRUE(window) << daemon->err();
    wait_for_pixel(*window, 600, 500, "#111214", "overview");
    display.click(100, 553);  // the sidebar's entry "установка", two above the log
    wait_for_text(*window, 214, 58, 500, 40, "установка");
    auto shot = display.screenshot(*window, "components");
    std::string header = header_text(shot);
    EXPECT_NE(header.find("установка"), std::string::npos) << header;
    EXPECT_NE(header.find("системные инструменты"), std::string::npos) << header;
    std::string page = display.read_text(shot, 214, 130, 950, 640);
    EXPECT_NE(page.find("компоненты"), std::string::npos) << page;
    EXPECT_NE(page.find("журнал установки"), std::string::npos) << page;
    EXPECT_NE(page.find("пока пусто"), std::string::npos) << page;

    auto posted = run_process({ .program = "curl",
        .args = { "-s", "-X", "POST", "-H", "Authorization: Bearer " + token, "-d", R"({"components":["nothing"]})",
            "http://127.0.0.1:" + std::to_string(port) + "/api/v1/install" },
        .deadline = 10s });
    ASSERT_TRUE(posted.ok());
    EXPECT_EQ(posted->out, R"({"job_id":1})");
    // The log card under the components card: its lines, and the badge at the card's right edge.
    std::string log = wait_for_text(*window, 244, 616, 560, 54, "Неизвестный компонент: nothing");
    EXPECT_NE(log.find("Неизвестный компонент: nothing"), std::string::npos) << log;
    std::string header_row;
    eventually([&] {
        header_row = unicode_lower(display.read_text(display.screenshot(*window, "components-job"), 244, 592, 916, 26));
        return header_row.find("готово") != std::string::npos;
    }, 20s, 300ms);
    EXPECT_NE(header_row.find("готово"), std::string::npos) << header_row;
    EXPECT_EQ(run_daemon({ "--quit" }, home.root()).status, 0);
    EXPECT_EQ(daemon->wait(30s), 0);
}

TEST_F(WindowTest, OverviewBannerOpensSettingsAndTheSidebarOpensTheFolder)
{
    const auto opened = home.root() / "xdg-open.args";
    home.add_tool("xdg-open", "printf '%s\\n' \"$@\" >> '" + opened.string() + "'");
    nlohmann::json release = { { "tag_name", "9.0.0" }, { "name", "9" }, { "html_url", "http://127.0.0.1/r" }, { "assets", nlohmann::json::array() } };
    forge.set_releases({ .body = nlohmann::json::array({ release }).dump() });
    auto daemon = start();
    auto window = display.wait_for_window(k_window_limit);
    ASSERT_TRUE(window) << daemon->err();
    wait_for_pixel(*window, 600, 500, "#111214", "overview");
    // The banner is the first card under the header (fixed layout: 30-point row from y 142).
    std::string banner = wait_for_text(*window, 240, 140, 600, 36, "9.0.0");
    EXPECT_NE(banner.find("доступно обновление 0.7.7"), std::string::npos) << banner;
    EXPECT_NE(banner.find("9.0.0"), std::string::npos) << banner;

    display.click(1090, 157);  // the banner's "настройки" at the row's right end
    std::string header = wait_for_text(*window, 214, 58, 500, 40, "настройки");
    EXPECT_NE(header.find("настройки"), std::string::npos) << header;

    display.click(107, 758);  // the about card's "открыть папку" at the sidebar's foot
    EXPECT_EQ(wait_for_file(opened, "\n"), home.config().string() + "\n");
    EXPECT_EQ(run_daemon({ "--quit" }, home.root()).status, 0);
    EXPECT_EQ(daemon->wait(30s), 0);
}

TEST_F(WindowTest, HiddenStartsWithoutAWindowAndABadDisplayKeepsTheApi)
{
    auto hidden = start({ "--hidden" });
    EXPECT_TRUE(hidden->wait_for_output("демон запущен в фоне", 20s, true)) << hidden->err();
    EXPECT_FALSE(display.wait_for_window(2s));
    EXPECT_EQ(run_daemon({ "--quit" }, home.root()).status, 0);
    EXPECT_EQ(hidden->wait(30s), 0);

    auto broken = start({}, { { "DISPLAY", ":97" } });
    EXPECT_TRUE(broken->wait_for_output("gui: X11: Failed to open display :97\n", 20s, true)) << broken->err();
    EXPECT_TRUE(api_answers());
    EXPECT_FALSE(std::filesystem::exists(home.config() / "daemon.window"));
    EXPECT_EQ(run_daemon({ "--quit" }, home.root()).status, 0);
    EXPECT_EQ(broken->wait(30s), 0);
}

}  // namespace
}  // namespace trv::test
