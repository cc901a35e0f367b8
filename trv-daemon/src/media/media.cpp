/*
 * Builds one status record per request by merging the players' answers with the output's kept
 * reading, and turns it into JSON. The player read comes first and holds no lock of the media
 * part; then the picked name is copied under its mutex, one player is chosen, and its track is
 * cleaned and converted to seconds. A pick is stored without checking that such a player exists,
 * so a vanished one simply falls through to the next choice.
 */
#include "media/media.hpp"

#include "media/lib/media_parse.hpp"
#include "media/mpris.hpp"
#include "mixer/mixer.hpp"
#include "mixer/volume_cache.hpp"
#include "trv/json_list.hpp"
#include "trv/paths.hpp"
#include "trv/process.hpp"
#include "trv/text.hpp"

#include <algorithm>

namespace trv {

namespace {

bool is_playing(const PlayerReading& reading) { return ascii_lower(reading.status) == "playing"; }

// The selected player while it is still listed, else the first that plays, else the first listed.
const PlayerAnswer& choose_player(const std::vector<PlayerAnswer>& players, const std::string& selected)
{
    // An empty pick still runs this search, but its result is then ignored.
    auto named = [&](const PlayerAnswer& player) { return player.name == selected; };
    if (auto it = std::find_if(players.begin(), players.end(), named); !selected.empty() && it != players.end())
        return *it;
    auto playing = [](const PlayerAnswer& player) { return is_playing(player.reading); };
    if (auto it = std::find_if(players.begin(), players.end(), playing); it != players.end())
        return *it;
    // Needs a non-empty list: player_metadata returns before calling here when there are no
    // players.
    return players.front();
}

// A player without metadata has no track: while it is stopped, that is what the deck is told.
void fill_track(MediaStatus& status, const PlayerReading& reading)
{
    // Leaving here keeps the texts empty, the times 0 and the player volume unset.
    if (!reading.has_track) {
        if (ascii_lower(status.status) == "stopped")
            status.error = "плеер остановлен";
        return;
    }
    status.title = trim_copy(reading.title);
    status.artist = trim_copy(reading.artist);
    status.album = trim_copy(reading.album);
    status.art_url = trim_copy(reading.art_url);
    // Hashed from the trimmed address, so the id matches the art_url sent beside it.
    status.art_id = art_id(status.art_url);
    // Both values go in together because the length decides the unit: length 240000000 with
    // position 50000 gives 240 s and 0.05 s, not 50000 s.
    auto times = track_times(reading.length, reading.position);
    status.length = times.length;
    status.position = times.position;
    status.player_volume = reading.volume;
}

}  // namespace

MediaPart::MediaPart() : players(std::make_unique<PlayerReads>()), volume(std::make_unique<VolumeCache>()) {}

// Defined here because the header only forward-declares the two owned classes, and unique_ptr
// needs the complete types to delete them.
MediaPart::~MediaPart() = default;

MediaStatus player_metadata(MediaPart& media)
{
    MediaStatus status;
    status.updated_ms = now_ms();
    auto players = media.players->read(k_player_deadline);
    auto selected = selected_player(media);
    if (players.empty()) {
        status.error = k_no_players;
        media.volume->fill(status);
        return status;
    }
    // A reference into `players`: its name must be copied before the loop below moves the names
    // out.
    const auto& chosen = choose_player(players, selected);
    status.available = true;
    status.player = chosen.name;
    status.status = chosen.reading.status;
    fill_track(status, chosen.reading);
    for (auto& player : players)
        status.players.push_back(std::move(player.name));
    media.volume->fill(status);
    return status;
}

void stop_media(MediaPart& media) { media.volume->stop(); }

void set_selected_player(MediaPart& media, std::string_view name)
{
    std::lock_guard lock(media.player_mutex);
    media.selected_player = std::string(name);
}

std::string selected_player(MediaPart& media)
{
    std::lock_guard lock(media.player_mutex);
    return media.selected_player;
}

Result<std::string> playerctl_command(const std::string& command)
{
    if (!which("playerctl"))
        return make_error("playerctl не установлен");
    TRY(run_capture("playerctl", { command }));
    return command;
}

void write_json(JsonWriter& w, const MediaStatus& s)
{
    w.begin_object();
    w.field("available", s.available);
    w.field("player", s.player);
    w.key("players");
    write_json_list(w, s.players);
    w.field("status", s.status);
    w.field("title", s.title);
    w.field("artist", s.artist);
    w.field("album", s.album);
    w.field("art_url", s.art_url);
    w.field("art_id", s.art_id);
    w.field("position", s.position);
    w.field("length", s.length);
    w.key("player_volume");
    // Null tells a player that reports no volume from one whose volume is 0.
    if (s.player_volume)
        w.value(*s.player_volume);
    else
        w.null();
    w.field("volume", s.volume);
    w.field("muted", s.muted);
    w.field("sink", s.sink);
    w.key("sinks");
    write_json_list(w, s.sinks);
    w.field("error", s.error);
    w.field("updated_ms", s.updated_ms);
    w.end_object();
}

}  // namespace trv
