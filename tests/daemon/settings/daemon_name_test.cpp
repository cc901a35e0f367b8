// The daemon's name is set in three places (PATCH /api/v1/config, the settings page, the first-run wizard)
// and shown to any peer by the open routes: each place keeps it as short, and cuts it alike.
#include "gui/app.hpp"
#include "gui/pages/wizard_model.hpp"
#include "gui/window.hpp"
#include "pairing/lib/auth.hpp"
#include "server/router.hpp"
#include "settings/lib/daemon_name.hpp"
#include "settings/page/settings.hpp"
#include "state.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace trv {
namespace {

// The hash belongs to the password "pass", which the wizard case also feeds to make_credentials.
DaemonConfig paired_config()
{
    DaemonConfig config = default_config();
    config.api_password_hash = hash_password("pass");
    return config;
}

// Members are built in declaration order: the temporary home comes first, so it exists before the
// state is built and outlives both the state and the window application that shares it.
struct DaemonNameTest : testing::Test {
    test::TempHome home;
    std::shared_ptr<SharedState> state = build_state(paired_config(), std::make_shared<EventLog>());
    std::unique_ptr<GuiApp> app = build_gui_app(state, std::make_shared<WindowControl>());

    // Reads the API token from the live configuration on each call, so the request is authorised
    // whatever the state holds by then, and goes straight to the router without a socket.
    HttpReply request(std::string method, std::string target, std::string body = {})
    {
        auto sent = make_test_request(std::move(method), std::move(target), std::move(body), std::string("127.0.0.1"),
            { { "Authorization", "Bearer " + config_snapshot(*state->config).api_token } });
        return dispatch_request(*state, sent);
    }
    std::string stored_name() const { return config_snapshot(*state->config).name; }
};

std::string repeat(std::string_view text, size_t times)
{
    std::string out;
    for (size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

TEST_F(DaemonNameTest, EveryPlaceThatSetsTheNameCutsItAlike)
{
    struct Case {
        const char* name;
        std::string typed;
        std::string stored;
    };
    const std::string emoji = "\xF0\x9F\x8E\xAE";  // 4 bytes
    // The limit is 128 bytes, not letters. "ж" takes 2 bytes, so "a" and 63 of them make 127 and a
    // 64th would end at 129. After 126 bytes the 4-byte character would end at 130 and is dropped
    // whole; after 124 it ends at 128 and stays. Blanks go both before the cut (128 x's remain,
    // not 125) and after it (127 b's, no trailing blank).
    const Case cases[] = {
        { "blanks around", "  Desk  ", "Desk" },
        { "longer than the limit", repeat("a", 200), repeat("a", 128) },
        { "cut inside a letter", "a" + repeat("ж", 100), "a" + repeat("ж", 63) },
        { "cut inside a 4-byte character", repeat("c", 126) + emoji, repeat("c", 126) },
        { "a character ending at the limit", repeat("c", 124) + emoji + "d", repeat("c", 124) + emoji },
        { "cut after a blank", repeat("b", 127) + " tail", repeat("b", 127) },
        { "blanks before a long name", "   " + repeat("x", 300), repeat("x", 128) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset before each route, so that one which stores nothing cannot pass on the name left
        // by the one before.
        state->config->value.name = "old";
        auto patched = request("PATCH", "/api/v1/config", nlohmann::json { { "name", c.typed } }.dump());
        ASSERT_EQ(patched.status, 200u) << patched.body;
        EXPECT_EQ(stored_name(), c.stored) << "PATCH /api/v1/config";

        state->config->value.name = "old";
        app->pages.settings.name.text = c.typed;
        save_network_name(*app);
        EXPECT_EQ(stored_name(), c.stored) << "the settings page";

        DaemonConfig config;
        config.name = "old";
        store_wizard_credentials(config, c.typed, make_credentials("pass"));
        EXPECT_EQ(config.name, c.stored) << "the wizard";
    }
}

// A token holder's megabytes of name would otherwise be answered to every peer that asks.
TEST_F(DaemonNameTest, OpenRoutesShowTheCutName)
{
    const std::string huge(1'900'000, 'n');
    // An overlong name is accepted and cut, not refused, hence the 200.
    ASSERT_EQ(request("PATCH", "/api/v1/config", nlohmann::json { { "name", huge } }.dump()).status, 200u);
    const std::string cut(k_max_daemon_name_bytes, 'n');

    // Sent without a token, as an unpaired peer would ask.
    auto ping_request = make_test_request("GET", "/api/v1/ping");
    auto ping = dispatch_request(*state, ping_request);
    ASSERT_EQ(ping.status, 200u);
    EXPECT_EQ(nlohmann::json::parse(ping.body).at("name"), cut);
    EXPECT_LT(ping.body.size(), 1024u);

    auto page_request = make_test_request("GET", "/");
    auto page = dispatch_request(*state, page_request);
    ASSERT_EQ(page.status, 200u);
    // The letter "n" needs no HTML escaping, so the cut name must appear in the heading as it is.
    EXPECT_NE(page.body.find("<h1>" + cut + "</h1>"), std::string::npos);
    EXPECT_LT(page.body.size(), 16u * 1024);
}

}  // namespace
}  // namespace trv
