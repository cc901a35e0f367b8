// Every reply record written with distinct values in every field, compared with a golden file: a field
// written under the wrong key, in the wrong place, with the wrong width or without its null shows up as a
// difference.
#include "test_support.hpp"

#include "bluetooth/bluetooth.hpp"
#include "deck/deck.hpp"
#include "media/media.hpp"
#include "spectrum/spectrum.hpp"
#include "audio/audio.hpp"
#include "pads/pads.hpp"
#include "status/status.hpp"

#include <gtest/gtest.h>
#include <limits>
#include "trv_test_paths.hpp"

namespace trv {
namespace {

// Fields left out of a designated initialiser silently take their defaults, so a field added to
// one of these records is covered only once it is set here and in the golden file.
DaemonStatus full_status()
{
    // Some values are picked for what they would reveal: timestamps such as 1700000000000 do not
    // fit 32 bits, the output's x of -1280 needs a sign, 59.951f and 1.25f show how
    // single-precision numbers are printed, and the Cyrillic backend label shows how text outside
    // ASCII is written. Lists hold one element each where their records are nested, so that the
    // inner fields are compared too.
    DaemonStatus status {
        .name = "Desk PC",
        .hostname = "desk",
        .version = "0.7.7",
        .daemon_id = "d1",
        .platform = "linux",
        .uptime_secs = 3601,
        .api_port = 47830,
        .addresses = { "http://192.168.1.20:47830" },
        .setup_done = true,
        .connected_clients = 2,
        .viiper = { .installed = true, .running = true, .version = "0.7.0", .api_addr = "127.0.0.1:3242",
            .usb_addr = "127.0.0.1:3241", .password_set = true, .key_path = "/k", .system_service = false,
            .usbip_installed = true, .auto_start = true, .error = "e1" },
        .monitor = { .running = true, .mode = MonitorMode::Mirror, .position = MonitorPosition::Left,
            .backend = MonitorBackend::NiriVirtual, .backend_label = "niri виртуальный выход", .compositor = "niri",
            .output = "HDMI-A-1", .width = 1280, .height = 800, .fps = 30, .quality = 75, .frame_age_ms = 12,
            .frames = 99, .outputs = { OutputInfo { .name = "DP-1", .description = "Main", .width = 1920, .height = 1080,
                .refresh = 59.951f, .x = -1280, .y = 4, .scale = 1.25f, .primary = true, .virtual_output = false, .enabled = false } },
            .tools = { CaptureTool { .name = "grim", .installed = true, .path = "/usr/bin/grim", .purpose = "p", .install_hint = "h" } },
            .config_hint = "hint", .config_file = "/c.kdl", .last_error = "le", .note = "n", .vm = "kvm", .vkms = true,
            .niri_virtual = true, .vkms_loaded = false, .started_at = 1700000000000 },
        .notifications = { .enabled = true, .listening = true, .count = 1, .unread = 1, .backend = "own", .error = "",
            .recent = { Notification { .id = 7, .app = "mail", .summary = "s", .body = "b", .icon = "i", .image = "img",
                .urgency = 2, .ts = 1700000000001, .has_actions = true } } },
        .ha = { .configured = true, .connected = false, .url = "http://ha:8123", .entities = 42, .last_sync_ms = 5,
            .error = "x", .favorites = { "light.desk" } },
        .pads = { PadInfo { .id = "0a1b2c3d", .name = "Pad", .kind = PadKind::DualSense, .bus_id = 3, .dev_id = "1",
            .created_at = 11, .connected = true, .last_input_ms = 12, .rumble = { 255, 3 }, .error = "" } },
        .audio = { .available = true, .backend = "pulse", .running = true, .source = "main.monitor", .apps = { "mpv" },
            .rate = 48000, .channels = 2, .bytes = 1024, .seconds = 3, .error = "" },
        .addons = { AddonSummary { .id = "clock", .name = "Clock", .version = "1.0", .description = "d", .scope = "deck",
            .enabled = true, .actions = { AddonActionSummary { .id = "a", .label = "L", .description = "D", .confirm = true } },
            .tiles = 2, .has_theme = true, .has_clock = false } },
        .config_dir = "/home/u/.config/torvaline",
        .log_tail = { LogEntry { .ts = 1, .level = "warn", .message = "m" } },
    };
    return status;
}

// The records the status does not carry, under one object so that one golden file holds them all.
std::string other_records_json()
{
    // The writer is driven by hand here: each key must be followed by exactly one value before the
    // next key, and the object must be closed before the text is taken.
    JsonWriter writer;
    writer.begin_object();
    writer.key("pad_feedback");
    write_json(writer, PadFeedback { .rumble = { 1, 2 }, .last_input_ms = 3, .connected = true });
    writer.key("playing_app");
    write_json(writer, SinkInput { .name = "mpv", .binary = "mpv", .media = "song", .index = 4 });
    writer.key("spectrum");
    // JSON has no way to spell NaN, so the middle band pins down what the writer puts in its
    // place, between two ordinary numbers.
    write_json(writer, SpectrumReply { .seq = 7, .active = true, .source = "main.monitor",
        .bands = { 0.1f, std::numeric_limits<float>::quiet_NaN(), 1.0f } });
    writer.key("deck");
    write_json(writer, DeckViewStatus { .live = true, .frame_ms = 5, .width = 1280, .height = 800, .page = "home", .seq = 9,
        .watched = true, .clients = { DeckClientStatus { .id = "deck1", .name = "Deck", .page = "pads", .version = "1.2",
            .width = 1280, .height = 800, .last_ms = 6, .online = true, .frames = 10, .bytes = 2048 } } });
    writer.key("media");
    // The length of 200.0 is a whole number held as a floating-point value; the text comparison
    // tells whether it is still written as one.
    write_json(writer, MediaStatus { .available = true, .player = "spotify", .players = { "spotify", "vlc" },
        .status = "Playing", .title = "T", .artist = "A", .album = "Al", .art_url = "file:///a.png", .art_id = "1",
        .position = 12.5, .length = 200.0, .player_volume = 0.5, .volume = 40, .muted = true, .sink = "main",
        .sinks = { "main" }, .error = "", .updated_ms = 8 });
    writer.key("media_without_player_volume");
    // A record with nothing set, to cover the defaults that the filled one above hides, among them
    // a player volume that was never given.
    write_json(writer, MediaStatus {});
    writer.key("bluetooth");
    // The second device has only an address, so its battery and signal strength are written from
    // their defaults next to a device where both are known.
    write_json(writer, BluetoothStatus { .available = true, .powered = true, .discovering = false, .adapter = "hci0",
        .devices = { BluetoothDevice { .address = "AA:BB", .name = "Buds", .icon = "audio-headset", .paired = true,
                         .connected = true, .trusted = true, .blocked = false, .available = true, .battery = 87, .rssi = -61 },
            BluetoothDevice { .address = "CC:DD" } },
        .error = "", .action_seq = 2, .action_running = false, .action_ok = true, .action_message = "ok" });
    writer.end_object();
    return writer.take();
}

// Compares a reply with a fixture from the tests' source directory. The fixture is parsed and
// dumped again in compact form, so its own indentation does not matter, while the written text
// must be compact already. The parsed copy in the message is for reading only and is built only
// when the comparison fails.
void expect_matches_golden(const std::string& written, const char* fixture)
{
    // ordered_json keeps the keys as the file lists them; plain json would sort them and the order
    // of fields could not be compared. Numbers are normalised on the way, so 1.50 in the file
    // would be compared as 1.5, but 0.0 stays apart from 0.
    auto golden = nlohmann::ordered_json::parse(test::read_text(std::string(TRV_TESTS_DIR) + "/daemon/status/fixtures/" + fixture));
    // Compared as text, so that 0 and 0.0 or a missing null differ too.
    EXPECT_EQ(written, golden.dump()) << "written:\n" << nlohmann::ordered_json::parse(written).dump(2);
}

TEST(ReplyRecords, StatusWithEveryFieldSetMatchesItsGoldenFile)
{
    JsonWriter writer;
    // Goes through the same write_json overloads for the nested records, so a fault in a pad or an
    // addon shows up here as well.
    write_json(writer, full_status());
    expect_matches_golden(writer.take(), "status_full.json");
}

TEST(ReplyRecords, OtherRecordsMatchTheirGoldenFile)
{
    // One object means one comparison: a difference in a single record fails the test, and the
    // indented output shows under which key to look.
    expect_matches_golden(other_records_json(), "other_records.json");
}

}  // namespace
}  // namespace trv
