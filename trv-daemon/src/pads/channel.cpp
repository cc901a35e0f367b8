/*
 * Hands pad states from one thread to another through a fixed ring under one mutex. A full ring
 * refuses the new state and keeps the older ones; states queued before a close are still received
 * before Closed.
 */
#include "pads/pads.hpp"

namespace trv {

bool PadChannel::offer(const viiper::PadState& state)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closed || m_count == k_capacity)
            return false;
        // With m_head 6 and m_count 3 the slot is (6 + 3) % 8 = 1.
        m_ring[(m_head + m_count) % k_capacity] = state;
        ++m_count;
    }
    m_ready.notify_one();
    return true;
}

PadChannel::Received PadChannel::receive(viiper::PadState& state, std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    if (!m_ready.wait_for(lock, limit, [this] { return m_count > 0 || m_closed; }))
        return Received::TimedOut;
    if (m_count == 0)
        return Received::Closed;
    state = m_ring[m_head];
    m_head = (m_head + 1) % k_capacity;
    --m_count;
    return Received::State;
}

void PadChannel::close()
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_ready.notify_all();
}

}  // namespace trv
