/*
 * Runs requests through dispatch_request() without a socket and checks status, body and headers.
 * The fixture builds a new SharedState for each test, and call() fills in a valid token and a
 * private peer unless a test overrides them. Together the tests fix the order of the checks:
 * OPTIONS is answered first, open routes skip both the peer check and the token, and an unknown
 * path is reported only to a caller who got past the token check. Several tests edit
 * state->config->value between calls and expect the next request to follow the new value.
 */
#include "test_support.hpp"

#include "deck/deck.hpp"
#include "notifications/notifications.hpp"
#include "pairing/lib/auth.hpp"
#include "server/router.hpp"
#include "state.hpp"
#include "trv/paths.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>

using namespace trv;

namespace {

// 48 characters long; the "token prefix" case below cuts it to 47 to drop just the last one.
constexpr const char* k_token = "0123456789abcdef0123456789abcdef0123456789abcdef";
// Replies are compared as whole text. This body also tells a 404 from the router apart from a 404
// that a handler gives for an unknown id.
constexpr const char* k_unknown_route = R"({"error":"Неизвестный маршрут"})";
constexpr const char* k_bad_token = R"({"error":"Неверный или отсутствующий токен"})";
constexpr const char* k_public = R"({"error":"Запросы из публичных сетей выключены в настройках"})";

// home is declared before state, so it exists before SetUp() builds the state and is destroyed
// only after the fixture has let go of it.
struct RouterFixture : testing::Test {
    trv::test::TempHome home;
    std::shared_ptr<SharedState> state;

    void SetUp() override
    {
        DaemonConfig config = default_config();
        // Token and password hash are both needed: with either one empty, even a matching token
        // gets 401.
        config.api_token = k_token;
        config.api_password_hash = hash_password("pass");
        state = build_state(std::move(config), std::make_shared<EventLog>());
    }

    // The defaults describe a caller who is let in, so a test passes only what it varies. Passing
    // {} as headers sends no token at all, and a peer of nullopt stands for an address that could
    // not be determined.
    HttpReply call(std::string method, std::string target, HttpHeaders headers = { { "Authorization", std::string("Bearer ") + k_token } },
        std::optional<std::string> peer = std::string("192.168.1.20"), std::string body = {})
    {
        auto request = make_test_request(std::move(method), std::move(target), std::move(body), std::move(peer), std::move(headers));
        return dispatch_request(*state, request);
    }
};

}  // namespace

TEST_F(RouterFixture, GuardAdmitsOnlyPrivatePeersUnlessPublicAccessIsOn)
{
    struct Case {
        std::optional<std::string> peer;
        bool allow_public;
        unsigned status;
    };
    const Case cases[] = {
        { "127.0.0.1", false, 200 }, { "10.1.2.3", false, 200 }, { "169.254.9.9", false, 200 },
        { "172.16.0.1", false, 200 }, { "172.31.255.255", false, 200 }, { "192.168.1.20", false, 200 },
        { "::1", false, 200 }, { "fd12::1", false, 200 }, { "fe80::1", false, 200 },
        { "172.32.0.1", false, 403 }, { "100.64.0.1", false, 403 }, { "0.0.0.1", false, 403 },
        { "8.8.8.8", false, 403 }, { "::ffff:192.168.1.20", false, 403 }, { "2001:db8::1", false, 403 },
        { std::nullopt, false, 403 },  // an address the server could not tell is not trusted
        { "8.8.8.8", true, 200 }, { std::nullopt, true, 200 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.peer.value_or("(unknown)") + (c.allow_public ? " public on" : ""));
        // Changed on the live config, so the next request must see it without the state being
        // rebuilt.
        state->config->value.allow_public = c.allow_public;
        auto reply = call("GET", "/api/v1/status", { { "Authorization", std::string("Bearer ") + k_token } }, c.peer);
        EXPECT_EQ(reply.status, c.status);
        if (c.status == 403) {
            EXPECT_EQ(reply.body, k_public);
        }
        // The same verdict is expected on a second token route, so the guard is not tied to one
        // path.
        EXPECT_EQ(call("GET", "/api/v1/deck/want", { { "Authorization", std::string("Bearer ") + k_token } }, c.peer).status,
            c.status);
    }
}

TEST_F(RouterFixture, OpenRoutesAndPreflightSkipTheGuardAndToken)
{
    // A public peer without a token would fail both checks, so a 200 shows that both were skipped.
    const std::optional<std::string> outside = "8.8.8.8";
    EXPECT_EQ(call("GET", "/api/v1/ping", {}, outside).status, 200u);
    EXPECT_EQ(call("GET", "/", {}, outside).status, 200u);
    EXPECT_EQ(call("GET", "/index.html?x=1", {}, outside).status, 200u);
    // Pairing needs no token but is still guarded by address: the right password does not help a
    // public peer, and the 403 comes instead of a pairing result.
    auto pair = call("POST", "/api/v1/pair", {}, outside, R"({"password":"pass","client_name":"d"})");
    EXPECT_EQ(pair.status, 403u);
    EXPECT_EQ(pair.body, k_public);

    // Preflight is answered before the route lookup, so "/nowhere" gives 204 and not 404, and a
    // guarded or token route gives it to a public peer too.
    for (std::string path : { "/api/v1/status", "/nowhere", "/api/v1/pair" }) {
        auto reply = call("OPTIONS", path, {}, outside);
        EXPECT_EQ(reply.status, 204u) << path;
        EXPECT_TRUE(reply.headers.empty()) << path;
        EXPECT_TRUE(reply.body.empty()) << path;
    }
}

TEST_F(RouterFixture, TokenFromBearerHeaderOrQuery)
{
    const std::string good = k_token;
    struct Case {
        const char* name;
        HttpHeaders headers;
        std::string query;
        unsigned status;
    };
    // The header name may have any case, but the scheme must be exactly "Bearer " or "bearer ".
    // With two spaces the second becomes part of the token, which then differs. The "wrong token"
    // case swaps the first character and keeps the length at 48, so only the content can give it
    // away. A failed header does not end the search: a good token in the query is still accepted.
    const Case cases[] = {
        { "Bearer", { { "Authorization", "Bearer " + good } }, "", 200 },
        { "bearer", { { "Authorization", "bearer " + good } }, "", 200 },
        { "BEARER is no bearer", { { "Authorization", "BEARER " + good } }, "", 401 },
        { "lower-case header name", { { "authorization", "Bearer " + good } }, "", 200 },
        { "upper-case header name", { { "AUTHORIZATION", "Bearer " + good } }, "", 200 },
        { "value is not trimmed", { { "Authorization", "Bearer  " + good } }, "", 401 },
        { "token without scheme", { { "Authorization", good } }, "", 401 },
        { "wrong token", { { "Authorization", "Bearer x" + good.substr(1) } }, "", 401 },
        { "token prefix", { { "Authorization", "Bearer " + good.substr(0, 47) } }, "", 401 },
        { "only the first header counts", { { "Authorization", "Bearer nope" }, { "Authorization", "Bearer " + good } }, "", 401 },
        { "query token", {}, "?token=" + good, 200 },
        { "query after a wrong header", { { "Authorization", "Bearer nope" } }, "?a=1&token=" + good, 200 },
        { "wrong query token", {}, "?token=nope", 401 },
        { "query key is case-sensitive", {}, "?Token=" + good, 401 },
        { "nothing", {}, "", 401 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = call("GET", "/api/v1/status" + c.query, c.headers);
        EXPECT_EQ(reply.status, c.status);
        if (c.status == 401) {
            EXPECT_EQ(reply.body, k_bad_token);
        }
    }
}

TEST_F(RouterFixture, WithoutPasswordEveryTokenIsRefused)
{
    // An empty password hash turns off token access as a whole, by header and by query, although
    // the token itself still matches. The open ping route keeps answering.
    state->config->value.api_password_hash.clear();
    EXPECT_EQ(call("GET", "/api/v1/status").status, 401u);
    EXPECT_EQ(call("GET", std::string("/api/v1/config?token=") + k_token, {}).status, 401u);
    EXPECT_EQ(call("GET", "/api/v1/deck/want").status, 401u);
    EXPECT_EQ(call("GET", "/api/v1/ping").status, 200u);

    state->config->value.api_password_hash = hash_password("pass");
    // The opposite case: with an empty stored token, an empty token sent by the caller would
    // compare equal, so it has to be refused explicitly.
    state->config->value.api_token.clear();
    EXPECT_EQ(call("GET", "/api/v1/status", { { "Authorization", "Bearer " } }).status, 401u);
    EXPECT_EQ(call("GET", "/api/v1/status?token=", {}).status, 401u);
}

TEST_F(RouterFixture, PathsMatchExactlyAfterAccessChecks)
{
    EXPECT_EQ(call("GET", "/api/v1/status?anything=at&all").status, 200u);
    // No trailing slash is dropped, no case is folded and no "%2F" is decoded. The empty path is
    // an unknown route like the others.
    for (const char* path : { "/api/v1/status/", "/API/V1/STATUS", "/api/v1/status%2F", "/api/v1", "" }) {
        SCOPED_TRACE(path);
        auto reply = call("GET", path);
        EXPECT_EQ(reply.status, 404u);
        EXPECT_EQ(reply.body, k_unknown_route);
        // Without a token, existing and missing paths both give 401, so the reply does not reveal
        // which routes exist.
        EXPECT_EQ(call("GET", path, {}).status, 401u) << "the token check comes before the route";
    }
    // A known path under the wrong method gives the unknown-route reply, not 405. HEAD is not
    // served as GET either.
    for (const char* method : { "HEAD", "PUT", "DELETE", "TRACE", "BREW" })
        EXPECT_EQ(call(method, "/api/v1/status").body, k_unknown_route) << method;
    EXPECT_EQ(call("POST", "/api/v1/status").body, k_unknown_route);
    EXPECT_EQ(call("PATCH", "/api/v1/status").body, k_unknown_route);
    EXPECT_EQ(call("GET", "/api/v1/pair").body, k_unknown_route);
}

TEST_F(RouterFixture, RoutesWithIdentifiers)
{
    struct Case {
        const char* method;
        const char* path;
        unsigned status;
        std::string body;
    };
    const std::string unavailable = R"({"error":"функция ещё не доступна в этой сборке"})";
    // Two kinds of 404 meet here. An empty id, as in "/api/v1/pads//feedback", fits the pattern
    // and reaches the handler, which answers with its own message; "/api/v1/pads/feedback" fits no
    // route. Notification ids must parse as unsigned 64-bit numbers: "+12" passes, while "ab" and
    // 18446744073709551616, which is 2 to the 64th and one too large, read as unknown routes. No
    // notification was added, so dismissing a missing one is a success, but activating it is a
    // conflict.
    const Case cases[] = {
        { "GET", "/api/v1/pads/abc/feedback", 404, R"({"error":"пад не найден"})" },
        { "GET", "/api/v1/pads//feedback", 404, R"({"error":"пад не найден"})" },
        { "GET", "/api/v1/pads/abc", 404, k_unknown_route },
        { "GET", "/api/v1/pads/feedback", 404, k_unknown_route },
        { "DELETE", "/api/v1/pads/", 404, R"({"error":"пад не найден"})" },
        { "PUT", "/api/v1/pads/abc", 404, k_unknown_route },
        { "POST", "/api/v1/notifications/+12/dismiss", 200, R"({"ok":true})" },
        { "POST", "/api/v1/notifications/12/activate", 409, R"({"error":"уведомление уже закрыто"})" },
        { "POST", "/api/v1/notifications/ab/dismiss", 404, k_unknown_route },
        { "POST", "/api/v1/notifications/18446744073709551616/dismiss", 404, k_unknown_route },
        { "GET", "/api/v1/notifications/12/dismiss", 404, k_unknown_route },
        { "GET", "/api/v1/apps/no-such-app/icon", 404, R"({"error":"Приложение не найдено; обновите список"})" },
        { "GET", "/api/v1/apps//icon", 404, R"({"error":"Приложение не найдено; обновите список"})" },
        { "GET", "/api/v1/apps/icon", 404, k_unknown_route },
        { "POST", "/api/v1/apps/firefox/icon", 404, k_unknown_route },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        auto reply = call(c.method, c.path);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.body);
    }
}

TEST_F(RouterFixture, DeckPollOpensTheWatchWindow)
{
    // The order of these calls matters: want is false until the deck status is read, and true
    // right after.
    EXPECT_EQ(call("GET", "/api/v1/deck/want").body, R"({"fps":60,"want":false})");
    EXPECT_EQ(call("GET", "/api/v1/deck").status, 200u);
    EXPECT_EQ(call("GET", "/api/v1/deck/want").body, R"({"fps":60,"want":true})");
    // The end was set as the time of the deck request plus k_deck_watch_ms. now_ms() is read
    // later, so it can only push the upper bound up, while the lower bound allows 2000 ms for a
    // slow run.
    uint64_t until = state->deck->watch_until.load();
    EXPECT_GT(until, now_ms() + k_deck_watch_ms - 2000);
    EXPECT_LE(until, now_ms() + k_deck_watch_ms);

    // The route exists, but no frame has been posted yet, so the 404 carries the handler's own
    // text.
    auto frame = call("GET", "/api/v1/deck/frame");
    EXPECT_EQ(frame.status, 404u);
    EXPECT_EQ(frame.body, R"({"error":"дека ещё не присылала кадров"})");
}

TEST_F(RouterFixture, JsonRepliesCarryTheThreeHeadersInOrder)
{
    // The last path is unknown, so error replies must carry the same headers as good ones. The
    // lists are compared whole, so an extra header fails too.
    for (const char* path : { "/api/v1/status", "/api/v1/config", "/api/v1/nowhere" }) {
        auto reply = call("GET", path);
        HttpHeaders expected = { { "Content-Type", "application/json; charset=utf-8" },
            { "Access-Control-Allow-Origin", "*" }, { "Cache-Control", "no-store" } };
        EXPECT_EQ(reply.headers, expected) << path;
    }
}

TEST_F(RouterFixture, LogsSinceZeroIsTheNewest200)
{
    // Holds back what the 250 log calls print to stderr; the captured text is thrown away.
    testing::internal::CaptureStderr();
    for (int i = 0; i < 250; ++i)
        state->log->log("info", "entry " + std::to_string(i));
    testing::internal::GetCapturedStderr();

    auto all = nlohmann::json::parse(call("GET", "/api/v1/logs").body);
    // Of entries 0 to 249 the newest 200 are 50 to 249, returned oldest first. Anything logged
    // while the state was built has dropped out as well.
    ASSERT_EQ(all.size(), 200u);
    EXPECT_EQ(all.front()["message"], "entry 50");
    EXPECT_EQ(all.back()["message"], "entry 249");
    EXPECT_EQ(call("GET", "/api/v1/logs?since=0").body, call("GET", "/api/v1/logs").body);

    // One below the newest timestamp, so the strict comparison must let at least the last entry
    // through. Entries may share a timestamp, so their number is not checked.
    uint64_t cut = all[199]["ts"].get<uint64_t>() - 1;
    auto newer = nlohmann::json::parse(call("GET", "/api/v1/logs?since=" + std::to_string(cut)).body);
    ASSERT_FALSE(newer.empty());
    for (const auto& entry : newer)
        EXPECT_GT(entry["ts"].get<uint64_t>(), cut);
}

TEST_F(RouterFixture, NotificationsFilterByIdOrTime)
{
    // Ids are expected to be handed out as 1 to 4 in the order of adding, with timestamps 1000 to
    // 4000, so each filter result can be read off directly.
    for (uint64_t i = 1; i <= 4; ++i)
        notification_add(*state->notifications, Notification { .app = "app", .summary = "s" + std::to_string(i), .ts = 1000 * i });
    auto ids = [&](const std::string& target) {
        std::vector<uint64_t> out;
        for (const auto& record : nlohmann::json::parse(call("GET", target).body))
            out.push_back(record["id"].get<uint64_t>());
        return out;
    };
    EXPECT_EQ(ids("/api/v1/notifications"), (std::vector<uint64_t> { 4, 3, 2, 1 }));
    EXPECT_EQ(ids("/api/v1/notifications?after_id=2"), (std::vector<uint64_t> { 4, 3 }));
    // The bound is exclusive: record 2 has the timestamp 2000 and is left out.
    EXPECT_EQ(ids("/api/v1/notifications?since=2000"), (std::vector<uint64_t> { 4, 3 }));
    // When both filters are given, after_id alone decides, even when it is 0: since=3000 on its
    // own would leave only record 4, yet the next call returns all four.
    EXPECT_EQ(ids("/api/v1/notifications?after_id=3&since=0"), (std::vector<uint64_t> { 4 }));
    EXPECT_EQ(ids("/api/v1/notifications?after_id=0&since=3000"), (std::vector<uint64_t> { 4, 3, 2, 1 }));
    EXPECT_EQ(ids("/api/v1/notifications/log").size(), 4u);

    // Clearing empties the log too, so the single record found at the end can only come from the
    // test notification.
    EXPECT_EQ(call("POST", "/api/v1/notifications/clear").body, R"({"ok":true})");
    EXPECT_TRUE(ids("/api/v1/notifications/log").empty());
    EXPECT_EQ(call("POST", "/api/v1/notifications/test").body, R"({"ok":true})");
    EXPECT_EQ(ids("/api/v1/notifications/log").size(), 1u);
}

TEST_F(RouterFixture, RecordRoutesOfFeaturesStillToCome)
{
    EXPECT_EQ(call("GET", "/api/v1/pads").body, "[]");
    home.add_tool("bluetoothctl", "exit 1");  // the refresh this read starts must not reach a real adapter
    auto bluetooth = nlohmann::json::parse(call("GET", "/api/v1/bluetooth").body);
    EXPECT_EQ(bluetooth["available"], false);
    EXPECT_EQ(bluetooth["error"], "");

    // With the visualizer off the reply is fixed: inactive, no source and no bands, whatever sound
    // the machine is playing.
    state->config->value.audio.visualizer = false;
    EXPECT_EQ(call("GET", "/api/v1/spectrum").body, R"({"seq":0,"active":false,"source":"","bands":[]})");

    auto install = call("GET", "/api/v1/install/status");
    EXPECT_EQ(install.status, 200u);
    // The architecture differs between machines, so only the start of the body and the part after
    // it are compared.
    EXPECT_TRUE(install.body.starts_with(R"({"arch":")")) << install.body;
    EXPECT_NE(install.body.find(R"("job":{"done":null,"error":null,"id":0,"lines":[],"name":"","running":false,"started_ms":0},"platform":"linux"})"),
        std::string::npos)
        << install.body;
}
