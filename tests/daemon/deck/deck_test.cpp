/*
 * Covers frames sent by decks from upload to display. The query is turned into a DeckUpload, and
 * accept_deck_frame then replaces the single stored frame and updates the sender's entry in the
 * client list. One route hands that frame back and another describes it together with the clients.
 * The first tests go through the HTTP routes; the later ones fill a DeckViewState directly, so
 * that they can choose how long each deck has been silent.
 */
#include "deck/deck.hpp"
#include "../desktop_tools.hpp"
#include "state.hpp"
#include "trv/paths.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace trv {
namespace {

// Starts the way a JPEG does and is no picture after that, which is enough because an upload is
// not decoded.
const std::string k_jpeg = std::string("\xff\xd8\xff\xe0", 4) + "frame";

nlohmann::json view(test::ApiState& api) { return nlohmann::json::parse(api.get("/api/v1/deck").body); }

// There is one frame for all decks: the second upload replaces the first although it comes from
// another device, while both stay in the client list.
TEST(DeckFrameUpload, StoresTheNewestFrameAndListsEveryDeck)
{
    test::ApiState api;
    auto first = api.post("/api/v1/deck/frame?device=d1&name=Deck&page=home&version=1.2&width=1280&height=800", k_jpeg);
    EXPECT_EQ(first.status, 200u);
    EXPECT_EQ(first.body, R"({"ok":true})");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // so the second deck is the newer one
    std::string second_jpeg = k_jpeg + "second";
    // Without a device parameter the sender becomes "deck". The width is limited, not refused:
    // 99999 is stored as 8192.
    EXPECT_EQ(api.post("/api/v1/deck/frame?width=99999", second_jpeg).status, 200u);

    auto frame = api.get("/api/v1/deck/frame");
    EXPECT_EQ(frame.status, 200u);
    EXPECT_EQ(frame.header("Content-Type"), "image/jpeg");
    EXPECT_EQ(frame.body, second_jpeg);

    auto status = view(api);
    EXPECT_TRUE(status["live"]);
    // The sequence number counts frames across all decks, not per deck.
    EXPECT_EQ(status["seq"], 2);
    EXPECT_EQ(status["width"], 8192);
    EXPECT_EQ(status["page"], "");
    ASSERT_EQ(status["clients"].size(), 2u);
    // Newest first; a deck without an id is "deck", listed under its id until it names itself.
    EXPECT_EQ(status["clients"][0]["id"], "deck");
    EXPECT_EQ(status["clients"][0]["name"], "deck");
    EXPECT_EQ(status["clients"][1]["name"], "Deck");
    // Each client keeps the size of its own last frame, here 4 + 5 = 9 bytes, even though that
    // frame has been replaced.
    EXPECT_EQ(status["clients"][1]["bytes"], k_jpeg.size());
}

TEST(DeckFrameUpload, KeepsAnEarlierNameButReplacesPageAndVersion)
{
    test::ApiState api;
    api.post("/api/v1/deck/frame?device=d1&name=Deck&page=home&version=1.2", k_jpeg);
    // "%20" decodes to a single space, and a blank name counts as none, so the earlier one stays.
    // Page and version are missing and are cleared, because they describe only the latest frame.
    api.post("/api/v1/deck/frame?device=d1&name=%20&width=640", k_jpeg);
    auto client = view(api)["clients"][0];
    EXPECT_EQ(client["name"], "Deck");
    EXPECT_EQ(client["page"], "");
    EXPECT_EQ(client["version"], "");
    EXPECT_EQ(client["width"], 640);
    EXPECT_EQ(client["frames"], 2);
}

TEST(DeckFrameUpload, RefusesBodiesThatAreNotFrames)
{
    struct Case {
        const char* name;
        std::string body;
        unsigned status;
        const char* error;
    };
    // An empty body is a bad request, while one with the wrong start has an unsupported type. A
    // lone FF is too short to hold the JPEG start and must be refused without reading past its
    // end.
    const Case cases[] = {
        { "empty", "", 400, "пустой кадр" },
        { "one byte", "\xff", 415, "кадр должен быть jpeg" },
        { "png", "\x89PNG\r\n\x1a\n", 415, "кадр должен быть jpeg" },
    };
    test::ApiState api;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = api.post("/api/v1/deck/frame", c.body);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(nlohmann::json::parse(reply.body)["error"], c.error);
    }
    // A refused body leaves no trace: there is still no frame to fetch and no number was used.
    EXPECT_EQ(api.get("/api/v1/deck/frame").status, 404u);
    EXPECT_EQ(view(api)["seq"], 0);
}

TEST(DeckFrameUpload, CutsAnOversizedFrameAtFourMebibytes)
{
    test::ApiState api;
    // 9 + 5,242,880 bytes are sent and the first 4,194,304 are kept. The upload still succeeds, so
    // the sender is not told of the cut.
    std::string body = k_jpeg + std::string(5 * 1024 * 1024, 'x');
    EXPECT_EQ(api.post("/api/v1/deck/frame", body).status, 200u);
    auto frame = api.get("/api/v1/deck/frame").body;
    EXPECT_EQ(frame.size(), k_deck_max_frame);
    EXPECT_EQ(frame, body.substr(0, k_deck_max_frame));
}

TEST(DeckFrameUpload, CutsLongTextsOnACharacterBoundary)
{
    std::string cyrillic;
    for (int i = 0; i < 200; ++i)
        cyrillic += "д";  // two bytes each: after the leading "x", byte 256 falls inside a letter
    // The limit is 256 bytes. "x" and 127 letters take 1 + 254 = 255, and the next letter would
    // end at 257, so it is dropped whole and the name stays valid UTF-8. The ASCII page has no
    // such problem and fills the limit exactly.
    auto upload = deck_upload_from_query("name=x" + cyrillic + "&page=" + std::string(300, 'p'));
    EXPECT_EQ(upload.name, "x" + cyrillic.substr(0, 254));
    EXPECT_EQ(upload.page.size(), k_deck_max_text);
    EXPECT_EQ(upload.device, "deck");
}

// The client list has a fixed size, so unknown ids cannot make it grow. Room for a new deck is
// made only by dropping one that is offline.
TEST(DeckClients, ANewDeckReplacesTheLongestSilentOfflineOne)
{
    DeckViewState deck;
    // The time is passed in as a plain number, so the ages below are exact and do not depend on
    // the clock.
    uint64_t now = 1'000'000;
    for (size_t i = 0; i < k_deck_max_clients; ++i) {
        std::string id = "d" + std::to_string(i);
        // d0 is the longest silent; d1 and d2 are offline too; the rest are online.
        uint64_t last = i < 3 ? now - 60000 + i : now - 100;
        // d0, d1 and d2 were last heard at 940,000, 940,001 and 940,002, about a minute ago, and
        // the others at 999,900. One millisecond decides that d0 goes.
        deck.clients[id] = DeckClient { .id = id, .name = id, .last_ms = last };
    }
    accept_deck_frame(deck, DeckUpload { .device = "new" }, k_jpeg, now);
    EXPECT_EQ(deck.clients.size(), k_deck_max_clients);
    EXPECT_FALSE(deck.clients.contains("d0"));
    EXPECT_TRUE(deck.clients.contains("d1"));
    EXPECT_TRUE(deck.clients.contains("new"));

    // With every listed deck online a newcomer's frame is still shown, but the deck is not listed.
    for (auto& [id, client] : deck.clients)
        client.last_ms = now;
    accept_deck_frame(deck, DeckUpload { .device = "late" }, k_jpeg + "late", now);
    EXPECT_EQ(deck.clients.size(), k_deck_max_clients);
    EXPECT_FALSE(deck.clients.contains("late"));
    EXPECT_EQ(deck_frame_snapshot(deck), k_jpeg + "late");
    // The unlisted deck's frame is counted too, so viewers notice the new picture.
    EXPECT_EQ(deck.seq, 2u);
}

TEST(DeckView, ListsOnlineClientsFirstThenNewest)
{
    DeckViewState deck;
    // deck_view_snapshot takes no time argument and reads the clock itself, so the ages here have
    // to start from the real time.
    uint64_t now = now_ms();
    // Silent for a minute, so offline. The names are chosen so that sorting by name would give
    // new, old, deck and fail below.
    deck.clients["old"] = DeckClient { .id = "old", .name = "b", .last_ms = now - 60000 };
    deck.clients["deck"] = DeckClient { .id = "deck", .name = "z", .last_ms = now - 1000 };
    deck.clients["new"] = DeckClient { .id = "new", .name = "a", .last_ms = now - 500 };
    // A frame 100 ms old counts as live.
    deck.frame = DeckFrame { .jpeg = "\xff\xd8", .page = "home", .ts_ms = now - 100, .seq = 3 };
    deck.watch_set = true;
    // The watch is valid until a point in time, here 8 seconds ahead, so watched is still true
    // when the snapshot is taken.
    deck.watch_until = now + 8000;

    auto status = deck_view_snapshot(deck);
    EXPECT_TRUE(status.live);
    EXPECT_TRUE(status.watched);
    EXPECT_EQ(status.seq, 3u);
    ASSERT_EQ(status.clients.size(), 3u);
    EXPECT_EQ(status.clients[0].id, "new");
    EXPECT_EQ(status.clients[1].id, "deck");
    EXPECT_EQ(status.clients[2].id, "old");
    EXPECT_FALSE(status.clients[2].online);
    EXPECT_EQ(deck_frame_snapshot(deck), std::optional<std::string>("\xff\xd8"));
}

}  // namespace
}  // namespace trv
