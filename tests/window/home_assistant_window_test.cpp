// The Home Assistant page as a user meets it, against the fake server: connecting, the controls of each
// kind, a favourite, a category move, capturing and applying a preset; and a silent server that must not
// freeze the window. Results are read from the fake and from daemon.toml, not from the screen.
#include "fake_home_assistant.hpp"
#include "window_fixture.hpp"

#include "pairing/lib/auth.hpp"

#include <nlohmann/json.hpp>

namespace trv::test {
namespace {

constexpr const char* k_states = R"([
    {"entity_id":"light.desk","state":"on","attributes":{"friendly_name":"Desk","brightness":255,"color_mode":"color_temp","color_temp_kelvin":3000}},
    {"entity_id":"light.shelf","state":"on","attributes":{"friendly_name":"Shelf","brightness":128,"color_mode":"rgb","rgb_color":[255,0,0]}},
    {"entity_id":"light.floor","state":"on","attributes":{"friendly_name":"Floor","brightness":60,"color_mode":"color_temp","color_temp_kelvin":2700}},
    {"entity_id":"scene.evening","state":"scening","attributes":{"friendly_name":"Evening"}},
    {"entity_id":"sensor.temp","state":"21.5","attributes":{"friendly_name":"Temperature","unit_of_measurement":"C"}}])";

// Where the fixed layout of the 1180 × 790 window draws the controls used here (their captions are too
// small, or OCR too slow on a busy machine, to find them by text). Page scrolled to the top unless noted.
struct Point {
    int x, y;
};
constexpr const char* k_api_token = "0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr Point k_sidebar_entry { 90, 373 };
constexpr Point k_url_field { 500, 204 };
constexpr Point k_token_field { 400, 264 };
constexpr Point k_connect { 295, 312 };
constexpr Point k_desk_dot_scrolled { 256, 398 };  // rows sorted by name: Desk, Evening, Floor, ...
constexpr Point k_desk_switch_scrolled { 989, 406 };
constexpr Point k_evening_run_scrolled { 1003, 481 };
constexpr Point k_desk_star_scrolled { 936, 399 };
constexpr Point k_new_category_field { 360, 438 };
constexpr Point k_add_category { 515, 438 };
constexpr Point k_desk_category_button { 936, 724 };  // with one category and Desk as the favourite
constexpr Point k_menu_first_category { 963, 755 };
constexpr Point k_capture { 544, 580 };
constexpr Point k_first_preset_apply { 505, 623 };
constexpr Point k_sidebar_security { 84, 517 };

class HaWindowTest : public WindowTest {
protected:
    std::vector<std::string> calls_to(const std::string& path)
    {
        std::vector<std::string> bodies;
        for (const auto& request : fake.requests_to(path))
            bodies.push_back(request.body);
        return bodies;
    }

    // Whether at least `calls` requests reached the path within 10 s.
    bool wait_for_call(const std::string& path, size_t calls = 1)
    {
        return eventually([&] { return fake.requests_to(path).size() >= calls; }, 10s, 100ms);
    }

    void open_page(const std::string& window)
    {
        wait_for_pixel(window, 600, 500, "#111214", "shown");
        click(k_sidebar_entry);
    }

    void click(Point at) const { display.click(at.x, at.y); }

    // The wheel over the page: down to the end (the entities card) or back to the top.
    void scroll(bool down) const
    {
        (void)run_process({ .program = "xdotool", .args = { "mousemove", "700", "500", "click", "--repeat", "20", down ? "5" : "4" }, .deadline = 10s });
        display.wait_for_frames(3);
    }

    FakeHomeAssistant fake { "T" };
};

TEST_F(HaWindowTest, ConnectControlStarMoveCaptureAndApply)
{
    fake.set_states(k_states);
    write_config("api_password_hash = \"" + hash_password("secret") + "\"\napi_token = \"" + k_api_token + "\"\n");
    auto daemon = start();
    auto window = display.wait_for_window(k_window_limit);
    ASSERT_TRUE(window) << daemon->err();
    open_page(*window);

    std::string url = " 127.0.0.1:" + std::to_string(fake.port()) + "/ ";
    click(k_url_field);
    ASSERT_TRUE(display.type(url));
    click(k_token_field);
    ASSERT_TRUE(display.type("wrong"));
    click(k_connect);
    ASSERT_TRUE(wait_for_call("/api/"));
    EXPECT_EQ(fake.requests_to("/api/")[0].header("Authorization"), "Bearer wrong");
    EXPECT_EQ(config_text().find("token = \"wrong\""), std::string::npos) << "a refused token is not stored";

    click(k_token_field);
    display.key("ctrl+a");
    ASSERT_TRUE(display.type("T"));
    click(k_connect);
    std::string config = wait_for_config("token = \"T\"");
    EXPECT_NE(config.find("url = \"127.0.0.1:" + std::to_string(fake.port()) + "/\""), std::string::npos) << config;
    // The page's next copy (every 6 s) brings the rows; until then the page is too short to scroll.
    ASSERT_TRUE(eventually([&] {
        scroll(true);
        return display.pixel(display.screenshot(*window, "rows"), k_desk_dot_scrolled.x, k_desk_dot_scrolled.y) == "#34d3b0";
    }, 30s, 500ms)) << "Desk's green dot, the first row scrolled into view";
    click(k_desk_switch_scrolled);
    ASSERT_TRUE(wait_for_call("/api/services/homeassistant/turn_off"));
    EXPECT_EQ(calls_to("/api/services/homeassistant/turn_off")[0], R"({"entity_id":"light.desk"})");
    click(k_evening_run_scrolled);
    ASSERT_TRUE(wait_for_call("/api/services/scene/turn_on"));
    EXPECT_EQ(calls_to("/api/services/scene/turn_on")[0], R"({"entity_id":"scene.evening"})");
    click(k_desk_star_scrolled);
    EXPECT_NE(wait_for_config("favorites = [\"light.desk\"]").find("favorites = [\"light.desk\"]"), std::string::npos);

    scroll(false);
    click(k_new_category_field);
    ASSERT_TRUE(display.type("  Living  "));
    click(k_add_category);
    EXPECT_NE(wait_for_config("name = \"Living\"").find("name = \"Living\""), std::string::npos);
    click(k_desk_category_button);
    click(k_menu_first_category);
    config = wait_for_config("entities = [\"light.desk\"]");
    EXPECT_NE(config.find("entities = [\"light.desk\"]"), std::string::npos) << config;
    auto categories = nlohmann::json::parse(api("GET", "/api/v1/ha/categories", "", k_api_token).second, nullptr, false);
    ASSERT_TRUE(categories.is_array()) << categories;
    EXPECT_EQ(categories[0]["name"], "Living");
    EXPECT_EQ(categories[0]["entities"], nlohmann::json({ "light.desk" }));

    // Three lamps on: a capture with a blank name, then apply.
    click(k_capture);
    config = wait_for_config("Сценарий 1");
    EXPECT_EQ(count(config, "entity_id = \"light."), 3u) << config;
    fake.clear_records();
    click(k_first_preset_apply);
    ASSERT_TRUE(wait_for_call("/api/services/light/turn_on", 3));
    auto applied = calls_to("/api/services/light/turn_on");
    ASSERT_EQ(applied.size(), 3u);
    EXPECT_NE(applied[0].find("light.desk"), std::string::npos);
    EXPECT_NE(applied[1].find("light.shelf"), std::string::npos);
    EXPECT_NE(applied[2].find("light.floor"), std::string::npos);

    EXPECT_EQ(run_daemon({ "--quit" }, home.root()).status, 0);
    EXPECT_EQ(daemon->wait(30s), 0) << daemon->err();
}

TEST_F(HaWindowTest, ASilentServerDoesNotFreezeTheWindow)
{
    fake.set_silent(true);
    write_config("[ha]\nurl = \"" + fake.base() + "\"\ntoken = \"T\"\n");
    auto daemon = start();
    auto window = display.wait_for_window(k_window_limit);
    ASSERT_TRUE(window) << daemon->err();
    open_page(*window);
    // Well past the 8 s after which the page asks the server itself, and past one more copy, the window
    // keeps taking its events: a ping every half second is answered within 5 s, half the time a request
    // to the silent server may hang.
    for (auto end = std::chrono::steady_clock::now() + 16s; std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(500ms))
        ASSERT_TRUE(display.wait_for_frames(1, 5s)) << "the window stopped answering";
    ASSERT_FALSE(fake.requests_to("/api/").empty()) << "the server was asked and never answered";
    display.click(k_sidebar_security.x, k_sidebar_security.y);
    std::string header = header_text(display.screenshot(*window, "after-click"));
    EXPECT_NE(header.find("безопасность"), std::string::npos) << "the page changed at the click: " << header;

    EXPECT_EQ(run_daemon({ "--quit" }, home.root()).status, 0);
    EXPECT_EQ(daemon->wait(30s), 0) << daemon->err();
}

}  // namespace
}  // namespace trv::test
