/*
 * Pins the JSON text of the daemon's status records, which clients read by key and by type. One
 * test serialises a value of each record through write_json, parses the text back and compares the
 * key sequence with a literal list; the other looks at the text itself for nulls, number formats,
 * enum names and arrays. The records are plain values built in the tests, so no service, device or
 * display is involved. A key renamed, added, dropped or moved in a writer has to be matched by the
 * same change in the lists here.
 */
#include "audio/audio.hpp"
#include "deck/deck.hpp"
#include "ha/ha.hpp"
#include "media/media.hpp"
#include "monitor/monitor.hpp"
#include "notifications/notifications.hpp"
#include "viiper/viiper.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace trv {
namespace {

// The overload of write_json is chosen by the record's type, so one helper serves top-level
// records. Nested ones are reached through the record that holds them.
template<typename Record>
std::string json_of(const Record& record)
{
    // The writer is local to the call, so nothing written for one record can carry over into the
    // next.
    JsonWriter writer;
    write_json(writer, record);
    return writer.take();
}

// Gives the top-level keys in the order they stand in the text; keys of nested objects are not
// visited.
std::vector<std::string> keys_of(const std::string& json)
{
    std::vector<std::string> keys;
    // ordered_json keeps insertion order. Plain nlohmann::json sorts its keys, and the order this
    // test is about would be lost.
    auto object = nlohmann::ordered_json::parse(json);
    for (const auto& item : object.items())
        keys.push_back(item.key());
    return keys;
}

using Keys = std::vector<std::string>;

TEST(PartRecordsJson, KeysComeInTheReplyOrder)
{
    // The lists get one default element each, because an empty array would leave no nested object
    // whose keys could be read. Their own values do not matter here.
    MonitorStatus monitor;
    monitor.outputs.push_back(OutputInfo {});
    monitor.tools.push_back(CaptureTool {});
    DeckViewStatus deck;
    deck.clients.push_back(DeckClientStatus {});
    BluetoothStatus bluetooth;
    bluetooth.devices.push_back(BluetoothDevice {});
    NotificationsStatus notifications;
    notifications.recent.push_back(Notification {});

    // The JSON is built while the table is filled, so a case holds finished text and the loop
    // below needs no knowledge of the record's type.
    struct Case {
        const char* name;
        std::string json;
        Keys keys;
    };
    const Case cases[] = {
        { "ViiperStatus", json_of(ViiperStatus {}),
            { "installed", "running", "version", "api_addr", "usb_addr", "password_set", "key_path", "system_service",
                "usbip_installed", "auto_start", "error" } },
        { "PadInfo", json_of(PadInfo {}),
            { "id", "name", "kind", "bus_id", "dev_id", "created_at", "connected", "last_input_ms", "rumble", "error" } },
        { "PadFeedback", json_of(PadFeedback {}), { "rumble", "last_input_ms", "connected" } },
        { "MonitorStatus", json_of(monitor),
            { "running", "mode", "position", "backend", "backend_label", "compositor", "output", "width", "height", "fps",
                "quality", "frame_age_ms", "frames", "outputs", "tools", "config_hint", "config_file", "last_error", "note",
                "vm", "vkms", "niri_virtual", "vkms_loaded", "started_at" } },
        { "OutputInfo", nlohmann::ordered_json::parse(json_of(monitor))["outputs"][0].dump(),
            { "name", "description", "width", "height", "refresh", "x", "y", "scale", "primary", "virtual_output", "enabled" } },
        { "CaptureTool", nlohmann::ordered_json::parse(json_of(monitor))["tools"][0].dump(),
            { "name", "installed", "path", "purpose", "install_hint" } },
        { "HaStatus", json_of(HaStatus {}),
            { "configured", "connected", "url", "entities", "last_sync_ms", "error", "favorites" } },
        { "AudioStatus", json_of(AudioStatus {}),
            { "available", "backend", "running", "source", "apps", "rate", "channels", "bytes", "seconds", "error" } },
        { "PlayingApp", json_of(PlayingApp {}), { "name", "binary", "index", "media" } },
        { "SpectrumStatus", json_of(SpectrumStatus {}), { "seq", "active", "source", "bands" } },
        { "Notification", json_of(Notification {}),
            { "id", "app", "summary", "body", "icon", "image", "urgency", "ts", "has_actions" } },
        { "NotificationsStatus", json_of(notifications),
            { "enabled", "listening", "count", "unread", "backend", "error", "recent" } },
        { "DeckViewStatus", json_of(deck), { "live", "frame_ms", "width", "height", "page", "seq", "watched", "clients" } },
        { "DeckViewStatus client", nlohmann::ordered_json::parse(json_of(deck))["clients"][0].dump(),
            { "id", "name", "page", "version", "width", "height", "last_ms", "online", "frames", "bytes" } },
        { "MediaStatus", json_of(MediaStatus {}),
            { "available", "player", "players", "status", "title", "artist", "album", "art_url", "art_id", "position",
                "length", "player_volume", "volume", "muted", "sink", "sinks", "error", "updated_ms" } },
        { "BluetoothStatus", json_of(bluetooth),
            { "available", "powered", "discovering", "adapter", "devices", "error", "action_seq", "action_running",
                "action_ok", "action_message" } },
        { "BluetoothDevice", nlohmann::ordered_json::parse(json_of(bluetooth))["devices"][0].dump(),
            { "address", "name", "icon", "paired", "connected", "trusted", "blocked", "available", "battery", "rssi" } },
    };
    for (const auto& c : cases) {
        // Names the record in a failure, since the comparison below is the same line for all of
        // them.
        SCOPED_TRACE(c.name);
        // Vector equality checks order and count together: an extra key at the end fails just as a
        // swapped pair does.
        EXPECT_EQ(keys_of(c.json), c.keys);
    }
}

TEST(PartRecordsJson, ValuesTakeTheirFieldsWidthsAndNulls)
{
    // A default record shows the three forms side by side: length is a floating value and prints
    // as 0.0, volume is whole and prints as 0, and the unset player_volume prints as null instead
    // of being left out.
    MediaStatus media;
    EXPECT_NE(json_of(media).find(R"("length":0.0,"player_volume":null,"volume":0,)"), std::string::npos) << json_of(media);
    media.player_volume = 0.5;
    EXPECT_NE(json_of(media).find(R"("player_volume":0.5,)"), std::string::npos);

    // Both readings are unset at first. The closing brace in the pattern also fixes them as the
    // last two keys.
    BluetoothDevice device;
    EXPECT_NE(json_of(device).find(R"("battery":null,"rssi":null})"), std::string::npos);
    device.battery = 87;
    device.rssi = -61;
    EXPECT_NE(json_of(device).find(R"("battery":87,"rssi":-61})"), std::string::npos);

    // The float has to print in its own shortest form. 59.951f widened to double would show
    // further digits after 59.951, and the exact comparison would fail.
    OutputInfo output { .name = "DP-1", .refresh = 59.951f, .x = -1280, .scale = 1.25f };
    EXPECT_EQ(json_of(output),
        R"({"name":"DP-1","description":"","width":0,"height":0,"refresh":59.951,"x":-1280,"y":0,"scale":1.25,)"
        R"("primary":false,"virtual_output":false,"enabled":true})");

    // JSON has no NaN, so that band becomes null and keeps its place: three bands go in and three
    // entries come out.
    SpectrumStatus spectrum { .seq = 7, .active = true, .source = "main.monitor",
        .bands = { 0.1f, std::numeric_limits<float>::quiet_NaN(), 1.0f } };
    EXPECT_EQ(json_of(spectrum), R"({"seq":7,"active":true,"source":"main.monitor","bands":[0.1,null,1.0]})");

    // The rumble pair must appear as the numbers 255 and 3, not as characters or a string.
    PadInfo pad { .id = "0a1b2c3d", .kind = PadKind::DualSense, .rumble = { 255, 3 } };
    EXPECT_NE(json_of(pad).find(R"("kind":"dual_sense")"), std::string::npos);
    EXPECT_NE(json_of(pad).find(R"("rumble":[255,3])"), std::string::npos);

    MonitorStatus monitor;
    monitor.mode = MonitorMode::Mirror;
    monitor.backend = MonitorBackend::NiriVirtual;
    monitor.backend_label = std::string(backend_label(monitor.backend));
    EXPECT_NE(json_of(monitor).find(R"("mode":"mirror","position":"auto","backend":"niri_virtual","backend_label":"niri виртуальный выход")"),
        std::string::npos);
}

}  // namespace
}  // namespace trv
