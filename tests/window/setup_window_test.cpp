// The first-run wizard as a user meets it: a fresh home opens on the wizard, its password gates pairing,
// finishing shows the panel.
#include "window_fixture.hpp"

#include <nlohmann/json.hpp>

#include <regex>

namespace trv::test {
namespace {

std::string pair_body(const std::string& password)
{
    return nlohmann::json { { "password", password }, { "client_name", "Deck" }, { "client_id", "d1" } }.dump();
}

TEST_F(WindowTest, WizardSetsThePairingPasswordAndOpensThePanel)
{
    write_config("", false);
    auto daemon = start();
    auto window = display.wait_for_window(k_window_limit);
    ASSERT_TRUE(window) << daemon->err();
    ASSERT_TRUE(wait_for_word(*window, "начать")) << "step 0 of the wizard";
    auto ping = nlohmann::json::parse(api("GET", "/api/v1/ping").second, nullptr, false);
    EXPECT_EQ(ping.value("setup_done", true), false);
    EXPECT_EQ(ping.value("auth_required", true), false);
    EXPECT_EQ(api("POST", "/api/v1/pair", pair_body("пароль1")).first, "409");
    EXPECT_FALSE(display.find_text(display.screenshot(*window, "nosidebar"), "обзор")) << "no sidebar";

    ASSERT_TRUE(click_word(*window, "English"));
    EXPECT_TRUE(wait_for_word(*window, "computer"));
    EXPECT_NE(wait_for_config("lang = \"en\"").find("lang = \"en\""), std::string::npos);
    ASSERT_TRUE(click_word(*window, "light"));
    EXPECT_EQ(display.pixel(wait_for_pixel(*window, 600, 700, "#f3f2ef", "light"), 600, 700), "#f3f2ef");
    EXPECT_NE(wait_for_config("dark = false").find("dark = false"), std::string::npos);
    ASSERT_TRUE(click_word(*window, "dark", 0, false));
    wait_for_pixel(*window, 600, 700, "#111214", "dark");
    ASSERT_TRUE(click_word(*window, "EN"));  // the top row's cycle: EN → UK → RU
    EXPECT_NE(wait_for_config("lang = \"uk\"").find("lang = \"uk\""), std::string::npos);
    ASSERT_TRUE(click_word(*window, "UK"));
    EXPECT_NE(wait_for_config("lang = \"ru\"").find("lang = \"ru\""), std::string::npos);

    // Past step 0 the wizard's layout is fixed in the 1180 × 790 window and its captions and filled
    // buttons are too small for OCR: fields and buttons are clicked where they are drawn.
    ASSERT_TRUE(click_word(*window, "начать"));
    std::this_thread::sleep_for(1s);
    display.click(590, 271);  // the name
    display.key("ctrl+a");
    display.type("  Desk PC  ");
    display.key("Tab");
    display.type("пар");
    display.key("Tab");
    display.type("пар");
    display.click(116, 431);  // "next", still disabled
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(toml_value(config_text(), "api_password_hash").empty()) << "three characters store nothing";
    display.click(198, 319);  // the password
    display.key("ctrl+a");
    display.type("пароль1");
    display.key("Tab");
    display.key("ctrl+a");
    display.type("пароль1");
    display.click(116, 431);
    std::string config = wait_for_config("Desk PC");
    EXPECT_EQ(toml_value(config, "name"), "Desk PC");
    EXPECT_TRUE(std::regex_match(toml_value(config, "api_password_hash"), std::regex("[0-9a-f]{32}\\$[0-9a-f]{64}")));
    std::string token = toml_value(config, "api_token");
    EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{48}")));
    EXPECT_NE(config.find("setup_done = false"), std::string::npos);
    auto paired = api("POST", "/api/v1/pair", pair_body("пароль1"));
    EXPECT_EQ(paired.first, "200");
    EXPECT_NE(paired.second.find(token), std::string::npos);
    EXPECT_EQ(api("POST", "/api/v1/pair", pair_body("пароль2")).first, "403");
    EXPECT_EQ(api("GET", "/api/v1/status", "", token).first, "200");

    EXPECT_TRUE(wait_for_word(*window, "установить")) << "no viiper on PATH: the install button";
    display.click(116, 371);  // step 2 "next"
    std::this_thread::sleep_for(1s);
    display.click(214, 269);  // 1920×1080
    display.click(116, 359);  // step 3 "next"
    // "open the panel" is the first filled (white) button below the card's text.
    auto text = wait_for_word(*window, "откройте");
    ASSERT_TRUE(text);
    auto done = display.screenshot(*window, "done");
    int button = text->second;
    while (button < 780 && !display.pixel(done, 30, button).starts_with("#f"))
        button += 3;
    display.click(60, button + 8);
    std::string header = wait_for_text(*window, 214, 58, 500, 40, "обзор");
    EXPECT_NE(header.find("обзор"), std::string::npos) << header;
    EXPECT_NE(wait_for_config("setup_done = true").find("setup_done = true"), std::string::npos);
    EXPECT_EQ(run_daemon({ "--quit" }, home.root()).status, 0);
    EXPECT_EQ(daemon->wait(30s), 0);
}

}  // namespace
}  // namespace trv::test
