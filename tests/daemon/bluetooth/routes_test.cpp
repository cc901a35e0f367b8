/*
 * Sends HTTP requests for the Bluetooth status and actions straight into dispatch_request, with a
 * full daemon state and fake tools behind it. A GET answers from the cache and may start a refresh
 * in the background; a POST starts a bluetoothctl command in the background and answers before its
 * outcome is known. The outcome shows up in the action fields of a later GET. Tests therefore wait
 * until busy() turns false before they read a final result.
 */
#include "fake_tools.hpp"

#include "bluetooth/bluetooth.hpp"
#include "pairing/lib/auth.hpp"
#include "server/router.hpp"
#include "state.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace trv;

namespace {

// Goes both into the daemon's config and into the Authorization header of each request made by
// call().
constexpr const char* k_token = "0123456789abcdef0123456789abcdef0123456789abcdef";

// log is kept beside the state because a test reads the daemon's log lines back through it.
struct BluetoothRoutes : testing::Test {
    test::TempHome home;
    test::FakeBluetoothTools tools { home };
    std::shared_ptr<EventLog> log = std::make_shared<EventLog>(home.root() / "daemon.log");
    std::shared_ptr<SharedState> state;

    // The config is moved into build_state, so it has to be complete before that call. The
    // language is fixed to English because the tests compare message texts.
    void SetUp() override
    {
        DaemonConfig config = default_config();
        config.api_token = k_token;
        config.api_password_hash = hash_password("pass");
        config.lang = "en";
        state = build_state(std::move(config), log);
        // Buds comes first in the listing but has no details, so it stays unpaired and must end up
        // behind the paired Alpha.
        tools.answer("script-show", "Controller 00:1A:7D:DA:71:13\nPowered: yes\nDevice 40:ED:98:1A:2B:3C Buds\n"
                                    "Device 11:22:33:44:55:66 Alpha\n");
        tools.answer("script-info", "Device 11:22:33:44:55:66\n\tPaired: yes\n");
    }
    // Background work still uses the fake tools and the temporary home, so the fixture waits for
    // it before they are destroyed.
    void TearDown() override { EXPECT_TRUE(test::eventually([&] { return !busy(); })); }

    // An action or a refresh still runs.
    bool busy()
    {
        // Both locks are held while the two flags are read, so the answer describes a single
        // moment. action_mutex is taken first.
        std::lock_guard lock(state->bluetooth->action_mutex);
        std::lock_guard cache_lock(state->bluetooth->cache.mutex);
        // There is no action state before the first action, so its presence is tested before it is
        // dereferenced.
        return (state->bluetooth->action && state->bluetooth->action->action_running) || state->bluetooth->cache.refreshing;
    }
    HttpReply call(std::string method, std::string target, std::string body = {})
    {
        auto request = make_test_request(std::move(method), std::move(target), std::move(body), std::string("127.0.0.1"),
            { { "Authorization", std::string("Bearer ") + k_token } });
        return dispatch_request(*state, request);
    }
    // This is a real GET: reading the status can itself start a refresh and make busy() true
    // again.
    nlohmann::json status() { return nlohmann::json::parse(call("GET", "/api/v1/bluetooth").body); }
    HttpReply action(const std::string& body) { return call("POST", "/api/v1/bluetooth/action", body); }
};

}  // namespace

TEST_F(BluetoothRoutes, FirstGetStartsTheRefreshAndTheNextShowsTheDevices)
{
    auto first = call("GET", "/api/v1/bluetooth");
    EXPECT_EQ(first.status, 200u);
    // The whole body is compared, which also fixes the order of the keys and the defaults a client
    // sees before anything has been read.
    EXPECT_EQ(first.body, R"({"available":false,"powered":false,"discovering":false,"adapter":"","devices":[],)"
                          R"("error":"","action_seq":0,"action_running":false,"action_ok":false,"action_message":""})");
    ASSERT_TRUE(test::eventually([&] { return !busy(); }));
    auto second = status();
    EXPECT_EQ(second["available"], true);
    EXPECT_EQ(second["adapter"], "00:1A:7D:DA:71:13");
    ASSERT_EQ(second["devices"].size(), 2u);
    EXPECT_EQ(second["devices"][0]["name"], "Alpha");  // paired before the unpaired one
    // An unknown battery level reads as null, not as 0.
    EXPECT_EQ(second["devices"][1]["battery"], nullptr);
}

TEST_F(BluetoothRoutes, ActionRunsInTheBackgroundAndReportsThroughTheStatus)
{
    // Spaces around the action are trimmed. Scanning needs no device, so an address that pairing
    // would refuse does not matter here.
    auto accepted = action(R"({"action":"  scan ","address":" whatever "})");
    EXPECT_EQ(accepted.status, 200u);
    EXPECT_EQ(accepted.body, R"({"ok":true,"started":true})");
    // The number is already counted up when the POST returns, so a client can tell its own action
    // from the one before.
    EXPECT_EQ(status()["action_seq"], 1);
    ASSERT_TRUE(test::eventually([&] { return !busy(); }));
    auto done = status();
    EXPECT_EQ(done["action_ok"], true);
    EXPECT_EQ(done["action_message"], "scanning for devices");
    // This is still the newest log line after the scan has finished, so a successful end adds none
    // of its own.
    EXPECT_EQ(log->tail(1).at(0).message, "Bluetooth   scan  whatever: started");

    // One action at a time; a refused request changes nothing.
    tools.delay("bluetoothctl-pair", 1);
    // The delay keeps the pairing running long enough for the next request to meet it.
    tools.answer("bluetoothctl-pair", "", "Failed to pair: org.bluez.Error.AuthenticationFailed\n", 1);
    // Lower-case hex digits and surrounding spaces are accepted in an address.
    EXPECT_EQ(action(R"({"action":"pair","address":" 40:ed:98:1a:2b:3c "})").status, 200u);
    auto refused = action(R"({"action":"power_on"})");
    EXPECT_EQ(refused.status, 400u);
    EXPECT_EQ(refused.body, R"({"error":"the previous command is still running"})");
    auto running = status();
    // Still 2: the refused power_on took no number.
    EXPECT_EQ(running["action_seq"], 2);
    EXPECT_EQ(running["action_running"], true);
    ASSERT_TRUE(test::eventually([&] { return !busy(); }));
    auto failed = status();
    EXPECT_EQ(failed["action_ok"], false);
    // The tool's last line of standard error becomes the message.
    EXPECT_EQ(failed["action_message"], "Failed to pair: org.bluez.Error.AuthenticationFailed");
    // A failed action frees the slot just as a successful one does.
    EXPECT_EQ(action(R"({"action":"power_on"})").status, 200u);
    EXPECT_EQ(status()["action_seq"], 3);
}

// Each of these is turned down while the request is read, before a tool is started or a sequence
// number used.
TEST_F(BluetoothRoutes, RefusedActions)
{
    struct Case {
        const char* name;
        const char* body;
        const char* error;
    };
    // Valid JSON of the wrong shape counts as an empty action name, while a body that does not
    // parse gets a "JSON: " error. Its remaining text comes from the parser, so that row has no
    // fixed text and only the prefix is checked.
    const Case cases[] = {
        { "letter case counts", R"({"action":"Scan"})", "unknown action: Scan" },
        { "empty object", "{}", "unknown action: " },
        { "not an object", R"(["scan"])", "unknown action: " },
        { "action not a string", R"({"action":5})", "unknown action: " },
        { "address of 16 characters", R"({"action":"pair","address":"40:ED:98:1A:2B:3"})", "invalid device address" },
        { "address with dashes", R"({"action":"pair","address":"40-ED-98-1A-2B-3C"})", "invalid device address" },
        { "missing address", R"({"action":"pair_connect"})", "invalid device address" },
        { "not JSON", "scan", nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = action(c.body);
        EXPECT_EQ(reply.status, 400u);
        auto error = nlohmann::json::parse(reply.body)["error"].get<std::string>();
        if (c.error)
            EXPECT_EQ(error, c.error);
        else
            EXPECT_TRUE(error.starts_with("JSON: ")) << error;
    }
    // This has to come before status(), because that GET starts a refresh which runs bluetoothctl
    // itself.
    EXPECT_TRUE(tools.runs("bluetoothctl").empty());
    EXPECT_EQ(status()["action_seq"], 0);

    // The language is changed on the live state, and the next reply already uses it.
    state->config->value.lang = "ru";
    EXPECT_EQ(action(R"({"action":"pair","address":"x"})").body, R"({"error":"неверный адрес устройства"})");
}
