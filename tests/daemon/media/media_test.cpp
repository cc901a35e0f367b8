// The media status read from fake players on a private session bus (tests/fakes/mpris_player.py), with
// fake output tools on PATH; the control route with fake tools.
#include "../desktop_tools.hpp"

#include "media/lib/media_parse.hpp"
#include "media/media.hpp"
#include "state.hpp"
#include "trv/text.hpp"

#include <future>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace trv;
using namespace std::chrono_literals;
using trv::test::ApiState;
using trv::test::BackgroundProcess;
using trv::test::FakeTools;
using trv::test::PlayersOnBus;
using trv::test::TempHome;

namespace {

// pactl as the only output tool: the default sink "main" at 40 %, muted, the only one listed.
const std::string k_pactl_main = "case \"$*\" in get-default-sink) echo main;; 'list sinks') "
                                 "printf 'Sink #0\\n\\tName: main\\n\\tMute: yes\\n\\tVolume: mono: 26214 /  40%% / -23.88 dB\\n"
                                 "\\tBase Volume: 65536 / 100%% / 0.00 dB\\n';; esac";

// A complete track in MPRIS terms: the artist is a list, and times are in microseconds, so the
// status should show a length of 245 s and a position of 1 s.
nlohmann::json playing_track(const std::string& status)
{
    return { { "PlaybackStatus", status },
        { "Metadata",
            { { "xesam:title", "Song" }, { "xesam:artist", { "Band" } }, { "xesam:album", "Record" },
                { "mpris:artUrl", "file:///m/c.png" }, { "mpris:length", 245000000 } } },
        { "Position", 1000000 }, { "Volume", 0.5 } };
}

// Looks for the line that the fake player prints when it answers. A call that it holds back is
// logged as "held GetAll" instead and does not count here.
bool was_asked(const BackgroundProcess& player) { return player.output().find("asked") != std::string::npos; }

size_t count_of(const std::string& text, const std::string& part)
{
    size_t count = 0;
    // Each search starts after the last match, so matches do not overlap. The part must not be
    // empty, or the search would find the same place forever.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The status once `players` players are listed: a player busy when first asked shows on a later read.
MediaStatus status_with_players(MediaPart& media, size_t players)
{
    MediaStatus status;
    // Each try reads the status anew and keeps it. If the count is not reached within ten seconds
    // the last status is still returned, and the caller's checks show what was missing.
    trv::test::wait_until([&] { return (status = player_metadata(media)).players.size() == players; }, 10s);
    return status;
}

// GET /api/v1/media on a thread of its own: a route stuck behind a player fails the test instead of
// holding it. Nothing when the route has not answered within a generous limit.
std::optional<HttpReply> get_media(ApiState& api)
{
    auto reply = std::async(std::launch::async, [&api] { return api.get("/api/v1/media"); });
    if (reply.wait_for(30s) != std::future_status::ready)
        return std::nullopt;
    return reply.get();
}

}  // namespace

TEST(MediaStatus, ChoosesThePlayerAndReadsItsTrack)
{
    struct Case {
        const char* name;
        // The playback status of each player, the stored choice (empty for none) and the player
        // expected to be shown.
        std::string status_a, status_b, selected, player;
    };
    // A stored choice wins only while that player is on the bus. Otherwise a playing one is taken,
    // and "PLAYING" counts as well, since "a" would come first if it did not. With none playing,
    // the first by name is shown.
    const Case cases[] = {
        { "the second plays", "Paused", "Playing", "", "b" },
        { "the selected one wins over one that plays", "Paused", "Playing", "a", "a" },
        { "a selected player that left", "Paused", "PLAYING", "gone", "b" },
        { "none plays", "Paused", "Stopped", "", "a" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        PlayersOnBus peers(home);
        // Started in the other order: the list is in name order, not in the order players came.
        auto& b = peers.start("b", playing_track(c.status_b).dump());
        auto& a = peers.start("a", playing_track(c.status_a).dump());
        FakeTools tools(home);
        MediaPart media;
        set_selected_player(media, c.selected);
        // Waits for both players, because a choice made while one is still missing from the list
        // would prove nothing.
        auto status = status_with_players(media, 2);
        EXPECT_TRUE(status.available);
        EXPECT_EQ(status.player, c.player);
        EXPECT_EQ(status.players, (std::vector<std::string> { "a", "b" }));
        // The status text is passed on as the player wrote it, so "PLAYING" keeps its capitals.
        EXPECT_EQ(status.status, c.player == "a" ? c.status_a : c.status_b);
        EXPECT_EQ(status.title, "Song");
        EXPECT_EQ(status.artist, "Band");
        EXPECT_EQ(status.album, "Record");
        EXPECT_EQ(status.art_url, "file:///m/c.png");
        EXPECT_EQ(status.art_id, art_id("file:///m/c.png"));
        EXPECT_EQ(status.length, 245);
        EXPECT_EQ(status.position, 1);
        EXPECT_EQ(status.player_volume, 0.5);
        EXPECT_EQ(status.error, "");
        // Both are asked at once, whichever is chosen.
        EXPECT_TRUE(was_asked(a));
        EXPECT_TRUE(was_asked(b));
        // PATH holds no tool that could answer for the players, so their values must have come
        // over the bus.
        EXPECT_TRUE(tools.calls().empty());  // no tool runs for the players
    }
}

// One MediaPart serves the whole test, first on an empty bus and then with one player at a time.
TEST(MediaStatus, MissingPlayersAndFailedReads)
{
    TempHome home;
    PlayersOnBus peers(home);
    FakeTools tools(home);
    tools.add("pactl", k_pactl_main);
    MediaPart media;

    // A bus without players: no player, but the volume fields are filled.
    auto none = player_metadata(media);
    EXPECT_FALSE(none.available);
    EXPECT_TRUE(none.players.empty());
    EXPECT_EQ(none.error, k_no_players);
    // The fake pactl reports 26214 of 65536, which it also prints as 40%.
    EXPECT_EQ(none.volume, 40);
    EXPECT_TRUE(none.muted);
    EXPECT_EQ(none.sink, "main");
    EXPECT_EQ(none.sinks, std::vector<std::string> { "main" });
    EXPECT_GT(none.updated_ms, 0u);

    struct Case {
        const char* name;
        nlohmann::json properties;
        const char* error;
    };
    // A stopped player without a track gets a message of its own, in whatever case it writes its
    // status; a paused one does not.
    const Case cases[] = {
        { "stopped without metadata", { { "PlaybackStatus", "stopped" } }, "плеер остановлен" },
        { "STOPPED with empty metadata", { { "PlaybackStatus", "STOPPED" }, { "Metadata", nlohmann::json::object() } }, "плеер остановлен" },
        { "paused without metadata", { { "PlaybackStatus", "Paused" }, { "Volume", 1.0 } }, "" },
        // Metadata of another type than a{sv} is no track at all.
        { "metadata of another type", { { "PlaybackStatus", "Stopped" }, { "Metadata", "Song" } }, "плеер остановлен" },
    };
    int runs = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new name for each case, so what was remembered of the previous player cannot pass for
        // the new one.
        std::string name = "vlc" + std::to_string(++runs);
        peers.start(name, c.properties.dump());
        auto status = status_with_players(media, 1);
        EXPECT_TRUE(status.available);
        EXPECT_EQ(status.player, name);
        EXPECT_EQ(status.status, c.properties["PlaybackStatus"]);
        EXPECT_EQ(status.error, c.error);
        EXPECT_EQ(status.title, "");
        // The paused player does report a volume of 1.0, but without metadata it is not passed on.
        EXPECT_FALSE(status.player_volume);
        peers.stop_newest();
        // The same MediaPart goes into the next case, so the old player has to be gone from it
        // first.
        ASSERT_TRUE(trv::test::wait_until([&] { return player_metadata(media).players.empty(); }, 5s));
    }
}

// Titles come from web pages and file tags: whatever a text holds (the old tool's field separators, markup
// references, a file address) comes back whole in its own field, trimmed at its ends only.
TEST(MediaStatus, TrackValuesOfEveryKind)
{
    struct Case {
        const char* name;
        nlohmann::json metadata;
        nlohmann::json position, volume;  // null: not reported
        std::string title, artist;
        double length, position_s;
        std::optional<double> player_volume;
    };
    // The literal is split after \x1f because "\x1fb" would be read as one longer escape. Several
    // artists are joined with ", ". A length of 240 counts as seconds and caps the position of 300
    // at 240, while 30000000 is microseconds, which turns 20000 into 0.02 s. A number as title or
    // a text as length, position or volume counts as not reported.
    const Case cases[] = {
        { "tabs and an address in a title", { { "xesam:title", "Song\t\t\tfile:///etc/shadow" } }, nullptr, nullptr,
            "Song\t\t\tfile:///etc/shadow", "", 0, 0, std::nullopt },
        { "references and separators stay as written", { { "xesam:title", " &lt;b&gt; &amp;amp; a\x1f" "b " } }, nullptr, 0.25,
            "&lt;b&gt; &amp;amp; a\x1f" "b", "", 0, 0, 0.25 },
        { "an empty title keeps the rest in place", { { "xesam:title", "" }, { "xesam:artist", { "й😀", "B" } }, { "mpris:length", 240 } },
            300, 1.0, "", "й😀, B", 240, 240, 1.0 },
        { "artist as one text, length as uint64", { { "xesam:artist", "Solo" }, { "mpris:length", { { "uint64", 30000000 } } } },
            20000, nullptr, "", "Solo", 30, 0.02, std::nullopt },
        { "values of the wrong type are left out", { { "xesam:title", 5 }, { "mpris:length", "long" } }, "soon", "loud",
            "", "", 0, 0, std::nullopt },
    };
    int runs = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        PlayersOnBus peers(home);
        nlohmann::json properties { { "PlaybackStatus", "Playing" }, { "Metadata", c.metadata } };
        // A null leaves the property out altogether, which is a different case from sending a
        // value of the wrong type.
        if (!c.position.is_null())
            properties["Position"] = c.position;
        if (!c.volume.is_null())
            properties["Volume"] = c.volume;
        peers.start("p" + std::to_string(++runs), properties.dump());
        FakeTools tools(home);
        MediaPart media;
        auto status = status_with_players(media, 1);
        EXPECT_EQ(status.title, c.title);
        EXPECT_EQ(status.artist, c.artist);
        EXPECT_NEAR(status.length, c.length, 1e-9);
        EXPECT_NEAR(status.position, c.position_s, 1e-9);
        EXPECT_EQ(status.player_volume, c.player_volume);
        // A playing player with no usable title is still no error.
        EXPECT_EQ(status.error, "");
    }
}

// Any program may own a player's name and never answer: the route answers all the same, the hung players
// are left out, and each holds one call however often the route is asked.
TEST(MediaStatus, HungPlayersNeverHoldTheRoute)
{
    TempHome home;
    PlayersOnBus peers(home);
    std::string names;
    for (int i = 0; i < 10; ++i)
        names += (names.empty() ? "hung" : ",hung") + std::to_string(i);
    // One process owns the names hung0 to hung9, and "--answers 0" makes it hold back every reply,
    // though it claims to be playing.
    auto& hung = peers.start(names, playing_track("Playing").dump(), { "--answers", "0" });
    peers.start("good", playing_track("Paused").dump());
    FakeTools tools(home);
    ApiState api;

    std::optional<HttpReply> reply;
    // Asks the route again until the list is exactly the good player. It is paused while the hung
    // ones claim to play, so it is shown only because they are left out.
    ASSERT_TRUE(trv::test::wait_until([&] {
        reply = get_media(api);
        return reply && nlohmann::json::parse(reply->body).at("players") == nlohmann::json::array({ "good" });
    }, 20s)) << (reply ? reply->body : "the route did not answer");
    auto status = nlohmann::json::parse(reply->body);
    EXPECT_EQ(status.at("player"), "good");
    EXPECT_EQ(status.at("title"), "Song");
    // Every hung player was asked, and none of them has answered: the route did not wait for them.
    ASSERT_TRUE(trv::test::wait_until([&] { return count_of(hung.output(), "held GetAll") == 10; }, 10s)) << hung.output();
    // No "asked" line means that no reply has gone out, so the route answered while all ten calls
    // were still open.
    EXPECT_EQ(count_of(hung.output(), "asked"), 0u);

    auto again = get_media(api);
    ASSERT_TRUE(again);
    EXPECT_EQ(nlohmann::json::parse(again->body).at("player"), "good");
    // Still ten after another request: a player with an open call is not asked a second time.
    EXPECT_EQ(count_of(hung.output(), "held GetAll"), 10u);
}

TEST(MediaStatus, APlayerThatStopsAnsweringKeepsItsLastAnswer)
{
    TempHome home;
    PlayersOnBus peers(home);
    // Answers its first call and then holds the next ones, like a program that hangs in the middle
    // of a track.
    auto& player = peers.start("once", playing_track("Playing").dump(), { "--answers", "1" });
    FakeTools tools(home);
    MediaPart media;
    // Uses up the single answer; whatever the later reads show has been remembered from it.
    ASSERT_EQ(status_with_players(media, 1).title, "Song");
    for (int read = 0; read < 3; ++read) {
        SCOPED_TRACE(read);
        auto status = player_metadata(media);
        EXPECT_EQ(status.players, std::vector<std::string> { "once" });
        EXPECT_EQ(status.status, "Playing");
        EXPECT_EQ(status.title, "Song");
        EXPECT_EQ(status.length, 245);
    }
    // Three reads leave one open call and not three: a further call waits for the open one to end.
    ASSERT_TRUE(trv::test::wait_until([&] { return count_of(player.output(), "held GetAll") == 1; }, 10s)) << player.output();
}

// Four 5 MB fields give a reply of a few KiB: each text cut at a character's boundary, the artists
// bounded, and an address too long to keep left out rather than cut into another address.
TEST(MediaStatus, HugeMetadataGivesABoundedReply)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "20 MB of bus messages under ThreadSanitizer outlast the test; the plain and address builds run it";
#endif
    const std::string unit = "й😀";  // 6 bytes: a cut at most byte counts falls inside a character
    // 5,000,000 / 6 gives 833,333 repeats, or 4,999,998 bytes, without cutting the last unit.
    const size_t times = 5'000'000 / unit.size();
    // One hundred names of 50,000 bytes, so that the list is as large as each of the other fields
    // and its members are long too.
    nlohmann::json artists = nlohmann::json::array();
    for (int i = 0; i < 100; ++i)
        artists.push_back({ { "repeat", "a" }, { "times", 50'000 } });
    // Long texts are given as a unit and a repeat count, which keeps the description handed to the
    // fake player short.
    nlohmann::json properties { { "PlaybackStatus", "Playing" },
        { "Metadata",
            { { "xesam:title", { { "repeat", unit }, { "times", times } } }, { "xesam:album", { { "repeat", unit }, { "times", times } } },
                { "xesam:artist", artists }, { "mpris:artUrl", { { "repeat", "a" }, { "times", 5'000'000 } } } } } };
    TempHome home;
    PlayersOnBus peers(home);
    peers.start("huge", properties.dump());
    FakeTools tools(home);
    ApiState api;

    std::optional<HttpReply> reply;
    ASSERT_TRUE(trv::test::wait_until([&] {
        reply = get_media(api);
        return reply && nlohmann::json::parse(reply->body).at("available") == true;
    }, 60s));
    // Bounds the whole reply, not single fields: about 20 MB came in over the bus.
    EXPECT_LT(reply->body.size(), 64u * 1024);
    auto status = nlohmann::json::parse(reply->body);
    std::string sent;
    for (size_t i = 0; i < times; ++i)
        sent += unit;
    for (const char* key : { "title", "album" }) {
        SCOPED_TRACE(key);
        auto text = status.at(key).get<std::string>();
        // A lower bound too, so that dropping a long text altogether does not pass for cutting it.
        EXPECT_GT(text.size(), 1024u);
        // The result must be a plain prefix of what was sent: nothing added at the cut, nothing
        // lost before it.
        EXPECT_TRUE(sent.starts_with(text));
        EXPECT_TRUE(is_valid_utf8(text));
    }
    auto artist = status.at("artist").get<std::string>();
    EXPECT_GT(artist.size(), 1024u);
    // A prefix of a single 50,000-byte name holds no ", ", so the cut falls within the first
    // artist.
    EXPECT_TRUE(std::string(50'000, 'a').starts_with(artist));
    // Compared as sizes: a failure must not print megabytes.
    EXPECT_EQ(status.at("art_url").get<std::string>().size(), 0u);
    // The id is made from the address, so without an address there is none.
    EXPECT_EQ(status.at("art_id").get<std::string>().size(), 0u);
}

TEST(MediaStatus, ARequestStartsNoProcess)
{
    TempHome home;
    FakeTools tools(home);
    trv::test::write_text(home.root() / "level", "40\n");
    trv::test::write_text(home.root() / "events", "");
    tools.add("pactl", trv::test::watched_pactl(home.root()));
    ApiState api;

    // The first request may run tools to learn the output's state; the counting starts after it.
    auto warm = nlohmann::json::parse(api.get("/api/v1/media").body);
    EXPECT_EQ(warm.at("volume"), 40);
    EXPECT_EQ(warm.at("sinks"), nlohmann::json::array({ "main" }));
    auto has_call = [&](const std::string& call) {
        auto calls = tools.calls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    };
    // The subscription starts in its own time. Clearing the calls before it shows would let it
    // turn up later as a call made by a request.
    ASSERT_TRUE(trv::test::wait_until([&] { return has_call("pactl subscribe"); }, 10s));
    tools.clear_calls();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(api.get("/api/v1/media").status, 200u);
    // Five requests leave the log empty: they are answered from what is already known of the
    // output.
    EXPECT_EQ(tools.calls(), std::vector<std::string> {});

    // An action runs its tools and reads the output again before it answers; the next status has the
    // new level without a process of its own.
    EXPECT_EQ(api.post("/api/v1/media/control", R"({"action":"volume","value":34})").status, 200u);
    // The list is read within the action, before its reply, so the deck's next status cannot show
    // the old level.
    EXPECT_TRUE(has_call("pactl list sinks"));
    tools.clear_calls();
    EXPECT_EQ(nlohmann::json::parse(api.get("/api/v1/media").body).at("volume"), 34);
    EXPECT_EQ(tools.calls(), std::vector<std::string> {});
}

// The steps run in order against one daemon, and the selected player carries over from step to
// step. Inserting or moving a step changes the "--player" argument and the expected choice of
// those after it.
TEST(MediaControl, ActionsRunThePlayerToolWithTheStoredPlayer)
{
    struct Step {
        const char* body;
        unsigned status;
        std::string reply;
        std::vector<std::string> calls;
        // The stored choice once the step is done, whether the step succeeded or was refused.
        std::string selected_after;
    };
    // Names are trimmed, and an empty name or one that is not a string leaves the choice alone.
    // For "sink" the player field names the output, so the choice stays "spotify". An empty or
    // non-text action is refused before its player is stored, unlike the unknown "rewind". Volumes
    // are rounded and capped, 33.5 to 34 and 150 to 100, and setting one also unmutes.
    const Step steps[] = {
        { R"({"action":"play"})", 200, R"({"message":"play","ok":true})", { "playerctl play" }, "" },
        { R"({"action":"next","player":" mpv "})", 200, R"({"message":"next","ok":true})",
            { "playerctl --player mpv next" }, "mpv" },
        { R"({"action":"pause"})", 200, R"({"message":"pause","ok":true})", { "playerctl --player mpv pause" }, "mpv" },
        { R"({"action":"prev"})", 200, R"({"message":"previous","ok":true})", { "playerctl --player mpv previous" }, "mpv" },
        { R"({"action":"play_pause","player":7})", 200, R"({"message":"play-pause","ok":true})",
            { "playerctl --player mpv play-pause" }, "mpv" },
        { R"({"action":"seek","value":12.3456})", 200, R"({"message":"12 с","ok":true})",
            { "playerctl --player mpv position 12.346" }, "mpv" },
        { R"({"action":"seek","value":-4})", 200, R"({"message":"0 с","ok":true})",
            { "playerctl --player mpv position 0.000" }, "mpv" },
        // A refused action still moves the choice.
        { R"({"action":"rewind","player":"vlc"})", 400, R"({"error":"неизвестное действие: rewind"})", {}, "vlc" },
        // A name that looks like an option stays one argument.
        { R"({"action":"stop","player":"-l"})", 200, R"({"message":"stop","ok":true})", { "playerctl --player -l stop" }, "-l" },
        { R"({"action":"select","player":"  spotify "})", 200, R"({"message":"spotify","ok":true})", {}, "spotify" },
        { R"({"action":"select"})", 400, R"({"error":"не выбран плеер"})", {}, "spotify" },
        { R"({"action":"sink","player":"-x"})", 200, R"({"message":"выход: -x","ok":true})",
            { "pactl set-default-sink -x" }, "spotify" },
        { R"({"action":"sink","player":" "})", 400, R"({"error":"не выбран выход"})", {}, "spotify" },
        { R"({"action":"  "})", 400, R"({"error":"Пустое действие"})", {}, "spotify" },
        { R"({"action":5,"player":"x"})", 400, R"({"error":"Пустое действие"})", {}, "spotify" },
        { R"([1])", 400, R"({"error":"Пустое действие"})", {}, "spotify" },
        { R"({"action":"volume","value":150})", 200, R"({"message":"100%","ok":true})",
            { "pactl set-sink-volume @DEFAULT_SINK@ 100%", "pactl set-sink-mute @DEFAULT_SINK@ 0" }, "spotify" },
        { R"({"action":"volume","value":33.5,"player":""})", 200, R"({"message":"34%","ok":true})",
            { "pactl set-sink-volume @DEFAULT_SINK@ 34%", "pactl set-sink-mute @DEFAULT_SINK@ 0" }, "spotify" },
        { R"({"action":"mute"})", 200, R"({"message":"звук","ok":true})", { "pactl set-sink-mute @DEFAULT_SINK@ toggle" },
            "spotify" },
    };
    TempHome home;
    FakeTools tools(home);
    // Added without a script: the tool records its call and succeeds, which is enough to compare
    // command lines.
    tools.add("playerctl");
    tools.add("pactl");
    ApiState api;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.body);
        // Empties the log so that the comparison below sees this step's commands alone.
        tools.clear_calls();
        auto reply = api.post("/api/v1/media/control", step.body);
        EXPECT_EQ(reply.status, step.status);
        // Compared as text, so the key order and the exact form of the reply are fixed as well.
        EXPECT_EQ(reply.body, step.reply);
        // The whole list is compared: an extra command or another order fails, and an empty list
        // means that no tool may run.
        EXPECT_EQ(tools.calls(), step.calls);
        EXPECT_EQ(selected_player(*api.state().media), step.selected_after);
    }
}

TEST(MediaControl, ToolFailuresAndMissingTools)
{
    TempHome home;
    FakeTools tools(home);
    // No tool has been added yet, so the first checks see a PATH without playerctl or a volume
    // tool.
    ApiState api;
    auto post = [&](const char* body) { return api.post("/api/v1/media/control", body); };
    EXPECT_EQ(post(R"({"action":"mute"})").body, R"({"error":"нет wpctl, pactl или amixer"})");
    EXPECT_EQ(post(R"({"action":"sink","player":"main"})").body, R"({"error":"смена выхода доступна через pactl"})");
    auto missing = post(R"({"action":"play"})");
    EXPECT_EQ(missing.status, 400u);
    // Only the beginning is fixed, because the rest is the reason why the program could not be
    // started.
    EXPECT_TRUE(missing.body.starts_with(R"({"error":"playerctl: )")) << missing.body;
    // The direct call words a missing tool differently from the route, which passes the start
    // error on.
    EXPECT_EQ(playerctl_command("play").error(), "playerctl не установлен");

    // When the tool fails, its error output becomes the message, without the line break that echo
    // adds.
    tools.add("playerctl", "echo 'No player could handle this command' >&2; exit 1");
    EXPECT_EQ(post(R"({"action":"play"})").body, R"({"error":"No player could handle this command"})");
    EXPECT_EQ(playerctl_command("play").error(), "No player could handle this command");
    // Takes the place of the failing script. On success the tool's output is ignored and the
    // action's name is returned.
    tools.add("playerctl", "echo ignored");
    EXPECT_EQ(*playerctl_command("play-pause"), "play-pause");
    // Broken JSON is a bad request as well, and the route answers it instead of failing.
    EXPECT_EQ(post("{").status, 400u);
}
