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

void write_json(JsonWriter& w, const BluetoothDevice& d)
{
    w.begin_object();
    w.field("address", d.address);
    w.field("name", d.name);
    w.field("icon", d.icon);
    w.field("paired", d.paired);
    w.field("connected", d.connected);
    w.field("trusted", d.trusted);
    w.field("blocked", d.blocked);
    w.field("available", d.available);
    w.key("battery");
    if (d.battery)
        w.value(*d.battery);
    else
        w.null();
    w.key("rssi");
    if (d.rssi)
        w.value(*d.rssi);
    else
        w.null();
    w.end_object();
}

void write_json(JsonWriter& w, const BluetoothStatus& s)
{
    w.begin_object();
    w.field("available", s.available);
    w.field("powered", s.powered);
    w.field("discovering", s.discovering);
    w.field("adapter", s.adapter);
    w.key("devices");
    write_json_list(w, s.devices);
    w.field("error", s.error);
    w.field("action_seq", s.action_seq);
    w.field("action_running", s.action_running);
    w.field("action_ok", s.action_ok);
    w.field("action_message", s.action_message);
    w.end_object();
}

}  // namespace trv
