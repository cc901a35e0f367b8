/*
 * Checks how the configuration is read and changed through GET and PATCH on /api/v1/config.
 * Requests go through dispatch_request(), so the token check applies here as well. The tests keep
 * three copies in step: the running config in state->config, the JSON view in the reply and the
 * file at config_path(). Values of the wrong type or range are skipped one by one with status 200,
 * while broken JSON, an unacceptable VIIPER address or a failed save must leave the running config
 * as it was.
 */
#include "test_support.hpp"

#include "ha/ha.hpp"
#include "settings/config_api.hpp"
#include "server/router.hpp"
#include "state.hpp"
#include "pairing/lib/auth.hpp"
#include "trv/paths.hpp"

#include <functional>
#include <gtest/gtest.h>

using namespace trv;

namespace {

struct ConfigApiFixture : testing::Test {
    trv::test::TempHome home;
    std::shared_ptr<SharedState> state;

    void SetUp() override
    {
        DaemonConfig config = default_config();
        // Without a password hash every token is refused, and send() would get 401.
        config.api_password_hash = hash_password("pass");
        // An address is set but no token, which the view must report as not configured.
        config.ha.url = "http://ha.local:8123";
        config.ha.favorites = { "light.desk" };
        // "z" is given before "brightness" so that the view test can see the keys come out sorted.
        // No service is named, so the view shows the default, turn_on.
        config.ha.presets = { HaPreset { .id = "p", .name = "Вечер", .actions = { HaPresetAction {
            .entity_id = "light.desk", .data = nlohmann::json { { "z", 1 }, { "brightness", 10 } } } } } };
        config.clients = { ClientRecord { .id = "deck", .name = "Deck", .paired_at = 5, .last_seen_ms = 6 } };
        state = build_state(std::move(config), std::make_shared<EventLog>());
    }

    HttpReply send(std::string method, std::string body = {})
    {
        // The fixture sets no token of its own, so the current one is read from the state for each
        // request.
        auto request = make_test_request(std::move(method), "/api/v1/config", std::move(body), std::string("127.0.0.1"),
            { { "Authorization", "Bearer " + config_snapshot(*state->config).api_token } });
        return dispatch_request(*state, request);
    }
};

// Lists the keys of the top-level object, or of one member when a name is given. A missing member
// makes at() throw, which fails the test.
std::vector<std::string> keys_in_order(const std::string& json_text, const std::string& member = {})
{
    // ordered_json keeps the keys as they stand in the text. Plain nlohmann::json sorts them on
    // parsing and would hide a wrong order.
    auto parsed = nlohmann::ordered_json::parse(json_text);
    const auto& object = member.empty() ? parsed : parsed.at(member);
    std::vector<std::string> keys;
    for (const auto& item : object.items())
        keys.push_back(item.key());
    return keys;
}

}  // namespace

TEST_F(ConfigApiFixture, ViewLeavesOutSecretsAndSortsKeys)
{
    auto reply = send("GET");
    ASSERT_EQ(reply.status, 200u);
    // The list is exact, so a field newly added to the view fails here until it is listed, which
    // keeps a secret from slipping into the reply unnoticed.
    EXPECT_EQ(keys_in_order(reply.body),
        (std::vector<std::string> { "allow_public", "api_port", "autostart", "clients", "config_dir", "daemon_id", "dark",
            "ha", "input_port", "lang", "monitor", "name", "notifications", "password_set", "setup_done", "viiper" }));
    EXPECT_EQ(keys_in_order(reply.body, "monitor"),
        (std::vector<std::string> { "backend", "fps", "height", "mode", "output", "quality", "width" }));
    EXPECT_EQ(keys_in_order(reply.body, "viiper"),
        (std::vector<std::string> { "api_addr", "auto_start", "default_pad", "enabled", "password_set", "usb_addr" }));

    auto config = config_snapshot(*state->config);
    auto view = nlohmann::json::parse(reply.body);
    EXPECT_EQ(view["password_set"], true);
    EXPECT_EQ(view["config_dir"], config_dir().string());
    EXPECT_EQ(view["clients"], nlohmann::json::parse(R"([{"id":"deck","last_seen_ms":6,"name":"Deck","paired_at":5}])"));
    EXPECT_EQ(view["ha"]["configured"], false) << "an address without a token is not configured";
    EXPECT_NE(reply.body.find(R"("actions":[{"data":{"brightness":10,"z":1},"entity_id":"light.desk","service":"turn_on"}])"),
        std::string::npos);
    EXPECT_EQ(reply.body.find(config.api_token), std::string::npos);
    EXPECT_EQ(reply.body.find(config.api_password_hash), std::string::npos);
    // Not even a key that contains the word may appear.
    EXPECT_EQ(reply.body.find("token"), std::string::npos);

    state->config->value.api_password_hash.clear();
    state->config->value.ha.token = "secret";
    // The view is built directly from here on: the password hash was just cleared, so a GET
    // through send() would be refused with 401.
    view = config_view_json(*state->config);
    EXPECT_EQ(view["password_set"], false);
    EXPECT_EQ(view["ha"]["configured"], true);
    EXPECT_EQ(view.dump().find("secret"), std::string::npos);
}

TEST_F(ConfigApiFixture, PatchAppliesAcceptedValuesAndSkipsTheRest)
{
    // change describes what the body should do to the config, and an empty function means that
    // nothing changes. The state is kept between cases, so each one starts from the result of the
    // one before.
    struct Case {
        const char* body;
        std::function<void(DaemonConfig&)> change;
    };
    // Numbers too large for their type are skipped, while those that fit are brought into range:
    // quality 255 becomes 95 but 300 is ignored, and height 4294967295 becomes 2400 but width
    // 4294967296 is ignored. Negative numbers, -0, 1280.0 and 1e3 are not taken as sizes. An enum
    // may be written as text or as an object with one key, like {"x11":null}; unknown names are
    // dropped. Names are trimmed, and a blank one is ignored. A body that is no object is accepted
    // without effect.
    const Case cases[] = {
        { R"({"name":"  Desk  "})", [](DaemonConfig& c) { c.name = "Desk"; } },
        { R"({"name":"   "})", [](DaemonConfig&) {} },
        { R"({"lang":"xx","dark":false,"allow_public":true})", [](DaemonConfig& c) { c.lang = "xx"; c.dark = false; c.allow_public = true; } },
        { R"({"autostart":"no","tray":false,"api_port":1})", [](DaemonConfig&) {} },
        { R"({"notifications":{"enabled":false,"own_service":0}})", [](DaemonConfig& c) { c.notifications.enabled = false; } },
        { R"({"monitor":{"quality":255,"fps":60,"output":"HDMI-A-1"}})",
            [](DaemonConfig& c) { c.monitor.quality = 95; c.monitor.fps = 60; c.monitor.output = "HDMI-A-1"; } },
        { R"({"monitor":{"quality":300}})", [](DaemonConfig&) {} },
        { R"({"monitor":{"width":4294967296,"height":4294967295}})", [](DaemonConfig& c) { c.monitor.height = 2400; } },
        { R"({"monitor":{"width":-5}})", [](DaemonConfig&) {} },
        { R"({"monitor":{"width":1280.0,"height":1e3,"fps":-0}})", [](DaemonConfig&) {} },
        { R"({"monitor":{"mode":"mirror","backend":{"x11":null}}})",
            [](DaemonConfig& c) { c.monitor.mode = MonitorMode::Mirror; c.monitor.backend = MonitorBackend::X11; } },
        { R"({"monitor":{"mode":"sideways","position":"left"}})", [](DaemonConfig&) {} },
        { R"({"viiper":{"default_pad":"dual_sense","api_addr":"127.0.0.2:3242","enabled":false,"password":"x"}})",
            [](DaemonConfig& c) { c.viiper.default_pad = PadKind::DualSense; c.viiper.api_addr = "127.0.0.2:3242"; c.viiper.enabled = false; } },
        { R"({"viiper":{"usb_addr":"[::1]:3241","api_addr":7}})", [](DaemonConfig& c) { c.viiper.usb_addr = "[::1]:3241"; } },
        { R"({"monitor":5,"viiper":[]})", [](DaemonConfig&) {} },
        { "[]", [](DaemonConfig&) {} },
        { "null", [](DaemonConfig&) {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Removed before each case, so a file found afterwards was written by this very PATCH,
        // even when nothing changed.
        std::filesystem::remove(config_path());
        auto expected = config_snapshot(*state->config);
        c.change(expected);

        auto reply = send("PATCH", c.body);
        ASSERT_EQ(reply.status, 200u) << reply.body;
        auto config = config_snapshot(*state->config);
        EXPECT_EQ(config, expected);
        EXPECT_EQ(nlohmann::json::parse(reply.body), config_view_json(*state->config));
        // The file is compared with the full config, including the secrets that the view leaves
        // out.
        auto stored = read_daemon_config(trv::test::read_text(config_path()));
        ASSERT_TRUE(stored.ok()) << "every PATCH rewrites the file";
        EXPECT_EQ(*stored, config);
    }
}

TEST_F(ConfigApiFixture, PatchRefreshesHomeAssistantFavorites)
{
    // Written straight into the config, so the Home Assistant state does not know this list yet.
    // Even an empty PATCH has to carry it over, in the given order and unsorted.
    state->config->value.ha.favorites = { "switch.fan", "light.desk" };
    EXPECT_EQ(send("PATCH", "{}").status, 200u);
    // Guards the shared Home Assistant state during the comparison; taken only after send() has
    // returned.
    std::lock_guard lock(state->ha->mutex);
    EXPECT_EQ(state->ha->state.status.favorites, (std::vector<std::string> { "switch.fan", "light.desk" }));
}

TEST_F(ConfigApiFixture, PatchFailures)
{
    auto before = config_snapshot(*state->config);
    // The closing brace is missing, so parsing fails before anything is applied or written.
    auto unreadable = send("PATCH", R"({"name":"x")");
    EXPECT_EQ(unreadable.status, 400u);
    EXPECT_TRUE(nlohmann::json::parse(unreadable.body)["error"].get<std::string>().starts_with("JSON: "));
    EXPECT_FALSE(std::filesystem::exists(config_path()));
    EXPECT_EQ(config_snapshot(*state->config), before);

    ::setenv("XDG_CONFIG_HOME", "/proc/version/x", 1);
    // The config folder now lies below /proc/version, which is a plain file on Linux. No folder
    // can be created there, even by root, so the save must fail.
    auto failed = send("PATCH", R"({"name":"Other"})");
    EXPECT_EQ(failed.status, 500u);
    // The running daemon, the reply and the file agree: a change that could not be saved is taken back.
    EXPECT_EQ(config_snapshot(*state->config).name, before.name);
    EXPECT_EQ(nlohmann::json::parse(send("GET").body)["name"], before.name);
}

// VIIPER listens where these say: an address reachable from the network is refused as a whole request.
TEST_F(ConfigApiFixture, PatchKeepsVIIPERAddressesOnThisComputer)
{
    const char* refused[] = { "0.0.0.0:3242", "10.0.0.2:3242", "192.168.1.20:3241", "[::]:3242", "[::ffff:127.0.0.1]:3242",
        "localhost:3242", "127.0.0.1", "127.0.0.1:70000", ":3242", "" };
    auto before = config_snapshot(*state->config);
    for (const char* key : { "api_addr", "usb_addr" }) {
        for (const char* address : refused) {
            SCOPED_TRACE(std::string(key) + " = " + address);
            std::filesystem::remove(config_path());
            // The name and the enabled flag are valid changes on their own. They go along to show
            // that one bad address keeps all of them from being applied or saved.
            nlohmann::json body = { { "name", "Other" }, { "viiper", { { key, address }, { "enabled", false } } } };
            auto reply = send("PATCH", body.dump());
            EXPECT_EQ(reply.status, 400u);
            EXPECT_EQ(nlohmann::json::parse(reply.body)["error"],
                std::string(key) + " «" + address
                    + "»: VIIPER слушает только адреса этого компьютера: 127.x.x.x:порт или [::1]:порт");
            EXPECT_EQ(config_snapshot(*state->config), before);
            EXPECT_FALSE(std::filesystem::exists(config_path()));
        }
    }
    // The message follows the language in the running config at the time of the request; the
    // Russian text above belongs to the default config.
    for (auto [lang, text] : { std::pair { "en", "VIIPER listens on this computer's addresses only: 127.x.x.x:port or [::1]:port" },
             std::pair { "uk", "VIIPER слухає лише адреси цього комп'ютера: 127.x.x.x:порт або [::1]:порт" } }) {
        state->config->value.lang = lang;
        auto reply = send("PATCH", R"({"viiper":{"api_addr":"0.0.0.0:3242"}})");
        EXPECT_EQ(nlohmann::json::parse(reply.body)["error"], std::string("api_addr «0.0.0.0:3242»: ") + text);
    }
}
