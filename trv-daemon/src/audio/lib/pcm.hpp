// Signed 16-bit little-endian PCM as the capture tools write it: whole-frame reading from a pipe,
// explicit little-endian decoding and encoding, and saturating mixing. A PcmFrameBuffer belongs to the
// one thread that reads its pipe; the free functions are pure.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace trv {

// A read buffer that hands out whole frames only: the bytes of an unfinished frame stay at its front
// and are completed by the next read, so a reader never shifts its listeners by a byte or a channel.
class PcmFrameBuffer {
public:
    PcmFrameBuffer(size_t read_size, size_t frame_bytes);

    // Where the next read goes (after the unfinished frame, moved to the front now that the caller is
    // done with the frames of the previous commit) and how much it may take (always read_size bytes).
    uint8_t* space();
    size_t space_size() const { return m_read_size; }
    // Takes `count` newly read bytes; returns the whole frames now complete (valid until the next call).
    std::span<const uint8_t> commit(size_t count);

private:
    std::vector<uint8_t> m_bytes;  // read_size plus room for an unfinished frame
    size_t m_read_size;
    size_t m_frame_bytes;
    size_t m_carried = 0;  // bytes of an unfinished frame at the front
    size_t m_handed = 0;   // bytes handed out by the previous commit, moved away by this one
};

inline int16_t s16le_at(const uint8_t* bytes)
{
    return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
}

// Decodes bytes.size() / 2 samples into `samples` (which must have room for them).
void decode_s16le(std::span<const uint8_t> bytes, int16_t* samples);
// Encodes the samples into 2 * samples.size() bytes at `bytes`.
void encode_s16le(std::span<const int16_t> samples, uint8_t* bytes);
// Adds `samples` into the front of `mix`, each sum held to -32768..32767.
void mix_saturating(std::span<int16_t> mix, std::span<const int16_t> samples);

enum class PipeRead { Data, Timeout, End };
struct PipeReadResult {
    PipeRead kind = PipeRead::End;
    size_t bytes = 0;
};
// Waits at most `timeout` for the pipe to have data, then reads up to `capacity` bytes. End covers the
// end of the stream and read errors (the writer is gone or the pipe broke either way).
PipeReadResult read_pipe_within(int fd, uint8_t* destination, size_t capacity, std::chrono::milliseconds timeout);

}  // namespace trv
