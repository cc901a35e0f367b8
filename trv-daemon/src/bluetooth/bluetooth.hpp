// The bluetooth reply records: the adapter and its devices as the deck's bluetooth panel shows them.
// Plain values; the bluetooth runner fills them.
#pragma once

#include "trv/json_writer.hpp"

#include <cstdint>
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
    std::optional<int32_t> rssi;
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

}  // namespace trv
