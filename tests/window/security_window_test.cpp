// The security page as a paired user meets it: forgetting a deck, the public switch, a new token copied
// out, a new pairing password, and the reset back to the first-run wizard; the API follows each step.
#include "window_fixture.hpp"

#include "pairing/lib/auth.hpp"

#include <nlohmann/json.hpp>

#include <regex>

namespace trv::test {
namespace {

TEST_F(WindowTest, SecurityPageForgetsRotatesChangesAndResets)
{
    const std::string old_token(48, 'a');
    write_config("api_password_hash = \"" + hash_password("старый1") + "\"\napi_token = \"" + old_token
        + "\"\n[[clients]]\nid = \"d1\"\nname = \"Deckone\"\npaired_at = 1\nlast_seen_ms = 1\n");
    auto daemon = start();
    auto window = display.wait_for_window(k_window_limit);
    ASSERT_TRUE(window) << daemon->err();
    wait_for_pixel(*window, 600, 500, "#111214", "overview");
    display.click(100, 517);  // the sidebar entry "безопасность", three above the log
    // The page's layout is fixed in the 1180 × 790 window: its small buttons are clicked where they are drawn.
    std::string header = wait_for_text(*window, 214, 58, 500, 40, "безопасность");
    ASSERT_NE(header.find("безопасность"), std::string::npos) << header;
    display.click(1108, 492);  // "забыть"
    std::string config = wait_for_config("clients = []");
    EXPECT_EQ(config.find("Deckone"), std::string::npos) << config;

    display.click(1126, 320);  // the public switch
    EXPECT_NE(wait_for_config("allow_public = true").find("allow_public = true"), std::string::npos);

    // The token in daemon.toml once it is no longer `old` (or `old` after 10 s).
    auto token_after = [this](const std::string& old) {
        std::string token = old;
        eventually([&] { return (token = toml_value(config_text(), "api_token")) != old; }, 10s);
        return token;
    };
    display.click(1085, 381);  // "создать новый"
    std::string new_token = token_after(old_token);
    EXPECT_TRUE(std::regex_match(new_token, std::regex("[0-9a-f]{48}"))) << new_token;
    display.click(552, 427);  // the new token's "копировать"
    EXPECT_TRUE(eventually([&] { return display.clipboard() == new_token; }, 10s)) << display.clipboard();
    EXPECT_EQ(api("GET", "/api/v1/status", "", old_token).first, "401");
    EXPECT_EQ(api("GET", "/api/v1/status", "", new_token).first, "200");

    display.click(697, 191);  // new password
    ASSERT_TRUE(display.type("тест"));
    display.click(697, 238);  // repeat
    ASSERT_TRUE(display.type("тест"));
    display.click(375, 272);  // "сменить"
    std::string changed = token_after(new_token);
    EXPECT_NE(changed, new_token) << "a new password brings a new token";
    EXPECT_EQ(api("POST", "/api/v1/pair", pair_body("старый1", "d2")).first, "403");
    EXPECT_EQ(api("POST", "/api/v1/pair", pair_body("тест", "d2")).first, "200");

    // The changed password hid the stale token row; the pairing above added a client row.
    display.click(307, 612);  // "сбросить пароль"
    config = wait_for_config("setup_done = false");
    auto ping = nlohmann::json::parse(api("GET", "/api/v1/ping").second, nullptr, false);
    EXPECT_EQ(ping.value("setup_done", true), false);
    EXPECT_TRUE(toml_value(config, "api_password_hash").empty()) << config;
    EXPECT_EQ(api("GET", "/api/v1/status", "", changed).first, "401");
    EXPECT_EQ(api("POST", "/api/v1/pair", pair_body("тест", "d2")).first, "409");
    EXPECT_EQ(run_daemon({ "--quit" }, home.root()).status, 0);
    EXPECT_EQ(daemon->wait(30s), 0);
}

}  // namespace
}  // namespace trv::test
