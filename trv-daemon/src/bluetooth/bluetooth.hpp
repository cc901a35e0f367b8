// The bluetooth part of the shared state: the cached adapter status with its refresh flag, the state of
// the last action started over the API, and upower's device paths; each behind its own mutex, locked one
// at a time and never while a tool runs. Request threads, the refresh thread and action threads use it.
#pragma once

#include "trv/json_writer.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace trv {

struct BluetoothDevice {
    std::string address;
    std::string name;
    std::string icon;
    bool paired = false;
    bool connected = false;
    bool trusted = false;
    bool blocked = false;
    bool available = false;
    std::optional<uint8_t> battery;  // percent
    std::optional<int32_t> rssi;     // dBm
};

struct BluetoothStatus {
    bool available = false;
    bool powered = false;
    bool discovering = false;
    std::string adapter;
    std::vector<BluetoothDevice> devices;
    std::string error;
    uint64_t action_seq = 0;
    bool action_running = false;
    bool action_ok = false;
    std::string action_message;
};

void write_json(JsonWriter& writer, const BluetoothDevice& device);
void write_json(JsonWriter& writer, const BluetoothStatus& status);

// upower's object paths of the devices it knows, read with "upower -e" at most once a minute.
struct UpowerDeviceCache {
    std::mutex mutex;
    std::optional<std::chrono::steady_clock::time_point> read_at;
    std::map<std::string, std::string> paths;  // "dev_…" key → object path
};

struct CachedBluetoothStatus {
    BluetoothStatus status;  // its action fields stay at their defaults
    std::chrono::steady_clock::time_point fetched_at;
};

struct BluetoothCache {
    std::mutex mutex;
    std::optional<CachedBluetoothStatus> entry;
    bool refreshing = false;  // a refresh thread was requested and has not stored yet
};

struct BluetoothActionState {
    uint64_t action_seq = 0;  // 1 for the first accepted action; never reset
    bool action_running = false;
    bool action_ok = false;
    std::string action_message;
};

struct BluetoothPart {
    BluetoothCache cache;
    std::mutex action_mutex;
    std::optional<BluetoothActionState> action;  // none before the first API action
    UpowerDeviceCache upower;
};

}  // namespace trv
