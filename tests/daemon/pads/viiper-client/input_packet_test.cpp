/*
 * Checks how a controller datagram is recognised and decoded, and how the tag is derived from a
 * pad's secret. Each test starts from a valid packet made by `Datagram` and changes only the bytes
 * it is about, so a refusal can be traced to that change.
 */
#include "viiper/input_packet.hpp"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using namespace viiper;

namespace {

// Starts as the smallest packet the parser takes: 64 bytes, the letters TRVI, version 1 and zeros.
struct Datagram {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(64, 0);

    Datagram()
    {
        std::memcpy(bytes.data(), "TRVI", 4);
        bytes[4] = 1;
    }
    // Writes the low byte first, whatever the host's byte order, and returns the object so that
    // calls can be chained.
    Datagram& u16(size_t at, uint16_t value)
    {
        bytes[at] = static_cast<uint8_t>(value);
        bytes[at + 1] = static_cast<uint8_t>(value >> 8);
        return *this;
    }
    Datagram& u32(size_t at, uint32_t value) { return u16(at, static_cast<uint16_t>(value)).u16(at + 2, static_cast<uint16_t>(value >> 16)); }
    std::optional<InputPacket> parse() const { return parse_input_packet(bytes); }
};

}  // namespace

TEST(InputPacket, RefusesShortForeignAndNewerDatagrams)
{
    struct Case {
        const char* name;
        size_t size;
        size_t at;
        uint8_t byte;
    };
    // The first row writes the T that is already there, so only its size is wrong.
    constexpr Case k_cases[] = {
        { "63 bytes", 63, 0, 'T' },
        { "magic off by one letter", 64, 3, 'J' },
        { "version 2", 64, 4, 2 },
        { "version 0", 64, 4, 0 },
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        Datagram datagram;
        datagram.bytes.resize(c.size);
        datagram.bytes[c.at] = c.byte;
        EXPECT_FALSE(datagram.parse());
    }
    // Extra bytes after the 64 known ones are allowed.
    Datagram longer;
    longer.bytes.resize(200);
    EXPECT_TRUE(longer.parse());
}

TEST(InputPacket, DecodesIdTagAndControls)
{
    Datagram datagram;
    // The sticks are signed: 0x8000 is -32768, and divided by 32767 that is -1.00003, slightly
    // beyond -1 and not clamped. Likewise 0xffff is -1, and 0xe000 is -8192, which stays unscaled
    // as motion.
    datagram.u32(8, 0xa1b2).u32(24, 0x8001).u16(32, 0x8000).u16(34, 32767).u16(36, 1).u16(38, 0xffff).u16(50, 0xe000);
    for (size_t i = 0; i < 8; ++i)
        datagram.bytes[16 + i] = static_cast<uint8_t>(i + 1);
    // Triggers are divided by 255, so 128 and 127 fall just above and just below one half.
    datagram.bytes[28] = 128;
    datagram.bytes[29] = 127;
    auto packet = datagram.parse();
    ASSERT_TRUE(packet);
    EXPECT_EQ(std::string(packet->pad_id.data(), packet->pad_id.size()), "0000a1b2");
    EXPECT_EQ(packet->tag, (PadTag { 1, 2, 3, 4, 5, 6, 7, 8 }));
    EXPECT_EQ(packet->state.buttons, 0x8001u);  // bits above 14 pass through; the encoders ignore them
    EXPECT_NEAR(packet->state.lt, 0.50196f, 1e-5);
    EXPECT_NEAR(packet->state.rt, 0.49804f, 1e-5);
    EXPECT_GT(packet->state.lt, 0.5f);
    EXPECT_LT(packet->state.rt, 0.5f);
    EXPECT_NEAR(packet->state.lx, -1.00003f, 1e-5);
    EXPECT_EQ(packet->state.ly, 1.0f);
    EXPECT_NEAR(packet->state.ry, -1.0f / 32767, 1e-7);
    EXPECT_EQ(packet->state.motion[5], -8192);
}

TEST(InputPacket, TagIsTheStartOfTheSecretsDigest)
{
    // SHA-256("abc") begins ba7816bf8f01cfea.
    EXPECT_EQ(pad_tag("abc"), (PadTag { 0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea }));
    EXPECT_TRUE(tags_equal(pad_tag("abc"), pad_tag("abc")));
    EXPECT_FALSE(tags_equal(pad_tag("abc"), pad_tag("abd")));
}
