// PC sound for the deck: the byte queue between capture tools and stream replies, the PC-audio part (the
// running capture, the last start failure). Readers, writers and request threads hold each lock only to
// copy or update; the capture lock comes before the queue's error lock, never after. Each capture owns
// one generation of the queue: threads of a replaced capture can no longer push, close or read it.
#pragma once

#include "trv/process.hpp"
#include "trv/json_writer.hpp"
#include "audio/lib/sound_listings.hpp"
#include "audio/status_record.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace trv {

// One second of 48000 Hz stereo 16-bit sound; a slow listener loses the oldest bytes, never memory.
constexpr size_t k_audio_queue_limit = 192000;

// Signed 16-bit little-endian PCM. The buffer is a ring of exactly k_audio_queue_limit bytes, allocated
// once, so pushing and reading never allocate.
class AudioQueue {
public:
    AudioQueue();

    // Appends the bytes, dropping the oldest beyond the limit, and wakes every reader.
    void push(const uint8_t* bytes, size_t count);
    // The same for a capture's own threads: false (nothing pushed) once `generation` is not the current one.
    bool push_for(uint64_t generation, const uint8_t* bytes, size_t count);
    // Takes up to `capacity` bytes from the front. Waits, in 250 ms steps, while the queue is empty and
    // open; returns 0 only when it is empty and closed (or capacity is 0).
    size_t read(uint8_t* destination, size_t capacity);
    // The same for a listener of one capture: 0 as soon as another capture has reset the queue.
    size_t read_for(uint64_t generation, uint8_t* destination, size_t capacity);
    // A new capture: open, empty, counters and error text cleared; returns the capture's generation.
    uint64_t reset();
    // No more bytes will come from the current capture; readers drain what is left, then end.
    void close();
    // close() when `generation` is still the current one (a reader or mixer ending its own capture).
    void close_for(uint64_t generation);

    bool closed() const { return m_closed; }
    uint64_t generation() const { return m_generation; }
    uint64_t total() const { return m_total; }  // bytes pushed since the last reset
    size_t size() const;
    std::string error_text() const;
    void set_error_text(std::string text);
    void set_error_text_for(uint64_t generation, std::string text);

private:
    mutable std::mutex m_error_mutex;
    std::string m_error;  // the system capture tool's error output

    mutable std::mutex m_buffer_mutex;
    std::condition_variable m_ready;
    std::vector<uint8_t> m_ring;
    size_t m_head = 0;  // index of the oldest byte
    size_t m_size = 0;

    std::atomic<uint64_t> m_total { 0 };
    std::atomic<bool> m_closed { true };
    std::atomic<uint64_t> m_generation { 0 };  // changed only under the buffer lock

    size_t read_locked(std::unique_lock<std::mutex>& lock, uint64_t generation, uint8_t* destination, size_t capacity);
    void push_locked(const uint8_t* bytes, size_t count);
};

// What the null-sink path changed in the sound server, to be undone on stop.
struct NullSinkRouting {
    std::string module_id;
    std::vector<uint32_t> moved;  // sink-input indexes, in the order they were moved
};

struct AudioCapture {
    uint64_t generation = 0;  // the queue generation its threads feed
    std::vector<ChildProcess> children;
    std::string source;  // "system" or "apps"
    std::vector<std::string> apps;
    std::optional<NullSinkRouting> routing;
    std::chrono::steady_clock::time_point started;
    uint32_t rate = 0;     // samples per second per channel
    uint8_t channels = 0;  // 1 or 2
};

struct AudioPart {
    // Held over a whole start or stop, so two of them never interleave their tools and sink changes;
    // taken before the capture lock. Status reads and stream replies never take it.
    std::mutex control_mutex;
    std::shared_ptr<AudioQueue> queue = std::make_shared<AudioQueue>();
    std::mutex capture_mutex;
    std::optional<AudioCapture> capture;
    std::mutex error_mutex;
    std::string last_error;  // the newest start whose tools all ended at once
};

AudioStatus audio_tools(AudioPart& audio);

void write_json(JsonWriter& writer, const SinkInput& stream);

}  // namespace trv
