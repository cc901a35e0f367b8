// Gives the memory that connection threads freed back to the system once their work is over. glibc
// gives a thread that finds the arenas busy one of its own (up to eight per core) and keeps what is
// freed there for later use, so with a thread per connection an idle daemon held over a gigabyte after
// bursts of requests. Connection threads note when they may have freed much; the listener returns it.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>

namespace trv {

// Caps glibc's arenas for the whole process; call once at start, before other threads run.
void limit_malloc_arenas();

class FreedMemory {
public:
    using Clock = std::chrono::steady_clock;

    // A connection ended, or moved a large body or reply: memory may wait to be returned. Any thread.
    // True when nothing was waiting before, so the listener must be told once.
    bool note() { return !m_pending.exchange(true, std::memory_order_relaxed); }

    // Returns free memory to the system when some was noted, at most once a second (a trim holds each
    // arena's lock while it walks it). Called by the listener only.
    void release_when_due(Clock::time_point now = Clock::now());
    // When the listener should call release_when_due next; none while nothing waits. Listener only.
    std::optional<Clock::time_point> due() const;

private:
    std::atomic<bool> m_pending { false };
    Clock::time_point m_last_release {};
};

}  // namespace trv
