// The media routes against real peers: PulseAudio on null sinks and mpv speaking MPRIS on a private bus.
#include "../desktop_tools.hpp"

#include "media/lib/media_parse.hpp"
#include "mixer/lib/mixer_parse.hpp"
#include "trv/process.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

using namespace trv;
using trv::test::ApiState;
using trv::test::FakeTools;
using trv::test::SoundPeers;
using trv::test::TempHome;

namespace {

// The member order matters: the peers and tools are built from home, and destruction runs in
// reverse, so home outlives them.
struct MediaPeers : testing::Test {
    TempHome home;
    SoundPeers peers { home };
    FakeTools tools { home };  // PATH: pactl and playerctl only, so no wpctl or amixer is ever chosen
    ApiState api;

    void SetUp() override
    {
        // An ASSERT failing in SetUp skips the test body, so a sound server that did not start is
        // reported once, with its own text.
        ASSERT_EQ(peers.failure(), "");
        tools.add_real("pactl");
        tools.add_real("playerctl");
    }

    // Posts an action and returns the parsed reply. A wrong status is reported with both bodies,
    // and the test goes on.
    nlohmann::json control(const std::string& body, unsigned status = 200)
    {
        auto reply = api.post("/api/v1/media/control", body);
        EXPECT_EQ(reply.status, status) << body << " -> " << reply.body;
        return nlohmann::json::parse(reply.body);
    }

    nlohmann::json media()
    {
        auto reply = api.get("/api/v1/media");
        EXPECT_EQ(reply.status, 200u);
        return nlohmann::json::parse(reply.body);
    }

    // Asks the sound server directly, so results are checked apart from what the daemon claims.
    // value() expects the command to have succeeded.
    std::string pactl(std::vector<std::string> args) { return run_capture("pactl", args).value(); }
};

// The reply of a successful action; nlohmann compares objects by content, so key order does not
// matter.
nlohmann::json ok(const std::string& message) { return { { "message", message }, { "ok", true } }; }

}  // namespace

TEST_F(MediaPeers, VolumeMuteAndOutputThroughPulseAudio)
{
    // The level is rounded to a whole percent: 33.5 becomes 34, in the message and in the sink
    // itself.
    EXPECT_EQ(control(R"({"action":"volume","value":33.5})"), ok("34%"));
    EXPECT_EQ(parse_pactl_volume(pactl({ "get-sink-volume", "@DEFAULT_SINK@" })), 34);
    // One step is five points, from 34 to 29.
    EXPECT_EQ(control(R"({"action":"volume_down"})"), ok("29%"));
    EXPECT_EQ(control(R"({"action":"mute"})"), ok("звук"));
    EXPECT_TRUE(parse_pactl_mute(pactl({ "get-sink-mute", "@DEFAULT_SINK@" })));
    EXPECT_EQ(control(R"({"action":"sink","player":"second"})"), ok("выход: second"));
    EXPECT_EQ(pactl({ "get-default-sink" }), "second");
    // The name begins with a dash, yet the answer is the sound server's own "no such entity": it
    // was taken as a sink name and not as an option.
    EXPECT_EQ(control(R"({"action":"sink","player":"-x"})", 400).at("error"), "Failure: No such entity");

    // Without a player the status still reports the output, now the sink chosen above.
    auto status = media();
    EXPECT_EQ(status.at("available"), false);
    EXPECT_EQ(status.at("error"), "нет mpris-плееров · запустите музыку или видео");
    EXPECT_EQ(status.at("sink"), "second");
    EXPECT_EQ(status.at("sinks"), nlohmann::json::array({ "main", "second" }));
    EXPECT_EQ(status.at("volume"), 100);  // "second" was never changed
    EXPECT_EQ(status.at("muted"), false);
}

TEST_F(MediaPeers, PlayingTrackAndPlayerControl)
{
    // start_player returns an error text, empty on success.
    ASSERT_EQ(peers.start_player(), "");
    auto status = media();
    EXPECT_EQ(status.at("available"), true);
    EXPECT_EQ(status.at("player"), "mpv");
    EXPECT_EQ(status.at("players"), nlohmann::json::array({ "mpv" }));
    EXPECT_EQ(status.at("status"), "Playing");
    EXPECT_EQ(status.at("title"), "Test Song");
    EXPECT_EQ(status.at("artist"), "Test Band");
    EXPECT_EQ(status.at("album"), "Test Album");
    std::string art = "file://" + peers.cover().string();
    EXPECT_EQ(status.at("art_url"), art);
    EXPECT_EQ(status.at("art_id"), art_id(art));
    EXPECT_EQ(status.at("length"), 30.0);
    // The track is playing, so its position is checked as a range and not as a fixed value.
    EXPECT_GE(status.at("position").get<double>(), 0.0);
    EXPECT_LT(status.at("position").get<double>(), 30.0);
    EXPECT_EQ(status.at("player_volume"), 1.0);
    EXPECT_EQ(status.at("volume"), 100);
    EXPECT_EQ(status.at("muted"), false);
    EXPECT_EQ(status.at("sink"), "main");
    EXPECT_EQ(status.at("sinks"), nlohmann::json::array({ "main", "second" }));
    EXPECT_EQ(status.at("error"), "");

    EXPECT_EQ(control(R"({"action":"pause"})"), ok("pause"));
    EXPECT_EQ(control(R"({"action":"seek","value":12.3456})"), ok("12 с"));
    // mpv applies both through its own event loop: wait for them to show.
    nlohmann::json paused;
    // Polls up to 40 times with 50 ms between reads, about two seconds, and ends early once the
    // pause and the seek both show. Running out is not an error here; the checks below judge the
    // last status read.
    for (int i = 0; i < 40; ++i) {
        paused = media();
        if (paused.at("status") == "Paused" && paused.at("position").get<double>() > 11)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(paused.at("status"), "Paused");
    // The seek is sent as 12.346 s; the tolerance allows for the player landing near that point.
    EXPECT_NEAR(paused.at("position").get<double>(), 12.3, 0.7);

    EXPECT_EQ(control(R"({"action":"next","player":"mpv"})"), ok("next"));
    // "prev" is the deck's name for the action; the player tool's own word, "previous", comes back
    // in the message.
    EXPECT_EQ(control(R"({"action":"prev"})"), ok("previous"));
    EXPECT_EQ(control(R"({"action":"rewind"})", 400).at("error"), "неизвестное действие: rewind");
    EXPECT_EQ(media().at("player"), "mpv");
}

// Titles come from web pages and file tags: one holding the tool's old field separator (a tab) and a
// file address must stay the title, and the cover address must stay the player's own.
TEST_F(MediaPeers, ATitleCannotMoveTheCoverAddress)
{
    auto secret = home.root() / "secret.txt";
    trv::test::write_text(secret, "not for the deck");
    // Holds a control character, markup references, tabs and a file address at once. The status
    // must return it unchanged, with no part of it landing in another field.
    const std::string title = "Song \x1f&amp;<b>\t\t\tfile://" + secret.string();
    ASSERT_EQ(peers.start_player(title), "");
    auto status = media();
    EXPECT_EQ(status.at("title"), title);
    EXPECT_EQ(status.at("artist"), "Test Band");
    EXPECT_EQ(status.at("art_url"), "file://" + peers.cover().string());

    // The address inside the title is asked for directly: it is not the cover that the player
    // reports, so it gets a 404 without the file's text.
    auto reply = api.get("/api/v1/media/art?url=file://" + secret.string());
    EXPECT_EQ(reply.status, 404u);
    EXPECT_EQ(reply.body.find("not for the deck"), std::string::npos) << reply.body;
    // Without a url parameter the route serves the player's current cover, which shows that the
    // odd title did not disturb it.
    auto cover = api.get("/api/v1/media/art");
    EXPECT_EQ(cover.status, 200u) << cover.body;
    EXPECT_EQ(cover.header("Content-Type"), "image/png");
}
