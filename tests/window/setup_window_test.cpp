// The first-run wizard as a user meets it: a fresh home opens on the wizard, its password gates pairing,
// finishing shows the panel.
#include "window_fixture.hpp"

#include <nlohmann/json.hpp>

#include <regex>

namespace trv::test {
namespace {

TEST_F(WindowTest, WizardSetsThePairingPasswordAndOpensThePanel)
{
    write_config("", false);
    auto daemon = start();
    auto window = display.wait_for_window(k_window_limit);
    ASSERT_TRUE(window) << daemon->err();
    // The wizard's layout is fixed in the 1180 × 790 window: its words and fields are clicked where they
    // are drawn, steps are told apart by pixels and daemon.toml.
    auto shot = wait_for_pixel(*window, 28, 305, "#ffffff", "step0");
    ASSERT_EQ(display.pixel(shot, 28, 305), "#ffffff") << "step 0's filled \"начать\"";
    EXPECT_EQ(display.pixel(shot, 213, 400), "#111214") << "no sidebar (its right edge is #212223)";
    auto ping = nlohmann::json::parse(api("GET", "/api/v1/ping").second, nullptr, false);
    EXPECT_EQ(ping.value("setup_done", true), false);
    EXPECT_EQ(ping.value("auth_required", true), false);
    EXPECT_EQ(api("POST", "/api/v1/pair", pair_body("пароль1")).first, "409");

    display.click(154, 257);  // "English"
    std::string title = wait_for_text(*window, 24, 190, 400, 26, "computer");
    EXPECT_NE(title.find("computer"), std::string::npos) << title;
    EXPECT_NE(wait_for_config("lang = \"en\"").find("lang = \"en\""), std::string::npos);
    display.click(390, 257);  // "light", placed for the English row
    EXPECT_EQ(display.pixel(wait_for_pixel(*window, 600, 700, "#f3f2ef", "light"), 600, 700), "#f3f2ef");
    EXPECT_NE(wait_for_config("dark = false").find("dark = false"), std::string::npos);
    display.click(351, 257);  // "dark"
    wait_for_pixel(*window, 600, 700, "#111214", "dark");
    display.click(1134, 85);  // the header's language cycle: EN → UK → RU
    EXPECT_NE(wait_for_config("lang = \"uk\"").find("lang = \"uk\""), std::string::npos);
    display.click(1134, 85);
    EXPECT_NE(wait_for_config("lang = \"ru\"").find("lang = \"ru\""), std::string::npos);

    display.click(54, 314);  // "начать"
    // Step 1: the name field, the password and its repeat; "далее" turns from grey to white once both match.
    display.click(590, 271);
    display.key("ctrl+a");
    ASSERT_TRUE(display.type("  Desk PC  "));
    display.click(198, 318);
    ASSERT_TRUE(display.type("пар"));
    display.click(198, 366);
    ASSERT_TRUE(display.type("пар"));
    display.click(116, 430);  // "далее", still disabled
    EXPECT_NE(display.pixel(display.screenshot(*window, "short"), 100, 420), "#ffffff") << "three characters are too short";
    EXPECT_TRUE(toml_value(config_text(), "api_password_hash").empty()) << "three characters store nothing";
    display.click(198, 318);
    display.key("ctrl+a");
    ASSERT_TRUE(display.type("пароль1"));
    display.click(198, 366);
    display.key("ctrl+a");
    ASSERT_TRUE(display.type("пароль1"));
    EXPECT_EQ(display.pixel(wait_for_pixel(*window, 100, 420, "#ffffff", "long"), 100, 420), "#ffffff") << "both fields match";
    display.click(116, 430);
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
