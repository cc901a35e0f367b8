// What a service thread sleeps on besides its own descriptors: the stop signal all of the daemon's threads
// share, and wake events through which other threads ask it to look again. Both are eventfds, so one poll
// waits on everything with no time limit: an idle thread costs no wake-ups. Any thread may notify or stop.
#pragma once

#include "trv/fd.hpp"

#include <atomic>
#include <chrono>
#include <optional>
#include <poll.h>
#include <span>

namespace trv {

// "Something changed, look again": notified by any thread, used up by the one thread that waits on it.
class WakeEvent {
public:
    WakeEvent();
    // Only a write(2): cheap, never blocks, safe under a lock.
    void notify() const noexcept;
    // The waiter, once awake: the wake-ups so far are used up.
    void clear() const noexcept;
    int fd() const { return m_fd.get(); }

private:
    Fd m_fd;
};

// The stop flag together with an eventfd that turns readable when the stop is asked for and stays readable
// (nobody reads it), so every thread that waits on it, now or later, returns at once.
class StopSignal {
public:
    StopSignal();
    // Stores the flag, then writes the eventfd: all a signal handler may do.
    void request() noexcept;
    bool requested() const noexcept { return m_flag.load(); }
    // For code that only tests the flag; setting it here wakes nobody.
    std::atomic<bool>& flag() noexcept { return m_flag; }
    int fd() const { return m_fd.get(); }
    // Sleeps for `limit`, or less when the stop is asked for first; true when it was.
    bool sleep_for(std::chrono::milliseconds limit) const;

private:
    std::atomic<bool> m_flag { false };
    Fd m_fd;
};

enum class Woken { Ready, TimedOut, Stopped };

constexpr size_t k_max_watched = 4;

// Waits until one of `watched` is ready (each entry's events as the caller set them; revents are filled in),
// the stop is asked for, or `limit` has passed (none: no limit). At most k_max_watched entries; a negative
// descriptor is left out, as poll(2) does. Without a stop eventfd (the system refused one) the flag is
// looked at every 250 ms instead.
Woken wait_or_stop(const StopSignal& stop, std::span<pollfd> watched,
    std::optional<std::chrono::milliseconds> limit = std::nullopt);

}  // namespace trv
