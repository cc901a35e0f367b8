/*
 * Runs password pairing, the security routes and the status page against a state built in memory
 * with its config saved under a temporary home. Pairing requests go straight to handle_pair with a
 * clock the test moves by hand, so windows of ten minutes pass without waiting; the security
 * routes go through dispatch_request with the current token. The tests then compare the reply, the
 * config in memory, the saved file and the log. Wrong passwords are counted in two places, a
 * window per peer and one budget shared by all peers, and many tests depend on which of the two is
 * full.
 */
#include "test_support.hpp"

#include "pairing/credentials.hpp"
#include "pairing/lib/auth.hpp"
#include "pairing/pairing.hpp"
#include "server/router.hpp"
#include "state.hpp"
#include "trv/paths.hpp"
#include "trv/text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

using namespace trv;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// Gives each test a fresh state whose password is "right". home is declared before state, so it is
// set up first and torn down last.
struct PairingFixture : testing::Test {
    trv::test::TempHome home;
    std::shared_ptr<SharedState> state;
    // Time as handle_pair sees it. Starting an hour in leaves room for windows dated back from it,
    // such as now - 601s, without going below the clock's epoch.
    Clock::time_point now = Clock::time_point() + 1h;

    void SetUp() override
    {
        DaemonConfig config = default_config();
        config.name = "Desk";
        config.api_password_hash = hash_password("right");
        state = build_state(std::move(config), std::make_shared<EventLog>());
    }

    // Calls the handler directly, without the router or a token. The lambda reads the member when
    // it is called, so a test moves time by changing now. Log output to stderr is swallowed;
    // GoogleTest allows one stderr capture at a time, so this must not be called while a test
    // holds its own.
    HttpReply pair(std::string body, std::string peer = "192.168.1.20")
    {
        auto request = make_test_request("POST", "/api/v1/pair", std::move(body), std::move(peer));
        testing::internal::CaptureStderr();
        auto reply = handle_pair(*state, request, [this] { return now; });
        testing::internal::GetCapturedStderr();
        return reply;
    }

    // Sends the same client id whatever the peer, so successful calls from several addresses renew
    // one client instead of adding more.
    HttpReply pair_password(std::string password, std::string peer = "192.168.1.20")
    {
        return pair(nlohmann::json { { "password", password }, { "client_name", "Deck" }, { "client_id", "deck-1" } }.dump(),
            std::move(peer));
    }

    // The token is read from the config at each call, so a request sent after a rotation still
    // gets through. This path does not use the fixture's clock.
    HttpReply post(std::string target, std::string body = {})
    {
        auto request = make_test_request("POST", std::move(target), std::move(body), std::string("127.0.0.1"),
            { { "Authorization", "Bearer " + config_snapshot(*state->config).api_token } });
        testing::internal::CaptureStderr();
        auto reply = dispatch_request(*state, request);
        testing::internal::GetCapturedStderr();
        return reply;
    }

    // Renders up to 100 of the latest log entries as "level message", oldest first: front() is the
    // first line of a short test and back() the newest.
    std::vector<std::string> messages()
    {
        std::vector<std::string> out;
        for (const auto& entry : log_tail(*state->log, 100))
            out.push_back(entry.level + " " + entry.message);
        return out;
    }

    // Makes every later save fail: nobody can create a folder below a file of /proc.
    void break_saving() { ::setenv("XDG_CONFIG_HOME", "/proc/version/x", 1); }
};

// An empty string passes too, which is why callers check the length as well.
bool is_lower_hex(const std::string& text)
{
    return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

TEST_F(PairingFixture, PingTellsWhetherAPasswordIsSet)
{
    auto id = config_snapshot(*state->config).daemon_id;
    auto reply = handle_ping(*state);
    EXPECT_EQ(reply.body, R"({"name":"Desk","version":"0.7.7","protocol":1,"daemon_id":")" + id
            + R"(","setup_done":false,"auth_required":true,"platform":"linux"})");
    EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), "*");

    // An empty hash is what "no password set" means. The change is made in memory and the handlers
    // see it at once.
    state->config->value.api_password_hash.clear();
    EXPECT_NE(handle_ping(*state).body.find(R"("auth_required":false)"), std::string::npos);
    // The missing password is noticed before any counting: the answer is 409, and the peer gets no
    // entry even though "right" cannot match.
    auto refused = pair_password("right");
    EXPECT_EQ(refused.status, 409u);
    EXPECT_EQ(refused.body, R"({"error":"На компьютере ещё не задан пароль. Откройте Torvaline на ПК и завершите настройку."})");
    EXPECT_TRUE(state->pair_attempts->by_peer.empty()) << "no attempt is counted without a password";
}

TEST_F(PairingFixture, FiveWrongPasswordsBlockThePeerForItsWindow)
{
    // The failures fall at 0, 10, 20, 30 and 40 s, and the fifth still gets 403. The block shows
    // from the next attempt on.
    for (int i = 0; i < 5; ++i) {
        auto reply = pair_password("wrong");
        EXPECT_EQ(reply.status, 403u) << i;
        EXPECT_EQ(reply.body, R"({"error":"Неверный пароль"})");
        now += 10s;
    }
    // The count is checked before the password, so even the right one is refused while the window
    // is full.
    auto blocked = pair_password("right");
    EXPECT_EQ(blocked.status, 429u);
    EXPECT_EQ(blocked.body, R"({"error":"Слишком много попыток. Подождите 10 минут."})");
    EXPECT_EQ(pair_password("right", "192.168.1.21").status, 200u) << "other peers keep their own window";
    EXPECT_EQ(messages().front(), "warn Неудачная попытка спаривания с 192.168.1.20");

    now = Clock::time_point() + 1h + 600s;  // exactly 600 s after the window opened: still blocked
    EXPECT_EQ(pair_password("right").status, 429u);
    // 601 s after the first failure is only 561 s after the last. Success here shows that the
    // window is fixed at its first failure and is not extended by later ones.
    now += 1s;
    EXPECT_EQ(pair_password("right").status, 200u);
}

TEST_F(PairingFixture, RightPasswordResetsTheCount)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pair_password("wrong").status, 403u);
    EXPECT_EQ(pair_password("right").status, 200u);
    // Had the three earlier failures still counted, the third attempt of this loop would already
    // get 429. Five answers of 403 prove that the count went back to zero.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(pair_password("wrong").status, 403u) << i;
    EXPECT_EQ(pair_password("wrong").status, 429u);
}

TEST_F(PairingFixture, FullAttemptMapRefusesNewPeersAndKeepsEveryLiveWindow)
{
    auto& by_peer = state->pair_attempts->by_peer;
    by_peer["10.0.0.1"] = PairAttempt { .failures = 5, .window_start = now - 601s };
    by_peer["10.0.0.2"] = PairAttempt { .failures = 2, .window_start = now - 599s };
    // Any attempt by a new peer is enough to clear out old windows: the one aged 601 s goes, the
    // one aged 599 s stays.
    EXPECT_EQ(pair_password("wrong").status, 403u);
    EXPECT_FALSE(by_peer.contains("10.0.0.1"));
    EXPECT_TRUE(by_peer.contains("10.0.0.2"));

    by_peer.clear();
    auto peer = [](size_t i) { return "10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256); };
    // Ages run from 0 to 499 s, so none of these windows can be dropped as expired. They are
    // written straight into the map and leave the shared budget alone, so the refusal below comes
    // from the map being full.
    for (size_t i = 0; i < k_pair_max_peers; ++i)
        by_peer[peer(i)] = PairAttempt { .failures = 1, .window_start = now - std::chrono::seconds(i % 500) };
    by_peer[peer(8)].failures = 5;
    // Pushing out the oldest window for a newcomer let a flood of sources free a blocked peer.
    EXPECT_EQ(pair_password("right", "10.9.9.9").status, 429u) << "a full map refuses new peers";
    EXPECT_FALSE(by_peer.contains("10.9.9.9"));
    EXPECT_EQ(pair_password("right", peer(8)).status, 429u) << "a blocked peer stays blocked";
    EXPECT_EQ(pair_password("right", peer(9)).status, 200u) << "known peers go on";
    // The peer that just paired keeps its entry with the count reset, so its success frees no
    // place for a newcomer.
    EXPECT_EQ(by_peer.size(), k_pair_max_peers);

    now += 601s;  // every window is now older than 600 s
    EXPECT_EQ(pair_password("right", "10.9.9.9").status, 200u);
    // With every old window dropped, the one entry left belongs to the peer that has just paired.
    EXPECT_EQ(by_peer.size(), 1u);
}

TEST_F(PairingFixture, LoopbackSourcesShareOneWindow)
{
    // Five addresses with one failure each fill a single window, since all of 127.x.x.x counts as
    // one peer. Otherwise a local program could get five new tries with each loopback address it
    // picks.
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(pair_password("wrong", "127.0.0." + std::to_string(i)).status, 403u) << i;
    EXPECT_EQ(pair_password("right", "127.1.2.3").status, 429u);
    now += 60s;
    EXPECT_EQ(pair_password("right", "192.168.1.20").status, 200u);
    // One line a minute per peer, naming the real source; the repeats are counted.
    EXPECT_EQ(messages(), (std::vector<std::string> {
                              "warn Неудачная попытка спаривания с 127.0.0.1",
                              "warn Неудачная попытка спаривания с 127.0.0.5 (повторилось 4 раза)",
                              "info Спарен клиент «Deck» (deck-1) с 192.168.1.20",
                          }));
}

TEST_F(PairingFixture, WrongPasswordsOfAllPeersShareOneBudget)
{
    // i / 4 and i % 4 give every failure its own address, so no peer comes near its own limit of
    // five and the refusals below can come only from the shared budget. The loop spans 50 s.
    for (uint32_t i = 0; i < k_pair_max_failures_all; ++i) {
        EXPECT_EQ(pair_password("wrong", "10.2." + std::to_string(i / 4) + "." + std::to_string(i % 4)).status, 403u) << i;
        now += 1s;
    }
    EXPECT_EQ(pair_password("right", "10.3.0.1").status, 429u) << "a new peer";
    EXPECT_EQ(pair_password("right").status, 429u) << "a peer without failures";
    now = Clock::time_point() + 1h + 601s;  // past the window that opened with the first failure
    EXPECT_EQ(pair_password("right").status, 200u);
}

TEST_F(PairingFixture, PairingRecordsTheClientOnce)
{
    // The spaces around the id are trimmed before it is stored, and the unknown field "extra" is
    // ignored.
    auto first = pair(R"({"client_id":"  deck-1 ","password":"right","client_name":"Deck","extra":[1]})");
    ASSERT_EQ(first.status, 200u) << first.body;
    auto config = config_snapshot(*state->config);
    EXPECT_EQ(first.body, R"({"token":")" + config.api_token + R"(","daemon_name":"Desk","daemon_id":")" + config.daemon_id
            + R"(","version":"0.7.7","api_port":47830})");
    ASSERT_EQ(config.clients.size(), 1u);
    auto paired_at = config.clients[0].paired_at;
    EXPECT_EQ(config.clients[0].id, "deck-1");
    EXPECT_EQ(messages().back(), "info Спарен клиент «Deck» (deck-1) с 192.168.1.20");

    // The same id finds the existing client and updates it in place. A blank name is accepted and
    // becomes "Steam Deck", unlike a missing name, which is refused as a bad body. paired_at keeps
    // the time of the first pairing.
    auto again = pair(R"({"client_id":"deck-1","password":"right","client_name":"   "})");
    EXPECT_EQ(again.body, first.body) << "one token for every client";
    config = config_snapshot(*state->config);
    ASSERT_EQ(config.clients.size(), 1u);
    EXPECT_EQ(config.clients[0].name, "Steam Deck");
    EXPECT_EQ(config.clients[0].paired_at, paired_at);
    EXPECT_GE(config.clients[0].last_seen_ms, paired_at);

    // Without a client_id each request gets a new random id of 16 hex digits, so two such pairings
    // make two clients.
    EXPECT_EQ(pair(R"({"password":"right","client_name":"A"})").status, 200u);
    EXPECT_EQ(pair(R"({"password":"right","client_name":"B"})").status, 200u);
    config = config_snapshot(*state->config);
    ASSERT_EQ(config.clients.size(), 3u);
    EXPECT_EQ(config.clients[1].id.size(), 16u);
    EXPECT_TRUE(is_lower_hex(config.clients[1].id));
    EXPECT_NE(config.clients[1].id, config.clients[2].id);

    // Reads the saved file back, so the client list must survive being written and parsed, not
    // just be right in memory.
    auto stored = read_daemon_config(trv::test::read_text(config_path()));
    ASSERT_TRUE(stored.ok()) << stored.error();
    EXPECT_EQ(stored->clients, config.clients);
}

TEST_F(PairingFixture, SharedBudgetPausesPairingUntilTheOwnerAllowsItAgain)
{
    auto& attempts = *state->pair_attempts;
    auto address = [](int i) { return "192.168.5." + std::to_string(10 + i); };
    // since_ms comes from the real wall clock, not from the fixture's now, so it can only be
    // bounded by readings taken before and after.
    uint64_t before_ms = now_ms();
    // Ten neighbours, five wrong passwords each, one every 2 s.
    for (int round = 0; round < 5; ++round) {
        // Going round the ten addresses brings each to five failures only in the last round. The
        // 50th wrong password, at 98 s, fills the shared budget, and it too is answered with 403.
        for (int i = 0; i < 10; ++i) {
            EXPECT_FALSE(pairing_pause(attempts, now)) << "open until the last wrong password";
            EXPECT_EQ(pair_password("wrong", address(i)).status, 403u);
            now += 2s;
        }
    }
    auto pause = pairing_pause(attempts, now);
    ASSERT_TRUE(pause);
    EXPECT_EQ(pause->failures, k_pair_max_failures_all);
    ASSERT_EQ(pause->sources.size(), 10u);
    EXPECT_EQ(pause->sources.front(), (std::pair<std::string, uint32_t> { "192.168.5.10", 5 }));
    EXPECT_EQ(pause->sources.back(), (std::pair<std::string, uint32_t> { "192.168.5.19", 5 }));
    EXPECT_GE(pause->since_ms, before_ms);
    EXPECT_LE(pause->since_ms, now_ms());
    // The shared window opened with the first wrong password, 98 s before the last one.
    EXPECT_EQ(pause->until_ms - pause->since_ms, 600'000u - 98'000u);

    EXPECT_EQ(pair_password("right", "192.168.5.99").status, 429u) << "the owner's deck is locked out";
    auto lines = messages();
    auto paused_lines = std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("приостановлено") != std::string::npos; });
    // The line is written when the pause begins; the refused attempt after it adds no second one.
    EXPECT_EQ(paused_lines, 1);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                  "warn Спаривание приостановлено после 50 неверных паролей за 10 минут; адреса (10): 192.168.5.10 ×5, "
                  "192.168.5.11 ×5, 192.168.5.12 ×5, 192.168.5.13 ×5, 192.168.5.14 ×5, 192.168.5.15 ×5, 192.168.5.16 ×5, "
                  "192.168.5.17 ×5, 192.168.5.18 ×5, 192.168.5.19 ×5"),
        lines.end());

    // allow_pairing_again writes to the log outside the pair and post helpers, so its stderr
    // output is captured here.
    testing::internal::CaptureStderr();
    // Lifting the pause reports true once and logs it. A second call finds no pause and reports
    // false.
    EXPECT_TRUE(allow_pairing_again(*state, now));
    EXPECT_FALSE(allow_pairing_again(*state, now)) << "nothing left to lift";
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(messages().back(), "info Спаривание снова разрешено в окне на компьютере");
    EXPECT_FALSE(pairing_pause(attempts, now));
    EXPECT_EQ(pair_password("right", "192.168.5.99").status, 200u);
    // Only the shared budget was cleared. This address has five failures in a window opened at 6
    // s, and the clock stands at 100 s, so its own block still holds.
    EXPECT_EQ(pair_password("right", address(3)).status, 429u) << "each guessing peer keeps its own block";
}

TEST_F(PairingFixture, PauseEndsWithTheSharedWindow)
{
    auto start = now;
    // 45 addresses fail once each, leaving the shared budget five short of its limit of 50. The
    // five loopback failures below then fill it, which gives 45 + 1 = 46 sources.
    for (uint32_t i = 0; i < k_pair_max_failures_all - 5; ++i)
        EXPECT_EQ(pair_password("wrong", "10.4.0." + std::to_string(i)).status, 403u);
    EXPECT_FALSE(pairing_pause(*state->pair_attempts, now));
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(pair_password("wrong", "127.0.0." + std::to_string(i)).status, 403u);
    auto pause = pairing_pause(*state->pair_attempts, now);
    ASSERT_TRUE(pause);
    // Loopback sources are one local user, counted and named once.
    EXPECT_EQ(pause->sources.size(), 46u);
    EXPECT_EQ(pause->sources.front(), (std::pair<std::string, uint32_t> { "10.4.0.0", 1 }));
    EXPECT_EQ(pause->sources.back(), (std::pair<std::string, uint32_t> { std::string(k_pair_loopback_key), 5 }));
    // Same edge as for a single peer: still paused at exactly 600 s, open at 601 s.
    now = start + 600s;
    EXPECT_TRUE(pairing_pause(*state->pair_attempts, now));
    now += 1s;
    EXPECT_FALSE(pairing_pause(*state->pair_attempts, now));
    // Nothing runs between the two checks, so it is pairing_pause itself that empties the expired
    // shared window, not just a later pairing attempt.
    EXPECT_TRUE(state->pair_attempts->all_sources.empty());
    EXPECT_FALSE(allow_pairing_again(*state, now));
}

TEST_F(PairingFixture, ClientNameAndIdentityAreCutOnACharacterBoundary)
{
    struct Case {
        const char* name;
        std::string sent;
        std::string stored;
    };
    const std::string ya = "я";
    auto repeat = [](const std::string& text, size_t count) {
        std::string out;
        for (size_t i = 0; i < count; ++i)
            out += text;
        return out;
    };
    // The bound is 128 bytes, not characters: 64 two-byte letters or 32 four-byte ones. With "a"
    // in front, 63 letters make 127 bytes and the next would be split, so it is dropped whole.
    // When the cut leaves two spaces at the end, they are trimmed, giving 126.
    const Case cases[] = {
        { "half a megabyte of two-byte letters", repeat(ya, 256 * 1024), repeat(ya, 64) },
        { "a letter would be split", "a" + repeat(ya, 100), "a" + repeat(ya, 63) },
        { "exactly the bound", std::string(128, 'n'), std::string(128, 'n') },
        { "white space where the cut falls", std::string(126, 'n') + "  tail", std::string(126, 'n') },
        { "four-byte letters", repeat("😀", 40), repeat("😀", 32) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = pair(nlohmann::json { { "password", "right" }, { "client_name", c.sent }, { "client_id", c.sent } }.dump());
        ASSERT_EQ(reply.status, 200u);
        auto clients = config_snapshot(*state->config).clients;
        ASSERT_FALSE(clients.empty());
        // back() is the client just paired because the shortened ids all differ. Two cases cut to
        // the same id would update one client instead of adding another.
        EXPECT_EQ(clients.back().name, c.stored);
        EXPECT_EQ(clients.back().id, c.stored);
    }
    // The log names the client within bounds, on one line, whatever it sent.
    pair(nlohmann::json { { "password", "right" }, { "client_name", "Deck\n" + repeat(ya, 100) }, { "client_id", "deck\rx" } }.dump());
    std::string line = messages().back();
    // The line feed in the name and the carriage return in the id are written as \x0a and \x0d, so
    // a client cannot break its log entry into two lines.
    EXPECT_TRUE(line.starts_with("info Спарен клиент «Deck\\x0a")) << line;
    EXPECT_NE(line.find("» (deck\\x0dx) с 192.168.1.20"), std::string::npos) << line;
    // Counted in characters, not bytes. The bound allows for two shortened texts, name and id,
    // plus 60 characters for the level, the fixed words and the address.
    for (const auto& message : messages())
        EXPECT_LE(utf8_length(message), 2 * k_log_text_chars + 60) << message;
}

TEST_F(PairingFixture, SixtyFourClientsAtMostAndKnownOnesPairAgain)
{
    // Forty-odd decks with a megabyte of name each once made a 40 MB daemon.toml; now each keeps 128 bytes.
    const std::string huge(1024 * 1024, 'x');
    for (size_t i = 0; i < k_pair_max_clients; ++i) {
        auto body = nlohmann::json { { "password", "right" }, { "client_name", huge }, { "client_id", "deck-" + std::to_string(i) } };
        ASSERT_EQ(pair(body.dump()).status, 200u) << i;
    }
    // 64 names of 128 bytes come to 8,192 bytes; the rest of the allowance is for ids, times and
    // the other settings.
    EXPECT_LT(std::filesystem::file_size(config_path()), 32'000u);
    // Kept to show that the refusals below do not touch the file.
    auto file_before = trv::test::read_text(config_path());

    auto refused = pair(R"({"password":"right","client_name":"One more","client_id":"deck-new"})");
    EXPECT_EQ(refused.status, 409u);
    EXPECT_EQ(refused.body,
        R"({"error":"Спарено уже 64 клиента — больше нельзя. Забудьте ненужные на странице «безопасность» в окне Torvaline на ПК."})");
    EXPECT_EQ(messages().back(), "warn Клиент «One more» (deck-new) с 192.168.1.20 не спарен: уже 64 клиента");
    EXPECT_EQ(pair(R"({"password":"right","client_name":"One more"})").status, 409u) << "a new identity is a new client";
    EXPECT_EQ(trv::test::read_text(config_path()), file_before) << "a refusal writes nothing";

    // The limit applies to new ids only. A known id updates its entry in place, so deck-7 stays at
    // index 7 and the count stays at 64.
    auto again = pair(R"({"password":"right","client_name":"Renamed","client_id":"deck-7"})");
    EXPECT_EQ(again.status, 200u) << "a paired deck pairs again at the bound";
    auto config = config_snapshot(*state->config);
    ASSERT_EQ(config.clients.size(), k_pair_max_clients);
    EXPECT_EQ(config.clients[7].name, "Renamed");

    // The language is read from the config at each request, so the next refusal is in English
    // without a restart.
    state->config->value.lang = "en";
    auto english = pair(R"({"password":"right","client_name":"One more","client_id":"deck-new"})");
    EXPECT_EQ(nlohmann::json::parse(english.body)["error"],
        "64 clients are paired already, the most allowed. Forget unused ones on the \"security\" page of the Torvaline window on the PC.");

    // Removing one client in memory brings the count to 63, so the id refused before now fits.
    state->config->value.clients.pop_back();
    EXPECT_EQ(pair(R"({"password":"right","client_name":"One more","client_id":"deck-new"})").status, 200u);
}

TEST_F(PairingFixture, RefusedBodies)
{
    struct Case {
        const char* name;
        std::string body;
        std::string error;
    };
    // The positions point to where the parser had got to. For the missing name that is the closing
    // brace at column 20; for the wrong kind it is column 32, the end of the object, not the
    // number 5 at column 13. A repeated key is refused even though its first value is the right
    // password.
    const Case cases[] = {
        { "missing name", R"({"password": "abcd"})", "JSON: missing field `client_name` at line 1 column 20" },
        { "missing password", "{\n\"client_name\": \"x\"\n}\n", "JSON: missing field `password` at line 3 column 1" },
        { "not UTF-8", "{\"password\":\"\xff\",\"client_name\":\"x\"}", "stream did not contain valid UTF-8" },
        { "repeated key", R"({"password":"right","password":"x","client_name":"x"})", "JSON: duplicate field `password`" },
        { "wrong kind", R"({"password":5,"client_name":"x"})", "JSON: invalid type: integer `5`, expected a string at line 1 column 32" },
        { "not an object", R"(["right","x"])", "JSON: invalid type: a sequence, expected struct PairRequest at line 1 column 13" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = pair(c.body);
        EXPECT_EQ(reply.status, 400u);
        EXPECT_EQ(nlohmann::json::parse(reply.body)["error"], c.error);
    }
    auto empty = pair("");
    EXPECT_EQ(empty.status, 400u);
    EXPECT_TRUE(nlohmann::json::parse(empty.body)["error"].get<std::string>().starts_with("JSON: "));
    // A body that cannot be read is not a password attempt, so it uses up none of the peer's
    // tries.
    EXPECT_TRUE(state->pair_attempts->by_peer.empty());
}

TEST_F(PairingFixture, FailedSavesLeaveTheCredentialsAsTheyWere)
{
    auto before = config_snapshot(*state->config);
    // Comes after the snapshot and after the state is built, so it is the later saves that fail.
    // Requests are still authorised, because post takes the token from memory.
    break_saving();

    EXPECT_EQ(pair_password("right").status, 500u);
    EXPECT_EQ(post("/api/v1/security/password", R"({"password":"newpass"})").status, 500u);
    EXPECT_EQ(post("/api/v1/security/rotate").status, 500u);
    // The whole config is compared: no client added, and the hash and token unchanged. A change
    // kept in memory after a failed save would be lost at the next start, after clients had
    // already been given the new token.
    EXPECT_EQ(config_snapshot(*state->config), before);
}

TEST_F(PairingFixture, RotationAndNewPasswordReplaceTheToken)
{
    auto old_token = config_snapshot(*state->config).api_token;
    // Rotation needs no input, so a body that is not JSON must not make it fail.
    auto rotated = nlohmann::json::parse(post("/api/v1/security/rotate", "not even json").body);
    std::string token = rotated["token"];
    // 48 hex digits stand for 24 bytes. The length is checked separately because is_lower_hex
    // accepts any length.
    EXPECT_EQ(token.size(), 48u);
    EXPECT_TRUE(is_lower_hex(token));
    EXPECT_NE(token, old_token);
    EXPECT_EQ(read_daemon_config(trv::test::read_text(config_path()))->api_token, token);
    // The second rotation makes token the stale one. It is then sent in the query string and must
    // be refused with 401.
    EXPECT_EQ(post("/api/v1/security/rotate").status, 200u);
    auto stale = make_test_request("GET", "/api/v1/status?token=" + token, {}, std::string("127.0.0.1"));
    EXPECT_EQ(dispatch_request(*state, stale).status, 401u);

    // Setting a password also marks setup as done, and the reply carries the token now in force,
    // so the caller can go on without pairing again.
    auto changed = post("/api/v1/security/password", R"({"password":"пароль","other":1})");
    ASSERT_EQ(changed.status, 200u) << changed.body;
    auto config = config_snapshot(*state->config);
    EXPECT_TRUE(verify_password("пароль", config.api_password_hash));
    EXPECT_TRUE(config.setup_done);
    EXPECT_EQ(nlohmann::json::parse(changed.body)["token"], config.api_token);
    EXPECT_EQ(read_daemon_config(trv::test::read_text(config_path()))->api_password_hash, config.api_password_hash);
}

TEST_F(PairingFixture, PasswordRouteRefusals)
{
    const std::string too_short = R"({"error":"Пароль должен быть не короче 4 символов"})";
    // "пар" is three characters but six bytes, so the minimum of four must be counted in
    // characters. A body of the wrong shape, a missing field or a number gets the same answer as a
    // short password; only text that is not JSON gets the parser's message.
    for (std::string body : { R"({"password":"abc"})", R"({"password":"пар"})", "[]", "{}", R"({"password":1234})" }) {
        auto reply = post("/api/v1/security/password", body);
        EXPECT_EQ(reply.status, 400u) << body;
        EXPECT_EQ(reply.body, too_short) << body;
    }
    auto unreadable = post("/api/v1/security/password", "{");
    EXPECT_EQ(unreadable.status, 400u);
    EXPECT_TRUE(nlohmann::json::parse(unreadable.body)["error"].get<std::string>().starts_with("JSON: "));
    // None of the refused requests may have replaced the old password.
    EXPECT_TRUE(verify_password("right", config_snapshot(*state->config).api_password_hash));
}

TEST_F(PairingFixture, StatusPage)
{
    // The name holds all four characters that html_escape replaces, so the heading below shows
    // that a configured name cannot add markup to the page.
    state->config->value.name = R"(<b>"Desk" & co</b>)";
    auto reply = handle_status_page(*state);
    HttpHeaders expected = { { "Content-Type", "text/html; charset=utf-8" }, { "Cache-Control", "no-store" } };
    EXPECT_EQ(reply.headers, expected);
    const auto& page = reply.body;
    EXPECT_TRUE(page.starts_with(R"(<!doctype html><html lang="ru"><head><meta charset="utf-8">)"));
    EXPECT_NE(page.find("<title>Torvaline · компьютер</title>"), std::string::npos);
    EXPECT_NE(page.find("<h1>&lt;b&gt;&quot;Desk&quot; &amp; co&lt;/b&gt;</h1>"), std::string::npos);
    EXPECT_NE(page.find(" · <span class=\"warn\">требуется настройка</span></p>"), std::string::npos);
    EXPECT_NE(page.find("<li><code>http://127.0.0.1:47830</code></li></ul>"), std::string::npos);
    EXPECT_NE(page.find("<div class=\"hud\">Torvaline 0.7.7 · linux</div>"), std::string::npos);
    EXPECT_NE(page.find("https://code.torvaline.org/torvaline/torvaline"), std::string::npos);
    EXPECT_TRUE(page.ends_with("</main></body></html>"));

    state->config->value.lang = "en";
    // setup_done moves the state label from the "warn" span checked above to the "ok" span below.
    state->config->value.setup_done = true;
    auto english = handle_status_page(*state).body;
    EXPECT_NE(english.find("<title>Torvaline · computer</title>"), std::string::npos);
    EXPECT_NE(english.find("<span class=\"ok\">настроен</span>"), std::string::npos);
    EXPECT_NE(english.find("Как подключить Steam Deck"), std::string::npos);
}

// Each input character is replaced at most once. Were "&" handled after "<", the new "&lt;" would
// turn into "&amp;lt;". Text that already looks like an entity is escaped again, so the browser
// shows it as typed. The single quote and non-ASCII letters pass through unchanged.
TEST(HtmlEscape, FourEntitiesOnce)
{
    EXPECT_EQ(html_escape(R"(a&b<c>d"e'f)"), "a&amp;b&lt;c&gt;d&quot;e'f");
    EXPECT_EQ(html_escape("&lt;"), "&amp;lt;");
    EXPECT_EQ(html_escape("Привет"), "Привет");
}
