#include "media/media.hpp"

#include "media/lib/media_parse.hpp"
#include "media/mpris.hpp"
#include "mixer/mixer.hpp"
#include "trv/json_list.hpp"
#include "trv/paths.hpp"
#include "trv/process.hpp"
#include "trv/text.hpp"

#include <algorithm>

namespace trv {

namespace {

bool is_playing(const PlayerReading& reading) { return ascii_lower(reading.status) == "playing"; }

// The selected player while it is still listed, else the first that plays, else the first listed; with
// what it reported. Players are asked one by one in list order, and asking stops at the first that plays.
std::pair<std::string, PlayerReading> choose_player(MprisBus& bus, const std::vector<std::string>& players, const std::string& selected)
{
    if (!selected.empty() && std::find(players.begin(), players.end(), selected) != players.end())
        return { selected, bus.read_player(selected) };
    std::optional<PlayerReading> first;
    for (const auto& name : players) {
        auto reading = bus.read_player(name);
        if (is_playing(reading))
            return { name, std::move(reading) };
        if (!first)
            first = std::move(reading);
    }
    return { players.front(), std::move(*first) };
}

// A player without metadata has no track: while it is stopped, that is what the deck is told.
void fill_track(MediaStatus& status, const PlayerReading& reading)
{
    if (!reading.has_track) {
        if (ascii_lower(status.status) == "stopped")
            status.error = "плеер остановлен";
        return;
    }
    status.title = trim_copy(reading.title);
    status.artist = trim_copy(reading.artist);
    status.album = trim_copy(reading.album);
    status.art_url = trim_copy(reading.art_url);
    status.art_id = art_id(status.art_url);
    auto times = track_times(reading.length, reading.position);
    status.length = times.length;
    status.position = times.position;
    status.player_volume = reading.volume;
}

}  // namespace

MediaStatus player_metadata(MediaPart& media)
{
    MediaStatus status;
    status.updated_ms = now_ms();
    auto bus = MprisBus::open(k_tool_read_deadline);
    auto players = bus.ok() ? bus->player_names() : std::vector<std::string> {};
    auto selected = selected_player(media);
    if (players.empty()) {
        status.error = k_no_players;
        refresh_volume_status(status);
        return status;
    }
    auto [player, reading] = choose_player(*bus, players, selected);
    status.available = true;
    status.player = std::move(player);
    status.players = std::move(players);
    status.status = reading.status;
    fill_track(status, reading);
    refresh_volume_status(status);
    return status;
}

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
