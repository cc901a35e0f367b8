#include "media/media.hpp"

#include "trv/json_list.hpp"
#include "trv/paths.hpp"
#include "trv/process.hpp"

namespace trv {

// FIXME: list the players through playerctl, choose one (the selected player first), read its track and
// fill the output volume; until then the status reports no player.
MediaStatus player_metadata(MediaPart&)
{
    MediaStatus status;
    status.updated_ms = now_ms();
    if (!which("playerctl"))
        status.error = "нет mpris-плееров · запустите музыку или видео";
    return status;
}

void set_selected_player(MediaPart& media, std::string_view name)
{
    std::lock_guard lock(media.player_mutex);
    media.selected_player = std::string(name);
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
