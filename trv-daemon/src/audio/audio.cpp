/*
 * Carries captured sound from a producer to readers through a fixed ring of bytes, and reports the
 * capture's status. When the ring is full the oldest bytes give way, so a slow reader loses sound
 * instead of holding up the producer. Each reset starts a new generation, and the calls that take
 * a generation do nothing once theirs is over, so a finishing capture cannot disturb its
 * successor. Buffer state and error text have separate mutexes.
 */
#include "audio/audio.hpp"

#include "audio/sound_server.hpp"
#include "trv/json_list.hpp"
#include "trv/kept_value.hpp"
#include "trv/process.hpp"

#include <algorithm>
#include <cstring>

namespace trv {

namespace {

// The longest a waiting reader sleeps before it checks the queue's state again.
constexpr std::chrono::milliseconds k_reader_wait { 250 };

// Which capture tools PATH holds: five PATH scans, kept by a thread of their own so that a status read
// scans nothing.
struct AudioToolFacts {
    bool available = false;
    std::string backend = "pulseaudio";
};

AudioToolFacts find_audio_tools()
{
    // Listing the sound sources and recording them need different tools: pactl is required, and
    // either recorder will do.
    return AudioToolFacts {
        .available = which("pactl") && (which("parec") || which("pw-record")),
        .backend = sound_backend(),
    };
}

AudioToolFacts kept_audio_tools()
{
    // The tools are the process's, whatever the part: one kept value serves every reader.
    static KeptValue<bool, AudioToolFacts> kept("trv-kept-audio", [](bool) { return find_audio_tools(); });
    auto facts = kept.read(true);
    // The first reader waits for the first scan (PATH and a local socket, quick), so nobody is told that
    // no tools are installed only because nothing was looked at yet.
    if (kept.probes() == 0 && kept.wait_for_probes(1, std::chrono::seconds(2)))
        facts = kept.read(true);
    return facts;
}

}  // namespace

AudioQueue::AudioQueue()
    : m_ring(k_audio_queue_limit)
{
}

// The caller must hold m_buffer_mutex. With a limit of 10, head 0 and size 8, pushing 5 bytes
// drops 3 old ones: head becomes 3, the tail is 8, 2 bytes go to the end of the ring and 3 to its
// start, and the size is 10.
void AudioQueue::push_locked(const uint8_t* bytes, size_t count)
{
    // Only the newest k_audio_queue_limit bytes of this push can survive it.
    size_t skip = count > k_audio_queue_limit ? count - k_audio_queue_limit : 0;
    const uint8_t* from = bytes + skip;
    size_t keep = count - skip;
    size_t overflow = m_size + keep > k_audio_queue_limit ? m_size + keep - k_audio_queue_limit : 0;
    m_head = (m_head + overflow) % k_audio_queue_limit;
    m_size -= overflow;
    size_t tail = (m_head + m_size) % k_audio_queue_limit;
    size_t first = std::min(keep, k_audio_queue_limit - tail);
    std::memcpy(m_ring.data() + tail, from, first);
    std::memcpy(m_ring.data(), from + first, keep - first);
    m_size += keep;
    // Counts every byte offered, including those skipped or later overwritten.
    m_total += count;
}

void AudioQueue::push(const uint8_t* bytes, size_t count)
{
    {
        std::lock_guard lock(m_buffer_mutex);
        push_locked(bytes, count);
    }
    m_ready.notify_all();
}

bool AudioQueue::push_for(uint64_t generation, const uint8_t* bytes, size_t count)
{
    {
        std::lock_guard lock(m_buffer_mutex);
        // Checked under the same lock as the write, so a reset cannot slip in between and receive
        // old sound. False tells the producer that its capture is over.
        if (generation != m_generation)
            return false;
        push_locked(bytes, count);
    }
    m_ready.notify_all();
    return true;
}

// Needs the lock held; waiting releases it for the producer. The order of checks matters: a
// changed generation ends the read even if bytes are present, while a closed queue is drained
// before 0 is returned.
size_t AudioQueue::read_locked(std::unique_lock<std::mutex>& lock, uint64_t generation, uint8_t* destination, size_t capacity)
{
    while (true) {
        if (generation != m_generation)
            return 0;
        if (m_size > 0) {
            size_t count = std::min(m_size, capacity);
            // The stored bytes may run past the end of the ring, so the copy has up to two parts,
            // the second starting at index 0.
            size_t first = std::min(count, k_audio_queue_limit - m_head);
            std::memcpy(destination, m_ring.data() + m_head, first);
            std::memcpy(destination + first, m_ring.data(), count - first);
            m_head = (m_head + count) % k_audio_queue_limit;
            m_size -= count;
            return count;
        }
        if (m_closed)
            return 0;
        m_ready.wait_for(lock, k_reader_wait);
    }
}

size_t AudioQueue::read(uint8_t* destination, size_t capacity)
{
    // Without this a read into no space would still wait for sound on an empty queue.
    if (capacity == 0)
        return 0;
    std::unique_lock lock(m_buffer_mutex);
    // The generation is taken by value under the lock, so a reset during the wait ends this read
    // with 0.
    return read_locked(lock, m_generation, destination, capacity);
}

size_t AudioQueue::read_for(uint64_t generation, uint8_t* destination, size_t capacity)
{
    if (capacity == 0)
        return 0;
    std::unique_lock lock(m_buffer_mutex);
    return read_locked(lock, generation, destination, capacity);
}

uint64_t AudioQueue::reset()
{
    uint64_t generation = 0;
    {
        std::lock_guard lock(m_buffer_mutex);
        m_head = 0;
        m_size = 0;
        m_total = 0;
        m_closed = false;
        generation = ++m_generation;
    }
    // Cleared after the generation has moved on: an error the old capture stored just before is
    // wiped, and its later ones are refused. The buffer lock is already released, so the two
    // mutexes are not nested.
    set_error_text({});
    // Listeners of the previous capture wake up and see that their generation is gone.
    m_ready.notify_all();
    return generation;
}

void AudioQueue::close()
{
    {
        // Set under the lock so a reader between its check and its wait cannot miss the wake-up.
        std::lock_guard lock(m_buffer_mutex);
        m_closed = true;
    }
    m_ready.notify_all();
}

void AudioQueue::close_for(uint64_t generation)
{
    {
        std::lock_guard lock(m_buffer_mutex);
        // A capture that finishes late must not close the queue its successor now uses.
        if (generation != m_generation)
            return;
        m_closed = true;
    }
    m_ready.notify_all();
}

size_t AudioQueue::size() const
{
    std::lock_guard lock(m_buffer_mutex);
    return m_size;
}

std::string AudioQueue::error_text() const
{
    std::lock_guard lock(m_error_mutex);
    return m_error;
}

void AudioQueue::set_error_text(std::string text)
{
    std::lock_guard lock(m_error_mutex);
    m_error = std::move(text);
}

void AudioQueue::set_error_text_for(uint64_t generation, std::string text)
{
    std::lock_guard lock(m_error_mutex);
    if (generation == m_generation)
        m_error = std::move(text);
}

AudioStatus audio_tools(AudioPart& audio)
{
    AudioStatus status;
    // Read before capture_mutex is taken, because the first call may wait up to two seconds for
    // the scan.
    auto tools = kept_audio_tools();
    status.available = tools.available;
    status.backend = std::move(tools.backend);
    std::lock_guard lock(audio.capture_mutex);
    if (audio.capture) {
        const AudioCapture& capture = *audio.capture;
        status.running = true;
        status.source = capture.source;
        status.apps = capture.apps;
        status.rate = capture.rate;
        status.channels = capture.channels;
        status.bytes = audio.queue->total();
        auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - capture.started);
        // Clamped at 0 before the cast, since a negative count would turn into a huge unsigned
        // number.
        status.seconds = static_cast<uint64_t>(std::max<int64_t>(0, elapsed.count()));
        status.error = audio.queue->error_text();
    } else {
        // With no capture the error comes from the part's last_error, not from the queue. The lock
        // order here is capture_mutex, then error_mutex; taking them the other way round elsewhere
        // could deadlock.
        std::lock_guard error_lock(audio.error_mutex);
        status.error = audio.last_error;
    }
    return status;
}

void write_json(JsonWriter& w, const AudioStatus& s)
{
    w.begin_object();
    w.field("available", s.available);
    w.field("backend", s.backend);
    w.field("running", s.running);
    w.field("source", s.source);
    w.key("apps");
    write_json_list(w, s.apps);
    w.field("rate", s.rate);
    w.field("channels", s.channels);
    w.field("bytes", s.bytes);
    w.field("seconds", s.seconds);
    w.field("error", s.error);
    w.end_object();
}

void write_json(JsonWriter& w, const SinkInput& a)
{
    w.begin_object();
    w.field("name", a.name);
    w.field("binary", a.binary);
    w.field("index", a.index);
    w.field("media", a.media);
    w.end_object();
}

}  // namespace trv
