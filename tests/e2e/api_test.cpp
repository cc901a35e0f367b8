// The HTTP API of the real binary, driven with curl over 127.0.0.1.
#include "fake_home_assistant.hpp"
#include "test_support.hpp"

#include "pairing/lib/auth.hpp"
#include "trv/process.hpp"

#include <csignal>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

using namespace std::chrono_literals;
using trv::test::DaemonProcess;
using trv::test::TempHome;

namespace {

// Status stays 0 when curl fails or its output has no end of headers, so a comparison with a real
// HTTP status fails instead of the parsing.
struct Response {
    int status = 0;
    std::vector<std::string> header_names;  // in the order sent, lower case
    std::string body;
};

class ApiTest : public testing::Test {
protected:
    // Starts the daemon on fresh ports and returns once the API answers. `config_extra` goes
    // before the [viiper] header, so plain keys in it stay at the top level of the TOML file.
    void start(const std::string& config_extra = "")
    {
        m_port = trv::test::free_tcp_port(true);
        trv::test::write_text(m_home.config() / "daemon.toml",
            "api_port = " + std::to_string(m_port) + "\ninput_port = " + std::to_string(m_port + 1) + "\n" + config_extra
                + "\n[viiper]\nauto_start = false\n");  // a viiper on the developer's PATH is never started
        m_daemon = std::make_unique<DaemonProcess>(std::vector<std::string> { "--headless" }, m_home.root() / "out");
        ASSERT_TRUE(m_daemon->wait_for_output("torvaline работает в фоне", 10s)) << m_daemon->err();
        // The output line alone doesn't prove that the API answers yet. Up to 50 pings with 50 ms
        // pauses wait about 2.5 s plus the time of the calls; after that the test goes on and its
        // own checks fail.
        for (int i = 0; i < 50 && call("GET", "/api/v1/ping").status != 200; ++i)
            std::this_thread::sleep_for(50ms);
    }

    // Makes an orderly exit with code 0 part of every test here. The pointer is empty if start()
    // stopped before creating the process.
    void TearDown() override
    {
        if (m_daemon) {
            m_daemon->signal(SIGTERM);
            EXPECT_EQ(m_daemon->wait(5s), std::optional<int>(0));
        }
    }

    // Sends one request with curl and splits its raw output into status, header names and body. No
    // Content-Type is added, so JSON bodies go out under curl's default form type unless a test
    // passes the header.
    Response call(const std::string& method, const std::string& path, const std::string& body = "",
        const std::vector<std::string>& headers = {})
    {
        // "-i" puts the response headers into standard output ahead of the body, which the parsing
        // below depends on; "-sS" drops the progress meter but keeps error messages.
        std::vector<std::string> args { "-sS", "-i", "-X", method, "--max-time", "10" };
        for (auto& header : headers) {
            args.push_back("-H");
            args.push_back(header);
        }
        // An empty body leaves the option out, so such a POST carries no data. "--data-binary"
        // sends the bytes unchanged, except that a body starting with "@" would be taken as a file
        // name.
        if (!body.empty()) {
            args.push_back("--data-binary");
            args.push_back(body);
        }
        args.push_back("http://127.0.0.1:" + std::to_string(m_port) + path);
        auto output = trv::run_process(trv::RunOptions { .program = "curl", .args = args });
        Response response;
        if (!output.ok())
            return response;
        std::string raw = output->out;
        // The first empty line ends the headers; later ones belong to the body.
        size_t split = raw.find("\r\n\r\n");
        if (split == std::string::npos)
            return response;
        std::istringstream head(raw.substr(0, split));
        std::string line;
        std::getline(head, line);
        // In "HTTP/1.1 200 OK" the first space is at index 8, so three characters from index 9
        // give 200.
        response.status = std::stoi(line.substr(line.find(' ') + 1, 3));
        while (std::getline(head, line)) {
            // Lines still end in "\r" because getline splits at "\n"; cutting at the colon drops
            // it along with the value.
            std::string name = line.substr(0, line.find(':'));
            for (auto& ch : name)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            response.header_names.push_back(name);
        }
        response.body = raw.substr(split + 4);
        return response;
    }

    // Declared before the daemon, so it is destroyed after it and the home outlives the process
    // object.
    TempHome m_home;
    uint16_t m_port = 0;
    std::unique_ptr<DaemonProcess> m_daemon;
};

// Compared as a vector, so the order in which the headers are sent matters too.
const std::vector<std::string> k_json_headers { "content-type", "access-control-allow-origin", "cache-control" };

// Removes the headers that describe the connection and body length, leaving those the API itself
// is checked for. The list is taken by value, so the caller's response stays intact.
std::vector<std::string> without_framing(std::vector<std::string> names)
{
    std::erase_if(names, [](auto& n) { return n == "content-length" || n == "connection" || n == "keep-alive"; });
    return names;
}

}  // namespace

TEST_F(ApiTest, FreshDaemonWithoutPassword)
{
    // No password hash and no setup_done: the state before the first setup.
    start();
    auto ping = call("GET", "/api/v1/ping");
    EXPECT_EQ(ping.status, 200);
    EXPECT_EQ(without_framing(ping.header_names), k_json_headers);
    auto parsed = nlohmann::json::parse(ping.body);
    // Comparing the text, not the parsed JSON, also fixes the order of the keys. The name and
    // daemon_id aren't known beforehand, so they are taken from the answer itself.
    EXPECT_EQ(ping.body,
        "{\"name\":" + parsed["name"].dump() + ",\"version\":\"0.7.7\",\"protocol\":1,\"daemon_id\":"
            + parsed["daemon_id"].dump() + ",\"setup_done\":false,\"auth_required\":false,\"platform\":\"linux\"}");

    // Pairing before a password exists is a conflict, 409, and not the 403 that a wrong password
    // gets.
    auto pair = call("POST", "/api/v1/pair", R"({"password":"x","client_name":"deck"})");
    EXPECT_EQ(pair.status, 409);
    EXPECT_EQ(pair.body, "{\"error\":\"На компьютере ещё не задан пароль. Откройте Torvaline на ПК и завершите настройку.\"}");

    auto status = call("GET", "/api/v1/status", "", { "Authorization: Bearer anything" });
    EXPECT_EQ(status.status, 401);
    EXPECT_EQ(status.body, "{\"error\":\"Неверный или отсутствующий токен\"}");

    // Answered without a token, although a GET of the same route needs one.
    auto options = call("OPTIONS", "/api/v1/status");
    EXPECT_EQ(options.status, 204);
    EXPECT_TRUE(without_framing(options.header_names).empty());

    auto page = call("GET", "/");
    EXPECT_EQ(page.status, 200);
    // rfind with position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(page.body.rfind("<!doctype html>", 0), 0u);
    EXPECT_NE(page.body.find("требуется настройка"), std::string::npos);
}

// The steps build on each other: pairing gives the token, rotation replaces it, and the password
// change needs the new one. The failed pairings come last because they block further pairing.
TEST_F(ApiTest, PairUseTokenChangeCredentials)
{
    start("api_password_hash = \"" + trv::hash_password("secret") + "\"\nsetup_done = true\n");
    // The spaces around the client name are there to be trimmed; daemon.toml below must hold "My
    // Deck".
    auto paired = call("POST", "/api/v1/pair", R"({"client_id":"deck-1","password":"secret","client_name":" My Deck "})");
    ASSERT_EQ(paired.status, 200) << paired.body;
    auto result = nlohmann::json::parse(paired.body);
    std::string token = result["token"];
    EXPECT_EQ(token.size(), 48u);
    EXPECT_EQ(paired.body.find("{\"token\":"), 0u);
    EXPECT_NE(paired.body.find(",\"api_port\":" + std::to_string(m_port) + "}"), std::string::npos);
    std::string stored = trv::test::read_text(m_home.config() / "daemon.toml");
    EXPECT_NE(stored.find("[[clients]]\nid = \"deck-1\"\nname = \"My Deck\"\n"), std::string::npos) << stored;

    std::string bearer = "Authorization: Bearer " + token;
    // The query must not affect which route is found, while the trailing slash a few lines down
    // makes the route unknown.
    auto status = call("GET", "/api/v1/status?x=1", "", { bearer });
    EXPECT_EQ(status.status, 200);
    EXPECT_EQ(without_framing(status.header_names), k_json_headers);
    EXPECT_EQ(nlohmann::json::parse(status.body)["connected_clients"], 1);
    EXPECT_EQ(call("GET", "/api/v1/status?token=" + token).status, 200);
    EXPECT_EQ(call("GET", "/api/v1/status/", "", { bearer }).body, "{\"error\":\"Неизвестный маршрут\"}");

    auto config = call("GET", "/api/v1/config", "", { bearer });
    EXPECT_EQ(config.status, 200);
    EXPECT_EQ(config.body.find("{\"allow_public\":false,\"api_port\":"), 0u);
    EXPECT_EQ(config.body.find(token), std::string::npos) << "the token is never shown";

    // One bad value doesn't reject the whole patch: quality 300 is dropped and stays at 75, while
    // the name and fps of the same request are applied.
    auto patched = call("PATCH", "/api/v1/config", R"({"name":"  Desk  ","monitor":{"quality":300,"fps":30}})", { bearer });
    EXPECT_EQ(patched.status, 200);
    auto view = nlohmann::json::parse(patched.body);
    EXPECT_EQ(view["name"], "Desk");
    EXPECT_EQ(view["monitor"]["quality"], 75) << "an out-of-range quality is skipped";
    EXPECT_EQ(view["monitor"]["fps"], 30);

    // The old token authorises its own replacement, then stops working at once. The new one must
    // also be in daemon.toml, or a restart would lose it.
    auto rotated = call("POST", "/api/v1/security/rotate", "", { bearer });
    ASSERT_EQ(rotated.status, 200);
    std::string new_token = nlohmann::json::parse(rotated.body)["token"];
    EXPECT_NE(new_token, token);
    EXPECT_EQ(call("GET", "/api/v1/status", "", { bearer }).status, 401);
    EXPECT_NE(trv::test::read_text(m_home.config() / "daemon.toml").find(new_token), std::string::npos);

    std::string new_bearer = "Authorization: Bearer " + new_token;
    auto short_password = call("POST", "/api/v1/security/password", R"({"password":"abc"})", { new_bearer });
    EXPECT_EQ(short_password.status, 400);
    EXPECT_EQ(short_password.body, "{\"error\":\"Пароль должен быть не короче 4 символов\"}");
    // Six Cyrillic letters, which take 12 bytes in UTF-8; the test also covers a password outside
    // ASCII.
    auto changed = call("POST", "/api/v1/security/password", R"({"password":"пароль"})", { new_bearer });
    EXPECT_EQ(changed.status, 200);

    // Five wrong passwords each get 403. The sixth attempt uses the right password and still gets
    // 429, so the block applies whatever the password is.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(call("POST", "/api/v1/pair", R"({"password":"wrong","client_name":"x"})").status, 403);
    auto blocked = call("POST", "/api/v1/pair", R"({"password":"пароль","client_name":"x"})");
    EXPECT_EQ(blocked.status, 429);
    EXPECT_EQ(blocked.body, "{\"error\":\"Слишком много попыток. Подождите 10 минут.\"}");
}

// A new user connects Home Assistant: the answer shows the connection, daemon.toml keeps it, and the
// refresh thread fills the states within about a second; a restart fetches again by itself.
TEST_F(ApiTest, HomeAssistantConnectsAndRefreshes)
{
    trv::test::FakeHomeAssistant fake("T");
    fake.set_states(R"([{"entity_id":"light.desk","state":"on"}])");
    fake.set_areas({ { "office", "Office" } }, { { "light.desk", "Office" } });
    fake.set_dashboard(R"({"views":[{"title":"Home"}]})");
    // Parentheses are needed: with braces the string would be the two characters "0a", as 48 is
    // the code of "0".
    const std::string token(48, 'a');
    start("api_password_hash = \"" + trv::hash_password("secret") + "\"\nsetup_done = true\napi_token = \"" + token + "\"\n");
    std::string bearer = "Authorization: Bearer " + token;

    // The address has no scheme and ends in a slash, and the token has spaces around it. Both the
    // answer and daemon.toml must hold the tidied forms, fake.base() and "T".
    auto config = call("POST", "/api/v1/ha/config", R"({"url":"127.0.0.1:)" + std::to_string(fake.port()) + R"(/","token":" T "})", { bearer });
    ASSERT_EQ(config.status, 200) << config.body;
    auto status = nlohmann::json::parse(config.body);
    EXPECT_EQ(status["url"], fake.base());
    EXPECT_EQ(status["error"], "Подключено: API running.");
    std::string stored = trv::test::read_text(m_home.config() / "daemon.toml");
    EXPECT_NE(stored.find("[ha]\nurl = \"" + fake.base() + "\"\ntoken = \"T\"\n"), std::string::npos) << stored;

    nlohmann::json states;
    // The states arrive from another thread, so an empty list is normal at first. Thirty tries
    // with 50 ms pauses allow about 1.5 s plus the calls.
    for (int i = 0; i < 30; ++i) {
        states = nlohmann::json::parse(call("GET", "/api/v1/ha/states", "", { bearer }).body);
        if (!states["entities"].empty())
            break;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(states["entities"].size(), 1u) << states.dump();
    // The state itself carries no area; it is joined in from the separate area data given to the
    // fake.
    EXPECT_EQ(states["entities"][0]["area"], "Office");
    EXPECT_EQ(states["views"][0]["title"], "Home");

    m_daemon->signal(SIGTERM);
    ASSERT_EQ(m_daemon->wait(5s), std::optional<int>(0));
    // Cleared after the first daemon has exited and before the second starts, so the counts below
    // belong to the second run alone.
    fake.clear_records();
    // A separate output path keeps the start line of the first run apart from this one. TearDown
    // later stops this second process.
    m_daemon = std::make_unique<DaemonProcess>(std::vector<std::string> { "--headless" }, m_home.root() / "out2");
    ASSERT_TRUE(m_daemon->wait_for_output("torvaline работает в фоне", 10s)) << m_daemon->err();
    // Waits for the websocket request and then expects the other two to have been made already.
    // Nothing is posted in this run, so the address and token can only come from daemon.toml.
    for (int i = 0; i < 40 && fake.requests_to("/api/websocket").empty(); ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(fake.requests_to("/api/states").size(), 1u);
    EXPECT_EQ(fake.requests_to("/api/template").size(), 1u);
    EXPECT_EQ(fake.requests_to("/api/websocket").size(), 1u);
}
