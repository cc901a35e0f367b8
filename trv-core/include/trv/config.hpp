// The persistent configuration "daemon.toml": the DaemonConfig record with its sections and client list,
// its defaults, its TOML reading and writing, and load, save and snapshot. The running daemon keeps one
// record in a SharedConfig; readers copy it out with config_snapshot, writers change it and save it while
// they hold its mutex. Nothing else here keeps state; load_config and save_config take no lock.
#pragma once

#include "trv/config_enums.hpp"
#include "trv/json_value.hpp"
#include "trv/result.hpp"
#include "trv/templates.hpp"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

// Field order is the key order of the file.
struct ViiperCfg {
    bool enabled = true;
    bool auto_start = true;
    std::string bin;
    std::string api_addr = "127.0.0.1:3242";
    std::string usb_addr = "127.0.0.1:3241";
    std::string password;
    PadKind default_pad = PadKind::Xbox360;
    std::string source;

    bool operator==(const ViiperCfg&) const = default;
};

struct MonitorCfg {
    MonitorMode mode = MonitorMode::Extend;
    MonitorBackend backend = MonitorBackend::Auto;
    MonitorPosition position = MonitorPosition::Auto;
    std::string output;  // empty: automatic choice
    uint32_t width = k_screen_defaults.width;  // pixels
    uint32_t height = k_screen_defaults.height;  // pixels
    uint32_t fps = k_screen_defaults.fps;
    uint8_t quality = k_screen_defaults.quality;  // JPEG quality

    bool operator==(const MonitorCfg&) const = default;
};

struct NotificationsCfg {
    bool enabled = true;
    bool own_service = true;

    bool operator==(const NotificationsCfg&) const = default;
};

struct AudioCfg {
    bool enabled = false;
    bool allow_remote = true;
    uint32_t rate = 48000;  // hertz
    uint8_t channels = 2;
    bool visualizer = true;

    bool operator==(const AudioCfg&) const = default;
};

struct AddonsCfg {
    std::vector<std::string> enabled;
    AddonValues values;  // units that look inside include <nlohmann/json.hpp>
    std::vector<std::string> repos;

    // Defined where nlohmann::json is complete, so that units which only pass the record along need not
    // include it.
    AddonsCfg();
    AddonsCfg(const AddonsCfg& other);
    AddonsCfg(AddonsCfg&& other) noexcept;
    AddonsCfg& operator=(const AddonsCfg& other);
    AddonsCfg& operator=(AddonsCfg&& other) noexcept;
    ~AddonsCfg();
    bool operator==(const AddonsCfg& other) const;
};

struct HaCategory {
    std::string id;
    std::string name;
    std::vector<std::string> entities;

    bool operator==(const HaCategory&) const = default;
};

struct HaPresetAction {
    std::string entity_id;
    std::string service = "turn_on";
    JsonValue data;  // null when absent; objects keep their members in ascending key order

    bool operator==(const HaPresetAction&) const = default;
};

struct HaPreset {
    std::string id;
    std::string name;
    std::string icon;
    std::vector<HaPresetAction> actions;

    bool operator==(const HaPreset&) const = default;
};

struct HaCfg {
    std::string url;
    std::string token;
    std::vector<std::string> favorites;
    std::vector<HaCategory> categories;
    std::vector<HaPreset> presets;

    bool operator==(const HaCfg&) const = default;
};

struct ClientRecord {
    std::string id;
    std::string name;
    uint64_t paired_at = 0;  // wall-clock ms of the first pairing
    uint64_t last_seen_ms = 0;  // wall-clock ms of the latest pairing

    bool operator==(const ClientRecord&) const = default;
};

struct DaemonConfig {
    std::string name;
    std::string daemon_id;
    uint16_t api_port = 47830;
    uint16_t input_port = 47831;
    std::string api_password_hash;  // empty: no pairing password set
    std::string api_token;
    bool setup_done = false;
    std::string lang = "ru";
    bool dark = true;
    bool autostart = true;
    bool tray = true;
    bool allow_public = false;
    bool started_once = false;
    ViiperCfg viiper;
    MonitorCfg monitor;
    NotificationsCfg notifications;
    AudioCfg audio;
    HaCfg ha;
    std::string update_remote;
    std::vector<ClientRecord> clients;
    AddonsCfg addons;

    bool operator==(const DaemonConfig&) const = default;
};

// The host name followed by " · Torvaline", a fresh daemon_id (8 random bytes in hex) and api_token
// (24 bytes), and every other field at its default. Each call draws new random values.
DaemonConfig default_config();

// Parses "daemon.toml" text and reads its root table; absent keys come from one default_config().
// The error is a report giving the line and column of the offending value, that line of the text and
// the message, for example:
//   TOML parse error at line 3, column 12
//     |
//   3 | api_port = 70000
//     |            ^^^^^
//   invalid value: integer `70000`, expected u16
Result<DaemonConfig> read_daemon_config(std::string_view toml_text);

// The whole record as "daemon.toml" text, in declaration order. Values TOML cannot hold (null members or
// elements and unsigned integers above the signed 64-bit range inside addon settings and preset data)
// are left out, so the text always reads back.
std::string write_daemon_config(const DaemonConfig& config);

// Reads config_path(). A missing file gives defaults, which are saved. An unusable file (unreadable,
// not UTF-8, not TOML, a value the record refuses) is renamed to "daemon.broken.T.toml" beside it, a
// line goes to standard error and defaults are saved; when it cannot be renamed, it is left alone and
// the defaults are used unsaved. An absent or empty daemon_id or api_token is filled in and saved.
DaemonConfig load_config();

// Writes the whole record to config_path() with write_private; the error is the system's text.
Result<void> save_config(const DaemonConfig& config);

// The daemon's live configuration. Readers copy `value` under `mutex`. Every writer goes through
// change_config_and_save: one writer at a time (`write_mutex`), the change made under `mutex`, the file
// written from a copy after `mutex` is released, so a slow disk holds up other writers but never a reader.
struct SharedConfig {
    mutable std::mutex mutex;
    DaemonConfig value;
    std::mutex write_mutex;  // held by a writer from its change to the end of its save
    Result<void> (*save)(const DaemonConfig&) = save_config;  // tests put a slow or failing writer here
};

// A full copy of the shared record, taken under its lock.
DaemonConfig config_snapshot(const SharedConfig& shared);

// What a failed save does to the change in memory. Roll it back, so a caller's error reply and the running
// configuration agree with the file; keep it only where the running daemon must not go back to the old
// value (a VIIPER address that would open it to the network).
enum class FailedSave { RollBack, KeepChange };

// The one way to change the configuration: `change` runs on the record under its lock, then the changed
// record is saved outside the lock. Writers are serialised, so the newest change is the one on disk.
template<typename Change>
Result<void> change_config_and_save(SharedConfig& shared, Change change, FailedSave failed = FailedSave::RollBack)
{
    std::lock_guard writing(shared.write_mutex);
    DaemonConfig before;
    DaemonConfig after;
    {
        std::lock_guard lock(shared.mutex);
        before = shared.value;
        change(shared.value);
        after = shared.value;
    }
    auto saved = shared.save(after);
    if (!saved.ok() && failed == FailedSave::RollBack) {
        std::lock_guard lock(shared.mutex);
        shared.value = std::move(before);
    }
    return saved;
}

}  // namespace trv
