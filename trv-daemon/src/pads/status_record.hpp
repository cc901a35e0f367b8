// What the status and the pad routes report of one virtual pad, and a new pad with its secret: plain copies
// taken under the pad's locks, owned by whoever holds them.
#pragma once

#include "trv/config_enums.hpp"
#include "trv/json_writer.hpp"

#include <array>
#include <cstdint>
#include <string>

namespace trv {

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

struct CreatedPad {
    PadInfo info;
    std::string udp_secret;
};

void write_json(JsonWriter& writer, const PadInfo& pad);

}  // namespace trv
