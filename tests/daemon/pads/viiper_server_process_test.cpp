/*
 * Tests how the daemon starts, watches, keys and stops a VIIPER server, both through the manager's
 * functions and through the HTTP routes. The fixture builds a daemon state inside a temporary home
 * and points it at a free local port. A test then either configures a script that becomes a fake
 * server, which the daemon spawns as its own child, or runs a FakeViiper on that port to play a
 * server somebody else started. That difference decides much of the behaviour: the daemon restarts
 * and rekeys its own server but leaves the key file of a foreign one alone. Results are read from
 * replies, log, status, saved configuration and key files.
 */
#include "fake_viiper.hpp"
#include "test_support.hpp"

#include "pads/pads.hpp"
#include "pads/viiper.hpp"
#include "pads/viiper_server_process.hpp"
#include "pairing/lib/auth.hpp"
#include "server/router.hpp"
#include "state.hpp"

#include <csignal>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include "trv_test_paths.hpp"

using namespace trv;
using namespace std::chrono_literals;
using trv::test::FakeViiper;
using trv::test::read_text;

namespace {

// Stored in the configuration and sent as the bearer token by post(), so both sides have to use
// this one constant.
constexpr const char* k_token = "0123456789abcdef0123456789abcdef0123456789abcdef";

// Members are initialised in order: `api_addr` needs `port`, and the paths need `home`. The port
// is chosen before anything listens on it, so that a FakeViiper, the configuration and the
// expected messages agree.
struct ViiperServerFixture : testing::Test {
    trv::test::TempHome home;
    uint16_t port = trv::test::free_tcp_port();
    std::string api_addr = "127.0.0.1:" + std::to_string(port);
    std::filesystem::path args_file = home.root() / "viiper-args";
    std::filesystem::path user_key = home.root() / "config" / "github.com" / "Alia5" / "viiper" / "viiper.key.txt";
    std::shared_ptr<SharedState> state;

    // The configuration has to be complete before build_state takes it over. The manager is
    // replaced afterwards by one whose key paths and proc folder lie in the temporary home;
    // otherwise the key location would depend on the user and the processes of the machine.
    void SetUp() override
    {
        std::filesystem::create_directories(home.root() / "proc");
        DaemonConfig config = default_config();
        config.api_token = k_token;
        config.api_password_hash = hash_password("pass");  // the token counts only once a password is set
        config.viiper.api_addr = api_addr;
        // A test decides for itself when a server starts, so one can be prepared, or an address
        // changed, beforehand.
        config.viiper.auto_start = false;
        state = build_state(std::move(config), std::make_shared<EventLog>());
        // Tests run as root: the daemon is told it is not, so the key stays in the private home.
        state->viiper = std::make_shared<ViiperManager>(state->log,
            KeyFileSetup { .daemon_is_root = [] { return false; }, .proc_dir = home.root() / "proc",
                .system_key = home.root() / "etc" / "viiper.key.txt" });
    }

    // Ends a spawned server even when a test stopped early at a failed ASSERT, so no child is left
    // holding the port.
    void TearDown() override { stop_viiper(manager()); }

    ViiperManager& manager() { return *state->viiper; }
    // Takes a new snapshot at each call, so changes made through a route or directly in the state
    // show up in the next call.
    DaemonConfig config() { return config_snapshot(*state->config); }

    // The configured executable records its arguments, then becomes the fake server. It is not called
    // "viiper": these tests run as root, and a root process of that name would count as a system service
    // to every daemon started meanwhile.
    void add_fake_viiper() { add_executable("echo \"$@\" >> '" + args_file.string() + "'\nexec '" TRV_FAKE_VIIPER_SERVER "' \"$@\""); }

    // Installs the script and makes it the configured executable; a later call would replace the
    // earlier choice. It edits the state in memory and does not save the configuration.
    void add_executable(const std::string& script)
    {
        home.add_tool("viiper-stand-in", script);
        state->config->value.viiper.bin = (home.bin() / "viiper-stand-in").string();
    }

    // Looks for an entry equal to the whole message among the last 200, so a partial text does not
    // match.
    bool logged(const std::string& message) const
    {
        for (auto& entry : log_tail(*state->log, 200))
            if (entry.message == message)
                return true;
        return false;
    }

    // The message for a server that answers but refuses the key. With a password configured, that
    // password is wrong; without one, the user is told to enter it and where the key can be found.
    std::string busy_failure(const std::string& password)
    {
        if (!password.empty())
            return "VIIPER уже слушает " + api_addr + ", но ключ не подошёл. Проверьте пароль VIIPER.";
        return "VIIPER уже слушает " + api_addr + ", но требует авторизацию. Введите пароль VIIPER в этом разделе: ключ лежит в "
            + user_key.string() + " (у службы root его можно прочитать только через sudo cat).";
    }

    // Hands the request straight to the dispatcher, without a socket, as if it came from this
    // computer with a valid token. The reply is complete when the call returns.
    HttpReply post(const std::string& path, const std::string& body)
    {
        auto request = make_test_request("POST", path, body, std::string("127.0.0.1"),
            { { "Authorization", std::string("Bearer ") + k_token } });
        return dispatch_request(*state, request);
    }
};

}  // namespace

// Follows an owned server through its whole life: no key exists at first, so the start creates
// one, spawns the child and waits until it answers with its version.
TEST_F(ViiperServerFixture, StartSpawnsTheServerWithAFreshKeyAndStopEndsIt)
{
    add_fake_viiper();
    auto started = start_viiper(manager(), config());
    ASSERT_TRUE(started.ok()) << started.error();
    // The script appends one line per spawn, so comparing the whole file also proves that the
    // server was started exactly once.
    EXPECT_EQ(read_text(args_file), "server --api.addr=" + api_addr + " --usb.addr=127.0.0.1:3241 --log.level=info\n");
    EXPECT_TRUE(logged("VIIPER запущен: " + (home.bin() / "viiper-stand-in").string() + " server"));
    EXPECT_TRUE(logged("VIIPER готов, версия 0.7.0"));
    EXPECT_TRUE(logged("VIIPER: создан ключ API " + user_key.string()));
    // The generated key is in the file only, never in the configuration nor the log.
    std::string key = read_text(user_key);
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(trv::test::file_mode(user_key), 0600u);
    EXPECT_EQ(config().viiper.password, "");
    for (auto& entry : log_tail(*state->log, 200))
        EXPECT_EQ(entry.message.find(key), std::string::npos) << entry.message;
    // The child itself reports that it runs keyed, which shows that the key file was in place
    // before the spawn.
    EXPECT_TRUE(read_text(home.data() / "viiper.log").find("API server listening on " + api_addr + " (keyed)") != std::string::npos);

    auto status = viiper_status(manager(), config());
    EXPECT_TRUE(status.installed);
    EXPECT_TRUE(status.running);
    EXPECT_EQ(status.version, "0.7.0");
    // True although the configured password is empty: a key found in the file counts as well.
    EXPECT_TRUE(status.password_set);
    EXPECT_EQ(status.key_path, user_key.string());
    EXPECT_FALSE(status.system_service);
    EXPECT_EQ(status.error, "");

    stop_viiper(manager());
    EXPECT_TRUE(logged("Останавливаю VIIPER"));
    EXPECT_FALSE(manager().started);
    // Checked right after the stop with no waiting, so stop_viiper must not return while the
    // server still listens.
    EXPECT_FALSE(viiper_port_open(config().viiper));
    EXPECT_FALSE(viiper_status(manager(), config()).running);
}

TEST_F(ViiperServerFixture, AServerAlreadyAnsweringIsUsedAndNothingIsSpawned)
{
    // Occupies the daemon's port without a key, like a server started by someone else. The script
    // is configured as well, so that an unwanted spawn would leave its arguments file behind.
    FakeViiper running(std::nullopt, port);
    add_fake_viiper();
    auto started = start_viiper(manager(), config());
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_TRUE(logged("VIIPER уже запущен на " + api_addr));
    EXPECT_FALSE(std::filesystem::exists(args_file));
    EXPECT_FALSE(manager().started);
}

// A port in use by a server with another key must not lead to a second server. The failure is
// returned, logged with a "VIIPER: " prefix and kept, so that the status can repeat it.
TEST_F(ViiperServerFixture, AListenerThatRefusesTheKeyFailsTheStartAndBecomesTheStatusError)
{
    FakeViiper other_key(std::string("not-ours"), port);
    add_fake_viiper();
    state->config->value.viiper.password = "s3cret";
    auto started = start_viiper(manager(), config());
    std::string expected = "VIIPER уже слушает " + api_addr + ", но ключ не подошёл. Проверьте пароль VIIPER.";
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), expected);
    EXPECT_FALSE(std::filesystem::exists(args_file));
    EXPECT_TRUE(logged("VIIPER: " + expected));
    auto status = viiper_status(manager(), config());
    EXPECT_FALSE(status.running);
    EXPECT_EQ(status.error, expected);
}

// A missing program is reported to the caller but not kept as the last error, in contrast to a
// server that was started and never answered.
TEST_F(ViiperServerFixture, WithoutAnExecutableTheStartFailsAndNothingIsStored)
{
    state->config->value.viiper.bin = home.root().string();  // a folder, and nothing on PATH nor downloaded
    auto started = start_viiper(manager(), config());
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "VIIPER не установлен: установите его в разделе «VIIPER»");
    EXPECT_EQ(last_viiper_error(manager()), "");
}

TEST_F(ViiperServerFixture, AServerThatNeverAnswersFailsAfterEightSecondsWithTheLogTail)
{
    // Prints six lines with colour codes and carriage returns, then sleeps without listening. The
    // `exec` turns the shell into the sleep, so the process the daemon stops is the sleeping one
    // and no grandchild survives.
    add_executable("for n in 1 2 3 4 5 6; do printf '\\033[32mline %s\\033[0m\\r\\n' $n; done\nexec sleep 60");
    auto begun = std::chrono::steady_clock::now();
    auto started = start_viiper(manager(), config());
    auto took = std::chrono::steady_clock::now() - begun;
    ASSERT_FALSE(started.ok());
    // The lower bound shows that the start used its full eight seconds before giving up; the upper
    // one leaves two seconds for the last attempt and the reading of the log.
    EXPECT_GE(took, 8s);
    EXPECT_LT(took, 10s);
    const std::string& text = started.error();
    EXPECT_TRUE(text.starts_with("VIIPER не ответил за 8 секунд: transport error: ")) << text;
    auto tail = text.substr(text.find('\n') + 1);
    EXPECT_EQ(tail, "line 2\nline 3\nline 4\nline 5\nline 6");  // colour codes stripped
    EXPECT_EQ(last_viiper_error(manager()), text);
    EXPECT_TRUE(manager().started);  // left running, and stop_viiper still ends it
}

// One request has to change three things together: the key file the server reads, the saved
// configuration and the running server, which would otherwise keep its old key.
TEST_F(ViiperServerFixture, PasswordRouteWritesTheKeySavesTheConfigurationAndRestartsARunningServer)
{
    add_fake_viiper();
    ASSERT_TRUE(start_viiper(manager(), config()).ok());
    auto reply = post("/api/v1/viiper/password", R"({"password":" s3cret "})");
    ASSERT_EQ(reply.status, 200u) << reply.body;
    EXPECT_EQ(read_text(user_key), "s3cret");
    EXPECT_EQ(trv::test::file_mode(user_key), 0600u);
    EXPECT_EQ(trv::test::file_mode(user_key.parent_path()), 0700u);
    EXPECT_EQ(load_config().viiper.password, "s3cret");
    // The restarted server read the new key: the status probes it keyed and finds it running.
    std::string spawns = read_text(args_file);
    // One line from the first start and one from the restart; a count of one would mean that the
    // old server was still running with its old key.
    EXPECT_EQ(std::count(spawns.begin(), spawns.end(), '\n'), 2);
    auto status = nlohmann::json::parse(reply.body);
    EXPECT_EQ(status["running"], true);
    EXPECT_EQ(status["password_set"], true);
    for (auto& entry : log_tail(*state->log, 200))
        EXPECT_EQ(entry.message.find("s3cret"), std::string::npos) << entry.message;

    // With no server to restart (a restart would make a fresh key), an empty password removes the file.
    stop_viiper(manager());
    // The route accepts an empty text as a value of its own, meaning removal, and saves the empty
    // password too.
    ASSERT_EQ(post("/api/v1/viiper/password", R"({"password":""})").status, 200u);
    EXPECT_FALSE(std::filesystem::exists(user_key));
    EXPECT_EQ(load_config().viiper.password, "");
}

TEST_F(ViiperServerFixture, PasswordRouteWithoutATextLeavesTheKeyAlone)
{
    ASSERT_EQ(post("/api/v1/viiper/password", R"({"password":"s3cret"})").status, 200u);
    // None of these bodies has a text in the field "password": it is absent, null, a number or
    // spelled with a capital, or the body is no object. Since an empty text removes the key, a
    // missing one must not be taken for it; the key saved above shows whether that happened.
    for (const char* body : { "{}", R"({"password":null})", R"({"password":5})", R"({"Password":""})", "[]", R"("")" }) {
        SCOPED_TRACE(body);
        auto reply = post("/api/v1/viiper/password", body);
        EXPECT_EQ(reply.status, 400u);
        EXPECT_EQ(nlohmann::json::parse(reply.body)["error"], "нужен текст в поле «password» (пустой удаляет ключ VIIPER)");
        EXPECT_EQ(read_text(user_key), "s3cret");
        EXPECT_EQ(load_config().viiper.password, "s3cret");
    }
}

// A file written before addresses were checked, or edited by hand, must not start VIIPER on the network.
TEST_F(ViiperServerFixture, StartUpPutsAStoredAddressOffThisComputerBackToItsDefault)
{
    state->config->value.viiper.api_addr = "0.0.0.0:3242";
    state->config->value.viiper.usb_addr = "[::1]:3241";
    // The first address accepts connections from the network and is put back to its default, while
    // [::1] is already local and stays as it was. Both are set directly in the state, which skips
    // the checks of the routes.
    start_viiper_services(*state);
    EXPECT_EQ(config().viiper.api_addr, "127.0.0.1:3242");
    EXPECT_EQ(config().viiper.usb_addr, "[::1]:3241");
    // Comparing the whole configuration shows that the correction was written to disk and that no
    // other setting was lost or changed on the way.
    EXPECT_EQ(load_config(), config()) << "saved whole";
    EXPECT_TRUE(logged("api_addr «0.0.0.0:3242»: VIIPER слушает только адреса этого компьютера: 127.x.x.x:порт или [::1]:порт"
                       " → 127.0.0.1:3242"));
}

TEST_F(ViiperServerFixture, ActionRouteStartsStopsAndRefusesUnknownActions)
{
    add_fake_viiper();
    auto started = post("/api/v1/viiper/action", R"({"action":"start"})");
    ASSERT_EQ(started.status, 200u) << started.body;
    EXPECT_EQ(nlohmann::json::parse(started.body)["version"], "0.7.0");
    auto stopped = post("/api/v1/viiper/action", R"({"action":"stop"})");
    ASSERT_EQ(stopped.status, 200u);
    EXPECT_EQ(nlohmann::json::parse(stopped.body)["running"], false);
    // A body without "action" is valid JSON, so it reaches the action check with an empty name,
    // and the message ends after the colon. The broken body below fails earlier, while being
    // parsed, and gives 400 instead of 500.
    auto unknown = post("/api/v1/viiper/action", R"({"other":1})");
    EXPECT_EQ(unknown.status, 500u);
    EXPECT_EQ(unknown.body, R"({"error":"неизвестное действие: "})");
    EXPECT_EQ(post("/api/v1/viiper/action", "{").status, 400u);
}

// A VIIPER that answers 401 needs a password, whether or not one is installed here: every path that
// meets it says so, none calls it missing.
TEST_F(ViiperServerFixture, ARunningViiperThatRefusesTheKeyGetsThePasswordHintOnEveryPath)
{
    state->config->value.viiper.bin = home.root().string();  // a folder: nothing is installed
    FakeViiper running(std::string("theirs"), port);
    running.set_require_auth(true);
    // Runs the same paths with no password and with a wrong one, as the two have different
    // messages. Creating a pad, starting, restarting and asking for the status must agree on the
    // text.
    for (std::string password : { "", "wrong" }) {
        SCOPED_TRACE(password.empty() ? "no key known" : "a wrong key");
        state->config->value.viiper.password = password;
        std::string failure = busy_failure(password);
        auto created = create_pad(manager(), config(), "x", PadKind::Xbox360);
        ASSERT_FALSE(created.ok());
        EXPECT_EQ(created.error(), failure);
        // A restart must report the refusal as well and not say that VIIPER is not installed,
        // which would also be true here but would mislead the user.
        for (const char* action : { "start", "restart" }) {
            SCOPED_TRACE(action);
            auto reply = post("/api/v1/viiper/action", std::string(R"({"action":")") + action + "\"}");
            EXPECT_EQ(reply.status, 500u);
            EXPECT_EQ(nlohmann::json::parse(reply.body)["error"], failure);
        }
        EXPECT_EQ(viiper_status(manager(), config()).error, failure);
    }
}

// VIIPER reads its key file once at start and keeps the key: a VIIPER the daemon did not start goes on
// with the key it read, so its file is never replaced nor removed, and its pads stay.
TEST_F(ViiperServerFixture, TheKeyFileOfAViiperTheDaemonDidNotStartIsLeftAlone)
{
    trv::test::write_text(user_key, "theirs");
    auto old_key = user_key.string() + ".old";
    // Runs inside the test and not as a child of the manager, so to the daemon it is a foreign
    // server. It holds the key that is also in the file.
    FakeViiper running(std::string("theirs"), port);

    // A wrong configured password must not be written over the file at start-up. It is cleared
    // again afterwards, so that the pad below connects with the key from the file.
    state->config->value.viiper.password = "wrong";
    start_viiper_services(*state);
    EXPECT_EQ(read_text(user_key), "theirs") << "start-up";
    state->config->value.viiper.password = "";

    ASSERT_TRUE(create_pad(manager(), config(), "kept", PadKind::Xbox360).ok());
    // Waits for the pad's stream to be open on the server's side before the cases begin; the later
    // checks for one open stream would otherwise race with the connection.
    ASSERT_TRUE(running.wait_for_open_streams(1, 10s));
    const std::string hint = "VIIPER на " + api_addr + " запущен не демоном и не принял этот пароль; его ключ в " + user_key.string()
        + " не тронут. Чтобы сменить ключ, перезапустите тот VIIPER с новым ключом, затем введите его здесь.";
    struct Case {
        const char* name;
        const char* body;
        unsigned status;
        std::string stored;  // the configured password afterwards
    };
    // The cases share one server and run in order. A key the server refuses gives 409 and leaves
    // the stored password empty; an empty password is saved but does not remove the file; " theirs
    // " is trimmed, accepted and saved.
    const Case k_cases[] = {
        { "a key it does not take", R"({"password":"n3w"})", 409, "" },
        { "an empty password", R"({"password":""})", 200, "" },
        { "the key it runs with", R"({"password":" theirs "})", 200, "theirs" },
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        auto reply = post("/api/v1/viiper/password", c.body);
        EXPECT_EQ(reply.status, c.status) << reply.body;
        if (c.status == 409)
            EXPECT_EQ(nlohmann::json::parse(reply.body)["error"], hint);
        else
            EXPECT_EQ(nlohmann::json::parse(reply.body)["running"], true);
        EXPECT_EQ(read_text(user_key), "theirs");
        // Even an old copy would mean that the file had been replaced, perhaps by the same text,
        // which reading the key alone would not reveal.
        EXPECT_FALSE(std::filesystem::exists(old_key));
        EXPECT_EQ(load_config().viiper.password, c.stored);
        EXPECT_EQ(list_pads(manager()).size(), 1u);
        // The stream has to be open still, since a restart or a reconnect with another key would
        // have taken the pad away.
        EXPECT_EQ(running.open_streams(), 1u);
    }
}

// The daemon's own server, or no key at all, is the daemon's to key; a replaced key is kept beside.
TEST_F(ViiperServerFixture, AReplacedKeyFileIsKeptBesideAsOld)
{
    auto old_key = std::filesystem::path(user_key.string() + ".old");
    trv::test::write_text(user_key, "earlier");
    // Differs from the key already in the file. As no server is running, the start may write the
    // configured password there, and "earlier" moves to the old file.
    state->config->value.viiper.password = "configured";
    add_fake_viiper();
    ASSERT_TRUE(start_viiper(manager(), config()).ok());
    EXPECT_EQ(read_text(user_key), "configured");
    EXPECT_EQ(read_text(old_key), "earlier");
    EXPECT_EQ(trv::test::file_mode(old_key), 0600u);

    ASSERT_EQ(post("/api/v1/viiper/password", R"({"password":"n3w"})").status, 200u);
    EXPECT_EQ(read_text(user_key), "n3w");
    // There is one kept copy and each change overwrites it: "earlier" is gone now, and
    // "configured", the key just replaced, has taken its place.
    EXPECT_EQ(read_text(old_key), "configured");
    EXPECT_TRUE(viiper_status(manager(), config()).running) << "the own server restarted with the new key";

    stop_viiper(manager());
    ASSERT_EQ(post("/api/v1/viiper/password", R"({"password":""})").status, 200u);
    EXPECT_FALSE(std::filesystem::exists(user_key));
    // Removal keeps a copy just as replacement does, so the last key can be recovered after the
    // password has been cleared.
    EXPECT_EQ(read_text(old_key), "n3w");
    EXPECT_EQ(trv::test::file_mode(old_key), 0600u);
}

// The daemon's own server is reaped as soon as it dies, and the status says how it ended, in the user's
// language, until it runs again.
TEST_F(ViiperServerFixture, AnOwnServerThatDiesIsReapedAtOnceAndTheStatusSaysHowItEnded)
{
    add_fake_viiper();
    struct Case {
        const char* lang;
        int signal;
        std::string error;
    };
    const Case k_cases[] = {
        { "ru", SIGKILL, "VIIPER завершился: сигнал 9" },
        { "en", SIGTERM, "VIIPER exited: signal 15" },
        { "uk", SIGKILL, "VIIPER завершився: сигнал 9" },
    };
    // The next case starts a server again after the previous one was killed, so the manager must
    // also recover from a dead child. The language is set before the start, and the status text
    // has to follow it.
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.lang);
        state->config->value.lang = c.lang;
        ASSERT_TRUE(start_viiper(manager(), config()).ok());
        pid_t pid = 0;
        {
            // The child is shared with the daemon's own threads, so its pid is read under the
            // mutex. The block ends before the kill, leaving the lock free while the daemon deals
            // with the death.
            std::lock_guard lock(manager().server.mutex);
            ASSERT_TRUE(manager().server.child.has_value());
            pid = manager().server.child->pid();
        }
        ASSERT_EQ(::kill(pid, c.signal), 0);
        auto entry = std::filesystem::path("/proc") / std::to_string(pid);
        // Waits up to five seconds, 250 times 20 ms. A dead process keeps its /proc entry until
        // its parent has collected it, so the entry vanishing proves the reaping and not just the
        // death. This comes before viiper_status is called, so the status call cannot be what
        // reaps it.
        for (int i = 0; i < 250 && std::filesystem::exists(entry); ++i)
            std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(std::filesystem::exists(entry)) << "left a zombie";
        auto status = viiper_status(manager(), config());
        EXPECT_FALSE(status.running);
        EXPECT_EQ(status.error, c.error);
    }
    EXPECT_TRUE(logged("VIIPER завершился: сигнал 9"));
    // A successful start has to clear the stored ending; otherwise a healthy server would go on
    // showing the signal that ended the one before it.
    ASSERT_TRUE(start_viiper(manager(), config()).ok());
    EXPECT_EQ(viiper_status(manager(), config()).error, "");
}
