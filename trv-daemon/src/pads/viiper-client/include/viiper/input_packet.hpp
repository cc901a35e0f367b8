// The deck's gamepad datagram: at least 64 bytes, little-endian, "TRVI", version 1, the pad id, an 8-byte
// tag (the start of SHA-256 over the pad's UDP secret) and the controls. Pure functions on caller buffers,
// nothing allocated; any thread.
#pragma once

#include "viiper/reports.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace viiper {

constexpr size_t k_input_packet_min_size = 64;
constexpr size_t k_input_packet_max_read = 128;  // longer datagrams are cut to this
constexpr size_t k_pad_tag_size = 8;
constexpr size_t k_pad_id_size = 8;  // lowercase hex digits

using PadTag = std::array<uint8_t, k_pad_tag_size>;
using PadIdText = std::array<char, k_pad_id_size>;

struct InputPacket {
    PadIdText pad_id {};  // the u32 as 8 lowercase hex digits with leading zeros
    PadTag tag {};
    PadState state;
};

// Nothing when the datagram is short, its magic is not "TRVI" or its version is not 1.
std::optional<InputPacket> parse_input_packet(std::span<const uint8_t> datagram);
// The first 8 bytes of SHA-256 over the secret's characters.
PadTag pad_tag(std::string_view udp_secret);
// Constant-time comparison, so the reply timing tells a sender nothing about a guessed tag.
bool tags_equal(const PadTag& a, const PadTag& b);

}  // namespace viiper
