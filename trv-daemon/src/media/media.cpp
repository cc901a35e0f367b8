#include "media/media.hpp"

#include "media/lib/media_parse.hpp"
#include "mixer/mixer.hpp"
#include "trv/json_list.hpp"
#include "trv/paths.hpp"
#include "trv/process.hpp"
#include "trv/text.hpp"

namespace trv {

namespace {

std::vector<std::string> list_players()
{
    if (!which("playerctl"))
        return {};
    auto list = run_tool_read("playerctl", { "-l" });
    return list.ok() ? parse_player_list(*list) : std::vector<std::string> {};
}

// The selected player while it is still listed, else the first that plays, else the first listed.
std::string choose_player(const std::vector<std::string>& players, const std::string& selected)
{
    for (const auto& name : players) {
        if (!selected.empty() && name == selected)
            return name;
    }
    for (const auto& name : players) {
        if (ascii_lower(player_status(name)) == "playing")
            return name;
    }
    return players.front();
}

// The track line is split at its separators before any trimming, so it is read raw: trimming the whole
// output would drop an empty title and shift every later field. A line that does not split into the
// template's fields counts as a failed read.
void read_track(MediaStatus& status)
{
    auto run = run_process(RunOptions { .program = "playerctl",
        .args = { "--player", status.player, "metadata", "--format", std::string(k_track_format) },
        .deadline = k_tool_read_deadline });
    auto track = run.ok() && !run->timed_out && run->exit_code == 0 ? parse_track(utf8_lossy(run->out)) : std::nullopt;
    if (!track) {
        if (ascii_lower(status.status) == "stopped")
            status.error = "плеер остановлен";
        return;
    }
    status.title = std::move(track->title);
    status.artist = std::move(track->artist);
    status.album = std::move(track->album);
    status.art_url = std::move(track->art_url);
    status.art_id = art_id(status.art_url);
    status.length = track->length;
    status.position = track->position;
    status.player_volume = track->player_volume;
}

}  // namespace

MediaStatus player_metadata(MediaPart& media)
{
    MediaStatus status;
    status.updated_ms = now_ms();
    auto players = list_players();
    auto selected = selected_player(media);
    if (players.empty()) {
        status.error = k_no_players;
        refresh_volume_status(status);
        return status;
    }
    status.available = true;
    status.player = choose_player(players, selected);
    status.players = std::move(players);
    status.status = player_status(status.player);
    read_track(status);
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

std::string player_status(const std::string& name)
{
    auto status = run_tool_read("playerctl", { "--player", name, "status" });
    return status.ok() ? *status : std::string();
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
