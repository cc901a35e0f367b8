// The VIIPER part of the shared state: the virtual pads, the last failure worth showing and the server this
// daemon spawned, each behind its own mutex, plus the status and pad records. Request threads, UDP input,
// the autostart thread and the window share it; no lock is held across a probe, a request or a spawn.
#pragma once

#include "trv/process.hpp"
#include "trv/config.hpp"
#include "trv/event_log.hpp"
#include "trv/json_writer.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

// One virtual pad; defined with the pads themselves.
struct Pad;

struct ViiperManager {
    explicit ViiperManager(std::shared_ptr<EventLog> log)
        : event_log(std::move(log))
    {
    }

    std::shared_ptr<EventLog> event_log;
    std::mutex pads_mutex;
    std::map<std::string, std::shared_ptr<Pad>> pads;  // by pad id
    std::mutex error_mutex;
    std::string last_error;  // empty: nothing to show
    ChildSlot server;  // the VIIPER server this daemon spawned
    std::atomic<bool> started { false };  // this daemon spawned the server and has not stopped it
};

struct ViiperStatus {
    bool installed = false;
    bool running = false;
    std::string version;
    std::string api_addr;
    std::string usb_addr;
    bool password_set = false;
    std::string key_path;
    bool system_service = false;
    bool usbip_installed = false;
    bool auto_start = false;
    std::string error;
};

struct PadInfo {
    std::string id;
    std::string name;
    PadKind kind = PadKind::Xbox360;
    uint32_t bus_id = 0;
    std::string dev_id;
    uint64_t created_at = 0;  // wall-clock ms
    bool connected = false;
    uint64_t last_input_ms = 0;  // wall-clock ms; 0 before the first datagram
    std::array<uint8_t, 2> rumble {};
    std::string error;
};

struct PadFeedback {
    std::array<uint8_t, 2> rumble {};
    uint64_t last_input_ms = 0;
    bool connected = false;
};

// The VIIPER executable: the configured bin when it names a regular file, else "viiper" on PATH, else the
// copy the installer downloads to data_dir()/bin/viiper.
std::optional<std::filesystem::path> find_viiper_binary(const std::string& configured_bin);
// The per-user VIIPER key file, beside the daemon's configuration folder under VIIPER's own folders.
std::filesystem::path viiper_user_key_path();

ViiperStatus viiper_status(ViiperManager& manager, const DaemonConfig& config);
std::vector<PadInfo> list_pads(ViiperManager& manager);
bool has_pad(ViiperManager& manager, std::string_view pad_id);
// Drops the pads and ends the server this daemon spawned; a server found running is left alone.
// Harmless when nothing runs.
void stop_viiper(ViiperManager& manager);

void write_json(JsonWriter& writer, const ViiperStatus& status);
void write_json(JsonWriter& writer, const PadInfo& pad);
void write_json(JsonWriter& writer, const PadFeedback& feedback);

}  // namespace trv
