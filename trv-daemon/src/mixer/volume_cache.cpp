#include "mixer/volume_cache.hpp"

#include "media/media.hpp"
#include "mixer/mixer.hpp"
#include "trv/process.hpp"
#include "trv/threads.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <poll.h>
#include <string_view>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace trv {

namespace {

using Clock = std::chrono::steady_clock;

// Without a watcher nothing tells of a change, so a reading this old is read again on the next request.
constexpr std::chrono::milliseconds k_unwatched_lifetime { 1'000 };
// A watcher that ends is started again after a pause that doubles, from the first to the last, while it
// keeps ending soon; one that ran a while starts from the first pause again.
constexpr std::chrono::milliseconds k_first_restart { 1'000 };
constexpr std::chrono::milliseconds k_last_restart { 60'000 };
constexpr std::chrono::milliseconds k_steady_watch { 10'000 };
constexpr size_t k_max_event_line = 4096;  // bytes; a longer line is no event of pactl's

// "Event 'change' on sink #0", "Event 'new' on server #4294967295" (in the C locale): what moves the
// default output's level, mute or name, or the list of outputs. Streams and cards are left out.
bool reports_output_change(std::string_view line)
{
    return line.find(" on sink #") != std::string_view::npos || line.find(" on server #") != std::string_view::npos;
}

std::optional<ChildProcess> start_watcher()
{
    if (!which("pactl"))
        return std::nullopt;
    auto child = spawn(SpawnOptions { .program = "pactl", .args = { "subscribe" }, .out = Stdio::Pipe, .env = { { "LC_ALL", "C" } } });
    if (!child.ok())
        return std::nullopt;
    return std::move(*child);
}

constexpr Clock::time_point k_never = Clock::time_point::max();

int poll_timeout_ms(Clock::time_point at)
{
    if (at == k_never)
        return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(at - Clock::now()).count();
    return static_cast<int>(std::clamp<int64_t>(left, 0, k_last_restart.count()));
}

}  // namespace

void VolumeCache::fill(MediaStatus& status)
{
    std::unique_lock lock(m_mutex);
    if (!m_started && !m_stopping) {
        m_first_asked = Clock::now();
        m_wanted = 1;
        if (!start()) {
            // No thread to keep a reading: read on the caller's thread, as before there was a cache.
            lock.unlock();
            refresh_volume_status(status);
            return;
        }
    }
    m_stored.wait_until(lock, m_first_asked + k_tool_read_deadline, [&] { return m_done > 0 || m_stopping; });
    if (!m_watching && m_done > 0 && m_wanted == m_done && Clock::now() - m_read_at > k_unwatched_lifetime)
        want_reading();
    status.volume = m_fields.volume;
    status.muted = m_fields.muted;
    status.sink = m_fields.sink;
    status.sinks = m_fields.sinks;
}

void VolumeCache::refresh_after_change()
{
    std::unique_lock lock(m_mutex);
    if (!m_started || m_stopping)
        return;
    want_reading();
    uint64_t target = m_wanted;
    // A reading runs at most two tools in turn with pactl, four with wpctl.
    m_stored.wait_for(lock, 4 * k_tool_read_deadline, [&] { return m_done >= target || m_stopping; });
}

void VolumeCache::stop()
{
    std::thread thread;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        thread = std::move(m_thread);
    }
    m_stored.notify_all();
    wake();
    if (thread.joinable())
        thread.join();
}

// Called with the lock held.
bool VolumeCache::start()
{
    m_wake = Fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!m_wake.valid())
        return false;
    try {
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        return false;
    }
    m_started = true;
    return true;
}

void VolumeCache::wake()
{
    uint64_t one = 1;
    if (m_wake.valid()) {
        [[maybe_unused]] auto written = write(m_wake.get(), &one, sizeof one);
    }
}

// Called with the lock held.
void VolumeCache::want_reading()
{
    ++m_wanted;
    wake();
}

void VolumeCache::refresh_wanted()
{
    uint64_t target = 0;
    MediaStatus reading;
    {
        std::lock_guard lock(m_mutex);
        target = m_wanted;
        // A failed read keeps what was read before.
        reading.volume = m_fields.volume;
        reading.muted = m_fields.muted;
        reading.sink = m_fields.sink;
    }
    refresh_volume_status(reading);
    {
        std::lock_guard lock(m_mutex);
        m_fields = Fields { .volume = reading.volume, .muted = reading.muted, .sink = std::move(reading.sink), .sinks = std::move(reading.sinks) };
        m_done = target;
        m_read_at = Clock::now();
    }
    m_stored.notify_all();
}

void VolumeCache::run()
{
    set_current_thread_name("trv-volume");
    std::optional<ChildProcess> watcher;
    Fd watcher_out;
    std::string partial;  // the start of an event line not yet ended
    auto pause = k_first_restart;
    Clock::time_point restart_at = Clock::now();  // k_never: no start due
    Clock::time_point watch_started;
    for (;;) {
        if (!watcher && Clock::now() >= restart_at) {
            restart_at = k_never;
            watcher = start_watcher();
            if (watcher) {
                watcher_out = watcher->take_stdout();
                watch_started = Clock::now();
                std::lock_guard lock(m_mutex);
                m_watching = true;
                ++m_wanted;  // what changed while nobody watched is unknown
            }
        }
        {
            std::unique_lock lock(m_mutex);
            if (m_stopping)
                break;
            if (m_wanted > m_done) {
                lock.unlock();
                refresh_wanted();
                // Without a watcher, each reading looks for pactl again.
                if (!watcher && restart_at == k_never)
                    restart_at = Clock::now();
                continue;
            }
        }
        pollfd fds[2] = { { .fd = m_wake.get(), .events = POLLIN, .revents = 0 },
            { .fd = watcher_out.valid() ? watcher_out.get() : -1, .events = POLLIN, .revents = 0 } };
        if (poll(fds, 2, poll_timeout_ms(restart_at)) < 0 && errno != EINTR)
            break;
        if (fds[0].revents != 0) {
            uint64_t count = 0;
            [[maybe_unused]] auto drained = read(m_wake.get(), &count, sizeof count);
        }
        if (fds[1].revents == 0)
            continue;
        char buffer[4096];
        ssize_t got = read(watcher_out.get(), buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got > 0) {
            partial.append(buffer, static_cast<size_t>(got));
            bool changed = false;
            for (size_t end = partial.find('\n'); end != std::string::npos; end = partial.find('\n')) {
                changed = changed || reports_output_change(std::string_view(partial).substr(0, end));
                partial.erase(0, end + 1);
            }
            if (partial.size() > k_max_event_line)
                partial.clear();
            if (changed) {
                std::lock_guard lock(m_mutex);
                ++m_wanted;
            }
            continue;
        }
        // The watcher ended (its output closed): read again, and start it again after a pause.
        watcher->kill_and_reap();
        watcher.reset();
        watcher_out.reset();
        partial.clear();
        if (Clock::now() - watch_started >= k_steady_watch)
            pause = k_first_restart;
        restart_at = Clock::now() + pause;
        pause = std::min(pause * 2, k_last_restart);
        std::lock_guard lock(m_mutex);
        m_watching = false;
        ++m_wanted;
    }
}

}  // namespace trv
