// The first-run wizard and the security page as a user meets them: a fresh home opens on the wizard,
// its password gates pairing, finishing shows the panel; the security page changes, rotates, forgets
// and resets, and a failed save leaves the old password working.
#include "window_fixture.hpp"

#include "trv/auth.hpp"

#include <nlohmann/json.hpp>

#include <regex>

namespace trv::test {
namespace {

std::string toml_value(const std::string& text, const std::string& key)
{
    std::smatch match;
    if (std::regex_search(text, match, std::regex("(^|\\n)" + key + " = \"([^\"]*)\"")))
        return match[2];
    return {};
}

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
    EXPECT_TRUE(wait_for_word(*window, "start"));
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

    ASSERT_TRUE(click_word(*window, "начать"));
    ASSERT_TRUE(click_word(*window, "компьютера", 22));  // into the name field under its label
    display.key("ctrl+a");
    display.type("  Desk PC  ");
    display.key("Tab");
    display.type("пар");
    display.key("Tab");
    display.type("пар");
    ASSERT_TRUE(click_word(*window, "далее"));
    EXPECT_TRUE(toml_value(config_text(), "api_password_hash").empty()) << "three characters store nothing";
    ASSERT_TRUE(click_word(*window, "компьютера", 22));
    display.key("Tab");
    display.key("ctrl+a");
    display.type("пароль1");
    display.key("Tab");
    display.key("ctrl+a");
    display.type("пароль1");
    ASSERT_TRUE(click_word(*window, "далее"));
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

    EXPECT_TRUE(wait_for_word(*window, "установлен")) << "no viiper on PATH";
    ASSERT_TRUE(click_word(*window, "далее"));
    ASSERT_TRUE(click_word(*window, "1920"));
    ASSERT_TRUE(click_word(*window, "далее"));
    ASSERT_TRUE(click_word(*window, "открыть"));
    std::string header = wait_for_text(*window, 214, 58, 500, 40, "обзор");
    EXPECT_NE(header.find("обзор"), std::string::npos) << header;
    EXPECT_NE(wait_for_config("setup_done = true").find("setup_done = true"), std::string::npos);
    EXPECT_EQ(run_daemon({ "--quit" }, home.root()).status, 0);
    EXPECT_EQ(daemon->wait(30s), 0);
}

TEST_F(WindowTest, SecurityPageChangesRotatesForgetsAndResets)
{
    write_config("api_password_hash = \"" + hash_password("старый1") + "\"\n[[clients]]\nid = \"d1\"\nname = \"Deck\"\npaired_at = 1\nlast_seen_ms = 1\n");
    auto daemon = start();
    auto window = display.wait_for_window(k_window_limit);
    ASSERT_TRUE(window) << daemon->err();
    ASSERT_TRUE(click_word(*window, "безопасность"));
    ASSERT_TRUE(wait_for_word(*window, "Deck"));
    auto change_to_abvg = [&] {
        ASSERT_TRUE(click_word(*window, "новый", 22));  // into the field under "новый пароль"
        display.type("абвг");
        display.key("Tab");
        display.type("абвг");
        ASSERT_TRUE(click_word(*window, "сменить", 0, true, true));  // the button, below the card's heading
    };

    // A failed write changes nothing: the old password still pairs.
    std::filesystem::remove(home.config() / "daemon.toml");
    std::filesystem::create_directory(home.config() / "daemon.toml");
    change_to_abvg();
    std::string toast = wait_for_text(*window, 290, 680, 600, 70, "не удалось сохранить");
    EXPECT_NE(toast.find("не удалось сохранить"), std::string::npos) << toast;
    std::filesystem::remove(home.config() / "daemon.toml");  // pairing writes the client record
    auto old = api("POST", "/api/v1/pair", pair_body("старый1"));
    EXPECT_EQ(old.first, "200");
    std::string old_token = nlohmann::json::parse(old.second, nullptr, false).value("token", "");

    change_to_abvg();
    auto end = std::chrono::steady_clock::now() + 10s;
    while (api("GET", "/api/v1/status", "", old_token).first != "401" && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(200ms);
    EXPECT_EQ(api("GET", "/api/v1/status", "", old_token).first, "401");
    EXPECT_EQ(api("POST", "/api/v1/pair", pair_body("абвг")).first, "200");

    ASSERT_TRUE(click_word(*window, "создать"));
    ASSERT_TRUE(click_word(*window, "копировать"));
    EXPECT_EQ(display.clipboard(), toml_value(config_text(), "api_token"));

    // The switch sits at the right end of the public access row (the row's left column is 170 narrower).
    auto public_row = wait_for_word(*window, "публичных");
    ASSERT_TRUE(public_row);
    display.click(1011, public_row->second + 8);
    EXPECT_NE(wait_for_config("allow_public = true").find("allow_public = true"), std::string::npos);

    ASSERT_TRUE(click_word(*window, "забыть"));
    EXPECT_NE(wait_for_config("clients = []").find("clients = []"), std::string::npos);

    std::string token = toml_value(config_text(), "api_token");
    ASSERT_TRUE(click_word(*window, "сбросить"));
    EXPECT_TRUE(wait_for_word(*window, "начать")) << "the wizard's first step";
    EXPECT_TRUE(toml_value(wait_for_config("api_password_hash = \"\""), "api_password_hash").empty());
    EXPECT_EQ(api("GET", "/api/v1/status", "", token).first, "401");
    EXPECT_EQ(api("POST", "/api/v1/pair", pair_body("абвг")).first, "409");
    EXPECT_EQ(run_daemon({ "--quit" }, home.root()).status, 0);
    EXPECT_EQ(daemon->wait(30s), 0);
}

}  // namespace
}  // namespace trv::test
