// The daemon binary runs VIIPER as a new user would have it: a `viiper` on PATH (here a script that
// becomes the fake server), the key file beside the user's configuration, the API driven with curl.
// Under root the daemon runs as user 65534, so it keeps to the private home and never reaches /etc.
#include "test_support.hpp"

#include "pairing/lib/auth.hpp"
#include "trv/process.hpp"

#include <csignal>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include "trv_test_paths.hpp"

using namespace std::chrono_literals;
using trv::test::DaemonProcess;
using trv::test::TempHome;

namespace {

// start() writes this into daemon.toml as api_token and call() sends it as the bearer token, so
// both have to use the same constant.
constexpr const char* k_token = "0123456789abcdef0123456789abcdef0123456789abcdef";

// Gives each test a private home, its own ports and one daemon process. The paths are built from
// m_home, so it has to be declared before them, and m_daemon comes last so that the process object
// is destroyed while the home still exists.
class ViiperE2e : public testing::Test {
protected:
    TempHome m_home;
    // The port after this one becomes input_port, so a pair of neighbouring ports is needed, not
    // just one.
    uint16_t m_port = trv::test::free_tcp_port(true);
    uint16_t m_viiper_port = trv::test::free_tcp_port();
    std::filesystem::path m_args = m_home.root() / "viiper-args";
    std::filesystem::path m_key = m_home.root() / "config" / "github.com" / "Alia5" / "viiper" / "viiper.key.txt";
    std::unique_ptr<DaemonProcess> m_daemon;

    // Puts the `viiper` script and daemon.toml in place before launching, because the daemon may
    // autostart VIIPER straight away. It returns once the daemon reports that it runs in the
    // background; VIIPER itself may still be starting, which is what wait_until_running() is for.
    void start(const std::string& viiper_section, std::string api_addr = {})
    {
        if (api_addr.empty())
            api_addr = "127.0.0.1:" + std::to_string(m_viiper_port);
        // Each launch appends one line of arguments, so m_args shows both how often VIIPER was
        // started and with what. The exec replaces the shell with the fake server, so a signal to
        // the launched process reaches the server and not a wrapper.
        m_home.add_tool("viiper", "echo \"$@\" >> '" + m_args.string() + "'\nexec '" TRV_FAKE_VIIPER_SERVER "' \"$@\"");
        // Top-level keys come before the [viiper] header because TOML assigns every key after a
        // header to that table. For the same reason viiper_section can simply be appended at the
        // end.
        trv::test::write_text(m_home.config() / "daemon.toml",
            "api_port = " + std::to_string(m_port) + "\ninput_port = " + std::to_string(m_port + 1)
                + "\napi_token = \"" + k_token + "\"\napi_password_hash = \"" + trv::hash_password("pass") + "\"\nsetup_done = true\n\n[viiper]\napi_addr = \"" + api_addr + "\"\n" + viiper_section);
        auto launcher = trv::test::unprivileged_launcher(m_home.root());
        m_daemon = std::make_unique<DaemonProcess>(std::vector<std::string> { "--headless" }, m_home.root() / "out",
            std::map<std::string, std::string> {}, launcher);
        ASSERT_TRUE(m_daemon->wait_for_output("torvaline работает в фоне", 10s)) << m_daemon->err();
    }

    // Also runs after a failed assertion, so m_daemon may still be null. Every test that launched
    // a daemon thereby also checks that SIGTERM ends it with exit code 0 within five seconds.
    void TearDown() override
    {
        if (m_daemon) {
            m_daemon->signal(SIGTERM);
            EXPECT_EQ(m_daemon->wait(5s), std::optional<int>(0));
        }
    }

    // Sends one authorised request with curl and returns the HTTP status with the parsed body.
    // Status 0 with a null body means curl failed or printed no newline; a body that is not JSON
    // comes back as a discarded value instead of an exception.
    std::pair<int, nlohmann::json> call(const std::string& method, const std::string& path, const std::string& body = "")
    {
        std::vector<std::string> args { "-sS", "-X", method, "--max-time", "15", "-w", "\n%{http_code}",
            "-H", std::string("Authorization: Bearer ") + k_token };
        if (!body.empty())
            args.insert(args.end(), { "--data-binary", body });
        args.push_back("http://127.0.0.1:" + std::to_string(m_port) + path);
        auto output = trv::run_process(trv::RunOptions { .program = "curl", .args = args });
        if (!output.ok() || output->out.rfind('\n') == std::string::npos)
            return { 0, nullptr };
        // curl's -w option puts the status on a line of its own after the body, so the last
        // newline is the border even if the body has newlines too: {"running":true}, newline, 200
        // gives 200 and the object.
        size_t split = output->out.rfind('\n');
        return { std::stoi(output->out.substr(split + 1)), nlohmann::json::parse(output->out.substr(0, split), nullptr, false) };
    }

    // Asks up to 100 times with 100 ms between, so it waits about ten seconds plus the time of the
    // calls. The status is tested first, which keeps the null body of a failed call from being
    // looked into.
    bool wait_until_running(bool running)
    {
        for (int i = 0; i < 100; ++i) {
            if (auto [status, body] = call("GET", "/api/v1/viiper"); status == 200 && body["running"] == running)
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    std::string daemon_log() { return trv::test::read_text(m_home.data() / "daemon.log"); }
};

}  // namespace

TEST_F(ViiperE2e, StartUpWritesTheKeyAndAutostartsThenTheApiStopsStartsAndChangesThePassword)
{
    start("auto_start = true\npassword = \"s3cret\"\n");
    ASSERT_TRUE(wait_until_running(true)) << daemon_log();
    EXPECT_EQ(trv::test::read_text(m_key), "s3cret");
    EXPECT_EQ(trv::test::file_mode(m_key), 0600u);
    auto [status, viiper] = call("GET", "/api/v1/viiper");
    EXPECT_EQ(viiper["version"], "0.7.0");
    EXPECT_EQ(viiper["key_path"], m_key.string());
    EXPECT_EQ(viiper["system_service"], false);

    auto [stopped_status, stopped] = call("POST", "/api/v1/viiper/action", R"({"action":"stop"})");
    EXPECT_EQ(stopped_status, 200);
    EXPECT_EQ(stopped["running"], false);
    auto [started_status, started] = call("POST", "/api/v1/viiper/action", R"({"action":"start"})");
    EXPECT_EQ(started_status, 200) << started.dump();
    EXPECT_EQ(started["running"], true);
    // Two equal lines are expected: one from the autostart and one from the start action. The stop
    // in between adds none. The file is read before the password change so that nothing done there
    // can affect the count.
    std::string line = "server --api.addr=127.0.0.1:" + std::to_string(m_viiper_port) + " --usb.addr=127.0.0.1:3241 --log.level=info\n";
    EXPECT_EQ(trv::test::read_text(m_args), line + line);

    // The blanks around the new password must be gone in both places it is stored, the key file
    // and daemon.toml, and VIIPER must be running when the call returns.
    auto [password_status, after] = call("POST", "/api/v1/viiper/password", R"({"password":" n3w "})");
    EXPECT_EQ(password_status, 200) << after.dump();
    EXPECT_EQ(after["running"], true);
    EXPECT_EQ(trv::test::read_text(m_key), "n3w");
    EXPECT_NE(trv::test::read_text(m_home.config() / "daemon.toml").find("password = \"n3w\""), std::string::npos);
    std::string log = daemon_log();
    EXPECT_NE(log.find("VIIPER готов, версия 0.7.0"), std::string::npos) << log;
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
    EXPECT_EQ(log.find("n3w"), std::string::npos);
}

TEST_F(ViiperE2e, WithoutAutostartNothingRunsUntilAsked)
{
    start("auto_start = false\n");
    // That something does not happen cannot be polled for, so the test gives an unwanted autostart
    // a fixed time to show itself. The script writes m_args before anything else, so a missing
    // file means it was never run.
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(std::filesystem::exists(m_args));
    auto [status, viiper] = call("GET", "/api/v1/viiper");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(viiper["running"], false);
    EXPECT_EQ(viiper["installed"], true);
    EXPECT_EQ(viiper["error"], "");
}

// A configuration that would start VIIPER on every network is mended at start-up (the rest of the file
// kept), and the API refuses to write one.
TEST_F(ViiperE2e, AnAddressOffThisComputerIsReplacedAtStartAndRefusedOverTheApi)
{
    // The replacement drops the configured port as well as the host, so m_viiper_port plays no
    // part after this and the server is expected on 3242.
    start("auto_start = true\npassword = \"s3cret\"\n", "0.0.0.0:" + std::to_string(m_viiper_port));
    ASSERT_TRUE(wait_until_running(true)) << daemon_log();
    const std::string line = "server --api.addr=127.0.0.1:3242 --usb.addr=127.0.0.1:3241 --log.level=info\n";
    EXPECT_EQ(trv::test::read_text(m_args), line);
    std::string stored = trv::test::read_text(m_home.config() / "daemon.toml");
    for (std::string kept : { std::string("api_addr = \"127.0.0.1:3242\""), std::string("password = \"s3cret\""),
             "api_token = \"" + std::string(k_token) + "\"", std::string("setup_done = true") })
        EXPECT_NE(stored.find(kept), std::string::npos) << kept << "\n" << stored;
    EXPECT_NE(daemon_log().find("api_addr «0.0.0.0:" + std::to_string(m_viiper_port) + "»: VIIPER слушает только адреса этого "
                                "компьютера: 127.x.x.x:порт или [::1]:порт → 127.0.0.1:3242"),
        std::string::npos)
        << daemon_log();

    auto [refused, error] = call("PATCH", "/api/v1/config", R"({"viiper":{"api_addr":"0.0.0.0:3242","usb_addr":"0.0.0.0:3241"}})");
    EXPECT_EQ(refused, 400) << error.dump();
    // A restart makes the daemon build the arguments again. A second line equal to the first shows
    // that the refused addresses did not reach the settings in use.
    auto [restarted, status] = call("POST", "/api/v1/viiper/action", R"({"action":"restart"})");
    EXPECT_EQ(restarted, 200) << status.dump();
    EXPECT_EQ(trv::test::read_text(m_args), line + line);
}
