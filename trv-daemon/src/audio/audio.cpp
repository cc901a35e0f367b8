#include "audio/audio.hpp"

#include "trv/json_list.hpp"
#include "trv/process.hpp"

#include <algorithm>
#include <cstring>

namespace trv {

namespace {

constexpr std::chrono::milliseconds k_reader_wait { 250 };
constexpr std::chrono::milliseconds k_pactl_deadline { 5000 };

void run_pactl_ignoring_result(std::vector<std::string> args)
{
    auto result = run_process(RunOptions { .program = "pactl", .args = std::move(args), .deadline = k_pactl_deadline });
    static_cast<void>(result);
}

}  // namespace

AudioQueue::AudioQueue()
    : m_ring(k_audio_queue_limit)
{
}

void AudioQueue::push(const uint8_t* bytes, size_t count)
{
    {
        std::lock_guard lock(m_buffer_mutex);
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
        m_total += count;
    }
    m_ready.notify_all();
}

size_t AudioQueue::read(uint8_t* destination, size_t capacity)
{
    if (capacity == 0)
        return 0;
    std::unique_lock lock(m_buffer_mutex);
    while (true) {
        if (m_size > 0) {
            size_t count = std::min(m_size, capacity);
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

void AudioQueue::reset()
{
    {
        std::lock_guard lock(m_buffer_mutex);
        m_head = 0;
        m_size = 0;
        m_total = 0;
        m_closed = false;
    }
    set_error_text({});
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

AudioStatus audio_tools(AudioPart& audio)
{
    AudioStatus status;
    // PATH scans touch the disk; they run before the lock so a slow one never holds up the capture.
    status.available = which("pactl") && (which("parec") || which("pw-record"));
    status.backend = which("pw-cli") || which("pw-play") ? "pipewire" : "pulseaudio";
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
        status.seconds = static_cast<uint64_t>(std::max<int64_t>(0, elapsed.count()));
        status.error = audio.queue->error_text();
    } else {
        std::lock_guard error_lock(audio.error_mutex);
        status.error = audio.last_error;
    }
    return status;
}

void restore_audio_routing(AudioPart& audio)
{
    std::optional<AudioCapture> capture;
    {
        std::lock_guard lock(audio.capture_mutex);
        capture.swap(audio.capture);
    }
    audio.queue->close();
    if (!capture)
        return;
    for (auto& child : capture->children)
        child.kill_and_reap();
    if (capture->routing) {
        for (uint32_t index : capture->routing->moved)
            run_pactl_ignoring_result({ "move-sink-input", std::to_string(index), "@DEFAULT_SINK@" });
        run_pactl_ignoring_result({ "unload-module", capture->routing->module_id });
    }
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

void write_json(JsonWriter& w, const PlayingApp& a)
{
    w.begin_object();
    w.field("name", a.name);
    w.field("binary", a.binary);
    w.field("index", a.index);
    w.field("media", a.media);
    w.end_object();
}

}  // namespace trv
