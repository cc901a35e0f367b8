// The gamepads page's actions on a window record without a window: the VIIPER key and source saves,
// the create and remove jobs (the one-time secret stays out of toasts and the log) and quick repeated
// VIIPER starts, which must leave one server.
#include "gui/actions.hpp"
#include "gui/app.hpp"
#include "pads/page/gamepads_actions.hpp"
#include "gui/pages/setup_flow.hpp"
#include "pairing/lib/auth.hpp"
#include "server/router.hpp"
#include "gui/window.hpp"
#include "state.hpp"
#include "fake_viiper.hpp"
#include "test_support.hpp"
#include "pads/viiper_server_process.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>
#include "trv_test_paths.hpp"

namespace trv {
namespace {

using namespace std::chrono_literals;

class GamepadsActionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(home.root() / "proc");
        DaemonConfig config = default_config();
        config.viiper.api_addr = "127.0.0.1:" + std::to_string(port);
        config.viiper.auto_start = false;
        state = build_state(std::move(config), std::make_shared<EventLog>());
        // Tests run as root: the daemon is told it is not, so the key stays in the private home.
        state->viiper = std::make_shared<ViiperManager>(state->log,
            KeyFileSetup { .daemon_is_root = [] { return false; }, .proc_dir = home.root() / "proc",
                .system_key = home.root() / "etc" / "viiper.key.txt" });
        app = build_gui_app(state, std::make_shared<WindowControl>());
    }

    void TearDown() override { stop_viiper(*state->viiper); }

    // Applies job results until `count` have arrived (or 20 s passed).
    size_t apply_results(size_t count)
    {
        size_t applied = 0;
        for (auto end = std::chrono::steady_clock::now() + 20s; applied < count && std::chrono::steady_clock::now() < end;) {
            if (auto step = app->job_rx->try_receive()) {
                (*step)(*app);
                ++applied;
            } else {
                std::this_thread::sleep_for(20ms);
            }
        }
        return applied;
    }

    void expect_toast(const std::string& message, bool success)
    {
        ASSERT_TRUE(app->toast.has_value());
        EXPECT_EQ(app->toast->message, message);
        EXPECT_EQ(app->toast->success, success);
    }

    DaemonConfig config() { return config_snapshot(*state->config); }

    test::TempHome home;
    uint16_t port = test::free_tcp_port();
    std::filesystem::path user_key = home.root() / "config" / "github.com" / "Alia5" / "viiper" / "viiper.key.txt";
    std::shared_ptr<SharedState> state;
    std::unique_ptr<GuiApp> app;
};

// Live processes (not zombies) whose command line holds `needle`.
size_t processes_with_argument(const std::string& needle)
{
    size_t found = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        std::string text((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        std::ifstream stat(entry.path() / "stat");
        std::string status((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        bool zombie = status.find(") Z ") != std::string::npos;
        if (!zombie && text.find(needle) != std::string::npos)
            ++found;
    }
    return found;
}

TEST_F(GamepadsActionsTest, PasswordSaveWritesTheTrimmedKeyAndKeepsTheField)
{
    app->pages.gamepads.viiper_password.text = "  s3cret  ";
    save_viiper_password(*app);
    ASSERT_EQ(apply_results(1), 1u);
    expect_toast("пароль viiper сохранён", true);
    EXPECT_EQ(test::read_text(user_key), "s3cret");
    EXPECT_EQ(test::file_mode(user_key), 0600u);
    EXPECT_EQ(config().viiper.password, "s3cret");
    EXPECT_EQ(app->pages.gamepads.viiper_password.text, "  s3cret  ");
    for (const LogEntry& entry : log_tail(*state->log, 100))
        EXPECT_EQ(entry.message.find("s3cret"), std::string::npos) << entry.message;

    app->toast.reset();
    app->pages.gamepads.viiper_password.text = " ";
    save_viiper_password(*app);
    ASSERT_EQ(apply_results(1), 1u);
    expect_toast("пароль viiper сохранён", true);
    EXPECT_FALSE(std::filesystem::exists(user_key));
    EXPECT_EQ(config().viiper.password, "");
}

// A VIIPER the daemon did not start keeps its key file: the window stores a password only when that server
// takes it, and otherwise says to restart that VIIPER.
TEST_F(GamepadsActionsTest, PasswordSaveLeavesTheKeyFileOfAViiperTheDaemonDidNotStart)
{
    test::write_text(user_key, "theirs");
    test::FakeViiper running(std::string("theirs"), port);
    app->pages.gamepads.viiper_password.text = "n3w";
    save_viiper_password(*app);
    ASSERT_EQ(apply_results(1), 1u);
    expect_toast("VIIPER на 127.0.0.1:" + std::to_string(port) + " запущен не демоном и не принял этот пароль; его ключ в " + user_key.string()
            + " не тронут. Чтобы сменить ключ, перезапустите тот VIIPER с новым ключом, затем введите его здесь.",
        false);
    EXPECT_EQ(config().viiper.password, "");

    app->toast.reset();
    app->pages.gamepads.viiper_password.text = " theirs ";
    save_viiper_password(*app);
    ASSERT_EQ(apply_results(1), 1u);
    expect_toast("пароль viiper сохранён", true);
    EXPECT_EQ(config().viiper.password, "theirs");
    EXPECT_EQ(test::read_text(user_key), "theirs");
    EXPECT_FALSE(std::filesystem::exists(user_key.string() + ".old"));
}

TEST_F(GamepadsActionsTest, SourceSaveRefusesWhatDoesNotParseAndStoresAnEmptyField)
{
    app->pages.gamepads.viiper_source.text = "example.org";
    save_viiper_source(*app);
    ASSERT_TRUE(app->toast.has_value());
    EXPECT_FALSE(app->toast->success);
    EXPECT_EQ(config().viiper.source, "");

    save_config_change(*app, [](DaemonConfig& c) { c.viiper.source = "https://git.example.org/me/viiper"; });
    app->pages.gamepads.viiper_source.text = "   ";
    save_viiper_source(*app);
    expect_toast("источник · github.com · Alia5/VIIPER", true);
    EXPECT_EQ(config().viiper.source, "");
}

TEST_F(GamepadsActionsTest, CreateSendsTheDefaultNameAndTheSecretOnlyReachesTheBox)
{
    test::FakeViiper viiper(std::nullopt, port);
    create_pad_from_window(*app);
    expect_toast("создаю пад…", true);
    ASSERT_EQ(apply_results(1), 1u);
    expect_toast("пад «steam deck 1» создан", true);
    ASSERT_TRUE(app->pages.gamepads.created_pad.has_value());
    const std::string secret = app->pages.gamepads.created_pad->udp_secret;
    EXPECT_EQ(secret.size(), 32u);
    EXPECT_TRUE(app->pages.gamepads.created_pad_secret_visible);
    for (const LogEntry& entry : log_tail(*state->log, 200))
        EXPECT_EQ(entry.message.find(secret), std::string::npos) << entry.message;

    // A second pad replaces the box; a typed name is sent trimmed and the field empties.
    app->status = status_snapshot(*state);
    app->pages.gamepads.new_pad_name = "  Pad  ";
    create_pad_from_window(*app);
    ASSERT_EQ(apply_results(1), 1u);
    EXPECT_EQ(app->pages.gamepads.created_pad->info.name, "Pad");
    EXPECT_NE(app->pages.gamepads.created_pad->udp_secret, secret);
    EXPECT_TRUE(app->pages.gamepads.new_pad_name.empty());

    std::string id = app->pages.gamepads.created_pad->info.id;
    remove_pad_from_window(*app, id);
    ASSERT_EQ(apply_results(1), 1u);
    expect_toast("пад удалён", true);
    remove_pad_from_window(*app, id);
    ASSERT_EQ(apply_results(1), 1u);
    expect_toast("пад не найден", false);
    EXPECT_TRUE(app->pages.gamepads.created_pad.has_value()) << "the box stays until it is closed";
}

TEST_F(GamepadsActionsTest, QuickRepeatedStartsAndRestartsLeaveOneServer)
{
    std::filesystem::path args = home.root() / "viiper-args";
    // Not called "viiper": a root process of that name would count as a system service elsewhere.
    home.add_tool("viiper-stand-in", "echo \"$@\" >> '" + args.string() + "'\nexec '" TRV_FAKE_VIIPER_SERVER "' \"$@\"");
    save_config_change(*app, [&](DaemonConfig& c) { c.viiper.bin = (home.bin() / "viiper-stand-in").string(); });
    const std::string argument = "--api.addr=127.0.0.1:" + std::to_string(port);

    start_viiper_async(*app, false);
    start_viiper_async(*app, false);
    ASSERT_EQ(apply_results(2), 2u);
    expect_toast("viiper запущен", true);
    EXPECT_EQ(test::read_text(args).size(), test::read_text(args).find('\n') + 1) << "one spawn: " << test::read_text(args);
    EXPECT_EQ(processes_with_argument(argument), 1u);

    start_viiper_async(*app, true);
    start_viiper_async(*app, true);
    ASSERT_EQ(apply_results(2), 2u);
    expect_toast("viiper запущен", true);
    EXPECT_EQ(processes_with_argument(argument), 1u);
    EXPECT_TRUE(viiper_status(*state->viiper, config()).running);
}

// The route, the page and the wizard set the VIIPER password through one command: each of its three
// outcomes leaves the same settings and key file and says the same thing, whoever asked.
TEST_F(GamepadsActionsTest, EveryCallerOfTheVIIPERPasswordGetsTheSameOutcome)
{
    struct Said {
        bool success;
        std::string text;
    };
    auto through_route = [&](const std::string& typed) {
        auto request = make_test_request("POST", "/api/v1/viiper/password", nlohmann::json { { "password", typed } }.dump(),
            std::string("127.0.0.1"), { { "Authorization", "Bearer " + config().api_token } });
        auto reply = dispatch_request(*state, request);
        auto body = nlohmann::json::parse(reply.body);
        return Said { reply.status == 200, reply.status == 200 ? std::string() : body["error"].get<std::string>() };
    };
    auto through_page = [&](const std::string& typed) {
        app->toast.reset();
        app->pages.gamepads.viiper_password.text = typed;
        save_viiper_password(*app);
        EXPECT_EQ(apply_results(1), 1u);
        return Said { app->toast->success, app->toast->success ? std::string() : app->toast->message };
    };
    auto through_wizard = [&](const std::string& typed) {
        app->toast.reset();
        app->pages.wizard.viiper_password.text = typed;
        wizard_save_viiper_password(*app);
        EXPECT_EQ(apply_results(1), 1u);
        return Said { app->toast->success, app->toast->success ? std::string() : app->toast->message };
    };
    const std::pair<const char*, std::function<Said(const std::string&)>> callers[] = {
        { "route", through_route }, { "page", through_page }, { "wizard", through_wizard } };
    const auto old_key = std::filesystem::path(user_key.string() + ".old");
    // The route's token is valid only once a pairing password is set.
    ASSERT_TRUE(change_config_and_save(*state->config, [](DaemonConfig& c) { c.api_password_hash = hash_password("pass"); }).ok());

    for (const auto& [caller, set] : callers) {
        SCOPED_TRACE(caller);
        // Saved: the settings and the key file hold it.
        std::filesystem::remove_all(old_key);
        test::write_text(user_key, "earlier");
        ASSERT_TRUE(change_config_and_save(*state->config, [](DaemonConfig& c) { c.viiper.password = "earlier"; }).ok());
        auto saved = set(" n3w ");
        EXPECT_TRUE(saved.success) << saved.text;
        EXPECT_EQ(config().viiper.password, "n3w");
        EXPECT_EQ(test::read_text(user_key), "n3w");

        // The key file cannot be written (a folder where its old copy goes): the settings hold the
        // password, as the text says, and the key file is as it was.
        std::filesystem::remove(old_key);
        std::filesystem::create_directories(old_key);
        auto unwritten = set("other");
        EXPECT_FALSE(unwritten.success);
        EXPECT_TRUE(unwritten.text.starts_with("не удалось записать " + old_key.string())) << unwritten.text;
        EXPECT_NE(unwritten.text.find("Пароль сохранён в настройках демона"), std::string::npos) << unwritten.text;
        EXPECT_EQ(config().viiper.password, "other");
        EXPECT_EQ(test::read_text(user_key), "n3w");
        std::filesystem::remove_all(old_key);

        // A VIIPER the daemon did not start refuses it: nothing is stored.
        test::write_text(user_key, "theirs");
        {
            test::FakeViiper running(std::string("theirs"), port);
            auto refused = set("mine");
            EXPECT_FALSE(refused.success);
            EXPECT_TRUE(refused.text.starts_with("VIIPER на 127.0.0.1:" + std::to_string(port) + " запущен не демоном")) << refused.text;
            EXPECT_EQ(config().viiper.password, "other");
            EXPECT_EQ(test::read_text(user_key), "theirs");
        }
    }
}

}  // namespace
}  // namespace trv
