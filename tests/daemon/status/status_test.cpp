#include "test_support.hpp"

#include "fake_viiper.hpp"
#include "gui/app.hpp"
#include "gui/frame.hpp"
#include "gui/window.hpp"
#include "pads/viiper.hpp"
#include "state.hpp"
#include "status/status.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace trv;

namespace {

// Relies on ordered_json walking the keys in the order of the text; plain json would return them
// sorted and the order checks below would mean nothing.
std::vector<std::string> keys_of(const nlohmann::ordered_json& object)
{
    std::vector<std::string> keys;
    for (const auto& item : object.items())
        keys.push_back(item.key());
    return keys;
}

}  // namespace

TEST(StatusSnapshot, JsonKeysComeInDeclarationOrder)
{
    trv::test::TempHome home;
    DaemonConfig config = default_config();
    config.clients = { ClientRecord { .id = "a", .name = "Deck" } };
    auto state = build_state(config, std::make_shared<EventLog>());

    auto reply = respond_status(status_snapshot(*state));
    EXPECT_EQ(reply.status, 200u);
    // Looks at the raw text, so the neighbouring keys, their order and the bare integers are
    // checked without a parser in between. The uptime is 0 because the state has only just been
    // built.
    EXPECT_NE(reply.body.find(R"("uptime_secs":0,"api_port":47830,"addresses":[)"), std::string::npos) << reply.body;
    auto status = nlohmann::ordered_json::parse(reply.body);
    EXPECT_EQ(keys_of(status),
        (std::vector<std::string> { "name", "hostname", "version", "daemon_id", "platform", "uptime_secs", "api_port",
            "addresses", "setup_done", "connected_clients", "viiper", "monitor", "notifications", "ha", "pads", "audio",
            "addons", "config_dir", "log_tail" }));
    EXPECT_EQ(keys_of(status["notifications"]),
        (std::vector<std::string> { "enabled", "listening", "count", "unread", "backend", "error", "recent" }));
    EXPECT_EQ(status["ha"].dump(),
        R"({"configured":false,"connected":false,"url":"","entities":0,"last_sync_ms":0,"error":"","favorites":[]})");
    EXPECT_EQ(status["name"], config.name);
    EXPECT_EQ(status["version"], "0.7.7");
    EXPECT_EQ(status["platform"], "linux");
    EXPECT_EQ(status["connected_clients"], 1);
    // Only the last address is compared with a fixed text: the loopback one closes the list.
    EXPECT_EQ(status["addresses"].back(), "http://127.0.0.1:47830");
    EXPECT_EQ(status["config_dir"], (home.config()).string());
}

TEST(StatusSnapshot, LogTailAddonsAndUptime)
{
    trv::test::TempHome home;
    DaemonConfig config = default_config();
    config.addons.enabled = { "clock", "Other" };
    auto state = build_state(config, std::make_shared<EventLog>());

    testing::internal::CaptureStderr();
    // Five more than the tail holds: entries 0 to 4 fall out, and 40 remain, from 5 to 44.
    for (int i = 0; i < 45; ++i)
        state->log->log("info", "entry " + std::to_string(i));
    testing::internal::GetCapturedStderr();
    // Written after the state was built, so the snapshot has to find them itself. A theme of
    // blanks alone counts as none, and empty tile objects still count as tiles. The second id is
    // "other", while the configuration enables "Other".
    trv::test::write_text(home.config() / "addons" / "clock" / "addon.json",
        R"({"id":"clock","name":"A clock","deck":{"theme":"   ","clock":"digital","tiles":[{},{},{}]}})");
    trv::test::write_text(home.config() / "addons" / "other" / "addon.json",
        R"({"id":"other","name":"B other","daemon":{"actions":[{"id":"go","label":"Go","confirm":true}]}})");

    // Whole seconds, cut down: 1.9 s is 1 (a slow machine may be past 2 s by the time it reads the clock).
    auto whole_seconds = [&] {
        auto age = std::chrono::steady_clock::now() - state->started;
        return uint64_t(std::chrono::duration_cast<std::chrono::seconds>(age).count());
    };
    // The age is read before and after the snapshot, and the uptime must lie between the two,
    // which holds however slow the machine is.
    uint64_t before = whole_seconds();
    auto status = status_snapshot(*state);
    EXPECT_GE(status.uptime_secs, before);
    EXPECT_LE(status.uptime_secs, whole_seconds());
    ASSERT_EQ(status.log_tail.size(), 40u);
    EXPECT_EQ(status.log_tail.front().message, "entry 5");
    EXPECT_EQ(status.log_tail.back().message, "entry 44");

    ASSERT_EQ(status.addons.size(), 2u);
    EXPECT_TRUE(status.addons[0].enabled);
    EXPECT_EQ(status.addons[0].tiles, 3u);
    EXPECT_FALSE(status.addons[0].has_theme);
    EXPECT_TRUE(status.addons[0].has_clock);
    EXPECT_FALSE(status.addons[1].enabled) << "ids match byte for byte";
    ASSERT_EQ(status.addons[1].actions.size(), 1u);
    EXPECT_TRUE(status.addons[1].actions[0].confirm);
}

// A VIIPER that accepts and never answers holds only the thread that probes it: the status route and the
// window's status refresh answer from the last probe while the stand-in still holds the probe's
// connection, and neither opens another.
TEST(StatusWithAHungViiper, TheRouteAndTheWindowAnswerWhileTheProbeIsHeld)
{
    using namespace std::chrono_literals;
    trv::test::TempHome home;
    trv::test::FakeViiper hung;
    // Set before anything connects, so the very first probe already hangs.
    hung.set_fault(trv::test::ViiperFault::Silent);
    std::filesystem::create_directories(home.root() / "proc");
    DaemonConfig config = default_config();
    config.viiper.api_addr = hung.address();
    config.viiper.auto_start = false;
    auto state = build_state(config, std::make_shared<EventLog>());
    // Replaces the manager made by build_state before the window exists. The proc directory and
    // key path lie under the temporary home, which keeps the machine's own VIIPER out of the
    // result.
    state->viiper = std::make_shared<ViiperManager>(state->log,
        KeyFileSetup { .daemon_is_root = [] { return false; }, .proc_dir = home.root() / "proc",
            .system_key = home.root() / "etc" / "viiper.key.txt" });

    auto app = build_gui_app(state, std::make_shared<WindowControl>());
    ASSERT_TRUE(hung.wait_for_held_connections(1, 20s)) << "the window's first status starts the probe";
    // The baseline is taken only once the probe is known to be held; earlier, the probe's own
    // connection could be missing from the count.
    size_t accepted = hung.connections();

    auto reply = respond_status(status_snapshot(*state));
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(nlohmann::json::parse(reply.body)["viiper"]["running"], false);
    // Passes the moment at which the refresh falls due instead of sleeping until then.
    EXPECT_TRUE(refresh_status_if_due(*app, app->status_refreshed_at + k_status_refresh));
    EXPECT_FALSE(app->status.viiper.running);

    // A connection still held proves that the probe had not given up meanwhile, so both answers
    // really came during it.
    EXPECT_EQ(hung.held_connections(), 1u) << "both answered while the probe still waits";
    EXPECT_EQ(hung.connections(), accepted) << "neither asked VIIPER itself";
}
