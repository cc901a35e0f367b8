// Apps mode with per-stream recorders: one pw-record per picked playback stream, read into its own
// bounded sample ring, and one mixer thread that adds the rings every 20 ms into the PC-audio queue of
// one capture generation. Each ring is shared by its reader thread and the mixer under its own lock.
#pragma once

#include "audio/audio.hpp"
#include "audio/sound_tools.hpp"
#include "trv/process.hpp"
#include "trv/result.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace trv {

// Samples of one recorded stream waiting to be mixed: interleaved, whole frames only, at most `limit`
// (two seconds), the oldest dropped beyond it. Allocated once.
class StreamBuffer {
public:
    explicit StreamBuffer(size_t limit);
    void append(std::span<const int16_t> samples);
    // Moves up to `count` samples from the front into `destination`; returns how many.
    size_t take(int16_t* destination, size_t count);
    size_t size() const;

    std::atomic<bool> alive { true };  // the recorder's output is still open

private:
    mutable std::mutex m_mutex;
    std::vector<int16_t> m_ring;
    size_t m_head = 0;
    size_t m_size = 0;
};

// Samples per 20 ms tick: max(rate / 50, 64) frames times the channel count.
size_t mixer_tick_samples(uint32_t rate, uint32_t channels);

// Where one capture's mix goes: the queue and the generation its pushes and close belong to.
struct MixTarget {
    std::shared_ptr<AudioQueue> queue;
    uint64_t generation = 0;
    uint32_t rate = 0;
    uint32_t channels = 0;
};

using RecorderCommand = ToolCommand (*)(uint32_t index, uint32_t rate, uint32_t channels);

// Starts one recorder per index (in order) with its reader, then the mixer; every recorder joins
// `children`. A recorder that cannot start stops those already started and fails with its start text
// ("pw-record: …"); no mixer runs then.
Result<void> start_stream_mixing(const std::vector<uint32_t>& indexes, const MixTarget& target,
    std::vector<ChildProcess>& children, RecorderCommand recorder = stream_record_command);

// The mixer loop: ticks on absolute 20 ms deadlines, mixes what each ring holds (silence where none),
// pushes every tick; ends when its generation is closed or replaced, and closes it when no recorder lives.
void audio_mixer_thread(std::vector<std::shared_ptr<StreamBuffer>> buffers, MixTarget target);

// Kills (SIGKILL), closes the input of and reaps each child in order; failures are ignored.
void stop_children(std::vector<ChildProcess>& children);

}  // namespace trv
