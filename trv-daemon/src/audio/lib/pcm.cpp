/*
 * Cuts pipe reads into whole PCM frames, converts samples to and from little-endian bytes, mixes
 * them and waits on a pipe for a limited time. Reading alternates space(), a read into it, then
 * commit().
 */
#include "audio/lib/pcm.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace trv {

// Room for a full read behind the longest incomplete frame: 8192 with 4-byte frames gives 8195. A
// frame size of 0 counts as 1, which keeps commit from dividing by zero.
PcmFrameBuffer::PcmFrameBuffer(size_t read_size, size_t frame_bytes)
    : m_bytes(read_size + std::max<size_t>(frame_bytes, 1) - 1)
    , m_read_size(read_size)
    , m_frame_bytes(std::max<size_t>(frame_bytes, 1))
{
}

// The tail is moved to the front only now, so the span from commit stays intact until this call.
uint8_t* PcmFrameBuffer::space()
{
    if (m_handed > 0) {
        std::memmove(m_bytes.data(), m_bytes.data() + m_handed, m_carried);
        m_handed = 0;
    }
    return m_bytes.data() + m_carried;
}

std::span<const uint8_t> PcmFrameBuffer::commit(size_t count)
{
    // With 4-byte frames, 1 carried byte and 10 new ones make 11: 8 are handed out and 3 carried.
    size_t filled = m_carried + std::min(count, m_read_size);
    size_t whole = filled - filled % m_frame_bytes;
    m_carried = filled - whole;
    m_handed = whole;
    return { m_bytes.data(), whole };
}

void decode_s16le(std::span<const uint8_t> bytes, int16_t* samples)
{
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        samples[i / 2] = s16le_at(&bytes[i]);
}

void encode_s16le(std::span<const int16_t> samples, uint8_t* bytes)
{
    for (size_t i = 0; i < samples.size(); ++i) {
        auto bits = static_cast<uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<uint8_t>(bits & 0xff);
        bytes[2 * i + 1] = static_cast<uint8_t>(bits >> 8);
    }
}

void mix_saturating(std::span<int16_t> mix, std::span<const int16_t> samples)
{
    size_t count = std::min(mix.size(), samples.size());
    // Summed in 32 bits, so 30000 + 10000 clips to 32767 instead of wrapping.
    for (size_t i = 0; i < count; ++i)
        mix[i] = static_cast<int16_t>(std::clamp(int32_t(mix[i]) + int32_t(samples[i]), -32768, 32767));
}

PipeReadResult read_pipe_within(int fd, uint8_t* destination, size_t capacity, std::chrono::milliseconds timeout)
{
    pollfd ready { .fd = fd, .events = POLLIN, .revents = 0 };
    int waited = ::poll(&ready, 1, static_cast<int>(timeout.count()));
    if (waited == 0 || (waited < 0 && errno == EINTR))
        return { PipeRead::Timeout, 0 };
    if (waited < 0)
        return { PipeRead::End, 0 };
    ssize_t count;
    do {
        // A hang-up also wakes poll, so bytes still in the pipe are read before 0 reports the end.
        count = ::read(fd, destination, capacity);
    } while (count < 0 && errno == EINTR);
    if (count <= 0)
        return { PipeRead::End, 0 };
    return { PipeRead::Data, static_cast<size_t>(count) };
}

}  // namespace trv
