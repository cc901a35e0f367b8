#include "../desktop_tools.hpp"

#include "media/lib/media_parse.hpp"
#include "media/media.hpp"
#include "state.hpp"

#include <gtest/gtest.h>

using namespace trv;
using trv::test::ApiState;
using trv::test::FakeTools;
using trv::test::TempHome;

namespace {

// printf's "\037" is the track separator.
constexpr const char* k_track = "Song\\037Band\\037Record\\037file:///m/c.png\\037245000000\\0371000000\\0370.5\\n";

// A playerctl that lists players "a" and "b" with the given states and plays a track on each.
std::string two_players(const std::string& status_a, const std::string& status_b)
{
    return "case \"$*\" in\n"
           "-l) printf 'a\\n\\n b \\n';;\n"
           "'--player a status') echo "
        + status_a + ";;\n'--player b status') echo " + status_b
        + ";;\n'--player '?' metadata'*) printf '" + k_track
        + "';;\n"
          "*) exit 1;;\nesac";
}

}  // namespace

TEST(MediaStatus, ChoosesThePlayerAndReadsItsTrack)
{
    struct Case {
        const char* name;
        std::string status_a, status_b, selected, player;
        std::vector<std::string> calls;
    };
    const std::string meta = std::string(" metadata --format ") + std::string(k_track_format);
    const Case cases[] = {
        { "the second plays", "Paused", "Playing", "", "b",
            { "playerctl -l", "playerctl --player a status", "playerctl --player b status",
                "playerctl --player b status", "playerctl --player b" + meta } },
        { "the selected one is never compared", "Paused", "Playing", "a", "a",
            { "playerctl -l", "playerctl --player a status", "playerctl --player a" + meta } },
        { "a selected player that left", "Paused", "PLAYING", "gone", "b",
            { "playerctl -l", "playerctl --player a status", "playerctl --player b status",
                "playerctl --player b status", "playerctl --player b" + meta } },
        { "none plays", "Paused", "Stopped", "", "a",
            { "playerctl -l", "playerctl --player a status", "playerctl --player b status",
                "playerctl --player a status", "playerctl --player a" + meta } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        FakeTools tools(home);
        tools.add("playerctl", two_players(c.status_a, c.status_b));
        MediaPart media;
        set_selected_player(media, c.selected);
        auto status = player_metadata(media);
        EXPECT_TRUE(status.available);
        EXPECT_EQ(status.player, c.player);
        EXPECT_EQ(status.players, (std::vector<std::string> { "a", "b" }));
        EXPECT_EQ(status.title, "Song");
        EXPECT_EQ(status.art_id, art_id("file:///m/c.png"));
        EXPECT_EQ(status.length, 245);
        EXPECT_EQ(status.position, 1);
        EXPECT_EQ(status.player_volume, 0.5);
        EXPECT_EQ(status.error, "");
        EXPECT_EQ(tools.calls(), c.calls);
    }
}

TEST(MediaStatus, MissingPlayersAndFailedReads)
{
    TempHome home;
    FakeTools tools(home);
    tools.add("pactl", "case \"$1\" in get-sink-volume) echo 'Volume: mono: 1 / 40% / 0 dB';; "
                       "get-sink-mute) echo 'Mute: yes';; get-default-sink) echo main;; list) printf '0\\tmain\\tx\\n';; esac");
    MediaPart media;

    // No playerctl at all: no player, but the volume fields are filled.
    auto none = player_metadata(media);
    EXPECT_FALSE(none.available);
    EXPECT_TRUE(none.players.empty());
    EXPECT_EQ(none.error, k_no_players);
    EXPECT_EQ(none.volume, 40);
    EXPECT_TRUE(none.muted);
    EXPECT_EQ(none.sink, "main");
    EXPECT_EQ(none.sinks, std::vector<std::string> { "main" });
    EXPECT_GT(none.updated_ms, 0u);

    tools.add("playerctl", "echo 'No players found' >&2; exit 1");
    EXPECT_EQ(player_metadata(media).error, k_no_players);

    struct Case {
        const char* name;
        const char* status;
        const char* metadata;  // what the tool does when asked for the track
        const char* error;
    };
    const Case cases[] = {
        { "stopped", "stopped", "exit 1", "плеер остановлен" },
        { "STOPPED", "STOPPED", "exit 1", "плеер остановлен" },
        { "paused", "Paused", "exit 1", "" },
        // A line the template did not write (a tool that ignores it) is no track at all.
        { "a line of another shape", "Stopped", "printf 'Song\\tBand\\tRecord\\n'", "плеер остановлен" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tools.add("playerctl", std::string("case \"$*\" in -l) echo vlc;; *status) echo ") + c.status + ";; *) " + c.metadata
                + ";; esac");
        auto status = player_metadata(media);
        EXPECT_TRUE(status.available);
        EXPECT_EQ(status.status, c.status);
        EXPECT_EQ(status.error, c.error);
        EXPECT_EQ(status.title, "");
        EXPECT_FALSE(status.player_volume);
    }
}

TEST(MediaControl, ActionsRunThePlayerToolWithTheStoredPlayer)
{
    struct Step {
        const char* body;
        unsigned status;
        std::string reply;
        std::vector<std::string> calls;
        std::string selected_after;
    };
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
    tools.add("playerctl");
    tools.add("pactl");
    ApiState api;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.body);
        tools.clear_calls();
        auto reply = api.post("/api/v1/media/control", step.body);
        EXPECT_EQ(reply.status, step.status);
        EXPECT_EQ(reply.body, step.reply);
        EXPECT_EQ(tools.calls(), step.calls);
        EXPECT_EQ(selected_player(*api.state().media), step.selected_after);
    }
}

TEST(MediaControl, ToolFailuresAndMissingTools)
{
    TempHome home;
    FakeTools tools(home);
    ApiState api;
    auto post = [&](const char* body) { return api.post("/api/v1/media/control", body); };
    EXPECT_EQ(post(R"({"action":"mute"})").body, R"({"error":"нет wpctl, pactl или amixer"})");
    EXPECT_EQ(post(R"({"action":"sink","player":"main"})").body, R"({"error":"смена выхода доступна через pactl"})");
    auto missing = post(R"({"action":"play"})");
    EXPECT_EQ(missing.status, 400u);
    EXPECT_TRUE(missing.body.starts_with(R"({"error":"playerctl: )")) << missing.body;
    EXPECT_EQ(playerctl_command("play").error(), "playerctl не установлен");

    tools.add("playerctl", "echo 'No player could handle this command' >&2; exit 1");
    EXPECT_EQ(post(R"({"action":"play"})").body, R"({"error":"No player could handle this command"})");
    EXPECT_EQ(playerctl_command("play").error(), "No player could handle this command");
    tools.add("playerctl", "echo ignored");
    EXPECT_EQ(*playerctl_command("play-pause"), "play-pause");
    EXPECT_EQ(post("{").status, 400u);
}
