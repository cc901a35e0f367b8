/*
 * Decodes a fixed-layout little-endian datagram into a pad id, a tag and a pad state. Parsing only
 * copies the tag out; whether it belongs to a secret is decided by comparing it with pad_tag's
 * result through tags_equal.
 */
#include "viiper/input_packet.hpp"

#include <cstring>
#include <openssl/crypto.h>
#include <openssl/sha.h>

namespace viiper {

namespace {

constexpr std::string_view k_packet_magic = "TRVI";
constexpr uint8_t k_packet_version = 1;

// Built byte by byte, so alignment and host byte order do not matter: 34 12 reads as 0x1234.
uint16_t get_u16(const uint8_t* in) { return static_cast<uint16_t>(in[0] | in[1] << 8); }
uint32_t get_u32(const uint8_t* in) { return get_u16(in) | static_cast<uint32_t>(get_u16(in + 2)) << 16; }
int16_t get_i16(const uint8_t* in) { return static_cast<int16_t>(get_u16(in)); }

}  // namespace

std::optional<InputPacket> parse_input_packet(std::span<const uint8_t> datagram)
{
    // The size test comes first so that the magic and version reads stay inside the datagram;
    // longer datagrams pass.
    if (datagram.size() < k_input_packet_min_size
        || std::memcmp(datagram.data(), k_packet_magic.data(), k_packet_magic.size()) != 0
        || datagram[4] != k_packet_version)
        return std::nullopt;
    const uint8_t* in = datagram.data();
    InputPacket packet;
    constexpr char k_hex[] = "0123456789abcdef";
    uint32_t id = get_u32(in + 8);
    // Highest nibble first: bytes ef be 00 00 become "0000beef".
    for (size_t i = 0; i < k_pad_id_size; ++i)
        packet.pad_id[i] = k_hex[(id >> (28 - 4 * i)) & 0xf];
    std::memcpy(packet.tag.data(), in + 16, k_pad_tag_size);
    PadState& state = packet.state;
    state.buttons = get_u32(in + 24);
    state.lt = in[28] / 255.0f;
    state.rt = in[29] / 255.0f;
    // 32767 gives 1, but -32768 lands just below -1; the report encoders allow for that.
    state.lx = get_i16(in + 32) / 32767.0f;
    state.ly = get_i16(in + 34) / 32767.0f;
    state.rx = get_i16(in + 36) / 32767.0f;
    state.ry = get_i16(in + 38) / 32767.0f;
    for (size_t i = 0; i < state.motion.size(); ++i)
        state.motion[i] = get_i16(in + 40 + 2 * i);
    return packet;
}

PadTag pad_tag(std::string_view udp_secret)
{
    uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const uint8_t*>(udp_secret.data()), udp_secret.size(), digest);
    PadTag tag;
    std::memcpy(tag.data(), digest, tag.size());
    return tag;
}

// The comparison time does not depend on where the tags differ.
bool tags_equal(const PadTag& a, const PadTag& b) { return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0; }

}  // namespace viiper
