#include "server/freed_memory.hpp"

#include <malloc.h>

namespace trv {

namespace {

// One arena: a trim returns the free memory at the top of the main arena only (other arenas keep
// theirs), and each thread's own cache of small blocks keeps the waits for its lock rare.
constexpr int k_malloc_arenas = 1;
constexpr std::chrono::seconds k_release_interval { 1 };

}  // namespace

void limit_malloc_arenas() { ::mallopt(M_ARENA_MAX, k_malloc_arenas); }

void FreedMemory::release_when_due(Clock::time_point now)
{
    if (now - m_last_release < k_release_interval || !m_pending.exchange(false, std::memory_order_relaxed))
        return;
    m_last_release = now;
    ::malloc_trim(0);
}

std::optional<FreedMemory::Clock::time_point> FreedMemory::due() const
{
    if (!m_pending.load(std::memory_order_relaxed))
        return std::nullopt;
    return m_last_release + k_release_interval;
}

}  // namespace trv
