/*
 * Feeds raw 16-bit PCM helpers with small hand-made inputs: regrouping reads into whole frames,
 * saturating mixing, byte order and timed pipe reads. The frame buffer is driven as a capture loop
 * would: take the free space, copy bytes into it, commit the count and use the frames that come
 * back. The pipe test leads one pipe through its states in order, so its steps depend on each
 * other.
 */
#include "audio/lib/pcm.hpp"

#include <cstring>
#include <gtest/gtest.h>
#include <numeric>
#include <unistd.h>

namespace trv {
namespace {

TEST(Pcm, FrameBufferHandsOutWholeFramesOnly)
{
    // Stereo frames of 4 bytes arriving in reads that cut frames (and samples) apart.
    std::vector<uint8_t> stream(40);
    std::iota(stream.begin(), stream.end(), uint8_t(0));
    // The reads add up to the 40 stream bytes. Before the 16-byte read 21 bytes have arrived, so
    // one byte is held back and 16 more must still fit beside it.
    const size_t reads[] = { 3, 1, 6, 2, 9, 16, 3 };
    PcmFrameBuffer buffer(16, 4);
    std::vector<uint8_t> out;
    size_t at = 0;
    for (size_t read : reads) {
        ASSERT_LE(read, buffer.space_size());
        std::memcpy(buffer.space(), stream.data() + at, read);
        at += read;
        auto frames = buffer.commit(read);
        SCOPED_TRACE("after " + std::to_string(at) + " bytes");
        EXPECT_EQ(frames.size() % 4, 0u);
        out.insert(out.end(), frames.begin(), frames.end());
        // After 10 bytes, for example, 8 have been handed out and 2 wait for a later commit.
        EXPECT_EQ(out.size(), at - at % 4);
    }
    EXPECT_EQ(out, stream);
}

TEST(Pcm, MixSaturatesAndStopsAtTheShorterInput)
{
    struct Case {
        const char* name;
        int16_t a, b, mixed;
    };
    const Case cases[] = {
        { "clips high", 30000, 10000, 32767 },
        { "clips low", -30000, -10000, -32768 },
        { "plain sum", 100, -50, 50 },
        { "extremes cancel", -32768, 32767, -1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int16_t mix[2] = { c.a, 7 };
        const int16_t add[1] = { c.b };
        mix_saturating(mix, add);
        EXPECT_EQ(mix[0], c.mixed);
        EXPECT_EQ(mix[1], 7);  // beyond the shorter input nothing changes
    }
}

TEST(Pcm, LittleEndianBothWays)
{
    const int16_t samples[] = { 0, 1, -1, 32767, -32768, 0x1234 };
    uint8_t bytes[12];
    encode_s16le(samples, bytes);
    EXPECT_EQ(bytes[2], 0x01);
    EXPECT_EQ(bytes[3], 0x00);
    EXPECT_EQ(bytes[10], 0x34);
    EXPECT_EQ(bytes[11], 0x12);
    int16_t back[6];
    decode_s16le(bytes, back);
    EXPECT_TRUE(std::equal(std::begin(samples), std::end(samples), back));
}

TEST(Pcm, PipeReadTellsDataTimeoutAndEnd)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    uint8_t buffer[8];
    // The write end is still open, so an empty pipe must count as waiting, not as the end.
    EXPECT_EQ(read_pipe_within(ends[0], buffer, sizeof buffer, std::chrono::milliseconds(20)).kind, PipeRead::Timeout);
    ASSERT_EQ(::write(ends[1], "abc", 3), 3);
    auto data = read_pipe_within(ends[0], buffer, sizeof buffer, std::chrono::milliseconds(20));
    EXPECT_EQ(data.kind, PipeRead::Data);
    EXPECT_EQ(data.bytes, 3u);
    ::close(ends[1]);
    // The three bytes were already read and the write end is closed, so nothing more can come.
    EXPECT_EQ(read_pipe_within(ends[0], buffer, sizeof buffer, std::chrono::milliseconds(20)).kind, PipeRead::End);
    ::close(ends[0]);
}

}  // namespace
}  // namespace trv
