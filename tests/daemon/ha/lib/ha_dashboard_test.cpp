/*
 * Tests the Home Assistant dashboard client in two layers: pure functions fed literal addresses
 * and JSON replies, then whole WebSocket sessions. Sessions run either directly through
 * ha_ws_session, where the session's own error text matters, or through fetch_ha_dashboard, which
 * hands the work to a background thread and limits how long the caller waits. Error messages are
 * mostly compared word for word, so changing a text in the client means changing it here. The
 * final two tests put real TLS in front, with an openssl child process as the server in one and a
 * Python proxy before the fake in the other.
 */
#include "fake_home_assistant.hpp"
#include "test_support.hpp"
#include "trv_test_paths.hpp"
#include "trv/process.hpp"
#include "ha/lib/ha_client.hpp"

#include <gtest/gtest.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>

using namespace trv;
using trv::test::FakeHaResponse;
using trv::test::FakeHomeAssistant;

// The target is the base's own path followed by /api/websocket, so "/ha" becomes
// "/ha/api/websocket". Without a port, https gives 443; the brackets of an IPv6 host are dropped;
// the scheme is matched in lower case only.
TEST(HaDashboard, DerivesTheWebSocketAddress)
{
    struct Case {
        const char* name;
        const char* base;
        bool ok;
        bool secure;
        const char* host;
        const char* port;
        const char* target;
    };
    // Failing rows stop after `ok`, which leaves their remaining pointers null. The loop must
    // therefore leave such a row before it compares host, port or target.
    const Case cases[] = {
        { "https", "https://ha.example", true, true, "ha.example", "443", "/api/websocket" },
        { "http with port and prefix", "http://10.0.0.2:8123/ha", true, false, "10.0.0.2", "8123", "/ha/api/websocket" },
        { "IPv6", "http://[fd00::1]:8123", true, false, "fd00::1", "8123", "/api/websocket" },
        { "capital scheme", "HTTPS://ha.example", false },
        { "empty host", "http://", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto address = ha_websocket_address(c.base);
        // ASSERT ends the test on a mismatch, so the address is not dereferenced below when it
        // holds an error.
        ASSERT_EQ(address.ok(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(address.error(), "Home Assistant: неподдерживаемый адрес");
            continue;
        }
        EXPECT_EQ(address->secure, c.secure);
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port);
        EXPECT_EQ(address->target, c.target);
    }
}

// A redirect must keep scheme, host and port of `from`. Host case is ignored and http counts as
// ws, while wss differs from the plain starting address and is refused.
TEST(HaDashboard, FollowsOnlyRedirectsToTheSameServer)
{
    HaWebSocketAddress from { .secure = false, .host = "ha.local", .port = "8123", .target = "/api/websocket" };
    struct Case {
        const char* location;
        std::optional<const char*> target;
    };
    // An address without a path leads to "/". "//evil.example/x" begins with a slash like a local
    // path, but it names another host and must be refused. An empty target marks a refusal.
    const Case cases[] = {
        { "/other/api/websocket", "/other/api/websocket" },
        { "ws://HA.local:8123/x", "/x" },
        { "http://ha.local:8123", "/" },
        { "wss://ha.local:8123/x", std::nullopt },
        { "ws://ha.local:9999/x", std::nullopt },
        { "ws://evil.example:8123/x", std::nullopt },
        { "//evil.example/x", std::nullopt },
        { "ftp://ha.local:8123/x", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        auto next = ha_websocket_redirect(from, c.location);
        ASSERT_EQ(next.ok(), c.target.has_value());
        if (c.target) {
            EXPECT_EQ(next->target, *c.target);
        }
    }
}

// Pins both the order of the walk and the filter on ids. Within a card the order is entity,
// entity_id, entities, rows, whatever the order in the text: the second card yields lock.e,
// lock.d, switch.b, fan.c, fan.z. Its light.a was already collected from the first card, so it is
// not repeated.
TEST(HaDashboard, WalksCardsForEntityIds)
{
    // An id needs a dot with a non-empty, space-free part before it: "sun", ".x" and "my lamp.x"
    // fall out, while "sensor.a b" and "a." pass. Surrounding spaces are trimmed, and an entity_id
    // holding a list is not read.
    auto cards = nlohmann::json::parse(R"([
        {"entity":"light.a"},
        {"rows":["fan.z"],"entities":["light.a"," switch.b ",{"entity":"fan.c"}],"entity_id":"lock.d","entity":"lock.e"},
        {"type":"vertical-stack","cards":[{"entity":"sensor.a b"},{"entity":"a."},{"entity_id":["light.x"]}]},
        "sun", ".x", "my lamp.x", 5, null
    ])");
    std::vector<std::string> ids;
    collect_lovelace_entities(cards, ids);
    EXPECT_EQ(ids, (std::vector<std::string> { "light.a", "lock.e", "lock.d", "switch.b", "fan.c", "fan.z", "sensor.a b", "a." }));
}

// A view without a title takes its path, and without a path its position counted from 1, so the
// third and fourth entries become "3" and "4". The number 5 still yields a view, which keeps later
// positions stable. A title given as an empty string stays empty, even beside a path.
TEST(HaDashboard, BuildsViewsFromTheReply)
{
    auto views = ha_views_from_reply(nlohmann::json::parse(R"({"id":7,"success":true,"result":{"views":[
        {"title":"A","icon":"mdi:home","cards":[{"entity":"light.a"}],"badges":["sensor.t"]},
        {"path":"p"}, {}, 5, {"title":"","path":"q","sections":[{"cards":[{"entity":"light.b"}]}]}
    ]}})"));
    ASSERT_TRUE(views.ok()) << views.error();
    std::vector<HaView> expected {
        { "A", "", "mdi:home", { "light.a", "sensor.t" } }, { "p", "p", "", {} }, { "3", "", "", {} }, { "4", "", "", {} },
        { "", "q", "", { "light.b" } },
    };
    EXPECT_EQ(*views, expected);

    // No error here means success with an empty list. That covers the code config_not_found as
    // well as a missing result or a views value of the wrong type. Only a real JSON true counts as
    // success; the text "true" is a failure.
    struct Case {
        const char* name;
        const char* reply;
        std::optional<const char*> error;
    };
    const Case cases[] = {
        { "error message", R"({"success":false,"error":{"code":"unknown_error","message":"Boom."}})", "Home Assistant: Boom." },
        { "generated dashboard", R"({"success":false,"error":{"code":"config_not_found","message":"No config found."}})", std::nullopt },
        { "no message", R"({"success":false})", "Home Assistant: дашборд недоступен" },
        { "success as text", R"({"success":"true","result":{"views":[]}})", "Home Assistant: дашборд недоступен" },
        { "no result", R"({"success":true})", std::nullopt },
        { "views not a list", R"({"success":true,"result":{"views":{}}})", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = ha_views_from_reply(nlohmann::json::parse(c.reply));
        ASSERT_EQ(read.ok(), !c.error.has_value());
        if (c.error)
            EXPECT_EQ(read.error(), *c.error);
        else
            EXPECT_TRUE(read->empty());
    }
}

TEST(HaDashboard, WalksCardsThenSectionsThenBadges)
{
    // A current default dashboard: a "sections" view keeps its cards in sections and its badges beside them.
    auto views = ha_views_from_reply(nlohmann::json::parse(R"({"success":true,"result":{"views":[
        {"type":"sections","title":"Home","max_columns":4,
         "badges":[{"type":"entity","entity":"person.me"},"sun.sun",{"type":"entity","entity":"light.hall"}],
         "sections":[{"type":"grid","cards":[{"type":"heading","heading":"Hall"},{"type":"tile","entity":"light.hall"}]},
                     {"type":"grid","cards":[{"type":"tile","entity":"cover.blind","features":[{"type":"cover-open-close"}]}]},
                     "not a section"],
         "cards":[{"type":"tile","entity":"switch.old"}]},
        {"type":"masonry","title":"Classic","cards":[{"type":"entities","entities":["light.a",{"entity":"fan.b"}]}]}
    ]}})"));
    ASSERT_TRUE(views.ok()) << views.error();
    ASSERT_EQ(views->size(), 2u);
    // switch.old comes first although "cards" is written last in the view. The badge for
    // light.hall adds nothing because a section already supplied it, and the plain string among
    // the sections is skipped.
    EXPECT_EQ((*views)[0].entities, (std::vector<std::string> { "switch.old", "light.hall", "cover.blind", "person.me", "sun.sun" }));
    EXPECT_EQ((*views)[1].entities, (std::vector<std::string> { "light.a", "fan.b" }));
}

// Callers must be able to tell "nothing configured" from "could not read": the full fetch returns
// ok with an empty list here, not an error.
TEST(HaDashboard, AGeneratedDashboardIsNoDashboardAndNoFailure)
{
    FakeHomeAssistant fake("T");
    fake.set_dashboard_generated();
    auto views = fetch_ha_dashboard(ha_client_new(fake.base(), "T"));
    ASSERT_TRUE(views.ok()) << views.error();
    EXPECT_TRUE(views->empty());
}

TEST(HaDashboard, ReadsTheDefaultDashboardOverWebSocket)
{
    FakeHomeAssistant fake("T");
    fake.set_frames_before_greeting(true);
    fake.set_dashboard(R"({"views":[{"title":"Home","cards":[{"entity":"light.a"}]}]})");
    auto views = fetch_ha_dashboard(ha_client_new(fake.base(), "T"));
    ASSERT_TRUE(views.ok()) << views.error();
    ASSERT_EQ(views->size(), 1u);
    EXPECT_EQ((*views)[0].entities, std::vector<std::string> { "light.a" });
    // Exactly two messages, authentication first and then the request with id 1. Keys stand in
    // alphabetical order because the JSON library sorts them. This comparison has to come before
    // the fetch with the wrong token, which talks to the same fake.
    EXPECT_EQ(fake.websocket_messages(),
        (std::vector<std::string> { R"({"access_token":"T","type":"auth"})", R"({"id":1,"type":"lovelace/config"})" }));
    EXPECT_FALSE(fake.requests()[0].header("Authorization").has_value()) << "the token travels inside the exchange";

    auto refused = fetch_ha_dashboard(ha_client_new(fake.base(), "wrong"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Home Assistant: токен отклонён");
}

// The first hop stays on the server and is followed; the second points at the other fake and is
// refused. The counts prove both halves: one request reached /moved/, and none reached
// `elsewhere`.
TEST(HaDashboard, RedirectsStayOnTheSameServer)
{
    FakeHomeAssistant elsewhere("T");
    FakeHomeAssistant fake("T");
    fake.set_response("/api/websocket", { .status = 302, .headers = { { "Location", "/moved/api/websocket" } } });
    fake.set_response("/moved/api/websocket", { .status = 302, .headers = { { "Location", elsewhere.base() + "/api/websocket" } } });
    auto views = ha_ws_session(fake.base(), "T");
    ASSERT_FALSE(views.ok());
    EXPECT_EQ(views.error(), "Home Assistant: перенаправление WebSocket на другой адрес отклонено");
    EXPECT_EQ(fake.requests_to("/moved/").size(), 1u);
    EXPECT_TRUE(elsewhere.requests().empty());

    // The path now redirects to itself. Each hop passes the same-server rule, so only a limit on
    // the number of redirects can end the session.
    fake.set_response("/api/websocket", { .status = 302, .headers = { { "Location", "/api/websocket" } } });
    auto looping = ha_ws_session(fake.base(), "T");
    ASSERT_FALSE(looping.ok());
    EXPECT_EQ(looping.error(), "Home Assistant: слишком много перенаправлений WebSocket");
}

namespace {

// Threads of this process that carry `name`, as the system shows them.
size_t threads_named(std::string_view name)
{
    size_t count = 0;
    // Linux lists one directory per thread here, and its comm file holds the thread's name. Names
    // are cut to 15 characters there, so a longer `name` would never match.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        // A thread may end between the listing and the read; the read then fails and the thread is
        // not counted.
        if (std::getline(comm, line) && line == name)
            ++count;
    }
    return count;
}

}  // namespace

// The caller's fetch gives up at 8 s while its worker, named "trv-ha-dash", runs on to its own deadline;
// the shutdown join then waits for that worker, so none is left running.
TEST(HaDashboard, ASilentServerCostsTheCallerEightSecondsAndTheWorkerTen)
{
    // Two sessions run side by side against the silent server, one called directly and one through
    // the fetch. Both are timed from the same start, so the test takes about 10 s rather than the
    // sum of the two waits.
    FakeHomeAssistant fake("T");
    fake.set_silent(true);
    auto start = std::chrono::steady_clock::now();
    // Written by the thread below without a lock, so it may be read only after worker.join().
    std::optional<Result<std::vector<HaView>>> session;
    std::thread worker([&] { session = ha_ws_session(fake.base(), "T"); });
    auto waited = fetch_ha_dashboard(ha_client_new(fake.base(), "T"));
    auto caller_took = std::chrono::steady_clock::now() - start;
    // The worker's resolver thread inherits its name, so there may be two.
    EXPECT_GE(threads_named("trv-ha-dash"), 1u) << "the fetch's worker outlives the caller's wait";
    // The order matters: the caller's time and the living worker are recorded before this call,
    // which blocks until the worker is gone.
    join_ha_dashboard_workers();
    auto joined_after = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(threads_named("trv-ha-dash"), 0u);
    worker.join();
    auto worker_took = std::chrono::steady_clock::now() - start;
    // The ASSERT lines wait until the thread is joined. A failing ASSERT returns from the test,
    // and destroying a std::thread that is still joinable terminates the process.
    ASSERT_FALSE(waited.ok());
    EXPECT_EQ(waited.error(), "Home Assistant: дашборд не ответил");
    EXPECT_LT(caller_took, std::chrono::seconds(9));
    // The lower bound shows that the join really waited: the fetch returned before 9 s, yet the
    // join may not finish before 10 s.
    EXPECT_GE(joined_after, std::chrono::seconds(10)) << "the join waited for the worker's own deadline";
    EXPECT_LT(joined_after, std::chrono::seconds(12));
    ASSERT_FALSE(session->ok()) << "the worker gives up by itself";
    EXPECT_GE(worker_took, std::chrono::seconds(10));
    EXPECT_LT(worker_took, std::chrono::seconds(12));
}

namespace {

// A self-signed certificate for 127.0.0.1 under `dir`: {certificate, key}.
std::pair<std::filesystem::path, std::filesystem::path> make_certificate(const std::filesystem::path& dir)
{
    auto key = dir / "key.pem", cert = dir / "cert.pem";
    // -nodes leaves the key unencrypted, so a server can load it without a passphrase. The address
    // is also given as a subjectAltName because clients check an IP address against that field.
    auto made = run_process({ .program = "openssl",
        .args = { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
            "subjectAltName=IP:127.0.0.1", "-keyout", key.string(), "-out", cert.string() },
        .deadline = std::chrono::seconds(30) });
    // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value. After
    // a failure the paths are still returned, and the caller fails later on the files.
    EXPECT_TRUE(made.ok() && made->exit_code == 0) << (made.ok() ? made->err : made.error());
    return { cert, key };
}

}  // namespace

// A server with a self-signed certificate: https and wss must both refuse it as untrusted.
TEST(HaTls, RefusesAnUntrustedCertificate)
{
    trv::test::TempHome home;
    auto [cert, key] = make_certificate(home.root());
    uint16_t port = trv::test::free_tcp_port();
    auto server = spawn_command("openssl", { "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert", cert.string(),
                                               "-key", key.string(), "-www", "-quiet" });
    ASSERT_TRUE(server.ok()) << server.error();
    // Kills and reaps the server on every way out of the test, including the early return of a
    // failed ASSERT.
    struct Stop {
        pid_t pid;
        ~Stop()
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } stop { *server };
    std::string base = "https://127.0.0.1:" + std::to_string(port);
    Result<std::string> check = make_error("");
    // The server needs a moment to start listening, so connection errors are retried, with up to
    // 50 pauses of 100 ms, or 5 s in total. The fragment "onnect" matches both "Connect" and
    // "connect"; any other error, such as the expected one about the certificate, ends the loop.
    for (int attempt = 0; attempt < 50; ++attempt) {
        check = ha_check(ha_client_new(base, "T"));
        if (check.ok() || check.error().find("onnect") == std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(check.ok());
    EXPECT_NE(check.error().find("certificate"), std::string::npos) << check.error();
    // No retry is needed here, because the loop above normally ends only once the server has
    // answered.
    auto views = ha_ws_session(base, "T");
    ASSERT_FALSE(views.ok());
    EXPECT_NE(views.error().find("certificate verify failed"), std::string::npos) << views.error();
}

// The same exchange over wss, through a TLS terminator whose certificate the client is told to trust: the
// handshake, the messages and the closing run over TLS end to end.
TEST(HaTls, ReadsTheDashboardOverTrustedWss)
{
    trv::test::TempHome home;
    auto [cert, key] = make_certificate(home.root());
    FakeHomeAssistant fake("T");
    fake.set_dashboard(R"({"views":[{"title":"Home","cards":[{"entity":"light.a"}]}]})");
    uint16_t port = trv::test::free_tcp_port();
    std::string target = fake.base().substr(fake.base().rfind(':') + 1);
    trv::test::BackgroundProcess proxy({ "/usr/bin/python3", std::string(TRV_TESTS_DIR) + "/fakes/tls_proxy.py", cert.string(),
                                           key.string(), std::to_string(port), target },
        home.root() / "proxy.out");
    // Connecting before the proxy reports that it is ready could fail, so the session starts only
    // after this output.
    ASSERT_TRUE(proxy.wait_for_output("ready", std::chrono::seconds(20))) << proxy.output();
    ::setenv("SSL_CERT_FILE", cert.c_str(), 1);
    // OpenSSL takes its default trusted certificates from SSL_CERT_FILE. The variable is set for
    // this one session and removed before the first ASSERT on its result, so a failure does not
    // leave later tests trusting this certificate.
    auto views = ha_ws_session("https://127.0.0.1:" + std::to_string(port), "T");
    ::unsetenv("SSL_CERT_FILE");
    ASSERT_TRUE(views.ok()) << views.error();
    ASSERT_EQ(views->size(), 1u);
    EXPECT_EQ((*views)[0].entities, std::vector<std::string> { "light.a" });
    // The same two messages as over plain ws: TLS changes the transport and not the exchange.
    EXPECT_EQ(fake.websocket_messages(),
        (std::vector<std::string> { R"({"access_token":"T","type":"auth"})", R"({"id":1,"type":"lovelace/config"})" }));
}
