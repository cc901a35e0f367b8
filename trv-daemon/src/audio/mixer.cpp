/*
 * Records several playback streams at once and sums them into one PCM stream in real time. Each
 * recorder child writes to a pipe, a detached reader thread decodes it into that stream's ring,
 * and a single mixer thread drains all rings once per tick and pushes the encoded sum to the
 * queue. The threads are never joined: shared pointers keep the rings and queue alive for them.
 * Killing the recorders ends the pipes and thus the readers, and the mixer stops once no ring is
 * alive or its generation is over.
 */
#include "audio/mixer.hpp"

#include "audio/lib/pcm.hpp"
#include "trv/text.hpp"
#include "trv/threads.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace trv {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t k_recorder_read_size = 4096;
// Tied to the division by 50 in mixer_tick_samples: changing one without the other makes the mix
// run faster or slower than real time.
constexpr std::chrono::milliseconds k_tick { 20 };
// Behind by more than this (a stalled machine), the mixer starts counting afresh instead of pushing a
// burst of ticks at once.
constexpr std::chrono::milliseconds k_resync_after { 100 };
constexpr std::chrono::milliseconds k_read_wait { 1000 };

void stream_reader_thread(Fd output, std::shared_ptr<StreamBuffer> buffer, uint32_t channels)
{
    // Two bytes per sample, so a stereo frame is 4 bytes.
    PcmFrameBuffer frames(k_recorder_read_size, channels * 2);
    std::vector<int16_t> samples(k_recorder_read_size / 2);
    while (true) {
        auto read = read_pipe_within(output.get(), frames.space(), frames.space_size(), k_read_wait);
        if (read.kind == PipeRead::End)
            break;
        if (read.kind == PipeRead::Timeout)
            continue;
        auto whole = frames.commit(read.bytes);
        decode_s16le(whole, samples.data());
        buffer->append({ samples.data(), whole.size() / 2 });
    }
    // The mixer polls this flag every tick, so it must be cleared on the way out or the generation
    // would stay open after the last recorder is gone.
    buffer->alive = false;
}

bool any_alive(const std::vector<std::shared_ptr<StreamBuffer>>& buffers)
{
    return std::any_of(buffers.begin(), buffers.end(), [](const auto& buffer) { return buffer->alive.load(); });
}

}  // namespace

// At least one slot, because the ring positions are taken modulo the size.
StreamBuffer::StreamBuffer(size_t limit)
    : m_ring(std::max<size_t>(limit, 1))
{
}

void StreamBuffer::append(std::span<const int16_t> samples)
{
    std::lock_guard lock(m_mutex);
    size_t limit = m_ring.size();
    if (samples.size() > limit)
        samples = samples.subspan(samples.size() - limit);
    // With a limit of 10, 8 samples held and 5 arriving, overflow is 3: the head moves past the 3
    // oldest, 5 remain, and the new ones fill the ring to 10. The trim above keeps overflow from
    // exceeding m_size. Frames stay aligned as long as the limit and every append are multiples of
    // the channel count.
    size_t overflow = m_size + samples.size() > limit ? m_size + samples.size() - limit : 0;
    m_head = (m_head + overflow) % limit;
    m_size -= overflow;
    for (int16_t sample : samples)
        m_ring[(m_head + m_size++) % limit] = sample;
}

size_t StreamBuffer::take(int16_t* destination, size_t count)
{
    std::lock_guard lock(m_mutex);
    // Taking less than asked is normal when a recorder lags or its stream is quiet; the call never
    // waits for more.
    size_t taken = std::min(count, m_size);
    for (size_t i = 0; i < taken; ++i)
        destination[i] = m_ring[(m_head + i) % m_ring.size()];
    m_head = (m_head + taken) % m_ring.size();
    m_size -= taken;
    return taken;
}

size_t StreamBuffer::size() const
{
    std::lock_guard lock(m_mutex);
    return m_size;
}

// 48000 Hz stereo gives 960 frames, which is 1920 samples.
size_t mixer_tick_samples(uint32_t rate, uint32_t channels) { return std::max<size_t>(rate / 50, 64) * channels; }

void audio_mixer_thread(std::vector<std::shared_ptr<StreamBuffer>> buffers, MixTarget target)
{
    size_t tick_samples = mixer_tick_samples(target.rate, target.channels);
    std::vector<int16_t> mix(tick_samples);
    std::vector<int16_t> taken(tick_samples);
    std::vector<uint8_t> bytes(tick_samples * 2);
    auto stale = [&] { return target.queue->closed() || target.queue->generation() != target.generation; };
    auto next = Clock::now();
    while (true) {
        // Absolute deadlines: the work of a tick never delays the next one, so the mix keeps real time.
        next += k_tick;
        auto now = Clock::now();
        // When 60 ms late, sleep_until returns at once for a few ticks until the mixer has caught
        // up. When 130 ms late, the deadline jumps to now and the missed ticks are dropped.
        if (now > next + k_resync_after)
            next = now;
        std::this_thread::sleep_until(next);
        if (stale())
            return;
        // An empty buffer list also counts as none alive, so the generation is closed at the first
        // tick.
        if (!any_alive(buffers)) {
            target.queue->close_for(target.generation);
            return;
        }
        // mix_saturating adds to what is there, so the previous tick must be cleared; samples a
        // short ring doesn't cover stay silent.
        std::fill(mix.begin(), mix.end(), int16_t(0));
        for (const auto& buffer : buffers) {
            size_t count = buffer->take(taken.data(), tick_samples);
            mix_saturating(mix, { taken.data(), count });
        }
        encode_s16le(mix, bytes.data());
        // The generation can end between the stale check and this push, so a refused push ends the
        // loop too.
        if (!target.queue->push_for(target.generation, bytes.data(), bytes.size()))
            return;
    }
}

Result<void> start_stream_mixing(const std::vector<uint32_t>& indexes, const MixTarget& target,
    std::vector<ChildProcess>& children, RecorderCommand recorder)
{
    // Children gather here first and reach the caller's vector only once everything runs, so a
    // failure leaves `children` as it was.
    std::vector<ChildProcess> started;
    std::vector<std::shared_ptr<StreamBuffer>> buffers;
    for (uint32_t index : indexes) {
        auto command = recorder(index, target.rate, target.channels);
        auto child = spawn(SpawnOptions { .program = command.program, .args = command.args, .in = Stdio::Null,
            .out = Stdio::Pipe, .err = Stdio::Null, .deadline = std::nullopt });
        if (!child.ok()) {
            stop_children(started);
            return child.take_error();
        }
        // 48000 Hz stereo gives 192000 samples, two seconds. Widening the rate first keeps the
        // product out of 32-bit arithmetic.
        auto buffer = std::make_shared<StreamBuffer>(size_t(target.rate) * target.channels * 2);
        bool reading = spawn_detached("trv-audio-rec", ThreadRequired::No,
            [output = child->take_stdout(), buffer, channels = target.channels]() mutable {
                stream_reader_thread(std::move(output), buffer, channels);
            });
        if (!reading) {
            // This child isn't in `started` yet, so it is added first to be killed and reaped with
            // the others.
            started.push_back(std::move(*child));
            stop_children(started);
            return make_error(command.program + ": " + system_error_text(errno));
        }
        buffers.push_back(std::move(buffer));
        started.push_back(std::move(*child));
    }
    if (!spawn_detached("trv-audio-mix", ThreadRequired::No, [buffers, target] { audio_mixer_thread(buffers, target); })) {
        // The readers are already running here; killing the recorders ends their pipes, which lets
        // them finish.
        stop_children(started);
        return make_error("pw-record: " + system_error_text(errno));
    }
    for (auto& child : started)
        children.push_back(std::move(child));
    return {};
}

// The vector keeps its entries, so clearing it is left to the caller.
void stop_children(std::vector<ChildProcess>& children)
{
    for (auto& child : children)
        child.kill_and_reap();
}

}  // namespace trv
